// I/O and format errors as values.
//
// Every core operation that touches a file or parses data returns a
// Result<T>: either the value or an IoError carrying a kind and the exact
// text the user will see. The binding maps kinds to Python exceptions in
// one place (python/plumbing/errors.cpp); nothing in the core lets an
// exception out for bad input (parsers fail inside guarded(), failure.hpp).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zuclass {

enum class ErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    Interrupted,
    TimedOut,
    BrokenPipe,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    InvalidData,
    InvalidInput,
    InvalidFilename,
    UnexpectedEof,
    WriteZero,
    Other,
    // A broken invariant of the module itself, not a fault of the input;
    // the binding raises its internal-failure exception.
    Internal,
};

class IoError {
public:
    IoError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // An operating-system error: kind from the errno value, text
    // "{description} (os error {errno})".
    static IoError from_errno(int err);
    // Format problems in a file: kind InvalidData with the given text.
    static IoError invalid_data(std::string message) {
        return IoError(ErrorKind::InvalidData, std::move(message));
    }
    // Input ended before a read was satisfied.
    static IoError unexpected_eof() {
        return IoError(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
    }

    ErrorKind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    // Where in the input the error stopped the work ("stopped at bit 96
    // (byte 12) in field m_n of class Box"), apart from the message, which
    // stays exactly as documented. Empty when unknown.
    const std::string& where() const noexcept { return where_; }
    void set_where(std::string where) { where_ = std::move(where); }

private:
    ErrorKind kind_;
    std::string message_;
    std::string where_;
};

ErrorKind error_kind_from_errno(int err) noexcept;

// A value or an IoError. Deliberately small: ok(), value(), error().
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(IoError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    const IoError& error() const& { return std::get<1>(v_); }
    IoError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, IoError> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace zuclass
