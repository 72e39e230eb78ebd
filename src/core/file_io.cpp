#include "core/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/log.hpp"

namespace zuclass {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

Status read_whole_file(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return IoError::from_errno(errno);
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    constexpr std::size_t kChunk = 1 << 16;
    for (;;) {
        // Grow by what the file actually yields, never by a size it claims.
        if (out.capacity() - out.size() < kChunk) out.reserve(out.size() + std::max(kChunk, out.size() / 2));
        const std::size_t old = out.size();
        out.resize(out.capacity());
        const ssize_t got = ::read(file.fd, out.data() + old, out.size() - old);
        if (got < 0) {
            out.resize(old);
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        out.resize(old + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return ok_status();
}

Status check_output_path(const std::string& path, std::string_view log_target) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ok_status();
    if (S_ISDIR(st.st_mode)) {
        ZU_LOG(log_target, log::Level::Error, "A directory is not a valid output path: ", path, ".");
        return IoError(ErrorKind::InvalidFilename, "invalid filename");
    }
    if (S_ISREG(st.st_mode)) {
        ZU_LOG(log_target, log::Level::Error, "File already exists at ", path, ". Not overwriting.");
        return IoError(ErrorKind::AlreadyExists, "entity already exists");
    }
    return ok_status();
}

Status write_output_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat st {};
    // Only a path that exists now (a device, say) is opened without O_EXCL:
    // a regular file that appeared since the check is never truncated.
    const bool found = ::stat(path.c_str(), &st) == 0;
    const bool exists = found && !S_ISREG(st.st_mode);
    // A symbolic link to nothing passed the check as a missing path; it is
    // followed and its target created, which O_EXCL would refuse.
    struct stat link {};
    const bool dangling = !found && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exists || dangling ? O_TRUNC : O_EXCL);
    Fd file{::open(path.c_str(), flags, 0666)};
    if (file.fd < 0) return IoError::from_errno(errno);
    // What a failure removes: the file this call created, which for a link
    // is the link's target, not the link.
    std::string created;
    if (dangling) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            created = target;
            std::free(target);
        }
    } else if (!exists) {
        created = path;
    }
    auto fail = [&](int err) -> Status {
        ::close(file.release());
        if (!created.empty()) ::unlink(created.c_str());
        return IoError::from_errno(err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(file.release()) != 0) {
        const int err = errno;
        if (!created.empty()) ::unlink(created.c_str());
        return IoError::from_errno(err);
    }
    return ok_status();
}

}  // namespace zuclass
