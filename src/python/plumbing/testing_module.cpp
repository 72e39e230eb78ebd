// _zuclass_testing: hooks for the test suite into the binding's plumbing,
// which no public function exercises on its own yet: log records through
// the bridge, the mapping of error kinds to exceptions, the entry guard
// and the unsigned 32-bit conversion. Built from the same sources as the
// module; not part of the public surface.
#include <cerrno>
#include <string>
#include <vector>

#include "core/text/float_text.hpp"
#include "core/text/json_text.hpp"
#include "core/base/log.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/logging_bridge.hpp"

namespace zuclass::py {
namespace {

// Not in the module's stubs, so each carries its own doc.
constexpr Signature kEmit = function_sig("emit", {{"target"}, {"level"}, {"message"}},
                                         "Emit a log record through the bridge; whether its message was built.");
constexpr Signature kRaiseKind =
    function_sig("raise_kind", {{"kind"}, {"text"}}, "Raise the exception an error of that kind maps to.");
constexpr Signature kRaiseErrno =
    function_sig("raise_errno", {{"errno"}}, "Raise the exception a system error of that number maps to.");
constexpr Signature kFail =
    function_sig("fail_internal", {{"text"}}, "Throw an internal failure inside the entry guard.");
constexpr Signature kEchoU32 = function_sig("echo_u32", {{"value"}, {"fallback", "7"}},
                                            "Both arguments through the unsigned 32-bit conversion.");
constexpr Signature kInternalError =
    function_sig("internal_error", {}, "The exception type internal failures raise.");
constexpr Signature kJson = function_sig("json", {{"value"}, {"pretty", "False"}},
                                         "Python data rendered by the core's JSON text form.");
constexpr Signature kDisplayFloat =
    function_sig("display_f32", {{"value"}}, "The shortest text of a 32-bit float.");
constexpr Signature kDocBody = function_sig("doc_body", {{"owner"}, {"name"}, {"body", "None"}},
                                            "The documentation registration gives an entry.");

// Python data to a JSON tree: None, bool, int, str, list, dict (str keys,
// insertion order); a float is 64-bit, a ("f32", x) tuple a 32-bit float.
JsonValue to_tree(PyObject* obj) {
    JsonValue v;
    if (obj == Py_None) return v;
    if (PyBool_Check(obj)) {
        v.value = obj == Py_True;
    } else if (PyLong_Check(obj)) {
        int overflow = 0;
        const long long i = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (overflow > 0)
            v.value = static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(obj));
        else
            v.value = static_cast<std::int64_t>(i);
    } else if (PyFloat_Check(obj)) {
        v.value = JsonValue::F64{PyFloat_AsDouble(obj)};
    } else if (PyTuple_Check(obj) && PyTuple_GET_SIZE(obj) == 2) {
        v.value = JsonValue::F32{static_cast<float>(PyFloat_AsDouble(PyTuple_GET_ITEM(obj, 1)))};
    } else if (PyUnicode_Check(obj)) {
        auto text = convert_text(obj);
        if (!text) throw PythonErrorAlreadySet{};
        v.value = std::string(*text);
    } else if (PyList_Check(obj)) {
        JsonValue::Array items;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) items.push_back(to_tree(PyList_GET_ITEM(obj, i)));
        v.value = std::move(items);
    } else if (PyDict_Check(obj)) {
        JsonValue::Object members;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(obj, &pos, &key, &value)) {
            auto text = convert_text(key);
            if (!text) throw PythonErrorAlreadySet{};
            members.push_back(JsonMember{std::string(*text), to_tree(value)});
        }
        v.value = std::move(members);
    } else {
        throw InternalFailure("unsupported value for a JSON tree");
    }
    return v;
}

PyObject* json(PyObject*, Args& args) {
    const bool pretty = args.given(1) && PyObject_IsTrue(args[1]) == 1;
    const JsonValue tree = to_tree(args[0]);
    return to_py_text(pretty ? pretty_json(tree) : compact_json(tree));
}

PyObject* display_float(PyObject*, Args& args) {
    const double d = PyFloat_AsDouble(args[0]);
    if (d == -1.0 && PyErr_Occurred()) return nullptr;
    return to_py_text(display_f32(static_cast<float>(d)));
}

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

// doc_body_of for a signature of that owner (None: a module function),
// name and own doc body (None: none).
PyObject* doc_body(PyObject*, Args& args) {
    std::optional<std::string_view> owner, name, body;
    if (args[0] != Py_None && !(owner = args.text(0))) return nullptr;
    if (!(name = args.text(1))) return nullptr;
    if (args.given(2) && args[2] != Py_None && !(body = args.text(2))) return nullptr;
    // The views point into the str objects' UTF-8 text, which ends in a NUL.
    const Signature sig = make_sig(owner ? owner->data() : nullptr, name->data(), CallKind::Function, {},
                                   body ? body->data() : nullptr);
    return to_py_text(doc_body_of(sig));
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
            method_def<kJson, json>(),         method_def<kDisplayFloat, display_float>(),
            method_def<kDocBody, doc_body>(),
            PyMethodDef{nullptr, nullptr, 0, nullptr},
        };
        if (!install_logging_bridge()) return nullptr;
        // Internal failures raised here are the module's own InternalError,
        // not a copy made by this extension's copy of the binding.
        PyRef module = PyRef::steal(PyImport_ImportModule("zuclass"));
        PyRef type = module ? PyRef::steal(PyObject_GetAttrString(module.get(), "InternalError")) : PyRef();
        if (!type) return nullptr;
        adopt_internal_error_type(type.get());
        g_def.m_methods = functions.data();
        return PyModule_Create(&g_def);
    });
}
