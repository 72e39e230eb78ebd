#include "core/base/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace zuclass {

ErrorKind error_kind_from_errno(int err) noexcept {
    switch (err) {
        case ENOENT: return ErrorKind::NotFound;
        case EPERM:
        case EACCES: return ErrorKind::PermissionDenied;
        case EEXIST: return ErrorKind::AlreadyExists;
        case EAGAIN: return ErrorKind::WouldBlock;
        case EINTR: return ErrorKind::Interrupted;
        case ETIMEDOUT: return ErrorKind::TimedOut;
        case EPIPE: return ErrorKind::BrokenPipe;
        case ECONNREFUSED: return ErrorKind::ConnectionRefused;
        case ECONNRESET: return ErrorKind::ConnectionReset;
        case ECONNABORTED: return ErrorKind::ConnectionAborted;
        default: return ErrorKind::Other;
    }
}

IoError IoError::from_errno(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return IoError(error_kind_from_errno(err),
                   std::string(text) + " (os error " + std::to_string(err) + ")");
}

}  // namespace zuclass
