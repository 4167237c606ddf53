/*
 * Builds the package's filesystem_error from a message, an error code and up to two paths, and
 * turns a standard filesystem_error into one.
 */
#include "quor/filesystem/filesystem_error.h"

#include "native.h"

namespace quor::filesystem {

filesystem_error::filesystem_error(const std::string& message, const path& path1, const path& path2,
                                   std::error_code code)
    : std::runtime_error(message), code_(code), path1_(path1), path2_(path2) {}

filesystem_error::filesystem_error(const std::string& message, const path& path1, std::error_code code)
    : std::runtime_error(message), code_(code), path1_(path1) {}

filesystem_error::filesystem_error(const std::string& message, std::error_code code)
    : std::runtime_error(message), code_(code) {}

filesystem_error::filesystem_error(const filesystem_error& other) = default;
filesystem_error& filesystem_error::operator=(const filesystem_error& other) = default;
filesystem_error::~filesystem_error() = default;

namespace detail {

// Paths whose names are not valid UTF-8 become empty paths, and a generic-category code becomes
// the same errno value in the system category.
void throw_translated(const std::filesystem::filesystem_error& error) {
    throw filesystem_error(error.what(), from_native(error.path1()), from_native(error.path2()),
                           system_code(error.code()));
}

}  // namespace detail
}  // namespace quor::filesystem
