// The file-backed HostFile: what the filter's Reads get, how many system
// reads they cost in whatever order they come, where the end of the file
// is damage and where it is not, files that change while they are read,
// and files that are not regular files. Then the same through a session
// over whole documents.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "fw3host/errors.h"
#include "fw3host/filter_library.h"
#include "fw3host/host_file.h"
#include "fw3host/session.h"

namespace fw3::host {
namespace {

constexpr uint64_t kWindow = FileHostFile::kWindowSize;

// A scratch file, removed at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        const char *tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fw3-host-test-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("write failed");
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string &path() const { return path_; }
    void Resize(uint64_t size) const { ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(size)), 0); }

private:
    std::string path_;
};

uint8_t ByteAt(uint64_t i) { return static_cast<uint8_t>(i * 7 + (i >> 9)); }

std::vector<uint8_t> Pattern(uint64_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = ByteAt(i);
    return bytes;
}

// The filter's calls on the HostFile, as its stream makes them.
struct Calls {
    HostFile *file;
    int32_t Seek(uint32_t origin, uint32_t offset) { return file->Seek(file, origin, offset); }
    uint32_t Tell() {
        uint32_t at = 0;
        EXPECT_EQ(file->Tell(file, &at), 0);
        return at;
    }
    // Read(2048) at `at`; the bytes delivered, checked against the pattern.
    uint32_t ReadAt(uint32_t at, int32_t *status = nullptr) {
        EXPECT_EQ(Seek(0, at), 0);
        uint8_t buffer[2048];
        uint32_t count = 0xDEAD;
        const int32_t s = file->Read(file, buffer, sizeof buffer, &count);
        if (status != nullptr) *status = s;
        for (uint32_t i = 0; i < count && i < sizeof buffer; ++i)
            if (buffer[i] != ByteAt(at + i)) {
                ADD_FAILURE() << "byte " << at + i << " wrong";
                break;
            }
        return count;
    }
};

TEST(HostFile, ReadsEachWindowOnceWhilePlacesFarApartTakeTurns) {
    // Like a table's reader: a list near the start and the rows far behind
    // it, each read forward in steps that overlap, in turn.
    for (uint64_t size : {uint64_t{1}, uint64_t{2047}, uint64_t{2048}, kWindow - 1, kWindow, kWindow + 1,
                          3 * kWindow + 5, 20 * kWindow + 100}) {
        SCOPED_TRACE(size);
        TempFile tmp(Pattern(size));
        InputFile input(tmp.path());
        Calls c{input.hostFile()};
        const uint64_t half = size / 2 / kWindow * kWindow;  // where the second place starts
        uint64_t delivered = 0;
        for (uint64_t a = 0, b = half; a + 2048 <= half || b < size; a += 1900, b += 1900) {
            if (a + 2048 <= half) delivered += c.ReadAt(static_cast<uint32_t>(a));
            if (b < size) {
                const uint32_t n = c.ReadAt(static_cast<uint32_t>(b));
                EXPECT_EQ(n, std::min<uint64_t>(2048, size - b));
                delivered += n;
            }
        }
        EXPECT_GT(delivered, 0u);
        EXPECT_EQ(input.state().systemReads, (size + kWindow - 1) / kWindow);
        EXPECT_EQ(input.state().failure, 0);
        EXPECT_FALSE(input.state().endReached);
    }
}

TEST(HostFile, KeepsAsManyPlacesAsItHasWindows) {
    // One place more than there are windows: the least recently used
    // window goes, and only that one is read again.
    const uint64_t places = FileHostFile::kWindows;
    TempFile tmp(Pattern((places + 1) * kWindow));
    InputFile input(tmp.path());
    Calls c{input.hostFile()};
    for (int round = 0; round < 3; ++round)
        for (uint64_t p = 0; p < places; ++p) c.ReadAt(static_cast<uint32_t>(p * kWindow + 100));
    EXPECT_EQ(input.state().systemReads, places);
    c.ReadAt(static_cast<uint32_t>(places * kWindow));  // evicts place 0
    c.ReadAt(static_cast<uint32_t>(kWindow + 7));       // still there
    EXPECT_EQ(input.state().systemReads, places + 1);
    c.ReadAt(100);
    EXPECT_EQ(input.state().systemReads, places + 2);
}

TEST(HostFile, OnlyAReadPastTheEndIsDamage) {
    const uint32_t size = 5000;
    struct Case {
        const char *name;
        uint32_t origin, offset;  // the seek
        bool read;                // a Read follows
        uint32_t at;              // Tell after the seek
        bool endReached, beyondEnd;
    };
    const Case cases[] = {
        {"seek past the end", 0, size + 500, false, size + 500, false, false},
        {"seek to the end", 0, size, false, size, false, false},
        {"seek from the end past it", 2, 100, false, size + 100, false, false},
        {"read at the end", 0, size, true, size, true, false},
        {"read past the end", 0, size + 1, true, size + 1, true, true},
        {"read from the end past it", 2, 1, true, size + 1, true, true},
        {"read before the end", 2, static_cast<uint32_t>(-10), true, size - 10, false, false},
    };
    TempFile tmp(Pattern(size));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        InputFile input(tmp.path());
        Calls c{input.hostFile()};
        ASSERT_EQ(c.Seek(k.origin, k.offset), 0);
        EXPECT_EQ(c.Tell(), k.at);
        if (k.read) {
            uint8_t buffer[2048];
            uint32_t count = 0xDEAD;
            EXPECT_EQ(input.hostFile()->Read(input.hostFile(), buffer, sizeof buffer, &count), 0);
            EXPECT_EQ(count, k.at < size ? size - k.at : 0u);
        }
        EXPECT_EQ(input.state().endReached, k.endReached);
        EXPECT_EQ(input.state().beyondEnd, k.beyondEnd);
        // Placed back inside, the file reads as before.
        EXPECT_EQ(c.ReadAt(10), 2048u);
    }
}

TEST(HostFile, AFileThatShrinksIsAnErrorFromThenOn) {
    // Shrunk below a window not read yet, and inside one being read: the
    // Read fails, the session's short way is stopped, and every later Read
    // fails too, also inside a window read before.
    for (uint64_t cut : {uint64_t{kWindow}, uint64_t{2 * kWindow + 300}}) {
        SCOPED_TRACE(cut);
        TempFile tmp(Pattern(5 * kWindow));
        InputFile input(tmp.path());
        uint32_t shortWay = 77;
        input.ClearOnEnd(&shortWay);
        Calls c{input.hostFile()};
        EXPECT_EQ(c.ReadAt(0), 2048u);
        tmp.Resize(cut);
        int32_t status = 0;
        EXPECT_EQ(c.ReadAt(static_cast<uint32_t>(2 * kWindow), &status), 0u);
        EXPECT_NE(status, 0);
        EXPECT_EQ(input.state().failure, FileHostFile::kShrank);
        EXPECT_TRUE(input.state().beyondEnd);
        EXPECT_EQ(shortWay, 0u);
        EXPECT_EQ(input.FailureMessage(), "the file shrank while it was being read");
        EXPECT_EQ(c.ReadAt(0, &status), 0u);
        EXPECT_NE(status, 0);
    }
}

TEST(HostFile, AFileThatGrowsIsReadAsItWasOpened) {
    TempFile tmp(Pattern(3000));
    InputFile input(tmp.path());
    tmp.Resize(3 * kWindow);
    Calls c{input.hostFile()};
    EXPECT_EQ(c.ReadAt(2000), 1000u);
    EXPECT_EQ(c.ReadAt(3000), 0u);
    EXPECT_TRUE(input.state().endReached);
    EXPECT_EQ(input.state().failure, 0);
}

// Opens `path` with InputFile and gives the reason it refused it. A thread
// opens a FIFO for writing after a few seconds, so that an open that waits
// for a writer comes back (and the test fails) instead of hanging.
std::string RefusalOf(const std::string &path, bool fifo, std::chrono::milliseconds *took) {
    std::atomic<bool> done{false};
    std::thread release;
    if (fifo)
        release = std::thread([&] {
            for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done) return;
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        });
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    try {
        InputFile input(path);
        why = "opened";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), Error::Kind::kInput);
        why = e.what();
    }
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    done = true;
    if (release.joinable()) release.join();
    return why;
}

TEST(HostFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    char dir[] = "/tmp/fw3-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/pipe.fw3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool fifo;
        const char *why;
    };
    const Case cases[] = {
        {fifo, true, "not a regular file"},
        {"/dev/null", false, "not a regular file"},
        {dir, false, "is a directory"},
        {std::string(dir) + "/missing.fw3", false, "No such file or directory"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        std::chrono::milliseconds took{};
        EXPECT_EQ(RefusalOf(k.path, k.fifo, &took), k.why);
        EXPECT_LT(took.count(), 2000) << "the open waited";
    }
    unlink(fifo.c_str());
    rmdir(dir);
}

// ---- Whole documents through a session ----

const FilterLibrary &Filter() {
    static const FilterLibrary library(FW3_FILTER_LIBRARY);
    return library;
}

struct Counting : DocumentSink {
    uint64_t cells = 0, fields = 0;
    std::string first;
    void CellValue(const Cell &cell) override {
        if (cell.kind == CellKind::kText && first.empty()) first = cell.text;
        ++cells;
    }
    void FieldData(const FieldValue &) override { ++fields; }
};

// Rows of ten text cells, ids as a large table needs them (a cell's id is
// unique within its row, a row's within its table).
std::vector<build::Row> Rows(uint32_t rows) {
    std::vector<build::Row> out;
    for (uint32_t r = 0; r < rows; ++r) {
        build::Row row;
        for (uint32_t c = 0; c < 10; ++c) {
            build::Cell cell = build::TextCell("cell " + std::to_string(r * 10 + c));
            cell.id = static_cast<uint16_t>(2 + 2 * c);
            row.cells.push_back(cell);
        }
        row.id = static_cast<uint16_t>(0x2000 + 2 * r);
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<uint8_t> Table(uint32_t rows, bool database) {
    build::Document doc;
    const std::vector<uint16_t> widths(10, 9);
    if (database) {
        build::Database d;
        d.widths = widths;
        for (uint16_t c = 0; c < 10; ++c) {
            d.names.push_back(build::TextCell("field" + std::to_string(c)));
            d.names.back().id = static_cast<uint16_t>(2 + 2 * c);
        }
        d.records = Rows(rows);
        doc.Add(d);
    } else {
        doc.Add(build::Spreadsheet{.widths = widths, .rows = Rows(rows)});
    }
    return doc.bytes();
}

TEST(HostFileSession, ATableCostsAboutOneSystemReadPerWindow) {
    // The row reader goes back to the row list for every row; each
    // stretch of the file is still read once.
    for (bool database : {false, true}) {
        for (uint32_t rows : {10u, 1000u, 10000u}) {
            SCOPED_TRACE((database ? "database of " : "spreadsheet of ") + std::to_string(rows) + " rows");
            TempFile tmp(Table(rows, database));
            Session session(Filter());
            Counting sink;
            session.Run(tmp.path(), sink);
            EXPECT_EQ(database ? sink.fields : sink.cells, uint64_t{rows} * 10);
            const uint64_t size = static_cast<uint64_t>(std::filesystem::file_size(tmp.path()));
            const uint64_t windows = (size + kWindow - 1) / kWindow;
            EXPECT_LE(session.stats().fileReads, windows + 1) << size << " bytes";
            EXPECT_GE(session.stats().fileReads, windows);
        }
    }
}

TEST(HostFileSession, ARowReaderThatLooksPastTheEndWithoutReadingIsNotDamage) {
    // The row reader places itself 500 bytes into a row block to look for
    // an id, also when it then reads none; in a table whose last row is
    // near the end of the file, that place is past the end.
    for (uint32_t columns : {250u, 251u, 300u, 1000u}) {
        SCOPED_TRACE(columns);
        build::Document doc;
        doc.Add(build::Spreadsheet{.widths = std::vector<uint16_t>(columns, 9), .rows = {{build::TextCell("a")}}});
        TempFile tmp(doc.bytes());
        Session session(Filter());
        Counting sink;
        EXPECT_NO_THROW(session.Run(tmp.path(), sink));
        EXPECT_EQ(sink.first, "a");
        EXPECT_EQ(sink.cells, columns);
    }
}

// Cuts its file short at the first cell.
struct Shrinking : Counting {
    const TempFile *file = nullptr;
    uint64_t to = 0;
    void CellValue(const Cell &cell) override {
        if (cells++ == 0) file->Resize(to);
        (void)cell;
    }
};

TEST(HostFileSession, AFileThatShrinksWhileReadIsOneClearError) {
    TempFile tmp(Table(3000, false));
    Session session(Filter());
    Shrinking sink;
    sink.file = &tmp;
    sink.to = 2 * kWindow;
    try {
        session.Run(tmp.path(), sink);
        ADD_FAILURE() << "read to its end";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), Error::Kind::kInput);
        EXPECT_STREQ(e.what(), "the file shrank while it was being read");
    }
    EXPECT_LT(sink.cells, 3000u * 10);
}

}  // namespace
}  // namespace fw3::host
