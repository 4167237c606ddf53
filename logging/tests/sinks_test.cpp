/*
 * Checks the logging sinks by driving them through spdlog loggers and comparing what reaches a
 * string stream, a file or a pipe. The filtered sink is tested through throughFilters, which
 * builds a new stream, sink and logger on each call, so no case sees another's output. Each
 * rotating file sink test works in its own ScratchTemp folder. The debugger sink runs in a forked
 * child whose standard error is piped back, because becoming traced cannot be undone in the test
 * process itself.
 */
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "quor/logging/debugger_sink.h"
#include "quor/logging/filtered_log_sink.h"
#include "quor/logging/logger_handler.h"
#include "quor/logging/rotating_file_sink.h"
#include "support.h"

namespace quor::logging {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTemp;

// ---- Filtered sink -------------------------------------------------------

// Logs `texts` through a filtered sink in front of a string stream and gives
// what reached the stream.
std::string throughFilters(const std::vector<LogFilter>& filters, const std::vector<std::string>& texts,
                           const std::string& pattern = "%v") {
    std::ostringstream out;
    auto target = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto filtered = std::make_shared<FilteredLogSink>(target, filters, pattern);
    spdlog::logger logger("filtered", filtered);
    logger.set_level(spdlog::level::trace);
    // Each text becomes one message. The expected strings show each surviving message ending in
    // "\r\n", while a message whose text a filter empties produces no line at all.
    for (const std::string& text : texts) logger.warn(text);
    logger.flush();
    return out.str();
}

// Returns a filter that empties the text when it contains `word`; the "drop" case below shows that
// an empty text is how a filter drops a message.
LogFilter dropIfContains(const std::string& word) {
    return [word](std::string& text) {
        if (text.find(word) != std::string::npos) text.clear();
    };
}

// appendX and removeX do not commute, which lets the cases below tell the order in which the
// filters run.
void appendX(std::string& text) { text += 'x'; }

void removeX(std::string& text) { std::erase(text, 'x'); }

TEST(FilteredLogSink, AppliesTheFiltersInOrder) {
    struct Case {
        const char* label;
        std::vector<LogFilter> filters;
        std::string expected;
    };
    const std::vector<std::string> texts = {"abc", "xyz", "secret x"};
    // Traces: with appendX then removeX, "xyz" becomes "xyzx" and then "yz", and "secret x" ends
    // as "secret ". In the other order "xyz" becomes "yz" and then "yzx", and "secret x" comes
    // back unchanged. In the last case the dropped "secret x" never gets its x, so a drop ends the
    // chain.
    const std::vector<Case> cases = {
        {"none", {}, "abc\r\nxyz\r\nsecret x\r\n"},
        {"identity", {[](std::string&) {}}, "abc\r\nxyz\r\nsecret x\r\n"},
        {"drop", {dropIfContains("secret")}, "abc\r\nxyz\r\n"},
        {"append then remove", {appendX, removeX}, "abc\r\nyz\r\nsecret \r\n"},
        {"remove then append", {removeX, appendX}, "abcx\r\nyzx\r\nsecret x\r\n"},
        {"drop before rewrite", {dropIfContains("secret"), appendX}, "abcx\r\nxyzx\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(throughFilters(c.filters, texts), c.expected) << c.label;
}

TEST(FilteredLogSink, ADroppedMessageRunsNoLaterFilter) {
    int laterCalls = 0;
    // Only "drop me" is emptied by the first filter, so the counting filter runs for the two
    // "keep" messages alone.
    throughFilters({dropIfContains("drop"), [&](std::string&) { ++laterCalls; }}, {"keep", "drop me", "keep"});
    EXPECT_EQ(laterCalls, 2);
}

TEST(FilteredLogSink, OnlyTheTextChanges) {
    // The name and level fields of the pattern still show the logger's own values; only the %v
    // part is rewritten, "xax" losing both x.
    EXPECT_EQ(throughFilters({removeX}, {"xax"}, "[%n] [%l] %v"), "[filtered] [warning] a\r\n");
}

TEST(FilteredLogSink, AFailingFilterOrSinkLosesOneMessageOnly) {
    const LogFilter throwing = [](std::string& text) {
        if (text == "boom") throw std::runtime_error("filter failed");
    };
    // The throw for "boom" costs that message only; the messages before and after it are still
    // written.
    EXPECT_EQ(throughFilters({throwing}, {"before", "boom", "after"}), "before\r\nafter\r\n");

    // A sink that throws on the "boom" payload and on every flush, and counts the messages it
    // accepted.
    class FailingSink : public spdlog::sinks::sink {
    public:
        void log(const spdlog::details::log_msg& msg) override {
            if (msg.payload == "boom") throw spdlog::spdlog_ex("write failed");
            ++written;
        }
        void flush() override { throw spdlog::spdlog_ex("flush failed"); }
        void set_pattern(const std::string&) override {}
        void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
        int written = 0;
    };
    auto failing = std::make_shared<FailingSink>();
    auto filtered = std::make_shared<FilteredLogSink>(failing, std::vector<LogFilter>{}, "%v");
    // The messages go to the filtered sink directly, without a logger, so an escaping exception
    // would reach EXPECT_NO_THROW instead of being caught by the logger's own error handling.
    const spdlog::details::log_msg boom("x", spdlog::level::info, "boom");
    const spdlog::details::log_msg fine("x", spdlog::level::info, "fine");
    EXPECT_NO_THROW(filtered->log(boom));
    EXPECT_NO_THROW(filtered->log(fine));
    EXPECT_NO_THROW(filtered->flush());
    // Only "fine" was counted, which also shows that the filtered sink passes the text on as the
    // message payload.
    EXPECT_EQ(failing->written, 1);
}

// ---- Logger handler ------------------------------------------------------

TEST(DefaultLoggerHandler, ShutsTheLibraryDownOnceAndHarmlesslyAgain) {
    // The logger is registered and made the default, so the handler's shutdown has both a named
    // logger and a default to remove.
    auto logger = std::make_shared<spdlog::logger>("handled");
    spdlog::register_logger(logger);
    spdlog::set_default_logger(logger);
    auto first = std::make_unique<DefaultLoggerHandler>();
    auto second = std::make_unique<DefaultLoggerHandler>();
    // Destroying the first handler clears both the default logger and the registry; the second
    // handler's destruction then finds nothing left and still must not throw.
    first.reset();
    EXPECT_EQ(spdlog::default_logger(), nullptr);
    EXPECT_EQ(spdlog::get("handled"), nullptr);
    EXPECT_NO_THROW(second.reset());
}

// ---- Rotating file sink --------------------------------------------------

TEST(RotatingFileSink, NamesOfRotatedFiles) {
    struct Case {
        const char* name;
        std::size_t index;
        const char* expected;
    };
    // Index 0 keeps the name. Otherwise the index goes before the last extension of the file name
    // only, so the dot in "/d.d" is ignored. A name without an extension, one starting with a dot
    // and one ending with a dot all get ".<index>" at the end.
    for (const Case& c : {Case{"/d/log.txt", 0, "/d/log.txt"}, Case{"/d/log.txt", 3, "/d/log.3.txt"},
                          Case{"/d/a.b.log", 1, "/d/a.b.1.log"}, Case{"/d/log", 1, "/d/log.1"},
                          Case{"/d/.hidden", 2, "/d/.hidden.2"}, Case{"/d.d/log", 2, "/d.d/log.2"},
                          Case{"/d/log.", 1, "/d/log..1"}}) {
        EXPECT_EQ(RotatingFileSink::CalcFileName(c.name, c.index), c.expected) << c.name << " " << c.index;
    }
}

std::shared_ptr<spdlog::logger> fileLogger(const std::shared_ptr<RotatingFileSink>& sink) {
    // The sink writes only %v and "\r\n", so each line in the file is exactly its text plus two
    // bytes.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\r\n"));
    auto logger = std::make_shared<spdlog::logger>("file", sink);
    logger->set_level(spdlog::level::trace);
    return logger;
}

// Pads to two digits, so every line has the same length: 9 bytes with its line end.
std::string numbered(int i) { return "line-" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

TEST(RotatingFileSink, RotatesBySizeAndKeepsTheNewestFiles) {
    const ScratchTemp scratch;
    const std::string base = scratch.at("r.log").string();
    // Files of at most 100 bytes, with two rotated files kept besides the current one.
    auto logger = fileLogger(std::make_shared<RotatingFileSink>(base, 100, 2, false));
    for (int i = 0; i < 40; ++i) logger->info(numbered(i));  // 9 bytes a line
    logger->flush();

    // "tmp" is ScratchTemp's own TMPDIR folder; besides it, only three log files remain.
    EXPECT_EQ(testing::listNames(scratch.root()), (std::vector<std::string>{"r.1.log", "r.2.log", "r.log", "tmp"}));
    // Oldest first, the three files hold the newest lines without a gap.
    std::vector<std::string> lines;
    for (const char* name : {"r.2.log", "r.1.log", "r.log"}) {
        EXPECT_LE(fs::file_size(scratch.at(name)), 100u) << name;
        for (const std::string& line : testing::readLines(scratch.at(name))) lines.push_back(line);
    }
    // 11 lines fill a file; the last rotation dropped lines 0 to 10.
    ASSERT_EQ(lines.size(), 29u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], numbered(static_cast<int>(i) + 11) + "\r");
}

TEST(RotatingFileSink, AppendsToAnExistingFileAndCountsItsSize) {
    const ScratchTemp scratch;
    scratch.file("r.log", std::string(95, 'o'));
    auto logger = fileLogger(std::make_shared<RotatingFileSink>(scratch.at("r.log").string(), 100, 3, false));
    logger->info("new");  // 5 more bytes: still fits
    logger->info("next");  // would pass 100: rotates
    logger->flush();
    // The 95 existing bytes plus "new\r\n" make exactly 100, so a file may reach the limit itself.
    // The bytes that were already there count toward it, and rotation moved them to r.1.log
    // together with "new".
    EXPECT_EQ(testing::readFile(scratch.at("r.1.log")), std::string(95, 'o') + "new\r\n");
    EXPECT_EQ(testing::readFile(scratch.at("r.log")), "next\r\n");
}

TEST(RotatingFileSink, CreatesAPrivateFile) {
    const ScratchTemp scratch;
    // Constructing the sink alone creates the file; nothing is logged.
    RotatingFileSink sink(scratch.at("p.log").string(), 100, 1, false);
    struct stat info {};
    ASSERT_EQ(::stat(scratch.at("p.log").c_str(), &info), 0);
    // Masking with 07777 keeps the set-id and sticky bits in the comparison, so the mode must be
    // owner read and write and nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(RotatingFileSink, DoesNotOpenThroughALink) {
    const ScratchTemp scratch;
    scratch.file("target.txt", "untouched");
    fs::create_symlink(scratch.at("target.txt"), scratch.at("l.log"));
    // Both a link to an existing file and a dangling link are refused with spdlog_ex.
    EXPECT_THROW(RotatingFileSink(scratch.at("l.log").string(), 100, 1, false), spdlog::spdlog_ex);
    fs::create_symlink(scratch.at("nowhere.txt"), scratch.at("dangling.log"));
    EXPECT_THROW(RotatingFileSink(scratch.at("dangling.log").string(), 100, 1, false), spdlog::spdlog_ex);
    // The refusals must neither write through the link nor create the file that the dangling link
    // names.
    EXPECT_EQ(testing::readFile(scratch.at("target.txt")), "untouched");
    EXPECT_FALSE(fs::exists(scratch.at("nowhere.txt")));
}

TEST(RotatingFileSink, RefusesAFileOfAnotherUser) {
    // Giving a file to another user with chown succeeds only for root, so the test is skipped for
    // other users.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const ScratchTemp scratch;
    scratch.file("theirs.log", "their content");
    ASSERT_EQ(::chown(scratch.at("theirs.log").c_str(), testing::kNobody, testing::kNobody), 0);
    EXPECT_THROW(RotatingFileSink(scratch.at("theirs.log").string(), 100, 1, false), spdlog::spdlog_ex);
    // The refusal leaves the other user's content as it was.
    EXPECT_EQ(testing::readFile(scratch.at("theirs.log")), "their content");
}

// ---- Debugger sink -------------------------------------------------------

TEST(DebuggerSink, ReadsTheTracerFromTheProcessStatus) {
    struct Case {
        const char* status;
        bool attached;
    };
    // A nonzero TracerPid counts as attached, and the field may end without a newline. A missing
    // field, an empty value, empty input and a longer name such as "XTracerPid" all count as not
    // attached.
    for (const Case& c : {Case{"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
                          Case{"Name:\tx\nTracerPid:\t4711\nUid:\t0\n", true}, Case{"TracerPid:\t1", true},
                          Case{"Name:\tx\n", false}, Case{"TracerPid:\t\n", false}, Case{"", false},
                          Case{"XTracerPid:\t5\n", false}}) {
        EXPECT_EQ(DebuggerSink::TracerAttached(c.status), c.attached) << c.status;
    }
    // This live check fails when the test binary itself runs under a debugger.
    EXPECT_FALSE(DebuggerSink::IsDebuggerAttached()) << "the tests are not meant to run under a debugger";
}

// What a debugger sink writes to standard error in a child process that is
// traced by this one (`traced`) or not. Empty when tracing is not possible.
std::optional<std::string> debuggerOutput(bool traced) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        // PTRACE_TRACEME makes the parent this child's tracer. If that is refused, the child exits
        // with a nonzero status, which the parent turns into nullopt.
        if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
        ::dup2(channel[1], STDERR_FILENO);
        // From here standard error is the pipe's write end, so whatever this sink writes there
        // reaches the parent.
        auto sink = std::make_shared<DebuggerSink>();
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\r\n"));
        spdlog::logger logger("debugger", sink);
        logger.info("seen by the debugger");
        // The _exit below skips destructors and exit handlers, so the logger is flushed first;
        // _exit also keeps the child from running the test framework's shutdown.
        logger.flush();
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    // Reads until end of file, which comes once the child has exited, since the parent closed its
    // own write end. EINTR retries the read; any other error ends the loop.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(channel[0]);
    int status = 0;
    // Retries on EINTR. A child that did not exit normally with status 0, including one that could
    // not be traced, yields nullopt.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

TEST(DebuggerSink, WritesOnlyWhileADebuggerIsAttached) {
    // When untraced, the child's sink writes nothing, so the result is an empty string and not
    // nullopt.
    EXPECT_EQ(debuggerOutput(false), std::optional<std::string>(""));
    const std::optional<std::string> traced = debuggerOutput(true);
    if (!traced) GTEST_SKIP() << "this system does not let a process be traced";
    EXPECT_EQ(*traced, "seen by the debugger\r\n");
}

}  // namespace
}  // namespace quor::logging
