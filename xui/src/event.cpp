#include "xui/event.h"

#include "utils/log.h"

namespace xui::detail {

void LogGuardedFailure(const char* what, const char* message) noexcept {
    try {
        QUOR_LOG_ERROR("Unhandled exception in %s: %s", what != nullptr ? what : "UI code",
                       message != nullptr ? message : "");
    } catch (...) {
        // Logging must never throw out of the boundary.
    }
}

}  // namespace xui::detail
