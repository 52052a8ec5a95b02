// `fw3 build`: a Framework III document from a JSON description, laid out
// by the test kit's builder. The description format: docs/build-format.md.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "builder/document.h"
#include "builder/fit.h"
#include "convert/commands.h"
#include "convert/convert.h"
#include "fw3host/codepage.h"
#include "fw3host/codepage_sources.h"
#include "fw3host/errors.h"
#include "sys/names.h"
#include "output/output.h"
#include "sys/platform.h"

namespace fw3::cli {
namespace {

using Json = nlohmann::json;
namespace b = fw3::build;

// Turns a JSON description into a document and writes it to a file or to standard output. RunBuild
// makes the text encoder first, then parses the description, and Builder turns its frames one
// after another into the builder's own types. Each frame passes through Fit, and the parts that
// come back are added to one Document, whose bytes are written only when the last frame is in. The
// helpers check values as they read them and throw DescriptionError through Bad, with the path of
// the spot, such as frames[0].rows[2][1]. RunBuild turns such errors into one line on standard
// error and an exit code.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it lets functions that return a value, such as AlignCode and FrameOf, end in a
// call to it without a return statement.
[[noreturn]] void Bad(const std::string &where, const std::string &what) { throw DescriptionError(where + ": " + what); }

// Containers in containers, at most: the layout recurses once per level,
// and no reader has a use for more (the filter follows ten).
constexpr int kMaxNesting = 256;

// The DOS code pages a document's texts may be stored in: those the
// readers take and find again (--encoding auto). A page of more than one
// byte a character (UTF-8, UTF-16, 936) or of another system would make a
// document no reader reads right.
constexpr int kDosPages[] = {437, 737, 775, 850, 851, 852, 855, 856, 857, 858, 860, 861,
                             862, 863, 864, 865, 866, 868, 869, 1125};

// The number of the page `encoding` names as a number ("850", "CP850",
// "IBM850", in any case), or 0 for a name of another form.
int PageNumber(const std::string &encoding) {
    // Works on a copy, so that the caller's spelling stays as it was for messages and for the
    // system's encoder lookup.
    std::string digits = encoding;
    for (const char *prefix : {"CP", "IBM"}) {
        const size_t n = std::strlen(prefix);
        // The size must exceed the prefix, so a bare "CP" keeps its letters, fails the digit test
        // below and gives 0.
        if (digits.size() > n && std::equal(prefix, prefix + n, digits.begin(), [](char a, char b) {
                return a == std::toupper(static_cast<unsigned char>(b));
            }))
            digits.erase(0, n);
    }
    // At most five digits keeps std::stoi within int: the largest value it can meet is 99999. An
    // empty name or one with any other character gives 0, which is in no page list.
    const bool number = !digits.empty() && digits.size() <= 5 &&
                        digits.find_first_not_of("0123456789") == std::string::npos;
    return number ? std::stoi(digits) : 0;
}

// The encoder for `encoding`, one of kDosPages that the readers take.
// Throws std::invalid_argument otherwise: "not a DOS code page ..." for a
// page the system knows (and for Unicode and a page of another number,
// which every system is told alike), "unknown encoding" for one it does
// not.
std::unique_ptr<host::TextEncoder> DosEncoder(const std::string &encoding) {
    const int page = PageNumber(encoding);
    // The upper-case copy serves only the prefix tests for UTF and UCS; the lookups below get the
    // name as the user wrote it.
    std::string upper = encoding;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool dos = std::find(std::begin(kDosPages), std::end(kDosPages), page) != std::end(kDosPages);
    const std::invalid_argument notDos("not a DOS code page that the readers take: " + encoding);
    // Thrown before the system is asked, so the answer for these names does not depend on what the
    // system knows. "CP1252" stops here, for its number is not in kDosPages, and so does "utf-8",
    // whose number is 0.
    if ((page != 0 && !dos) || upper.rfind("UTF", 0) == 0 || upper.rfind("UCS", 0) == 0) throw notDos;
    std::unique_ptr<host::TextEncoder> encoder = host::kSystemEncoder(encoding);
    // Reached by a name without a page number that the system did find. The test has to follow the
    // lookup: an unknown name must fail there first, with the message for unknown encodings.
    if (!dos) throw notDos;
    host::CodePage readers(encoding);  // throws as the readers would
    return encoder;
}

// UTF-8 from the description to the document's code page.
class Encoder {
public:
    // Lets the std::invalid_argument of DosEncoder through, so an Encoder that exists has a page
    // the readers take.
    explicit Encoder(const std::string &encoding) : encoder_(DosEncoder(encoding)) {}
    // Converts one text or throws DescriptionError with `where` as the place; a text that cannot
    // be stored in full is refused rather than written with a gap or a substitute.
    std::string operator()(const std::string &utf8, const std::string &where) const {
        // A document's texts end at a zero byte: one inside would cut it.
        if (const size_t zero = utf8.find('\0'); zero != std::string::npos)
            Bad(where, "the text \"" + OneLine(Around(utf8, zero)) + "\" holds the character U+0000, which no "
                       "document text can hold");
        std::string out;
        out.reserve(utf8.size());
        // On failure Encode leaves here the byte offset at which it stopped, and the message shows
        // the text around that spot.
        size_t stop = 0;
        if (!encoder_->Encode(utf8, out, stop))
            Bad(where, "the text \"" + Around(utf8, stop) + "\" cannot be written in the document's code page");
        return out;
    }

private:
    // Some 30 characters of a UTF-8 text around byte `at`, for a message.
    static std::string Around(const std::string &utf8, size_t at) {
        // The subtraction is done signed, since an unsigned one would wrap round for `at` below
        // 24. In a text of 100 bytes, `at` 10 gives bytes 0 to 34 and `at` 50 gives bytes 26 to
        // 74; the loops below then widen both ends to whole UTF-8 characters, as continuation
        // bytes have the form 10xxxxxx.
        auto start = static_cast<size_t>(std::max<long long>(0, static_cast<long long>(at) - 24));
        size_t end = std::min(utf8.size(), at + 24);
        while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        // The dots mark only an end where text was left out.
        return (start > 0 ? "..." : "") + utf8.substr(start, end - start) + (end < utf8.size() ? "..." : "");
    }

    std::unique_ptr<host::TextEncoder> encoder_;
};

// Gives a pointer into `o`, valid as long as `o` lives and is not changed, or nullptr if the key
// is missing. A key whose value is JSON null counts as present and gives a pointer to that null.
const Json *Get(const Json &o, const char *key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// Reads a whole number from lo to hi, both included. The fallback for a missing key is returned
// without a range check, so the caller must pass one that fits.
int Int(const Json &o, const char *key, int fallback, int lo, int hi, const std::string &where) {
    const Json *v = Get(o, key);
    if (v == nullptr) return fallback;
    if (!v->is_number_integer()) Bad(where, std::string("\"") + key + "\" must be a whole number");
    long long n = v->get<long long>();
    // Compared before the narrowing to int: 4294967301 is refused here, where a cast made first
    // would have turned it into 5.
    if (n < lo || n > hi)
        Bad(where, std::string("\"") + key + "\" must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
    return static_cast<int>(n);
}

// A missing key and an empty string both give "". Where the difference matters, the caller asks
// Get first, as Format does for "align".
std::string Str(const Json &o, const char *key, const std::string &where) {
    const Json *v = Get(o, key);
    if (v == nullptr) return {};
    if (!v->is_string()) Bad(where, std::string("\"") + key + "\" must be a string");
    return v->get<std::string>();
}

// Called before the keys of an object are read, so that a misspelt key is an error and not a
// default silently used. It also ensures that `o` is an object.
void CheckKeys(const Json &o, std::initializer_list<const char *> allowed, const std::string &where) {
    if (!o.is_object()) Bad(where, "must be an object");
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        for (const char *a : allowed) ok = ok || it.key() == a;
        if (!ok) Bad(where, "unknown key \"" + it.key() + "\"");
    }
}

// Attribute numbers 2, 3, 4 or the names bold, italic, underline.
uint8_t AttributeBits(const Json &list, const std::string &where) {
    if (!list.is_array()) Bad(where, "\"attributes\" must be a list");
    uint8_t bits = 0;
    for (const Json &a : list) {
        // Zero stands for whatever is not an attribute, be it a fraction, a list or an unknown
        // name; the range test below then refuses it.
        int n = a.is_number_integer() ? a.get<int>() : 0;
        if (a.is_string()) {
            const std::string s = a.get<std::string>();
            n = s == "bold" ? 2 : s == "italic" ? 3 : s == "underline" ? 4 : 0;
        }
        if (n < 2 || n > 4) Bad(where, "attributes are 2, 3, 4 or bold, italic, underline");
        // Attribute 2 becomes bit 0, 3 bit 1 and 4 bit 2, so ["bold", "underline"] gives 1 | 4 =
        // 5. Naming one twice changes nothing, and an empty list gives 0.
        bits |= static_cast<uint8_t>(1u << (n - 2));
    }
    return bits;
}

// Host alignment names to the file's two-bit code: the filter passes code
// 1 as 1 (left), 0 as 2 (right), 3 as 3 (center) and 2 as 4 (justify).
uint8_t AlignCode(const std::string &name, const std::string &where) {
    if (name == "left") return 1;
    if (name == "right") return 0;
    if (name == "center") return 3;
    if (name == "justify") return 2;
    Bad(where, "\"align\" is left, right, center or justify");
}

// Without a "format" object the defaults of ParaFormat stand. With one, even an empty one, the
// indents and the right column are set from the fallbacks here, while alignment and tabs change
// only if their keys are given.
b::ParaFormat Format(const Json *f, const std::string &where) {
    b::ParaFormat p;
    if (f == nullptr) return p;
    CheckKeys(*f, {"left", "rightColumn", "align", "firstIndent", "tabs"}, where);
    p.leftIndent = static_cast<uint8_t>(Int(*f, "left", 0, 0, 127, where));
    p.rightColumn = static_cast<uint8_t>(Int(*f, "rightColumn", 65, 0, 255, where));
    if (Get(*f, "align") != nullptr) p.alignCode = AlignCode(Str(*f, "align", where), where);
    p.firstIndent = Int(*f, "firstIndent", 0, -30, 30, where);
    if (const Json *t = Get(*f, "tabs")) {
        if (t->is_string() && t->get<std::string>() == "none") {
            p.tab = b::kNoTabs;
        } else if (t->is_object() && Get(*t, "every")) {
            p.tab = b::TabEvery(static_cast<uint8_t>(Int(*t, "every", 5, 0, 63, where)));
        } else if (t->is_object() && Get(*t, "ruler")) {
            // The range alone still admits 128 to 191, where bit 6 is clear, hence the second
            // test: 130 passes the first and fails the second.
            p.tab = static_cast<uint8_t>(Int(*t, "ruler", 64, 64, 254, where));
            if (!b::IsRulerId(p.tab)) Bad(where, "a ruler id has bit 6 set (64 to 127, 192 to 254)");
        } else {
            Bad(where, "\"tabs\" is \"none\", {\"every\": N} or {\"ruler\": ID}");
        }
    }
    return p;
}

// Turns the JSON of one frame into the matching builder type. It keeps no state between frames,
// only a reference to the Encoder, which must outlive it.
class Builder {
public:
    explicit Builder(const Encoder &enc) : enc_(enc) {}

    // `depth`: the containers around the frame.
    b::Frame FrameOf(const Json &f, const std::string &where, int depth = 0) {
        // Anything but an object gets an empty type and so ends at the last message, rather than
        // in an error from the JSON library.
        std::string type = f.is_object() ? Str(f, "type", where) : "";
        if (type == "text") return Word(f, where);
        if (type == "spreadsheet") return Sheet(f, where);
        if (type == "database") return Base(f, where);
        if (type == "container") {
            // A frame at the top has depth 0, so containers at depths 0 to 255 are taken, 256
            // levels, and the next is refused. The message keeps only the part of the path before
            // the first dot, such as frames[0], as the full path would repeat ".children[...]" for
            // each level.
            if (depth >= kMaxNesting)
                Bad(where.substr(0, where.find('.')) + " (" + std::to_string(depth) + " containers down)",
                    "containers nest deeper than " + std::to_string(kMaxNesting) + " levels");
            return Box(f, where, depth);
        }
        Bad(where, "\"type\" is text, spreadsheet, database or container");
    }

private:
    b::WordFrame Word(const Json &f, const std::string &where) {
        CheckKeys(f, {"type", "name", "format", "rulers", "text", "plain"}, where);
        b::WordFrame w;
        // Read before the text, because a "plain" text is built with this format below. The items
        // of a "text" list do not get it; they bring formats of their own through "paragraph".
        w.format = Format(Get(f, "format"), where + ".format");
        if (Get(f, "name")) w.name = b::NameText(enc_(Str(f, "name", where), where));
        if (const Json *rulers = Get(f, "rulers")) {
            for (size_t i = 0; i < rulers->size(); ++i) {
                const Json &r = (*rulers)[i];
                std::string at = where + ".rulers[" + std::to_string(i) + "]";
                CheckKeys(r, {"id", "positions"}, at);
                b::TabRuler ruler;
                ruler.id = static_cast<uint8_t>(Int(r, "id", 64, 64, 254, at));
                // Int has only checked the range 64 to 254, which includes 128 to 191, ids without
                // bit 6.
                if (!b::IsRulerId(ruler.id)) Bad(at, "a ruler id has bit 6 set");
                if (const Json *p = Get(r, "positions"))
                    for (const Json &pos : *p) {
                        // The type is tested first, since get<int> on a string would throw the
                        // JSON library's own error, which does not name the ruler. The upper bound
                        // makes the column fit the single byte it is stored in.
                        if (!pos.is_number_integer() || pos.get<int>() < 1 || pos.get<int>() > 255)
                            Bad(at, "positions are columns 1 to 255");
                        ruler.positions.push_back(static_cast<uint8_t>(pos.get<int>()));
                    }
                w.rulers.push_back(std::move(ruler));
            }
        }
        // Either key alone is fine, and with neither the frame keeps its empty default text.
        if (Get(f, "plain") != nullptr && Get(f, "text") != nullptr) Bad(where, "give \"text\" or \"plain\", not both");
        if (Get(f, "plain") != nullptr) {
            w.text = b::Text::Plain(enc_(Str(f, "plain", where), where), w.format);
        } else if (const Json *items = Get(f, "text")) {
            if (!items->is_array()) Bad(where, "\"text\" must be a list");
            for (size_t i = 0; i < items->size(); ++i) TextItem(w.text, (*items)[i], where + ".text[" + std::to_string(i) + "]");
        }
        return w;
    }

    // Appends one item of a "text" list to `t`. Items take effect in list order, so an attribute
    // or paragraph change has to stand before the characters it is meant for.
    void TextItem(b::Text &t, const Json &item, const std::string &where) {
        if (item.is_string()) {
            t.Chars(enc_(item.get<std::string>(), where));
            return;
        }
        // The size test also protects the next two lines: an empty object has no first member for
        // begin() to point at.
        if (!item.is_object() || item.size() != 1) Bad(where, "a text item is a string or an object with one key");
        const std::string key = item.begin().key();
        const Json &v = item.begin().value();
        if (key == "lineEnd") {
            // For this key and the next three only the name counts; the value is not looked at, so
            // {"tab": true} and {"tab": null} do the same.
            t.LineEnd();
        } else if (key == "tab") {
            t.Tab();
        } else if (key == "hardSpace") {
            t.HardSpace();
        } else if (key == "special") {
            t.Special();
        } else if (key == "paragraph") {
            // The format is built from the defaults and not from the paragraph before, so a
            // setting that should carry on must be repeated. The value must be an object, if only
            // an empty one.
            t.Paragraph(Format(&v, where + ".paragraph"));
        } else if (key == "attributes") {
            uint8_t bits = AttributeBits(v, where);
            // An empty list is how a description ends bold, italic and underline; it has a call of
            // its own here.
            if (bits == 0) {
                t.AttributesOff();
            } else {
                t.Attributes(bits);
            }
        } else if (key == "pageMarker") {
            if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 255) Bad(where, "a page number is 0 to 255");
            t.PageMarker(static_cast<uint8_t>(v.get<int>()));
        } else if (key == "embedded") {
            if (!v.is_string()) Bad(where, "\"embedded\" takes a string");
            t.Embedded(enc_(v.get<std::string>(), where));
        } else {
            Bad(where, "unknown text item \"" + key + "\"");
        }
    }

    // Takes a cell in short form (null, a string, a number) or as an object. It serves both the
    // rows of a table and the field names of a database.
    b::Cell CellOf(const Json &c, const std::string &where) {
        if (c.is_null()) return b::EmptyCell();
        if (c.is_string()) return b::TextCell(enc_(c.get<std::string>(), where));
        // dump() writes the parsed value, not the digits as typed: 1.50 in the description becomes
        // "1.5". To keep the last zero, give the object form with "number" as a string, "1.50".
        if (c.is_number()) return b::TextCell8(c.dump());
        CheckKeys(c, {"text", "number", "align", "attributes", "blank"}, where);
        // Decided before the other keys are weighed, so a blank cell needs neither "text" nor
        // "number", and any alignment or attributes beside it are dropped.
        if (c.value("blank", false)) return b::BlankCell();
        const bool number = Get(c, "number") != nullptr;
        // The two sides are equal when both keys are present or both are missing, and either case
        // is an error.
        if (number == (Get(c, "text") != nullptr)) Bad(where, "a cell has \"text\" or \"number\"");
        if (number && !c["number"].is_string() && !c["number"].is_number())
            Bad(where, "a cell's \"number\" is a number or a string of digits");
        std::string chars = number ? (c["number"].is_string() ? c["number"].get<std::string>() : c["number"].dump())
                                   : enc_(Str(c, "text", where), where);
        b::CellText text;
        // Put in before the characters, so that the attributes precede the text they apply to.
        if (const Json *a = Get(c, "attributes")) text.Attributes(AttributeBits(*a, where));
        text.Chars(chars);
        uint8_t format = 0;
        if (Get(c, "align")) {
            std::string a = Str(c, "align", where);
            // The choice sits in the top two bits: 01 left, 10 center, 11 right, and 00 when no
            // "align" is given. 0xFF is none of these and so can mark an unknown name until the
            // next line.
            format = a == "left" ? 0x40 : a == "center" ? 0x80 : a == "right" ? 0xC0 : 0xFF;
            if (format == 0xFF) Bad(where, "a cell's \"align\" is left, center or right");
        }
        return number ? b::TextCell8(text, format) : b::TextCell(text, format);
    }

    std::vector<uint16_t> Widths(const Json &f, size_t columns, const std::string &where) {
        std::vector<uint16_t> widths;
        if (const Json *w = Get(f, "widths")) {
            for (const Json &x : *w) {
                if (!x.is_number_integer() || x.get<int>() < 1 || x.get<int>() > 255) Bad(where, "widths are 1 to 255");
                widths.push_back(static_cast<uint16_t>(x.get<int>()));
            }
        }
        while (widths.size() < columns) widths.push_back(widths.empty() ? 9 : widths.back());
        return widths;
    }

    // Reads the rows of a spreadsheet or the records of a database. A missing list gives no rows.
    // A null entry is a row without a block, which differs from [], a row with an empty list of
    // cells.
    std::vector<b::Row> Rows(const Json *rows, const std::string &where) {
        std::vector<b::Row> out;
        if (rows == nullptr) return out;
        if (!rows->is_array()) Bad(where, "rows must be a list");
        for (size_t i = 0; i < rows->size(); ++i) {
            const Json &r = (*rows)[i];
            std::string at = where + "[" + std::to_string(i) + "]";
            if (r.is_null()) {
                out.push_back(b::Row::NoBlock());
                continue;
            }
            if (!r.is_array()) Bad(at, "a row is a list of cells (or null: a row without a block)");
            std::vector<b::Cell> cells;
            for (size_t k = 0; k < r.size(); ++k) cells.push_back(CellOf(r[k], at + "[" + std::to_string(k) + "]"));
            out.emplace_back(std::move(cells));
        }
        return out;
    }

    // The cell count of the longest row. It runs before Rows has checked anything, so it passes
    // over whatever is not a list and leaves the error message to Rows.
    static size_t Widest(const Json *rows) {
        size_t n = 0;
        if (rows != nullptr && rows->is_array())
            for (const Json &r : *rows)
                if (r.is_array()) n = std::max(n, r.size());
        return n;
    }

    b::Spreadsheet Sheet(const Json &f, const std::string &where) {
        CheckKeys(f, {"type", "name", "widths", "columns", "rows"}, where);
        b::Spreadsheet s;
        s.name = b::NameText(enc_(Str(f, "name", where), where));
        const Json *rows = Get(f, "rows");
        // Without "columns" the longest row decides. Int does not check its fallback, so std::min
        // holds that to kMaxColumns here; the same limit applies to a number given in the
        // description.
        size_t columns = static_cast<size_t>(
            Int(f, "columns", static_cast<int>(std::min(Widest(rows), b::kMaxColumns)), 0,
                static_cast<int>(b::kMaxColumns), where));
        s.widths = Widths(f, columns, where);
        s.columnCount = static_cast<int16_t>(columns);
        s.rows = Rows(rows, where + ".rows");
        return s;
    }

    b::Database Base(const Json &f, const std::string &where) {
        CheckKeys(f, {"type", "name", "widths", "fields", "records"}, where);
        b::Database d;
        d.name = b::NameText(enc_(Str(f, "name", where), where));
        const Json *fields = Get(f, "fields");
        if (fields == nullptr || !fields->is_array()) Bad(where, "a database needs a list of \"fields\"");
        for (size_t i = 0; i < fields->size(); ++i) d.names.push_back(CellOf((*fields)[i], where + ".fields[" + std::to_string(i) + "]"));
        // Must follow the loop above, since the number of names decides how many widths are filled
        // in.
        d.widths = Widths(f, d.names.size(), where);
        d.fieldCount = static_cast<int16_t>(d.names.size());
        d.records = Rows(Get(f, "records"), where + ".records");
        return d;
    }

    // Calls back into FrameOf for each child with depth + 1, and the check there is what ends the
    // recursion. An empty list of children is accepted.
    b::Container Box(const Json &f, const std::string &where, int depth) {
        CheckKeys(f, {"type", "children"}, where);
        b::Container c;
        const Json *children = Get(f, "children");
        if (children == nullptr || !children->is_array()) Bad(where, "a container needs a list of \"children\"");
        for (size_t i = 0; i < children->size(); ++i)
            c.children.push_back(FrameOf((*children)[i], where + ".children[" + std::to_string(i) + "]", depth + 1));
        return c;
    }

    // Held by reference: the Encoder belongs to RunBuild and lives until the document is written.
    const Encoder &enc_;
};

}  // namespace

namespace {

// The description, parsed; throws DescriptionError.
Json ReadDescription(const BuildOptions &o) {
    std::ifstream file;
    if (o.description != "-") {
        file.open(platform::PathOf(o.description));
        if (!file) throw DescriptionError(std::strerror(errno));
    }
    // A reference to either stream, so both sources share the parsing below; for "-" the file
    // stream is never opened.
    std::istream &in = o.description == "-" ? std::cin : file;
    try {
        return Json::parse(in);
    } catch (const Json::parse_error &e) {
        // Changed to DescriptionError so that the user reads "not valid JSON" ahead of the
        // parser's own words.
        throw DescriptionError(std::string("not valid JSON: ") + e.what());
    }
}

// The document the description describes; throws DescriptionError.
b::Document Describe(const Json &desc, const Encoder &enc) {
    // "comment" is allowed for notes in the description; nothing reads it.
    CheckKeys(desc, {"frames", "comment"}, "the description");
    const Json *frames = Get(desc, "frames");
    if (frames == nullptr || !frames->is_array() || frames->empty())
        Bad("the description", "needs a non-empty list of \"frames\"");
    Builder builder(enc);
    // Ids repeat where the lookups walk forward, so that a document can be
    // as large as the format allows; what one frame cannot hold is cut into
    // several (builder/fit.h).
    b::Document doc(1, b::IdScheme::kReuseInTables);
    for (size_t i = 0; i < frames->size(); ++i) {
        const std::string where = "frames[" + std::to_string(i) + "]";
        // Stands outside the try block, as its errors already carry their full path and need no
        // more added.
        b::Frame frame = builder.FrameOf((*frames)[i], where);
        try {
            for (const b::Frame &part : b::Fit(std::move(frame))) doc.Add(part);
        } catch (const b::FitError &e) {
            // The path of the FitError is joined to that of the frame, so the message points at
            // the place within the frame that could not be fitted.
            Bad(where + e.path(), e.what());
        } catch (const std::logic_error &e) {
            // More blocks than there are ids: what the layout cannot hold.
            Bad(where, std::string("cannot be laid out: ") + e.what());
        }
    }
    return doc;
}

// Writes the finished bytes. The view below points into `doc` without copying, so the document
// must live until the write is done.
void WriteDocument(const BuildOptions &o, const b::Document &doc) {
    const b::Bytes &bytes = doc.bytes();
    std::string_view data(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (o.output == "-") {
        FdSink out(1);
        out.Write(data);
        out.Flush();
        return;
    }
    // Tested before the output is opened, so that a slip such as naming the same file twice does
    // not replace the source. It compares what the names refer to, not their spelling; standard
    // input has no name to compare.
    if (o.description != "-" && IdentityOf(o.output) == IdentityOf(o.description))
        throw host::Error(host::Error::Kind::kOutput,
                          "refused: the output " + ShownName(o.output) + " is the description itself");
    // Installed before the output is opened, so the handlers are in place for the whole time a
    // file is being written.
    InstallCleanupHandlers();
    FileOutput out(o.output);
    out.Write(data);
    // The last step, reached only if the write did not throw; without it the output would not be
    // completed.
    out.Commit();
}

}  // namespace

// Returns kExitOk, kExitUsage for an encoding that cannot be used, or kExitFailed when reading,
// describing or writing fails.
int RunBuild(const BuildOptions &o) {
    const std::string shown = ShownName(o.description == "-" ? "<stdin>" : o.description);
    std::unique_ptr<Encoder> enc;
    try {
        // Made before the description is read, so a wrong encoding is reported as a usage error
        // even if the description is wrong too.
        enc = std::make_unique<Encoder>(o.encoding);
    } catch (const std::invalid_argument &e) {
        std::cerr << EncodingUsageLine(e.what(), false) << "\n";
        return kExitUsage;
    }
    try {
        // The arguments are evaluated first: the description is read and the whole document laid
        // out before WriteDocument starts, so an error in the description leaves an existing
        // output file untouched.
        WriteDocument(o, Describe(ReadDescription(o), *enc));
        return kExitOk;
    } catch (const DescriptionError &e) {
        // OneLine is needed because messages quote keys and texts from the description, which may
        // contain line breaks.
        std::cerr << "fw3: " << shown << ": " << OneLine(e.what()) << "\n";
    } catch (const host::Error &e) {
        std::cerr << "fw3: " << shown << ": " << OneLine(e.what()) << "\n";
    } catch (const Json::exception &e) {
        // Catches wrong types that the checks above leave to the JSON library, such as "blank":
        // "yes", where value() finds a string instead of a boolean. These messages lack the path
        // within the description.
        std::cerr << "fw3: " << shown << ": " << OneLine(e.what()) << "\n";
    }
    return kExitFailed;
}

}  // namespace fw3::cli
