// Everything the module registers, one accessor per function or class.
// module.cpp lists them in registration order; each subsystem file defines
// its own accessors.
#pragma once

#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

// Module functions.
PyMethodDef load_classes_def();
PyMethodDef convert_xml_to_cdb_def();
PyMethodDef merge_cdb_defs_def();
PyMethodDef diff_cdb_def();
PyMethodDef diff_objects_def();
PyMethodDef vel_hash_string_def();
PyMethodDef light_hash_string_def();
PyMethodDef hash_field_type_def();
PyMethodDef parse_nav_def();
PyMethodDef parse_poi_def();

// Module classes (created once per process, on first use).
PyTypeObject* dynamic_class_table_type();
PyTypeObject* field_flags_type();
PyTypeObject* unknown_class_type();
PyTypeObject* zu_binary_file_reader_type();
PyTypeObject* vector3d_type();
PyTypeObject* point_float_type();
PyTypeObject* point_int_type();
PyTypeObject* point_uint_type();
PyTypeObject* rect_float_type();
PyTypeObject* rect_int_type();
PyTypeObject* rect_uint_type();
PyTypeObject* size_int_type();
PyTypeObject* size_uint_type();
PyTypeObject* size_float_type();
PyTypeObject* uunique_id_type();
PyTypeObject* color_type();
PyTypeObject* matrix3x3_type();
PyTypeObject* mode_type();
PyTypeObject* nav_file_type();
PyTypeObject* poi_file_type();

// Beyond the specified surface, registered after it.
PyTypeObject* zu_binary_file_writer_type();

}  // namespace zuclass::py
