// Turning native errors into Python exceptions, in one place.
//
//   raise(IoError)        OSError or the subclass for the error's kind, with
//                         the error's text as the single argument.
//   raise_plain_os_error  plain OSError whatever the kind.
//   raise_runtime(text)   RuntimeError.
//   InternalFailure       throw it (or any std::exception) inside an entry
//                         point; the guard (binding.hpp) raises the module's
//                         internal-failure exception, which derives from
//                         BaseException so ordinary `except Exception`
//                         handlers do not swallow a broken invariant.
// Every raise_* returns nullptr so that `return raise(...)` reads naturally.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/io_error.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

class InternalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown from deep inside binding code when a Python exception is already
// set and the call must unwind; the guard leaves that exception in place.
struct PythonErrorAlreadySet {};

PyObject* exception_for_kind(ErrorKind kind) noexcept;
PyObject* raise(const IoError& error);
PyObject* raise_plain_os_error(const IoError& error);
PyObject* raise_runtime(std::string_view text);
PyObject* raise_internal(std::string_view text);
// raise(error), then a note on the exception saying what was being read
// and where it stopped: "while reading SOURCE: WHERE". The exception's
// text and arguments stay as raise() made them.
PyObject* raise_in(const IoError& error, std::string_view doing, std::string_view source);
// Adds a note to the exception being raised (BaseException.add_note).
void add_note_to_raised(std::string_view note);
// The note of raise_in for an exception already raised from `error`.
void note_source(const IoError& error, std::string_view doing, std::string_view source);

// The internal-failure exception type (created on first use).
PyObject* internal_error_type();
// Makes `type` the one raised for internal failures: a second extension
// built from the same sources adopts the module's own type with it.
void adopt_internal_error_type(PyObject* type);

}  // namespace zuclass::py
