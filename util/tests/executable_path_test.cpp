#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quor/util/process.h"
#include "scratch.h"

namespace {

using namespace quor_util_test;
using quor::util::process::get_executable_directory;
using quor::util::process::IExecutablePathProvider;
using quor::util::process::LinuxExecutablePathProvider;

class FixedPath : public IExecutablePathProvider {
public:
    explicit FixedPath(std::wstring path) : path_(std::move(path)) {}
    std::wstring executable_path() const override { return path_; }

private:
    std::wstring path_;
};

TEST(ExecutableDirectory, IsTheFolderOfWhatTheProviderReports) {
    struct Case {
        std::wstring path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {L"/opt/QPYLON/qpylon_system_tray", "/opt/QPYLON"},
        {L"/a b/c d/tray", "/a b/c d"},
        {L"/opt/\u00DCbersicht/\u6587\u4EF6/tray", "/opt/\u00DCbersicht/\u6587\u4EF6"},
        {L"/tray", "/"},
        {L"tray", ""},  // no folder at all
        {L"", ""},      // no path known
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"/x/tray", ""},  // not encodable
    };
    // Narrow literals are UTF-8, so the expected folders are the UTF-8 text.
    for (const Case& c : cases) EXPECT_EQ(get_executable_directory(FixedPath(c.path)), c.expected);
}

TEST(ExecutableDirectory, OfThisProcessIsWhereTheKernelSaysItRuns) {
    const LinuxExecutablePathProvider provider;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(provider.executable_path(), self.wstring());
    EXPECT_EQ(get_executable_directory(provider), self.parent_path().string());
}

// A copy of this binary in a folder whose path is far longer than any
// fixed first buffer reports that folder whole.
TEST(ExecutableDirectory, LongPathsComeBackWhole) {
    ScratchDir scratch;
    std::filesystem::path folder = scratch.path();
    while (folder.string().size() < 1500) folder /= std::string(60, 'd') + "\u00E9";
    const std::filesystem::path program = folder / "probe";
    copySelf(program);

    const ProcessResult result = runProcess(program.string(), {"--probe-features"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "dir=" + folder.string() + "\n");
}

}  // namespace
