// fw3: converts Framework III documents through the filter library.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "convert/commands.h"
#include "convert/convert.h"
#include "formats/formats.h"
#include "formats/office.h"
#include "sys/platform.h"
#include "cli/usage.h"

#ifndef FW3_VERSION
// Stands in when the build defines no version; --version then prints "fw3 0".
#define FW3_VERSION "0"
#endif

namespace {

using namespace fw3::cli;

// The options of every converting subcommand; they may also come before
// the subcommand (ArrangeArguments).
void AddCommon(CLI::App *cmd, CommonOptions &common) {
    // CLI11 keeps references to the fields of `common` and writes to them during the parse, so the
    // struct must outlive the parse and stay at the same address until then.
    cmd->add_option("--filter", common.filter, "The filter library to load (default: $FW3_FILTER, then beside fw3)")
        ->type_name("PATH");
    // capture_default_str reads the field at this moment, so the default in the help is the one
    // the struct was initialised with. A default changed after this call would not show there.
    cmd->add_option("-e,--encoding", common.encoding,
                    "The document's DOS code page: auto (chosen from its texts), a number or an iconv name")
        ->type_name("CODEPAGE")
        ->capture_default_str();
    // The check works on the text of the argument before it is converted: 0, a sign or a number
    // beyond 64 bits is refused with WholeNumber's own message.
    cmd->add_option("--max-cells", common.maxCells,
                    "Stop a document whose tables hold more cells than this (a declared grid can be huge)")
        ->type_name("N")
        ->check(WholeNumber(1, UINT64_MAX))
        ->capture_default_str();
    cmd->add_flag("--salvage", common.salvage,
                  "Write a damaged document as far as it can be read, completed, with a warning (exit status 3)");
    // Unknown options and arguments too many are told by LeftOverLine.
    cmd->allow_extras();
}

// The options of one format (text or CSV) as added to a subcommand.
struct FormatOwned {
    // The --to format these options belong to; FormatOptionsLine compares it with the format
    // chosen.
    Format format;
    // Borrowed from the format's table row, not copied.
    const char *to;  // its --to word
    // The options themselves belong to the CLI::App; these pointers serve to ask after the parse
    // whether each one was given.
    std::vector<CLI::Option *> options;
};

// The options of `format` (text or CSV; none for the others); `note` ends
// each option's help.
FormatOwned AddFormatOptions(CLI::App *cmd, FormatOptions &o, Format format, const std::string &note) {
    // For a format other than text or CSV neither branch below runs, and the group is returned
    // with its word and no options.
    FormatOwned owned{format, RowOf(format).word, {}};
    if (format == Format::kText) {
        // Zero has a meaning of its own here (no wrapping), so the range begins at 0, unlike the
        // other counts that begin at 1.
        owned.options = {cmd->add_option("--width", o.width,
                                         "Line width in columns (default: the document's 65; 0: no wrapping)" + note)
                             ->type_name("N")
                             ->check(WholeNumber(0, INT32_MAX)),
                         cmd->add_flag("--markup", o.markup,
                                       "Mark attributes as *bold*, /italic/ and _underlined_" + note)};
    } else if (format == Format::kCsv) {
        owned.options = {
            cmd->add_flag("--no-header", o.noHeader, "No header row of field names for databases" + note),
            cmd->add_flag("--header", o.header, "A header row of column letters for spreadsheets" + note),
            cmd->add_flag("--bom", o.bom, "Begin with the UTF-8 byte-order mark" + note),
            cmd->add_flag("--spreadsheet", o.spreadsheet,
                          "For office programs: the byte-order mark, and formula-like cells kept as text" + note)};
    }
    return owned;
}

// An option of text or CSV given to convert with another --to: one line,
// or "" when there is none.
std::string FormatOptionsLine(const std::vector<FormatOwned> &owned, Format format) {
    // count() is how often the option stood on the command line, so a default value never triggers
    // the line. With --to html and --width 80 the result is "fw3: --width is for --to text only".
    // Where several options are misplaced, the first in the order they were added is named, not
    // the first one typed.
    for (const FormatOwned &group : owned)
        if (group.format != format)
            for (const CLI::Option *option : group.options)
                if (option->count() != 0)
                    return "fw3: " + option->get_name() + " is for --to " + group.to + " only";
    return "";
}

// A format this build lacks keeps its subcommand and is marked in the help. Running it still goes
// through CheckFormatOutput in main before any conversion starts.
std::string SingleHelp(const FormatRow &row) {
    std::string help = row.help;
    if (FormatUnavailable(row.format) != nullptr) help += " (not built into this fw3)";
    return help;
}

// The subcommands that convert one document.
void AddSingles(CLI::App &app, std::vector<ConvertOneOptions> &one, std::vector<CLI::App *> &commands) {
    const std::span<const FormatRow> rows = FormatRows();
    // Both vectors get their full size before the first option is added. The options hold
    // references into the elements of `one`, and growing the vector later would move those
    // elements and leave the references dangling.
    one.resize(rows.size());
    commands.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const FormatRow &row = rows[i];
        ConvertOneOptions &o = one[i];
        // The format comes from the table row and not from an option: the subcommand's name is the
        // choice of format.
        o.format = row.format;
        CLI::App *cmd = app.add_subcommand(row.word, SingleHelp(row));
        // Stored at the same index as its options in `one`; main relies on this pairing to find
        // the options of the subcommand that was parsed.
        commands[i] = cmd;
        cmd->add_option("input", o.input, "The document, or - for standard input")->required()->type_name("FILE");
        // The trace and the summary show the whole document.
        if (!row.wholeDocument)
            cmd->add_option("--section", o.section, "Write only this section (its index, as `fw3 info` shows)")
                ->type_name("N")
                ->check(WholeNumber(1, UINT32_MAX));
        // The three branches add the same option to the same field and differ in the help alone:
        // CSV may name a directory, and a format with fromModule set has a rule about terminals.
        if (o.format == Format::kCsv) {
            cmd->add_option("-o,--output", o.output,
                            "Output file (- for standard output), or a directory (existing, or ending in /) "
                            "for one file per table section")
                ->type_name("PATH");
        } else if (row.fromModule) {
            cmd->add_option("-o,--output", o.output, "Output file (default: standard output, unless a terminal)")
                ->type_name("FILE");
        } else {
            cmd->add_option("-o,--output", o.output, "Output file (default: standard output)")->type_name("FILE");
        }
        if (row.notes != nullptr) cmd->footer(row.notes);
        // The returned group is dropped: a single-format subcommand gets its own format's options
        // and no others, so there is no mismatch with --to to look for. The note is empty for the
        // same reason.
        AddFormatOptions(cmd, o.written, o.format, "");
        AddCommon(cmd, o.common);
    }
}

// In table order. The words come from the same rows as the subcommand names, so a row added to the
// table appears in both places.
std::vector<std::string> FormatWords() {
    std::vector<std::string> words;
    for (const FormatRow &row : FormatRows()) words.emplace_back(row.word);
    return words;
}

// `to` receives the checked word, and StartConvert turns it into a Format after the parse. `owned`
// is filled here and must be kept for that same call.
CLI::App *AddConvert(CLI::App &app, ConvertTreeOptions &tree, std::string &to, std::vector<FormatOwned> &owned) {
    CLI::App *convert = app.add_subcommand("convert", "Convert many documents and whole directory trees");
    convert->add_option("--to", to, "Output format")
        ->required()
        ->type_name("FORMAT")
        ->check(OneOf(FormatWords()));
    convert->add_option("-o,--output", tree.outdir, "Output directory (created when missing)")
        ->required()
        ->type_name("OUTDIR");
    // A 0 typed by the user is refused; leaving the option out leaves tree.jobs at its initial
    // value.
    convert->add_option("-j,--jobs", tree.jobs,
                        "Parallel workers (default: the number of cores; at most " + std::to_string(kMaxJobs) +
                            ", and no more than the system lets start)")
        ->type_name("N")
        ->check(WholeNumber(1, kMaxJobs));
    convert->add_flag("-q,--quiet", tree.quiet, "No progress bar and no summary");
    convert->add_flag("--skip-existing", tree.skipExisting,
                      "Leave out the documents whose outputs are there (to resume a run that was stopped)");
    convert->add_flag("--no-preserve-time", tree.noPreserveTime,
                      "Give the outputs the time they are written, not their document's modification time");
    // Not marked as required, because --files-from may name the documents instead. StartConvert
    // checks that at least one of the two was given.
    convert->add_option("inputs", tree.inputs, "Documents, and directories to search for *.fw3 files")
        ->type_name("FILES-OR-DIRECTORIES");
    convert->add_option("--files-from", tree.filesFrom,
                        "Also the documents (or directories) named in FILE, one a line (- for standard input); "
                        "each keeps its folders below OUTDIR")
        ->type_name("FILE");
    convert->add_flag("-0,--null", tree.nul, "The names in --files-from end in NUL, not a newline (find -print0)");
    // Both groups are added and write into the same tree.written, since the value of --to is not
    // known while options are being declared. A mismatch such as --bom with --to text therefore
    // parses, and StartConvert refuses it afterwards.
    owned = {AddFormatOptions(convert, tree.written, Format::kText, " (--to text)"),
             AddFormatOptions(convert, tree.written, Format::kCsv, " (--to csv)")};
    AddCommon(convert, tree.common);
    return convert;
}

// fw3 convert, once its command line is parsed: `to` is the word of --to.
int StartConvert(ConvertTreeOptions &tree, const std::string &to, const std::vector<FormatOwned> &owned) {
    // An either-or rule that spans two options, checked here so that the message can name both
    // ways of giving documents.
    if (tree.inputs.empty() && tree.filesFrom.empty()) {
        std::cerr << "fw3: convert needs documents or directories, or --files-from FILE (see fw3 convert --help)\n";
        return kExitUsage;
    }
    // `to` has already passed OneOf, whose words come from the same table, so the row is expected
    // to be found. The format must be set before the next check, which compares the option groups
    // with it.
    if (const FormatRow *row = RowNamed(to)) tree.format = row->format;
    if (const std::string line = FormatOptionsLine(owned, tree.format); !line.empty()) {
        std::cerr << line << "\n";
        return kExitUsage;
    }
    // The second argument is false because convert writes into a directory, never to standard
    // output. A status other than 0 ends the run before any document is opened.
    if (int status = CheckFormatOutput(tree.format, false)) return status;
    return RunConvertTree(tree);
}

// Build takes none of the common options except its own -e/--encoding. As ArrangeArguments moves
// leading globals behind any subcommand, "fw3 --salvage build" ends as "fw3: build has no option
// --salvage".
CLI::App *AddBuild(CLI::App &app, BuildOptions &build) {
    CLI::App *cmd = app.add_subcommand("build", "Write a Framework III document from a JSON description");
    cmd->add_option("description", build.description,
                    "The JSON description (docs/build-format.md), or - for standard input")
        ->required()
        ->type_name("DESCRIPTION.json");
    cmd->add_option("-o,--output", build.output, "The document to write (- for standard output)")
        ->required()
        ->type_name("FILE.fw3");
    cmd->add_option("-e,--encoding", build.encoding, "The code page to store texts in")
        ->type_name("CODEPAGE")
        ->capture_default_str();
    // Lets unknown words through the parse so that LeftOverLine can name them, as for the
    // converting subcommands.
    cmd->allow_extras();
    return cmd;
}

#if defined(FW3_HAVE_SERVE)
// Adds --filter and --encoding itself instead of calling AddCommon, so --max-cells and --salvage
// are unknown to serve, even when they stand before the subcommand.
CLI::App *AddServe(CLI::App &app, ServeOptions &serve) {
    CLI::App *cmd = app.add_subcommand("serve", "Browse, read and search a collection of documents in a web browser");
    cmd->add_option("roots", serve.roots, "Directories and documents to serve (default: the current directory)")
        ->type_name("DIR|FILE");
    cmd->add_option("--bind", serve.bind, "The address to listen on")->type_name("ADDR")->capture_default_str();
    // The upper end is the largest 16-bit port, 65535. 0 is accepted and asks for a free port.
    cmd->add_option("--port", serve.port, "The port to listen on (0: any free port)")
        ->type_name("N")
        ->check(WholeNumber(0, UINT16_MAX))
        ->capture_default_str();
    cmd->add_option("--threads", serve.threads, "Connections served at once (default: four a core, 16 to 64)")
        ->type_name("N")
        ->check(WholeNumber(1, UINT32_MAX));
    // Takes fractions such as 0.5, unlike the whole-number options around it.
    cmd->add_option("--time-limit", serve.timeLimit, "Seconds a request may spend reading a document")
        ->type_name("SECONDS")
        ->check(PositiveSeconds())
        ->capture_default_str();
    cmd->add_option("--filter", serve.filter, "The filter library to load (default: $FW3_FILTER, then beside fw3)")
        ->type_name("PATH");
    cmd->add_option("-e,--encoding", serve.encoding,
                    "The documents' DOS code page (iconv name or number); auto: the one found in each")
        ->type_name("CODEPAGE")
        ->capture_default_str();
    cmd->allow_extras();
    return cmd;
}
#else
// Where the server is not built, its subcommand says so instead of being
// an unknown word.
// Whatever follows it is left as it is (its options are not this build's),
// and the line is said as soon as it is parsed, before what follows could
// be taken for a mistake.
CLI::App *AddMissingServe(CLI::App &app) {
    CLI::App *cmd = app.add_subcommand("serve", "Not part of this build (it needs cpp-httplib)");
    // Makes CLI11 stop interpreting at this word and keep the rest as plain leftovers, so a --port
    // after it raises no error.
    cmd->prefix_command();
    cmd->parse_complete_callback([] {
        std::cerr << "fw3: serve is not part of this build: it needs cpp-httplib, which was not found when fw3 "
                     "was built (on Windows it is not built)\n";
        // Ends the process from inside app.parse: ParseCommandLine does not return for this
        // subcommand, and main's dispatch is not reached.
        std::exit(kExitUsage);
    });
    return cmd;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    argv = fw3::cli::platform::Arguments(argc, argv);
    CLI::App app{"fw3: Framework III documents to text, HTML, Markdown, CSV, JSON, ODT, ODS, XLSX, a call trace or a "
                 "summary"};
    // The same options on every system: on Windows too "/x" is a path
    // (from the current drive's root), never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("fw3 ") + FW3_VERSION);
    // Exactly one subcommand, so the dispatch below can stop at the first one it finds parsed.
    app.require_subcommand(1);
    app.footer(
        "The options --filter, -e/--encoding, --max-cells and --salvage may also come before the subcommand.\n"
        "Exit status: 0 done, 1 a document could not be converted, 2 usage error, 3 converted with damage "
        "(--salvage: what could be read before it).");
    // Unknown options and arguments too many are told by LeftOverLine.
    app.allow_extras();

    // This and the option structs below are the storage the parse writes into. They live in main
    // so that they outlast both the parse and the subcommand's run.
    std::vector<ConvertOneOptions> one;
    std::vector<CLI::App *> commands;
    AddSingles(app, one, commands);
    ConvertTreeOptions tree;
    std::string to;
    std::vector<FormatOwned> convertOwned;
    CLI::App *convert = AddConvert(app, tree, to, convertOwned);
    BuildOptions build;
    CLI::App *buildCmd = AddBuild(app, build);
#if defined(FW3_HAVE_SERVE)
    ServeOptions serve;
    CLI::App *serveCmd = AddServe(app, serve);
#else
    CLI::App *serveCmd = AddMissingServe(app);
#endif

    // -1 means a subcommand is to run. 0 comes back after --help or --version and must end the
    // program too, which is why the test is for 0 or more and not for nonzero.
    if (const int status = ParseCommandLine(app, argc, argv); status >= 0) return status;

    // Each subcommand reports its own failures; whatever else goes wrong
    // (memory, threads) is one line too, never an abort.
    try {
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i]->parsed()) {
                // An empty output counts as standard output just as "-" does. CheckFormatOutput is
                // told this before the conversion begins, so a refusal comes before any input is
                // read.
                const bool toStdout = one[i].output.empty() || one[i].output == "-";
                if (int status = CheckFormatOutput(one[i].format, toStdout)) return status;
                return RunConvertOne(one[i]);
            }
        // `to` and the option groups go along because the checks that depend on --to wait until
        // the whole line is known.
        if (convert->parsed()) return StartConvert(tree, to, convertOwned);
        if (buildCmd->parsed()) return RunBuild(build);
#if defined(FW3_HAVE_SERVE)
        if (serveCmd->parsed()) return RunServe(serve);
#else
        (void)serveCmd;  // it says its line while it is parsed
#endif
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return kExitFailed;
    }
    // A fallback: after a successful parse one subcommand has been parsed, and its branch above
    // has returned.
    return kExitUsage;
}
