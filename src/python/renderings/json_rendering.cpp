// PyZUDynamicClass.to_json(): the object and everything in it as pretty
// JSON, read from the live Python attributes.
//
// Members are streamed straight into one buffer. A class that repeats a
// field name (or names a field "__class__") keeps the member at its first
// position with the last value: such objects render each member into its
// own text first and then emit them.
#include <string>
#include <vector>

#include "core/text/json_text.hpp"
#include "core/base/log.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/renderings/object_walk.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

using namespace writer;

class JsonRenderer {
public:
    JsonRenderer(JsonWriter& out, int& depth) : out_(out), depth_(depth) {}

    void object(PyObject* obj) {
        DepthGuard guard(depth_);
        const ObjectParts parts = object_parts(obj);
        for (std::size_t i = 0; i < parts.keys.size(); ++i) field_key(parts, i);

        out_.begin_object();
        if (!parts.repeated) {
            out_.key("__class__");
            out_.string(parts.class_name);
            for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
                out_.key(parts.names[i]);
                field(obj, parts.def.fields[i], parts.keys[i].get(), parts.names[i]);
            }
        } else {
            render_members_separately(obj, parts.def, parts.keys, parts.table, parts.class_name);
        }
        out_.end_object();
    }

    void unknown(PyObject* obj) {
        PyRef id = PyRef::steal(PyObject_CallMethod(obj, "id", nullptr));
        PyRef data = id ? PyRef::steal(PyObject_CallMethod(obj, "data", nullptr)) : PyRef();
        if (!data) throw PythonErrorAlreadySet{};
        out_.begin_object();
        out_.key("__unknown__");
        out_.boolean(true);
        out_.key("__class__");
        out_.unsigned_integer(PyLong_AsUnsignedLong(id.get()));
        out_.key("data");
        out_.begin_array();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data.get()));
        for (Py_ssize_t i = 0; i < PyBytes_GET_SIZE(data.get()); ++i) out_.unsigned_integer(bytes[i]);
        out_.end_array();
        out_.end_object();
    }

private:
    void render_members_separately(PyObject* obj, const ClassDef& def, const std::vector<PyRef>& keys,
                                   const ClassTable& table, std::string_view class_name) {
        std::vector<std::pair<std::string, std::string>> members;
        auto put = [&](std::string key, std::string text) {
            for (auto& member : members)
                if (member.first == key) {
                    member.second = std::move(text);
                    return;
                }
            members.emplace_back(std::move(key), std::move(text));
        };
        TextBuffer class_text;
        append_json_string(class_text, class_name);
        put("__class__", class_text.str());
        for (std::size_t i = 0; i < def.fields.size(); ++i) {
            TextBuffer text;
            JsonWriter member(JsonWriter::Layout::Pretty, text, out_.depth());
            JsonRenderer(member, depth_).field(obj, def.fields[i], keys[i].get(), field_name_of(table, def.fields[i]));
            put(std::string(field_name_of(table, def.fields[i])), text.str());
        }
        for (const auto& [key, text] : members) {
            out_.key(key);
            out_.raw(text);
        }
    }

    void field(PyObject* obj, const FieldDef& field, PyObject* key, std::string_view name) {
        const bool list = field.container != Container::Static;
        const Kind kind = field.type.kind;
        switch (kind) {
            case Kind::Unknown:
                ZU_WARN(log::kJson, "Unknown value: Some(\"", name, "\") within class.");
                out_.null();
                return;
            case Kind::SerializeMap:
            case Kind::SerializePair:
            case Kind::QuorinNameIndices:
                ZU_WARN(log::kJson, "Cannot serialize SerializePair or SerializeMap types yet: ", name);
                out_.null();
                return;
            case Kind::String: return string_field(obj, key, name, list);
            case Kind::Enum:
            case Kind::BitFlags: return enum_field(require_attribute(obj, key, name).get(), name, list);
            case Kind::Class: return class_field(require_attribute(obj, key, name).get(), field, name, list);
            default: break;
        }
        PyRef value = require_attribute(obj, key, name);
        if (!list) return scalar(value.get(), kind, name, false);
        auto items = sequence_items(value.get());
        if (!items) {
            set_conversion_error(value.get(), "Sequence");
            fail_conversion("reading the list", name);
        }
        out_.begin_array();
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(items->get());
        for (Py_ssize_t i = 0; i < n; ++i) scalar(PySequence_Fast_GET_ITEM(items->get(), i), kind, name, true);
        out_.end_array();
    }

    void scalar(PyObject* value, Kind kind, std::string_view name, bool in_list) {
        switch (kind) {
            case Kind::F32: return out_.f64(static_cast<float>(float_of(value, name)));
            case Kind::F64: return out_.f64(float_of(value, name));
            case Kind::Bool: return out_.boolean(bool_of(value, name));
            case Kind::WString: return out_.string(text_of(value, name));
            case Kind::Color:
            case Kind::UUniqueID:
            default: break;
        }
        if (auto tag = builtin_tag(kind)) return builtin(value, *tag, name, in_list);
        const Integer number = integer_of(value, kind, name);
        if (number.is_unsigned)
            out_.unsigned_integer(number.unsigned_value);
        else
            out_.integer(number.signed_value);
    }

    void builtin(PyObject* value, ValueTag tag, std::string_view name, bool in_list) {
        const std::uint8_t* raw = builtin_of(value, tag, name);
        if (tag == ValueTag::UUniqueID) return out_.string(uuid_text(raw));
        const BuiltinComponents components = builtin_components(tag);
        // Sizes inside containers are written with "w" and "h".
        static constexpr const char* kWidthHeight[] = {"w", "h"};
        const bool size = tag == ValueTag::SizeInt || tag == ValueTag::SizeUInt || tag == ValueTag::SizeFloat;
        const char* const* names = in_list && size ? kWidthHeight : components.names;
        out_.begin_object();
        for (int i = 0; i < components.count; ++i) {
            out_.key(names[i]);
            if (components.type == Component::F32)
                out_.f64(component_float(raw, i));
            else
                out_.integer(component_int(components.type, raw, i));
        }
        out_.end_object();
    }

    void string_field(PyObject* obj, PyObject* key, std::string_view name, bool list) {
        PyRef value = read_attribute(obj, key);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
            PyErr_Clear();
            ZU_WARN(log::kJson, "Field missing from class: ", name);
            return out_.null();
        }
        if (!list) {
            if (!string_value(value.get(), name)) {
                warn_not_string(value.get());
                out_.null();
            }
            return;
        }
        auto items = sequence_items(value.get());
        if (items) {
            PyObject* seq = items->get();
            const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
            bool all_text = true, all_bytes = true;
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
                all_text = all_text && PyUnicode_Check(item);
                all_bytes = all_bytes && !PyUnicode_Check(item) && byte_sequence(item).has_value();
            }
            if (all_text || all_bytes || PyList_Check(value.get())) {
                out_.begin_array();
                for (Py_ssize_t i = 0; i < n; ++i) {
                    PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
                    if (!string_value(item, name)) warn_not_string(item);
                }
                out_.end_array();
                return;
            }
        }
        ZU_WARN(log::kJson, "List data is mising");
        out_.begin_array();
        out_.end_array();
    }

    // A str as a string, a byte sequence as an array of integers.
    bool string_value(PyObject* value, std::string_view name) {
        if (PyUnicode_Check(value)) {
            out_.string(text_of(value, name));
            return true;
        }
        auto bytes = byte_sequence(value);
        if (!bytes) return false;
        out_.begin_array();
        for (char c : *bytes) out_.unsigned_integer(static_cast<unsigned char>(c));
        out_.end_array();
        return true;
    }

    void warn_not_string(PyObject* value) {
        if (log::enabled(log::kJson, log::Level::Warn))
            ZU_WARN(log::kJson, "Not a valid value type found for string: ", ok_str(value), "(", ok_type_str(value), ")");
    }

    void enum_field(PyObject* value, std::string_view name, bool list) {
        if (!list) {
            if (!enum_value(value, name)) {
                if (log::enabled(log::kJson, log::Level::Warn))
                    ZU_WARN(log::kJson, "Unexpected value: ", ok_str(value), "(", type_str(value), ") within enum");
                out_.integer(0);
            }
            return;
        }
        PyRef items = list_snapshot(value, name);
        out_.begin_array();
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
            PyObject* item = PyTuple_GET_ITEM(items.get(), i);
            if (!enum_value(item, name) && log::enabled(log::kJson, log::Level::Warn))
                ZU_WARN(log::kJson, "Unexpected value: ", ok_str(item), "(", type_str(item), ") within enum vector");
        }
        out_.end_array();
    }

    bool enum_value(PyObject* value, std::string_view name) {
        if (auto number = exact_int(value)) {
            out_.integer(*number);
            return true;
        }
        if (PyUnicode_Check(value)) {
            out_.string(text_of(value, name));
            return true;
        }
        return false;
    }

    // The items of a list attribute as a tuple: str() of an item (for a
    // warning) may change the list while it is written.
    static PyRef list_snapshot(PyObject* value, std::string_view name) {
        if (!PyList_Check(value)) {
            set_conversion_error(value, "PyList");
            fail_conversion("reading the list", name);
        }
        PyRef items = PyRef::steal(PyList_AsTuple(value));
        if (!items) throw PythonErrorAlreadySet{};
        return items;
    }

    void class_field(PyObject* value, const FieldDef& field, std::string_view name, bool list) {
        const bool pointer = field.storage != MemoryStorage::Plain;
        if (!list) {
            if (value == Py_None) return out_.null();
            if (!nested(value)) {
                if (!pointer && log::enabled(log::kJson, log::Level::Warn))
                    ZU_WARN(log::kJson, "Unexpected value: ", ok_str(value), "(", type_str(value), ") when expecting class");
                out_.null();
            }
            return;
        }
        PyRef items = list_snapshot(value, name);
        out_.begin_array();
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
            PyObject* item = PyTuple_GET_ITEM(items.get(), i);
            if (nested(item)) continue;
            if (pointer) {
                out_.null();
            } else if (log::enabled(log::kJson, log::Level::Warn)) {
                ZU_WARN(log::kJson, "Unexpected value: ", ok_str(item), "(", type_str(item), ") within class vector");
            }
        }
        out_.end_array();
    }

    bool nested(PyObject* value) {
        if (is_dynamic_object(value)) {
            PyRef keep = PyRef::borrow(value);  // the list may change under us
            object(value);
            return true;
        }
        if (PyObject_TypeCheck(value, unknown_class_type())) {
            unknown(value);
            return true;
        }
        return false;
    }

    JsonWriter& out_;
    int& depth_;
};

constexpr Signature kToJson = method_sig("PyZUDynamicClass", "to_json", {});
PyObject* to_json(PyObject* self, Args&) {
    TextBuffer text;
    JsonWriter out(JsonWriter::Layout::Pretty, text);
    int depth = 0;
    JsonRenderer(out, depth).object(self);
    return to_py_text(text.view());
}

}  // namespace

PyMethodDef to_json_def() { return method_def<kToJson, to_json>(); }

}  // namespace zuclass::py
