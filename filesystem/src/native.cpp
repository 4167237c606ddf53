#include "native.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstring>

#include "utils/string.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quor::filesystem::detail {

std::optional<std::string> native_bytes(const path& p) {
    if (p.empty()) return std::string();
    std::string bytes = p.string();
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return std::nullopt;
    return bytes;
}

std::optional<std::filesystem::path> to_std(const path& p) {
    auto bytes = native_bytes(p);
    if (!bytes) return std::nullopt;
    return std::filesystem::path(std::move(*bytes));
}

std::filesystem::path to_std_for_report(const path& p) {
    return std::filesystem::path(p.string());
}

path from_native(const std::filesystem::path& p) {
    return path(p.native());
}

bool is_mount_root(int dirfd, const char* name) noexcept {
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    struct statx info {};
    if (::statx(dirfd, name, flags, STATX_TYPE, &info) != 0 || !S_ISDIR(info.stx_mode)) return false;
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    // Kernels that cannot say: a folder on another device than its parent is
    // a mount point (a bind mount of the same file system goes unnoticed).
    char parent[PATH_MAX + 3];
    const std::size_t length = std::strlen(name);
    if (length + 4 > sizeof(parent)) return false;
    std::memcpy(parent, name, length);
    std::memcpy(parent + length, length == 0 ? ".." : "/..", length == 0 ? 3 : 4);
    struct stat above {};
    if (::fstatat(dirfd, parent, &above, AT_NO_AUTOMOUNT) != 0) return false;
    return makedev(info.stx_dev_major, info.stx_dev_minor) != above.st_dev;
}

bool is_valid_utf8(const std::string& name) noexcept {
    if (name.empty()) return true;
    std::string_view text = name;
    // A zero as the last byte would be taken for a terminator.
    if (text.back() == '\0') return false;
    return !utils::string::utf8ToUtf16(text).empty();
}

}  // namespace quor::filesystem::detail
