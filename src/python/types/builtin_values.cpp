#include "python/types/builtin_values.hpp"

#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "core/text/float_text.hpp"
#include "core/text/json_text.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

struct BuiltinDesc {
    const char* name;
    ValueTag tag;
    Component elem;
    int count;  // components (UUniqueID: 0, it has none exposed)
    std::array<const char*, 9> components;
    Signature ctor;
};

using Raw = std::array<std::uint8_t, 36>;

constexpr BuiltinDesc desc(const char* name, ValueTag tag, Component elem, std::initializer_list<const char*> names) {
    BuiltinDesc d{name, tag, elem, 0, {}, {}};
    for (const char* n : names) d.components[d.count++] = n;
    std::initializer_list<Param> none{};
    d.ctor = constructor_sig(name, none);
    for (int i = 0; i < d.count; ++i) {
        d.ctor.params[i] = Param{d.components[i], nullptr};
    }
    d.ctor.count = d.count;
    d.ctor.required = d.count;
    return d;
}

// In module registration order.
constexpr std::array<BuiltinDesc, 13> kBuiltins = [] {
    std::array<BuiltinDesc, 13> all = {
        desc("Vector3D", ValueTag::Vector3D, Component::F32, {"x", "y", "z"}),
        desc("PointFloat", ValueTag::PointFloat, Component::F32, {"x", "y"}),
        desc("PointInt", ValueTag::PointInt, Component::I32, {"x", "y"}),
        desc("PointUInt", ValueTag::PointUInt, Component::U32, {"x", "y"}),
        desc("RectFloat", ValueTag::RectFloat, Component::F32, {"left", "top", "right", "bottom"}),
        desc("RectInt", ValueTag::RectInt, Component::I32, {"left", "top", "right", "bottom"}),
        desc("RectUInt", ValueTag::RectUInt, Component::U32, {"left", "top", "right", "bottom"}),
        desc("SizeInt", ValueTag::SizeInt, Component::I32, {"x", "y"}),
        desc("SizeUInt", ValueTag::SizeUInt, Component::U32, {"x", "y"}),
        desc("SizeFloat", ValueTag::SizeFloat, Component::F32, {"x", "y"}),
        desc("UUniqueID", ValueTag::UUniqueID, Component::U8, {}),
        desc("Color", ValueTag::Color, Component::U8, {"r", "g", "b", "a"}),
        desc("Matrix3x3", ValueTag::Matrix3x3, Component::F32,
             {"x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"}),
    };
    // Two constructors take one aggregate argument instead of components.
    all[10].ctor.params[0] = Param{"bytes", nullptr};
    all[10].ctor.count = all[10].ctor.required = 1;
    all[12].ctor.params[0] = Param{"data", nullptr};
    all[12].ctor.count = all[12].ctor.required = 1;
    return all;
}();

constexpr int kUUniqueID = 10;
constexpr int kMatrix = 12;

std::array<PyTypeObject*, 13> g_types{};

int elem_size(Component e) { return e == Component::U8 ? 1 : 4; }

int index_of(ValueTag tag) {
    for (int i = 0; i < static_cast<int>(kBuiltins.size()); ++i)
        if (kBuiltins[i].tag == tag) return i;
    return -1;
}

Raw& raw_of(PyObject* obj) { return native<Raw>(obj); }

// ------------------------------------------------------------ conversions

// Converts a Python value to one component; sets the exception (without
// the argument prefix) on failure.
bool convert_elem(Component elem, PyObject* value, std::uint8_t* out) {
    if (elem == Component::F32) {
        const double d = PyFloat_AsDouble(value);
        if (d == -1.0 && PyErr_Occurred()) return false;
        const float f = static_cast<float>(d);
        std::memcpy(out, &f, 4);
        return true;
    }
    auto v = convert_i64(value);
    if (!v) return false;
    std::int64_t lo = 0, hi = 255;
    if (elem == Component::I32) lo = INT32_MIN, hi = INT32_MAX;
    if (elem == Component::U32) hi = UINT32_MAX;
    if (*v < lo || *v > hi) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    if (elem == Component::U8) {
        *out = static_cast<std::uint8_t>(*v);
    } else {
        const auto w = static_cast<std::uint32_t>(*v);
        std::memcpy(out, &w, 4);
    }
    return true;
}

PyObject* elem_to_py(Component elem, const std::uint8_t* p) {
    std::uint32_t w = 0;
    if (elem != Component::U8) std::memcpy(&w, p, 4);
    switch (elem) {
        case Component::U8: return PyLong_FromLong(*p);
        case Component::I32: return PyLong_FromLong(static_cast<std::int32_t>(w));
        case Component::U32: return PyLong_FromUnsignedLong(w);
        case Component::F32: {
            float f;
            std::memcpy(&f, &w, 4);
            return PyFloat_FromDouble(f);
        }
    }
    return nullptr;
}

// A sequence of exactly `length` items, or the errors for anything else.
std::optional<Py_ssize_t> sequence_of(PyObject* obj, Py_ssize_t length) {
    if (!PySequence_Check(obj)) {
        set_conversion_error(obj, "Sequence");
        return std::nullopt;
    }
    const Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) return std::nullopt;
    if (size != length) {
        PyErr_Format(PyExc_ValueError, "expected a sequence of length %zd (got %zd)", length, size);
        return std::nullopt;
    }
    return size;
}

bool convert_items(PyObject* seq, Py_ssize_t length, Component elem, std::uint8_t* out) {
    if (!sequence_of(seq, length)) return false;
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(seq, i));
        if (!item || !convert_elem(elem, item.get(), out + i * elem_size(elem))) return false;
    }
    return true;
}

// ------------------------------------------------------------- text forms


const BuiltinDesc& desc_of(PyObject* obj) {
    for (int i = 0; i < static_cast<int>(kBuiltins.size()); ++i)
        if (g_types[i] == Py_TYPE(obj)) return kBuiltins[i];
    throw InternalFailure("not a built-in value");
}

PyObject* builtin_str(PyObject* self) {
    return guarded_object([&] {
        const BuiltinDesc& d = desc_of(self);
        const Raw& raw = raw_of(self);
        std::string text = std::string(d.name) + " {";
        if (d.tag == ValueTag::UUniqueID) text += " inner: " + uuid_text(raw.data());
        for (int i = 0; i < d.count; ++i) {
            text += i ? ", " : " ";
            text += d.components[i];
            text += ": ";
            text += d.elem == Component::F32 ? display_f32(component_float(raw.data(), i)) : std::to_string(component_int(d.elem, raw.data(), i));
        }
        text += " }";
        return to_py_text(text);
    });
}

PyObject* builtin_repr(PyObject* self) {
    return guarded_object([&] {
        const BuiltinDesc& d = desc_of(self);
        const Raw& raw = raw_of(self);
        TextBuffer text;
        JsonWriter w(JsonWriter::Layout::Compact, text);
        w.begin_object();
        if (d.tag == ValueTag::UUniqueID) {
            w.key("inner");
            w.string(uuid_text(raw.data()));
        }
        for (int i = 0; i < d.count; ++i) {
            w.key(d.components[i]);
            if (d.elem == Component::F32)
                w.f32(component_float(raw.data(), i));
            else
                w.integer(component_int(d.elem, raw.data(), i));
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
    Raw raw{};
    if constexpr (I == kMatrix) {
        PyObject* data = args[0];
        if (!sequence_of(data, 3)) {
            reword_argument_error("data", true);
            return nullptr;
        }
        for (Py_ssize_t row = 0; row < 3; ++row) {
            PyRef items = PyRef::steal(PySequence_GetItem(data, row));
            if (!items || !convert_items(items.get(), 3, Component::F32, raw.data() + 12 * row)) {
                reword_argument_error("data", true);
                return nullptr;
            }
        }
    } else if constexpr (I == kUUniqueID) {
        std::uint8_t b[16];
        if (!convert_items(args[0], 16, Component::U8, b)) {
            reword_argument_error("bytes", true);
            return nullptr;
        }
        // The first group of four and the next two groups of two are stored
        // reversed; the last eight bytes stay in place.
        static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int i = 0; i < 16; ++i) raw[i] = b[kOrder[i]];
    } else {
        for (int i = 0; i < d.count; ++i) {
            if (!convert_elem(d.elem, args[i], raw.data() + i * elem_size(d.elem))) {
                reword_argument_error(d.components[i], true);
                return nullptr;
            }
        }
    }
    return alloc_builtin(type, raw);
}

template <int I>
PyObject* builtin_new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct_bound(kBuiltins[I].ctor, &builtin_new<I>, type, args, kwargs);
}

// One accessor per component; the closure points at its description.
struct Accessor {
    const char* name;
    Component elem;
    int offset;
};

PyObject* get_component(PyObject* self, void* closure) {
    return guarded_object([&] {
        const auto* c = static_cast<const Accessor*>(closure);
        return elem_to_py(c->elem, raw_of(self).data() + c->offset);
    });
}

int set_component(PyObject* self, PyObject* value, void* closure) {
    return guarded(
        [&]() -> int {
            const auto* c = static_cast<const Accessor*>(closure);
            if (value == nullptr) {
                PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
                return -1;
            }
            std::uint8_t converted[4];
            if (!convert_elem(c->elem, value, converted)) {
                reword_argument_error(c->name, true);
                return -1;
            }
            std::memcpy(raw_of(self).data() + c->offset, converted, elem_size(c->elem));
            return 0;
        },
        -1);
}

// Copies: an instance of the same type holding the same bytes (values are
// mutable, so a copy is a new instance; nothing inside is shared, so a
// deep copy is a copy). Beyond the specified surface: registered after it.
template <int I>
struct CopySignatures {
    static constexpr Signature copy = method_sig(kBuiltins[I].name, "__copy__", {});
    static constexpr Signature deepcopy = method_sig(kBuiltins[I].name, "__deepcopy__", {{"memo"}});
};

PyObject* builtin_copy(PyObject* self, Args&) { return alloc_builtin(Py_TYPE(self), raw_of(self)); }

template <int I>
PyTypeObject* make_type() {
    constexpr const BuiltinDesc& d = kBuiltins[I];
    static std::deque<Accessor> components;
    auto* getset = new std::vector<PyGetSetDef>();  // kept: the type points into it
    for (int i = 0; i < d.count; ++i) {
        components.push_back(Accessor{d.components[i], d.elem, i * elem_size(d.elem)});
        getset->push_back(PyGetSetDef{d.components[i], &get_component, &set_component, nullptr, &components.back()});
    }
    getset->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    TypeBuilder builder(d.name, sizeof(NativeObject<Raw>));
    builder.constructor(d.ctor, &builtin_new_slot<I>)
        .slot(Py_tp_str, reinterpret_cast<void*>(&builtin_str))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&builtin_repr));
    if (d.count > 0) builder.slot(Py_tp_getset, getset->data());
    builder.method(method_def<CopySignatures<I>::copy, builtin_copy>())
        .method(method_def<CopySignatures<I>::deepcopy, builtin_copy>());
    return builder.build();
}

template <int I>
PyTypeObject* type_at() {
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
    if (index < 0) throw InternalFailure("no built-in type for this value");
    return type_for_index(index, std::make_index_sequence<kBuiltins.size()>{});
}

BuiltinComponents builtin_components(ValueTag tag) {
    const int index = index_of(tag);
    if (index < 0) throw InternalFailure("no built-in type for this value");
    return BuiltinComponents{kBuiltins[index].components.data(), kBuiltins[index].count, kBuiltins[index].elem};
}

float component_float(const std::uint8_t* raw, int i) {
    float f;
    std::memcpy(&f, raw + 4 * i, 4);
    return f;
}

std::int64_t component_int(Component type, const std::uint8_t* raw, int i) {
    if (type == Component::U8) return raw[i];
    std::uint32_t w;
    std::memcpy(&w, raw + 4 * i, 4);
    return type == Component::I32 ? std::int64_t{static_cast<std::int32_t>(w)} : std::int64_t{w};
}

const char* builtin_name(ValueTag tag) {
    const int index = index_of(tag);
    return index < 0 ? "?" : kBuiltins[index].name;
}

PyObject* make_builtin(ValueTag tag, const std::uint8_t* raw) {
    PyTypeObject* type = builtin_type(tag);
    if (type == nullptr) return nullptr;
    Raw stored{};
    std::memcpy(stored.data(), raw, builtin_size(tag));
    return alloc_builtin(type, stored);
}

const std::uint8_t* builtin_bytes(PyObject* obj, ValueTag tag) {
    PyTypeObject* type = builtin_type(tag);
    if (type == nullptr || Py_TYPE(obj) != type) return nullptr;
    return raw_of(obj).data();
}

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
