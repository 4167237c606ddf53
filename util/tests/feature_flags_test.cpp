/*
 * Tests the feature-flag support in four parts: the single-line parser, the flag store, the upward
 * search for the flag file, and loading the way the application does it. The parser is checked
 * against a table of cases and against a regular expression that states the same grammar, on both
 * the table and random lines. Tests using the Store fixture create the store through the singleton
 * before each test and destroy it afterwards, so flags never carry over from one test to the next.
 * A flag's state is read by asking the store twice with opposite defaults, which tells an unset
 * flag from a set one.
 */
#include "quor/util/feature_flags.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feature_line.h"
#include "scratch.h"

namespace {

using namespace quor_util_test;
using quor::util::singleton;
using quor::util::feature_flags::features;
using quor::util::feature_flags::findFeatureFile;
using quor::util::feature_flags::parseFeatureFile;
using quor::util::feature_flags::detail::parseFeatureLine;

// The file name that every search and load here looks for; the literal paths in the
// FindFeatureFile tests spell the same name.
const char* const kFileName = "quor_features.cfg";

// Gives each test a fresh store and removes it afterwards.
class Store : public ::testing::Test {
protected:
    // The pointer is kept for direct queries; parsing fills this same instance, as
    // FileLinesApplyInOrder relies on.
    void SetUp() override { store = singleton<features>::create_instance(); }
    // Leaves no instance behind, which LoadingWithoutAStoreDoesNothing asserts at its start.
    void TearDown() override { singleton<features>::destroy_instance(); }

    // Feeds text to parseFeatureFile as a stream, so tests can supply whole files without touching
    // the disk.
    void parse(const std::string& text) {
        std::istringstream in(text);
        parseFeatureFile(in);
    }
    // "true", "false" or "unset".
    std::string state(const std::string& name) const {
        // A set flag gives the same answer under both defaults, while an unset one echoes the
        // default. For example, unset gives false and true, so "unset"; a flag set to false gives
        // false and false, so "false".
        const bool whenUnsetFalse = store->is_enabled(name, false);
        const bool whenUnsetTrue = store->is_enabled(name, true);
        if (whenUnsetFalse != whenUnsetTrue) return "unset";
        return whenUnsetFalse ? "true" : "false";
    }

    features* store = nullptr;
};

// One parser input and its expected result: the name with its parsed value, or nullopt when the
// line is not a flag line.
struct LineCase {
    std::string line;
    std::optional<std::pair<std::string, bool>> expected;
};

// Builds the optional pair the parser returns, so each table row fits on one line.
std::optional<std::pair<std::string, bool>> flag(std::string name, bool value) {
    return std::make_pair(std::move(name), value);
}

// Built once as a function-local static and shared by both parser tests, so every row is also
// checked against the regular expression.
const std::vector<LineCase>& lineCases() {
    static const std::vector<LineCase> cases = {
        // values, in any case, with blanks around '=' and after the value
        {"logging_enabled=1", flag("logging_enabled", true)},
        {"logging_enabled = yes", flag("logging_enabled", true)},
        {"logging_enabled = ON   ", flag("logging_enabled", true)},
        {"logging_enabled = TrUe", flag("logging_enabled", true)},
        {"logging_enabled = off", flag("logging_enabled", false)},
        {"logging_enabled=0", flag("logging_enabled", false)},
        {"logging_enabled = FALSE", flag("logging_enabled", false)},
        {"logging_enabled = No", flag("logging_enabled", false)},
        {"logging_enabled\t=\tyes\t", flag("logging_enabled", true)},
        {"logging_enabled   =1", flag("logging_enabled", true)},
        {"logging_enabled = 1\r", flag("logging_enabled", true)},  // Windows line end
        {"logging_enabled = 1 \r", flag("logging_enabled", true)},
        // names keep their case and may hold blanks, dots and underscores inside
        {"Logging_Enabled = true", flag("Logging_Enabled", true)},
        {"sys tray.debug_enabled = on", flag("sys tray.debug_enabled", true)},
        {"ab=1", flag("ab", true)},
        {"a.b=0", flag("a.b", false)},
        {"a  b = 1", flag("a  b", true)},
        {"42 = yes", flag("42", true)},
        // not flag lines
        {"", std::nullopt},
        {" logging_enabled = 1", std::nullopt},  // leading blank
        {"\tlogging_enabled = 1", std::nullopt},
        {"logging_enabled = 1 # note", std::nullopt},
        {"# logging_enabled = 1", std::nullopt},
        {"#logging_enabled=1", std::nullopt},
        {"; logging_enabled = 1", std::nullopt},
        {"logging_enabled = 2", std::nullopt},
        {"logging_enabled = tru", std::nullopt},
        {"logging_enabled = truee", std::nullopt},
        {"logging_enabled = o n", std::nullopt},
        {"logging_enabled = +1", std::nullopt},
        {"logging_enabled = 1 1", std::nullopt},
        {"logging_enabled = 1;", std::nullopt},
        {"logging_enabled = \"1\"", std::nullopt},
        {"logging_enabled =", std::nullopt},
        {"logging_enabled", std::nullopt},
        {"logging_enabled: 1", std::nullopt},
        {"logging_enabled == 1", std::nullopt},
        {"logging_enabled = = 1", std::nullopt},
        {"= 1", std::nullopt},
        {"a = 1", std::nullopt},  // one-character name
        {"dark-mode = on", std::nullopt},
        {"_logging = 1", std::nullopt},
        {"logging_ = 1", std::nullopt},
        {".logging = 1", std::nullopt},
        {"log\tging = 1", std::nullopt},  // only ' ' may sit inside a name
        {"\"logging_enabled\" = 1", std::nullopt},
        {"l\xC3\xB6gging = 1", std::nullopt},
        {std::string("logging\0enabled = 1", 19), std::nullopt},
        {"\xEF\xBB\xBFlogging_enabled = 1", std::nullopt},  // a byte-order mark is not part of a name
        {"[features]", std::nullopt},
    };
    return cases;
}

TEST(FeatureLine, Table) {
    for (const LineCase& c : lineCases()) {
        // The line is printed on failure so that the failing row can be found.
        EXPECT_EQ(parseFeatureLine(c.line), c.expected) << "'" << c.line << "'";
    }
}

// The flag-line grammar written as a regular expression, full match, case
// insensitive: the parser must accept exactly its language and capture the
// same name. Lines stay short here, where the library's matcher is safe.
TEST(FeatureLine, AgreesWithTheGrammarsRegularExpression) {
    // The name needs a letter or digit at each end, so it is at least two characters long; blanks,
    // dots and underscores may appear only between the ends. \s also admits tabs, CR, VT and FF
    // around '=' and after the value, but the full match allows nothing before the name. For
    // example, "a = 1" fails because the single 'a' cannot fill both end groups.
    const std::regex grammar("([a-z0-9]+[a-z0-9 ._]*[a-z0-9]+)\\s*=\\s*(0|1|false|true|off|on|yes|no)\\s*",
                             std::regex::ECMAScript | std::regex::icase);
    // Derives the expected parse from the regex and compares it with the parser, so any line,
    // random ones included, needs no hand-written answer.
    auto check = [&grammar](const std::string& line) {
        std::smatch match;
        std::optional<std::pair<std::string, bool>> expected;
        if (std::regex_match(line, match, grammar)) {
            std::string value = match[2].str();
            // The value is lowered because icase lets it arrive in any case; the cast through
            // unsigned char keeps bytes above 127 valid input for tolower.
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Any accepted value other than the four true words is false, 0, no or off, so it maps
            // to false.
            expected = flag(match[1].str(), value == "true" || value == "1" || value == "yes" || value == "on");
        }
        EXPECT_EQ(parseFeatureLine(line), expected) << "'" << line << "'";
    };
    // The hand-written rows are checked first, then the generated lines.
    for (const LineCase& c : lineCases()) check(c.line);

    // The pieces mix name characters, every blank that \s accepts, separators, value words in
    // several cases, near-miss words and non-ASCII byte sequences, so random joins land on both
    // sides of the grammar's edges.
    const std::vector<std::string> fragments = {
        "a", "Z", "7", "0", "1", " ", "  ", "\t", "\r", "\v", "\f", ".", "_", "=", " = ", "-", "#", "\"",
        "on", "ON", "off", "Off", "yes", "No", "true", "FALSE", "tru", "e", "n", "\xEF\xBB\xBF", "\xC3\xA9", "x1",
    };
    // A fixed seed makes every run generate the same lines, so a failure repeats.
    std::mt19937 random(20240611);
    // Each line joins between 1 and 8 fragments.
    std::uniform_int_distribution<std::size_t> count(1, 8);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (std::size_t n = count(random); n > 0; --n) line += fragments[pick(random)];
        // Bias towards the shape of a flag line so both outcomes are common.
        if (i % 2 == 0) line = "x" + line + "y = " + fragments[pick(random)];
        check(line);
        // Counts acceptances, so the check below can show that the accepting side was exercised
        // and not only rejections.
        if (parseFeatureLine(line)) ++accepted;
    }
    EXPECT_GT(accepted, 500) << "the generated lines hardly ever form a flag";
}

// The caller's default is returned only while the flag is unset; once set, the stored value
// overrides either default.
TEST_F(Store, AnswersWithTheCallersDefaultUntilAFlagIsSet) {
    EXPECT_EQ(state("zr_enabled"), "unset");
    store->set_enabled("zr_enabled", false);
    EXPECT_FALSE(store->is_enabled("zr_enabled", true));
    store->set_enabled("zr_enabled", true);
    EXPECT_TRUE(store->is_enabled("zr_enabled", false));
    // Names match exactly: case, blanks and prefixes make other names.
    EXPECT_EQ(state("ZR_enabled"), "unset");
    EXPECT_EQ(state("zr_enabled "), "unset");
    EXPECT_EQ(state("zr_enable"), "unset");
    // The empty name is simply another unset name.
    EXPECT_EQ(state(""), "unset");
}

TEST_F(Store, FileLinesApplyInOrder) {
    const std::string lines[] = {
        "\xEF\xBB\xBF" "logging_enabled = 1",  // the first line carries a byte-order mark: skipped
        "zr_enabled = off",
        "# logging_to_file_enabled = 1",
        "",
        "Logging_Enabled = true",
        "backend_restart_disabled = 1",
        "backend_restart_disabled = no",  // a later line wins
        "never_read_by_anyone = yes",
        "debug_crashing_enabled = maybe",
        "last_line = on",  // no line end after it
    };
    const std::map<std::string, std::string> expected = {
        {"logging_enabled", "unset"},  {"zr_enabled", "false"},
        {"logging_to_file_enabled", "unset"}, {"Logging_Enabled", "true"},
        {"backend_restart_disabled", "false"}, {"never_read_by_anyone", "true"},
        {"debug_crashing_enabled", "unset"}, {"last_line", "true"},
    };
    // The same file is parsed once with LF and once with CRLF line ends, and the expected states
    // must match in both passes.
    for (const char* lineEnd : {"\n", "\r\n"}) {
        std::string text;
        for (const std::string& line : lines) text += line + lineEnd;
        // Drops the final line end so the last line ends at end of input, which is the case the
        // last_line row covers. With "\r\n", two bytes are removed.
        text.resize(text.size() - std::string(lineEnd).size());

        // A fresh store for each pass, so flags left by the LF pass cannot satisfy the CRLF pass.
        singleton<features>::destroy_instance();
        store = singleton<features>::create_instance();
        parse(text);
        for (const auto& [name, value] : expected) {
            // lineEnd[1] is '\n' for CRLF and the terminator for LF, which picks the label.
            EXPECT_EQ(state(name), value) << name << " with line end " << (lineEnd[1] ? "CRLF" : "LF");
        }
    }
}

// The grammar's regular expression run by the standard library's matcher
// recurses once per character and overflows the stack on a line of some
// hundred kilobytes; a flag file must not be able to crash the process.
TEST_F(Store, VeryLongLinesAreHandled) {
    // A valid name of 2,000,002 characters: letters at both ends and letters in between.
    const std::string longName = "x" + std::string(2'000'000, 'y') + "z";
    // The short lines on either side show that parsing carries on correctly past the long ones.
    // The line of only blanks is not a flag line.
    parse("before = 1\n" + longName + " = on\n" + std::string(2'000'000, ' ') + "\nlong_value = " +
          std::string(1'000'000, '1') + "\nafter = 1\n");
    EXPECT_TRUE(store->is_enabled(longName, false));
    // A run of a million '1's is not one of the accepted values, so the flag stays unset.
    EXPECT_EQ(state("long_value"), "unset");
    EXPECT_EQ(state("before"), "true");
    EXPECT_EQ(state("after"), "true");
}

TEST_F(Store, ConcurrentWritersAndReaders) {
    constexpr int kWriters = 4;
    constexpr int kNames = 3000;
    std::atomic<bool> stop{false};
    std::atomic<long> mismatches{0};
    // Set before any thread starts, so readers can only ever find it set.
    store->set_enabled("steady", true);
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // Set once to true and never changed: must never read false.
                if (!store->is_enabled("steady", true) || !store->is_enabled("steady", false)) ++mismatches;
                // Writer 1 sets this name during the run, so some reads overlap the write of the
                // same key.
                store->is_enabled("w1_17", false);
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop variable changes before the thread reads it.
        writers.emplace_back([&, w] {
            // Each writer uses its own prefix, so no two threads write the same name and every
            // final value is known: even indices are true, odd ones false.
            for (int i = 0; i < kNames; ++i) store->set_enabled("w" + std::to_string(w) + "_" + std::to_string(i), i % 2 == 0);
        });
    }
    // Readers stop only after all writers have joined, so reading overlaps the whole writing
    // phase.
    for (auto& thread : writers) thread.join();
    stop = true;
    for (auto& thread : readers) thread.join();

    EXPECT_EQ(mismatches, 0);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kNames; ++i) {
            // The default passed is the opposite of the expected value, so an unset name fails
            // just as a wrong value would. For example, i = 3 passes true and expects false.
            ASSERT_EQ(store->is_enabled("w" + std::to_string(w) + "_" + std::to_string(i), i % 2 != 0), i % 2 == 0);
        }
    }
}

// With no singleton created, neither parsing a stream nor loading by name may create a store.
TEST(FeatureStore, LoadingWithoutAStoreDoesNothing) {
    // Relies on no earlier test leaving an instance; the Store fixture's TearDown destroys its
    // own.
    ASSERT_EQ(singleton<features>::instance(), nullptr);
    std::istringstream in("zr_enabled = off\n");
    parseFeatureFile(in);
    quor::util::feature_flags::loadFeatureFile(kFileName);
    EXPECT_EQ(singleton<features>::instance(), nullptr);
}

// True when a flag file sits in `folder` or any folder above it, which would
// make a "no file anywhere" expectation depend on the machine.
bool flagFileAbove(std::filesystem::path folder) {
    for (;;) {
        std::error_code error;
        // An error counts as a file being present, because the answer is then unknown and skipping
        // is the cautious outcome.
        if (std::filesystem::exists(folder / kFileName, error) || error) return true;
        // The root is its own parent, which ends the walk.
        if (folder.parent_path() == folder) return false;
        folder = folder.parent_path();
    }
}

// Each test gets its own scratch tree; at and find take paths relative to it.
class FindFeatureFile : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return (scratch.path() / relative).string(); }
    std::optional<std::string> find(const std::string& start, bool parents = true) const {
        // An empty start is passed on as an empty string rather than the scratch root, to reach
        // the case with no start folder.
        return findFeatureFile(kFileName, parents, start.empty() ? std::string() : at(start));
    }

    ScratchDir scratch;
};

TEST_F(FindFeatureFile, NearestFolderUpwardsWins) {
    std::filesystem::create_directories(at("a/b/c"));
    writeFile(at("a/quor_features.cfg"), "");
    EXPECT_EQ(find("a/b/c"), at("a/quor_features.cfg"));
    EXPECT_EQ(find("a"), at("a/quor_features.cfg"));
    EXPECT_EQ(find("a/b/c", false), std::nullopt) << "searched upwards without being asked to";

    writeFile(at("a/b/c/quor_features.cfg"), "");
    EXPECT_EQ(find("a/b/c"), at("a/b/c/quor_features.cfg"));
    EXPECT_EQ(find("a/b/c", false), at("a/b/c/quor_features.cfg"));
    // From a/b, the file in a/b/c below is not seen, because the search only moves upwards.
    EXPECT_EQ(find("a/b"), at("a/quor_features.cfg"));

    EXPECT_EQ(findFeatureFile(kFileName, true, ""), std::nullopt) << "no executable folder, no search";
}

TEST_F(FindFeatureFile, NoFileUpToTheRoot) {
    // Any file above the scratch tree would be found, so the expectation could not hold.
    if (flagFileAbove(scratch.path())) GTEST_SKIP() << "a flag file exists above " << scratch.path();
    std::filesystem::create_directories(at("a/b"));
    EXPECT_EQ(find("a/b"), std::nullopt);
}

// A folder whose candidate cannot be tested ends the search: the file
// further up is not used. Run as an unprivileged user, since root can test
// anything.
TEST_F(FindFeatureFile, ACandidateThatCannotBeTestedStopsTheSearch) {
    std::filesystem::create_directories(at("a/b/c"));
    writeFile(at("a/quor_features.cfg"), "");
    // Sets the scratch root to 0755, so a child that has dropped to another user can still
    // traverse it.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                                     ~std::filesystem::perms::group_write);
    const std::string start = at("a/b/c");
    const std::string b = at("a/b");
    // Mode 0 on a/b stops an unprivileged process from testing a/b/quor_features.cfg or anything
    // below a/b.
    chmod(b.c_str(), 0);

    // Forking confines the change of user to the child, so this process keeps its identity.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A root child switches its group and user to 65534 so that permission checks apply; exit
        // code 3 records that the switch failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::error_code error;
        if (!std::filesystem::exists(at("a/quor_features.cfg"), error)) _exit(4);  // scratch not reachable
        const auto found = findFeatureFile(kFileName, true, start);
        // Exit 0 means the search stopped without a result and 1 means it went past a/b; codes 3
        // and above mean the check could not run.
        _exit(found ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Restores access to a/b so the ScratchDir destructor can remove the tree.
    chmod(b.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 3) GTEST_SKIP() << "cannot run the check as an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the search went on past a folder it could not test";
}

// The loader as the application runs it: a copy of this binary in a/b/ of a
// scratch tree reads the flag file the way it finds it and reports.
TEST(LoadFeatureFile, CopiedExecutableFindsTheNearestFileUpwards) {
    // What to place at a candidate path: nothing, a regular file with content, a folder, or a
    // named pipe.
    enum class Kind { none, file, folder, fifo };
    struct Place {
        Kind kind = Kind::none;
        std::string content;
    };
    struct Case {
        const char* what;
        Place inA, inB;  // a/quor_features.cfg and a/b/quor_features.cfg
        std::map<std::string, std::string> expected;
    };
    // CRLF line ends and a commented-out line, as a file edited on Windows might have.
    const std::string flags = "logging_enabled = 1\r\nzr_enabled = off\r\n# sys_tray_debug_enabled = 1\r\n";
    // In the folder and pipe cases everything stays unset: the nearest candidate cannot be read as
    // a file, yet the file in a is not used instead. A pipe that blocks the loader would show up
    // as a timeout.
    const std::vector<Case> cases = {
        {"file in the parent folder", {Kind::file, flags}, {},
         {{"logging_enabled", "true"}, {"zr_enabled", "false"}, {"sys_tray_debug_enabled", "unset"}}},
        {"file beside the executable wins, nothing merged", {Kind::file, flags}, {Kind::file, "zr_enabled = ON\n"},
         {{"logging_enabled", "unset"}, {"zr_enabled", "true"}, {"sys_tray_debug_enabled", "unset"}}},
        {"nearest candidate is a folder", {Kind::file, flags}, {Kind::folder, ""},
         {{"logging_enabled", "unset"}, {"zr_enabled", "unset"}, {"sys_tray_debug_enabled", "unset"}}},
        {"nearest candidate is a pipe nobody writes", {Kind::file, flags}, {Kind::fifo, ""},
         {{"logging_enabled", "unset"}, {"zr_enabled", "unset"}, {"sys_tray_debug_enabled", "unset"}}},
        {"no file anywhere", {}, {},
         {{"logging_enabled", "unset"}, {"zr_enabled", "unset"}, {"sys_tray_debug_enabled", "unset"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        // The no-file case means something only when no flag file sits above the scratch tree.
        // Printing and continuing instead of GTEST_SKIP lets the other cases still run.
        if (c.inA.kind == Kind::none && flagFileAbove(scratch.path())) {
            std::printf("skipped '%s': a flag file exists above %s\n", c.what, scratch.path().c_str());
            continue;
        }
        const auto a = scratch.path() / "a";
        const auto b = a / "b";
        const auto program = b / "probe";
        // The copy lives in a/b, so a/b is the executable folder the search starts from.
        copySelf(program);
        for (const auto& [place, folder] : {std::pair{c.inA, a}, std::pair{c.inB, b}}) {
            const auto target = folder / kFileName;
            if (place.kind == Kind::file) writeFile(target, place.content);
            if (place.kind == Kind::folder) std::filesystem::create_directories(target);
            if (place.kind == Kind::fifo) {
                // No writer ever opens the pipe, so a reader that waits for one waits until the
                // time limit.
                ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            }
        }

        std::vector<std::string> args = {"--probe-features"};
        // The probe prints its executable folder first; expecting b shows that the copy ran, not
        // this binary.
        std::string expectedOut = "dir=" + b.string() + "\n";
        // Names are added in the map's sorted order to both the arguments and the expected output,
        // so the two line up with the probe's per-argument lines.
        for (const auto& [name, value] : c.expected) {
            args.push_back(name);
            expectedOut += name + "=" + value + "\n";
        }
        const ProcessResult result = runProcess(program.string(), args);
        // A timeout here would mean the loader blocked on the candidate.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, expectedOut);
    }
}

}  // namespace
