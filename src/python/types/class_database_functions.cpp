// convert_xml_to_cdb and merge_cdb_defs, the module functions that write
// class databases, and diff_cdb, which compares two.
#include "core/schema/class_db.hpp"
#include "core/schema/class_diff.hpp"
#include "core/schema/class_merge.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

// Each Signature gives a function's Python name and its parameter names in position order, and
// each handler reads its arguments by those positions.
constexpr Signature kConvert = function_sig("convert_xml_to_cdb", {{"path"}, {"output"}, {"mode", "..."}});
constexpr Signature kMerge =
    function_sig("merge_cdb_defs", {{"client_defs_path"}, {"server_defs_path"}, {"output_path"}});

// Arguments are read in order, and each read runs only if the one before it succeeded. The first
// failing argument leaves its exception set, nullptr goes back to Python, and the later arguments
// are never read.
PyObject* convert(PyObject*, Args& args) {
    auto path = args.path(0);
    auto output = path ? args.path(1) : std::nullopt;
    auto edition = output ? args.mode(2) : std::nullopt;
    if (!edition) return nullptr;
    const Status status = convert_xml_to_cdb(*path, *output, *edition);
    // A failed Status is raised with the error, the action word and the input path handed to
    // raise_in.
    return status ? none() : raise_in(status.error(), "converting", *path);
}

PyObject* merge(PyObject*, Args& args) {
    auto client = args.path(0);
    auto server = client ? args.path(1) : std::nullopt;
    auto output = server ? args.path(2) : std::nullopt;
    if (!output) return nullptr;
    const Status status = merge_cdb_defs(*client, *server, *output);
    // Unlike convert, this call passes an empty text to raise_in where convert passes a path.
    return status ? none() : raise_in(status.error(), "merging", "");
}

constexpr Signature kDiff = function_sig("diff_cdb", {{"old_path"}, {"new_path"}});

// A JSON value tree as plain Python data.
PyObject* to_python(const JsonValue& value) {
    // Visit has one overload per alternative that JsonValue's variant can hold. std::visit picks
    // the overload by the held type, so a new alternative with no overload here would not compile.
    struct Visit {
        PyObject* operator()(std::monostate) { return none(); }
        PyObject* operator()(bool v) { return PyBool_FromLong(v); }
        PyObject* operator()(std::int64_t v) { return PyLong_FromLongLong(v); }
        PyObject* operator()(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
        // F32 and F64 both become a Python float. A 32-bit value widens exactly to the double that
        // PyFloat_FromDouble takes.
        PyObject* operator()(JsonValue::F32 v) { return PyFloat_FromDouble(v.value); }
        PyObject* operator()(JsonValue::F64 v) { return PyFloat_FromDouble(v.value); }
        PyObject* operator()(const std::string& v) { return to_py_text(v); }
        PyObject* operator()(const JsonValue::Array& items) {
            // PyList_New returns a list with empty slots that PyList_SET_ITEM fills, taking over
            // each item's reference. If an element fails, the early return lets the PyRef drop the
            // list together with the items already placed in it.
            PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
            if (!list) return nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject* item = to_python(items[i]);
                if (item == nullptr) return nullptr;
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
            }
            return list.release();
        }
        PyObject* operator()(const JsonValue::Object& members) {
            PyRef dict = PyRef::steal(PyDict_New());
            if (!dict) return nullptr;
            for (const JsonMember& member : members) {
                // PyDict_SetItemString does not take over the reference, so the PyRef releases the
                // caller's reference after the insert. A repeated key replaces the earlier value,
                // so the last member with that key wins.
                PyRef item = PyRef::steal(to_python(member.value));
                if (!item || PyDict_SetItemString(dict.get(), member.key.c_str(), item.get()) < 0) return nullptr;
            }
            return dict.release();
        }
    };
    return std::visit(Visit{}, value.value);
}

// Both databases are read in full before they are compared. A load failure raises with the path of
// the file that failed, and the new file is not read if the old one fails.
PyObject* diff(PyObject*, Args& args) {
    auto old_path = args.path(0);
    auto new_path = old_path ? args.path(1) : std::nullopt;
    if (!new_path) return nullptr;
    auto old_table = read_class_database(*old_path);
    if (!old_table) return raise_in(old_table.error(), "loading", *old_path);
    auto new_table = read_class_database(*new_path);
    if (!new_table) return raise_in(new_table.error(), "loading", *new_path);
    // If converting the diff tree fails part way, nullptr comes back with the Python error already
    // set.
    return to_python(diff_class_tables(*old_table, *new_table));
}

}  // namespace

PyMethodDef diff_cdb_def() { return method_def<kDiff, diff>(); }
PyMethodDef convert_xml_to_cdb_def() { return method_def<kConvert, convert>(); }
PyMethodDef merge_cdb_defs_def() { return method_def<kMerge, merge>(); }

}  // namespace zuclass::py
