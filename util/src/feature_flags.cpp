#include "quor/util/feature_flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "feature_line.h"
#include "quor/util/process.h"

namespace quor::util::feature_flags {

void features::set_enabled(std::string_view name, bool value) {
    std::lock_guard lock(mutex_);
    flags_.insert_or_assign(std::string(name), value);
}

bool features::is_enabled(std::string_view name, bool default_value) const {
    std::lock_guard lock(mutex_);
    const auto found = flags_.find(std::string(name));
    return found == flags_.end() ? default_value : found->second;
}

namespace detail {
namespace {

// The blanks a flag line may carry around '=' and at its end.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trimmed(std::string_view text, bool front, bool back) {
    while (front && !text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (back && !text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool isName(std::string_view name) {
    if (name.size() < 2 || !isAlnum(name.front()) || !isAlnum(name.back())) return false;
    for (char c : name.substr(1, name.size() - 2)) {
        if (!isAlnum(c) && c != ' ' && c != '.' && c != '_') return false;
    }
    return true;
}

}  // namespace

std::optional<std::pair<std::string, bool>> parseFeatureLine(std::string_view line) {
    // Neither a name nor a value nor a blank can hold '=', so a flag line has
    // exactly one, and the name ends at the last non-blank before it.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = trimmed(line.substr(0, equals), false, true);
    if (!isName(name)) return std::nullopt;

    const std::string_view written = trimmed(line.substr(equals + 1), true, true);
    if (written.size() > 5) return std::nullopt;
    std::string value(written);
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::string_view, 4> kTrue = {"1", "true", "on", "yes"};
    static constexpr std::array<std::string_view, 4> kFalse = {"0", "false", "off", "no"};
    for (std::string_view word : kTrue) {
        if (value == word) return std::make_pair(std::string(name), true);
    }
    for (std::string_view word : kFalse) {
        if (value == word) return std::make_pair(std::string(name), false);
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

// The whole content of a regular file; nothing when it cannot be opened or
// fully read. Anything but a regular file (a folder, a pipe that would block)
// is refused.
std::optional<std::string> readWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string text;
        std::array<char, 16384> chunk;
        for (;;) {
            const ssize_t got = read(fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            if (got == 0) {
                result = std::move(text);
                break;
            }
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return result;
}

}  // namespace

void parseFeatureFile(std::istream& input) {
    features* store = singleton<features>::instance();
    if (store == nullptr) return;
    std::string line;
    while (std::getline(input, line)) {
        if (auto flag = detail::parseFeatureLine(line)) store->set_enabled(flag->first, flag->second);
    }
}

std::optional<std::string> findFeatureFile(const std::string& fileName, bool searchParents,
                                           const std::string& startDirectory) {
    if (startDirectory.empty()) return std::nullopt;
    try {
        std::filesystem::path directory(startDirectory);
        for (;;) {
            const std::filesystem::path candidate = directory / fileName;
            std::error_code error;
            const bool found = std::filesystem::exists(candidate, error);
            if (error) return std::nullopt;  // cannot tell: stop, try no further folder
            if (found) return candidate.string();
            if (!searchParents) return std::nullopt;
            std::filesystem::path parent = directory.parent_path();
            if (parent == directory) return std::nullopt;
            directory = std::move(parent);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void loadFeatureFile(const std::string& fileName) {
    if (singleton<features>::instance() == nullptr) return;
    const process::LinuxExecutablePathProvider provider;
    const std::optional<std::string> file =
        findFeatureFile(fileName, true, process::get_executable_directory(provider));
    if (!file) return;
    std::optional<std::string> text = readWholeFile(*file);
    if (!text) return;
    std::istringstream stream(std::move(*text));
    parseFeatureFile(stream);
}

}  // namespace quor::util::feature_flags
