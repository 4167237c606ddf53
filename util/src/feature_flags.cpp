/*
 * Keeps the process's feature flags and fills them from a flag file. loadFeatureFile finds the
 * file through findFeatureFile, which walks up from the executable's folder, and reads it only
 * when it is a regular file. It hands the text to parseFeatureFile, which splits it into lines for
 * parseFeatureLine and stores each accepted flag with set_enabled. Both accessors take the store's
 * mutex, and each line is stored in turn, so a later line for a name overwrites an earlier one.
 */
#include "quor/util/feature_flags.h"

#include <array>
#include <exception>
#include <sstream>

#include "feature_line.h"
#include "quor/filesystem/operations.h"
#include "quor/filesystem/path.h"
#include "quor/util/process.h"

namespace quor::util::feature_flags {

void features::set_enabled(std::string_view name, bool value) {
    std::lock_guard lock(mutex_);
    flags_.insert_or_assign(std::string(name), value);
}

bool features::is_enabled(std::string_view name, bool default_value) const {
    std::lock_guard lock(mutex_);
    // The key is copied into a std::string because the map is keyed by std::string and is looked
    // up with that type.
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
    // Front and back must be letters or digits, so a one-character name, or one with a blank, dot
    // or underscore at either end, is rejected; only the inner characters may also be blanks, dots
    // and underscores.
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
    // Only the end is trimmed: a line that begins with a blank keeps it, and isName then rejects
    // the line.
    const std::string_view name = trimmed(line.substr(0, equals), false, true);
    if (!isName(name)) return std::nullopt;

    const std::string_view written = trimmed(line.substr(equals + 1), true, true);
    // No accepted word is longer than five characters ("false"), so longer values are rejected
    // before they are copied.
    if (written.size() > 5) return std::nullopt;
    std::string value(written);
    for (char& c : value) {
        // ASCII-only lowering, so e.g. "beta.ui = On\r" gives the value "on" and thus true.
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

void parseFeatureFile(std::istream& input) {
    // The instance is looked up once; without it the stream is not read at all.
    features* store = singleton<features>::instance();
    if (store == nullptr) return;
    std::string line;
    while (std::getline(input, line)) {
        if (auto flag = detail::parseFeatureLine(line)) store->set_enabled(flag->first, flag->second);
    }
}

std::optional<std::string> findFeatureFile(const std::string& fileName, bool searchParents,
                                           const std::string& startDirectory) {
    namespace qfs = quor::filesystem;
    try {
        qfs::path directory(startDirectory);
        if (directory.empty()) return std::nullopt;
        const qfs::path name(fileName);
        for (;;) {
            const qfs::path candidate = directory / name;
            // A candidate that cannot be tested ends the search (the catch
            // below): no folder further up is tried.
            if (qfs::exists(candidate)) return candidate.string();
            if (!searchParents) return std::nullopt;
            qfs::path parent = qfs::parent_path(directory);
            // At the root the parent of the path is the path itself, which ends the walk upward.
            if (parent == directory) return std::nullopt;
            directory = std::move(parent);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void loadFeatureFile(const std::string& fileName) {
    namespace qfs = quor::filesystem;
    // Checked first so that no path lookup or file read happens when there is no store to fill.
    if (singleton<features>::instance() == nullptr) return;
    const process::LinuxExecutablePathProvider provider;
    const std::optional<std::string> file =
        findFeatureFile(fileName, true, process::get_executable_directory(provider));
    if (!file) return;
    std::optional<std::string> text;
    try {
        // Only a regular file is read: opening a pipe of that name would
        // block the start-up until something writes to it.
        const qfs::path found(*file);
        if (!qfs::is_regular_file(found)) return;
        text = qfs::read_file(found);
    } catch (const std::exception&) {
        return;
    }
    if (!text) return;
    std::istringstream stream(std::move(*text));
    parseFeatureFile(stream);
}

}  // namespace quor::util::feature_flags
