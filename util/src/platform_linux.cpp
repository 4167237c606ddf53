// Known folders and the executable's own path on Linux.

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/filesystem/path.h"
#include "quor/util/platform.h"
#include "quor/util/process.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::util {
namespace {

// Result codes reported in the known-folder warning.
constexpr unsigned kUnknownFolder = 0x80070002u;  // no such known folder
constexpr unsigned kNoHome = 0x80004005u;         // the user's home cannot be found

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An XDG base directory from the environment: used only when absolute, as
// the XDG rules demand.
std::optional<std::string> xdgDirectory(const char* name) {
    std::string value = environment(name);
    if (value.empty() || value.front() != '/') return std::nullopt;
    return value;
}

std::optional<std::string> passwordHome(uid_t uid) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// `folder` + '/' + `name`, without doubling the slash of the root.
std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// XDG_<kind>_DIR from a user-dirs.dirs file: lines of the form
//   XDG_DESKTOP_DIR="$HOME/Desktop"   or   XDG_DESKTOP_DIR="/absolute/path"
// with '\' escaping the next character inside the quotes. Other lines are
// skipped; the last valid line wins.
std::optional<std::string> userDirectory(const std::string& file, std::string_view kind, const std::string& home) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string key = "XDG_" + std::string(kind) + "_DIR";
    std::optional<std::string> result;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view p(line);
        auto skipBlanks = [&p] {
            while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
        };
        skipBlanks();
        if (!p.starts_with(key)) continue;
        p.remove_prefix(key.size());
        skipBlanks();
        if (!p.starts_with('=')) continue;
        p.remove_prefix(1);
        skipBlanks();
        if (!p.starts_with('"')) continue;
        p.remove_prefix(1);
        bool relative = false;
        if (p.starts_with("$HOME/")) {
            p.remove_prefix(6);
            relative = true;
        } else if (!p.starts_with('/')) {
            continue;
        }
        std::string value;
        bool closed = false;
        while (!p.empty()) {
            char c = p.front();
            p.remove_prefix(1);
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && !p.empty()) {
                c = p.front();
                p.remove_prefix(1);
            }
            value.push_back(c);
        }
        if (!closed) continue;
        result = relative ? joined(home, value) : value;
    }
    return result;
}

std::optional<std::string> knownFolder(const platform::known_folder_id& id, const platform::user_token* token) {
    namespace kf = platform::known_folder;
    if (id == kf::program_files) {
        // Machine-wide: the same for every user.
        const std::string relocated = environment("QPYLON_PROGRAM_FILES");
        return relocated.empty() ? std::string("/opt") : relocated;
    }
    if (id != kf::desktop && id != kf::local_app_data) return std::nullopt;

    // The process's own environment describes only the process's own user.
    const bool own = token == nullptr || token->uid == geteuid();
    std::optional<std::string> home;
    if (own) {
        home = environment("HOME");
        if (home->empty()) home = passwordHome(geteuid());
    } else {
        home = passwordHome(token->uid);
    }
    if (!home) return std::nullopt;
    *home = withoutTrailingSlashes(*home);

    if (id == kf::local_app_data) {
        if (own) {
            if (auto data = xdgDirectory("XDG_DATA_HOME")) return data;
        }
        return joined(*home, ".local/share");
    }
    std::optional<std::string> config = own ? xdgDirectory("XDG_CONFIG_HOME") : std::nullopt;
    if (!config) config = joined(*home, ".config");
    if (auto desktop = userDirectory(joined(*config, "user-dirs.dirs"), "DESKTOP", *home)) return desktop;
    return joined(*home, "Desktop");
}

}  // namespace

namespace platform {

std::string get_known_folder_path(const known_folder_id& id, const user_token* token) {
    namespace kf = known_folder;
    const bool known = id == kf::program_files || id == kf::desktop || id == kf::local_app_data;
    std::optional<std::string> folder = knownFolder(id, token);
    if (!folder || folder->empty()) {
        QUOR_LOG_WARN("SHGetKnownFolderPath failed (hr=0x%x)\n", known ? kNoHome : kUnknownFolder);
        return {};
    }
    return withoutTrailingSlashes(std::move(*folder));
}

}  // namespace platform

namespace process {

std::wstring LinuxExecutablePathProvider::executable_path() const {
    // The link's length is not known in advance and has no fixed limit: grow
    // the buffer until the whole target fits with room to spare.
    std::string bytes(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", bytes.data(), bytes.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < bytes.size()) {
            bytes.resize(static_cast<std::size_t>(length));
            break;
        }
        bytes.resize(bytes.size() * 2);
    }
    std::wstring path = utils::string::utf8ToWide(bytes);
    if (path.empty() && !bytes.empty()) {
        QUOR_LOG_WARN("The executable's path is not valid UTF-8 and is not used.");
    }
    return path;
}

std::string get_executable_directory(const IExecutablePathProvider& provider) {
    const std::wstring path = provider.executable_path();
    if (path.empty()) return {};
    // A path that has no UTF-8 form gives an empty folder.
    return filesystem::parent_path(filesystem::path(path)).string();
}

}  // namespace process
}  // namespace quor::util
