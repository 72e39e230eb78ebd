// The module's hash functions: vel_hash_string, light_hash_string and
// hash_field_type, over the UTF-8 bytes of their `str` arguments.
#include "core/schema/hash.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/registry.hpp"

namespace zuclass::py {

namespace {

constexpr Signature kVelHashString = function_sig("vel_hash_string", {{"input"}});
constexpr Signature kLightHashString = function_sig("light_hash_string", {{"input"}});
constexpr Signature kHashFieldType =
    function_sig("hash_field_type", {{"field_name"}, {"field_type_name"}, {"mode", "..."}});

// One handler serves both string hashes: the hash function is a template argument, so each
// instantiation is its own function that method_def can take.
template <std::uint32_t (*Hash)(std::string_view) noexcept>
PyObject* hash_string(PyObject*, Args& args) {
    auto input = args.text(0);
    if (!input) return nullptr;
    // The 32-bit result is handed to to_py as an unsigned 32-bit value.
    return to_py(Hash(*input));
}

PyObject* hash_field_type(PyObject*, Args& args) {
    auto field_name = args.text(0);
    if (!field_name) return nullptr;
    auto type_name = args.text(1);
    if (!type_name) return nullptr;
    auto edition = args.mode(2);
    if (!edition) return nullptr;
    // All three arguments are read before any hashing, and each failed read returns nullptr at
    // once. For the same names, the result depends on the edition.
    return to_py(field_type_hash(*field_name, *type_name, *edition));
}

}  // namespace

PyMethodDef vel_hash_string_def() { return method_def<kVelHashString, hash_string<vel_hash>>(); }
PyMethodDef light_hash_string_def() { return method_def<kLightHashString, hash_string<light_hash>>(); }
PyMethodDef hash_field_type_def() { return method_def<kHashFieldType, hash_field_type>(); }

}  // namespace zuclass::py
