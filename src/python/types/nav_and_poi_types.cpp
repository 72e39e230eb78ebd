// parse_nav / NavFile and parse_poi / PoiFile: the game data files. Every
// failure is a plain OSError carrying the native text, with a note naming
// the file; a file that was read but would not parse also gets what kind of
// file was expected and, when its first bytes tell, what it looks like.
//
// Both types also give their lists as plain data, a method per list of the
// JSON rendering under the rendering's name, each element a dict of the
// rendering's members in its order: the view equals json.loads of the
// list in to_json(), without the text between.
#include <charconv>
#include <cmath>

#include "core/base/file_io.hpp"
#include "core/game_files/game_files.hpp"
#include "core/base/text.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/plain_data.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

// Cached type objects for NavFile and PoiFile, filled on the first call of nav_file_type and
// poi_file_type respectively.
PyTypeObject* g_nav = nullptr;
PyTypeObject* g_poi = nullptr;

// Reads the file at `path` and parses its bytes with `parse`. A failure
// raises plain OSError; its note reads "while reading PATH", followed, when
// the bytes were read but did not parse, by ": expected ... [; this looks
// like ...]" after where reading stopped, if that is known.
template <class File, Result<File> (*Parse)(std::span<const std::uint8_t>)>
std::optional<File> read_game_file(const std::string& path, GameFileKind expected) {
    std::vector<std::uint8_t> bytes;
    // A read failure skips parsing and the kind description, so only the read error and the path
    // note are raised.
    if (auto status = read_whole_file(path, bytes); !status) {
        raise_plain_os_error(status.error());
        note_source(status.error(), "reading", path);
        return std::nullopt;
    }
    auto file = Parse(bytes);
    if (file) return std::move(file).value();
    IoError error = std::move(file).error();
    // The text from describe_unexpected_kind, built from the expected kind and the bytes, goes
    // after the position the parser reported, joined by "; ". When where() is empty, the text
    // stands alone.
    const std::string kind = describe_unexpected_kind(expected, bytes);
    error.set_where(error.where().empty() ? kind : str_cat(error.where(), "; ", kind));
    // The exception is raised first so that note_source has a pending exception to attach the path
    // note to. The same order is used for read failures above.
    raise_plain_os_error(error);
    note_source(error, "reading", path);
    return std::nullopt;
}

// A 32-bit float as the JSON rendering gives it back: the rendering writes
// the float's shortest digits, which read as the nearest double (0.1, not
// the float's exact 0.100000001490116...), and null for NaN and infinities.
PyObject* rendered_f32(float value) {
    if (!std::isfinite(value)) return none();
    // The buffer is zeroed and to_chars is given one byte less than its size, so the digits always
    // end in a NUL that PyOS_string_to_double can stop at.
    char digits[32] = {};
    // With no format given, to_chars writes the shortest digits that read back as the same float.
    // For example, 0.1f becomes "0.1".
    std::to_chars(digits, digits + sizeof digits - 1, value);
    const double read = PyOS_string_to_double(digits, nullptr, nullptr);
    // PyOS_string_to_double reports failure as -1.0 with an exception set, so -1.0 counts as an
    // error only when an exception is pending; a real -1 coordinate passes.
    if (read == -1.0 && PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(read);
}

// A location or position: [x, y, z].
PyObject* rendered_f32s(const float (&values)[3]) { return list_of(values, rendered_f32); }

// Goal and template ids go through this helper, so values above 2^63 stay positive Python ints.
PyObject* u64(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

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
// The JSON text is rendered anew on every call, and nothing is cached on the object.
PyObject* nav_to_json(PyObject* self, Args&) { return to_py_text(to_json(native<NavFile>(self)).view()); }

constexpr Signature kNavNodes = method_sig("NavFile", "nodes", {});
PyObject* nav_nodes(PyObject* self, Args&) {
    const NavFile& file = native<NavFile>(self);
    GcPause pause;  // up to a node per u16 and more: many dicts, no cycles
    // zone_map selects the node shape. Zone-map files give dicts of index, zone_name_idx and
    // zone_name, and other files give idx with x, y and z, so the keys differ between the two
    // kinds.
    if (file.zone_map) {
        const Record<3> zone({"index", "zone_name_idx", "zone_name"});
        if (!zone.ready()) return nullptr;
        return list_of(file.zone_nodes, [&](const ZoneNode& node) {
            return zone.make({to_py(node.index), to_py(node.zone_name_idx), to_py_text(node.zone_name)});
        });
    }
    const Record<4> point({"idx", "x", "y", "z"});
    if (!point.ready()) return nullptr;
    return list_of(file.nav_nodes, [&](const NavNode& node) {
        // Coordinates use rendered_f32, so a NaN or infinite coordinate becomes None, matching the
        // null in the JSON text.
        return point.make({to_py(node.idx), rendered_f32(node.x), rendered_f32(node.y), rendered_f32(node.z)});
    });
}

constexpr Signature kNavEdges = method_sig("NavFile", "edges", {});
PyObject* nav_edges(PyObject* self, Args&) {
    const Record<2> edge({"from_node", "to_node"});
    if (!edge.ready()) return nullptr;
    GcPause pause;
    // Each edge becomes a two-key dict of its endpoint node numbers, in the order the file holds
    // them.
    return list_of(native<NavFile>(self).edges, [&](const NavEdge& e) {
        return edge.make({to_py(e.from_node), to_py(e.to_node)});
    });
}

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
        .method(method_def<kNavNodes, nav_nodes>())
        .method(method_def<kNavEdges, nav_edges>())
        .build();
}

constexpr Signature kParseNav = function_sig("parse_nav", {{"path"}});
PyObject* parse_nav(PyObject*, Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    // The NavFile kind is passed so that a file that does not parse as a nav file is described
    // against what was expected.
    auto file = read_game_file<NavFile, parse_nav_file_bytes>(*path, GameFileKind::NavFile);
    if (!file) return nullptr;
    // The parsed file moves into a new NavFile object, whose type is built on first use if needed.
    return new_native<NavFile>(nav_file_type(), std::move(*file));
}

// ---------------------------------------------------------------- PoiFile

template <std::size_t (*Count)(const PoiFile&)>
PyObject* poi_count(PyObject* self, void*) {
    // Taking each count function as a template argument gives every getset entry its own function
    // pointer while sharing this one body.
    return guarded_object([&] { return PyLong_FromSize_t(Count(native<PoiFile>(self))); });
}
std::size_t zone_count(const PoiFile& f) { return f.zone_names.size(); }
std::size_t goal_count(const PoiFile& f) { return f.goals.size(); }
// Counts the teleporter zones, the entries of teleporters, not the destinations listed inside each
// zone.
std::size_t teleporter_zone_count(const PoiFile& f) { return f.teleporters.size(); }
std::size_t zone_mob_count(const PoiFile& f) { return f.zone_mobs.size(); }

constexpr Signature kPoiToJson = method_sig("PoiFile", "to_json", {});
PyObject* poi_to_json(PyObject* self, Args&) { return to_py_text(to_json(native<PoiFile>(self)).view()); }

constexpr Signature kPoiZoneNames = method_sig("PoiFile", "zone_names", {});
PyObject* poi_zone_names(PyObject* self, Args&) {
    // Zone names come back as plain strings rather than dicts, so no Record or GcPause is needed.
    return list_of(native<PoiFile>(self).zone_names, [](const std::string& name) { return to_py_text(name); });
}

constexpr Signature kPoiGoals = method_sig("PoiFile", "goals", {});
PyObject* poi_goals(PyObject* self, Args&) {
    const Record<8> goal({"goal_id", "no_quest_helper", "zone_id", "zone_name", "template_id", "location",
                          "interactable", "collectable"});
    if (!goal.ready()) return nullptr;
    GcPause pause;
    return list_of(native<PoiFile>(self).goals, [&](const PoiGoal& g) {
        // Ids go through u64, flags through py_bool, and the location through rendered_f32s, so
        // each float reads as the JSON gives it back.
        return goal.make({u64(g.goal_id), py_bool(g.no_quest_helper), to_py(g.zone_id), to_py_text(g.zone_name),
                          u64(g.template_id), rendered_f32s(g.location), py_bool(g.interactable),
                          py_bool(g.collectable)});
    });
}

constexpr Signature kPoiInteractiveGoals = method_sig("PoiFile", "interactive_goals", {});
PyObject* poi_interactive_goals(PyObject* self, Args&) {
    const Record<3> element({"zone_key", "zone_object", "template_ids"});
    if (!element.ready()) return nullptr;
    GcPause pause;
    return list_of(native<PoiFile>(self).interactive_goals, [&](const InteractiveGoals& e) {
        // template_ids becomes a nested list of unsigned 64-bit ints, one per id in stored order.
        return element.make({to_py(e.zone_key), text_or_none(e.zone_object), list_of(e.template_ids, u64)});
    });
}

constexpr Signature kPoiTeleporters = method_sig("PoiFile", "teleporters", {});
PyObject* poi_teleporters(PyObject* self, Args&) {
    const Record<3> zone({"zone_key", "zone_object", "teleporters"});
    const Record<2> destination({"destination", "position"});
    if (!zone.ready() || !destination.ready()) return nullptr;
    GcPause pause;
    return list_of(native<PoiFile>(self).teleporters, [&](const TeleporterZone& z) {
        // Each zone's destinations form a nested list of destination dicts, which becomes the
        // zone's "teleporters" entry.
        PyObject* destinations = list_of(z.teleporters, [&](const TeleporterDestination& d) {
            return destination.make({to_py_text(d.destination), rendered_f32s(d.position)});
        });
        return zone.make({to_py(z.zone_key), text_or_none(z.zone_object), destinations});
    });
}

constexpr Signature kPoiGoalAdjectives = method_sig("PoiFile", "goal_adjectives", {});
PyObject* poi_goal_adjectives(PyObject* self, Args&) {
    const Record<2> element({"goal_id", "adjectives"});
    if (!element.ready()) return nullptr;
    GcPause pause;
    return list_of(native<PoiFile>(self).goal_adjectives, [&](const GoalAdjectives& e) {
        // Adjectives are listed as plain unsigned ints under their goal's id.
        return element.make({u64(e.goal_id), list_of(e.adjectives, [](std::uint32_t a) { return to_py(a); })});
    });
}

constexpr Signature kPoiZoneMobs = method_sig("PoiFile", "zone_mobs", {});
PyObject* poi_zone_mobs(PyObject* self, Args&) {
    const Record<3> element({"zone_key", "zone_object", "mob_nif"});
    if (!element.ready()) return nullptr;
    GcPause pause;
    return list_of(native<PoiFile>(self).zone_mobs, [&](const ZoneMob& e) {
        return element.make({to_py(e.zone_key), text_or_none(e.zone_object), to_py_text(e.mob_nif)});
    });
}

PyTypeObject* make_poi_type() {
    // The PyGetSetDef array has static storage because the type keeps a pointer to it.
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
        .method(method_def<kPoiZoneNames, poi_zone_names>())
        .method(method_def<kPoiGoals, poi_goals>())
        .method(method_def<kPoiInteractiveGoals, poi_interactive_goals>())
        .method(method_def<kPoiTeleporters, poi_teleporters>())
        .method(method_def<kPoiGoalAdjectives, poi_goal_adjectives>())
        .method(method_def<kPoiZoneMobs, poi_zone_mobs>())
        .build();
}

constexpr Signature kParsePoi = function_sig("parse_poi", {{"path"}});
PyObject* parse_poi(PyObject*, Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    // The PoiFile kind is passed so that a parse failure is described against what was expected.
    auto file = read_game_file<PoiFile, parse_poi_data>(*path, GameFileKind::PoiFile);
    if (!file) return nullptr;
    return new_native<PoiFile>(poi_file_type(), std::move(*file));
}

}  // namespace

PyTypeObject* nav_file_type() { return lazy_type(g_nav, make_nav_type); }
// Like nav_file_type, this builds the type on its first call and returns the cached one
// afterwards.
PyTypeObject* poi_file_type() { return lazy_type(g_poi, make_poi_type); }
PyMethodDef parse_nav_def() { return method_def<kParseNav, parse_nav>(); }
PyMethodDef parse_poi_def() { return method_def<kParsePoi, parse_poi>(); }

}  // namespace zuclass::py
