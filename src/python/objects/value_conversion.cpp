/*
 * Converts the core's decoded values into Python objects and builds objects filled with declared
 * defaults. value_to_python dispatches on a value's tag, first for tags that no field kind owns
 * and then by kind family, recursing through lists and object values. object_to_python and
 * decoded_object turn a class's values into a dynamic object whose instance dictionary uses the
 * context's cached field keys plus __unknownfields__. DefaultBuilder walks a class's fields,
 * recursing into object fields, and remembers the class ids on its current path so that a class
 * which contains itself stops. Failures surface in two ways: some helpers return null with a
 * Python error set, others throw.
 */
#include "python/objects/value_conversion.hpp"

#include <algorithm>
#include <vector>

#include "core/base/log.hpp"
#include "core/schema/field_kinds.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/objects/dynamic_object.hpp"

namespace zuclass::py {

PyObject* typed_to_python(const TypedInt& typed, const std::vector<EnumOption>* options, const ClassTable& table) {
    if (options != nullptr)
        if (auto name = option_name(*options, typed, table)) return to_py_text(*name);
    // With no options, or when no option name matches, the raw value comes back as a Python int.
    return PyLong_FromLongLong(typed.value);
}

namespace {

PyObject* list_to_python(const std::vector<Value>& items, const ContextPtr& context) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        // A nested list is not converted; it appears as None inside the outer list.
        PyObject* converted = item.tag == ValueTag::List ? none() : value_to_python(item, context);
        // Returning here drops the half-filled list; its unset items are still null, which list
        // deallocation accepts.
        if (converted == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), converted);
    }
    return list.release();
}

const std::vector<PyRef>& keys_of(const ContextPtr& context, const ClassDef& def) {
    const FieldKeys* keys = context->field_keys(def);
    // A null key table is thrown as PythonErrorAlreadySet, which relies on field_keys having left
    // a Python error set.
    if (keys == nullptr) throw PythonErrorAlreadySet{};
    return keys->keys;
}

PyObject* key_at(const std::vector<PyRef>& keys, std::size_t i) {
    // Keys are indexed by field position; a field whose name has no key counts as an internal
    // failure, not as a Python error.
    if (!keys[i]) throw InternalFailure("a field has no name in the class table");
    return keys[i].get();
}

// --------------------------------------------------------- default objects

PyObject* int_of_default(const DefaultValue* declared, bool is_signed) {
    // No declared default means 0. A declared default is stored as 64 unsigned bits and read as
    // signed only for signed kinds, so 0xFFFFFFFFFFFFFFFF gives -1 or 18446744073709551615.
    if (declared == nullptr) return PyLong_FromLong(0);
    return is_signed ? PyLong_FromLongLong(static_cast<std::int64_t>(declared->integer))
                     : PyLong_FromUnsignedLongLong(declared->integer);
}

}  // namespace

std::optional<std::string_view> full_field_prefix(std::string_view name) {
    // For example "pos.x.m_full" gives "pos" and "x.m_full" gives "x"; any name not ending in
    // ".m_full" gives nothing.
    if (name.size() >= 7 && name.ends_with(".m_full")) return name.substr(0, name.find('.'));
    return std::nullopt;
}

namespace {

PyRef full_field_key(const FieldDef& field, const ClassTable& table, PyObject* key) {
    // A name that does not resolve counts as empty and keeps the field's usual key; if making the
    // prefix string fails, build_object's key check catches the null result.
    if (auto prefix = full_field_prefix(table.strings.resolve(field.name).value_or("")))
        return PyRef::steal(to_py_text(*prefix));
    return PyRef::borrow(key);
}

class DefaultBuilder {
public:
    explicit DefaultBuilder(const ContextPtr& context) : context_(context), table_(context->table()) {}

    PyObject* build(std::uint32_t class_id) {
        auto def = table_.class_by_id(class_id);
        if (!def) {
            ZU_WARN(log::kPythonWrappers, "Failed to find class with ", class_id);
            return none();
        }
        // A class that contains itself gets None where it recurs.
        if (std::find(path_.begin(), path_.end(), class_id) != path_.end()) return none();
        // For example, if A holds a B that holds an A, the innermost A field becomes None while
        // the outer A and B are built fully.
        path_.push_back(class_id);
        PyObject* result = build_object(*def);
        // Popping after the build lets sibling fields of the same class each build their own
        // object; only the classes on the current path block recursion.
        path_.pop_back();
        return result;
    }

private:
    PyObject* build_object(const ClassDef& def) {
        const std::vector<PyRef>& keys = keys_of(context_, def);
        PyRef dict = PyRef::steal(PyDict_New());
        if (!dict) return nullptr;
        for (std::size_t i = 0; i < def.fields.size(); ++i) {
            const FieldDef& field = def.fields[i];
            PyRef key = PyRef::borrow(key_at(keys, i));
            // Only static U64 and Gid fields may be renamed. If two fields end up with the same
            // key, the later field's value replaces the earlier one.
            if (field.container == Container::Static &&
                (field.type.kind == Kind::U64 || field.type.kind == Kind::Gid))
                key = full_field_key(field, table_, key.get());
            if (!key) return nullptr;
            PyRef value = PyRef::steal(field_value(field));
            if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
        }
        return new_dynamic_object(context_, def, dict.release());
    }

    PyObject* enum_value(const FieldDef& field, const std::vector<EnumOption>* options) {
        const DefaultValue* declared = own_default(field);
        // The field's own default supplies the typed value; without one it is I32 zero.
        const TypedInt shown = declared ? declared->typed : TypedInt{IntKind::I32, 0};
        if (options != nullptr) return typed_to_python(shown, options, table_);
        // With no option set, the number comes from the field's generic default, and only when
        // that default is a U32 or I32 value; otherwise the number is 0.
        const auto& any = field.default_value;
        if (any && (any->kind == Kind::U32 || any->kind == Kind::I32))
            return int_of_default(&*any, any->kind == Kind::I32);
        return PyLong_FromLong(0);
    }

    PyObject* field_value(const FieldDef& field) {
        if (field.container != Container::Static) return PyList_New(0);
        const DefaultValue* declared = own_default(field);
        const KindRow& row = kind_row(field.type.kind);
        switch (row.family) {
            case KindFamily::Integer: return int_of_default(declared, row.is_signed);
            case KindFamily::Real: return PyFloat_FromDouble(declared ? declared->real : 0.0);
            case KindFamily::Bool: return PyBool_FromLong(declared ? static_cast<long>(declared->integer != 0) : 0);
            case KindFamily::Text:
            case KindFamily::WideText:
                return to_py_text(declared ? std::string_view(declared->text) : std::string_view());
            case KindFamily::Builtin: {
                // Without a default, make_builtin reads an all-zero buffer the size of Value::raw.
                std::uint8_t zero[sizeof(Value::raw)] = {};
                return make_builtin(row.tag, declared ? declared->raw.data() : zero);
            }
            case KindFamily::Enumerated: {
                const auto set = option_set(table_, field.type);
                return enum_value(field, set ? set->options : nullptr);
            }
            // Object fields recurse through build, so the path check also applies to nested
            // defaults.
            case KindFamily::Object: return build(field.type.first);
            case KindFamily::Skipped: break;
        }
        // Kinds whose family is Skipped get a fixed empty value chosen by kind; any other kind
        // reaching here is an internal failure.
        switch (field.type.kind) {
            case Kind::SerializeMap: return PyDict_New();
            case Kind::SerializePair: return none();
            case Kind::QuorinNameIndices: return PyList_New(0);
            default: throw InternalFailure("Found a unknown field....zuclass::python_wrappers");
        }
    }

    const ContextPtr& context_;
    const ClassTable& table_;
    std::vector<std::uint32_t> path_;
};

}  // namespace

PyObject* value_to_python(const Value& value, const ContextPtr& context) {
    // The tags no field kind decodes to first; the rest by their kind's family.
    switch (value.tag) {
        case ValueTag::None: return none();
        case ValueTag::Bytes:
            return PyBytes_FromStringAndSize(value.text.data(), static_cast<Py_ssize_t>(value.text.size()));
        case ValueTag::UnknownClass:
            if (!value.unknown) throw InternalFailure("an unknown-class value without its data");
            return new_unknown_class(value.unknown->class_id, value.unknown->bytes);
        case ValueTag::List: return list_to_python(value.list, context);
        default: break;
    }
    // A tag with no kind row falls into Skipped and so reaches the throw below.
    const KindRow* row = kind_row_of(value.tag);
    switch (row != nullptr ? row->family : KindFamily::Skipped) {
        case KindFamily::Integer:
            if (row->is_signed) return PyLong_FromLongLong(static_cast<std::int64_t>(value.bits));
            return PyLong_FromUnsignedLongLong(value.bits);
        case KindFamily::Real: return PyFloat_FromDouble(value.real);
        case KindFamily::Bool: return PyBool_FromLong(value.bits != 0);
        case KindFamily::Text:
        case KindFamily::WideText: return to_py_text(value.text);
        case KindFamily::Builtin: return make_builtin(value.tag, value.raw);
        case KindFamily::Enumerated: return typed_to_python(value.typed(), value.options(), context->table());
        case KindFamily::Object:
            if (!value.object) throw InternalFailure("an object value without its object");
            return object_to_python(*value.object, context);
        case KindFamily::Skipped: break;
    }
    throw InternalFailure("a value of no field kind");
}

PyObject* decoded_object(const ContextPtr& context, const ClassDef& def, const std::vector<PyRef>& values,
                         PyRef unknown) {
    const std::vector<PyRef>& keys = keys_of(context, def);
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) throw PythonErrorAlreadySet{};
    // Only as many attributes are set as there are values, so the key table needs at least
    // values.size() entries.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (PyDict_SetItem(dict.get(), key_at(keys, i), values[i].get()) < 0) throw PythonErrorAlreadySet{};
    // __unknownfields__ is set after the fields, so it replaces a field whose key has the same
    // name.
    if (!unknown) unknown = PyRef::steal(PyDict_New());
    if (!unknown || PyDict_SetItemString(dict.get(), "__unknownfields__", unknown.get()) < 0)
        throw PythonErrorAlreadySet{};
    return new_dynamic_object(context, def, dict.release());
}

void add_unknown_field(PyObject* unknown, std::uint32_t hash, std::span<const std::uint8_t> bytes) {
    PyRef key = PyRef::steal(to_py(hash));
    PyRef value = PyRef::steal(
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size())));
    if (!key || !value || PyDict_SetItem(unknown, key.get(), value.get()) < 0) throw PythonErrorAlreadySet{};
}

PyObject* object_to_python(const ObjectData& object, const ContextPtr& context) {
    // Taking the smaller count ignores values past the class's fields and leaves fields without a
    // value out of the dictionary.
    const std::size_t count = std::min(object.def->fields.size(), object.values.size());
    std::vector<PyRef> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(PyRef::steal(value_to_python(object.values[i], context)));
        if (!values.back()) return nullptr;
    }
    PyRef unknown = PyRef::steal(PyDict_New());
    if (!unknown) return nullptr;
    for (const auto& [hash, bytes] : object.unknown_fields) add_unknown_field(unknown.get(), hash, bytes);
    return decoded_object(context, *object.def, values, std::move(unknown));
}

PyObject* create_default_object(const ContextPtr& context, std::uint32_t class_id) {
    // Each call makes a fresh builder, so the recursion path starts empty.
    return DefaultBuilder(context).build(class_id);
}

}  // namespace zuclass::py
