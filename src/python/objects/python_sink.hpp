// Decoding object files straight into Python objects: the core's reader
// drives a PythonSink, which builds each dynamic object's attribute values
// as they are read (no intermediate native tree).
#pragma once

#include "core/objects/object_reader.hpp"
#include "python/plumbing/py_ref.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

class PythonSink final : public ObjectSink {
public:
    explicit PythonSink(const ContextPtr& context) : context_(context), table_(context->table()) {}

    // The root read: a dynamic object, an UnknownClass or None. A dynamic
    // object keeps the file form it was read with.
    PyObject* take_root();

    void begin_object(const ClassDef& def) override;
    void end_object() override;
    void unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                        std::uint32_t size_field) override;
    void null_object() override;
    void store_child(std::size_t field) override;
    void store_integer(std::size_t field, ValueTag tag, std::uint64_t bits) override;
    void store_real(std::size_t field, ValueTag tag, double value) override;
    void store_text(std::size_t field, ValueTag tag, std::string_view text) override;
    void store_builtin(std::size_t field, ValueTag tag, const std::uint8_t* raw) override;
    void store_enum(std::size_t field, ValueTag tag, const void* definition, const std::vector<EnumOption>& options,
                    TypedInt value) override;
    void unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes, UnknownPropertyForm form) override;
    void file_form(std::uint32_t options, std::uint8_t marker) override;

private:
    struct Frame {
        const ClassDef* def;
        const ClassPlan* plan;
        std::vector<PyRef> slots;
        PyRef unknown;  // __unknownfields__, made on the first unknown property
        // Unknown properties whose bytes alone do not tell how they were
        // written (see ObjectExtras::unknown_forms).
        std::vector<std::pair<std::uint32_t, UnknownPropertyForm>> forms;
    };

    const ClassPlan& plan_for(const ClassDef& def);
    static PyObject* initial(const InitialSlot& slot);
    void store(std::size_t field, PyObject* value);

    const ContextPtr& context_;
    const ClassTable& table_;
    std::vector<Frame> stack_;
    PyRef child_;
    bool has_file_form_ = false;
    std::uint32_t options_ = 0;
    std::uint8_t marker_ = 0;
};

}  // namespace zuclass::py
