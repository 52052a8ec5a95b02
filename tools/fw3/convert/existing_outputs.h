// What `fw3 convert --skip-existing` takes for a document converted by an
// earlier run: its output under its final name, as a regular file. Outputs
// appear only when complete (output.h), so a file there is a whole one. A
// document converted to CSV has one file per table section, which appear
// together (output_set.h): any STEM.N.csv stands for all of them. A
// document without a table section leaves no file and is read again.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "convert/commands.h"
#include "output/output.h"

namespace fw3::cli {

// The systems' own part: whether `name` in `dir` is a regular file (a
// link is not followed), and each name in `dir` with the same answer
// (existing_outputs_posix.cpp, existing_outputs_windows.cpp). Throws
// host::Error(kOutput) when the directory cannot be listed.
bool RegularFileIn(const OutputDir &dir, const std::string &name);
void ForEachNameIn(const OutputDir &dir, const std::function<void(const std::string &name, bool regular)> &each);

class ExistingOutputs {
public:
    // Whether the outputs of the document `stem` in `format` are in `dir`,
    // the directory at `relative` below the output directory. For CSV, the
    // directory is listed once for a run of documents in it.
    bool Has(const OutputDir &dir, const std::string &relative, const std::string &stem, Format format);

private:
    void List(const OutputDir &dir);

    bool listed_ = false;
    std::string relative_;                  // the directory listed
    std::unordered_set<std::string> csv_;  // the stems of its STEM.N.csv files
};

}  // namespace fw3::cli
