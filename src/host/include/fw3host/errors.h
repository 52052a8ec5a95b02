// Errors reported by the host library. Every message is one line that names
// what went wrong; callers put the file's name in front of it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace fw3::host {

// Why a document could not be read to its end, and where: what a host that
// salvages a damaged document tells its reader.
struct Damage {
    std::string what;     // the reason, one line ("it refers to data beyond the end of the file (truncated?)")
    // The byte position in the file where the reading stopped: where the
    // filter was reading when the damage showed, or the file's end when it
    // wanted data beyond it.
    uint64_t offset = 0;
};

class Error : public std::runtime_error {
public:
    enum class Kind {
        kLoad,       // the filter library could not be loaded
        kInput,      // the input file could not be opened or read
        kNoContent,  // the filter found no frame in the file
        kDamaged,    // the document is damaged or truncated
        kOutput,     // an output could not be written
        kTooLarge,   // the document's tables hold more cells than allowed
    };
    Error(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    // A damaged document (kDamaged), with its reason and place.
    explicit Error(const Damage &damage)
        : std::runtime_error("damaged document: " + damage.what), kind_(Kind::kDamaged), damage_(damage) {}
    Kind kind() const { return kind_; }
    // The damage a kDamaged error of the reading stands for.
    const std::optional<Damage> &damage() const { return damage_; }

private:
    Kind kind_;
    std::optional<Damage> damage_;
};

}  // namespace fw3::host
