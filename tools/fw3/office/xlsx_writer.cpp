// fw3 xlsx: the workbook of sheet_model.h written by libxlsxwriter in its
// constant-memory mode (each row goes to a temporary file as soon as the
// next one begins, so a sheet of any size takes the memory of one row; the
// strings are stored in the cells, not in a shared table).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "office/office_module.h"
#include "office/sheet_model.h"
#include "office/spool_file.h"

namespace fw3::cli::office {
namespace {

using host::Error;

[[noreturn]] void Fail(const std::string &what) { throw Error(Error::Kind::kOutput, what); }

void Check(lxw_error error, const char *what) {
    if (error != LXW_NO_ERROR) Fail(std::string(what) + ": " + lxw_strerror(error));
}

// The number formats that show a number with 0 to 15 decimals.
const char *NumberFormat(int decimals) {
    static const char *const kFormats[] = {
        "0",           "0.0",          "0.00",          "0.000",          "0.0000",          "0.00000",
        "0.000000",    "0.0000000",    "0.00000000",    "0.000000000",    "0.0000000000",    "0.00000000000",
        "0.000000000000", "0.0000000000000", "0.00000000000000", "0.000000000000000",
    };
    return kFormats[std::clamp(decimals, 0, 15)];
}

// A text as an XLSX string: readers take "_xHHHH_" (four hex digits) for
// the character U+HHHH, so a text that holds such a sequence has its "_"
// written as "_x005F_".
void AppendXlsxString(std::string &out, std::string_view text) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3]) &&
            hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_')
            out += "_x005F";
        out += text[i];
    }
}

// In constant-memory mode every sheet keeps a temporary file open until the
// workbook is written, so the descriptors a process may open bound the
// sheets of a workbook. The soft limit is raised to the hard one, once, and
// a sheet is added only while a few descriptors are still free for writing
// the workbook: otherwise the workbook stops with a line of its own before
// libxlsxwriter runs out and complains in its own words.
bool DescriptorsLeft() {
    static const bool raised = [] {
        rlimit r{};
        if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return false;
        r.rlim_cur = r.rlim_max;
        return setrlimit(RLIMIT_NOFILE, &r) == 0;
    }();
    (void)raised;
    constexpr int kReserve = 8;
    int fds[kReserve];
    int opened = 0;
    while (opened < kReserve && (fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) ++opened;
    for (int i = 0; i < opened; ++i) close(fds[i]);
    return opened == kReserve;
}

class XlsxSheets : public SheetTarget {
public:
    explicit XlsxSheets(ByteSink &out) : out_(out) {
        tmpdir_ = SpoolFile::Directory();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir_.data();
        workbook_ = workbook_new_opt(spool_.path().c_str(), &options);
        if (workbook_ == nullptr) Fail("cannot start the workbook");
    }
    ~XlsxSheets() override {
        if (workbook_ != nullptr) lxw_workbook_free(workbook_);
    }

    void BeginSheet(const std::string &name, const SheetWidths &widths) override {
        if (!DescriptorsLeft())
            Fail("a workbook of " + std::to_string(sheets_ + 1) +
                 " sheets needs more open files than this system allows (ulimit -n)");
        ++sheets_;
        // The name is valid and unique (SheetNames), so libxlsxwriter takes it.
        sheet_ = workbook_add_worksheet(workbook_, name.c_str());
        if (sheet_ == nullptr) Fail("cannot add the sheet \"" + name + "\" (too many sheets?)");
        row_ = 0;
        Widen(widths);
    }
    void Widen(const SheetWidths &widths) override {
        widths_ = widths;
        for (size_t c = 0; c < widths.size() && c < LXW_COL_MAX; ++c)
            if (widths[c] != 0) {
                const auto col = static_cast<lxw_col_t>(c);
                Check(worksheet_set_column(sheet_, col, col, std::min<uint32_t>(widths[c], 255), nullptr),
                      "cannot set a column's width");
            }
    }
    void Cell(const SheetCell &cell) override {
        if (row_ >= LXW_ROW_MAX)
            Fail("a sheet of more than " + std::to_string(LXW_ROW_MAX) + " rows does not fit XLSX");
        if (cell.column >= LXW_COL_MAX)
            Fail("a sheet of more than " + std::to_string(LXW_COL_MAX) + " columns does not fit XLSX");
        text_.clear();
        if (cell.decimals >= 0) text_.assign(cell.text);
        else AppendXlsxString(text_, cell.text);
        lxw_format *format = FormatOf(cell);
        const auto col = static_cast<lxw_col_t>(cell.column);
        if (cell.wrap) {
            // A row is as tall as its wrapped text (readers do not measure
            // it: a row of the default height has the text drawn over the
            // rows below), at most the 409 points a row may have.
            const double points = 15.0 * WrappedLines(cell.text, widths_.size() > col ? widths_[col] : 8);
            Check(worksheet_set_row(sheet_, row_, std::min(points, 409.0), nullptr), "cannot set a row's height");
        }
        if (cell.decimals >= 0) {
            Check(worksheet_write_number(sheet_, row_, col, std::strtod(text_.c_str(), nullptr), format),
                  "cannot write a cell");
        } else {
            Check(worksheet_write_string(sheet_, row_, col, text_.c_str(), format), "cannot write a cell");
        }
    }
    void EndRow() override { ++row_; }
    void EndSheet() override {}
    void Finish() override {
        lxw_workbook *workbook = workbook_;
        workbook_ = nullptr;
        Check(workbook_close(workbook), "cannot write the workbook");
        spool_.CopyTo(out_);
        out_.Flush();
    }

private:
    // One format for each look a cell has, made the first time it is needed.
    lxw_format *FormatOf(const SheetCell &cell) {
        const uint32_t key = static_cast<uint32_t>(cell.decimals + 1) | uint32_t(cell.align) << 5 |
                             uint32_t(cell.attributes & 7) << 8 | uint32_t(cell.wrap) << 11;
        if (key == 0) return nullptr;  // text, no alignment or attribute
        auto [at, added] = formats_.try_emplace(key, nullptr);
        if (!added) return at->second;
        lxw_format *f = workbook_add_format(workbook_);
        if (f == nullptr) Fail("cannot add a cell format");
        if (cell.decimals >= 0) format_set_num_format(f, NumberFormat(cell.decimals));
        switch (cell.align) {
            case Align::kLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
            case Align::kRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
            case Align::kCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
            case Align::kDefault: break;
        }
        if (cell.attributes & host::kAttribute2) format_set_bold(f);
        if (cell.attributes & host::kAttribute3) format_set_italic(f);
        if (cell.attributes & host::kAttribute4) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (cell.wrap) format_set_text_wrap(f);
        at->second = f;
        return f;
    }

    ByteSink &out_;
    SpoolFile spool_;
    std::string tmpdir_;
    lxw_workbook *workbook_ = nullptr;
    lxw_worksheet *sheet_ = nullptr;
    lxw_row_t row_ = 0;
    SheetWidths widths_;  // the current sheet's
    uint64_t sheets_ = 0;
    std::string text_;
    std::map<uint32_t, lxw_format *> formats_;
};

struct XlsxParts {
    explicit XlsxParts(ByteSink &out) : sheets(out) {}
    XlsxSheets sheets;
};

class XlsxWriter : private XlsxParts, public SheetAdaptor {
public:
    XlsxWriter(ByteSink &out, const WriterOptions &o) : XlsxParts(out), SheetAdaptor(sheets, *o.codePage) {}
};

}  // namespace

WriterPtr NewXlsxWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<XlsxWriter>(out, options);
}

}  // namespace fw3::cli::office
