// The command line's mistakes, each told in one line that begins "fw3:",
// names the option or argument and says what it takes:
//
//   fw3: --section must be 1 or more (not '0')
//   fw3: unknown subcommand 'frobnicate' (see fw3 --help)
//   fw3: text has no option --header (see fw3 text --help)
//
// The argument library's own texts say less (a range of 300 digits, "At
// Most 1 required but received 2", the document blamed for a misplaced
// option); its errors are told anew here, and its checks of numbers and
// words are replaced by ones whose texts name the values they take.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fw3::cli {

// A whole number from `min` to `max` (written without sign or spaces):
// "must be 1 or more", "must be from 1 to 1024".
CLI::Validator WholeNumber(uint64_t min, uint64_t max);
// A number of seconds above 0.
CLI::Validator PositiveSeconds();
// One of the words given: "must be one of text, html, csv".
CLI::Validator OneOf(std::vector<std::string> words);

// The options that every converting subcommand takes and that may also
// come before the subcommand: --filter, -e/--encoding, --max-cells,
// --salvage.
struct Arranged {
    std::vector<std::string> args;  // the program's name first
    std::string error;              // a usage line when the command line has no subcommand to run
};
// The arguments with the global options that come before the subcommand
// moved after its name, where the subcommand takes them. The first other
// word must be one of `subcommands` (or --help, -h, --version).
Arranged ArrangeArguments(int argc, const char *const *argv, const std::vector<std::string> &subcommands);

// Parses the command line into `app`'s options (its subcommands added):
// -1 when a subcommand is to run, or else the exit status, after the help
// or version is printed or a usage line is written to standard error.
int ParseCommandLine(CLI::App &app, int argc, const char *const *argv);

// The line for an error of the argument library.
std::string UsageLine(const CLI::App &app, const CLI::ParseError &error);
// After a parse that let them through: the unknown options and the
// arguments too many of the subcommand run, as a line ("" when none).
std::string LeftOverLine(const CLI::App &app);

}  // namespace fw3::cli
