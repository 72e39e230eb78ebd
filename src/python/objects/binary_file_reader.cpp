// `ZUBinaryFileReader`: reads object files against a class table and turns
// the result into a dynamic object, an UnknownClass, None or an exception,
// or renders it as JSON or XML text straight from the decoded values
// (python/renderings/file_rendering.hpp).
#include "core/objects/object_reader.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/class_table_type.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/objects/python_sink.hpp"
#include "python/renderings/file_rendering.hpp"
#include "python/plumbing/registry.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py {

namespace {

PyTypeObject* g_type = nullptr;

constexpr Signature kNew = constructor_sig("ZUBinaryFileReader", {{"table"}});
PyObject* reader_new(PyTypeObject* type, Args& args) {
    PyObject* table = args.instance(0, dynamic_class_table_type(), "DynamicClassTable");
    if (table == nullptr) return nullptr;
    return new_native<ContextPtr>(type, table_of(table));
}

// Reads with `read` into Python objects. The collector is paused: the tree
// being built is acyclic and all new.
// A failure carries a note naming `source` and where decoding stopped.
template <class Read>
PyObject* read_into_python(const ContextPtr& context, std::string_view source, Read read) {
    GcPause pause;
    PythonSink sink(context);
    Result<RootKind> result = read(static_cast<ObjectSink&>(sink));
    if (!result) return raise_in(result.error(), "reading", source);
    return sink.take_root();
}

// The bytes of a bytes-like argument, held for the read.
class HeldBuffer {
public:
    explicit HeldBuffer(PyObject* data) {
        held_ = PyObject_GetBuffer(data, &view_, PyBUF_SIMPLE) == 0;
    }
    ~HeldBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;
    bool ok() const noexcept { return held_; }
    std::span<const std::uint8_t> bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// Runs `use` over the bytes of the bytes-like argument 0, held meanwhile.
template <class Use>
PyObject* with_held_bytes(Args& args, Use use) {
    HeldBuffer data(args[0]);
    if (!data.ok()) {
        args.reword_error(0);
        return nullptr;
    }
    return use(data.bytes());
}

// Reads with `read` over the bytes-like argument 0, held for the read.
template <class Read>
PyObject* read_held_bytes(PyObject* self, Args& args, Read read) {
    return with_held_bytes(args, [&](std::span<const std::uint8_t> bytes) {
        const ContextPtr& context = native<ContextPtr>(self);
        return read_into_python(context, "the bytes given",
                                [&](ObjectSink& sink) { return read(bytes, context->table(), sink); });
    });
}

constexpr Signature kReadFile = method_sig("ZUBinaryFileReader", "read_file", {{"path"}});
PyObject* read_file(PyObject* self, Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    const ContextPtr& context = native<ContextPtr>(self);
    return read_into_python(context, *path,
                            [&](ObjectSink& sink) { return read_object_file(context->table(), *path, sink); });
}

constexpr Signature kReadRawFile = method_sig("ZUBinaryFileReader", "read_raw_file", {{"path"}, {"options", "0"}});
PyObject* read_raw_file(PyObject* self, Args& args) {
    auto path = args.path(0);
    auto options = path ? args.u32(1, 0) : std::nullopt;
    if (!options) return nullptr;
    const ContextPtr& context = native<ContextPtr>(self);
    return read_into_python(context, *path, [&](ObjectSink& sink) {
        // A bare stream is written back as one, with the options it was read with.
        sink.file_form(*options, 0);
        return read_raw_object_file(context->table(), *path, *options, sink);
    });
}

constexpr Signature kReadBytes = method_sig("ZUBinaryFileReader", "read_bytes", {{"data"}});
PyObject* read_bytes(PyObject* self, Args& args) {
    return read_held_bytes(self, args, [](std::span<const std::uint8_t> bytes, const ClassTable& table,
                                          ObjectSink& sink) { return read_object_bytes(bytes, table, sink); });
}

constexpr Signature kReadRawBytes = method_sig("ZUBinaryFileReader", "read_raw_bytes", {{"data"}, {"options", "0"}});
PyObject* read_raw_bytes(PyObject* self, Args& args) {
    auto options = args.u32(1, 0);
    if (!options) return nullptr;
    return read_held_bytes(self, args, [&](std::span<const std::uint8_t> bytes, const ClassTable& table,
                                           ObjectSink& sink) {
        sink.file_form(*options, 0);
        return read_raw_object_bytes(bytes, table, *options, sink);
    });
}

constexpr Signature kRenderFile =
    method_sig("ZUBinaryFileReader", "render_file", {{"path"}, {"format", "'json'"}});
PyObject* render_file(PyObject* self, Args& args) {
    auto path = args.path(0);
    auto format = path ? text_format_arg(args, 1) : std::nullopt;
    if (!format) return nullptr;
    const ContextPtr& context = native<ContextPtr>(self);
    return render_read(context, *path, *format,
                       [&](ObjectSink& sink) { return read_object_file(context->table(), *path, sink); });
}

constexpr Signature kRenderBytes =
    method_sig("ZUBinaryFileReader", "render_bytes", {{"data"}, {"format", "'json'"}});
PyObject* render_bytes(PyObject* self, Args& args) {
    return with_held_bytes(args, [&](std::span<const std::uint8_t> bytes) -> PyObject* {
        auto format = text_format_arg(args, 1);
        if (!format) return nullptr;
        const ContextPtr& context = native<ContextPtr>(self);
        return render_read(context, "the bytes given", *format,
                           [&](ObjectSink& sink) { return read_object_bytes(bytes, context->table(), sink); });
    });
}

PyTypeObject* make_type() {
    return TypeBuilder("ZUBinaryFileReader", sizeof(NativeObject<ContextPtr>))
        .constructor<kNew, reader_new>()
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<ContextPtr>))
        .method(method_def<kReadFile, read_file>())
        .method(method_def<kReadRawFile, read_raw_file>())
        // Additions beyond the original surface come after it.
        .method(method_def<kReadBytes, read_bytes>())
        .method(method_def<kReadRawBytes, read_raw_bytes>())
        .method(method_def<kRenderFile, render_file>())
        .method(method_def<kRenderBytes, render_bytes>())
        .build();
}

}  // namespace

PyTypeObject* zu_binary_file_reader_type() { return lazy_type(g_type, make_type); }

}  // namespace zuclass::py
