// Plain data for the views of the module's types: lists of dicts with
// fixed keys, the shape json.loads gives, so a view can stand in for a
// parsed rendering.
//
// A view builds many records of one kind: Record makes its key strings
// once (interned) and each dict from them, in key order. Every builder
// steals the references it is given and returns a new reference, or
// nullptr with the Python exception set; a nullptr value (a failed
// conversion) passes through as a failure.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "python/plumbing/binding.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

template <std::size_t N>
class Record {
public:
    explicit Record(const std::array<const char*, N>& names) noexcept {
        for (std::size_t i = 0; i < N; ++i) {
            keys_[i] = PyRef::steal(PyUnicode_InternFromString(names[i]));
            if (!keys_[i]) return;
        }
        ready_ = true;
    }

    // False (with the exception set) when a key could not be made.
    bool ready() const noexcept { return ready_; }

    // A new dict of the keys and `values`, which it steals.
    PyObject* make(const std::array<PyObject*, N>& values) const noexcept {
        std::array<PyRef, N> owned;
        bool complete = true;
        for (std::size_t i = 0; i < N; ++i) {
            owned[i] = PyRef::steal(values[i]);
            complete = complete && owned[i];
        }
        if (!complete) return nullptr;
        PyRef dict = PyRef::steal(PyDict_New());
        if (!dict) return nullptr;
        for (std::size_t i = 0; i < N; ++i)
            if (PyDict_SetItem(dict.get(), keys_[i].get(), owned[i].get()) < 0) return nullptr;
        return dict.release();
    }

private:
    std::array<PyRef, N> keys_;
    bool ready_ = false;
};

// A new list of make(item) for each item, in order; make returns a new
// reference or nullptr with the exception set.
template <class Items, class Make>
PyObject* list_of(const Items& items, Make&& make) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& item : items) {
        PyObject* value = make(item);
        if (value == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), i++, value);
    }
    return list.release();
}

inline PyObject* py_bool(bool value) noexcept { return PyBool_FromLong(value ? 1 : 0); }

// Text, or None when there is none.
inline PyObject* text_or_none(const std::optional<std::string_view>& text) {
    return text ? to_py_text(*text) : none();
}
inline PyObject* text_or_none(const std::optional<std::string>& text) {
    return text ? to_py_text(*text) : none();
}

}  // namespace zuclass::py
