/*
 * Builds Python objects while an object file is read. The reader calls begin_object, stores each
 * field's value by index, then calls end_object. The finished object waits in child_ until the
 * enclosing object's store_child or take_root picks it up. A stack of frames follows the nesting,
 * one frame per object being built, each holding one slot per field of its ClassDef. Each class's
 * starting slots are worked out once by plan_for and cached in the table context, so later objects
 * of that class only copy references or leave slots to be made on demand.
 */
#include "python/objects/python_sink.hpp"

#include <cstring>

#include "core/base/log.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py {

namespace {

// Turns a failed CPython call (a null result) into a thrown PythonErrorAlreadySet and leaves the
// interpreter's error in place.
PyObject* checked(PyObject* obj) {
    if (obj == nullptr) throw PythonErrorAlreadySet{};
    return obj;
}

}  // namespace

const ClassPlan& PythonSink::plan_for(const ClassDef& def) {
    if (const ClassPlan* plan = context_->cached_plan(def)) return *plan;
    ClassPlan plan(def.fields.size());
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        InitialSlot& slot = plan[i];
        // Container fields start as an empty list that store() appends to; that list is made per
        // object and is never shared between objects.
        if (field.container != Container::Static) {
            slot.make = InitialSlot::Make::EmptyList;
        } else if (field.type.kind == Kind::Unknown) {
            slot.make = InitialSlot::Make::UnknownKind;
        } else if (auto tag = builtin_tag(field.type.kind)) {
            // Built-in values are mutable: each object gets its own.
            const Value initial = initial_value(field, table_);
            slot.make = InitialSlot::Make::Builtin;
            slot.tag = *tag;
            std::memcpy(slot.raw.data(), initial.raw, builtin_size(*tag));
        } else {
            // Any other kind is converted once, and the same Python object then fills that slot in
            // every object of the class unless the stream stores a value.
            slot.shared = PyRef::steal(checked(value_to_python(initial_value(field, table_), context_)));
        }
    }
    return context_->cache_plan(def, std::move(plan));
}

void PythonSink::begin_object(const ClassDef& def) {
    const ClassPlan& plan = plan_for(def);
    Frame frame{&def, &plan, {}, {}, {}};
    frame.slots.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const InitialSlot& slot = plan[i];
        switch (slot.make) {
            case InitialSlot::Make::Shared: frame.slots.push_back(slot.shared); break;
            // Lists and built-ins are made when first needed (most are set by
            // the stream), so an object's values are allocated together.
            case InitialSlot::Make::EmptyList:
            case InitialSlot::Make::Builtin: frame.slots.emplace_back(); break;
            case InitialSlot::Make::UnknownKind:
                // The warning is given for each object begun, not once per class, and the field
                // reads as None unless the stream stores a value.
                ZU_WARN(log::kDeserialize, "Found a unknown field type with name: ",
                        table_.strings.resolve_or_empty(def.fields[i].name));
                frame.slots.push_back(PyRef::borrow(Py_None));
                break;
        }
    }
    stack_.push_back(std::move(frame));
}

void PythonSink::end_object() {
    Frame& frame = stack_.back();
    // Slots the stream never set are still null here and get a fresh empty list or built-in value,
    // so no attribute is left missing.
    for (std::size_t i = 0; i < frame.slots.size(); ++i)
        if (!frame.slots[i]) frame.slots[i] = PyRef::steal(checked(initial((*frame.plan)[i])));
    // child_ is set before pop_back because frame refers into stack_; the new object stays in
    // child_ until the parent frame's store_child or take_root takes it.
    child_ = PyRef::steal(checked(decoded_object(context_, *frame.def, frame.slots, std::move(frame.unknown))));
    // Extras are made only when some unknown property had an unusual form, so most decoded objects
    // carry none.
    if (!frame.forms.empty()) extras_of(child_.get()).unknown_forms = std::move(frame.forms);
    stack_.pop_back();
}

void PythonSink::unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                                std::uint32_t size_field) {
    child_ = PyRef::steal(checked(new_unknown_class(class_id, body, size_field)));
}

void PythonSink::null_object() { child_ = PyRef::borrow(Py_None); }

// release() empties child_, so each finished child is stored at most once; the next end_object,
// unknown_object or null_object fills it again.
void PythonSink::store_child(std::size_t field) { store(field, child_.release()); }

void PythonSink::store_integer(std::size_t field, ValueTag tag, std::uint64_t bits) {
    switch (tag) {
        case ValueTag::I8:
        case ValueTag::I16:
        case ValueTag::I32:
        // Signed tags read the 64 bits as two's complement, so bits 0xFFFFFFFFFFFFFFFF give -1;
        // every other tag except Bool is read as unsigned.
        case ValueTag::I64: return store(field, PyLong_FromLongLong(static_cast<std::int64_t>(bits)));
        case ValueTag::Bool: return store(field, PyBool_FromLong(bits != 0));
        default: return store(field, PyLong_FromUnsignedLongLong(bits));
    }
}

void PythonSink::store_real(std::size_t field, ValueTag, double value) { store(field, PyFloat_FromDouble(value)); }

void PythonSink::store_text(std::size_t field, ValueTag tag, std::string_view text) {
    if (tag == ValueTag::Bytes)
        return store(field, PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    store(field, to_py_text(text));
}

void PythonSink::store_builtin(std::size_t field, ValueTag tag, const std::uint8_t* raw) {
    store(field, make_builtin(tag, raw));
}

void PythonSink::store_enum(std::size_t field, ValueTag, const void*, const std::vector<EnumOption>& options,
                            TypedInt value) {
    store(field, typed_to_python(value, &options, table_));
}

void PythonSink::unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes, UnknownPropertyForm form) {
    Frame& frame = stack_.back();
    if (!frame.unknown) frame.unknown = PyRef::steal(checked(PyDict_New()));
    // Every property's bytes go into the dict by hash, but only a form that is not plain is also
    // kept: 3 bytes read as 24 bits with size field 88 (64 + 24) is not recorded, while 20 bits or
    // a size field of 90 is recorded with its hash.
    add_unknown_field(frame.unknown.get(), hash, bytes);
    // Whole bytes with the plain size field need nothing more.
    if (form.bits != 8 * bytes.size() || form.size_field != 64 + form.bits) frame.forms.emplace_back(hash, form);
}

void PythonSink::file_form(std::uint32_t options, std::uint8_t marker) {
    has_file_form_ = true;
    options_ = options;
    marker_ = marker;
}

// A list or built-in value of the plan, made anew.
PyObject* PythonSink::initial(const InitialSlot& slot) {
    return slot.make == InitialSlot::Make::EmptyList ? PyList_New(0) : make_builtin(slot.tag, slot.raw.data());
}

// Container fields collect their values in their list; any other field
// takes the last value stored.
void PythonSink::store(std::size_t field, PyObject* value) {
    // Ownership is taken first, so a null value throws before the frame is touched and a failed
    // append still releases the value.
    PyRef owned = PyRef::steal(checked(value));
    Frame& frame = stack_.back();
    if (frame.def->fields[field].container != Container::Static) {
        PyRef& list = frame.slots[field];
        if (!list) list = PyRef::steal(checked(PyList_New(0)));
        if (PyList_Append(list.get(), owned.get()) < 0) throw PythonErrorAlreadySet{};
    } else {
        frame.slots[field] = std::move(owned);
    }
}

PyObject* PythonSink::take_root() {
    if (!child_) return none();
    // The file form is kept only on a dynamic root; when the root is an UnknownClass or None, the
    // file form is dropped.
    if (has_file_form_ && is_dynamic_object(child_.get())) {
        ObjectExtras& extras = extras_of(child_.get());
        extras.has_file_form = true;
        extras.options = options_;
        extras.marker = marker_;
    }
    return child_.release();
}

}  // namespace zuclass::py
