#include "python/types/class_table_type.hpp"

#include "core/schema/class_db.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py {

namespace {

PyTypeObject* g_type = nullptr;

// Reads the database at the path in argument 0 into a new DynamicClassTable.
PyObject* load_into_new_table(Args& args) {
    auto path = args.path(0);
    if (!path) return nullptr;
    auto table = read_class_database(*path);
    if (!table) return raise_in(table.error(), "loading", *path);
    return new_native<TablePtr>(dynamic_class_table_type(),
                                std::make_shared<TableContext>(std::make_shared<const ClassTable>(std::move(table).value())));
}

constexpr Signature kNew = constructor_sig("DynamicClassTable", {{"class_defs"}});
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
    return create_default_object(table_of(self), *id);
}

PyTypeObject* make_type() {
    return TypeBuilder("DynamicClassTable", sizeof(NativeObject<TablePtr>))
        .constructor<kNew, table_new>()
        .method(method_def<kCreateClass, create_class>())
        .method(method_def<kCreateClassById, create_class_by_id>())
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<TablePtr>))
        .build();
}

}  // namespace

PyTypeObject* dynamic_class_table_type() { return lazy_type(g_type, make_type); }

const TablePtr& table_of(PyObject* obj) { return native<TablePtr>(obj); }

PyMethodDef load_classes_def() { return method_def<kLoadClasses, load_classes>(); }

}  // namespace zuclass::py
