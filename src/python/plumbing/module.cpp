// The module's one exported entry point: PyInit_zuclass.
//
// Single-phase initialisation: the module object is made once per process
// and every later initialisation (say after `del sys.modules["zuclass"]`)
// returns that same object. Only the first interpreter to import the module
// may use it; another interpreter gets ImportError.
#include <vector>

#include "core/base/blocking.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/logging_bridge.hpp"
#include "python/plumbing/registry.hpp"
#include "python/plumbing/stub_docs.hpp"

namespace zuclass::py {
namespace {

// Functions in registration order.
std::vector<PyMethodDef> module_functions() {
    return {
        load_classes_def(),
        convert_xml_to_cdb_def(),
        merge_cdb_defs_def(),
        vel_hash_string_def(),
        light_hash_string_def(),
        hash_field_type_def(),
        parse_nav_def(),
        parse_poi_def(),
        // Additions beyond the original surface come after it.
        diff_cdb_def(),
        diff_objects_def(),
    };
}

struct NamedType {
    const char* name;
    PyTypeObject* (*type)();
};

// Classes in registration order.
constexpr NamedType kModuleClasses[] = {
    {"DynamicClassTable", dynamic_class_table_type},
    {"FieldFlags", field_flags_type},
    {"UnknownClass", unknown_class_type},
    {"ZUBinaryFileReader", zu_binary_file_reader_type},
    {"Vector3D", vector3d_type},
    {"PointFloat", point_float_type},
    {"PointInt", point_int_type},
    {"PointUInt", point_uint_type},
    {"RectFloat", rect_float_type},
    {"RectInt", rect_int_type},
    {"RectUInt", rect_uint_type},
    {"SizeInt", size_int_type},
    {"SizeUInt", size_uint_type},
    {"SizeFloat", size_float_type},
    {"UUniqueID", uunique_id_type},
    {"Color", color_type},
    {"Matrix3x3", matrix3x3_type},
    {"Mode", mode_type},
    {"NavFile", nav_file_type},
    {"PoiFile", poi_file_type},
    // Beyond the specified surface: added after it, never in between.
    {"ZUBinaryFileWriter", zu_binary_file_writer_type},
};

// m_size 0 (not -1) makes the interpreter call PyInit again on re-import
// instead of copying a dictionary, so the same module object comes back.
// The docstring (the stubs') and the functions are filled in on creation.
PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "zuclass", nullptr, 0, nullptr, nullptr,
                            nullptr,               nullptr,   nullptr};

PyObject* g_module = nullptr;
std::int64_t g_interpreter = -1;

PyObject* create_module() {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (g_interpreter != -1 && g_interpreter != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "zuclass can only be used from the interpreter that first imported it");
        return nullptr;
    }
    if (g_module != nullptr) {
        Py_INCREF(g_module);
        return g_module;
    }
    if (!install_logging_bridge()) return nullptr;
    // Other threads run while a file is read or a body inflated.
    set_blocking_hooks({[]() -> void* { return PyEval_SaveThread(); },
                        [](void* state) { PyEval_RestoreThread(static_cast<PyThreadState*>(state)); }});

    static std::vector<PyMethodDef>* functions = nullptr;  // kept: functions point into it
    if (functions == nullptr) {
        functions = new std::vector<PyMethodDef>(module_functions());
        functions->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    }
    g_module_def.m_methods = functions->data();
    g_module_def.m_doc = module_doc();

    PyRef module = PyRef::steal(PyModule_Create(&g_module_def));
    if (!module) return nullptr;
    for (const NamedType& entry : kModuleClasses) {
        PyTypeObject* type = entry.type();
        if (type == nullptr) return nullptr;
        if (PyModule_AddObjectRef(module.get(), entry.name, reinterpret_cast<PyObject*>(type)) < 0)
            return nullptr;
    }
    if (PyModule_AddObjectRef(module.get(), "InternalError", internal_error_type()) < 0) return nullptr;
    if (PyModule_AddStringConstant(module.get(), "__version__", package_version()) < 0) return nullptr;

    g_interpreter = interpreter;
    g_module = module.get();
    Py_INCREF(g_module);  // the process keeps one reference for good
    return module.release();
}

}  // namespace
}  // namespace zuclass::py

PyMODINIT_FUNC PyInit_zuclass() {
    return zuclass::py::guarded_object([] { return zuclass::py::create_module(); });
}
