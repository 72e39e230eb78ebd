#include "python/renderings/object_walk.hpp"

#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py::writer {

DepthGuard::DepthGuard(int& depth) : depth_(depth) {
    if (depth_ > kMaxDepth) {
        PyErr_SetString(PyExc_RuntimeError, "object nesting too deep");
        throw PythonErrorAlreadySet{};
    }
    ++depth_;
}

PyRef read_attribute(PyObject* obj, PyObject* key) {
    if (is_dynamic_object(obj)) {
        PyObject* dict = reinterpret_cast<DynamicObject*>(obj)->dict;
        if (dict != nullptr) {
            PyObject* found = PyDict_GetItemWithError(dict, key);
            if (found != nullptr) return PyRef::borrow(found);
            if (PyErr_Occurred()) return PyRef();
        }
    }
    return PyRef::steal(PyObject_GetAttr(obj, key));
}

PyRef read_field_attribute(PyObject* obj, PyObject* key, std::string_view field_name) {
    PyRef value = read_attribute(obj, key);
    // create_class names a "prefix.m_full" field by its prefix alone (cut
    // at the prefix's first dot), while a decoded object uses the full name.
    auto short_name = value ? std::nullopt : full_field_prefix(field_name);
    if (short_name && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyRef prefix = PyRef::steal(to_py_text(*short_name));
        if (!prefix) throw PythonErrorAlreadySet{};
        value = read_attribute(obj, prefix.get());
    }
    return value;
}

PyRef require_attribute(PyObject* obj, PyObject* key, std::string_view field_name) {
    PyRef value = read_field_attribute(obj, key, field_name);
    if (!value) fail_conversion("reading the attribute", field_name);
    return value;
}

static std::string text_or(PyObject* maybe_text, std::string fallback) {
    if (maybe_text == nullptr) return fallback;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(maybe_text, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return fallback;
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

// "TypeError: text" from the pending exception, which is cleared.
static std::string pending_error_text() {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    PyRef type = PyRef::steal(t), value = PyRef::steal(v), trace = PyRef::steal(tb);
    std::string name = type ? reinterpret_cast<PyTypeObject*>(type.get())->tp_name : "Error";
    PyRef message = value ? PyRef::steal(PyObject_Str(value.get())) : PyRef();
    std::string text = text_or(message.get(), "");
    PyErr_Clear();
    return name + ": " + text;
}

static std::string err_text() { return "Err(" + pending_error_text() + ")"; }

static std::string ok_of_text(PyObject* text) {
    if (text == nullptr) return err_text();
    PyRef repr = PyRef::steal(PyObject_Repr(text));
    if (!repr) return err_text();
    return "Ok(" + text_or(repr.get(), "") + ")";
}

std::string ok_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(value));
    return ok_of_text(text.get());
}

std::string type_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value))));
    if (!text) return err_text();
    return text_or(text.get(), "");
}

std::string ok_type_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value))));
    return ok_of_text(text.get());
}

void fail_conversion(std::string_view what, std::string_view field_name) {
    std::string text = "Failed " + std::string(what) + " of field " + std::string(field_name);
    if (PyErr_Occurred()) text += ": " + pending_error_text();
    throw InternalFailure(text);
}

Integer integer_of(PyObject* value, Kind kind, std::string_view field_name) {
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (!index) fail_conversion("converting an integer", field_name);
    Integer result{};
    int overflow = 0;
    const long long s = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (s == -1 && PyErr_Occurred()) fail_conversion("converting an integer", field_name);
    std::int64_t lo = 0;
    std::uint64_t hi = 0;
    switch (kind) {
        case Kind::U8: hi = 0xFF; break;
        case Kind::U16: hi = 0xFFFF; break;
        case Kind::U32: hi = 0xFFFFFFFF; break;
        case Kind::U64:
        case Kind::Gid:
        case Kind::BitInt: {
            result.is_unsigned = true;
            const unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
            if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred())
                fail_conversion("converting an unsigned 64-bit integer", field_name);
            result.unsigned_value = u;
            return result;
        }
        case Kind::I8: lo = INT8_MIN, hi = INT8_MAX; break;
        case Kind::I16: lo = INT16_MIN, hi = INT16_MAX; break;
        case Kind::I32: lo = INT32_MIN, hi = INT32_MAX; break;
        default: lo = INT64_MIN, hi = INT64_MAX; break;
    }
    if (overflow != 0 || s < lo || (s >= 0 && static_cast<std::uint64_t>(s) > hi)) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        fail_conversion("converting an integer", field_name);
    }
    result.is_unsigned = lo == 0;
    result.signed_value = s;
    result.unsigned_value = static_cast<std::uint64_t>(s);
    return result;
}

double float_of(PyObject* value, std::string_view field_name) {
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) fail_conversion("converting a float", field_name);
    return d;
}

bool bool_of(PyObject* value, std::string_view field_name) {
    if (!PyBool_Check(value)) {
        set_conversion_error(value, "PyBool");
        fail_conversion("converting a bool", field_name);
    }
    return value == Py_True;
}

std::string_view text_of(PyObject* value, std::string_view field_name) {
    auto text = convert_text(value);
    if (!text) fail_conversion("converting a string", field_name);
    return *text;
}

std::optional<std::int64_t> exact_int(PyObject* value) {
    if (!PyLong_Check(value)) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

std::optional<PyRef> sequence_items(PyObject* value) {
    if (PyUnicode_Check(value) || !PySequence_Check(value)) return std::nullopt;
    PyRef items = PyRef::steal(PySequence_Tuple(value));
    if (!items) {
        PyErr_Clear();
        return std::nullopt;
    }
    return items;
}

std::optional<std::string> byte_sequence(PyObject* value) {
    if (PyBytes_Check(value))
        return std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    auto items = sequence_items(value);
    if (!items) return std::nullopt;
    std::string bytes;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items->get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto b = try_u32(PySequence_Fast_GET_ITEM(items->get(), i));
        if (!b || *b > 255) return std::nullopt;
        bytes += static_cast<char>(*b);
    }
    return bytes;
}

ObjectParts object_parts(PyObject* obj) {
    auto* dynamic = reinterpret_cast<DynamicObject*>(obj);
    const ClassDef& def = *dynamic->def;
    const ClassTable& table = dynamic->context->table();
    const FieldKeys* keys = dynamic->context->field_keys(def);
    if (keys == nullptr) throw PythonErrorAlreadySet{};
    auto class_name = table.strings.resolve(def.name);
    if (!class_name) throw InternalFailure("the object's class has no name in the class table");
    return ObjectParts{def, table, keys->keys, keys->names, keys->repeated, *class_name};
}

PyObject* field_key(const ObjectParts& parts, std::size_t i) {
    if (!parts.keys[i]) throw InternalFailure("a field has no name in the class table");
    return parts.keys[i].get();
}

const std::uint8_t* builtin_of(PyObject* value, ValueTag tag, std::string_view field_name) {
    const std::uint8_t* raw = builtin_bytes(value, tag);
    if (raw == nullptr) {
        set_conversion_error(value, builtin_name(tag));
        fail_conversion("converting a built-in value", field_name);
    }
    return raw;
}

std::string_view field_name_of(const ClassTable& table, const FieldDef& field) {
    auto name = table.strings.resolve(field.name);
    if (!name) throw InternalFailure("a field has no name in the class table");
    return *name;
}

// Only ever on the way to an error, so difflib itself is asked: its notion
// of close is the one Python users know from their own error messages.
static std::string ask_difflib(std::string_view word, const std::vector<std::string_view>& candidates) {
    PyRef difflib = PyRef::steal(PyImport_ImportModule("difflib"));
    PyRef find = difflib ? PyRef::steal(PyObject_GetAttrString(difflib.get(), "get_close_matches")) : PyRef();
    PyRef list = PyRef::steal(PyList_New(0));
    PyRef text = PyRef::steal(to_py_text(word));
    if (!find || !list || !text) return "";
    for (std::string_view candidate : candidates) {
        PyRef item = PyRef::steal(to_py_text(candidate));
        if (!item || PyList_Append(list.get(), item.get()) < 0) return "";
    }
    PyRef found = PyRef::steal(PyObject_CallFunctionObjArgs(find.get(), text.get(), list.get(), nullptr));
    if (!found || !PyList_Check(found.get())) return "";
    const Py_ssize_t n = PyList_GET_SIZE(found.get());
    std::string out;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef repr = PyRef::steal(PyObject_Repr(PyList_GET_ITEM(found.get(), i)));
        auto utf8 = repr ? convert_text(repr.get()) : std::nullopt;
        if (!utf8) return "";
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += *utf8;
    }
    return out;
}

std::string close_names(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string names = ask_difflib(word, candidates);
    PyErr_Clear();  // a failure only costs the suggestion
    return names;
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string names = close_names(word, candidates);
    return names.empty() ? names : " (did you mean " + names + "?)";
}

}  // namespace zuclass::py::writer
