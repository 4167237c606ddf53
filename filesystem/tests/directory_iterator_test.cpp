/*
 * Tests directory_iterator and recursive_directory_iterator on folders built in a ScratchFolder,
 * comparing what they list as std::filesystem paths made relative to a base. Failure cases check
 * both the throwing constructors and the error_code overloads. The thrown filesystem_error carries
 * the system code and names the failing function, while the error_code overloads give the end
 * iterator. Permission and mount cases run their body through the testing helpers in a child and
 * gather failure messages in a returned string for QUOR_EXPECT_CHILD. A capturing spdlog sink
 * records the warnings logged for names that are not valid UTF-8.
 */
#include "quor/filesystem/directory_iterator.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quor/filesystem/filesystem_error.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
namespace qfs = quor::filesystem;
using qfs::testing::ScratchFolder;
using namespace std::string_literals;

// Codes in the system category, the form the iterators' error codes are compared against.
std::error_code systemError(int value) {
    return {value, std::system_category()};
}

// The paths a listing reports, relative to `base`, in listing order.
template <class Iterator>
std::vector<std::string> listed(Iterator it, const fs::path& base) {
    std::vector<std::string> result;
    // Each entry goes through its string form into a std::filesystem::path, so "root/logs/a.log"
    // against base "root" gives "logs/a.log".
    for (auto& entry : it) result.push_back(fs::path(entry.path().string()).lexically_relative(base).string());
    return result;
}

// Listing order is not fixed, so checks sort first except where order is the point.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class WarningCapture : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> warnings;

protected:
    // Keeps the payload of warn-level messages only; base_sink holds its mutex around this call.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.level == spdlog::level::warn) warnings.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

// --- directory_iterator ----------------------------------------------------

TEST(DirectoryIterator, ListsEveryEntryButDotAndDotDot) {
    ScratchFolder s;
    s.file("logs/a.log");
    // Names made of dots or starting with one are ordinary entries; only "." and ".." are left
    // out.
    s.file("logs/...");
    s.file("logs/.x");
    s.folder("logs/b");
    const std::vector<std::string> expected = {"logs/...", "logs/.x", "logs/a.log", "logs/b"};
    // With or without a trailing separator the entries read the same.
    EXPECT_EQ(sorted(listed(qfs::directory_iterator(s.at("logs")), s.root())), expected);
    EXPECT_EQ(sorted(listed(qfs::directory_iterator(s.at("logs/")), s.root())), expected);
    // rfind at position 0 tests for a prefix: each path must start with the folder plus a
    // separator even when the folder was given without one.
    for (auto& entry : qfs::directory_iterator(s.at("logs"))) {
        EXPECT_EQ(entry.path().string().rfind(s.std("logs/").string(), 0), 0u) << entry.path().string();
    }
}

TEST(DirectoryIterator, EmptyFolderGivesTheEndAtOnce) {
    ScratchFolder s;
    s.folder("empty");
    EXPECT_TRUE(qfs::directory_iterator(s.at("empty")) == qfs::directory_iterator());
    // Starting from EIO shows that a successful open clears the code.
    std::error_code code = systemError(EIO);
    EXPECT_TRUE(qfs::directory_iterator(s.at("empty"), qfs::directory_options::none, code) ==
                qfs::directory_iterator());
    EXPECT_FALSE(code);
}

TEST(DirectoryIterator, FailuresToOpen) {
    ScratchFolder s;
    s.file("file");
    s.folder("dir");
    const struct {
        const char* name;
        qfs::path folder;
        int error;
    } cases[] = {
        {"missing", s.at("missing"), ENOENT},
        {"empty path", qfs::path(), ENOENT},
        {"a file", s.at("file"), ENOTDIR},
        // the system would list "…/dir" if the zero reached it
        {"zero inside", qfs::path(s.std("dir").string() + "\0/x"s), ENOENT},
    };
    // Each case is tried with the throwing constructor, whose message must name it, and with the
    // error_code overload. skip_permission_denied does not hide these codes, since none of them is
    // EACCES.
    for (const auto& c : cases) {
        try {
            qfs::directory_iterator it(c.folder);
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const qfs::filesystem_error& error) {
            EXPECT_EQ(error.code(), systemError(c.error)) << c.name;
            EXPECT_NE(std::string(error.what()).find("directory_iterator::directory_iterator"), std::string::npos)
                << error.what();
        }
        std::error_code code;
        EXPECT_TRUE(qfs::directory_iterator(c.folder, qfs::directory_options::skip_permission_denied, code) ==
                    qfs::directory_iterator())
            << c.name;
        EXPECT_EQ(code, systemError(c.error)) << c.name;
    }
}

TEST(DirectoryIterator, RefusedListing) {
    ScratchFolder s;
    s.file("locked/f");
    // Owner-only permissions, so the listing is expected to fail with EACCES once the body runs
    // through runAsNobody.
    fs::permissions(s.std("locked"), fs::perms::owner_all, fs::perm_options::replace);
    const qfs::path locked = s.at("locked");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        try {
            qfs::directory_iterator it(locked);
            failures += "nothing raised\n";
        } catch (const qfs::filesystem_error& error) {
            QUOR_CHILD_CHECK(failures, error.code() == systemError(EACCES));
            QUOR_CHILD_CHECK(failures, error.path1() == locked);
        }
        std::error_code code;
        QUOR_CHILD_CHECK(failures, qfs::directory_iterator(locked, qfs::directory_options::none, code) ==
                                       qfs::directory_iterator());
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        // The code still holds EACCES from the call before, so this also checks that skipping
        // clears it.
        QUOR_CHILD_CHECK(failures,
                         qfs::directory_iterator(locked, qfs::directory_options::skip_permission_denied, code) ==
                             qfs::directory_iterator());
        QUOR_CHILD_CHECK(failures, !code);
        return failures;
    }));
}

TEST(DirectoryIterator, CopiesShareTheListingButNotTheEntry) {
    ScratchFolder s;
    for (const char* name : {"a", "b", "c"}) s.file("d/"s + name);
    qfs::directory_iterator it(s.at("d"));
    // The copy shares the listing, so after one of them advances the two still compare equal.
    qfs::directory_iterator copy = it;
    EXPECT_TRUE(copy == it);
    EXPECT_TRUE(it != qfs::directory_iterator());

    // The entry is the iterator's own copy: stepping on leaves it alone.
    const qfs::directory_entry& first = *it;
    const qfs::path firstPath = first.path();
    ++copy;  // advances the shared listing
    EXPECT_TRUE(copy == it);
    EXPECT_EQ(first.path(), firstPath);
    // A fresh dereference shows the next entry, while first still holds the first one.
    EXPECT_NE((*it).path(), firstPath);
    // Only the second and third of the three files remain.
    EXPECT_EQ(listed(it, s.root()).size(), 2u);
}

TEST(DirectoryIterator, NamesThatAreNotUtf8AreSkippedWithAWarning) {
    ScratchFolder s;
    s.file("d/ok");
    // Two names carry a byte that is not valid UTF-8: one is a file, the other a folder whose
    // contents must not be reached.
    s.file("d/bad\xFF");
    s.file("d/sub\xFE/inner");
    s.file("d/dir/ok2");

    auto sink = std::make_shared<WarningCapture>();
    const auto saved = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // The flat listing drops both bad names and logs one warning for each.
    const auto flat = sorted(listed(qfs::directory_iterator(s.at("d")), s.root()));
    const std::size_t flatWarnings = sink->warnings.size();
    const auto deep = sorted(listed(qfs::recursive_directory_iterator(s.at("d")), s.root()));
    // The earlier default logger is put back before any check runs.
    spdlog::set_default_logger(saved);

    EXPECT_EQ(flat, (std::vector<std::string>{"d/dir", "d/ok"}));
    EXPECT_EQ(flatWarnings, 2u);
    EXPECT_EQ(deep, (std::vector<std::string>{"d/dir", "d/dir/ok2", "d/ok"}));
    // The recursive walk logs two more warnings and never lists "inner", since it does not enter
    // the badly named folder.
    EXPECT_EQ(sink->warnings.size(), 4u);
    for (const auto& warning : sink->warnings) {
        EXPECT_NE(warning.find("not valid UTF-8"), std::string::npos) << warning;
    }
}

// --- recursive_directory_iterator -----------------------------------------

TEST(RecursiveDirectoryIterator, PreOrderWithoutEnteringLinks) {
    ScratchFolder s;
    s.file("a/b/c.txt");
    s.file("a/d.txt");
    s.file("a/e/f/g.txt");
    s.file("outside/secret.txt");
    // A link to a folder outside: it is listed as "link", but secret.txt must not appear.
    s.symlink(s.std("outside"), "a/link");
    const auto order = listed(qfs::recursive_directory_iterator(s.at("a")), s.std("a"));

    EXPECT_EQ(sorted(order),
              (std::vector<std::string>{"b", "b/c.txt", "d.txt", "e", "e/f", "e/f/g.txt", "link"}));
    // Each folder comes first, directly followed by everything below it.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string prefix = order[i] + "/";
        std::size_t below = 0;
        while (i + 1 + below < order.size() && order[i + 1 + below].rfind(prefix, 0) == 0) ++below;
        const auto total = std::count_if(order.begin(), order.end(),
                                         [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
        EXPECT_EQ(static_cast<long>(below), total) << order[i];
    }
}

TEST(RecursiveDirectoryIterator, MountPointIsReportedButNotEntered) {
    ScratchFolder s;
    s.folder("a/mnt");
    s.file("a/plain/x");
    QUOR_EXPECT_CHILD(qfs::testing::runInMountNamespace([&] {
        // The tmpfs mount is made inside the child; "mnt" must be listed but "mnt/inner" must not.
        if (::mount("none", s.std("a/mnt").c_str(), "tmpfs", 0, nullptr) != 0) return "mount failed"s;
        std::ofstream(s.std("a/mnt/inner")) << "x";
        const auto order = sorted(listed(qfs::recursive_directory_iterator(s.at("a")), s.std("a")));
        std::string failures;
        QUOR_CHILD_CHECK(failures, (order == std::vector<std::string>{"mnt", "plain", "plain/x"}));
        return failures;
    }));
}

TEST(RecursiveDirectoryIterator, Failures) {
    ScratchFolder s;
    try {
        // A missing start folder fails in the constructor with ENOENT.
        qfs::recursive_directory_iterator it(s.at("missing"));
        FAIL() << "nothing raised";
    } catch (const qfs::filesystem_error& error) {
        EXPECT_EQ(error.code(), systemError(ENOENT));
        EXPECT_NE(std::string(error.what()).find("recursive_directory_iterator::recursive_directory_iterator"),
                  std::string::npos);
    }

    // A subfolder that may not be listed ends the walk with the standard
    // library's own error.
    s.file("a/locked/f");
    s.file("a/z");
    fs::permissions(s.std("a/locked"), fs::perms::owner_all, fs::perm_options::replace);
    const qfs::path top = s.at("a");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        // Declared outside the try so its state can still be checked after the throw.
        qfs::recursive_directory_iterator it(top);
        try {
            for (; it != qfs::recursive_directory_iterator(); ++it) {
            }
            failures += "nothing raised\n";
        } catch (const qfs::filesystem_error&) {
            failures += "raised the package's error\n";
        } catch (const fs::filesystem_error& error) {
            QUOR_CHILD_CHECK(failures, error.code() == systemError(EACCES));
            QUOR_CHILD_CHECK(failures, std::string(error.what()).find("recursive_directory_iterator::operator++") !=
                                           std::string::npos);
            // After the failing increment the iterator equals the end iterator.
            QUOR_CHILD_CHECK(failures, it == qfs::recursive_directory_iterator());
        }
        return failures;
    }));
}

}  // namespace
