#pragma once

// Helpers of the filesystem tests: a scratch folder per test, and forked
// children that run a check without privileges or in a mount namespace.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "quor/filesystem/path.h"
#include "quor/testing/as_nobody.h"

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

// Checks in a forked child: the general form, and the one that runs as
// uid/gid 65534 (skipped when this process is not root).
using ::quor::testing::ChildOutcome;
using ::quor::testing::kNobody;
using ::quor::testing::runAsNobody;
using ::quor::testing::runInChild;

// Runs `check` in a forked child with its own mount namespace, in which it
// may mount file systems. Skipped when the system refuses that.
ChildOutcome runInMountNamespace(const std::function<std::string()>& check);

// Gives a tree to uid/gid 65534 (links themselves, not their targets).
void giveToNobody(const std::filesystem::path& top);

}  // namespace quor::filesystem::testing
