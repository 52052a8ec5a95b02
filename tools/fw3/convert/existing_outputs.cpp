/*
 * Tells whether a document's output is already in place: a lookup of one file for most formats,
 * and for CSV a set of stems gathered from one listing and reused while `relative` stays the same.
 */
#include "convert/existing_outputs.h"
#include "formats/formats.h"

#include <string>
#include <utility>

#include "convert/convert.h"

namespace fw3::cli {
namespace {

// The stem of "STEM.N.csv" (N digits), or "" for any other name.
std::string CsvStem(const std::string &name) {
    constexpr size_t kExt = 4;  // ".csv"
    if (name.size() <= kExt || name.compare(name.size() - kExt, kExt, ".csv") != 0) return {};
    const size_t end = name.size() - kExt;
    size_t dot = end;
    while (dot > 0 && name[dot - 1] >= '0' && name[dot - 1] <= '9') --dot;
    // "a.12.csv" stops with dot at 2, just past the '.', and gives "a"; ".1.csv" stops at 1 and is
    // turned away, as its stem would be empty.
    if (dot == end || dot < 2 || name[dot - 1] != '.') return {};
    return name.substr(0, dot - 1);
}

}  // namespace

bool ExistingOutputs::Has(const OutputDir &dir, const std::string &relative, const std::string &stem,
                          Format format) {
    if (format != Format::kCsv) return RegularFileIn(dir, stem + FormatExtension(format));
    // relative_ starts empty, which is also the top directory's value, so listed_ is needed to
    // force the first listing.
    if (!listed_ || relative_ != relative) {
        List(dir);
        listed_ = true;
        relative_ = relative;
    }
    return csv_.count(stem) != 0;
}

void ExistingOutputs::List(const OutputDir &dir) {
    csv_.clear();
    ForEachNameIn(dir, [&](const std::string &name, bool regular) {
        std::string stem = CsvStem(name);
        if (!stem.empty() && regular) csv_.insert(std::move(stem));
    });
}

}  // namespace fw3::cli
