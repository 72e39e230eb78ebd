/*
 * Turns a finished object-file read into text by one of two roads. It either renders straight from
 * the decoded values, or, when any object's class view is not native, builds the Python objects
 * and gives them to the objects' JSON or XML writers. RenderSink watches each object as it is read
 * to choose the road and to refuse nameless fields.
 */
#include "python/renderings/file_rendering.hpp"

#include "python/objects/value_conversion.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

std::optional<TextFormat> text_format_arg(Args& args, int i) {
    if (!args.given(i)) return TextFormat::Json;
    auto text = args.text(i);
    if (!text) return std::nullopt;
    if (*text == "json") return TextFormat::Json;
    if (*text == "jsonl") return TextFormat::JsonLines;
    if (*text == "xml") return TextFormat::Xml;
    PyErr_Format(PyExc_ValueError, "format must be one of json, jsonl, xml, not %R", args[i]);
    return std::nullopt;
}

void RenderSink::begin_object(const ClassDef& def) {
    // The flag only ever turns on, so a single non-native object anywhere in the read sends the
    // whole root down the objects' road.
    if (!context_.text_cache().view(def).native) needs_objects_ = true;
    ValueSink::begin_object(def);
}

// Where a dynamic object is made of the values read.
void RenderSink::end_object() {
    if (context_.text_cache().view(*current().def).nameless)
        throw InternalFailure("a field has no name in the class table");
    ValueSink::end_object();
}

PyObject* render_root(const ContextPtr& context, RenderSink& sink, TextFormat format) {
    const ReadResult root = sink.take();
    if (root.kind == RootKind::Null) return none();
    // Any other root, or an object whose classes are all native, renders from the decoded values
    // below.
    if (root.kind == RootKind::Object && sink.needs_objects()) {
        PyRef object = PyRef::steal(object_to_python(root.object, context));
        if (!object) throw PythonErrorAlreadySet{};
        if (format == TextFormat::Xml) return xml_text(object.get());
        // Here "json" gives the pretty layout and "jsonl" the compact one.
        return json_text(object.get(),
                         format == TextFormat::Json ? JsonWriter::Layout::Pretty : JsonWriter::Layout::Compact);
    }
    try {
        const TextBuffer text = render_read(root, context->text_cache(), format);
        return format == TextFormat::Xml ? xml_document(text.view()) : to_py_text(text.view());
    } catch (const ObjectTextError& error) {
        // Nesting too deep is raised through raise_runtime; every other text error becomes an
        // internal failure.
        if (error.reason() == ObjectTextError::Reason::TooDeep) return raise_runtime(error.what());
        throw InternalFailure(error.what());
    }
}

}  // namespace zuclass::py
