/*
 * Defines a Python type for each built-in value kind of the kind table, each an instance holding a
 * fixed array of raw bytes the size of Value::raw. kBuiltins is computed at compile time from the
 * kind rows. builtin_type maps a tag to an index and then to a template instantiation, whose type
 * is built on first request and recorded in g_types. Constructors and component setters convert
 * Python arguments into component bytes; getters, str and repr read them back. make_builtin and
 * builtin_bytes move bytes between stored values and these Python objects.
 */
#include "python/types/builtin_values.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "core/text/json_text.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

// There is one entry per built-in kind. It holds the kind, its display name, its value tag, its
// component shape (count, component kind, names) and its constructor signature.
struct BuiltinDesc {
    Kind kind = Kind::Unknown;
    const char* name = nullptr;
    ValueTag tag = ValueTag::None;
    BuiltinShape shape;
    Signature ctor;
};

using Raw = std::array<std::uint8_t, sizeof(Value::raw)>;

// The constructor takes the components, except for the two types built from
// one aggregate argument.
constexpr BuiltinDesc describe(const KindRow& row) {
    // Starts from an empty constructor signature named after the kind; parameters are appended
    // below.
    BuiltinDesc d{row.kind, row.name.data(), row.tag, row.shape, constructor_sig(row.name.data(), {})};
    Signature& ctor = d.ctor;
    if (row.kind == Kind::Matrix3x3) {
        ctor.params[ctor.count++] = Param{"data", nullptr};
    } else if (row.kind == Kind::UUniqueID) {
        ctor.params[ctor.count++] = Param{"bytes", nullptr};
    } else {
        // A shape with the names x, y and z gets the constructor (x, y, z).
        for (int i = 0; i < row.shape.count; ++i) ctor.params[ctor.count++] = Param{row.shape.names[i], nullptr};
    }
    // Every parameter is required; none has a default.
    ctor.required = ctor.count;
    return d;
}

// The count is computed at compile time so that the array below holds exactly the filtered rows.
constexpr std::size_t kBuiltinCount = static_cast<std::size_t>(
    std::count_if(kind_rows().begin(), kind_rows().end(),
                  [](const KindRow& row) { return row.family == KindFamily::Builtin; }));

// One per built-in kind, in the kinds' order.
constexpr std::array<BuiltinDesc, kBuiltinCount> kBuiltins = [] {
    std::array<BuiltinDesc, kBuiltinCount> all{};
    std::size_t n = 0;
    // n advances only on Builtin rows, so kBuiltins[i] is the i-th built-in kind in table order.
    for (const KindRow& row : kind_rows())
        if (row.family == KindFamily::Builtin) all[n++] = describe(row);
    return all;
}();

// Each entry stays null until type_at<I> builds that type. desc_of compares instances against
// these pointers.
std::array<PyTypeObject*, kBuiltinCount> g_types{};

// A linear search by tag; -1 for a tag with no built-in entry.
int index_of(ValueTag tag) {
    for (int i = 0; i < static_cast<int>(kBuiltins.size()); ++i)
        if (kBuiltins[i].tag == tag) return i;
    return -1;
}

Raw& raw_of(PyObject* obj) { return native<Raw>(obj); }

// ------------------------------------------------------------ conversions

// Converts a Python value to one component of scalar kind `type`; sets the
// exception (without the argument prefix) on failure.
bool convert_component(Kind type, PyObject* value, std::uint8_t* out) {
    const KindRow& row = kind_row(type);
    // Real components are always stored as 4-byte floats. The double is narrowed, so 0.1 is kept
    // as its nearest float.
    if (row.family == KindFamily::Real) {
        const double d = PyFloat_AsDouble(value);
        if (d == -1.0 && PyErr_Occurred()) return false;
        const float f = static_cast<float>(d);
        std::memcpy(out, &f, 4);
        return true;
    }
    auto v = convert_i64(value);
    if (!v) return false;
    // For a component range of 0..255, 300 or -1 raises OverflowError. The `*v > 0` guard keeps a
    // negative from being cast into a huge unsigned value.
    if (*v < row.range.min || (*v > 0 && static_cast<std::uint64_t>(*v) > row.range.max)) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    const auto bits = static_cast<std::uint64_t>(*v);
    std::memcpy(out, &bits, row.bytes);  // the low bytes, the host being little-endian
    return true;
}

PyObject* component_to_py(Kind type, const std::uint8_t* raw, int i) {
    if (kind_row(type).family == KindFamily::Real) return PyFloat_FromDouble(component_float(raw, i));
    return PyLong_FromLongLong(component_int(type, raw, i));
}

// A sequence of exactly `length` items, or the errors for anything else.
std::optional<Py_ssize_t> sequence_of(PyObject* obj, Py_ssize_t length) {
    // A non-sequence gets the standard conversion error naming "Sequence".
    if (!PySequence_Check(obj)) {
        set_conversion_error(obj, "Sequence");
        return std::nullopt;
    }
    const Py_ssize_t size = PySequence_Size(obj);
    // A negative size means the size query raised, and its error stays set.
    if (size < 0) return std::nullopt;
    if (size != length) {
        // For example, "expected a sequence of length 3 (got 2)".
        PyErr_Format(PyExc_ValueError, "expected a sequence of length %zd (got %zd)", length, size);
        return std::nullopt;
    }
    return size;
}

bool convert_items(PyObject* seq, Py_ssize_t length, Kind type, std::uint8_t* out) {
    if (!sequence_of(seq, length)) return false;
    const int width = kind_row(type).bytes;
    // Item i lands at out + i * width. The first failure stops the loop, leaving earlier items
    // written and the rest untouched.
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(seq, i));
        if (!item || !convert_component(type, item.get(), out + i * width)) return false;
    }
    return true;
}

// ------------------------------------------------------------- text forms

const BuiltinDesc& desc_of(PyObject* obj) {
    // Matches the exact type pointer of each built type. An object of no built-in type throws
    // InternalFailure.
    for (int i = 0; i < static_cast<int>(kBuiltins.size()); ++i)
        if (g_types[i] == Py_TYPE(obj)) return kBuiltins[i];
    throw InternalFailure("not a built-in value");
}

PyObject* builtin_str(PyObject* self) {
    return guarded_object([&] { return to_py_text(builtin_text(desc_of(self).kind, raw_of(self).data())); });
}

PyObject* builtin_repr(PyObject* self) {
    return guarded_object([&] {
        const BuiltinDesc& d = desc_of(self);
        const Raw& raw = raw_of(self);
        TextBuffer text;
        JsonWriter w(JsonWriter::Layout::Compact, text);
        w.begin_object();
        // For UUniqueID, an "inner" member with the UUID text comes first, followed by whatever
        // components its shape names.
        if (d.kind == Kind::UUniqueID) {
            w.key("inner");
            w.string(uuid_text(raw.data()));
        }
        for (int i = 0; i < d.shape.count; ++i) {
            w.key(d.shape.names[i]);
            // Real components are written as f32; the others as integers.
            if (kind_row(d.shape.type).family == KindFamily::Real)
                w.f32(component_float(raw.data(), i));
            else
                w.integer(component_int(d.shape.type, raw.data(), i));
        }
        w.end_object();
        return to_py_text(text.view());
    });
}

// --------------------------------------------------------- construction

PyObject* alloc_builtin(PyTypeObject* type, const Raw& raw) { return new_native<Raw>(type, raw); }

template <int I>
PyObject* builtin_new(PyTypeObject* type, Args& args) {
    constexpr const BuiltinDesc& d = kBuiltins[I];
    // Zero-initialized, so any bytes past the components stay zero.
    Raw raw{};
    if constexpr (d.kind == Kind::Matrix3x3) {
        // Row n gives the components whose names end in n.
        PyObject* data = args[0];
        if (!sequence_of(data, 3)) {
            reword_argument_error("data", true);
            return nullptr;
        }
        // The matrix is stored row after row. With 4-byte components a row takes 12 bytes, so row
        // 2 starts at byte 24.
        const int row_bytes = 3 * kind_row(d.shape.type).bytes;
        for (Py_ssize_t row = 0; row < 3; ++row) {
            PyRef items = PyRef::steal(PySequence_GetItem(data, row));
            if (!items || !convert_items(items.get(), 3, d.shape.type, raw.data() + row_bytes * row)) {
                reword_argument_error("data", true);
                return nullptr;
            }
        }
    } else if constexpr (d.kind == Kind::UUniqueID) {
        std::uint8_t b[16];
        // Exactly 16 items, each range-checked as a U8 (0..255).
        if (!convert_items(args[0], 16, Kind::U8, b)) {
            reword_argument_error("bytes", true);
            return nullptr;
        }
        // The first group of four and the next two groups of two are stored
        // reversed; the last eight bytes stay in place.
        static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        // For bytes 00 01 02 … 0f, raw starts 03 02 01 00 05 04 07 06 08 09 ….
        for (int i = 0; i < 16; ++i) raw[i] = b[kOrder[i]];
    } else {
        const int width = kind_row(d.shape.type).bytes;
        for (int i = 0; i < d.shape.count; ++i) {
            // The arguments come in shape order, and the first failing one is named in the error.
            if (!convert_component(d.shape.type, args[i], raw.data() + i * width)) {
                reword_argument_error(d.shape.names[i], true);
                return nullptr;
            }
        }
    }
    return alloc_builtin(type, raw);
}

template <int I>
PyObject* builtin_new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // The Python arguments are bound against the kind's signature, then handed to builtin_new<I>.
    return construct_bound(kBuiltins[I].ctor, &builtin_new<I>, type, args, kwargs);
}

// One accessor per component; the closure points at its description.
struct Accessor {
    // Used as the argument name when a setter's error is reworded.
    const char* name;
    Kind type;
    // The component's position within the raw bytes.
    int index;
};

PyObject* get_component(PyObject* self, void* closure) {
    return guarded_object([&] {
        // The closure is the Accessor that make_type stored for this component.
        const auto* c = static_cast<const Accessor*>(closure);
        return component_to_py(c->type, raw_of(self).data(), c->index);
    });
}

int set_component(PyObject* self, PyObject* value, void* closure) {
    return guarded(
        [&]() -> int {
            const auto* c = static_cast<const Accessor*>(closure);
            // A null value means `del`, which is refused.
            if (value == nullptr) {
                PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
                return -1;
            }
            const int width = kind_row(c->type).bytes;
            std::uint8_t converted[4];
            // Converting into a separate buffer first means a failed assignment leaves the stored
            // bytes unchanged.
            if (!convert_component(c->type, value, converted)) {
                reword_argument_error(c->name, true);
                return -1;
            }
            std::memcpy(raw_of(self).data() + c->index * width, converted, width);
            return 0;
        },
        -1);
}

// Copies: an instance of the same type holding the same bytes (values are
// mutable, so a copy is a new instance; nothing inside is shared, so a
// deep copy is a copy). Beyond the specified surface: registered after it.
template <int I>
struct CopySignatures {
    // The per-kind struct gives each signature static storage, so it can serve as a template
    // argument of method_def.
    static constexpr Signature copy = method_sig(kBuiltins[I].name, "__copy__", {});
    static constexpr Signature deepcopy = method_sig(kBuiltins[I].name, "__deepcopy__", {{"memo"}});
};

// Both __copy__ and __deepcopy__ use this; the memo argument is accepted and not read.
PyObject* builtin_copy(PyObject* self, Args&) { return alloc_builtin(Py_TYPE(self), raw_of(self)); }

template <int I>
PyTypeObject* make_type() {
    constexpr const BuiltinDesc& d = kBuiltins[I];
    // A deque keeps pointers to earlier Accessors valid as more are pushed, and the getset
    // closures point at them.
    static std::deque<Accessor> components;
    auto* getset = new std::vector<PyGetSetDef>();  // kept: the type points into it
    for (int i = 0; i < d.shape.count; ++i) {
        const char* name = d.shape.names[i];
        components.push_back(Accessor{name, d.shape.type, i});
        getset->push_back(PyGetSetDef{name, &get_component, &set_component, nullptr, &components.back()});
    }
    // CPython requires the null entry that ends the getset table.
    getset->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    TypeBuilder builder(d.name, sizeof(NativeObject<Raw>));
    builder.constructor(d.ctor, &builtin_new_slot<I>)
        .slot(Py_tp_str, reinterpret_cast<void*>(&builtin_str))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&builtin_repr));
    // A kind with no components gets no getset slot.
    if (d.shape.count > 0) builder.slot(Py_tp_getset, getset->data());
    builder.method(method_def<CopySignatures<I>::copy, builtin_copy>())
        .method(method_def<CopySignatures<I>::deepcopy, builtin_copy>());
    return builder.build();
}

template <int I>
PyTypeObject* type_at() {
    // g_types[I] is handed over as the slot that holds the type once make_type<I> has built it.
    return lazy_type(g_types[I], make_type<I>);
}

template <std::size_t... I>
PyTypeObject* type_for_index(int index, std::index_sequence<I...>) {
    PyTypeObject* result = nullptr;
    (void)((static_cast<int>(I) == index && (result = type_at<I>(), true)) || ...);
    return result;
}

}  // namespace

PyTypeObject* builtin_type(ValueTag tag) {
    const int index = index_of(tag);
    // An unknown tag throws instead of returning null.
    if (index < 0) throw InternalFailure("no built-in type for this value");
    return type_for_index(index, std::make_index_sequence<kBuiltins.size()>{});
}

const char* builtin_name(ValueTag tag) {
    const KindRow* row = builtin_row(tag);
    return row == nullptr ? "?" : row->name.data();
}

PyObject* make_builtin(ValueTag tag, const std::uint8_t* raw) {
    PyTypeObject* type = builtin_type(tag);
    // A null type here propagates a failed type build to the caller.
    if (type == nullptr) return nullptr;
    Raw stored{};
    // Only builtin_size(tag) bytes are copied; the remainder of the array stays zero.
    std::memcpy(stored.data(), raw, builtin_size(tag));
    return alloc_builtin(type, stored);
}

const std::uint8_t* builtin_bytes(PyObject* obj, ValueTag tag) {
    PyTypeObject* type = builtin_type(tag);
    // Requires the exact type for this tag; any other object gives null without setting an error.
    if (type == nullptr || Py_TYPE(obj) != type) return nullptr;
    return raw_of(obj).data();
}

// These getters build or fetch the types by fixed tag through builtin_type.
PyTypeObject* vector3d_type() { return builtin_type(ValueTag::Vector3D); }
PyTypeObject* point_float_type() { return builtin_type(ValueTag::PointFloat); }
PyTypeObject* point_int_type() { return builtin_type(ValueTag::PointInt); }
PyTypeObject* point_uint_type() { return builtin_type(ValueTag::PointUInt); }
PyTypeObject* rect_float_type() { return builtin_type(ValueTag::RectFloat); }
PyTypeObject* rect_int_type() { return builtin_type(ValueTag::RectInt); }
PyTypeObject* rect_uint_type() { return builtin_type(ValueTag::RectUInt); }
PyTypeObject* size_int_type() { return builtin_type(ValueTag::SizeInt); }
PyTypeObject* size_uint_type() { return builtin_type(ValueTag::SizeUInt); }
PyTypeObject* size_float_type() { return builtin_type(ValueTag::SizeFloat); }
PyTypeObject* uunique_id_type() { return builtin_type(ValueTag::UUniqueID); }
PyTypeObject* color_type() { return builtin_type(ValueTag::Color); }
PyTypeObject* matrix3x3_type() { return builtin_type(ValueTag::Matrix3x3); }

}  // namespace zuclass::py
