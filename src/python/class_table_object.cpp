/*
 * Provides the Python type DynamicClassTable, each of whose objects holds a shared pointer to a
 * const ClassTable read from a class database file. Both the constructor and the module function
 * load_classes use the same loader. The type object is made on first request, and table_of hands
 * the shared pointer to other bindings.
 */
#include "python/class_table_object.hpp"

#include "core/class_db.hpp"
#include "python/binding.hpp"
#include "python/registry.hpp"

namespace zuclass::py {

namespace {

// The type object stays nullptr until lazy_type first builds it through make_type.
PyTypeObject* g_type = nullptr;

// Reads the database at the path in argument 0 into a new DynamicClassTable.
PyObject* load_into_new_table(Args& args) {
    auto path = args.text(0);
    if (!path) return nullptr;
    auto table = read_class_database(std::string(*path));
    // When the read fails, the error becomes a Python exception and no object is made.
    if (!table) return raise(table.error());
    return new_native<TablePtr>(dynamic_class_table_type(),
                                std::make_shared<const ClassTable>(std::move(table).value()));
}

constexpr Signature kNew = constructor_sig("DynamicClassTable", {{"class_defs"}});
PyObject* table_new(PyTypeObject*, Args& args) { return load_into_new_table(args); }

constexpr Signature kLoadClasses = function_sig("load_classes", {{"client_defs"}});
PyObject* load_classes(PyObject*, Args& args) { return load_into_new_table(args); }

PyTypeObject* make_type() {
    return TypeBuilder("DynamicClassTable", sizeof(NativeObject<TablePtr>))
        .constructor<kNew, table_new>()
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<TablePtr>))
        .build();
}

}  // namespace

PyTypeObject* dynamic_class_table_type() { return lazy_type(g_type, make_type); }

// The reference points into the object, so a caller must copy the pointer to keep the table once
// the object is gone.
const TablePtr& table_of(PyObject* obj) { return native<TablePtr>(obj); }

PyMethodDef load_classes_def() { return method_def<kLoadClasses, load_classes>(); }

}  // namespace zuclass::py
