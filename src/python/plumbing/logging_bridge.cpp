/*
 * Forwards native log records to Python's logging module. install_logging_bridge imports logging,
 * takes getLogger, and sets a LoggingBridge that lives for the process as the log sink. For each
 * target, the bridge turns "::" into "." to name a logger, then keeps that logger and each level's
 * isEnabledFor answer in a map. write checks enabled, builds a record with makeRecord and passes
 * it to handle. A Python error raised in any of these calls goes to PyErr_WriteUnraisable and
 * never reaches the native caller.
 */
#include "python/plumbing/logging_bridge.hpp"

#include <array>
#include <string>
#include <unordered_map>

#include "core/base/log.hpp"
#include "python/plumbing/errors.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

namespace {

// These are the logging module's ERROR, WARNING, INFO and DEBUG numbers; Trace maps to 5, below
// DEBUG.
int python_level(log::Level level) {
    switch (level) {
        case log::Level::Error: return 40;
        case log::Level::Warn: return 30;
        case log::Level::Info: return 20;
        case log::Level::Debug: return 10;
        case log::Level::Trace: return 5;
    }
    return 0;
}

std::string logger_name(std::string_view target) {
    std::string name;
    for (std::size_t i = 0; i < target.size(); ++i) {
        // "core::schema" becomes "core.schema"; the ++i skips the second colon, and a lone ':' is
        // copied unchanged.
        if (target.compare(i, 2, "::") == 0) {
            name += '.';
            ++i;
        } else {
            name += target[i];
        }
    }
    return name;
}

// Keeps the path from the source tree's "src/" on, so records name files
// as the project lays them out rather than the build machine's paths.
const char* short_path(const char* path) {
    std::string_view p(path);
    // rfind takes the last "src/", so "/build/x/src/python/a.cpp" gives "src/python/a.cpp"; a path
    // without it is kept whole.
    auto pos = p.rfind("src/");
    return pos == std::string_view::npos ? path : path + pos;
}

class LoggingBridge final : public log::Sink {
public:
    explicit LoggingBridge(PyRef get_logger) : get_logger_(std::move(get_logger)) {}

    bool enabled(std::string_view target, log::Level level) override {
        if (level == log::Level::Trace) return false;  // the bridge's threshold is debug
        Target* t = lookup(target);
        if (t == nullptr) return false;
        // -1 means not yet asked, 0 off, 1 on. Once stored, the answer is never asked again, so
        // later level changes in Python go unseen for this target.
        signed char& cached = t->enabled[static_cast<int>(level)];
        if (cached < 0) {
            ExceptionSaver saver;
            PyRef answer = PyRef::steal(
                PyObject_CallMethod(t->logger.get(), "isEnabledFor", "i", python_level(level)));
            // A failed call or truth test counts as disabled, and that 0 is cached too.
            int truth = answer ? PyObject_IsTrue(answer.get()) : -1;
            if (truth < 0) {
                PyErr_WriteUnraisable(t->logger.get());
                truth = 0;
            }
            cached = static_cast<signed char>(truth);
        }
        return cached > 0;
    }

    void write(const log::Record& record) override {
        if (!enabled(record.target, record.level)) return;
        // enabled() already created the Target, and it returns true only when lookup succeeded, so
        // t is non-null here.
        Target* t = lookup(record.target);
        ExceptionSaver saver;
        // The arguments are logger name, level, path, line, message (N hands over the new string),
        // args None, exc_info None and function name.
        PyRef made = PyRef::steal(PyObject_CallMethod(
            t->logger.get(), "makeRecord", "siziNOOs", t->name.c_str(), python_level(record.level),
            short_path(record.location.file), static_cast<int>(record.location.line),
            PyUnicode_DecodeUTF8(record.message.data(), static_cast<Py_ssize_t>(record.message.size()),
                                 "replace"),
            Py_None, Py_None, record.location.function));
        PyRef handled =
            made ? PyRef::steal(PyObject_CallMethod(t->logger.get(), "handle", "O", made.get())) : PyRef();
        // This also covers a failed makeRecord, since handled stays empty then.
        if (!handled) PyErr_WriteUnraisable(t->logger.get());
    }

private:
    struct Target {
        std::string name;
        PyRef logger;
        std::array<signed char, 6> enabled{-1, -1, -1, -1, -1, -1};
    };

    Target* lookup(std::string_view target) {
        auto it = targets_.find(std::string(target));
        if (it != targets_.end()) return &it->second;
        ExceptionSaver saver;
        std::string name = logger_name(target);
        PyRef logger = PyRef::steal(PyObject_CallFunction(get_logger_.get(), "s", name.c_str()));
        // A failed getLogger is not stored, so the next record for this target tries again.
        if (!logger) {
            PyErr_WriteUnraisable(get_logger_.get());
            return nullptr;
        }
        // unordered_map keeps element addresses across rehashing, so the returned pointer stays
        // valid as more targets are added.
        auto [inserted, _] = targets_.emplace(std::string(target), Target{name, std::move(logger)});
        return &inserted->second;
    }

    PyRef get_logger_;
    std::unordered_map<std::string, Target> targets_;
};

}  // namespace

bool install_logging_bridge() {
    static LoggingBridge* bridge = nullptr;
    // Repeat calls succeed without importing logging again.
    if (bridge != nullptr) return true;
    PyRef logging = PyRef::steal(PyImport_ImportModule("logging"));
    PyRef get_logger = logging ? PyRef::steal(PyObject_GetAttrString(logging.get(), "getLogger")) : PyRef();
    if (!get_logger) {
        std::string text = "Failed to initialize python logging";
        // The pending error's str() is appended to the message, then cleared and replaced by the
        // internal-failure exception.
        PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        PyRef type = PyRef::steal(t), value = PyRef::steal(v), trace = PyRef::steal(tb);
        PyRef cause = value ? PyRef::steal(PyObject_Str(value.get())) : PyRef();
        const char* cause_text = cause ? PyUnicode_AsUTF8(cause.get()) : nullptr;
        if (cause_text != nullptr) text += std::string(": ") + cause_text;
        PyErr_Clear();
        raise_internal(text);
        return false;
    }
    bridge = new LoggingBridge(std::move(get_logger));  // lives for the process
    log::set_sink(bridge);
    return true;
}

}  // namespace zuclass::py
