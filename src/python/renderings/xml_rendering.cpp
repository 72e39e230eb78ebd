// PyZUDynamicClass.to_xml(): the saved fields of an object as an indented
// XML document in the element style of the game's object files: the XML
// emitter of the object walk.
//
// The layout is XmlWriter's (core/text/xml_text.hpp); what a value of each
// kind looks like is shared with the rendering of decoded files
// (core/text/object_text.hpp).
#include <string>

#include "core/schema/field_flags.hpp"
#include "core/text/object_text.hpp"
#include "core/text/xml_text.hpp"
#include "core/base/log.hpp"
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

class XmlEmitter final : public walk::ObjectEmitter {
public:
    explicit XmlEmitter(XmlWriter& out) : out_(out) {}

    // A nested object stands inside its field's element.
    void begin_object(PyObject*, const ObjectParts& parts, const Slot* holder) override {
        if (holder != nullptr) out_.open(holder->field.name);
        out_.open("Class", "Name", parts.class_name);
    }

    void end_object(PyObject*, const ObjectParts&, const Slot* holder) override {
        out_.close();
        if (holder != nullptr) out_.close();
    }

    void unknown_object(PyObject*, const Slot* holder) override { out_.empty_element(holder->field.name); }

    // None is left out of a single value; a None item of a list is any
    // other value that is not an object.
    void null_object(const Slot* holder) override {
        if (holder->in_list()) not_an_object(Py_None, holder);
    }

    void not_an_object(PyObject* value, const Slot* holder) override {
        if (!holder->field.by_value()) return out_.empty_element(holder->field.name);
        warn_unexpected(value, holder->in_list() ? "within class vector" : "when expecting class");
    }

    bool visits(const ObjectParts& parts, std::size_t i) override {
        return (parts.def.fields[i].flags & flag_bits::kSave) != 0;
    }

    bool begin_field(const Field& field) override { return xml_writes_kind(field.kind(), field.name); }

    void missing_field(const Field& field) override { report_missing(field); }

    bool short_names_for_text() const noexcept override { return false; }

    // A String list must be a Python list; anything else is left out.
    std::optional<PyRef> items(const Field& field, PyObject* value) override {
        if (field.kind() != Kind::String) return container_items(field, value);
        if (auto items = walk::list_items(value)) return items;
        ZU_WARN(log::kJson, "List data is mising");
        return std::nullopt;
    }

    // Only a WString's text can be empty; like a String's, it is written
    // self-closing.
    void scalar(const Slot& slot, PyObject* value) override {
        const std::string text = scalar_text(value, slot.field.kind(), slot.field.name);
        return text.empty() ? out_.empty_element(slot.field.name) : out_.element(slot.field.name, text);
    }

    void text(const Slot& slot, PyObject* value) override {
        const std::string_view name = slot.field.name;
        if (PyUnicode_Check(value)) {
            const std::string_view text = text_of(value, name);
            return text.empty() ? out_.empty_element(name) : out_.element(name, text);
        }
        if (byte_sequence(value)) return warn_bytes_in_xml();
        warn_not_string(value);
    }

    // A number by its option's name; a name as it is.
    void enumerated(const Slot& slot, PyObject* value) override {
        const std::string_view name = slot.field.name;
        if (auto number = exact_int(value)) {
            if (auto text = xml_enum_number(slot.field.table(), slot.field.def.type, *number, slot.in_list()))
                out_.element(name, *text);
            return;
        }
        if (PyUnicode_Check(value)) return out_.element(name, text_of(value, name));
        warn_unexpected(value, "within enum");
    }

private:
    static std::string scalar_text(PyObject* value, Kind kind, std::string_view name) {
        switch (kind) {
            case Kind::F32: return xml_float(static_cast<float>(float_of(value, name)));
            case Kind::F64: return xml_float(float_of(value, name));
            case Kind::Bool: return bool_of(value, name) ? "1" : "0";
            case Kind::WString: return std::string(text_of(value, name));
            case Kind::Gid: return "GID:" + std::to_string(integer_of(value, kind, name).unsigned_value);
            default: break;
        }
        if (auto tag = builtin_tag(kind)) return builtin_xml_text(*tag, builtin_of(value, *tag, name));
        const Integer number = integer_of(value, kind, name);
        return number.is_unsigned ? std::to_string(number.unsigned_value) : std::to_string(number.signed_value);
    }

    XmlWriter& out_;
};

constexpr Signature kToXml = method_sig("PyZUDynamicClass", "to_xml", {});
PyObject* to_xml(PyObject* self, Args&) { return xml_text(self); }

}  // namespace

PyObject* xml_text(PyObject* root) {
    XmlWriter out;
    out.open("Objects");
    XmlEmitter emitter(out);
    walk::ObjectWalk(emitter).root(root);
    out.close();
    return xml_document(out.result().view());
}

PyObject* xml_document(std::string_view text) {
    PyObject* result = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (result == nullptr) {
        // Names come from the class database as stored bytes.
        PyErr_Clear();
        throw InternalFailure("the XML text is not valid UTF-8");
    }
    return result;
}

PyMethodDef to_xml_def() { return method_def<kToXml, to_xml>(); }

}  // namespace zuclass::py
