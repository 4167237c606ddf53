#pragma once

// Helpers of the filesystem tests: a scratch folder per test, and forked
// children that run a check without privileges or in a mount namespace.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "quor/filesystem/path.h"

namespace quor::filesystem::testing {

// A fresh folder under the temporary folder, deleted with all its content at
// the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // A path below the scratch folder, as a standard path and as our path.
    std::filesystem::path std(const std::string& relative) const { return root_ / relative; }
    quor::filesystem::path at(const std::string& relative) const;

    // Writes a file (creating the folders above it).
    void file(const std::string& relative, const std::string& content = "x") const;
    void folder(const std::string& relative) const;
    void symlink(const std::string& target, const std::string& relative) const;

private:
    std::filesystem::path root_;
};

// The outcome of a check run in a forked child: skipped (with the reason) or
// run, with the failures it found (empty when it passed).
struct ChildOutcome {
    bool skipped = false;
    std::string text;
};

// Runs `check` in a forked child after `prepare`, which may refuse (false)
// with a reason; the check is then skipped.
ChildOutcome runInChild(const std::function<bool(std::string& why)>& prepare,
                        const std::function<std::string()>& check);

// Runs `check` in a forked child that has dropped every privilege and runs
// as uid/gid 65534. `check` returns the failures it found; an exception
// counts as a failure. Skipped when the process cannot drop privileges (it
// does not run as root).
ChildOutcome runAsNobody(const std::function<std::string()>& check);

// Runs `check` in a forked child with its own mount namespace, in which it
// may mount file systems. Skipped when the system refuses that.
ChildOutcome runInMountNamespace(const std::function<std::string()>& check);

// Gives a tree to uid/gid 65534 (links themselves, not their targets).
void giveToNobody(const std::filesystem::path& top);

constexpr uid_t kNobody = 65534;

}  // namespace quor::filesystem::testing

// Inside a child's check: records a failed condition in `failures`.
#define QUOR_CHILD_CHECK(failures, condition)                                                     \
    do {                                                                                          \
        if (!(condition)) (failures) += std::to_string(__LINE__) + ": " #condition "\n";          \
    } while (false)

// Reports a child's outcome to the running test.
#define QUOR_EXPECT_CHILD(outcome)                                     \
    do {                                                               \
        const auto quorOutcome = (outcome);                            \
        if (quorOutcome.skipped) GTEST_SKIP() << quorOutcome.text;     \
        EXPECT_EQ(quorOutcome.text, "") << "failures in the child";    \
    } while (false)
