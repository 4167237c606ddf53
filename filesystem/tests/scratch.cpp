/*
 * Implements the test helpers. ScratchFolder makes a fresh temporary folder with mkdtemp and
 * builds files, folders and links below it. On destruction it gives every folder owner write
 * permission again, then deletes the whole tree. runInMountNamespace prepares a forked child with
 * a private mount namespace, and giveToNobody hands a tree to uid/gid 65534 for the permission
 * tests.
 */
#include "scratch.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace quor::filesystem::testing {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "quor_fs_test.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why pattern is stored in root_ only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Reachable for the unprivileged children of the permission tests.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be emptied.
    for (auto it = fs::recursive_directory_iterator(root_, ignored); !ignored && it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Links are skipped so that a link to a folder elsewhere does not change that folder's
        // mode.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(root_, ignored);
}

quor::filesystem::path ScratchFolder::at(const std::string& relative) const {
    return quor::filesystem::path((root_ / relative).string());
}

void ScratchFolder::file(const std::string& relative, const std::string& content) const {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    // Binary mode writes content byte for byte.
    std::ofstream(p, std::ios::binary) << content;
}

void ScratchFolder::folder(const std::string& relative) const {
    fs::create_directories(root_ / relative);
}

void ScratchFolder::symlink(const std::string& target, const std::string& relative) const {
    fs::create_symlink(target, root_ / relative);
}

ChildOutcome runInMountNamespace(const std::function<std::string()>& check) {
    return runInChild(
        [](std::string& why) {
            // Private propagation, so that nothing mounted here leaks out.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                why = std::string("no mount namespace: ") + std::strerror(errno);
                return false;
            }
            return true;
        },
        check);
}

void giveToNobody(const fs::path& top) {
    // When the top cannot be handed over, for example when not running as root, nothing below it
    // is tried.
    if (::lchown(top.c_str(), kNobody, kNobody) != 0) return;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(top, ignored); !ignored && it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // lchown changes the links themselves; failures below the top are ignored.
        [[maybe_unused]] const int rc = ::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

}  // namespace quor::filesystem::testing
