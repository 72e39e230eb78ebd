// parse_nav / NavFile and parse_poi / PoiFile: the game data files. Every
// failure is a plain OSError carrying the native text, with a note naming
// the file; a file that was read but would not parse also gets what kind of
// file was expected and, when its first bytes tell, what it looks like.
#include "core/base/file_io.hpp"
#include "core/game_files/game_files.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

PyTypeObject* g_nav = nullptr;
PyTypeObject* g_poi = nullptr;

// Reads the file at `path` and parses its bytes with `parse`. A failure
// raises plain OSError; its note reads "while reading PATH", followed, when
// the bytes were read but did not parse, by ": expected ... [; this looks
// like ...]" after where reading stopped, if that is known.
template <class File, Result<File> (*Parse)(std::span<const std::uint8_t>)>
std::optional<File> read_game_file(const std::string& path, GameFileKind expected) {
    std::vector<std::uint8_t> bytes;
    if (auto status = read_whole_file(path, bytes); !status) {
        raise_plain_os_error(status.error());
        note_source(status.error(), "reading", path);
        return std::nullopt;
    }
    auto file = Parse(bytes);
    if (file) return std::move(file).value();
    IoError error = std::move(file).error();
    const std::string kind = describe_unexpected_kind(expected, bytes);
    error.set_where(error.where().empty() ? kind : str_cat(error.where(), "; ", kind));
    raise_plain_os_error(error);
    note_source(error, "reading", path);
    return std::nullopt;
}

// ---------------------------------------------------------------- NavFile

PyObject* nav_format(PyObject* self, void*) {
    return guarded_object([&] { return to_py_text(native<NavFile>(self).format()); });
}
PyObject* nav_node_count(PyObject* self, void*) {
    return guarded_object([&] { return PyLong_FromSize_t(native<NavFile>(self).node_count()); });
}
PyObject* nav_edge_count(PyObject* self, void*) {
    return guarded_object([&] { return PyLong_FromSize_t(native<NavFile>(self).edges.size()); });
}

constexpr Signature kNavToJson = method_sig("NavFile", "to_json", {});
PyObject* nav_to_json(PyObject* self, Args&) { return to_py_text(to_json(native<NavFile>(self)).view()); }

PyTypeObject* make_nav_type() {
    static PyGetSetDef getset[] = {
        {"format", &nav_format, nullptr, nullptr, nullptr},
        {"node_count", &nav_node_count, nullptr, nullptr, nullptr},
        {"edge_count", &nav_edge_count, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return TypeBuilder("NavFile", sizeof(NativeObject<NavFile>))
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<NavFile>))
        .slot(Py_tp_getset, getset)
        .method(method_def<kNavToJson, nav_to_json>())
        .build();
}

constexpr Signature kParseNav = function_sig("parse_nav", {{"path"}});
PyObject* parse_nav(PyObject*, Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    auto file = read_game_file<NavFile, parse_nav_file_bytes>(*path, GameFileKind::NavFile);
    if (!file) return nullptr;
    return new_native<NavFile>(nav_file_type(), std::move(*file));
}

// ---------------------------------------------------------------- PoiFile

template <std::size_t (*Count)(const PoiFile&)>
PyObject* poi_count(PyObject* self, void*) {
    return guarded_object([&] { return PyLong_FromSize_t(Count(native<PoiFile>(self))); });
}
std::size_t zone_count(const PoiFile& f) { return f.zone_names.size(); }
std::size_t goal_count(const PoiFile& f) { return f.goals.size(); }
std::size_t teleporter_zone_count(const PoiFile& f) { return f.teleporters.size(); }
std::size_t zone_mob_count(const PoiFile& f) { return f.zone_mobs.size(); }

constexpr Signature kPoiToJson = method_sig("PoiFile", "to_json", {});
PyObject* poi_to_json(PyObject* self, Args&) { return to_py_text(to_json(native<PoiFile>(self)).view()); }

PyTypeObject* make_poi_type() {
    static PyGetSetDef getset[] = {
        {"zone_count", &poi_count<zone_count>, nullptr, nullptr, nullptr},
        {"goal_count", &poi_count<goal_count>, nullptr, nullptr, nullptr},
        {"teleporter_zone_count", &poi_count<teleporter_zone_count>, nullptr, nullptr, nullptr},
        {"zone_mob_count", &poi_count<zone_mob_count>, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return TypeBuilder("PoiFile", sizeof(NativeObject<PoiFile>))
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<PoiFile>))
        .slot(Py_tp_getset, getset)
        .method(method_def<kPoiToJson, poi_to_json>())
        .build();
}

constexpr Signature kParsePoi = function_sig("parse_poi", {{"path"}});
PyObject* parse_poi(PyObject*, Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    auto file = read_game_file<PoiFile, parse_poi_data>(*path, GameFileKind::PoiFile);
    if (!file) return nullptr;
    return new_native<PoiFile>(poi_file_type(), std::move(*file));
}

}  // namespace

PyTypeObject* nav_file_type() { return lazy_type(g_nav, make_nav_type); }
PyTypeObject* poi_file_type() { return lazy_type(g_poi, make_poi_type); }
PyMethodDef parse_nav_def() { return method_def<kParseNav, parse_nav>(); }
PyMethodDef parse_poi_def() { return method_def<kParsePoi, parse_poi>(); }

}  // namespace zuclass::py
