// The class database file ("zucdb"): a class table as compact bytes.
//
//   header   "zucdb", edition byte
//   strings  u32 count, then u8 length + bytes each
//   classes  u32 count, then id, name index, base, server_only, u8 field
//            count and the field records (with their defaults)
//   enums    u32 count, then id, name index, kind, value, u16 option count
//            and options (name index, value)
//   bitflags u32 count, then records like enums without id and name
//
// Name indices are string positions, 0xFFFFFFFF for no name. The writer
// assembles the whole file in memory; failures carry the file offset where
// the offending item would have started.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/schema/class_table.hpp"
#include "core/base/io_error.hpp"

namespace zuclass {

Result<std::vector<std::uint8_t>> write_class_database(const ClassTable& table);

Result<ClassTable> parse_class_database(std::span<const std::uint8_t> bytes);
Result<ClassTable> read_class_database(const std::string& path);

// Checks the output path, encodes the table and creates the file; nothing
// is created when any step fails.
Status save_class_database(const ClassTable& table, const std::string& output);

// convert_xml_to_cdb: the XML dump at `path` into a new database at `output`.
Status convert_xml_to_cdb(const std::string& path, const std::string& output, Edition edition);

}  // namespace zuclass
