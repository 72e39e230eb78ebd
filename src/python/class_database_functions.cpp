// convert_xml_to_cdb and merge_cdb_defs: the module functions that write
// class databases.
#include "core/class_db.hpp"
#include "core/class_merge.hpp"
#include "python/binding.hpp"
#include "python/registry.hpp"

namespace zuclass::py {

namespace {

constexpr Signature kConvert = function_sig("convert_xml_to_cdb", {{"path"}, {"output"}, {"mode", "..."}});
constexpr Signature kMerge =
    function_sig("merge_cdb_defs", {{"client_defs_path"}, {"server_defs_path"}, {"output_path"}});

// Each argument is read only when the one before it was read, so the first failure's Python error
// stays set and nullptr is returned.
PyObject* convert(PyObject*, Args& args) {
    auto path = args.path(0);
    auto output = path ? args.path(1) : std::nullopt;
    auto edition = output ? args.mode(2) : std::nullopt;
    if (!edition) return nullptr;
    const Status status = convert_xml_to_cdb(*path, *output, *edition);
    // On success the function returns None; a failing status becomes a Python exception that names
    // the path being converted.
    return status ? none() : raise_in(status.error(), "converting", *path);
}

PyObject* merge(PyObject*, Args& args) {
    auto client = args.path(0);
    auto server = client ? args.path(1) : std::nullopt;
    auto output = server ? args.path(2) : std::nullopt;
    if (!output) return nullptr;
    const Status status = merge_cdb_defs(*client, *server, *output);
    // Merging reads two inputs, so the exception carries an empty path.
    return status ? none() : raise_in(status.error(), "merging", "");
}

}  // namespace

PyMethodDef convert_xml_to_cdb_def() { return method_def<kConvert, convert>(); }
PyMethodDef merge_cdb_defs_def() { return method_def<kMerge, merge>(); }

}  // namespace zuclass::py
