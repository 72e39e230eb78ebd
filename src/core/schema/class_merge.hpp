// The merge of a client's and a server's class tables into one.
//
// Every client class, extended by the fields only the server knows (when
// the server's class has more fields), plus every class only the server
// has; both marked server_only where they come from the server. All names
// are gathered into one fresh string table.
#pragma once

#include <string>

#include "core/schema/class_table.hpp"
#include "core/base/io_error.hpp"

namespace zuclass {

ClassTable merge_class_tables(const ClassTable& client, const ClassTable& server);

// merge_cdb_defs: reads both databases, merges them and writes the result.
Status merge_cdb_defs(const std::string& client_path, const std::string& server_path,
                      const std::string& output_path);

}  // namespace zuclass
