#pragma once

// Helpers shared by the package's sources: the byte form of a path, error
// codes, and the kind queries that the platform's standard library lacks.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "quor/filesystem/path.h"

namespace quor::filesystem::detail {

// The bytes that name `p` on this system. No value when the path has none: a
// code unit sequence without a UTF-8 form, or a zero before its end (which the
// system would read as the end of the name and so act on another item).
std::optional<std::string> native_bytes(const path& p);

// The same as a standard path.
std::optional<std::filesystem::path> to_std(const path& p);

// A standard path for error reports only; empty when `p` has no byte form.
std::filesystem::path to_std_for_report(const path& p);

// A path from a standard path; empty when its name is not valid UTF-8.
path from_native(const std::filesystem::path& p);

// Codes of this package are errno values in the system category.
inline std::error_code errno_code(int value) noexcept {
    return {value, std::system_category()};
}
inline std::error_code system_code(std::error_code code) noexcept {
    return code.category() == std::generic_category() ? errno_code(code.value()) : code;
}

// Whether the folder `name` relative to `dirfd` (the folder `dirfd` itself
// when `name` is empty) is the root of a mounted file system. Links are not
// followed; false when the item is not a folder or cannot be examined.
bool is_mount_root(int dirfd, const char* name) noexcept;

// Whether `name` is valid UTF-8, so that a path can be built from it.
bool is_valid_utf8(const std::string& name) noexcept;

}  // namespace quor::filesystem::detail
