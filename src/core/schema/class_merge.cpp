/*
 * Merges a client and a server class table into a new table that takes the client's edition and
 * re-interns every name into its own string table. Merger::run copies the client's bit-flag
 * definitions first, then each client class (extended with fields only the server has), then the
 * classes only the server has, then the enums, with the client's definition winning on an equal
 * id. Server fields that use bit flags get their own appended copy of the server's definition, and
 * their index is rewritten to point at it. merge_cdb_defs reads both databases, refuses differing
 * editions, merges them and saves the result.
 */
#include "core/schema/class_merge.hpp"

#include <unordered_set>

#include "core/schema/class_db.hpp"
#include "core/base/text.hpp"

namespace zuclass {

namespace {

class Merger {
public:
    // Both tables are held by reference, so they must outlive the Merger; run() reads them and
    // fills merged_.
    Merger(const ClassTable& client, const ClassTable& server) : client_(client), server_(server) {
        merged_.edition = client.edition;
    }

    ClassTable run() {
        // Client definitions are copied in their original order, so index k in the merged list is
        // the client's index k. Client fields keep their BitFlags indices unchanged, and server
        // copies are appended only after these.
        for (const auto& def : client_.bit_flag_sets) merged_.bit_flag_sets.push_back(copy_bit_flags(*def, client_));

        // A server class whose id is taken by a client class has already been folded into it by
        // merge_client_class, so it is not copied a second time.
        std::unordered_set<std::uint32_t> taken;
        for (std::uint32_t id : client_.sorted_class_ids()) {
            merged_.classes[id] = merge_client_class(*client_.classes.at(id));
            taken.insert(id);
        }
        for (std::uint32_t id : server_.sorted_class_ids())
            if (!taken.contains(id)) merged_.classes[id] = copy_server_class(*server_.classes.at(id));

        for (std::uint32_t id : client_.sorted_enum_ids())
            merged_.enums[id] = copy_enum(*client_.enums.at(id), client_);
        for (std::uint32_t id : server_.sorted_enum_ids())
            if (!merged_.enums.contains(id)) merged_.enums[id] = copy_enum(*server_.enums.at(id), server_);
        // merged_ is moved out, so run() gives a full table only once; merge_class_tables builds a
        // fresh Merger for each call.
        return std::move(merged_);
    }

private:
    // A handle that does not resolve in the source table, such as a null name (index 0), is
    // returned as it is instead of being interned.
    StringPtr reintern(StringPtr ptr, const ClassTable& source) {
        auto text = source.strings.resolve(ptr);
        return text ? merged_.strings.intern(*text) : ptr;
    }

    std::vector<EnumOption> copy_options(const std::vector<EnumOption>& options, const ClassTable& source) {
        std::vector<EnumOption> out = options;
        for (EnumOption& option : out) {
            option.name = reintern(option.name, source);
            // Only reference options (exclusion non-zero) use `reference`; a literal's reference
            // is copied without a lookup.
            if (option.exclusion != 0) option.reference = reintern(option.reference, source);
        }
        return out;
    }

    std::shared_ptr<const BitFlagsDef> copy_bit_flags(const BitFlagsDef& def, const ClassTable& source) {
        auto copy = std::make_shared<BitFlagsDef>();
        copy->kind = def.kind;
        copy->options = copy_options(def.options, source);
        return copy;
    }

    std::shared_ptr<const EnumDef> copy_enum(const EnumDef& def, const ClassTable& source) {
        auto copy = std::make_shared<EnumDef>(def);
        copy->name = reintern(def.name, source);
        copy->options = copy_options(def.options, source);
        return copy;
    }

    // A server field's BitFlags index, pointing at a new copy of the
    // server's definition appended to the merged list.
    void move_server_bit_flags(FieldDef& field) {
        // Fields that are not BitFlags, or whose index lies outside the server's list, keep their
        // type. Each call appends a fresh copy, so two server fields sharing one definition end up
        // with two copies.
        if (field.type.kind != Kind::BitFlags || field.type.first >= server_.bit_flag_sets.size()) return;
        merged_.bit_flag_sets.push_back(copy_bit_flags(*server_.bit_flag_sets[field.type.first], server_));
        field.type.first = static_cast<std::uint32_t>(merged_.bit_flag_sets.size() - 1);
    }

    std::shared_ptr<const ClassDef> merge_client_class(const ClassDef& client_def) {
        auto def = std::make_shared<ClassDef>(client_def);
        // This count is taken before server fields are appended. Those fields already carry names
        // interned in merged_, so running them through reintern with client_ again would resolve
        // them against the wrong table.
        const std::size_t own_fields = def->fields.size();
        auto server_def = server_.class_by_id(def->id);
        // Server fields are added only when the server's class has strictly more fields. For
        // example, with 3 client fields and 5 server fields, each server field whose hash the
        // client class lacks is appended in server order. With equal counts, nothing is added.
        if (server_def && def->fields.size() < server_def->fields.size()) {
            for (const FieldDef& server_field : server_def->fields) {
                if (find_field_by_hash(*def, server_field.hash)) continue;
                FieldDef copy = server_field;
                copy.server_only = true;
                copy.name = reintern(server_field.name, server_);
                move_server_bit_flags(copy);
                def->fields.push_back(std::move(copy));
            }
        }
        def->name = reintern(def->name, client_);
        for (std::size_t i = 0; i < own_fields; ++i) def->fields[i].name = reintern(def->fields[i].name, client_);
        return def;
    }

    std::shared_ptr<const ClassDef> copy_server_class(const ClassDef& server_def) {
        auto def = std::make_shared<ClassDef>(server_def);
        def->name = reintern(def->name, server_);
        for (FieldDef& field : def->fields) {
            move_server_bit_flags(field);
            field.name = reintern(field.name, server_);
        }
        // Only the class is marked here; its fields keep whatever server_only value the server
        // table gave them.
        def->server_only = true;
        return def;
    }

    const ClassTable& client_;
    const ClassTable& server_;
    ClassTable merged_;
};

}  // namespace

ClassTable merge_class_tables(const ClassTable& client, const ClassTable& server) {
    return Merger(client, server).run();
}

Status merge_cdb_defs(const std::string& client_path, const std::string& server_path,
                      const std::string& output_path) {
    // A failure says which of the two it came from.
    auto in = [](IoError error, const std::string& path) {
        error.set_where(error.where().empty() ? str_cat("in ", path) : str_cat("in ", path, ", ", error.where()));
        return error;
    };
    auto client = read_class_database(client_path);
    if (!client) return in(std::move(client).error(), client_path);
    auto server = read_class_database(server_path);
    if (!server) return in(std::move(server).error(), server_path);
    // Tables of different editions are not merged at all; the message calls the editions modes.
    if (client->edition != server->edition)
        return IoError::invalid_data(str_cat("Client and server class data have different modes: Client mode: ",
                                             edition_name(client->edition),
                                             ", Server mode: ", edition_name(server->edition)));
    return save_class_database(merge_class_tables(*client, *server), output_path);
}

}  // namespace zuclass
