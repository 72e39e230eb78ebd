// One walk over a live dynamic object, driving an emitter: the JSON and
// XML renderings and the binary encoder are emitters of the same walk.
//
// The walk owns what the three share: the nesting bound, the object's
// class and field keys, reading each field's attribute (with the short
// name create_class gives a "prefix.m_full" field), snapshots of
// container values, and the dispatch of every value by its kind's family
// to an object, a scalar, a String or an enumerated value. The emitter
// owns what each output decides for itself: which fields it visits, what
// a missing attribute or a value it cannot take means (a warning, the
// internal failure, a TypeError or ValueError) and how values are
// written. The events mirror the reader's ObjectSink, so a decoded stream
// and a live object meet the same kind of consumer.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/objects/object_reader.hpp"
#include "core/schema/class_table.hpp"
#include "core/schema/field_kinds.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py::walk {

// Objects nested deeper than this fail with RuntimeError
// "object nesting too deep" (a script can put an object inside itself).
// Counted as the reader counts: the root is at depth 0, so everything the
// reader accepts can be walked (the rendering of decoded files keeps the
// same bound).
inline constexpr int kMaxDepth = kMaxNesting;

// What the walk needs of a dynamic object: its class, table, field keys
// and class name.
struct ObjectParts {
    const ClassDef& def;
    const ClassTable& table;
    const std::vector<PyRef>& keys;
    // Resolved names of the fields with a key.
    const std::vector<std::string_view>& names;
    // Two fields share a name, or one is named "__class__".
    bool repeated;
    std::string_view class_name;
};
// Fails the call when the table lacks the class name.
ObjectParts object_parts(PyObject* dynamic_object);
// Fails the call with "a field has no name in the class table".
[[noreturn]] void nameless_field();
// The key of field i; fails the call when the field has no name.
inline PyObject* field_key(const ObjectParts& parts, std::size_t i) {
    if (!parts.keys[i]) nameless_field();
    return parts.keys[i].get();
}
// The field name as text (fails the call when the table has none).
std::string_view field_name_of(const ClassTable& table, const FieldDef& field);

// The attribute `key` of a dynamic object: its instance dictionary first,
// then ordinary attribute lookup. nullptr with AttributeError set when it
// is missing.
PyRef read_attribute(PyObject* obj, PyObject* key);
// The attribute of a field: read_attribute under the field's key and, for
// a "prefix.m_full" field without one, under the prefix (the name
// create_class gives it). nullptr with AttributeError set when both miss.
PyRef read_field_attribute(PyObject* obj, PyObject* key, std::string_view field_name);

// A field of the object being walked.
struct Field {
    const ObjectParts& parts;
    const FieldDef& def;
    PyObject* key;
    std::string_view name;
    KindFamily family;  // of its kind, from the kind table

    Kind kind() const noexcept { return def.type.kind; }
    bool is_list() const noexcept { return def.container != Container::Static; }
    // Held by value (not through a pointer): a null cannot stand for it.
    bool by_value() const noexcept { return def.storage == MemoryStorage::Plain; }
    const ClassTable& table() const noexcept { return parts.table; }
};

// Where a value stands: a field, and for a container field the item's
// position (-1 for the field's single value). It lives until the value's
// end_value, so an emitter may keep a pointer to it for its messages.
struct Slot {
    const Field& field;
    Py_ssize_t item = -1;

    bool in_list() const noexcept { return item >= 0; }
};

// Receives the walk. Objects nest: begin_object() is closed by
// end_object(); `holder` is the slot the object stands in (nullptr for the
// root). Within an object each visited field gets begin_field() and
// end_field(); between them, when begin_field() asks for it, its attribute
// is read and either reported missing or walked as a value: begin_value(),
// the value itself (for a container field begin_list(), each item, then
// end_list()), end_value(). A value is an object (one of the four object
// events), a scalar, a String or an enumerated value. Emitters throw to
// abandon the walk.
class ObjectEmitter {
public:
    virtual ~ObjectEmitter() = default;

    // Objects. A dynamic object, an UnknownClass, None, or anything else
    // where an object may stand (an emitter refuses it or makes do).
    virtual void begin_object(PyObject* obj, const ObjectParts& parts, const Slot* holder) = 0;
    virtual void end_object(PyObject* obj, const ObjectParts& parts, const Slot* holder) = 0;
    virtual void unknown_object(PyObject* value, const Slot* holder) = 0;
    virtual void null_object(const Slot* holder) = 0;
    virtual void not_an_object(PyObject* value, const Slot* holder) = 0;

    // Fields, in definition order: field i is walked when visits() says so.
    // A field without a name fails the call once it is visited.
    virtual bool visits(const ObjectParts& /*parts*/, std::size_t /*i*/) { return true; }
    // Whether the attribute is read and walked.
    virtual bool begin_field(const Field& field) = 0;
    virtual void end_field(const Field& /*field*/) {}
    // The attribute is missing, or reading it raised: the Python error is
    // pending. The emitter clears it (and the field goes without a value)
    // or fails the call.
    virtual void missing_field(const Field& field) = 0;
    // Renderings read a String field under its own name only; the short
    // name of a "prefix.m_full" field is tried for every other field.
    virtual bool short_names_for_text() const noexcept = 0;

    // A field's value: false leaves it out (end_value does not follow).
    virtual bool begin_value(const Slot& /*slot*/, PyObject* /*value*/) { return true; }
    virtual void end_value(const Slot& /*slot*/) {}
    // The items of a container field's value as a tuple, a snapshot that
    // Python code run while they are written (str(), __index__) cannot
    // change; nothing when the emitter does not take the value as a list
    // (it has then written what it writes for one, or it fails the call).
    virtual std::optional<PyRef> items(const Field& field, PyObject* value) = 0;
    virtual void begin_list(const Field& /*field*/, Py_ssize_t /*count*/) {}
    virtual void end_list(const Field& /*field*/) {}

    // Values of the other families: integers, floats, Bool, WString and the
    // built-in values (and kinds no reader decodes, for an emitter that
    // reads them); String; Enum and BitFlags.
    virtual void scalar(const Slot& slot, PyObject* value) = 0;
    virtual void text(const Slot& slot, PyObject* value) = 0;
    virtual void enumerated(const Slot& slot, PyObject* value) = 0;
};

// Fails the call with RuntimeError "object nesting too deep".
[[noreturn]] void nesting_too_deep();

// The walk itself: an object and everything in it, depth first, into one
// emitter. It is made for the emitter's own (final) class, so that its
// events are direct calls.
template <class Emitter>
    requires std::derived_from<Emitter, ObjectEmitter>
class ObjectWalk {
public:
    explicit ObjectWalk(Emitter& emitter) : emitter_(emitter) {}

    // A dynamic object, an UnknownClass, None or anything else, as a root.
    void root(PyObject* value) { object_value(value, nullptr); }

private:
    void object(PyObject* obj, const Slot* holder) {
        if (depth_ > kMaxDepth) nesting_too_deep();
        ++depth_;
        const ObjectParts parts = object_parts(obj);
        emitter_.begin_object(obj, parts, holder);
        for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
            if (!emitter_.visits(parts, i)) continue;
            const FieldDef& def = parts.def.fields[i];
            field(obj, Field{parts, def, field_key(parts, i), parts.names[i], kind_row(def.type.kind).family});
        }
        emitter_.end_object(obj, parts, holder);
        --depth_;  // a failure abandons the walk, depth and all
    }

    void field(PyObject* obj, const Field& field) {
        if (emitter_.begin_field(field)) {
            PyRef value = field.kind() == Kind::String && !emitter_.short_names_for_text()
                              ? read_attribute(obj, field.key)
                              : read_field_attribute(obj, field.key, field.name);
            Slot slot{field};
            if (!value) {
                emitter_.missing_field(field);
            } else if (emitter_.begin_value(slot, value.get())) {
                if (!field.is_list()) {
                    this->value(slot, value.get());
                } else if (auto items = emitter_.items(field, value.get())) {
                    PyObject* tuple = items->get();
                    const Py_ssize_t n = PyTuple_GET_SIZE(tuple);
                    emitter_.begin_list(field, n);
                    for (slot.item = 0; slot.item < n; ++slot.item)
                        this->value(slot, PyTuple_GET_ITEM(tuple, slot.item));
                    slot.item = -1;
                    emitter_.end_list(field);
                }
                emitter_.end_value(slot);
            }
        }
        emitter_.end_field(field);
    }

    void value(const Slot& slot, PyObject* value) {
        switch (slot.field.family) {
            case KindFamily::Object: return object_value(value, &slot);
            case KindFamily::Text: return emitter_.text(slot, value);
            case KindFamily::Enumerated: return emitter_.enumerated(slot, value);
            default: return emitter_.scalar(slot, value);
        }
    }

    void object_value(PyObject* value, const Slot* holder) {
        if (is_dynamic_object(value)) return object(value, holder);
        if (is_unknown_class(value)) return emitter_.unknown_object(value, holder);
        if (value == Py_None) return emitter_.null_object(holder);
        emitter_.not_an_object(value, holder);
    }

    Emitter& emitter_;
    int depth_ = 0;
};

// Snapshots of list values, for emitters' items(): a sequence that is not
// a str (nothing, no error set, for anything else, or when tuple() of it
// raises), and a Python list (nothing, no error set, for anything else).
std::optional<PyRef> sequence_items(PyObject* value);
std::optional<PyRef> list_items(PyObject* value);

// The named values of an Enum or BitFlags field: its enum definition by
// id, or its bit-flag definition by index. Only literal options count in
// a lookup: an option that refers to another by name never matches.
class EnumOptions {
public:
    EnumOptions(const ClassTable& table, const FieldType& type);

    // False when the table lacks the definition; then nothing matches.
    bool defined() const noexcept { return set_.has_value(); }
    IntKind kind() const noexcept { return set_->kind; }
    const ClassTable& table() const noexcept { return table_; }

    // The first literal option that `matches`.
    template <class Predicate>
    const EnumOption* find(Predicate&& matches) const {
        if (set_)
            for (const EnumOption& option : *set_->options)
                if (option.exclusion == 0 && matches(option)) return &option;
        return nullptr;
    }
    // Each literal option all of whose bits `bits` has, in definition order
    // (an option of value 0 among them).
    template <class Visit>
    void each_flag_in(std::uint64_t bits, Visit&& visit) const {
        find([&](const EnumOption& option) {
            const auto m = static_cast<std::uint64_t>(option.value.value);
            if ((bits & m) == m) visit(option);
            return false;
        });
    }
    // The name of the first literal option equal to `value` whose name
    // resolves.
    std::optional<std::string_view> name_of(const TypedInt& value) const;
    // The value of the first literal option named `name`.
    std::optional<TypedInt> value_named(std::string_view name) const;
    // The names of the literal options that resolve, in order.
    std::vector<std::string_view> names() const;

private:
    const ClassTable& table_;
    std::optional<OptionSet> set_;
};

}  // namespace zuclass::py::walk
