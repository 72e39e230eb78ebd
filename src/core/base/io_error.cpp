/*
 * Maps errno values onto the module's error kinds and builds an IoError from them, so a failed
 * system call becomes a Result error with one call.
 */
#include "core/base/io_error.hpp"

#include <cerrno>
#include <string>

#include "core/platform/system.hpp"

namespace zuclass {

// EPERM and EACCES both give PermissionDenied; any value not listed, zero included, gives Other.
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

// Values that fall to Other still keep their number in the text.
IoError IoError::from_errno(int err) {
    return IoError(error_kind_from_errno(err),
                   platform::describe_errno(err) + " (os error " + std::to_string(err) + ")");
}

}  // namespace zuclass
