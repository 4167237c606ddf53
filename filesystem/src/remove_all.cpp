#include "quor/filesystem/remove_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "native.h"

namespace quor::filesystem {
namespace {

constexpr std::uint64_t kFailed = static_cast<std::uint64_t>(-1);

// Answers that mean "nothing is there (any more)".
bool isNotFound(int error) noexcept {
    return error == ENOENT || error == ENOTDIR;
}

// An open folder listing, closed when the scope ends. A folder that was opened
// up so that its entries could be deleted gets its own mode back then, unless
// it was deleted itself: whatever stops the removal (a failure inside, a
// refused deletion of the folder, an exception), a folder that stays keeps
// the mode it had.
class Listing {
public:
    Listing() noexcept = default;
    ~Listing() { close(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    DIR* get() const noexcept { return dir_; }
    void reset(DIR* dir) noexcept {
        close();
        dir_ = dir;
    }

    // The folder's mode was widened from `mode`.
    void openedUp(mode_t mode) noexcept {
        restore_ = true;
        mode_ = mode;
    }
    // The folder is gone: there is nothing to put back.
    void deleted() noexcept { restore_ = false; }

private:
    void close() noexcept {
        if (dir_ == nullptr) return;
        if (restore_) ::fchmod(::dirfd(dir_), mode_);
        ::closedir(dir_);
        dir_ = nullptr;
        restore_ = false;
    }

    DIR* dir_ = nullptr;
    bool restore_ = false;
    mode_t mode_ = 0;
};

class Remover {
public:
    explicit Remover(std::error_code& code) : code_(code) {}

    // Removes the item `name` of the folder `parent` (a descriptor or
    // AT_FDCWD). Returns the number of items deleted, or kFailed with the
    // code set.
    std::uint64_t removeEntry(int parent, const char* name) {
        struct stat info {};
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return vanishedOrFailed(errno);

        const bool folder = S_ISDIR(info.st_mode);
        std::uint64_t count = 0;
        // Stays open until the folder itself is deleted, so that a folder
        // opened up for its entries can be put back when it stays.
        Listing listing;
        // Links are no folders here; a mount point is deleted as itself (which
        // fails) and never entered.
        if (folder && !detail::is_mount_root(parent, name)) {
            const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                // Replaced by a file or a link since it was examined: the
                // folder itself has vanished.
                if (isNotFound(error) || error == ELOOP) return 0;
                // A folder that may not be listed counts as empty.
                if (error != EACCES) return fail(error);
            } else {
                const std::uint64_t content = removeContent(fd, info, listing);
                if (content == kFailed) return kFailed;
                count += content;
            }
        }
        if (::unlinkat(parent, name, folder ? AT_REMOVEDIR : 0) != 0) {
            const int error = errno;
            return isNotFound(error) ? count : fail(error);
        }
        listing.deleted();
        return count + 1;
    }

private:
    // Removes every entry of the folder open as `fd` (taken over by
    // `listing`), which was examined as `info`.
    std::uint64_t removeContent(int fd, const struct stat& info, Listing& listing) {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
            // Another folder took the name since it was examined.
            ::close(fd);
            return 0;
        }
        listing.reset(::fdopendir(fd));
        if (listing.get() == nullptr) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }

        // All names first, deletions afterwards, so that deleting never
        // disturbs the reading of the folder.
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (entry == nullptr) {
                if (errno != 0) return fail(errno);
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            names.emplace_back(entry->d_name);
        }
        if (names.empty()) return 0;

        // The entries of a folder can only be deleted while it may be written
        // and searched; a read-only folder of our own is opened up for that.
        const int folder = ::dirfd(listing.get());
        const mode_t needed = S_IWUSR | S_IXUSR;
        const mode_t mode = opened.st_mode & 07777;
        if ((mode & needed) != needed && opened.st_uid == ::geteuid() && ::fchmod(folder, mode | needed) == 0) {
            listing.openedUp(mode);
        }

        std::uint64_t count = 0;
        for (const std::string& name : names) {
            const std::uint64_t removed = removeEntry(folder, name.c_str());
            if (removed == kFailed) return kFailed;
            count += removed;
        }
        return count;
    }

    std::uint64_t vanishedOrFailed(int error) { return isNotFound(error) ? 0 : fail(error); }

    std::uint64_t fail(int error) {
        code_ = detail::errno_code(error);
        return kFailed;
    }

    std::error_code& code_;
};

}  // namespace

std::uint64_t remove_all(const path& p, std::error_code& code) noexcept {
    code.clear();
    int parent = -1;
    try {
        const auto bytes = detail::native_bytes(p);
        if (!bytes || bytes->empty()) return 0;  // nothing can exist under such a name
        std::string text = *bytes;
        // "a/b/" is the item "b" itself: with the separator the system would
        // resolve a link there.
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        const std::size_t slash = text.rfind('/');
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            // The root, or a name that is no entry of a parent folder.
            code = detail::errno_code(EINVAL);
            return kFailed;
        }
        if (slash != std::string::npos) {
            const std::string parentText = slash == 0 ? std::string("/") : text.substr(0, slash);
            parent = ::open(parentText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) {
                const int error = errno;
                if (isNotFound(error)) return 0;
                code = detail::errno_code(error);
                return kFailed;
            }
        }
        Remover remover(code);
        const std::uint64_t count = remover.removeEntry(parent < 0 ? AT_FDCWD : parent, name.c_str());
        if (parent >= 0) ::close(parent);
        return count;
    } catch (const std::bad_alloc&) {
        code = detail::errno_code(ENOMEM);
    } catch (...) {
        code = detail::errno_code(EIO);
    }
    if (parent >= 0) ::close(parent);
    return kFailed;
}

}  // namespace quor::filesystem
