/*
 * Checks that the QUOR_LOG_* macros and utils::log::write pass printf-style text, level and call
 * site to whatever spdlog default logger is current at the moment of the call. CaptureSink stores
 * each message spdlog hands it as a Record in a vector. The LogHelper fixture installs a
 * trace-level logger over one such sink as the process default. It saves the previous default in
 * SetUp and puts it back in TearDown, so no test leaves its logger behind for the next. Each test
 * installs its sink first, logs, then reads the captured records in order.
 */
#include "utils/log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Record {
    std::string logger;
    spdlog::level::level_enum level;
    std::string file;
    int line;
    std::string function;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Record> records;

protected:
    // Copies the logger name and payload out of their string views so the Record owns its text; a
    // null source filename or function name is stored as an empty string.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                           msg.source.filename ? msg.source.filename : "", msg.source.line,
                           msg.source.funcname ? msg.source.funcname : "",
                           std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

// Installs capturing default loggers and puts the process's default back.
class LogHelper : public ::testing::Test {
protected:
    // Saving the default before any test replaces it lets TearDown restore it even after a test
    // has set the default to null.
    void SetUp() override { saved_ = spdlog::default_logger(); }
    void TearDown() override { spdlog::set_default_logger(saved_); }

    std::shared_ptr<CaptureSink> installDefault(const std::string& name) {
        auto sink = std::make_shared<CaptureSink>();
        auto logger = std::make_shared<spdlog::logger>(name, sink);
        // Trace level so every level the macros emit, down to QUOR_LOG_TRACE, reaches the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
        return sink;
    }

private:
    std::shared_ptr<spdlog::logger> saved_;
};

TEST_F(LogHelper, HandsTextLevelAndSourceToTheDefaultLogger) {
    auto sink = installDefault("first");
    // The expected line is the one right below, where the macro is called; moving these two lines
    // apart breaks the check on first.line.
    const int line = __LINE__ + 1;
    QUOR_LOG_WARN("pipe %s closed after %d ms", "agent", 33);
    QUOR_LOG_TRACE("t");
    QUOR_LOG_DEBUG("d");
    QUOR_LOG_INFO("i");
    QUOR_LOG_ERROR("e");
    QUOR_LOG_CRITICAL("c");
    // An already formatted text is never read as a format again.
    QUOR_LOG_INFO("%s", "braces {} and {0} stay");

    // Seven records: the warning, one each for trace, debug, info, error and critical, and the
    // braces text.
    ASSERT_EQ(sink->records.size(), 7u);
    const Record& first = sink->records[0];
    EXPECT_EQ(first.text, "pipe agent closed after 33 ms");
    EXPECT_EQ(first.level, spdlog::level::warn);
    EXPECT_NE(first.file.find("log_test.cpp"), std::string::npos) << first.file;
    EXPECT_EQ(first.line, line);
    // The recorded function is the body method that TEST_F expands into, not the test's own name.
    EXPECT_EQ(first.function, "TestBody");

    const std::vector<spdlog::level::level_enum> levels = {spdlog::level::trace, spdlog::level::debug,
                                                           spdlog::level::info, spdlog::level::err,
                                                           spdlog::level::critical};
    // records[1] to records[5] hold the five one-letter messages in the order they were logged.
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(sink->records[i + 1].level, levels[i]) << i;
    EXPECT_EQ(sink->records[6].text, "braces {} and {0} stay");
}

TEST_F(LogHelper, FollowsTheDefaultLoggerWhenItIsReplaced) {
    auto first = installDefault("first");
    QUOR_LOG_INFO("one");
    auto second = installDefault("second");
    QUOR_LOG_INFO("two");

    ASSERT_EQ(first->records.size(), 1u);
    EXPECT_EQ(first->records[0].text, "one");
    ASSERT_EQ(second->records.size(), 1u);
    EXPECT_EQ(second->records[0].text, "two");
    EXPECT_EQ(second->records[0].logger, "second");
}

TEST_F(LogHelper, DoesNothingWithoutADefaultLogger) {
    auto sink = installDefault("dropped");
    // With the default cleared, both the macro and a direct write with null file and function must
    // return without reaching the old sink.
    spdlog::set_default_logger(nullptr);
    ASSERT_EQ(spdlog::default_logger(), nullptr);
    QUOR_LOG_ERROR("nobody listens %d", 1);
    utils::log::write(utils::log::Level::critical, nullptr, 0, nullptr, "direct");
    EXPECT_TRUE(sink->records.empty());
}

}  // namespace
