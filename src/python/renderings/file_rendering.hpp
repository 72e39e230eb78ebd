// render_file() and render_bytes() of ZUBinaryFileReader: an object file as
// JSON or XML text straight from its decoded values (the core's rendering,
// core/text/object_text.hpp), with no Python object in between.
//
// The text, the log records and the failures are those of read_file()
// followed by to_json() or to_xml(). The read is the same reader, into a
// sink that also checks what building the Python objects checks (a class
// with a nameless field fails the read once its first object is complete).
// A class whose decoded values would not render as the live object's
// attributes do (see ClassView::native: a field named "__unknownfields__",
// a name that is not UTF-8, same-named fields of different types) is rare
// enough to take the objects' road: its read is made into the objects
// read_file() gives, which the objects' renderings then write.
#pragma once

#include <optional>
#include <string_view>

#include "core/objects/object_reader.hpp"
#include "core/text/object_text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

// The format argument i: "json" (also when omitted), "jsonl" or "xml";
// nothing with TypeError or ValueError set for anything else.
std::optional<TextFormat> text_format_arg(Args& args, int i);

class RenderSink final : public ValueSink {
public:
    explicit RenderSink(const ContextPtr& context)
        : ValueSink(context->table(), &context->initial_objects()), context_(*context) {}

    void begin_object(const ClassDef& def) override;
    void end_object() override;

    // The read holds an object of a class that is not ClassView::native.
    bool needs_objects() const noexcept { return needs_objects_; }

private:
    TableContext& context_;
    bool needs_objects_ = false;
};

// The root of a finished read as text of `format`: a new str, or None for
// a null root.
PyObject* render_root(const ContextPtr& context, RenderSink& sink, TextFormat format);

// Reads with `read` and renders what it read; a failed read raises as
// read_file's does, with a note naming `source`.
template <class Read>
PyObject* render_read(const ContextPtr& context, std::string_view source, TextFormat format, Read read) {
    RenderSink sink(context);
    Result<RootKind> result = read(static_cast<ObjectSink&>(sink));
    if (!result) return raise_in(result.error(), "reading", source);
    return render_root(context, sink, format);
}

}  // namespace zuclass::py
