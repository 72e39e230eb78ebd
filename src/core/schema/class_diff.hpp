// What changed between two class tables, of any editions.
//
// Classes pair by id, then, among those left, by name (so tables of two
// editions, whose ids differ, still pair). Within a pair, fields pair by
// hash as the merge does, then, among those left, by name: a field whose
// type changed has a new hash but keeps its name. Types and references are
// compared as text with names resolved (string references and bit-flag
// indices mean nothing across tables); bit-flag definitions, which have no
// id, pair through the fields that use them.
//
// The result is a JSON value tree:
//
//   {"same": bool,
//    "old": {"edition", "classes", "enums"}, "new": {...},
//    "classes": {"added": [{"id", "name", "base", "fields": [{"name", "type", "flags"}]}], "removed": [...],
//                "changed": [{"id", "name", ["old_id"], ["base": {"old", "new"}],
//                             "fields": [{"change": "added"|"removed", "name", "type", "flags"}
//                                        | {"change": "retyped"|"reflagged", "name", "old", "new"}]}]},
//    "enums": {"added": [{"id", "name"}], "removed": [...],
//              "changed": [{"id", "name", "options": [OPTION_CHANGE]}]},
//    "bit_flags": {"changed": [{"fields": ["class A.m_f", ...], "options": [OPTION_CHANGE]}]}}
//
// with OPTION_CHANGE {"change": "added"|"removed", "name", "value"} or
// {"change": "renumbered", "name", "old", "new"}. Lists follow ids in
// ascending order and fields their definition order.
#pragma once

#include "core/schema/class_table.hpp"
#include "core/text/json_text.hpp"

namespace zuclass {

JsonValue diff_class_tables(const ClassTable& old_table, const ClassTable& new_table);

// The text of a field's type with names resolved: "I32", "Vector<I64>",
// "Class(class Item)*", "SharedPointer<Class(class Item)>".
std::string field_type_text(const ClassTable& table, const FieldDef& field);

}  // namespace zuclass
