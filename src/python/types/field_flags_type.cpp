/*
 * Exposes a field's 32-bit flag word to Python as FieldFlags, an object that holds only that word.
 * Values come from the constructor (None, an unsigned int, a '|'-separated string of flag names,
 * or another FieldFlags), from one static constructor per entry of kFlagNames, or from C++ through
 * make_field_flags. Or, and, xor and invert each return a new FieldFlags, while int() and repr()
 * give the raw word and its formatted text. Equality accepts an int or a FieldFlags. The type is
 * built on first use and cached in g_type, which is_flags reads, so no object counts as a
 * FieldFlags before then.
 */
#include "python/types/field_flags_type.hpp"

#include <functional>
#include <utility>

#include "core/schema/field_flags.hpp"
#include "python/plumbing/binding.hpp"

namespace zuclass::py {

namespace {

// The instance layout is the Python object header followed by the word, and the type's instance
// size is sizeof this struct.
struct FieldFlagsObject {
    PyObject_HEAD
    std::uint32_t word;
};

PyTypeObject* g_type = nullptr;

// Before the type exists, nothing can be an instance of it, so a null g_type answers false without
// building the type.
bool is_flags(PyObject* obj) { return g_type != nullptr && PyObject_TypeCheck(obj, g_type); }
std::uint32_t word_of(PyObject* obj) { return reinterpret_cast<FieldFlagsObject*>(obj)->word; }

// If tp_alloc fails, nullptr is returned with its error and no word is written.
PyObject* alloc_flags(PyTypeObject* type, std::uint32_t word) {
    PyObject* obj = type->tp_alloc(type, 0);
    if (obj != nullptr) reinterpret_cast<FieldFlagsObject*>(obj)->word = word;
    return obj;
}

// "SAVE | COPY": names split at '|', each stripped like str.strip().
std::optional<std::uint32_t> parse_flag_string(PyObject* text) {
    PyRef bar = PyRef::steal(PyUnicode_FromString("|"));
    // A maxsplit of -1 splits at every bar. For example, "SAVE | COPY" gives "SAVE " and " COPY",
    // which strip to "SAVE" and "COPY".
    PyRef pieces = PyRef::steal(bar ? PyUnicode_Split(text, bar.get(), -1) : nullptr);
    if (!pieces) return std::nullopt;
    std::uint32_t word = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pieces.get()); ++i) {
        PyRef piece = PyRef::steal(PyObject_CallMethod(PyList_GET_ITEM(pieces.get(), i), "strip", nullptr));
        if (!piece) return std::nullopt;
        Py_ssize_t size = 0;
        const char* name = PyUnicode_AsUTF8AndSize(piece.get(), &size);
        auto value = name ? flag_value(std::string_view(name, static_cast<std::size_t>(size))) : std::nullopt;
        if (!value) {
            PyErr_Clear();  // a piece with a lone surrogate is just not a flag name
            PyErr_Format(PyExc_RuntimeError, "Received an invalid flag by name of: %U", piece.get());
            return std::nullopt;
        }
        // Bits are ORed together, so a repeated name adds nothing: "SAVE|SAVE" gives the same word
        // as "SAVE".
        word |= *value;
    }
    return word;
}

constexpr Signature kNew = constructor_sig("FieldFlags", {{"value", "None"}});

PyObject* field_flags_new(PyTypeObject* type, Args& args) {
    // args[0] is nullptr when the argument is left out, so an omitted value and None both give an
    // empty word.
    PyObject* value = args[0];
    std::uint32_t word = 0;
    if (value == nullptr || value == Py_None) {
        word = 0;
    } else if (auto number = try_u32(value)) {
        word = *number;
    } else if (PyUnicode_Check(value)) {
        auto parsed = parse_flag_string(value);
        if (!parsed) return nullptr;
        word = *parsed;
    } else if (is_flags(value)) {
        word = word_of(value);
    } else {
        return raise_runtime("expected FieldFlags|string|int but found: " + type_name(value));
    }
    // The object is allocated as `type`, the class the constructor was called on.
    return alloc_flags(type, word);
}

// One static constructor per named flag: FieldFlags.save() and so on.
constexpr auto kFlagSigs = [] {
    std::array<Signature, kFlagNames.size()> sigs{};
    for (std::size_t i = 0; i < kFlagNames.size(); ++i)
        sigs[i] = static_sig("FieldFlags", kFlagNames[i].constructor.data(), {});
    return sigs;
}();

template <std::size_t I>
PyObject* named_flag(PyObject*, Args&) {
    return make_field_flags(kFlagNames[I].value);
}

template <std::size_t I>
PyObject* named_flag_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return call_bound(kFlagSigs[I], &named_flag<I>, self, args, nargs, kw);
}

template <std::size_t... I>
void add_named_flags(TypeBuilder& builder, std::index_sequence<I...>) {
    (builder.method(make_method_def(kFlagSigs[I], &named_flag_entry<I>)), ...);
}

// f | x, f & x, f ^ x: x is an unsigned 32-bit integer or a FieldFlags.
// No reflected forms: with a non-FieldFlags on the left the interpreter
// raises its own TypeError.
template <class Op>
PyObject* binary_op(PyObject* left, PyObject* right) {
    return guarded_object([&]() -> PyObject* {
        if (!is_flags(left)) Py_RETURN_NOTIMPLEMENTED;
        std::uint32_t other;
        if (auto number = try_u32(right))
            other = *number;
        else if (is_flags(right))
            other = word_of(right);
        else {
            std::string text = "expected FieldFlags|int but found: " + type_name(right);
            PyErr_SetString(PyExc_OSError, text.c_str());
            return nullptr;
        }
        // Worked example: FieldFlags(0b0101) ^ 0b0011 yields FieldFlags(0b0110), a new object,
        // while the left operand keeps its own word.
        return make_field_flags(Op{}(word_of(left), other));
    });
}

PyObject* flags_invert(PyObject* self) {
    // Masking with kNamedFlagBits drops any bit outside the named flags, so ~~f gives back f only
    // when f has no bits outside that mask.
    return guarded_object([&] { return make_field_flags(~word_of(self) & kNamedFlagBits); });
}

PyObject* flags_int(PyObject* self) {
    return guarded_object([&] { return to_py(word_of(self)); });
}

PyObject* flags_repr(PyObject* self) {
    return guarded_object([&] { return to_py_text(format_field_flags(word_of(self))); });
}

PyObject* flags_richcompare(PyObject* self, PyObject* other, int op) {
    return guarded_object([&]() -> PyObject* {
        // Only == and != are handled, so < between two FieldFlags raises TypeError.
        if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
        bool equal = false;
        if (auto number = try_u32(other))
            equal = *number == word_of(self);
        else if (is_flags(other))
            equal = word_of(other) == word_of(self);
        // Any other type compares unequal instead of returning NotImplemented. Strings are not
        // parsed here, so f == "SAVE" is False and f != "SAVE" is True.
        return PyBool_FromLong(equal == (op == Py_EQ));
    });
}

PyTypeObject* make_type() {
    TypeBuilder builder("FieldFlags", sizeof(FieldFlagsObject));
    builder.constructor<kNew, field_flags_new>()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&flags_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&flags_repr))
        .slot(Py_tp_richcompare, reinterpret_cast<void*>(&flags_richcompare))
        .slot(Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented))
        .slot(Py_nb_or, reinterpret_cast<void*>(&binary_op<std::bit_or<std::uint32_t>>))
        .slot(Py_nb_and, reinterpret_cast<void*>(&binary_op<std::bit_and<std::uint32_t>>))
        .slot(Py_nb_xor, reinterpret_cast<void*>(&binary_op<std::bit_xor<std::uint32_t>>))
        .slot(Py_nb_invert, reinterpret_cast<void*>(&flags_invert))
        .slot(Py_nb_int, reinterpret_cast<void*>(&flags_int));
    // The named static constructors are added after the slots, in kFlagNames order.
    add_named_flags(builder, std::make_index_sequence<kFlagNames.size()>{});
    return builder.build();
}

}  // namespace

PyTypeObject* field_flags_type() { return lazy_type(g_type, make_type); }

PyObject* make_field_flags(std::uint32_t word) {
    PyTypeObject* type = field_flags_type();
    // The type is built on first call if needed. If building fails, nullptr is returned and
    // nothing is allocated.
    return type == nullptr ? nullptr : alloc_flags(type, word);
}

}  // namespace zuclass::py
