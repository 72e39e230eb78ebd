// Argument binding, shared conversions, stored text signatures, the entry
// guard and heap-type creation: what every Python-callable of the module
// is built from.
//
// Adding a module function:
//
//     constexpr Signature kLoadClasses = function_sig("load_classes", {{"client_defs"}});
//     PyObject* load_classes(PyObject*, Args& a) {
//         auto path = a.text(0);
//         if (!path) return nullptr;            // the error is already set
//         ...
//     }
//     PyMethodDef load_classes_def() { return method_def<kLoadClasses, load_classes>(); }
//
// Methods use method_sig("Class", "name", {...}) (documented with $self),
// static methods static_sig, constructors constructor_sig + new_slot<>.
// A parameter with a default gives its shown text: {"mode", "..."}.
// The documentation comes from the type stubs (stub_docs.hpp): the
// docstring of "load_classes", "Class.name" or "Class.__new__" there, and
// for a class built by TypeBuilder the docstring of "Class". Registering
// an entry the stubs lack fails with InternalFailure; only callables
// outside the module's surface (the test hooks) pass their own doc_body.
// Impl functions run inside the guard: they may throw InternalFailure (or
// any std::exception) for a broken invariant, and return nullptr with a
// Python exception set for anything else. Args' conversions set the
// Python exception the binding rules require ("argument 'x': ...").
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/hash.hpp"
#include "python/plumbing/errors.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

enum class CallKind { Function, Method, Static, Constructor };

struct Param {
    const char* name = nullptr;
    const char* default_text = nullptr;  // nullptr: required
};

inline constexpr int kMaxParams = 12;

struct Signature {
    const char* name = nullptr;   // Python name; "__new__" for constructors
    const char* owner = nullptr;  // class name; nullptr for module functions
    CallKind kind = CallKind::Function;
    std::array<Param, kMaxParams> params{};
    int count = 0;
    int required = 0;
    // nullptr: the stubs' docstring for this entry. Text: the body of an
    // entry the stubs do not describe.
    const char* doc_body = nullptr;
};

constexpr Signature make_sig(const char* owner, const char* name, CallKind kind,
                             std::initializer_list<Param> params, const char* doc_body) {
    Signature s;
    s.name = name;
    s.owner = owner;
    s.kind = kind;
    s.doc_body = doc_body;
    for (const Param& p : params) {
        s.params[s.count++] = p;
        if (p.default_text == nullptr) s.required = s.count;
    }
    return s;
}
constexpr Signature function_sig(const char* name, std::initializer_list<Param> params,
                                 const char* doc_body = nullptr) {
    return make_sig(nullptr, name, CallKind::Function, params, doc_body);
}
constexpr Signature method_sig(const char* owner, const char* name,
                               std::initializer_list<Param> params, const char* doc_body = nullptr) {
    return make_sig(owner, name, CallKind::Method, params, doc_body);
}
constexpr Signature static_sig(const char* owner, const char* name,
                               std::initializer_list<Param> params, const char* doc_body = nullptr) {
    return make_sig(owner, name, CallKind::Static, params, doc_body);
}
constexpr Signature constructor_sig(const char* owner, std::initializer_list<Param> params,
                                    const char* doc_body = nullptr) {
    return make_sig(owner, "__new__", CallKind::Constructor, params, doc_body);
}

// "vel_hash_string()", "DynamicClassTable.create_class()", "Color.__new__()".
std::string display_name(const Signature& sig);
// The signature block "name(a, b=...)\n--\n\n" the interpreter takes
// __text_signature__ from; methods start with $self; constructors use the
// class name.
std::string signature_block(const Signature& sig);
// The documentation body: the stubs' docstring for the entry, or the
// signature's own doc_body. Throws InternalFailure when there is neither,
// or both (one text, in one place).
const char* doc_body_of(const Signature& sig);
// The stored documentation: signature_block + body. The text lives forever.
const char* stored_doc(const Signature& sig);

// ---------------------------------------------------------------- conversions
// Each sets a Python exception and returns nullopt (or nullptr) on failure.

std::string type_name(PyObject* obj);  // the __qualname__ of obj's type
// TypeError "'{type}' object cannot be converted to '{expected}'".
void set_conversion_error(PyObject* obj, const char* expected);
std::optional<std::string_view> convert_text(PyObject* obj);
std::optional<std::uint32_t> convert_u32(PyObject* obj);
std::optional<std::int64_t> convert_i64(PyObject* obj);
// Like convert_u32 / convert_i64, but a failure leaves no exception set.
std::optional<std::uint32_t> try_u32(PyObject* obj);
std::optional<std::int64_t> try_i64(PyObject* obj);

inline PyObject* to_py(std::uint32_t v) { return PyLong_FromUnsignedLong(v); }
PyObject* to_py_text(std::string_view text);  // UTF-8, invalid bytes replaced

// ------------------------------------------------------------------ binding

class Args {
public:
    explicit Args(const Signature& sig) noexcept : sig_(sig) {}

    bool bind_fast(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
    bool bind_tuple(PyObject* args, PyObject* kwargs);

    // The bound object (borrowed), nullptr when the parameter was omitted.
    PyObject* operator[](int i) const noexcept { return values_[i]; }
    bool given(int i) const noexcept { return values_[i] != nullptr; }

    std::optional<std::string_view> text(int i);
    // A file path: text without NUL bytes (plain OSError otherwise).
    std::optional<std::string> path(int i);
    std::optional<std::uint32_t> u32(int i, std::uint32_t fallback = 0);
    std::optional<Edition> mode(int i);  // omitted: Edition::Velmor
    // An instance of `type` (or a subclass); expected_name for the message.
    PyObject* instance(int i, PyTypeObject* type, const char* expected_name);

    // Prefixes a pending TypeError with "argument '{name}': " (keeping its
    // cause); other exceptions stay as they are.
    void reword_error(int i) const;

private:
    bool fill_keyword(PyObject* key, PyObject* value);
    bool check_missing() const;

    const Signature& sig_;
    std::array<PyObject*, kMaxParams> values_{};
};

// -------------------------------------------------------------------- guard

// Prefixes the pending exception's message with "argument '{name}': ",
// keeping its type and cause. Only an exact TypeError is re-worded unless
// `any_type` is set.
void reword_argument_error(const char* name, bool any_type = false);

// Runs f; any C++ exception becomes a Python exception and `on_error` is
// returned. No C++ exception crosses into the interpreter.
template <class F, class R = decltype(std::declval<F&>()())>
R guarded(F&& f, R on_error) noexcept {
    try {
        return f();
    } catch (const PythonErrorAlreadySet&) {
        if (!PyErr_Occurred()) raise_internal("an error was reported but none is set");
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal(e.what());
    } catch (...) {
        raise_internal("unknown native failure");
    }
    return on_error;
}

// For entry points returning an object: also catches a null result
// without an exception, which would otherwise be a SystemError.
template <class F>
PyObject* guarded_object(F&& f) noexcept {
    PyObject* result = guarded(f, static_cast<PyObject*>(nullptr));
    if (result == nullptr && !PyErr_Occurred()) raise_internal("entry point failed without an error");
    return result;
}

using Impl = PyObject* (*)(PyObject* self, Args& args);
using NewImpl = PyObject* (*)(PyTypeObject* type, Args& args);

PyObject* call_bound(const Signature& sig, Impl impl, PyObject* self, PyObject* const* args,
                     Py_ssize_t nargsf, PyObject* kwnames) noexcept;
PyObject* construct_bound(const Signature& sig, NewImpl impl, PyTypeObject* type, PyObject* args,
                          PyObject* kwargs) noexcept;

template <const Signature& S, Impl F>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
    return call_bound(S, F, self, args, nargsf, kwnames);
}

PyMethodDef make_method_def(const Signature& sig, PyObject* (*entry)(PyObject*, PyObject* const*,
                                                                     Py_ssize_t, PyObject*));

template <const Signature& S, Impl F>
PyMethodDef method_def() {
    return make_method_def(S, &fastcall_entry<S, F>);
}

template <const Signature& S, NewImpl F>
PyObject* new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct_bound(S, F, type, args, kwargs);
}

// ---------------------------------------------------------------- types

// Builds a heap type named "builtins.{name}" (so __module__ is "builtins")
// that cannot be subclassed. Everything it points to is kept for the life
// of the process, as the type is. Without a constructor, calling the class
// raises "No constructor defined for {name}".
//
// The class's documentation is the stubs' docstring of "{name}" (required)
// followed by that of its constructor, under the constructor's signature
// block. Properties and members without a doc of their own take the stubs'
// docstring of "{name}.{attribute}" where there is one. Slot methods
// (__eq__, __or__, ...) keep the interpreter's own docs.
class TypeBuilder {
public:
    TypeBuilder(const char* name, int basic_size, unsigned extra_flags = 0);
    TypeBuilder& slot(int id, void* fn);
    TypeBuilder& method(PyMethodDef def);
    template <const Signature& S, NewImpl F>
    TypeBuilder& constructor() {
        return constructor(S, &new_slot<S, F>);
    }
    TypeBuilder& constructor(const Signature& sig, newfunc slot_fn) {
        constructor_block_ = signature_block(sig);
        constructor_body_ = doc_body_of(sig);
        return slot(Py_tp_new, reinterpret_cast<void*>(slot_fn));
    }
    // A new type, or nullptr with the exception set.
    PyTypeObject* build();

private:
    std::string name_;  // without the "builtins." prefix
    int basic_size_;
    unsigned flags_;
    std::vector<PyType_Slot> slots_;
    std::vector<PyMethodDef> methods_;
    std::string constructor_block_;
    const char* constructor_body_ = nullptr;
};

// Python objects that carry a C++ value: `NativeObject<T>` is the layout,
// native<T>(obj) the value, new_native<T> allocates and constructs it, and
// native_dealloc<T> (the type's Py_tp_dealloc) destroys it.
template <class T>
struct NativeObject {
    PyObject_HEAD
    T value;
};

template <class T>
T& native(PyObject* obj) noexcept {
    return reinterpret_cast<NativeObject<T>*>(obj)->value;
}

template <class T>
PyObject* new_native(PyTypeObject* type, T value) {
    if (type == nullptr) return nullptr;
    PyObject* obj = type->tp_alloc(type, 0);
    if (obj == nullptr) return nullptr;
    new (&reinterpret_cast<NativeObject<T>*>(obj)->value) T(std::move(value));
    return obj;
}

template <class T>
void native_dealloc(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    native<T>(obj).~T();
    type->tp_free(obj);
    Py_DECREF(type);
}

// Returns the type made by `make` on first use and the same one afterwards.
// A failed creation is retried on the next use.
template <class Make>
PyTypeObject* lazy_type(PyTypeObject*& cache, Make make) {
    if (cache == nullptr) cache = make();
    return cache;
}

}  // namespace zuclass::py
