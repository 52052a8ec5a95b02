// The output files of output.h on Windows.
//
// Directories: each is held open (without the right for others to delete
// it), so that it can be neither renamed nor removed while outputs are made
// in it; below OUTDIR each component is opened without following a
// junction or symbolic link (FILE_FLAG_OPEN_REPARSE_POINT) and refused
// when it is one, so nothing placed in the tree can lead an output outside
// it. The paths through these open directories are then used by name.
//
// Files: an output is written under a temporary name beside its final one,
// ".NAME.XXXXXXXX.part", created new (never an existing file or link), and
// marked for deletion at once: until it is complete, the file is removed
// when its handle is closed, whatever ends the process. Commit clears the
// mark and renames the file by its handle, replacing what stands at the
// final name (a link itself, never its target). Where a file system cannot
// mark files so, the temporary name is registered with the cleanup of
// console events, and moved into place with MoveFileExW.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/errors.h"
#include "fw3host/wide_names.h"
#include "fw3host/windows_system.h"
#include "sys/names.h"
#include "output/output.h"

namespace fw3::cli {
namespace {

using host::Error;
namespace win = host::windows;

[[noreturn]] void Fail(const std::string &what, DWORD code) {
    throw Error(Error::Kind::kOutput, what + ": " + win::ErrorText(code));
}

HANDLE Native(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A C runtime descriptor over a handle (binary: the bytes as they are);
// closing it closes the handle.
int Descriptor(HANDLE h, const std::string &what) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) {
        CloseHandle(h);
        throw Error(Error::Kind::kOutput, what + ": " + std::strerror(EMFILE));
    }
    return fd;
}

// Opens the directory at `path` and holds it. `follow`: a junction or link
// at the path itself is followed (OUTDIR, which the user names); otherwise
// it is refused.
HANDLE OpenDirectory(const std::string &path, bool follow, const std::string &what) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(win::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail(what, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD code = GetFileInformationByHandle(h, &info) ? 0 : GetLastError();
    if (code == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (follow || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0))
        return h;
    CloseHandle(h);
    if (code != 0) Fail(what, code);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw Error(Error::Kind::kOutput, what + ": a junction or symbolic link, not followed");
    Fail(what, ERROR_DIRECTORY);
}

void MakeDirectory(const std::string &path, const std::string &what) {
    if (!CreateDirectoryW(win::SystemPath(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Fail(what, GetLastError());
}

// Marks the open file for deletion when its handle closes, or clears the
// mark; false where the file system does not.
bool Doom(HANDLE h, bool doomed) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = doomed ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Renames the open file to `path` (in its own directory), replacing what
// is there. 0, or the error code. The path is given whole: a bare name is
// taken from the current directory by some implementations.
DWORD RenameByHandle(HANDLE h, const std::string &path) {
    const std::wstring wide = win::AbsoluteSystemPath(path);
    const size_t bytes = wide.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, wide.data(), bytes);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) ? 0 : GetLastError();
}

// The outputs' descriptors open at once. The C runtime has 2048 in all:
// past kMostOpen, an output that is finished but waits for its Commit (a
// CSV file for each table section of a document waits for its end) lets
// go of its descriptor and takes the registered form.
std::atomic<int> gOpen{0};
constexpr int kMostOpen = 1024;

int CloseOutput(int &fd) {
    const int result = _close(fd);
    fd = -1;
    gOpen.fetch_sub(1);
    return result;
}

}  // namespace

OutputDir::Handle::Handle(int fd) : fd(fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(Native(fd), &info)) device = static_cast<uint64_t>(info.dwVolumeSerialNumber) + 1;
}

OutputDir::Handle::~Handle() { _close(fd); }

OutputDir::OutputDir(const std::string &path, bool create) : path_(path) {
    while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\') && path_[path_.size() - 2] != ':')
        path_.pop_back();
    if (create) MakeDirectory(path, "cannot create " + ShownName(path));
    const std::string what = "cannot open the output directory " + ShownName(path);
    handle_ = std::make_shared<const Handle>(Descriptor(OpenDirectory(path, true, what), what));
}

OutputDir OutputDir::Sub(const std::string &relative) const {
    if (relative.empty() || relative == ".") return *this;
    if (!SafeRelativePath(relative))
        throw Error(Error::Kind::kOutput,
                    "refused output path " + ShownName(relative) + " (outside the output directory)");
    std::shared_ptr<const Handle> at = handle_;
    std::string path = path_;
    for (size_t start = 0; start <= relative.size();) {
        const size_t slash = std::min(relative.find('/', start), relative.size());
        // Appended piece by piece (GCC 12 warns falsely about the
        // concatenation once it is inlined).
        path.append(1, '/').append(relative, start, slash - start);
        MakeDirectory(path, "cannot create " + ShownName(path));
        const std::string what = "cannot open " + ShownName(path);
        auto next = std::make_shared<Handle>(Descriptor(OpenDirectory(path, false, what), what));
        next->parent = at;
        at = std::move(next);
        start = slash + 1;
    }
    return OutputDir(at, path);
}

bool NamesIgnoreCase(const OutputDir &) { return true; }

bool MakesUnnamedFiles(const OutputDir &dir) {
    const OutputDir::Handle &h = *dir.handle();
    if (h.unnamed.load() < 0) {
        // A file of a moment that tells whether files can be marked here.
        const std::string probe = dir.path() + "/" + TemporaryName("probe");
        HANDLE f = CreateFileW(win::SystemPath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        const bool doomed = f != INVALID_HANDLE_VALUE && Doom(f, true);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        h.unnamed.store(UnnamedWanted() && doomed ? 1 : 0);
    }
    return h.unnamed.load() == 1;
}

FileId IdentityOf(const std::string &path) {
    FileId id;
    HANDLE h = CreateFileW(win::SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return id;
}

AtomicOutput::AtomicOutput(const OutputDir &dir, const std::string &name, const WorkDir *)
    : dir_(dir.handle()), name_(name), finalPath_(dir.path() + "/" + name) {
    // A colon would name a stream of another file, a backslash a directory.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
        throw Error(Error::Kind::kOutput, "refused output name " + ShownName(name));
    // A device's name (the device itself is written straight, before
    // this): no file can be made under it.
    if (const std::string device = host::DeviceNamed(name); !device.empty())
        throw Error(Error::Kind::kOutput, "cannot create " + ShownName(finalPath_) + ": " + device +
                                              " is the name of a device on Windows, not of a file");
    temps_ = dir_;
    key_ = CaseFolded(finalPath_);
    MakeNamed();
    sink_ = std::make_unique<FdSink>(fd_);
}

// ".NAME.XXXXXXXX.part" beside the final name, registered before it exists
// so that a console event never finds it made and unknown, and marked for
// deletion as soon as it exists (then no longer registered).
void AtomicOutput::MakeNamed() {
    const std::string dirPath = finalPath_.substr(0, finalPath_.size() - name_.size());
    const bool doom = UnnamedWanted() && dir_->unnamed.load() != 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = TemporaryName(name_);
        const std::string temp = dirPath + tempName_;
        DWORD code = 0;
        HANDLE h = INVALID_HANDLE_VALUE;
        {
            Making making;
            registered_ = TempName(temp, TempName::Kind::kFile);
            // Shared for deletion: the cleanup of a console event deletes a
            // registered one while its handle is open.
            h = CreateFileW(win::SystemPath(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) code = GetLastError();
            unnamed_ = h != INVALID_HANDLE_VALUE && doom && Doom(h, true);
            if (h != INVALID_HANDLE_VALUE && doom) dir_->unnamed.store(unnamed_ ? 1 : 0);
        }
        if (h == INVALID_HANDLE_VALUE) {
            registered_.Release();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
                Fail("cannot create " + ShownName(finalPath_), code);
            continue;
        }
        pending_ = !unnamed_;
        if (unnamed_) registered_.Release();
        fd_ = Descriptor(h, "cannot create " + ShownName(finalPath_));
        gOpen.fetch_add(1);
    }
    if (fd_ < 0) Fail("cannot create " + ShownName(finalPath_), ERROR_FILE_EXISTS);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) CloseOutput(fd_);  // a marked file goes with its handle
    if (pending_) DeleteFileW(win::SystemPath(finalPath_.substr(0, finalPath_.size() - name_.size()) + tempName_).c_str());
}

// FILETIME counts 100 ns from 1601; a timespec seconds from 1970.
void AtomicOutput::StampTime() {
    if (!keepTime_ || fd_ < 0) return;
    const uint64_t ticks = static_cast<uint64_t>(modified_.tv_sec) * 10000000 +
                           static_cast<uint64_t>(modified_.tv_nsec) / 100 + 116444736000000000ULL;
    FILETIME at{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (!SetFileTime(Native(fd_), nullptr, nullptr, &at))
        Fail("cannot set the time of " + ShownName(finalPath_), GetLastError());
}

// A marked file keeps its handle until Commit (closing it would delete it),
// unless too many are open: it is then registered, its mark cleared, and
// closed, as a registered one is.
void AtomicOutput::Finish() {
    if (sink_) sink_->Flush();
    sink_.reset();
    if (fd_ < 0) return;
    if (unnamed_) {
        if (gOpen.load() <= kMostOpen) return;
        StampTime();
        const std::string dirPath = finalPath_.substr(0, finalPath_.size() - name_.size());
        {
            Making making;
            registered_ = TempName(dirPath + tempName_, TempName::Kind::kFile);
            pending_ = true;
        }
        if (!Doom(Native(fd_), false)) Fail("cannot write " + ShownName(finalPath_), GetLastError());
        unnamed_ = false;
    } else {
        StampTime();
    }
    const int result = CloseOutput(fd_);
    if (result != 0) throw Error(Error::Kind::kOutput, "cannot write " + ShownName(finalPath_) + ": " + std::strerror(errno));
}

void AtomicOutput::CheckNotProtected() {
    if (protect_.empty()) return;
    const FileId out = IdentityOf(finalPath_);
    if (!out.known || (protectInode_ != 0 && out.inode != protectInode_)) return;
    if (out == IdentityOf(protect_))
        throw Error(Error::Kind::kOutput, "refused: the output " + ShownName(finalPath_) + " is the input itself");
}

// The registered form: moved into place by name.
void AtomicOutput::ReplaceFinal() {
    const std::string dirPath = finalPath_.substr(0, finalPath_.size() - name_.size());
    if (!MoveFileExW(win::SystemPath(dirPath + tempName_).c_str(), win::SystemPath(finalPath_).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        Fail("cannot create " + ShownName(finalPath_), GetLastError());
    pending_ = false;
    registered_.Release();
}

void AtomicOutput::Commit() {
    if (sink_) sink_->Flush();
    sink_.reset();
    CheckNotProtected();
    // Names are compared as the system does, without regard to case: an
    // output of this run at the name is never replaced.
    if (!NoteWrittenByRun(key_)) RefuseReplacingThisRun();
    Making making;
    if (unnamed_) {
        StampTime();
        HANDLE h = Native(fd_);
        if (!Doom(h, false)) Fail("cannot create " + ShownName(finalPath_), GetLastError());
        const DWORD code = RenameByHandle(h, finalPath_);
        unnamed_ = false;
        if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
            // A file system that renames by name only: the registered form.
            const std::string dirPath = finalPath_.substr(0, finalPath_.size() - name_.size());
            registered_ = TempName(dirPath + tempName_, TempName::Kind::kFile);
            pending_ = true;
            Finish();
            return ReplaceFinal();
        }
        if (code != 0) {
            unnamed_ = Doom(h, true);
            pending_ = !unnamed_;
            Fail("cannot create " + ShownName(finalPath_), code);
        }
        if (CloseOutput(fd_) != 0) Fail("cannot write " + ShownName(finalPath_), GetLastError());
        return;
    }
    Finish();
    ReplaceFinal();
}

TempName AtomicOutput::FinalName() const { return TempName(path(), TempName::Kind::kFile); }

void AtomicOutput::RemoveFinal() const { DeleteFileW(win::SystemPath(path()).c_str()); }

}  // namespace fw3::cli
