// PyZUDynamicClass.to_json(): the object and everything in it as pretty
// JSON, read from the live Python attributes: the JSON emitter of the
// object walk.
//
// Members are streamed straight into one buffer. A class that repeats a
// field name (or names a field "__class__") keeps the member at its first
// position with the last value: such objects render each member into its
// own text first and then emit them (JsonMembers). What a value of each
// kind looks like is shared with the rendering of decoded files
// (core/text/object_text.hpp).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text/json_text.hpp"
#include "core/text/object_text.hpp"
#include "core/base/log.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/renderings/object_walk.hpp"
#include "python/renderings/rendering_values.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

using namespace rendering;
using walk::Field;
using walk::ObjectParts;
using walk::Slot;

class JsonEmitter final : public walk::ObjectEmitter {
public:
    // With `unknown_fields`, each object ends with a "__unknownfields__"
    // member (for the object diff).
    JsonEmitter(JsonWriter& out, bool unknown_fields) : out_(&out), unknown_fields_(unknown_fields) {}

    void begin_object(PyObject*, const ObjectParts& parts, const Slot*) override {
        for (std::size_t i = 0; i < parts.keys.size(); ++i) walk::field_key(parts, i);
        out_->begin_object();
        if (parts.repeated) {
            separate_.push_back(std::make_unique<JsonMembers>(*out_));
            TextBuffer class_text;
            append_json_string(class_text, parts.class_name);
            separate_.back()->put("__class__", class_text.str());
            return;
        }
        out_->key("__class__");
        out_->string(parts.class_name);
    }

    void end_object(PyObject* obj, const ObjectParts& parts, const Slot*) override {
        if (parts.repeated) {
            out_ = &separate_.back()->finish();
            separate_.pop_back();
        }
        if (unknown_fields_) write_unknown_fields(obj);
        out_->end_object();
    }

    void unknown_object(PyObject* value, const Slot*) override {
        PyRef id = PyRef::steal(PyObject_CallMethod(value, "id", nullptr));
        PyRef data = id ? PyRef::steal(PyObject_CallMethod(value, "data", nullptr)) : PyRef();
        if (!data) throw PythonErrorAlreadySet{};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data.get()));
        write_unknown_class_json(*out_, static_cast<std::uint32_t>(PyLong_AsUnsignedLong(id.get())),
                                 {bytes, static_cast<std::size_t>(PyBytes_GET_SIZE(data.get()))});
    }

    // A None item of a list is any other value that is not an object.
    void null_object(const Slot* holder) override {
        if (holder->in_list()) return not_an_object(Py_None, holder);
        out_->null();
    }

    void not_an_object(PyObject* value, const Slot* holder) override {
        const bool by_value = holder->field.by_value();
        if (!holder->in_list()) {
            if (by_value) warn_unexpected(value, "when expecting class");
            return out_->null();
        }
        if (!by_value) return out_->null();
        warn_unexpected(value, "within class vector");  // and the item is left out
    }

    bool begin_field(const Field& field) override {
        if (field.parts.repeated)
            begin_member();
        else
            out_->key(field.name);
        return field.family != KindFamily::Skipped || unrendered(field);
    }

    void end_field(const Field& field) override {
        if (field.parts.repeated) end_member(field);
    }

    void missing_field(const Field& field) override {
        report_missing(field);
        out_->null();
    }

    bool short_names_for_text() const noexcept override { return false; }

    // A String list is taken when it is a Python list or when all its items
    // are text, or all byte sequences.
    std::optional<PyRef> items(const Field& field, PyObject* value) override {
        if (field.kind() != Kind::String) return container_items(field, value);
        if (auto items = walk::sequence_items(value)) {
            PyObject* seq = items->get();
            const Py_ssize_t n = PyTuple_GET_SIZE(seq);
            bool all_text = true, all_bytes = true;
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = PyTuple_GET_ITEM(seq, i);
                all_text = all_text && PyUnicode_Check(item);
                all_bytes = all_bytes && !PyUnicode_Check(item) && byte_sequence(item).has_value();
            }
            if (all_text || all_bytes || PyList_Check(value)) return items;
        }
        ZU_WARN(log::kJson, "List data is mising");
        out_->begin_array();
        out_->end_array();
        return std::nullopt;
    }

    void begin_list(const Field&, Py_ssize_t) override { out_->begin_array(); }
    void end_list(const Field&) override { out_->end_array(); }

    void scalar(const Slot& slot, PyObject* value) override {
        const Kind kind = slot.field.kind();
        const std::string_view name = slot.field.name;
        switch (kind) {
            case Kind::F32: return out_->f64(static_cast<float>(float_of(value, name)));
            case Kind::F64: return out_->f64(float_of(value, name));
            case Kind::Bool: return out_->boolean(bool_of(value, name));
            case Kind::WString: return out_->string(text_of(value, name));
            default: break;
        }
        if (auto tag = builtin_tag(kind))
            return write_builtin_json(*out_, *tag, builtin_of(value, *tag, name), slot.in_list());
        const Integer number = integer_of(value, kind, name);
        if (number.is_unsigned)
            out_->unsigned_integer(number.unsigned_value);
        else
            out_->integer(number.signed_value);
    }

    // A str as a string, a byte sequence as an array of integers; anything
    // else is null, or left out of a list.
    void text(const Slot& slot, PyObject* value) override {
        if (PyUnicode_Check(value)) return out_->string(text_of(value, slot.field.name));
        if (auto bytes = byte_sequence(value)) {
            out_->begin_array();
            for (char c : *bytes) out_->unsigned_integer(static_cast<unsigned char>(c));
            return out_->end_array();
        }
        warn_not_string(value);
        if (!slot.in_list()) out_->null();
    }

    // An int as an integer, a str as a string; anything else is 0, or left
    // out of a list.
    void enumerated(const Slot& slot, PyObject* value) override {
        if (auto number = exact_int(value)) return out_->integer(*number);
        if (PyUnicode_Check(value)) return out_->string(text_of(value, slot.field.name));
        if (slot.in_list()) return warn_unexpected(value, "within enum vector");
        warn_unexpected(value, "within enum");
        out_->integer(0);
    }

private:
    // The rare paths of begin_field and end_field stay out of line, so that
    // the common ones are a few instructions in the walk.

    // Kinds no reader decodes are null, after a warning; their attribute is
    // not read.
    [[gnu::noinline]] bool unrendered(const Field& field) {
        warn_unrendered_json(field.kind(), field.name);
        out_->null();
        return false;
    }

    // A member of an object of repeated names goes into its own text.
    [[gnu::noinline]] void begin_member() { out_ = &separate_.back()->begin(); }
    [[gnu::noinline]] void end_member(const Field& field) { out_ = &separate_.back()->end(field.name); }

    // The "__unknownfields__" member: each entry of the attribute's dict
    // with an int key and bytes as "0x%08x": "hex"; none when it is missing.
    [[gnu::noinline]] void write_unknown_fields(PyObject* obj) {
        static PyObject* key = PyUnicode_InternFromString("__unknownfields__");
        out_->key("__unknownfields__");
        out_->begin_object();
        PyRef fields = walk::read_attribute(obj, key);
        if (!fields) PyErr_Clear();
        if (fields && PyDict_Check(fields.get())) {
            PyObject *hash, *bytes;
            Py_ssize_t pos = 0;
            while (PyDict_Next(fields.get(), &pos, &hash, &bytes)) {
                const auto id = try_u32(hash);
                if (!id || !PyBytes_Check(bytes)) continue;
                out_->key(hash_text(*id));
                const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes));
                out_->string(hex_text({data, static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))}));
            }
        }
        out_->end_object();
    }

    JsonWriter* out_;  // the object's writer, or the member's being rendered apart
    bool unknown_fields_;
    // One per open object of repeated names, innermost last.
    std::vector<std::unique_ptr<JsonMembers>> separate_;
};

constexpr Signature kToJson = method_sig("PyZUDynamicClass", "to_json", {});
PyObject* to_json(PyObject* self, Args&) { return json_text(self, JsonWriter::Layout::Pretty); }

}  // namespace

PyObject* json_text(PyObject* root, JsonWriter::Layout layout) {
    TextBuffer text;
    JsonWriter out(layout, text);
    JsonEmitter emitter(out, false);
    walk::ObjectWalk(emitter).root(root);
    return to_py_text(text.view());
}

void diff_rendering(PyObject* root, TextBuffer& text) {
    JsonWriter out(JsonWriter::Layout::Compact, text);
    JsonEmitter emitter(out, true);
    walk::ObjectWalk(emitter).root(root);
}

PyMethodDef to_json_def() { return method_def<kToJson, to_json>(); }

}  // namespace zuclass::py
