// The class-definition XML reader: a game's reflection dump into a class
// table.
//
// Event-driven and forgiving: it reacts to Class, Property, Enum and Option
// elements, ignores everything else, logs oddities under
// zuclass::classes::xml and keeps going. Malformed XML ends reading with an
// error record, keeping every class completed so far. Only four malformed
// attribute values stop it; they come back as InvalidData errors with their
// text.
#pragma once

#include <string>

#include "core/schema/class_table.hpp"
#include "core/base/io_error.hpp"

namespace zuclass {

Result<ClassTable> read_class_definitions(const std::string& path, Edition edition);

// The same over a document held in memory.
Result<ClassTable> parse_class_definitions(std::string_view document, Edition edition);

}  // namespace zuclass
