/*
 * Checks the exact standard-error output of logMessage and of ConcurrentException by redirecting
 * file descriptor 2 with StderrCapture, one capture per case, ended when text() reads it. Invalid
 * levels must throw before anything is written. A separate helper process, run through a shell
 * pipe, shows that logging still works after its statics are destroyed.
 */
#include "quor/concurrent/logger.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "quor/concurrent/concurrent_exception.h"
#include "test_support.h"

namespace {

using quor::concurrent::ConcurrentException;
using quor::concurrent::LogLevel;
using quor::concurrent::impl::logMessage;
using quor::concurrent::testing::StderrCapture;

TEST(ConcurrentLogger, EachLevelWritesItsNineCharacterPrefixAndOneLineEnd) {
    struct Case {
        LogLevel level;
        const char* expected;
    };
    const Case cases[] = {
        {LogLevel::Info, "INFO   : queue q has 3 jobs\n"},
        {LogLevel::Debug, "DEBUG  : queue q has 3 jobs\n"},
        {LogLevel::Warning, "WARNING: queue q has 3 jobs\n"},
        {LogLevel::Error, "ERROR  : queue q has 3 jobs\n"},
        {LogLevel::Fatal, "FATAL  : queue q has 3 jobs\n"},
    };
    for (const Case& c : cases) {
        StderrCapture capture;
        logMessage(c.level, "queue %s has %d jobs", "q", 3);
        // The prefix is the level name padded to seven characters, then ": ", so "INFO" gains
        // three spaces.
        EXPECT_EQ(capture.text(), c.expected) << static_cast<int>(c.level);
    }
}

TEST(ConcurrentLogger, TextEndingInALineEndIsFollowedByAnEmptyLine) {
    StderrCapture capture;
    logMessage(LogLevel::Error, "PoolJobContext: execute job failed due to missing job. \n");
    // logMessage always adds its own line end, so a text that already ends in one gives two.
    EXPECT_EQ(capture.text(), "ERROR  : PoolJobContext: execute job failed due to missing job. \n\n");
}

TEST(ConcurrentLogger, LevelOutsideTheTableThrowsAndWritesNothing) {
    for (int level : {5, -1}) {
        StderrCapture capture;
        try {
            logMessage(static_cast<LogLevel>(level), "never written");
            ADD_FAILURE() << "level " << level << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid Log Level");
        }
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(ConcurrentLogger, StillWritesWhenTheProcessHasTornItsStaticsDown) {
    // Quoted for the shell; 2>&1 sends the helper's standard error into the pipe read here.
    std::FILE* helper = ::popen("'" QUOR_LATE_LOG_HELPER "' 2>&1", "r");
    ASSERT_NE(helper, nullptr);
    std::string output;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, helper)) > 0) output.append(buffer, n);
    const int status = ::pclose(helper);
    // A crash caused by logging through freed statics would show here as an abnormal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "the helper did not exit normally (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, "INFO   : helper started\nERROR  : logged after the statics were torn down\n");
}

TEST(ConcurrentException, CarriesItsTextAndLeavesADebugLine) {
    StderrCapture capture;
    const ConcurrentException error("Not allowed to 'flush()' a JobQueue that is not activated.");
    EXPECT_STREQ(error.what(), "Not allowed to 'flush()' a JobQueue that is not activated.");
    // Constructing the exception writes a DEBUG line that ends in a blank line.
    EXPECT_EQ(capture.text(),
              "DEBUG  : ConcurrentException: Not allowed to 'flush()' a JobQueue that is not activated.\n\n");
}

}  // namespace
