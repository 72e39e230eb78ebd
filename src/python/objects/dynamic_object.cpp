/*
 * Builds the Python types for objects read through a class table and the helpers that create and
 * inspect them. A PyZUDynamicClass instance holds a shared context, a pointer to its ClassDef, an
 * instance dictionary with its attributes, and optional extras created only when needed.
 * Base-class methods walk the table's base links with a visited set, so a cyclic chain ends
 * instead of looping. into_base records where the walk began, so the derived object keeps that
 * visited set. UnknownClass wraps a class id, raw bytes and an optional size field, and
 * BaseIterator yields base-class names. Each type is built lazily on first request and cached.
 */
#include "python/objects/dynamic_object.hpp"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <structmember.h>

#include "python/plumbing/binding.hpp"
#include "python/types/field_flags_type.hpp"
#include "python/plumbing/registry.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

// Cached type objects stay null until the matching *_type() call builds them, which is why the
// is_* checks test for null before comparing types.
PyTypeObject* g_dynamic = nullptr;
PyTypeObject* g_unknown = nullptr;
PyTypeObject* g_base_iterator = nullptr;

// This is an unchecked cast, so callers must pass objects of the dynamic type; the UnknownClass
// and BaseIterator layouts differ.
DynamicObject* as_dynamic(PyObject* obj) { return reinterpret_cast<DynamicObject*>(obj); }
const ClassTable& table_of_object(PyObject* self) { return as_dynamic(self)->context->table(); }
const ClassDef& def_of(PyObject* self) { return *as_dynamic(self)->def; }

// ------------------------------------------------------------ lifecycle

int dynamic_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_dynamic(self)->dict);
    // Each instance holds a reference to its heap type (dealloc releases it), so the collector
    // must be able to see that edge.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int dynamic_clear(PyObject* self) {
    Py_CLEAR(as_dynamic(self)->dict);
    return 0;
}

void dynamic_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // The object is untracked before anything is torn down, so a collection cannot traverse a
    // half-destroyed object.
    PyObject_GC_UnTrack(self);
    if (as_dynamic(self)->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
    dynamic_clear(self);
    // context and extras were built with placement new in new_dynamic_object, and tp_free runs no
    // C++ destructors, so they are destroyed by hand here.
    as_dynamic(self)->context.~ContextPtr();
    as_dynamic(self)->extras.~unique_ptr();
    type->tp_free(self);
    // The type is released only after tp_free, because freeing may still need it.
    Py_DECREF(type);
}

// str, repr and iteration are the instance dictionary's.
PyObject* instance_dict(PyObject* self) {
    PyObject*& dict = as_dynamic(self)->dict;
    // dynamic_clear can leave dict null, so it is rebuilt here; if PyDict_New fails, this returns
    // nullptr with the Python error set.
    if (dict == nullptr) dict = PyDict_New();
    return dict;
}

PyObject* dynamic_str(PyObject* self) {
    return guarded_object([&]() -> PyObject* {
        PyObject* dict = instance_dict(self);
        return dict ? PyObject_Str(dict) : nullptr;
    });
}

PyObject* dynamic_repr(PyObject* self) {
    return guarded_object([&]() -> PyObject* {
        PyObject* dict = instance_dict(self);
        return dict ? PyObject_Repr(dict) : nullptr;
    });
}

PyObject* dynamic_iter(PyObject* self) {
    return guarded_object([&]() -> PyObject* {
        PyObject* dict = instance_dict(self);
        // Iterating an object yields (name, value) pairs rather than bare keys.
        if (dict == nullptr) return nullptr;
        // The live items view, as iter(obj.__dict__.items()) gives.
        PyRef items = PyRef::steal(PyObject_CallMethod(dict, "items", nullptr));
        return items ? PyObject_GetIter(items.get()) : nullptr;
    });
}

// --------------------------------------------------------------- methods

std::optional<std::string_view> class_name_text(const ClassTable& table, const ClassDef& def) {
    return table.strings.resolve(def.name);
}

PyObject* name_or_none(std::optional<std::string_view> name) { return name ? to_py_text(*name) : none(); }

// The classes of a chain from `start` up to `current`, which lies on it.
std::unordered_set<const ClassDef*> chain_until(const ClassTable& table, const ClassDef* start,
                                                const ClassDef* current) {
    // visited starts with `current`, so the walk stops on reaching it; a failed insert stops it at
    // a cycle. Example: start A with bases A→B→C and current C gives {C, A, B}. A null start gives
    // just {C}.
    std::unordered_set<const ClassDef*> visited{current};
    for (const ClassDef* walk = start; walk != nullptr && walk != current && visited.insert(walk).second;)
        walk = table.base_of(*walk).get();
    return visited;
}

// The next class of a chain: the base of `current`, or nullptr when there
// is none or the chain has already visited it.
const ClassDef* next_in_chain(const ClassTable& table, const std::unordered_set<const ClassDef*>& visited,
                              const ClassDef& current) {
    const ClassDef* base = table.base_of(current).get();
    // With visited {C, A, B} and C's base being A, this returns nullptr, so a cycle back to the
    // start ends the chain.
    return base != nullptr && !visited.contains(base) ? base : nullptr;
}

// An object without extras has no chain start, so its chain holds only its own class.
const ClassDef* chain_start_of(const DynamicObject* d) { return d->extras ? d->extras->chain_start : nullptr; }

// The base class of the object's class, as the object's chain sees it.
const ClassDef* chain_base(PyObject* self) {
    const DynamicObject* d = as_dynamic(self);
    const ClassTable& table = d->context->table();
    // Example: an object of class B whose chain began at C gives visited {B, C}. If B's base is C,
    // there is no base; otherwise it is B's base.
    return next_in_chain(table, chain_until(table, chain_start_of(d), d->def), *d->def);
}

constexpr Signature kClassName = method_sig("PyZUDynamicClass", "class_name", {});
PyObject* class_name(PyObject* self, Args&) {
    auto name = class_name_text(table_of_object(self), def_of(self));
    // Every dynamic object's class is expected to have a name, so a missing one is reported as an
    // internal failure rather than as None.
    if (!name) throw InternalFailure("the object's class has no name in the class table");
    return to_py_text(*name);
}

constexpr Signature kBaseName = method_sig("PyZUDynamicClass", "base_name", {});
PyObject* base_name(PyObject* self, Args&) {
    const ClassDef* base = chain_base(self);
    // A base whose name is missing from the table gives None, the same as having no base.
    return base ? name_or_none(class_name_text(table_of_object(self), *base)) : none();
}

constexpr Signature kIntoBase = method_sig("PyZUDynamicClass", "into_base", {});
PyObject* into_base(PyObject* self, Args&) {
    const ContextPtr& context = as_dynamic(self)->context;
    const ClassDef* base = chain_base(self);
    if (!base) return none();
    const FieldKeys* known = context->field_keys(*base);
    // A null field_keys result is passed back as a failure, on the assumption that the context has
    // set the Python error.
    if (known == nullptr) return nullptr;
    const std::vector<PyRef>* keys = &known->keys;
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    for (const PyRef& key : *keys) {
        if (!key) throw InternalFailure("a base-class field has no name in the class table");
        // Values are shared with this object, not copied.
        PyRef value = PyRef::steal(PyObject_GetAttr(self, key.get()));
        // Attributes are read through normal lookup on self, so a base field missing from this
        // object raises AttributeError and aborts the conversion.
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    const ClassDef* start = chain_start_of(as_dynamic(self));
    // The new object starts its chain at this object's start, or at its own class if it has none.
    // Later base walks on it then still treat the derived class as visited.
    return new_dynamic_object(context, *base, dict.release(), start != nullptr ? start : as_dynamic(self)->def);
}

constexpr Signature kBaseClassIter = method_sig("PyZUDynamicClass", "base_class_iter", {});
struct BaseWalk {
    ContextPtr context;
    const ClassDef* current;
    std::unordered_set<const ClassDef*> visited;
};
PyObject* base_class_iter(PyObject* self, Args&) {
    const DynamicObject* d = as_dynamic(self);
    // The iterator begins at the object's own class with the chain's visited set, so its first
    // item is the base's name.
    return new_native<BaseWalk>(base_iterator_type(),
                                BaseWalk{d->context, d->def, chain_until(d->context->table(), chain_start_of(d), d->def)});
}

constexpr Signature kIsKnown = method_sig("PyZUDynamicClass", "is_known", {});
// Every dynamic object answers True; UnknownClass gives False for the same query.
PyObject* is_known(PyObject*, Args&) { Py_RETURN_TRUE; }

// Read as an ordinary attribute, so it comes from the instance dictionary or the type, and raises
// AttributeError if neither has it.
PyObject* unknown_fields_attribute(PyObject* self) { return PyObject_GetAttrString(self, "__unknownfields__"); }

constexpr Signature kHasUnknownFields = method_sig("PyZUDynamicClass", "has_unknown_fields", {});
PyObject* has_unknown_fields(PyObject* self, Args&) {
    PyRef fields = PyRef::steal(unknown_fields_attribute(self));
    if (!fields) return nullptr;
    if (!PyDict_Check(fields.get())) {
        // Anything other than a dict is rejected with a conversion error instead of being tested
        // for length.
        set_conversion_error(fields.get(), "PyDict");
        return nullptr;
    }
    return PyBool_FromLong(PyDict_GET_SIZE(fields.get()) > 0);
}

constexpr Signature kUnknownFields = method_sig("PyZUDynamicClass", "unknown_fields", {});
PyObject* unknown_fields(PyObject* self, Args&) { return unknown_fields_attribute(self); }

constexpr Signature kFieldFlags = method_sig("PyZUDynamicClass", "field_flags", {{"field_name"}});
PyObject* field_flags(PyObject* self, Args& args) {
    auto name = args.text(0);
    if (!name) return nullptr;
    // Field names are compared as interned table strings, so a name the table never interned
    // cannot match any field and gives None.
    auto ptr = table_of_object(self).strings.lookup(*name);
    if (!ptr) return none();
    for (const FieldDef& field : def_of(self).fields)
        if (field.name == *ptr) return make_field_flags(field.flags);
    return none();
}

constexpr Signature kFieldFlagsByIndex = method_sig("PyZUDynamicClass", "field_flags_by_index", {{"field_index"}});
PyObject* field_flags_by_index(PyObject* self, Args& args) {
    auto index = args.u32(0);
    if (!index) return nullptr;
    const auto& fields = def_of(self).fields;
    // An index past the last field gives None rather than an error.
    return *index < fields.size() ? make_field_flags(fields[*index].flags) : none();
}

// --------------------------------------------------------------- copies
//
// A copy is an object of the same class in the same table, with what the
// object keeps beyond its attributes (the file form it was read in, how
// its unknown properties were stored, where its base walk began), so a
// writer writes the copy as it would the original.

// `dict` is stolen; nullptr gives the copy an empty one.
PyObject* duplicate(PyObject* self, PyObject* dict) {
    const DynamicObject* d = as_dynamic(self);
    PyObject* copy = new_dynamic_object(d->context, *d->def, dict);
    // The extras are copied by value into fresh extras on the copy, so later changes to either
    // object's extras stay separate.
    if (copy != nullptr && d->extras) extras_of(copy) = *d->extras;
    return copy;
}

// Beyond the specified surface: registered after its methods.
constexpr Signature kCopy = method_sig("PyZUDynamicClass", "__copy__", {});
PyObject* copy_object(PyObject* self, Args&) {
    PyObject* dict = instance_dict(self);
    // The copy is shallow: the dictionary is new, but its values are the same objects.
    PyObject* copied = dict ? PyDict_Copy(dict) : nullptr;
    return copied ? duplicate(self, copied) : nullptr;
}

constexpr Signature kDeepCopy = method_sig("PyZUDynamicClass", "__deepcopy__", {{"memo"}});
PyObject* deepcopy_object(PyObject* self, Args& args) {
    PyObject* dict = instance_dict(self);
    if (dict == nullptr) return nullptr;
    PyObject* memo = args[0];
    // The duplicate starts with an empty dictionary, which is replaced once the deep copy of the
    // attributes exists.
    PyRef copy = PyRef::steal(duplicate(self, nullptr));
    // This key matches id(self), the key that the copy module's memo uses for this object.
    PyRef id = PyRef::steal(PyLong_FromVoidPtr(self));
    PyRef module = PyRef::steal(PyImport_ImportModule("copy"));
    if (!copy || !id || !module) return nullptr;
    // In the memo before the attributes are copied, so an object that
    // holds itself (or an ancestor) is given its copy.
    if (PyObject_SetItem(memo, id.get(), copy.get()) < 0) return nullptr;
    // The same memo is passed on, so shared or cyclic values inside the attributes are copied
    // once.
    PyRef copied = PyRef::steal(PyObject_CallMethod(module.get(), "deepcopy", "OO", dict, memo));
    if (!copied) return nullptr;
    if (!PyDict_Check(copied.get())) throw InternalFailure("a copied instance dictionary is not a dict");
    // The placeholder dictionary is released only after the new one is installed, so the copy
    // never holds a dangling pointer.
    PyObject* old = as_dynamic(copy.get())->dict;
    as_dynamic(copy.get())->dict = copied.release();
    Py_XDECREF(old);
    return copy.release();
}

PyTypeObject* make_dynamic_type() {
    // Members with these special names tell type creation where the instance dictionary and
    // weak-reference list live in DynamicObject.
    static PyMemberDef members[] = {
        {"__dictoffset__", T_PYSSIZET, offsetof(DynamicObject, dict), READONLY, nullptr},
        {"__weaklistoffset__", T_PYSSIZET, offsetof(DynamicObject, weakrefs), READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    static PyGetSetDef getset[] = {
        {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // GC support is needed because the instance dictionary can form reference cycles back to the
    // object.
    return TypeBuilder("PyZUDynamicClass", sizeof(DynamicObject), Py_TPFLAGS_HAVE_GC)
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&dynamic_dealloc))
        .slot(Py_tp_traverse, reinterpret_cast<void*>(&dynamic_traverse))
        .slot(Py_tp_clear, reinterpret_cast<void*>(&dynamic_clear))
        .slot(Py_tp_members, members)
        .slot(Py_tp_getset, getset)
        .slot(Py_tp_str, reinterpret_cast<void*>(&dynamic_str))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&dynamic_repr))
        .slot(Py_tp_iter, reinterpret_cast<void*>(&dynamic_iter))
        .method(method_def<kClassName, class_name>())
        .method(method_def<kBaseName, base_name>())
        .method(method_def<kIntoBase, into_base>())
        .method(method_def<kBaseClassIter, base_class_iter>())
        .method(method_def<kIsKnown, is_known>())
        .method(method_def<kHasUnknownFields, has_unknown_fields>())
        .method(method_def<kUnknownFields, unknown_fields>())
        .method(method_def<kFieldFlags, field_flags>())
        .method(method_def<kFieldFlagsByIndex, field_flags_by_index>())
        .method(to_json_def())
        .method(to_xml_def())
        .method(method_def<kCopy, copy_object>())
        .method(method_def<kDeepCopy, deepcopy_object>())
        .build();
}

// ---------------------------------------------------------- UnknownClass

struct UnknownData {
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
    // This is optional because an unknown class may have been read without a size field.
    std::optional<std::uint32_t> size_field;
};

constexpr Signature kUnknownId = method_sig("UnknownClass", "id", {});
PyObject* unknown_id(PyObject* self, Args&) { return to_py(native<UnknownData>(self).id); }

constexpr Signature kUnknownData = method_sig("UnknownClass", "data", {});
PyObject* unknown_data(PyObject* self, Args&) {
    const auto& bytes = native<UnknownData>(self).bytes;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

constexpr Signature kUnknownIsKnown = method_sig("UnknownClass", "is_known", {});
PyObject* unknown_is_known(PyObject*, Args&) { Py_RETURN_FALSE; }

PyObject* unknown_str(PyObject* self) {
    return guarded_object([&] {
        // str shows only the id and elides the bytes; repr lists them.
        return to_py_text("{'class_id': " + std::to_string(native<UnknownData>(self).id) + ", 'data': ..}");
    });
}

PyObject* unknown_repr(PyObject* self) {
    return guarded_object([&] {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const UnknownData& data = native<UnknownData>(self);
        std::string text = "{'class_id': " + std::to_string(data.id) + ", 'data':[";
        for (std::size_t i = 0; i < data.bytes.size(); ++i) {
            if (i > 0) text += ", ";
            const std::uint8_t b = data.bytes[i];
            // Each byte is written in uppercase hex without a leading zero. For example, bytes {5,
            // 171} become "[5, AB]".
            if (b >= 16) text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        text += "]}";
        return to_py_text(text);
    });
}

// Copies hold the same id, body and size field; nothing in them is shared
// or mutable, so a deep copy is a copy.
PyObject* copy_unknown(PyObject* self) {
    const UnknownData& data = native<UnknownData>(self);
    // The bytes are copied into the new object, so the copy owns its own body.
    return new_unknown_class(data.id, data.bytes, data.size_field);
}

constexpr Signature kUnknownCopy = method_sig("UnknownClass", "__copy__", {});
PyObject* unknown_copy(PyObject* self, Args&) { return copy_unknown(self); }

constexpr Signature kUnknownDeepCopy = method_sig("UnknownClass", "__deepcopy__", {{"memo"}});
// The memo is ignored, since the copy shares nothing that needs tracking.
PyObject* unknown_deepcopy(PyObject* self, Args&) { return copy_unknown(self); }

PyTypeObject* make_unknown_type() {
    return TypeBuilder("UnknownClass", sizeof(NativeObject<UnknownData>))
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<UnknownData>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&unknown_str))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&unknown_repr))
        .method(method_def<kUnknownId, unknown_id>())
        .method(method_def<kUnknownData, unknown_data>())
        .method(method_def<kUnknownIsKnown, unknown_is_known>())
        .method(method_def<kUnknownCopy, unknown_copy>())
        .method(method_def<kUnknownDeepCopy, unknown_deepcopy>())
        .build();
}

// ----------------------------------------------------------- BaseIterator

PyObject* iterator_self(PyObject* self) {
    // The iterator is its own iterable, so iter() returns it with a new reference.
    Py_INCREF(self);
    return self;
}

// The next base class's name; the walk ends at a missing base, a nameless
// one or one it has visited, and stays ended.
PyObject* iterator_next(PyObject* self) {
    return guarded(
        [&]() -> PyObject* {
            BaseWalk& walk = native<BaseWalk>(self);
            // Returning nullptr with no error set ends the iteration.
            if (walk.current == nullptr) return nullptr;
            const ClassTable& table = walk.context->table();
            const ClassDef* base = next_in_chain(table, walk.visited, *walk.current);
            if (base == nullptr) return nullptr;
            walk.current = base;
            walk.visited.insert(base);
            auto name = table.strings.resolve(base->name);
            return name ? to_py_text(*name) : nullptr;
        },
        static_cast<PyObject*>(nullptr));
}

PyTypeObject* make_base_iterator_type() {
    return TypeBuilder("BaseIterator", sizeof(NativeObject<BaseWalk>))
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<BaseWalk>))
        .slot(Py_tp_iter, reinterpret_cast<void*>(&iterator_self))
        .slot(Py_tp_iternext, reinterpret_cast<void*>(&iterator_next))
        .build();
}

}  // namespace

PyTypeObject* dynamic_object_type() { return lazy_type(g_dynamic, make_dynamic_type); }
// Only an exact type match counts, so subclasses are not treated as dynamic objects.
bool is_dynamic_object(PyObject* obj) { return g_dynamic != nullptr && Py_TYPE(obj) == g_dynamic; }

PyObject* new_dynamic_object(const ContextPtr& context, const ClassDef& def, PyObject* dict,
                             const ClassDef* chain_start) {
    // The dictionary is stolen even on failure, because owned_dict releases it when this returns
    // early.
    PyRef owned_dict = PyRef::steal(dict != nullptr ? dict : PyDict_New());
    PyTypeObject* type = dynamic_object_type();
    if (type == nullptr || !owned_dict) return nullptr;
    // tp_alloc gives raw object memory, so the C++ members are constructed in place below before
    // any use.
    PyObject* obj = type->tp_alloc(type, 0);
    if (obj == nullptr) return nullptr;
    DynamicObject* d = as_dynamic(obj);
    new (&d->context) ContextPtr(context);
    d->def = &def;
    new (&d->extras) std::unique_ptr<ObjectExtras>();
    // Extras are created only when there is a chain start to record, so a plain object has none.
    if (chain_start != nullptr) extras_of(obj).chain_start = chain_start;
    d->dict = owned_dict.release();
    return obj;
}

PyTypeObject* unknown_class_type() { return lazy_type(g_unknown, make_unknown_type); }

ObjectExtras& extras_of(PyObject* obj) {
    auto& extras = as_dynamic(obj)->extras;
    // Extras are created on first request; find_extras below never creates them.
    if (!extras) extras = std::make_unique<ObjectExtras>();
    return *extras;
}

const ObjectExtras* find_extras(PyObject* obj) { return as_dynamic(obj)->extras.get(); }

PyObject* new_unknown_class(std::uint32_t class_id, std::span<const std::uint8_t> bytes,
                            std::optional<std::uint32_t> size_field) {
    return new_native<UnknownData>(
        unknown_class_type(), UnknownData{class_id, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), size_field});
}

bool is_unknown_class(PyObject* obj) { return g_unknown != nullptr && Py_TYPE(obj) == g_unknown; }

UnknownParts unknown_parts(PyObject* obj) {
    const UnknownData& data = native<UnknownData>(obj);
    // The parts read from the object's stored data, which callers must only pass for UnknownClass
    // instances.
    return UnknownParts{data.id, data.bytes, data.size_field};
}

PyTypeObject* base_iterator_type() { return lazy_type(g_base_iterator, make_base_iterator_type); }

}  // namespace zuclass::py
