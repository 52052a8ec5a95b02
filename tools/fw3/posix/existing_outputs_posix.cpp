// The listing of existing_outputs.h on POSIX systems: through the output
// directory's descriptor, links not followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "convert/existing_outputs.h"
#include "fw3host/errors.h"
#include "sys/names.h"

namespace fw3::cli {
namespace {

bool IsRegular(int dirFd, const char *name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool RegularFileIn(const OutputDir &dir, const std::string &name) { return IsRegular(dir.fd(), name.c_str()); }

void ForEachNameIn(const OutputDir &dir, const std::function<void(const std::string &name, bool regular)> &each) {
    const int fd = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        if (fd >= 0) close(fd);
        throw host::Error(host::Error::Kind::kOutput, "cannot list " + ShownName(dir.path()) + ": " + std::strerror(e));
    }
    // Read from its beginning: the duplicate shares the position of the
    // descriptor it was made from.
    rewinddir(d);
    while (const dirent *de = readdir(d))
        each(de->d_name, de->d_type == DT_REG || (de->d_type == DT_UNKNOWN && IsRegular(dirfd(d), de->d_name)));
    closedir(d);
}

}  // namespace fw3::cli
