// fw3 xlsx: the workbook of sheet_model.h written by libxlsxwriter in its
// constant-memory mode (each row goes to a temporary file as soon as the
// next one begins, so a sheet of any size takes the memory of one row; the
// strings are stored in the cells, not in a shared table).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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

// libxlsxwriter tells of its failures on the C library's standard error
// too, in lines of its own: while one of its calls that can fail is under
// way (in any thread), that stream is one that goes nowhere, and the
// failure gets the one line every failure has. (The C++ streams the
// command writes its own lines to keep the descriptor they were made with.)
class QuietLibrary {
public:
    QuietLibrary() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Count()++ > 0) return;
        static FILE *const nowhere = std::fopen("/dev/null", "we");
        if (nowhere == nullptr) return;
        saved_ = stderr;
        stderr = nowhere;
    }
    ~QuietLibrary() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (--Count() > 0) return;
        if (Saved() != nullptr) stderr = Saved();
        Saved() = nullptr;
    }
    QuietLibrary(const QuietLibrary &) = delete;
    QuietLibrary &operator=(const QuietLibrary &) = delete;

private:
    static std::mutex &Mutex() {
        static std::mutex m;
        return m;
    }
    static int &Count() {
        static int n = 0;
        return n;
    }
    static FILE *&Saved() {
        static FILE *f = nullptr;
        return f;
    }
    FILE *&saved_ = Saved();
};

// The system's reason for a failure of libxlsxwriter's writes, where it
// left one in errno (it reads it there itself), else its own words.
void CheckWrite(lxw_error error, int systemError, const char *what) {
    if (error == LXW_NO_ERROR) return;
    if (systemError != 0) Fail(std::string(what) + ": " + std::strerror(systemError));
    Fail(std::string(what) + ": " + lxw_strerror(error));
}

// libxlsxwriter does not look at its writes to the temporary files that
// hold the sheets (a full disk or a file-size limit cuts them short
// unseen), so the finished package is read back whole: its directory must
// end the file, every member must inflate to the size and checksum the
// directory gives, and every XML part must end with the end of its root
// element. Returns what is wrong, or "" for a whole package.
class PackageCheck {
public:
    explicit PackageCheck(int fd) : fd_(fd) {}

    std::string Run() {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return std::strerror(errno);
        size_ = static_cast<uint64_t>(st.st_size);
        // The end of the central directory: 22 bytes and a comment of up to
        // 65535, at the very end.
        const uint64_t span = std::min<uint64_t>(size_, 22 + 65535);
        std::string tail;
        if (!Read(size_ - span, span, tail)) return "cut short";
        uint64_t end = UINT64_MAX;
        for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;)
            if (U32(tail, i) == 0x06054b50 && i + 22 + U16(tail, i + 20) == tail.size()) {
                end = size_ - span + i;
                break;
            }
        if (end == UINT64_MAX) return "no end of the central directory";
        const size_t e = static_cast<size_t>(end - (size_ - span));
        uint64_t entries = U16(tail, e + 10), dirSize = U32(tail, e + 12), dirAt = U32(tail, e + 16);
        if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || dirAt == 0xFFFFFFFF) {
            // ZIP64: the locator just before, and the record it points to.
            std::string locator, record;
            if (end < 20 || !Read(end - 20, 20, locator) || U32(locator, 0) != 0x07064b50) return "no ZIP64 locator";
            const uint64_t at = U64(locator, 8);
            if (!Read(at, 56, record) || U32(record, 0) != 0x06064b50) return "no ZIP64 directory end";
            entries = U64(record, 32);
            dirSize = U64(record, 40);
            dirAt = U64(record, 48);
            end = at;
        }
        if (dirAt > end || end - dirAt != dirSize) return "the central directory does not end the package";
        std::string dir;
        if (!Read(dirAt, dirSize, dir)) return "cut short";
        size_t at = 0;
        for (uint64_t n = 0; n < entries; ++n) {
            if (at + 46 > dir.size() || U32(dir, at) != 0x02014b50) return "a damaged central directory";
            Member m;
            m.method = U16(dir, at + 10);
            m.crc = U32(dir, at + 16);
            m.packed = U32(dir, at + 20);
            m.size = U32(dir, at + 24);
            const size_t nameLength = U16(dir, at + 28), extraLength = U16(dir, at + 30),
                         commentLength = U16(dir, at + 32);
            m.offset = U32(dir, at + 42);
            if (at + 46 + nameLength + extraLength + commentLength > dir.size()) return "a damaged central directory";
            m.name = dir.substr(at + 46, nameLength);
            Zip64Sizes(dir.substr(at + 46 + nameLength, extraLength), m);
            at += 46 + nameLength + extraLength + commentLength;
            const std::string problem = CheckMember(m);
            if (!problem.empty()) return m.name + ": " + problem;
        }
        return "";
    }

private:
    struct Member {
        std::string name;
        uint32_t method = 0, crc = 0;
        uint64_t packed = 0, size = 0, offset = 0;
    };

    static uint32_t U16(const std::string &b, size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
    }
    static uint32_t U32(const std::string &b, size_t i) { return U16(b, i) | U16(b, i + 2) << 16; }
    static uint64_t U64(const std::string &b, size_t i) { return U32(b, i) | uint64_t(U32(b, i + 4)) << 32; }

    // The sizes and offset a ZIP64 extra field holds for the ones marked
    // 0xFFFFFFFF, in its order.
    static void Zip64Sizes(const std::string &extra, Member &m) {
        for (size_t i = 0; i + 4 <= extra.size();) {
            const uint32_t id = U16(extra, i), length = U16(extra, i + 2);
            if (i + 4 + length > extra.size()) return;
            if (id == 1) {
                size_t f = i + 4;
                for (uint64_t *field : {&m.size, &m.packed, &m.offset})
                    if (*field == 0xFFFFFFFF && f + 8 <= i + 4 + length) {
                        *field = U64(extra, f);
                        f += 8;
                    }
            }
            i += 4 + length;
        }
    }

    bool Read(uint64_t at, uint64_t count, std::string &out) const {
        if (at > size_ || count > size_ - at) return false;
        out.resize(static_cast<size_t>(count));
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::string CheckMember(const Member &m) {
        std::string local;
        if (!Read(m.offset, 30, local) || U32(local, 0) != 0x04034b50) return "no local header";
        const uint64_t dataAt = m.offset + 30 + U16(local, 26) + U16(local, 28);
        if (dataAt > size_ || m.packed > size_ - dataAt) return "cut short";
        if (m.method != 0 && m.method != 8) return "an unknown compression";
        z_stream z{};
        if (m.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) return "no memory to inflate it";
        struct End {
            z_stream &z;
            bool used;
            ~End() {
                if (used) inflateEnd(&z);
            }
        } end{z, m.method == 8};
        uLong crc = crc32(0, nullptr, 0);
        uint64_t produced = 0;
        std::string head, last, in, out(1 << 16, '\0');
        auto take = [&](const char *p, size_t n) {
            crc = crc32(crc, reinterpret_cast<const Bytef *>(p), static_cast<uInt>(n));
            produced += n;
            if (head.size() < 512) head.append(p, std::min(n, 512 - head.size()));
            last.append(p, n);
            if (last.size() > 512) last.erase(0, last.size() - 512);
        };
        bool ended = m.method == 0;
        for (uint64_t at = 0; at < m.packed || (!ended && m.method == 8);) {
            const uint64_t chunk = std::min<uint64_t>(m.packed - at, 1 << 16);
            if (chunk == 0) return "cut short";
            if (!Read(dataAt + at, chunk, in)) return "cut short";
            at += chunk;
            if (m.method == 0) {
                take(in.data(), in.size());
                continue;
            }
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
            while (z.avail_in > 0 && !ended) {
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return "damaged compressed data";
                take(out.data(), out.size() - z.avail_out);
                ended = r == Z_STREAM_END;
                if (r == Z_BUF_ERROR) break;
            }
            // The stream may end with output still held back.
            while (at >= m.packed && !ended) {
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END) return "cut short";
                take(out.data(), out.size() - z.avail_out);
                ended = r == Z_STREAM_END;
            }
        }
        if (produced != m.size || crc != m.crc) return "its size or checksum is wrong";
        if (m.name.size() >= 4 && (m.name.ends_with(".xml") || m.name.ends_with(".rels")) && !WholeXml(head, last))
            return "its XML is cut short";
        return "";
    }

    // Whether a part whose first and last bytes these are ends its root
    // element.
    static bool WholeXml(const std::string &head, std::string last) {
        size_t at = 0;
        for (;;) {
            at = head.find('<', at);
            if (at == std::string::npos || at + 1 >= head.size()) return false;
            if (head[at + 1] != '?' && head[at + 1] != '!') break;
            ++at;
        }
        const size_t nameEnd = head.find_first_of(" \t\r\n/>", at + 1);
        if (nameEnd == std::string::npos) return false;
        const std::string root = head.substr(at + 1, nameEnd - at - 1);
        while (!last.empty() && std::isspace(static_cast<unsigned char>(last.back())) != 0) last.pop_back();
        return !root.empty() && last.ends_with("</" + root + ">");
    }

    int fd_;
    uint64_t size_ = 0;
};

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
        {
            QuietLibrary quiet;
            workbook_ = workbook_new_opt(spool_.path().c_str(), &options);
        }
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
        {
            // Each sheet's temporary file is made now.
            QuietLibrary quiet;
            errno = 0;
            sheet_ = workbook_add_worksheet(workbook_, name.c_str());
        }
        if (sheet_ == nullptr && errno != 0) Fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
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
        lxw_error closed;
        int systemError;
        {
            QuietLibrary quiet;
            errno = 0;
            closed = workbook_close(workbook);
            systemError = errno;
        }
        CheckWrite(closed, systemError, "cannot write the workbook");
        {
            const int fd = open(spool_.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) Fail(std::string("cannot read a temporary file: ") + std::strerror(errno));
            const std::string problem = PackageCheck(fd).Run();
            close(fd);
            // What libxlsxwriter writes is whole unless a write of it failed.
            if (!problem.empty())
                Fail("cannot write the workbook (a full disk or a file-size limit?): " + problem);
        }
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
