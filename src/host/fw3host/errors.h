// Errors reported by the host library. Every message is one line that names
// what went wrong; callers put the file's name in front of it.
#pragma once

#include <stdexcept>
#include <string>

namespace fw3::host {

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
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace fw3::host
