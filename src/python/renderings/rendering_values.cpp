/*
 * Converts Python attribute values into native integers, floats, bools, text and built-in value
 * bytes for the renderings. Every strict conversion goes through fail_conversion, which turns any
 * pending Python error into part of the InternalFailure message. exact_int and byte_sequence are
 * lenient probes instead: they clear their own errors and return nothing. The helpers in the
 * anonymous namespace format the pending exception as "Name: message" and build the "Ok(...)" and
 * "Err(...)" placeholders that the warnings print, so a value whose str() raises is still logged.
 */
#include "python/renderings/rendering_values.hpp"

#include "core/base/log.hpp"
#include "core/schema/field_kinds.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"

namespace zuclass::py::rendering {

namespace {

// A null input, or a str that cannot be encoded as UTF-8, gives the fallback. The encoding error
// is cleared so that the caller can go on.
std::string text_or(PyObject* maybe_text, std::string fallback) {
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
std::string pending_error_text() {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    // Fetch takes ownership of the pending exception and clears it. Normalizing turns the value
    // into an exception instance, so str() yields its message.
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    PyRef type = PyRef::steal(t), value = PyRef::steal(v), trace = PyRef::steal(tb);
    // With no pending exception, the type is null and the name falls back to "Error". A pending
    // ValueError gives "ValueError".
    std::string name = type ? reinterpret_cast<PyTypeObject*>(type.get())->tp_name : "Error";
    PyRef message = value ? PyRef::steal(PyObject_Str(value.get())) : PyRef();
    std::string text = text_or(message.get(), "");
    // str() of the value may itself have raised; clearing here guarantees that nothing is left
    // pending after the text is built.
    PyErr_Clear();
    return name + ": " + text;
}

// For example, "Err(TypeError: some message)".
std::string err_text() { return "Err(" + pending_error_text() + ")"; }

std::string ok_of_text(PyObject* text) {
    // A null text means the preceding str() raised, so that exception is reported instead.
    if (text == nullptr) return err_text();
    PyRef repr = PyRef::steal(PyObject_Repr(text));
    if (!repr) return err_text();
    // repr() adds the quotes, so the text 1.5 becomes "Ok('1.5')".
    return "Ok(" + text_or(repr.get(), "") + ")";
}

// "Ok('text')" from str(value), or "Err(...)" when str() raised.
std::string ok_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(value));
    return ok_of_text(text.get());
}

// str(type(value)), for example "<class 'float'>".
std::string type_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value))));
    // If str() of the type raised, the Err text is returned in place of a type name.
    if (!text) return err_text();
    return text_or(text.get(), "");
}

// "Ok(\"<class 'float'>\")": str(type(value)) in the Ok(...) form.
std::string ok_type_str(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value))));
    return ok_of_text(text.get());
}

}  // namespace

void fail_conversion(std::string_view what, std::string_view field_name) {
    std::string text = "Failed " + std::string(what) + " of field " + std::string(field_name);
    // Any pending error is appended and then cleared by pending_error_text, giving for example
    // "Failed converting a float of field Speed: TypeError: ...".
    if (PyErr_Occurred()) text += ": " + pending_error_text();
    throw InternalFailure(text);
}

Integer integer_of(PyObject* value, Kind kind, std::string_view field_name) {
    // PyNumber_Index accepts int and objects with __index__ but rejects float, so 1.0 fails here.
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (!index) fail_conversion("converting an integer", field_name);
    Integer result{};
    int overflow = 0;
    // Out-of-range values return -1 with `overflow` set and no exception. Only a pending error
    // separates a real -1 from a failure.
    const long long s = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (s == -1 && PyErr_Occurred()) fail_conversion("converting an integer", field_name);
    // The kind's values from the kind table; a value outside the integers
    // (which the caller never passes) takes the signed 64-bit range.
    const KindRow& row = kind_row(kind);
    const IntegerRange range = row.family == KindFamily::Integer ? row.range : integer_range(64, true);
    // Only ranges reaching past INT64_MAX take the unsigned path. There, PyLong_AsUnsignedLongLong
    // itself raises OverflowError for negatives and for values above 2^64-1.
    if (range.max > static_cast<std::uint64_t>(INT64_MAX)) {
        result.is_unsigned = true;
        const unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
        // -1 cast to unsigned is UINT64_MAX, a legal value, so a pending error must also be
        // present.
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred())
            fail_conversion("converting an unsigned 64-bit integer", field_name);
        result.unsigned_value = u;
        return result;
    }
    const std::int64_t lo = range.min;
    const std::uint64_t hi = range.max;
    // For a range of 0..255, s = 256 fails on `hi` and s = -1 fails on `lo`. The `s >= 0` guard
    // keeps a negative from being cast into a huge unsigned value.
    if (overflow != 0 || s < lo || (s >= 0 && static_cast<std::uint64_t>(s) > hi)) {
        // The range check raised nothing itself, so an OverflowError is set for fail_conversion's
        // message to name.
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        fail_conversion("converting an integer", field_name);
    }
    // The value counts as unsigned when the range starts at 0. Both fields are filled, so a caller
    // can read either one.
    result.is_unsigned = lo == 0;
    result.signed_value = s;
    result.unsigned_value = static_cast<std::uint64_t>(s);
    return result;
}

double float_of(PyObject* value, std::string_view field_name) {
    const double d = PyFloat_AsDouble(value);
    // -1.0 is a valid float, so only a pending error marks a failure.
    if (d == -1.0 && PyErr_Occurred()) fail_conversion("converting a float", field_name);
    return d;
}

bool bool_of(PyObject* value, std::string_view field_name) {
    // Only True and False pass; the ints 0 and 1 are rejected.
    if (!PyBool_Check(value)) {
        set_conversion_error(value, "PyBool");
        fail_conversion("converting a bool", field_name);
    }
    return value == Py_True;
}

std::string_view text_of(PyObject* value, std::string_view field_name) {
    auto text = convert_text(value);
    // An empty result fails the call; any Python error left pending goes into the message.
    if (!text) fail_conversion("converting a string", field_name);
    return *text;
}

const std::uint8_t* builtin_of(PyObject* value, ValueTag tag, std::string_view field_name) {
    const std::uint8_t* raw = builtin_bytes(value, tag);
    if (raw == nullptr) {
        // builtin_bytes sets no error, so one is set naming the expected type.
        set_conversion_error(value, builtin_name(tag));
        fail_conversion("converting a built-in value", field_name);
    }
    return raw;
}

std::optional<std::int64_t> exact_int(PyObject* value) {
    // bool is a subclass of int, so True passes this check and yields 1.
    if (!PyLong_Check(value)) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // Ints outside the signed 64-bit range give nothing, with the overflow error cleared.
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> byte_sequence(PyObject* value) {
    if (PyBytes_Check(value))
        return std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    auto items = walk::sequence_items(value);
    if (!items) return std::nullopt;
    std::string bytes;
    // The snapshot is a tuple, so its items are read with the tuple macros.
    const Py_ssize_t n = PyTuple_GET_SIZE(items->get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto b = try_u32(PyTuple_GET_ITEM(items->get(), i));
        // The first item that is not convertible or is above 255 rejects the whole value; [1, 256]
        // gives nothing.
        if (!b || *b > 255) return std::nullopt;
        bytes += static_cast<char>(*b);
    }
    return bytes;
}

PyRef container_items(const walk::Field& field, PyObject* value) {
    // Enumerated and Object fields demand a list; every other family takes any sequence.
    if (field.family == KindFamily::Enumerated || field.family == KindFamily::Object) {
        if (auto items = walk::list_items(value)) return std::move(*items);
        set_conversion_error(value, "PyList");
    } else {
        if (auto items = walk::sequence_items(value)) return std::move(*items);
        set_conversion_error(value, "Sequence");
    }
    // Reached only when neither snapshot succeeded, with the error set just above.
    fail_conversion("reading the list", field.name);
}

void report_missing(const walk::Field& field) {
    // For a non-String field, any missing attribute fails the call.
    if (field.kind() != Kind::String) fail_conversion("reading the attribute", field.name);
    // For a String field, an error other than AttributeError propagates as the Python exception
    // already set.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
    PyErr_Clear();
    // A missing String field is only warned about, and the rendering goes on.
    ZU_WARN(log::kJson, "Field missing from class: ", field.name);
}

void warn_not_string(PyObject* value) {
    // Both placeholders report a failing str() as Err text rather than throwing.
    ZU_WARN(log::kJson, "Not a valid value type found for string: ", ok_str(value), "(", ok_type_str(value), ")");
}

void warn_unexpected(PyObject* value, std::string_view where) {
    // The type is shown plainly here, not wrapped in Ok(...) as in warn_not_string.
    ZU_WARN(log::kJson, "Unexpected value: ", ok_str(value), "(", type_str(value), ") ", where);
}

}  // namespace zuclass::py::rendering
