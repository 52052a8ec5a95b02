/*
 * Turns the raw command line into a parsed CLI::App or one usage line on standard error.
 * ParseCommandLine drives the steps: ArrangeArguments moves leading global options behind the
 * subcommand's name, CLI11 parses the result, then UsageLine words an exception or LeftOverLine
 * the words the app let through. The validators return just the tail of a message; CLI11 puts the
 * option's name before it, and UsageLine joins the two anew. UsageLine picks its wording by
 * exception type and by fixed phrases in CLI11's texts, so it depends on how the library phrases
 * them.
 */
#include "cli/usage.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::cli {
namespace {

// In bytes, with the closing "..." included.
constexpr size_t kLongestLine = 200;

// A value as a message quotes it: its first 40 bytes, controls as '?'.
std::string Quoted(std::string_view value) {
    std::string q = "'";
    for (size_t i = 0; i < value.size() && i < 40; ++i) {
        // The cast matters where char is signed: UTF-8 bytes would be negative there, fall below
        // 0x20 and all turn into '?'.
        const auto c = static_cast<unsigned char>(value[i]);
        q += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    // A value of exactly 40 bytes is shown whole; one of 41 shows 40 and the dots.
    if (value.size() > 40) q += "...";
    return q + "'";
}

// One line of at most kLongestLine bytes.
std::string Line(std::string text) {
    // Line breaks become spaces before the cut, since CLI11's texts and the user's words may hold
    // them. A longer text keeps its first 197 bytes and gets three dots, 200 in all.
    for (char &c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.size() > kLongestLine) text = text.substr(0, kLongestLine - 3) + "...";
    return text;
}

// "text" gives " (see fw3 text --help)" and an empty command " (see fw3 --help)"; the extra space
// is added with the name so that neither form has a double one.
std::string Hint(const std::string &command) {
    return " (see fw3 " + (command.empty() ? std::string() : command + " ") + "--help)";
}

// The subcommand being parsed ("" before one).
std::string CommandOf(const CLI::App &app) {
    // Without a filter, get_subcommands returns the subcommands met in the parse, not those
    // declared, so this is empty before a parse.
    const std::vector<CLI::App *> parsed = app.get_subcommands();
    return parsed.empty() ? std::string() : parsed.back()->get_name();
}

const CLI::App &ParsedOf(const CLI::App &app) {
    const std::vector<CLI::App *> parsed = app.get_subcommands();
    // Falls back to the app itself, so callers can look up options without a null check.
    return parsed.empty() ? app : *parsed.back();
}

// "NAME: rest" split at the first ": ".
bool SplitName(const std::string &what, std::string &name, std::string &rest) {
    const size_t colon = what.find(": ");
    // A text that begins with ": " has no name and is refused too. On false, `name` and `rest` are
    // left untouched. A later ": " stays in `rest`.
    if (colon == std::string::npos || colon == 0) return false;
    name = what.substr(0, colon);
    rest = what.substr(colon + 2);
    return true;
}

// An option's type without the set of values the help adds to it
// ("FORMAT:{text,html}" is "FORMAT").
std::string TypeOf(const CLI::Option &option) {
    const std::string type = option.get_type_name();
    // Without a colon, find gives npos and substr returns the whole type.
    return type.substr(0, type.find(':'));
}

// How the help shows an option or argument: "FILE", "--to FORMAT".
std::string Shown(const CLI::Option &option) {
    if (option.get_positional()) return TypeOf(option);
    std::string name = option.get_name();
    const std::string type = TypeOf(option);
    // A flag expects no value, so its minimum is 0 and no type is shown after its name.
    if (!type.empty() && option.get_expected_min() > 0) name += " " + type;
    return name;
}

std::string Lowered(std::string text) {
    // Lowers the first letter alone, so that a help text can follow a colon in mid-sentence.
    // tolower is undefined for negative values, hence the cast.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// CLI11's text is "NAME is required". "input is required" loses its 12-byte ending and leaves
// "input", which is looked up to give "fw3: text needs FILE: the document, or - for standard input
// (see fw3 text --help)". The length test keeps the subtraction from wrapping around on a shorter
// text.
std::string RequiredLine(const CLI::App &app, const std::string &what) {
    const std::string command = CommandOf(app);
    const std::string suffix = " is required";
    if (command.empty() || what.size() <= suffix.size()) return "fw3: a subcommand is required" + Hint("");
    const std::string name = what.substr(0, what.size() - suffix.size());
    const CLI::Option *option = ParsedOf(app).get_option_no_throw(name);
    // A name that belongs to no option is passed on as CLI11 wrote it.
    if (option == nullptr) return "fw3: " + command + " needs " + name + Hint(command);
    std::string line = "fw3: " + command + " needs " + Shown(*option);
    if (!option->get_description().empty()) line += ": " + Lowered(option->get_description());
    return line + Hint(command);
}

std::string MismatchLine(const CLI::App &app, const std::string &what) {
    std::string name, rest;
    if (!SplitName(what, name, rest)) return "fw3: " + what + Hint(CommandOf(app));
    // CLI11 uses this phrase when an option that takes one value is repeated.
    if (rest.find("At Most") != std::string::npos) return "fw3: " + name + " can be given only once";
    // Otherwise a value is missing, and the type says what kind: -o at the end of the line gives
    // "fw3: --output needs FILE" and the hint.
    const CLI::Option *option = ParsedOf(app).get_option_no_throw(name);
    const std::string type = option != nullptr ? TypeOf(*option) : std::string("a value");
    return "fw3: " + name + " needs " + (type.empty() ? std::string("a value") : type) + Hint(CommandOf(app));
}

std::string ConversionLine(const CLI::App &app, const std::string &what) {
    // "Could not convert: NAME = VALUE"
    const std::string prefix = "Could not convert: ";
    const size_t equals = what.find(" = ");
    // Any text of another shape is passed on whole instead of being cut at the wrong places.
    if (what.rfind(prefix, 0) != 0 || equals == std::string::npos) return "fw3: " + what + Hint(CommandOf(app));
    const std::string name = what.substr(prefix.size(), equals - prefix.size());
    // The 3 skips " = ". The first one splits, so a value that holds " = " itself stays complete.
    return "fw3: " + name + " does not take " + Quoted(what.substr(equals + 3)) + Hint(CommandOf(app));
}

// A lone "-" is not an option, since it stands for standard input or output. "--" does count as
// one, so LeftOverLine must handle it before asking here.
bool IsOption(const std::string &arg) { return arg.size() > 1 && arg[0] == '-'; }

// --name=value and -xVALUE: the option's name alone.
std::string OptionName(const std::string &arg) {
    // "--width=80" gives "--width" and "-j8" gives "-j".
    if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
    return arg.substr(0, 2);
}

// The global options: those that take a value, and the flags.
constexpr std::string_view kValueGlobals[] = {"--filter", "-e", "--encoding", "--max-cells"};
// Both tables must agree with AddCommon. A value option listed as a flag would leave its value
// behind, to be taken for the subcommand.
constexpr std::string_view kFlagGlobals[] = {"--salvage"};

// How many arguments from `i` on make a global option (0: none).
size_t GlobalAt(const std::vector<std::string> &args, size_t i) {
    const std::string &a = args[i];
    for (std::string_view g : kFlagGlobals)
        if (a == g) return 1;
    for (std::string_view g : kValueGlobals) {
        // A value option that ends the line counts as one argument, so "fw3 --filter" runs out of
        // words and is told that a subcommand is required.
        if (a == g) return i + 1 < args.size() ? 2 : 1;
        // --filter=PATH; -eVALUE for the short one.
        const bool attached = g.size() == 2 ? a.size() > 2 && a.compare(0, 2, g) == 0
                                            : a.size() > g.size() && a.compare(0, g.size(), g) == 0 && a[g.size()] == '=';
        // The value is part of the same word, so one argument is moved: -e850 for the short form,
        // --encoding=850 for the long ones. "--filterX" matches neither.
        if (attached) return 1;
    }
    return 0;
}

}  // namespace

CLI::Validator WholeNumber(uint64_t min, uint64_t max) {
    // For limits this large the messages say "1 or more" and leave out the upper end; --port, with
    // 65535, says "from 0 to 65535".
    const bool unbounded = max >= INT32_MAX;
    const std::string range = unbounded ? std::to_string(min) + " or more"
                                        : "from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [=](const std::string &value) -> std::string {
            // strtoull would accept spaces and signs and wrap "-1" to a huge number, so the text
            // must be digits alone. 20 is the digit count of the largest 64-bit value.
            const bool digits = !value.empty() && value.size() <= 20 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // would be mistaken for one of its own.
            errno = 0;
            const unsigned long long n = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
            if (!digits) return "must be a whole number, " + range + " (not " + Quoted(value) + ")";
            // errno is needed besides the comparison: 99999999999999999999 has 20 digits but
            // overflows, and strtoull then returns the largest value, which is not above a `max`
            // of UINT64_MAX.
            if (errno == ERANGE || n > max) {
                return unbounded ? "must be " + range + ", at most " + std::to_string(max) + " (not " +
                                       Quoted(value) + ")"
                                 : "must be " + range + " (not " + Quoted(value) + ")";
            }
            if (n < min) return "must be " + range + " (not " + Quoted(value) + ")";
            // An empty string tells CLI11 that the value is accepted.
            return {};
        },
        "");
}

CLI::Validator PositiveSeconds() {
    return CLI::Validator(
        [](const std::string &value) -> std::string {
            char *end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // *end shows whether the whole text was read, so "5s" is refused. The empty text needs
            // its own test, as its end is the terminator too. strtod also reads "inf" and "nan",
            // which isfinite turns away.
            if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
                return "must be a number of seconds above 0 (not " + Quoted(value) + ")";
            return {};
        },
        "");
}

// Builds two forms of the set once: "text, html" for the message and "{text,html}" for the help.
// The lambda copies what it uses, because the validator lives on after this call.
CLI::Validator OneOf(std::vector<std::string> words) {
    std::string list, shown;
    for (const std::string &w : words) {
        list += (list.empty() ? "" : ", ") + w;
        shown += (shown.empty() ? "{" : ",") + w;
    }
    // The help shows the words as the argument library's own sets do.
    return CLI::Validator(
        [=](const std::string &value) -> std::string {
            for (const std::string &w : words)
                if (value == w) return {};
            return "must be one of " + list + " (not " + Quoted(value) + ")";
        },
        shown + "}");
}

// "fw3 --max-cells 5 text a.fw3" becomes "fw3 text --max-cells 5 a.fw3". Exactly one of the
// outcomes holds: `error` is set, or `args` is ready to parse.
Arranged ArrangeArguments(int argc, const char *const *argv, const std::vector<std::string> &subcommands) {
    Arranged out;
    out.args.emplace_back(argc > 0 ? argv[0] : "fw3");
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> globals;
    size_t i = 0;
    // Stops at the first word that is not a global option; n is 2 when the value is a separate
    // word, so the value is never looked at as a subcommand.
    for (size_t n; i < args.size() && (n = GlobalAt(args, i)) != 0; i += n)
        globals.insert(globals.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + n));
    std::string list;
    for (const std::string &s : subcommands) list += (list.empty() ? "" : ", ") + s;
    if (i == args.size()) {
        out.error = "fw3: a subcommand is required: " + list + Hint("");
        return out;
    }
    const std::string &first = args[i];
    if (first == "-h" || first == "--help" || first == "--help-all" || first == "--version") {
        // Globals collected before --help or --version are dropped: the top-level app does not
        // declare them and would report them as unknown.
        out.args.insert(out.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return out;
    }
    if (IsOption(first)) {
        out.error = Line("fw3: unknown option " + Quoted(OptionName(first)) + " before the subcommand" + Hint(""));
        return out;
    }
    bool known = false;
    for (const std::string &s : subcommands) known = known || first == s;
    if (!known) {
        out.error = Line("fw3: unknown subcommand " + Quoted(first) + Hint(""));
        return out;
    }
    out.args.push_back(first);
    // The moved options go before the subcommand's own words, so a "--" among those cannot turn
    // them into plain arguments. An option given in both places now counts as given twice.
    out.args.insert(out.args.end(), globals.begin(), globals.end());
    out.args.insert(out.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    return out;
}

int ParseCommandLine(CLI::App &app, int argc, const char *const *argv) {
    constexpr int kUsage = 2;
    std::vector<std::string> names;
    // The filter that accepts everything makes CLI11 return the declared subcommands; the call
    // without one would give an empty list before the parse.
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    const Arranged arranged = ArrangeArguments(argc, argv, names);
    if (!arranged.error.empty()) {
        std::cerr << arranged.error << "\n";
        return kUsage;
    }
    std::vector<const char *> args;
    // These pointers lead into arranged.args, which must stay unchanged until the parse is over.
    for (const std::string &a : arranged.args) args.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::Success &e) {
        // Success derives from ParseError, so this handler has to come first, or --help would be
        // reported as a mistake.
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError &e) {
        std::cerr << UsageLine(app, e) << "\n";
        return kUsage;
    }
    // A parse that threw nothing can still have leftovers, because the app and its subcommands
    // allow extras.
    if (const std::string left = LeftOverLine(app); !left.empty()) {
        std::cerr << left << "\n";
        return kUsage;
    }
    return -1;
}

std::string UsageLine(const CLI::App &app, const CLI::ParseError &error) {
    // An unknown option tells more than what it made go wrong after it.
    const std::string left = LeftOverLine(app);
    // "fw3 text --header" also lacks its input, but the line names the unknown option. The test
    // looks for LeftOverLine's own wording, so the phrase must change in both places together.
    if (!left.empty() && left.find(" has no option ") != std::string::npos) return left;
    const std::string what = error.what();
    std::string line;
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        line = RequiredLine(app, what);
    } else if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        line = MismatchLine(app, what);
    } else if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        line = ConversionLine(app, what);
    } else if (std::string name, rest; dynamic_cast<const CLI::ValidationError *>(&error) != nullptr &&
                                       SplitName(what, name, rest)) {
        // CLI11's "--section: must be 1 or more (not '0')" becomes "fw3: --section must be 1 or
        // more (not '0')". There is no hint, since the text already names the values.
        line = "fw3: " + name + " " + rest;
    } else if (!left.empty()) {
        // Surplus arguments come this late because an error of a kind handled above says more
        // about the mistake.
        line = left;
    } else {
        line = "fw3: " + what + Hint(CommandOf(app));
    }
    return Line(line);
}

std::string LeftOverLine(const CLI::App &app) {
    const CLI::App &parsed = ParsedOf(app);
    const std::string command = CommandOf(app);
    // The subcommand's leftovers come first, and the app's own are looked at when it has none;
    // false keeps each call to one level.
    std::vector<std::string> left = parsed.remaining(false);
    if (left.empty()) left = app.remaining(false);
    // "--" ends the options: CLI11 takes what follows it for arguments and
    // keeps the mark itself among those left over, which is no mistake.
    std::vector<std::string> extra;
    bool ended = false;
    for (const std::string &arg : left) {
        // Just the first "--" is skipped. After it a word such as "-x" counts as an argument, and
        // so does a second "--".
        if (arg == "--" && !ended) {
            ended = true;
            continue;
        }
        // Returns at the first unknown option even when surplus arguments stood before it, as
        // those may be no more than the option's value.
        if (!ended && IsOption(arg))
            return Line("fw3: " + (command.empty() ? std::string("fw3") : command) + " has no option " +
                        OptionName(arg) + Hint(command));
        extra.push_back(arg);
    }
    if (extra.empty()) return {};
    // Names the first surplus argument alone: "fw3 text a.fw3 b.fw3" gives "fw3: unexpected
    // argument 'b.fw3' for text (see fw3 text --help)".
    return Line("fw3: unexpected argument " + Quoted(extra.front()) + " for " + command + Hint(command));
}

}  // namespace fw3::cli
