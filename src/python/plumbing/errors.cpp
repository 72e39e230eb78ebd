/*
 * Turns native IoError values into Python exceptions and keeps the module's internal-failure
 * exception type. Each kind maps to an OSError subclass, and the message is decoded as UTF-8 with
 * invalid bytes replaced. Notes are added to the exception already pending, never to a new one.
 * Every raise_* leaves an exception set, or the failure to create one, and returns nullptr. The
 * internal-error type is created on first use, or adopted from outside, and then reused.
 */
#include "python/plumbing/errors.hpp"

#include "core/base/text.hpp"
#include "python/plumbing/stub_docs.hpp"

namespace zuclass::py {

// Kinds without their own subclass, including Internal, fall to plain OSError; raise() sends
// Internal to raise_internal before it gets here.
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

// If decoding the message fails, PyErr_SetObject is skipped and the decoder's own exception stays
// pending, so the caller still gets nullptr with an error set.
static PyObject* set_text(PyObject* type, std::string_view text) {
    PyRef message = PyRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(type, message.get());
    return nullptr;
}

PyObject* raise(const IoError& error) {
    if (error.kind() == ErrorKind::Internal) return raise_internal(error.message());
    return set_text(exception_for_kind(error.kind()), error.message());
}

void add_note_to_raised(std::string_view note) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Fetch and normalize so that value is a real exception instance whose add_note method can be
    // called; PyErr_Restore then puts the same exception back as the pending one.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr) {
        PyRef result = PyRef::steal(
            PyObject_CallMethod(value, "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size())));
        if (!result) PyErr_Clear();  // the original exception matters more
    }
    PyErr_Restore(type, value, traceback);
}

void note_source(const IoError& error, std::string_view doing, std::string_view source) {
    if (error.kind() == ErrorKind::Internal) return;
    if (source.empty() && error.where().empty()) return;  // nothing to add
    std::string note = str_cat("while ", doing, source.empty() ? "" : " ", source);
    if (!error.where().empty()) note += str_cat(": ", error.where());
    add_note_to_raised(note);
}

PyObject* raise_in(const IoError& error, std::string_view doing, std::string_view source) {
    raise(error);
    note_source(error, doing, source);
    return nullptr;
}

PyObject* raise_plain_os_error(const IoError& error) {
    return set_text(PyExc_OSError, error.message());
}

PyObject* raise_runtime(std::string_view text) { return set_text(PyExc_RuntimeError, text); }

namespace {
PyObject* g_internal_error = nullptr;
}  // namespace

void adopt_internal_error_type(PyObject* type) {
    // The extra reference keeps the adopted type alive while it is stored here.
    Py_XINCREF(type);
    g_internal_error = type;
}

PyObject* internal_error_type() {
    PyObject*& type = g_internal_error;
    // If PyErr_NewExceptionWithDoc fails, the cache stays null and the creation error is pending,
    // so the next call tries again.
    if (type == nullptr) {
        // The docstring is the stubs'. Without one the class has no doc
        // rather than failing here: raising the failure needs this class.
        type = PyErr_NewExceptionWithDoc("zuclass.InternalError", stub_doc("InternalError"),
                                         PyExc_BaseException, nullptr);
    }
    return type;
}

PyObject* raise_internal(std::string_view text) {
    PyObject* type = internal_error_type();
    // Creating the type failed; its error is the pending exception in place of the intended text.
    if (type == nullptr) return nullptr;
    return set_text(type, text);
}

}  // namespace zuclass::py
