#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "quor/filesystem/path.h"

namespace quor::filesystem {

// The one exception type of this package: a message, an error code and up to
// two paths. Codes of the package are system error values (errno here) in the
// system category.
class filesystem_error : public std::runtime_error {
public:
    filesystem_error(const std::string& message, const path& path1, const path& path2, std::error_code code);
    filesystem_error(const std::string& message, const path& path1, std::error_code code);
    filesystem_error(const std::string& message, std::error_code code);
    filesystem_error(const filesystem_error& other);
    filesystem_error& operator=(const filesystem_error& other);
    ~filesystem_error() override;

    const std::error_code& code() const noexcept { return code_; }
    const path& path1() const noexcept { return path1_; }
    const path& path2() const noexcept { return path2_; }

private:
    std::error_code code_;
    path path1_;
    path path2_;
};

namespace detail {
// Throws the filesystem_error that stands for a standard library failure.
[[noreturn]] void throw_translated(const std::filesystem::filesystem_error& error);
}  // namespace detail

// Runs `function` and returns what it returns. A standard library filesystem
// error escaping from it is raised as filesystem_error instead, with the same
// text (operation, system message, paths), code and paths; every other
// exception passes unchanged.
template <class Function>
decltype(auto) translate_errors(Function&& function) {
    try {
        return std::forward<Function>(function)();
    } catch (const std::filesystem::filesystem_error& error) {
        detail::throw_translated(error);
    }
}

}  // namespace quor::filesystem
