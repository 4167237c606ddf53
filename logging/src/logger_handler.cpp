/*
 * Destroying the handler shuts spdlog down and swallows any exception it throws.
 */
#include "quor/logging/logger_handler.h"

#include <spdlog/spdlog.h>

namespace quor::logging {

DefaultLoggerHandler::~DefaultLoggerHandler() {
    try {
        spdlog::shutdown();
    } catch (...) {
    }
}

}  // namespace quor::logging
