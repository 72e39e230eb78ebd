// zuclass.diff_objects(old, new): what changed between two objects, as
// plain data. Each side is rendered as the JSON rendering shows it
// (compact, each object's unknown fields added), the two texts are
// compared (core/diff), and each change carries its values in the
// rendering's form.
#include <string>

#include "core/base/text_buffer.hpp"
#include "core/diff/object_diff.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/plain_data.hpp"
#include "python/plumbing/registry.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

constexpr Signature kDiffObjects = function_sig("diff_objects", {{"old"}, {"new"}});

PyObject* text_of(std::string_view token) { return to_py_text(json_string_value(token)); }

[[noreturn]] void malformed() { throw InternalFailure("the rendering of an object is not JSON"); }

// A rendered value as json.loads would give it (the renderer's NaN and
// infinities as floats); an object's unknown fields only when it has some.
PyObject* to_python(std::string_view text) {
    switch (json_type(text)) {
        case JsonType::Null: return none();
        case JsonType::Bool: return PyBool_FromLong(text == "true");
        case JsonType::Number: {
            const std::string token(text);
            if (json_integer_token(text)) return PyLong_FromString(token.c_str(), nullptr, 10);
            const double value = PyOS_string_to_double(token.c_str(), nullptr, nullptr);
            if (value == -1.0 && PyErr_Occurred()) return nullptr;
            return PyFloat_FromDouble(value);
        }
        case JsonType::String: return text_of(text);
        case JsonType::Array: {
            std::vector<std::string_view> items;
            if (!json_items(text, items)) malformed();
            return list_of(items, [](std::string_view item) { return to_python(item); });
        }
        case JsonType::Object: {
            std::vector<JsonSlice> members;
            if (!json_members(text, members)) malformed();
            if (members.size() > 1 && members[0].key == kClassKey && members.back().key == kUnknownFieldsKey &&
                members.back().value == "{}")
                members.pop_back();
            PyRef dict = PyRef::steal(PyDict_New());
            if (!dict) return nullptr;
            for (const JsonSlice& member : members) {
                PyRef key = PyRef::steal(text_of(member.key));
                PyRef item = key ? PyRef::steal(to_python(member.value)) : PyRef();
                if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
            }
            return dict.release();
        }
    }
    return none();
}

bool put(PyObject* dict, const char* key, PyObject* value) {
    PyRef held = PyRef::steal(value);
    return held && PyDict_SetItemString(dict, key, held.get()) == 0;
}

PyObject* change_to_python(const ObjectChange& change) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict || !put(dict.get(), "field", to_py_text(change.path))) return nullptr;
    if (change.old_value && !put(dict.get(), "old", to_python(*change.old_value))) return nullptr;
    if (change.new_value && !put(dict.get(), "new", to_python(*change.new_value))) return nullptr;
    if (!change.old_class.empty() && (!put(dict.get(), "old_class", text_of(change.old_class)) ||
                                      !put(dict.get(), "new_class", text_of(change.new_class))))
        return nullptr;
    return dict.release();
}

// The text the diff compares for one side; false with TypeError set for
// anything but an object as read.
bool render_side(PyObject* value, TextBuffer& text) {
    if (value == Py_None) {
        text.append("null", 4);
        return true;
    }
    if (!is_dynamic_object(value) && !is_unknown_class(value)) {
        set_conversion_error(value, "PyZUDynamicClass");
        return false;
    }
    diff_rendering(value, text);
    return true;
}

PyObject* diff_objects(PyObject*, Args& args) {
    TextBuffer old_text, new_text;
    if (!render_side(args[0], old_text) || !render_side(args[1], new_text)) return nullptr;
    const auto found = diff_renderings(old_text.view(), new_text.view());
    if (!found) malformed();
    return list_of(*found, change_to_python);
}

}  // namespace

PyMethodDef diff_objects_def() { return method_def<kDiffObjects, diff_objects>(); }

}  // namespace zuclass::py
