// Who serves a pipe: the /proc parsing behind the start time, and the server
// check's modes with a fake signer lookup. The peer of a socket pair is this
// process, so its executable is this test binary.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "quor/local_connection/server_identity.h"
#include "test_support.h"

namespace {

using namespace quor::local_connection;
using testsupport::FakeSigner;
using testsupport::selfExecutable;
using testsupport::SocketPair;

// The kernel puts the command between parentheses without escaping, so commands containing spaces
// or ')' show whether parsing resumes after the last ')'.
std::string statLine(const std::string& command, const std::string& startTicks) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime cutime cstime priority nice threads itrealvalue starttime vsize ...
    return "1234 (" + command + ") S 1 1234 1234 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 " + startTicks +
           " 12345678 100 18446744073709551615\n";
}

// Counting starts after the last ')', so parentheses inside the command cannot shift the fields; a
// line that is too short, a non-numeric start time, a line without parentheses and an empty line
// all give nullopt.
TEST(ProcStat, StartTimeIsField22CountedAfterTheLastParenthesis) {
    const struct {
        std::string line;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {statLine("qpylon_agent", "987654"), 987654},
        {statLine("a b c", "55"), 55},
        {statLine("x) 7 8 (y", "4242"), 4242},
        {statLine(")", "1"), 1},
        {"1234 (short) S 1 2 3\n", std::nullopt},
        {statLine("bad", "12x"), std::nullopt},
        {"no parenthesis at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::startTicksFromStat(c.line), c.expected) << c.line;
    }
}

// Only a line that starts with "btime" counts, so "xbtime" is ignored, and a negative boot time is
// refused.
TEST(ProcStat, BootTimeComesFromTheBtimeLine) {
    EXPECT_EQ(detail::bootTimeFromProcStat("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000);
    EXPECT_EQ(detail::bootTimeFromProcStat("btime 12\n"), 12);
    EXPECT_EQ(detail::bootTimeFromProcStat("cpu 1\nxbtime 5\n"), std::nullopt);
    EXPECT_EQ(detail::bootTimeFromProcStat("btime -3\n"), std::nullopt);
}

// For this process the creation time, in 100 ns ticks since the epoch, lies within the past hour
// and at most two seconds ahead of now; pid 0 and a negative pid give no result.
TEST(ProcessQuery, ThisProcessHasItsExecutableAndAStartTimeInThePast) {
    const std::optional<PeerProcess> self = detail::queryProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->processId, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(self->imagePath, selfExecutable());
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() /
        100;
    EXPECT_LE(self->creationTime, now + 2 * 10'000'000);
    EXPECT_GT(self->creationTime, now - 3600ll * 10'000'000);
    EXPECT_FALSE(detail::queryProcess(0));
    EXPECT_FALSE(detail::queryProcess(-5));
}

// Mode 0 accepts without asking the signer lookup, even for a descriptor that is not a socket.
// Mode 1 asks about the peer's executable and accepts only the exact expected name, so a change of
// case, a trailing space or a cut-off name is rejected, and with no socket it rejects without
// asking. Modes 2, 7 and -1 reject without asking.
TEST(ServerCheck, ModesAndExactSignerNames) {
    SocketPair pair;
    const int fd = pair.ends[0];
    const struct {
        std::int32_t mode;
        std::optional<std::u16string> signer;
        int socket;  // -1: a descriptor that names no socket
        bool accepted;
        bool signerAsked;
    } cases[] = {
        {0, std::nullopt, fd, true, false},
        {0, std::nullopt, -1, true, false},
        {1, u"Quorvane Inc", fd, true, true},
        {1, u"quorvane inc", fd, false, true},
        {1, u"Quorvane Inc ", fd, false, true},
        {1, u"Quorvane In", fd, false, true},
        {1, u"Other Company Inc", fd, false, true},
        {1, std::nullopt, fd, false, true},
        {1, u"Quorvane Inc", -1, false, false},
        {2, u"Quorvane Inc", fd, false, false},
        {7, u"Quorvane Inc", fd, false, false},
        {-1, u"Quorvane Inc", fd, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " socket " << c.socket);
        // The fake answers with the given signer and records each path it was asked about.
        const FakeSigner signers(c.signer);
        EXPECT_EQ(verifyPipeServer(c.mode, c.socket, PipeEnd::Server, signers), c.accepted);
        EXPECT_EQ(!signers.asked().empty(), c.signerAsked);
        if (c.signerAsked) {
            EXPECT_EQ(signers.asked().front(), selfExecutable());
        }
    }
    EXPECT_EQ(expectedSignerName(), u"Quorvane Inc");
    // This platform's own lookup knows no signer.
    EXPECT_FALSE(verifyPipeServer(1, fd, PipeEnd::Server));
    EXPECT_FALSE(isSignedByExpectedSigner(selfExecutable()));
}

// The record holds the peer's pid, start time, executable and signed state, and its description is
// left empty; an invalid socket or an unknown end gives an all-empty record.
TEST(PeerRecord, FilledFromThePeerProcessAndItsSigner) {
    SocketPair pair;
    const FakeSigner signed_(u"Quorvane Inc");
    PeerInfo info = collectPeerInfo(pair.ends[0], PipeEnd::Server, signed_);
    EXPECT_EQ(info.processId, static_cast<std::uint64_t>(::getpid()));
    EXPECT_TRUE(info.startTime);
    EXPECT_EQ(info.imagePath, selfExecutable());
    EXPECT_TRUE(info.isSigned);
    EXPECT_EQ(info.description, "");

    info = collectPeerInfo(pair.ends[0], PipeEnd::Server);
    EXPECT_TRUE(info.processId);
    EXPECT_FALSE(info.isSigned);

    // -1 names no socket, and 2 is outside the two named ends.
    for (const auto& [socket, end] : {std::pair{-1, PipeEnd::Server}, std::pair{pair.ends[0], static_cast<PipeEnd>(2)}}) {
        info = collectPeerInfo(socket, end, signed_);
        EXPECT_FALSE(info.processId || info.startTime || info.imagePath || info.isSigned);
    }
}

}  // namespace
