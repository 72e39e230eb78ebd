/*
 * Binds Python call arguments to declared signatures and builds the extension's types and method
 * tables. A call enters through call_bound (vectorcall) or construct_bound (a tuple and a dict).
 * Either one fills an Args from positional and keyword arguments by parameter name, checks the
 * counts and the missing required parameters, then hands the bound arguments to the
 * implementation. The typed accessors each convert one argument and reword failures with the
 * parameter's name. TypeBuilder gathers slots and methods; build then adds docstrings from the
 * stubs, a refusing constructor when none was given, and the table terminators before creating the
 * type.
 */
#include "python/plumbing/binding.hpp"

#include <deque>

#include <structmember.h>

#include "python/types/mode_type.hpp"
#include "python/plumbing/stub_docs.hpp"

namespace zuclass::py {

namespace {

// Texts and tables that Python keeps pointers to for the rest of the process.
std::deque<std::string>& text_arena() {
    // The arena is allocated and never freed, so static destruction at exit cannot free strings
    // Python still points to. A deque never moves existing elements on emplace_back, so earlier
    // c_str() pointers stay valid.
    static auto* arena = new std::deque<std::string>();
    return *arena;
}

const char* keep(std::string text) { return text_arena().emplace_back(std::move(text)).c_str(); }

std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names read 'a' and 'b'; three read 'a', 'b', and 'c': the last name gets ", and "
        // and the others get ", ".
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

void set_type_error(const std::string& text) { PyErr_SetString(PyExc_TypeError, text.c_str()); }

}  // namespace

std::string display_name(const Signature& sig) {
    std::string out;
    if (sig.owner != nullptr) {
        out += sig.owner;
        out += '.';
    }
    out += sig.name;
    out += "()";
    return out;
}

std::string signature_block(const Signature& sig) {
    // A constructor's block is named after the owning type, and a method gets $self first, e.g.
    // "f($self, a, b=1)\n--\n\n".
    std::string doc = sig.kind == CallKind::Constructor ? sig.owner : sig.name;
    doc += '(';
    bool first = true;
    if (sig.kind == CallKind::Method) {
        doc += "$self";
        first = false;
    }
    for (int i = 0; i < sig.count; ++i) {
        if (!first) doc += ", ";
        first = false;
        doc += sig.params[i].name;
        if (sig.params[i].default_text != nullptr) {
            doc += '=';
            doc += sig.params[i].default_text;
        }
    }
    // The "--" line followed by a blank line ends the signature part that CPython reads into
    // __text_signature__.
    doc += ")\n--\n\n";
    return doc;
}

const char* doc_body_of(const Signature& sig) {
    std::string key = sig.owner != nullptr ? std::string(sig.owner) + '.' + sig.name : std::string(sig.name);
    const char* from_stubs = stub_doc(key);
    // Exactly one source must give the body; both or neither is an internal failure, named by the
    // "Owner.name" or "name" key.
    if (from_stubs != nullptr && sig.doc_body != nullptr)
        throw InternalFailure(key + " is documented both in the stubs and in the code");
    if (from_stubs == nullptr && sig.doc_body == nullptr)
        throw InternalFailure(key + " has no docstring in the stubs (stubs/zuclass.pyi)");
    return from_stubs != nullptr ? from_stubs : sig.doc_body;
}

const char* stored_doc(const Signature& sig) { return keep(signature_block(sig) + doc_body_of(sig)); }

// ---------------------------------------------------------------- conversions

std::string type_name(PyObject* obj) {
    // The qualified name is preferred. Any failure clears the error and falls back to tp_name, so
    // building an error message never raises an error of its own.
    PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(obj)->tp_name;
    }
    const char* utf8 = PyUnicode_AsUTF8(name.get());
    if (utf8 == nullptr) {
        PyErr_Clear();
        return Py_TYPE(obj)->tp_name;
    }
    return utf8;
}

void set_conversion_error(PyObject* obj, const char* expected) {
    // For example, an int passed where text is wanted gives: 'int' object cannot be converted to
    // 'PyString'.
    std::string text(1, '\'');
    text += type_name(obj);
    text += "' object cannot be converted to '";
    text += expected;
    text += '\'';
    set_type_error(text);
}

std::optional<std::string_view> convert_text(PyObject* obj) {
    if (!PyUnicode_Check(obj)) {
        set_conversion_error(obj, "PyString");
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // The view points into the str's cached UTF-8 form, so it is valid only while obj lives.
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return std::nullopt;  // UnicodeEncodeError, unchanged
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::int64_t> try_i64(PyObject* obj) {
    // The try_ variants clear every error and only return nothing; the convert_ variants below
    // leave a TypeError or OverflowError set for the caller.
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (!index) {
        PyErr_Clear();
        return std::nullopt;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint32_t> try_u32(PyObject* obj) {
    auto v = try_i64(obj);
    // Anything that is not an index, is below 0 or is above 4294967295 (e.g. -1 or 2**32) gives
    // nothing.
    if (!v || *v < 0 || *v > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

static void set_out_of_range() {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
}

std::optional<std::int64_t> convert_i64(PyObject* obj) {
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return std::nullopt;  // the interpreter's own TypeError
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // A -1 with an error set is a real failure; a -1 without one is the value -1.
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    if (overflow != 0) {
        set_out_of_range();
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint32_t> convert_u32(PyObject* obj) {
    auto v = convert_i64(obj);
    if (!v) return std::nullopt;
    if (*v < 0 || *v > 0xFFFFFFFFLL) {
        set_out_of_range();
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

PyObject* to_py_text(std::string_view text) {
    // Invalid UTF-8 becomes U+FFFD instead of failing.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// ------------------------------------------------------------------ binding

bool Args::fill_keyword(PyObject* key, PyObject* value) {
    // Compared as Python strings, so a name with a NUL or a lone surrogate
    // in it is simply unknown.
    for (int i = 0; i < sig_.count; ++i) {
        if (!PyUnicode_Check(key) || PyUnicode_CompareWithASCIIString(key, sig_.params[i].name) != 0) continue;
        // A parameter already filled, by position or by an earlier keyword, counts as a duplicate.
        if (values_[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", display_name(sig_).c_str(),
                         sig_.params[i].name);
            return false;
        }
        values_[i] = value;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", display_name(sig_).c_str(), key);
    return false;
}

static bool too_many_positional(const Signature& sig, Py_ssize_t given) {
    std::string text = display_name(sig) + " takes ";
    // With 1 of 3 parameters required, this reads "f() takes from 1 to 3 positional arguments but
    // 4 were given".
    if (sig.required != sig.count)
        text += "from " + std::to_string(sig.required) + " to " + std::to_string(sig.count);
    else
        text += std::to_string(sig.count);
    text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
            " given";
    set_type_error(text);
    return false;
}

bool Args::check_missing() const {
    std::vector<const char*> missing;
    // Only the first `required` parameters are checked, so required parameters must come first in
    // the signature; later ones stay null when not given.
    for (int i = 0; i < sig_.required; ++i)
        if (values_[i] == nullptr) missing.push_back(sig_.params[i].name);
    if (missing.empty()) return true;
    // For example: "f() missing 2 required positional arguments: 'a' and 'b'".
    set_type_error(display_name(sig_) + " missing " + std::to_string(missing.size()) +
                   " required positional " + (missing.size() == 1 ? "argument" : "arguments") +
                   ": " + quoted_list(missing));
    return false;
}

bool Args::bind_fast(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The count is checked before storing, so no more than sig_.count positional values are
    // written.
    if (nargs > sig_.count) return too_many_positional(sig_, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) values_[i] = args[i];
    // Vectorcall passes keyword values right after the nargs positional ones, in the order of
    // kwnames.
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k)
            if (!fill_keyword(PyTuple_GET_ITEM(kwnames, k), args[nargs + k])) return false;
    }
    return check_missing();
}

bool Args::bind_tuple(PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (nargs > sig_.count) return too_many_positional(sig_, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) values_[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!fill_keyword(key, value)) return false;
    }
    return check_missing();
}

void reword_argument_error(const char* name, bool any_type) {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    PyErr_Fetch(&t, &v, &tb);
    // Only a TypeError is reworded unless any_type is set; no error, or an error of another type,
    // is put back untouched.
    if (t == nullptr || (!any_type && t != PyExc_TypeError)) {
        PyErr_Restore(t, v, tb);
        return;
    }
    // Normalizing turns a lazily stored error into an exception instance, so its message and cause
    // can be read.
    PyErr_NormalizeException(&t, &v, &tb);
    PyRef type = PyRef::steal(t), value = PyRef::steal(v), trace = PyRef::steal(tb);
    // If the reworded error cannot be made, the original one stands.
    auto keep_original = [&] {
        PyErr_Clear();
        PyErr_Restore(type.release(), value.release(), trace.release());
    };
    PyRef text = PyRef::steal(PyObject_Str(value.get()));
    if (!text) return keep_original();
    // The same exception type is called with the message prefixed, e.g. "argument 'path': 'int'
    // object cannot be converted to 'PyString'". The "N" format hands the new string to the call,
    // and a null string makes the call fail so the original error stands.
    PyRef reworded = PyRef::steal(
        PyObject_CallFunction(type.get(), "N", PyUnicode_FromFormat("argument '%s': %U", name, text.get())));
    if (!reworded || !PyExceptionInstance_Check(reworded.get())) return keep_original();
    // The new error takes over the cause of the one it replaces.
    if (PyObject* cause = PyException_GetCause(value.get())) PyException_SetCause(reworded.get(), cause);
    PyErr_SetObject(type.get(), reworded.get());
}

void Args::reword_error(int i) const { reword_argument_error(sig_.params[i].name); }

std::optional<std::string_view> Args::text(int i) {
    auto v = convert_text(values_[i]);
    if (!v) reword_error(i);
    return v;
}

std::optional<std::string> Args::path(int i) {
    // The system would silently cut the path at the NUL.
    auto checked = [](std::string_view path) -> std::optional<std::string> {
        if (path.find('\0') != std::string_view::npos) {
            PyErr_SetString(PyExc_OSError, "path contains a NUL byte");
            return std::nullopt;
        }
        return std::string(path);
    };
    // An os.PathLike gives its path in the file system's encoding, so a
    // name that is not UTF-8 (held in a str as surrogate escapes) opens the
    // file it names. A str stays as it is, and anything else fails as text
    // would.
    if (values_[i] != nullptr && !PyUnicode_Check(values_[i]) && !PyBytes_Check(values_[i]) &&
        PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(values_[i])), "__fspath__")) {
        PyRef fspath = PyRef::steal(PyOS_FSPath(values_[i]));
        // PyOS_FSPath may return str or bytes; a str is encoded with the file system encoding, so
        // both end up as bytes.
        if (fspath && PyUnicode_Check(fspath.get())) fspath = PyRef::steal(PyUnicode_EncodeFSDefault(fspath.get()));
        if (!fspath) {
            reword_error(i);
            return std::nullopt;
        }
        return checked(std::string_view(PyBytes_AS_STRING(fspath.get()),
                                         static_cast<std::size_t>(PyBytes_GET_SIZE(fspath.get()))));
    }
    auto text = convert_text(values_[i]);
    if (!text) {
        reword_error(i);
        return std::nullopt;
    }
    return checked(*text);
}

std::optional<std::uint32_t> Args::u32(int i, std::uint32_t fallback) {
    // An absent optional argument yields the fallback without any conversion.
    if (values_[i] == nullptr) return fallback;
    auto v = convert_u32(values_[i]);
    if (!v) reword_error(i);
    return v;
}

std::optional<Edition> Args::mode(int i) {
    // An absent mode means Edition::Velmor.
    if (values_[i] == nullptr) return Edition::Velmor;
    auto edition = mode_value(values_[i]);
    if (!edition) {
        // mode_value may fail without setting an error; a conversion TypeError is then set so
        // reword_error has one to reword.
        if (!PyErr_Occurred()) set_conversion_error(values_[i], "Mode");
        reword_error(i);
    }
    return edition;
}

PyObject* Args::instance(int i, PyTypeObject* type, const char* expected_name) {
    // A null type yields null without setting a new error.
    if (type == nullptr) return nullptr;
    PyObject* obj = values_[i];
    if (!PyObject_TypeCheck(obj, type)) {
        set_conversion_error(obj, expected_name);
        reword_error(i);
        return nullptr;
    }
    return obj;
}

PyObject* call_bound(const Signature& sig, Impl impl, PyObject* self, PyObject* const* args,
                     Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    return guarded_object([&]() -> PyObject* {
        // A fresh Args is made per call; binding errors return null with a TypeError set before
        // impl runs.
        Args bound(sig);
        if (!bound.bind_fast(args, PyVectorcall_NARGS(nargsf), kwnames)) return nullptr;
        return impl(self, bound);
    });
}

PyObject* construct_bound(const Signature& sig, NewImpl impl, PyTypeObject* type, PyObject* args,
                          PyObject* kwargs) noexcept {
    return guarded_object([&]() -> PyObject* {
        Args bound(sig);
        if (!bound.bind_tuple(args, kwargs)) return nullptr;
        return impl(type, bound);
    });
}

PyMethodDef make_method_def(const Signature& sig, PyObject* (*entry)(PyObject*, PyObject* const*,
                                                                     Py_ssize_t, PyObject*)) {
    // Every method uses the vectorcall convention with keywords, which matches the argument layout
    // call_bound expects.
    int flags = METH_FASTCALL | METH_KEYWORDS;
    if (sig.kind == CallKind::Static) flags |= METH_STATIC;
    // The entry is cast through void(*)() because its real signature differs from PyCFunction; the
    // interpreter calls it according to the flags.
    return PyMethodDef{sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                       flags, stored_doc(sig)};
}

// ---------------------------------------------------------------- types

static PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    // Used as tp_new for types without a constructor, so calling such a type raises a TypeError
    // that names it.
    return guarded_object([&]() -> PyObject* {
        PyRef name = PyRef::steal(PyType_GetQualName(type));
        if (!name) return nullptr;
        PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
        return nullptr;
    });
}

// Py_TPFLAGS_IMMUTABLETYPE stops Python code from setting attributes on the built types.
TypeBuilder::TypeBuilder(const char* name, int basic_size, unsigned extra_flags)
    : name_(name),
      basic_size_(basic_size),
      flags_(Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | extra_flags) {}

TypeBuilder& TypeBuilder::slot(int id, void* fn) {
    slots_.push_back(PyType_Slot{id, fn});
    return *this;
}

TypeBuilder& TypeBuilder::method(PyMethodDef def) {
    methods_.push_back(def);
    return *this;
}

namespace {

// A kept copy of a null-terminated table of PyGetSetDef or PyMemberDef in
// which entries without a doc take the stubs' docstring of "Owner.name".
template <class Def>
Def* with_stub_docs(const std::string& owner, const Def* table) {
    // The copy is never freed because the interpreter keeps pointers into it for the life of the
    // type.
    auto* copy = new std::vector<Def>();
    for (const Def* d = table; d->name != nullptr; ++d) {
        copy->push_back(*d);
        // Entries with their own doc keep it; stub_doc may also return null, which leaves the
        // entry without a doc.
        if (d->doc == nullptr) copy->back().doc = stub_doc(owner + '.' + d->name);
    }
    copy->push_back(Def{});
    return copy->data();
}

}  // namespace

PyTypeObject* TypeBuilder::build() {
    const char* class_body = stub_doc(name_);
    if (class_body == nullptr) {
        raise_internal("class " + name_ + " has no docstring in the stubs (stubs/zuclass.pyi)");
        return nullptr;
    }
    bool has_new = false;
    for (auto& s : slots_) {
        has_new = has_new || s.slot == Py_tp_new;
        // Getset and member tables are swapped for copies carrying stub docs before the type is
        // made.
        if (s.slot == Py_tp_getset) s.pfunc = with_stub_docs(name_, static_cast<const PyGetSetDef*>(s.pfunc));
        if (s.slot == Py_tp_members) s.pfunc = with_stub_docs(name_, static_cast<const PyMemberDef*>(s.pfunc));
    }
    // A type given no tp_new gets no_constructor.
    if (!has_new) slots_.push_back(PyType_Slot{Py_tp_new, reinterpret_cast<void*>(&no_constructor)});

    // The signature block comes first, where the interpreter looks for it.
    std::string doc = constructor_block_ + class_body;
    if (constructor_body_ != nullptr && *constructor_body_ != '\0') {
        doc += "\n\n";
        doc += constructor_body_;
    }
    slots_.push_back(PyType_Slot{Py_tp_doc, const_cast<char*>(keep(doc))});

    if (!methods_.empty()) {
        // The method table must outlive the type: keep it for good.
        auto* table = new std::vector<PyMethodDef>(methods_);
        table->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
        slots_.push_back(PyType_Slot{Py_tp_methods, table->data()});
    }
    // The {0, nullptr} entry ends the slot list.
    slots_.push_back(PyType_Slot{0, nullptr});

    // The "builtins." prefix makes the type's __module__ builtins; like the other tables, the spec
    // and the slot copy are never freed.
    auto* blueprint = new PyType_Spec{keep("builtins." + name_), basic_size_, 0, flags_, nullptr};
    auto* slots = new std::vector<PyType_Slot>(slots_);
    blueprint->slots = slots->data();
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(blueprint));
}

}  // namespace zuclass::py
