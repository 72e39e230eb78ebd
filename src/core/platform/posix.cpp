// The file layer on POSIX systems (Linux, macOS, the BSDs).
#if !defined(_WIN32)

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/platform/system.hpp"

namespace zuclass {

namespace {

// A File keeps its descriptor in an intptr_t handle; this turns it back into the int the system
// calls take.
int fd_of(std::intptr_t handle) noexcept { return static_cast<int>(handle); }

}  // namespace

// ------------------------------------------------------------------ File

Result<File> File::open(const std::string& path, Mode mode) {
    // Read opens an existing file read-only; Rewrite truncates an existing file and fails when it
    // is missing, since there is no O_CREAT; CreateNew fails with EEXIST when the name exists.
    // O_CLOEXEC keeps the descriptor out of programs this process runs, and 0666, less the umask,
    // applies only to a file that is created.
    int flags = O_RDONLY;
    if (mode == Mode::Rewrite) flags = O_WRONLY | O_TRUNC;
    if (mode == Mode::CreateNew) flags = O_WRONLY | O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return IoError::from_errno(errno);
    return File(fd);
}

void File::release() noexcept {
    // The handle is cleared before the close, so a second release does nothing; a failing close is
    // ignored here.
    if (handle_ != kNoHandle) ::close(fd_of(std::exchange(handle_, kNoHandle)));
}

// One read, retried only when a signal interrupts it: the count may be less than `size`, and 0 is
// the end of the file.
Result<std::size_t> File::read(void* buffer, std::size_t size) {
    for (;;) {
        const auto got = ::read(fd_of(handle_), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return IoError::from_errno(errno);
    }
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // write may take part of the buffer; the loop continues from what was taken until every byte
    // is written or an error other than EINTR occurs.
    while (done < bytes.size()) {
        const auto put = ::write(fd_of(handle_), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return ok_status();
}

std::optional<std::uint64_t> File::regular_size() const {
    struct stat st {};
    // Pipes, terminals and other non-regular files give no size, as does a failing fstat.
    if (::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

Status File::close() {
    // The handle is cleared even when close fails, so the descriptor is never closed twice.
    if (::close(fd_of(std::exchange(handle_, kNoHandle))) != 0) return IoError::from_errno(errno);
    return ok_status();
}

// ---------------------------------------------------------------- paths

namespace platform {

PathKind path_kind(const std::string& path) noexcept {
    struct stat st {};
    // stat follows links, so a dangling link counts as Missing.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

std::size_t name_start(std::string_view path) noexcept {
    const auto slash = path.rfind('/');
    // For "a/b/c.txt" the last '/' is at 3, giving 4; a path with no '/' starts its name at 0.
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string final_target(const std::string& path) {
    std::string current = path;
    // Follows at most 40 links; a missing path or a non-link ends the walk with that path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
        // A link reporting size 0 gets a 257-byte buffer; a result that fills the whole buffer may
        // be cut short, so the walk stops at the current path.
        std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 256) + 1, '\0');
        const auto got = ::readlink(current.c_str(), target.data(), target.size());
        if (got < 0 || static_cast<std::size_t>(got) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(got));
        // A relative target is taken from the link's folder: the link "/tmp/out" pointing at
        // "x.bin" leads to "/tmp/x.bin".
        if (target.empty() || target[0] != '/') target = current.substr(0, name_start(current)) + target;
        current = std::move(target);
    }
    return current;
}

namespace {

// Gives `from` the name `to` unless `to` exists: the system's atomic
// no-replace rename where there is one; file systems without it get a hard
// link (which refuses an existing name too); the last resort checks first
// and renames. Returns 0 or an errno value.
int rename_exclusive(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These errors mean the system or file system lacks the no-replace rename, so the hard-link
    // route is tried next; any other error is the answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#elif defined(RENAME_EXCL)
    if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return 0;
    if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
    // A new link fails with EEXIST when `to` is taken; the old name is then dropped, so both names
    // exist for a moment.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Status rename_file(const std::string& from, const std::string& to, bool replace) {
    // Plain rename replaces an existing `to` in one step.
    const int err = replace ? (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : rename_exclusive(from, to);
    if (err != 0) return IoError::from_errno(err);
    return ok_status();
}

void remove_file(const std::string& path) noexcept { ::unlink(path.c_str()); }

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

namespace {

// GNU's strerror_r returns the text (perhaps a static one, leaving the
// buffer alone); the XSI one (musl, macOS) fills the buffer and returns 0.
[[maybe_unused]] const char* strerror_text(const char* returned, const char*) { return returned; }
// The overload is chosen by strerror_r's return type: char* selects the GNU form above, int the
// XSI form.
[[maybe_unused]] const char* strerror_text(int returned, const char* buffer) {
    return returned == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string describe_errno(int err) {
    char buffer[256] = {};
    return strerror_text(::strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace platform

}  // namespace zuclass

#endif
