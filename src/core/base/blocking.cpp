/*
 * Keeps the hooks in one global; a section calls enter when built and leave when destroyed, and
 * does so only if both hooks were set.
 */
#include "core/base/blocking.hpp"

namespace zuclass {

namespace {
BlockingHooks g_hooks;
}  // namespace

void set_blocking_hooks(BlockingHooks hooks) noexcept { g_hooks = hooks; }

BlockingSection::BlockingSection() noexcept {
    if (g_hooks.enter != nullptr && g_hooks.leave != nullptr) {
        state_ = g_hooks.enter();
        entered_ = true;
    }
}

BlockingSection::~BlockingSection() {
    // Only a section that entered calls leave, passing back the state enter returned.
    if (entered_) g_hooks.leave(state_);
}

}  // namespace zuclass
