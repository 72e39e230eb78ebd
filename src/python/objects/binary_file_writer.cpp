// `ZUBinaryFileWriter`: writes dynamic objects back as object files or bare
// property streams, the inverse of ZUBinaryFileReader. The stream comes
// from the binary emitter (binary_emitter.hpp), which says what is written
// and what is refused; this file chooses the options and compression and
// writes the files.
#include <string>

#include "core/base/file_io.hpp"
#include "core/objects/object_writer.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/class_table_type.hpp"
#include "python/objects/binary_emitter.hpp"
#include "python/objects/documents.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

PyTypeObject* g_type = nullptr;

// The options and compression to write `obj` with: those given, else those
// it was read with, else none.
struct FileChoice {
    // The option word the file is written with; the stream inside is encoded without the
    // compression-marker bit (see file_bytes).
    std::uint32_t options;
    bool compress;
    // The compression marker handed to object_file_bytes: the one recorded at read time when
    // nonzero, else 1, so compress=True on an object read without compression still gets a nonzero
    // marker.
    std::uint8_t marker;
};
// Starts from the object's recorded file form, if it is a dynamic object read with one, then lets
// explicit arguments override it. For example, an object read with options 5 and marker 2, passed
// to to_bytes(obj, compress=False), gives options 5, no compression, marker 2.
std::optional<FileChoice> file_choice(PyObject* obj, Args& args, int options_at) {
    const ObjectExtras* extras = is_dynamic_object(obj) ? find_extras(obj) : nullptr;
    const bool known = extras != nullptr && extras->has_file_form;
    // Compression is on only when a nonzero marker was recorded; with no recorded form the start
    // is options 0, no compression.
    FileChoice choice{known ? extras->options : 0, known && extras->marker != 0,
                      known && extras->marker != 0 ? extras->marker : std::uint8_t{1}};
    // Passing None counts the same as not passing the argument: the recorded value is kept.
    if (args.given(options_at) && args[options_at] != Py_None) {
        auto options = args.u32(options_at);
        if (!options) return std::nullopt;
        choice.options = *options;
    }
    if (args.given(options_at + 1) && args[options_at + 1] != Py_None) {
        // Any truthy value turns compression on; -1 means the truth test itself raised, and that
        // error stands.
        const int truth = PyObject_IsTrue(args[options_at + 1]);
        if (truth < 0) return std::nullopt;
        choice.compress = truth != 0;
    }
    return choice;
}

std::optional<std::vector<std::uint8_t>> file_bytes(PyObject* obj, Args& args, int options_at) {
    auto choice = file_choice(obj, args, options_at);
    if (!choice) return std::nullopt;
    // The property stream is encoded with the compression-marker bit cleared, while
    // object_file_bytes gets the full option word together with the compression choice and marker.
    auto stream = encode_object(obj, choice->options & ~read_options::kCompressionMarker);
    if (!stream) return std::nullopt;
    auto bytes = object_file_bytes(*stream, choice->options, choice->compress, choice->marker);
    // Failures from object_file_bytes carry a core error, not a Python one, so they are raised
    // here as ValueError with its message.
    if (!bytes) {
        PyErr_SetString(PyExc_ValueError, bytes.error().message().c_str());
        return std::nullopt;
    }
    return std::move(bytes).value();
}

// A failure carries the note "while writing PATH", as reads name theirs.
PyObject* write_out(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The file is written with replace set, so a file already at the path is replaced.
    if (auto status = write_output_file(path, bytes, /*replace=*/true); !status)
        return raise_in(status.error(), "writing", path);
    Py_RETURN_NONE;
}

constexpr Signature kNew = constructor_sig("ZUBinaryFileWriter", {{"table"}});
// Accepts only a DynamicClassTable; the writer holds that table's context, which from_document
// needs to build objects.
PyObject* writer_new(PyTypeObject* type, Args& args) {
    PyObject* table = args.instance(0, dynamic_class_table_type(), "DynamicClassTable");
    if (table == nullptr) return nullptr;
    return new_native<ContextPtr>(type, table_of(table));
}

constexpr Signature kWriteFile = method_sig("ZUBinaryFileWriter", "write_file",
                                            {{"obj"}, {"path"}, {"options", "None"}, {"compress", "None"}});
PyObject* write_file(PyObject*, Args& args) {
    // The path is checked before any encoding, so a bad path fails without encoding the object.
    auto path = args.path(1);
    if (!path) return nullptr;
    auto bytes = file_bytes(args[0], args, 2);
    return bytes ? write_out(*path, *bytes) : nullptr;
}

constexpr Signature kWriteRawFile =
    method_sig("ZUBinaryFileWriter", "write_raw_file", {{"obj"}, {"path"}, {"options", "0"}});
// Writes the bare property stream with no file wrapping; options default to 0 and are never taken
// from the object's recorded file form, unlike write_file.
PyObject* write_raw_file(PyObject*, Args& args) {
    auto path = args.path(1);
    auto options = path ? args.u32(2, 0) : std::nullopt;
    if (!options) return nullptr;
    auto stream = encode_object(args[0], *options);
    return stream ? write_out(*path, *stream) : nullptr;
}

constexpr Signature kToBytes =
    method_sig("ZUBinaryFileWriter", "to_bytes", {{"obj"}, {"options", "None"}, {"compress", "None"}});
// Produces the same bytes write_file would write, with the options at argument 1 and compression
// at 2 instead of 2 and 3.
PyObject* to_bytes(PyObject*, Args& args) {
    auto bytes = file_bytes(args[0], args, 1);
    if (!bytes) return nullptr;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()),
                                     static_cast<Py_ssize_t>(bytes->size()));
}

constexpr Signature kToDocument = method_sig("ZUBinaryFileWriter", "to_document", {{"obj"}});
PyObject* to_document(PyObject*, Args& args) { return object_document(args[0]); }

constexpr Signature kFromDocument = method_sig("ZUBinaryFileWriter", "from_document", {{"text"}});
PyObject* from_document(PyObject* self, Args& args) {
    // Only str is accepted; bytes and other types fail with a conversion error before any parsing.
    if (!PyUnicode_Check(args[0])) {
        set_conversion_error(args[0], "PyString");
        return nullptr;
    }
    return object_from_document(native<ContextPtr>(self), args[0]);
}

PyTypeObject* make_type() {
    return TypeBuilder("ZUBinaryFileWriter", sizeof(NativeObject<ContextPtr>))
        .constructor<kNew, writer_new>()
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<ContextPtr>))
        .method(method_def<kWriteFile, write_file>())
        .method(method_def<kWriteRawFile, write_raw_file>())
        .method(method_def<kToBytes, to_bytes>())
        // Additions beyond the original surface come after it.
        .method(method_def<kToDocument, to_document>())
        .method(method_def<kFromDocument, from_document>())
        .build();
}

}  // namespace

PyTypeObject* zu_binary_file_writer_type() { return lazy_type(g_type, make_type); }

}  // namespace zuclass::py
