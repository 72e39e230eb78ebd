// Owning references to Python objects.
//
// PyRef owns one strong reference and releases it when it goes away; use
// PyRef::steal for new references returned by the C API and PyRef::borrow
// to take a reference of your own to a borrowed one. release() hands the
// reference to the caller (for returning to the interpreter).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace zuclass::py {

class PyRef {
public:
    PyRef() noexcept = default;
    static PyRef steal(PyObject* p) noexcept { return PyRef(p); }
    static PyRef borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return PyRef(p);
    }

    PyRef(const PyRef& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    PyRef(PyRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit PyRef(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference to None, for returning.
inline PyObject* none() noexcept { Py_RETURN_NONE; }

// Saves the current exception (if any) and restores it on scope exit, so
// code that may fail internally (the logging bridge) leaves it untouched.
class ExceptionSaver {
public:
    ExceptionSaver() noexcept { PyErr_Fetch(&type_, &value_, &tb_); }
    ~ExceptionSaver() { PyErr_Restore(type_, value_, tb_); }
    ExceptionSaver(const ExceptionSaver&) = delete;
    ExceptionSaver& operator=(const ExceptionSaver&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* tb_ = nullptr;
};

// Pauses the cyclic garbage collector for a scope. Building a large
// acyclic tree of new objects otherwise triggers collections that traverse
// the young objects again and again; nothing can become cyclic garbage
// meanwhile, and the collector's counts carry over to its next run.
class GcPause {
public:
    GcPause() noexcept : was_enabled_(PyGC_Disable() == 1) {}
    ~GcPause() {
        if (was_enabled_) PyGC_Enable();
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace zuclass::py
