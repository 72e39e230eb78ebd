/*
 * Represents the game edition in Python as Mode, whose two instances, Mode.Velmor and Mode.Quorin,
 * are made when the type is built and placed in its dict. No constructor is registered, so C++
 * code gets those shared instances through mode_instance and reads an argument's edition through
 * mode_value. Each instance stores one Edition. Its integer value is what int() returns and what
 * equality compares, so a Mode equals another Mode of the same edition or an int of that value.
 * The type and both instances are created on the first call of mode_type and kept in g_type and
 * g_instances.
 */
#include "python/types/mode_type.hpp"

#include "python/plumbing/binding.hpp"

namespace zuclass::py {

namespace {

struct ModeObject {
    PyObject_HEAD
    Edition edition;
};

PyTypeObject* g_type = nullptr;
// Indexed by the Edition's integer value, so each edition stored here must convert to 0 or 1.
PyObject* g_instances[2] = {nullptr, nullptr};

// Any edition other than Quorin prints as Mode.Velmor.
const char* mode_text(Edition e) { return e == Edition::Quorin ? "Mode.Quorin" : "Mode.Velmor"; }

PyObject* mode_repr(PyObject* self) {
    return guarded_object(
        [&] { return PyUnicode_FromString(mode_text(reinterpret_cast<ModeObject*>(self)->edition)); });
}

PyObject* mode_int(PyObject* self) {
    return guarded_object([&] {
        return PyLong_FromLong(static_cast<long>(reinterpret_cast<ModeObject*>(self)->edition));
    });
}

// Equal to a Mode of the same edition or to an integer of the same value;
// anything else is left to the interpreter (identity).
PyObject* mode_richcompare(PyObject* self, PyObject* other, int op) {
    return guarded_object([&]() -> PyObject* {
        if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
        const auto mine = static_cast<std::int64_t>(reinterpret_cast<ModeObject*>(self)->edition);
        std::int64_t theirs;
        // A Mode is checked before an int, so another Mode compares by its edition. For example,
        // Mode.Quorin == int(Mode.Quorin) is True.
        if (auto e = mode_value(other))
            theirs = static_cast<std::int64_t>(*e);
        else if (auto i = try_i64(other))
            theirs = *i;
        else
            Py_RETURN_NOTIMPLEMENTED;
        return PyBool_FromLong((mine == theirs) == (op == Py_EQ));
    });
}

PyTypeObject* make_mode_type() {
    PyTypeObject* type = TypeBuilder("Mode", sizeof(ModeObject))
                             .slot(Py_tp_repr, reinterpret_cast<void*>(&mode_repr))
                             .slot(Py_tp_str, reinterpret_cast<void*>(&mode_repr))
                             .slot(Py_tp_richcompare, reinterpret_cast<void*>(&mode_richcompare))
                             .slot(Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented))
                             .slot(Py_nb_int, reinterpret_cast<void*>(&mode_int))
                             .build();
    if (type == nullptr) return nullptr;
    const std::pair<const char*, Edition> members[] = {{"Velmor", Edition::Velmor},
                                                       {"Quorin", Edition::Quorin}};
    for (const auto& [name, edition] : members) {
        PyObject* obj = type->tp_alloc(type, 0);
        if (obj == nullptr) return nullptr;
        reinterpret_cast<ModeObject*>(obj)->edition = edition;
        g_instances[static_cast<int>(edition)] = obj;  // kept for the process
        // The type is immutable: the two members go straight into its dict.
        if (PyDict_SetItemString(type->tp_dict, name, obj) < 0) return nullptr;
    }
    // tp_dict was changed directly, so PyType_Modified clears the type's attribute cache and
    // lookups then find the two new members.
    PyType_Modified(type);
    return type;
}

}  // namespace

PyTypeObject* mode_type() { return lazy_type(g_type, make_mode_type); }

std::optional<Edition> mode_value(PyObject* obj) {
    PyTypeObject* type = mode_type();
    if (type == nullptr) {
        // The error from building the type is cleared here, so a caller sees only "not a Mode".
        PyErr_Clear();
        return std::nullopt;
    }
    if (!PyObject_TypeCheck(obj, type)) return std::nullopt;
    return reinterpret_cast<ModeObject*>(obj)->edition;
}

PyObject* mode_instance(Edition edition) {
    // Calling mode_type first makes sure the instances exist before g_instances is read. The
    // INCREF gives the caller its own reference, while the array keeps its own.
    if (mode_type() == nullptr) return nullptr;
    PyObject* obj = g_instances[static_cast<int>(edition)];
    Py_INCREF(obj);
    return obj;
}

}  // namespace zuclass::py
