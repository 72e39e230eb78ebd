/*
 * Turns a core IoError into a set Python exception and returns nullptr, so a binding can fail with
 * `return raise(error);`. Kinds with a matching built-in OSError subclass raise it, others raise
 * OSError, and broken invariants raise InternalError, which derives from BaseException.
 */
#include "python/errors.hpp"

namespace zuclass::py {

PyObject* exception_for_kind(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::NotFound: return PyExc_FileNotFoundError;
        case ErrorKind::PermissionDenied: return PyExc_PermissionError;
        case ErrorKind::AlreadyExists: return PyExc_FileExistsError;
        case ErrorKind::WouldBlock: return PyExc_BlockingIOError;
        case ErrorKind::Interrupted: return PyExc_InterruptedError;
        case ErrorKind::TimedOut: return PyExc_TimeoutError;
        case ErrorKind::BrokenPipe: return PyExc_BrokenPipeError;
        case ErrorKind::ConnectionRefused: return PyExc_ConnectionRefusedError;
        case ErrorKind::ConnectionReset: return PyExc_ConnectionResetError;
        case ErrorKind::ConnectionAborted: return PyExc_ConnectionAbortedError;
        default: return PyExc_OSError;
    }
}

static PyObject* set_text(PyObject* type, std::string_view text) {
    // Undecodable bytes become U+FFFD instead of failing; if the decode itself fails, its own
    // exception stays set for the caller.
    PyRef message = PyRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(type, message.get());
    return nullptr;
}

PyObject* raise(const IoError& error) {
    if (error.kind() == ErrorKind::Python) {
        // The Python kind means the exception should already be set; if none is, an InternalError
        // is raised so nullptr never returns without one.
        if (!PyErr_Occurred()) return raise_internal("a Python error was reported but none is set");
        return nullptr;
    }
    if (error.kind() == ErrorKind::Internal) return raise_internal(error.message());
    return set_text(exception_for_kind(error.kind()), error.message());
}

PyObject* raise_plain_os_error(const IoError& error) {
    if (error.kind() == ErrorKind::Python && PyErr_Occurred()) return nullptr;
    return set_text(PyExc_OSError, error.message());
}

PyObject* raise_runtime(std::string_view text) { return set_text(PyExc_RuntimeError, text); }

PyObject* internal_error_type() {
    // Created on first use and kept for the process; if creation fails, the next call tries again.
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc(
            "zuclass.InternalError",
            "A broken internal invariant of zuclass. Derives from BaseException so that it is "
            "not swallowed by `except Exception`.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

PyObject* raise_internal(std::string_view text) {
    PyObject* type = internal_error_type();
    if (type == nullptr) return nullptr;
    return set_text(type, text);
}

}  // namespace zuclass::py
