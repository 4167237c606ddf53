/*
 * Checks the connection log's fan-out: every message goes to every sink in the order the sinks
 * were added, and the sinks are owned by the Log and destroyed with it in that same order. A null
 * sink or no sinks at all do nothing, and a sink that throws neither stops the sinks after it nor
 * lets the exception leave log(). format fills printf-style placeholders and gives an empty string
 * when formatting fails.
 */
#include "quor/local_connection/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using quor::local_connection::Log;

// The defaulted equality lets a whole journal be compared in one expectation.
struct Entry {
    std::string sink;
    Log::Level level;
    std::string message;
    bool operator==(const Entry&) const = default;
};

// Records into a journal that outlives the sinks, so their destruction is
// visible too.
class RecordingSink : public Log::SinkInterface {
public:
    // The journal is held by reference and must outlive the sink; the destructor appends a marker
    // entry, so destruction order shows in the journal, and a throwing sink records the message
    // before throwing.
    RecordingSink(std::string name, std::vector<Entry>& journal, bool throws = false)
        : name_(std::move(name)), journal_(journal), throws_(throws) {}
    ~RecordingSink() override { journal_.push_back({name_ + " destroyed", Log::Level::Debug, ""}); }
    void log(Log::Level level, const std::string& message) override {
        journal_.push_back({name_, level, message});
        if (throws_) throw std::runtime_error("sink failed");
    }

private:
    std::string name_;
    std::vector<Entry>& journal_;
    bool throws_;
};

TEST(ConnectionLog, EverySinkGetsEveryMessageInTheOrderTheyWereAdded) {
    std::vector<Entry> journal;
    {
        Log log(std::make_unique<RecordingSink>("first", journal));
        log.addSink(std::make_unique<RecordingSink>("second", journal));
        log.log(Log::Level::Info, "Added new log sink to client.");
        log.log(Log::Level::Error, "Failed to establish the connection");
        // A level value outside the named ones still reaches every sink unchanged.
        log.log(static_cast<Log::Level>(7), "unknown level passes unchanged");
    }
    const std::vector<Entry> expected = {
        {"first", Log::Level::Info, "Added new log sink to client."},
        {"second", Log::Level::Info, "Added new log sink to client."},
        {"first", Log::Level::Error, "Failed to establish the connection"},
        {"second", Log::Level::Error, "Failed to establish the connection"},
        {"first", static_cast<Log::Level>(7), "unknown level passes unchanged"},
        {"second", static_cast<Log::Level>(7), "unknown level passes unchanged"},
        {"first destroyed", Log::Level::Debug, ""},
        {"second destroyed", Log::Level::Debug, ""},
    };
    // The two "destroyed" entries, first then second, show that the Log destroyed its sinks when
    // it went out of scope, in the order they were added.
    EXPECT_EQ(journal, expected);
}

// Nothing is asserted; the test passes as long as logging without sinks and adding a null sink
// neither crash nor throw.
TEST(ConnectionLog, WithoutSinksLoggingDoesNothing) {
    Log log;
    log.log(Log::Level::Warning, "nobody listens");
    log.addSink(nullptr);
    log.log(Log::Level::Warning, "still nobody");
}

TEST(ConnectionLog, AThrowingSinkDoesNotSilenceTheOthers) {
    std::vector<Entry> journal;
    Log log;
    log.addSink(std::make_unique<RecordingSink>("failing", journal, true));
    log.addSink(std::make_unique<RecordingSink>("next", journal));
    EXPECT_NO_THROW(log.log(Log::Level::Warning, "close failed"));
    // Two entries: the failing sink's record, made before it threw, and the next sink's.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1], (Entry{"next", Log::Level::Warning, "close failed"}));
}

TEST(ConnectionLog, FormatFillsPrintfPlaceholders) {
    EXPECT_EQ(Log::format("Client failed to connect: polling again in %ld ms", 500L),
              "Client failed to connect: polling again in 500 ms");
    EXPECT_EQ(Log::format("ConnectionImpl::async_read: Buffer size (%ld) exceeds maximum buffer size (%ld)", 70000L,
                          65536L),
              "ConnectionImpl::async_read: Buffer size (70000) exceeds maximum buffer size (65536)");
    EXPECT_EQ(Log::format("AsyncRead start..."), "AsyncRead start...");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(Log::format(""), "");
#pragma GCC diagnostic pop
}

TEST(ConnectionLog, AFormattingFailureSendsAnEmptyTextToEverySink) {
    const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), L'\0'};
    // A wide character that cannot be converted for %ls makes formatting fail, and format then
    // returns an empty string.
    const std::string text = Log::format("The connection %ls has been closed", unencodable);
    EXPECT_EQ(text, "");

    std::vector<Entry> journal;
    Log log(std::make_unique<RecordingSink>("a", journal));
    log.addSink(std::make_unique<RecordingSink>("b", journal));
    // The empty text is still delivered to every sink rather than dropped.
    log.log(Log::Level::Info, text);
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[0], (Entry{"a", Log::Level::Info, ""}));
    EXPECT_EQ(journal[1], (Entry{"b", Log::Level::Info, ""}));
}

}  // namespace
