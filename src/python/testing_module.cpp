// _zuclass_testing: hooks for the test suite into the binding's plumbing,
// which no public function exercises on its own yet: log records through
// the bridge, the mapping of error kinds to exceptions, the entry guard
// and the unsigned 32-bit conversion. Built from the same sources as the
// module; not part of the public surface.
#include <cerrno>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "python/binding.hpp"
#include "python/logging_bridge.hpp"

namespace zuclass::py {
namespace {

constexpr Signature kEmit = function_sig("emit", {{"target"}, {"level"}, {"message"}});
constexpr Signature kRaiseKind = function_sig("raise_kind", {{"kind"}, {"text"}});
constexpr Signature kRaiseErrno = function_sig("raise_errno", {{"errno"}});
constexpr Signature kFail = function_sig("fail_internal", {{"text"}});
constexpr Signature kEchoU32 = function_sig("echo_u32", {{"value"}, {"fallback", "7"}});
constexpr Signature kInternalError = function_sig("internal_error", {});

// Emits a record; returns whether its message text was built at all.
PyObject* emit(PyObject*, Args& args) {
    auto target = args.text(0);
    auto level = target ? args.u32(1) : std::nullopt;
    auto message = level ? args.text(2) : std::nullopt;
    if (!message) return nullptr;
    bool built = false;
    auto build = [&] {
        built = true;
        return std::string(*message);
    };
    // Targets in the real module are constants; here the test picks them.
    ZU_LOG(*target, static_cast<log::Level>(*level), build());
    return PyBool_FromLong(built);
}

constexpr std::pair<const char*, ErrorKind> kKinds[] = {
    {"NotFound", ErrorKind::NotFound},
    {"PermissionDenied", ErrorKind::PermissionDenied},
    {"AlreadyExists", ErrorKind::AlreadyExists},
    {"WouldBlock", ErrorKind::WouldBlock},
    {"Interrupted", ErrorKind::Interrupted},
    {"TimedOut", ErrorKind::TimedOut},
    {"BrokenPipe", ErrorKind::BrokenPipe},
    {"ConnectionRefused", ErrorKind::ConnectionRefused},
    {"ConnectionReset", ErrorKind::ConnectionReset},
    {"ConnectionAborted", ErrorKind::ConnectionAborted},
    {"InvalidData", ErrorKind::InvalidData},
    {"InvalidFilename", ErrorKind::InvalidFilename},
    {"UnexpectedEof", ErrorKind::UnexpectedEof},
    {"Other", ErrorKind::Other},
};

PyObject* raise_kind(PyObject*, Args& args) {
    auto kind = args.text(0);
    auto text = kind ? args.text(1) : std::nullopt;
    if (!text) return nullptr;
    for (const auto& [name, value] : kKinds)
        if (*kind == name) return raise(IoError(value, std::string(*text)));
    PyErr_SetString(PyExc_ValueError, "unknown kind");
    return nullptr;
}

PyObject* raise_errno(PyObject*, Args& args) {
    auto err = args.u32(0);
    if (!err) return nullptr;
    return raise(IoError::from_errno(static_cast<int>(*err)));
}

PyObject* fail_internal(PyObject*, Args& args) {
    auto text = args.text(0);
    if (!text) return nullptr;
    throw InternalFailure(std::string(*text));
}

PyObject* echo_u32(PyObject*, Args& args) {
    auto value = args.u32(0);
    auto fallback = value ? args.u32(1, 7) : std::nullopt;
    if (!fallback) return nullptr;
    return Py_BuildValue("(kk)", static_cast<unsigned long>(*value), static_cast<unsigned long>(*fallback));
}

PyObject* internal_error(PyObject*, Args&) {
    PyObject* type = internal_error_type();
    Py_XINCREF(type);
    return type;
}

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_zuclass_testing", "", -1, nullptr, nullptr,
                     nullptr,               nullptr,            nullptr};

}  // namespace
}  // namespace zuclass::py

PyMODINIT_FUNC PyInit__zuclass_testing() {
    using namespace zuclass::py;
    return guarded_object([]() -> PyObject* {
        static std::vector<PyMethodDef> functions = {
            method_def<kEmit, emit>(),         method_def<kRaiseKind, raise_kind>(),
            method_def<kRaiseErrno, raise_errno>(), method_def<kFail, fail_internal>(),
            method_def<kEchoU32, echo_u32>(),  method_def<kInternalError, internal_error>(),
            PyMethodDef{nullptr, nullptr, 0, nullptr},
        };
        if (!install_logging_bridge()) return nullptr;
        g_def.m_methods = functions.data();
        return PyModule_Create(&g_def);
    });
}
