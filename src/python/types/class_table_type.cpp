/*
 * Binds a loaded class database to Python as DynamicClassTable and adds the module function
 * load_classes. The constructor and load_classes both go through load_into_new_table, which reads
 * a database file, wraps the resulting ClassTable in a shared TableContext and stores that shared
 * pointer in the Python object, where table_of reaches it. create_class and create_class_by_id
 * make default objects from that context: the first hashes a class name with the table's edition,
 * the second takes a raw 32-bit id. classes and enums rebuild plain lists of dicts from the table
 * on every call. The type object is built on first use and then kept in g_type.
 */
#include "python/types/class_table_type.hpp"

#include "core/schema/class_db.hpp"
#include "core/schema/class_diff.hpp"
#include "core/schema/field_flags.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/plain_data.hpp"
#include "python/plumbing/registry.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py {

namespace {

// Stays null until the first call of dynamic_class_table_type builds the type through lazy_type.
PyTypeObject* g_type = nullptr;

// Reads the database at the path in argument 0 into a new DynamicClassTable.
PyObject* load_into_new_table(Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    auto table = read_class_database(*path);
    if (!table) return raise_in(table.error(), "loading", *path);
    // The parsed table moves into a const ClassTable, so nothing reached through this handle can
    // change it after loading.
    return new_native<TablePtr>(dynamic_class_table_type(),
                                std::make_shared<TableContext>(std::make_shared<const ClassTable>(std::move(table).value())));
}

constexpr Signature kNew = constructor_sig("DynamicClassTable", {{"class_defs"}});
// The constructor ignores the type it is given and always allocates a dynamic_class_table_type().
// As a result, DynamicClassTable(path) and load_classes(path) produce the same kind of object.
PyObject* table_new(PyTypeObject*, Args& args) { return load_into_new_table(args); }

constexpr Signature kLoadClasses = function_sig("load_classes", {{"client_defs"}});
PyObject* load_classes(PyObject*, Args& args) { return load_into_new_table(args); }

constexpr Signature kCreateClass = method_sig("DynamicClassTable", "create_class", {{"class"}});
PyObject* create_class(PyObject* self, Args& args) {
    auto name = args.text(0);
    if (!name) return nullptr;
    const TablePtr& context = table_of(self);
    // Class ids are the edition's hash of the full class name.
    return create_default_object(context, edition_hash(context->table().edition, *name));
}

constexpr Signature kCreateClassById = method_sig("DynamicClassTable", "create_class_by_id", {{"hash"}});
PyObject* create_class_by_id(PyObject* self, Args& args) {
    auto id = args.u32(0);
    if (!id) return nullptr;
    // No name hashing happens here: the 32-bit argument is used as the class id as given.
    return create_default_object(table_of(self), *id);
}

// ------------------------------------------------------------------ views
//
// What the table holds, as plain data: a count, and the classes and enums
// as lists of dicts in ascending id order, each made anew on every call.
// Names are None where the database gives none; types and flags are the
// texts diff_cdb shows.

PyObject* class_count(PyObject* self, void*) {
    return guarded_object([&] { return PyLong_FromSize_t(table_of(self)->table().classes.size()); });
}

// The return after the switch covers a value outside the listed enumerators, for example one
// produced by a cast, and maps it to "Static".
std::string_view container_name(Container container) noexcept {
    switch (container) {
        case Container::Static: return "Static";
        case Container::Vector: return "Vector";
        case Container::List: return "List";
    }
    return "Static";
}

// As with container_name, a value outside the three enumerators falls back to "Plain".
std::string_view storage_name(MemoryStorage storage) noexcept {
    switch (storage) {
        case MemoryStorage::Plain: return "Plain";
        case MemoryStorage::Pointer: return "Pointer";
        case MemoryStorage::SharedPointer: return "SharedPointer";
    }
    return "Plain";
}

constexpr Signature kClasses = method_sig("DynamicClassTable", "classes", {});
PyObject* classes(PyObject* self, Args&) {
    const ClassTable& table = table_of(self)->table();
    // Each Record holds its key names once per call, and make fills the values in that key order.
    // If either Record is not ready, the call ends with nullptr before any dict is built.
    const Record<6> class_record({"id", "name", "base", "base_id", "server_only", "fields"});
    const Record<9> field_record(
        {"name", "hash", "type", "kind", "container", "storage", "flags", "flags_word", "server_only"});
    if (!class_record.ready() || !field_record.ready()) return nullptr;
    // Values are positional, so these nine must stay in the order of field_record's names. "flags"
    // is the formatted text and "flags_word" is the raw word.
    auto field = [&](const FieldDef& def) {
        return field_record.make({text_or_none(table.name_of_field(def)), to_py(def.hash),
                                  to_py_text(field_type_text(table, def)), to_py_text(kind_name(def.type.kind)),
                                  to_py_text(container_name(def.container)), to_py_text(storage_name(def.storage)),
                                  to_py_text(field_flags_text(def.flags)), to_py(def.flags), py_bool(def.server_only)});
    };
    GcPause pause;  // many small dicts, none of them in a cycle
    return list_of(table.sorted_class_ids(), [&](std::uint32_t id) {
        // The dereference relies on every id from sorted_class_ids being found in the same table.
        const ClassDef& def = *table.find_class(id);
        // A base of 0 means no base, and then both "base" and "base_id" are None. A nonzero base
        // that the table lacks gives None for "base" while "base_id" still holds the number.
        const ClassDef* base = def.base == 0 ? nullptr : table.find_class(def.base);
        return class_record.make({to_py(def.id), text_or_none(table.name_of_class(def)),
                                  base == nullptr ? none() : text_or_none(table.name_of_class(*base)),
                                  def.base == 0 ? none() : to_py(def.base), py_bool(def.server_only),
                                  list_of(def.fields, field)});
    });
}

constexpr Signature kEnums = method_sig("DynamicClassTable", "enums", {});
PyObject* enums(PyObject* self, Args&) {
    const ClassTable& table = table_of(self)->table();
    const Record<4> enum_record({"id", "name", "kind", "options"});
    const Record<2> option_record({"name", "value"});
    if (!enum_record.ready() || !option_record.ready()) return nullptr;
    GcPause pause;
    return list_of(table.sorted_enum_ids(), [&](std::uint32_t id) {
        const EnumDef& def = *table.find_enum(id);
        // An option that stands for another has that one's value; None
        // when the reference leads nowhere.
        const auto values = resolve_all_options(def.options);
        // The counter i walks values in step with def.options. This relies on list_of calling the
        // lambda once per option, in order.
        std::size_t i = 0;
        PyObject* options = list_of(def.options, [&](const EnumOption& option) {
            const std::optional<TypedInt>& value = values[i++];
            return option_record.make({text_or_none(table.strings.resolve(option.name)),
                                       value ? PyLong_FromLongLong(value->value) : none()});
        });
        return enum_record.make({to_py(def.id), text_or_none(table.strings.resolve(def.name)),
                                 to_py_text(int_kind_name(def.kind.kind)), options});
    });
}

// The PyGetSetDef array has static storage because the type keeps a pointer to it for as long as
// the type exists.
PyTypeObject* make_type() {
    static PyGetSetDef getset[] = {
        {"class_count", &class_count, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // The instance size is that of NativeObject<TablePtr>, and native_dealloc<TablePtr> is set as
    // its dealloc slot.
    return TypeBuilder("DynamicClassTable", sizeof(NativeObject<TablePtr>))
        .constructor<kNew, table_new>()
        .method(method_def<kCreateClass, create_class>())
        .method(method_def<kCreateClassById, create_class_by_id>())
        // The views, after the two methods the table started with.
        .method(method_def<kClasses, classes>())
        .method(method_def<kEnums, enums>())
        .slot(Py_tp_getset, getset)
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<TablePtr>))
        .build();
}

}  // namespace

// The first call builds the type with make_type and stores it in g_type, and later calls return
// the stored type.
PyTypeObject* dynamic_class_table_type() { return lazy_type(g_type, make_type); }

const TablePtr& table_of(PyObject* obj) { return native<TablePtr>(obj); }

PyMethodDef load_classes_def() { return method_def<kLoadClasses, load_classes>(); }

}  // namespace zuclass::py
