#include "scratch.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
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
    std::ofstream(p, std::ios::binary) << content;
}

void ScratchFolder::folder(const std::string& relative) const {
    fs::create_directories(root_ / relative);
}

void ScratchFolder::symlink(const std::string& target, const std::string& relative) const {
    fs::create_symlink(target, root_ / relative);
}

namespace {

constexpr int kSkipExit = 77;

}  // namespace

// The child hands its result back through a pipe.
ChildOutcome runInChild(const std::function<bool(std::string& why)>& prepare,
                        const std::function<std::string()>& check) {
    int channel[2];
    if (::pipe(channel) != 0) return {false, "pipe failed"};
    const pid_t child = ::fork();
    if (child < 0) return {false, "fork failed"};
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        int status = 0;
        if (!prepare(text)) {
            status = kSkipExit;
        } else {
            try {
                text = check();
            } catch (const std::exception& error) {
                text = std::string("unexpected exception: ") + error.what();
            } catch (...) {
                text = "unexpected exception";
            }
        }
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) return {true, text};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {false, "child ended abnormally (status " + std::to_string(status) + "): " + text};
    }
    return {false, text};
}

ChildOutcome runAsNobody(const std::function<std::string()>& check) {
    return runInChild(
        [](std::string& why) {
            if (::geteuid() != 0) {
                why = "dropping privileges to uid 65534 needs root";
                return false;
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                why = std::string("cannot drop privileges: ") + std::strerror(errno);
                return false;
            }
            return true;
        },
        check);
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
    if (::lchown(top.c_str(), kNobody, kNobody) != 0) return;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(top, ignored); !ignored && it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        [[maybe_unused]] const int rc = ::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

}  // namespace quor::filesystem::testing
