// The tray's agent connection against a real agent process: what goes over
// the pipe, in which order, and what reaches the tray's dispatcher, through
// kills, restarts and broken frames.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "agent/builtin_tray.h"
#include "agent/line_format.h"
#include "quor/common_protocol/route_names.h"
#include "quor/concurrent/dp_queue.h"
#include "quor/protocol/system_tray.pb.h"
#include "support/agent_process.h"
#include "support/launch_stub.h"
#include "support/log_capture.h"
#include "support/raw_client.h"
#include "support/scratch.h"
#include "support/tray_side.h"

namespace e2e {
namespace {

using google::protobuf::util::MessageDifferencer;
using quor::protocol::Message;
using quor::protocol::system_tray::Control;
using quor::protocol::system_tray::Control_QueuedUpdate;
using quor::protocol::system_tray::Control_Update;
using quor::protocol::system_tray::SystemTray;
using quor::protocol::system_tray::SystemTray_Updates;
using quor::system_tray::shared::AgentConnection;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace routes = quor::protocol::routes;

// Drives the tray's AgentConnection against a separate agent process over its pipe and checks both
// ends of every exchange. Each test starts an AgentProcess, starts the tray through the fixture
// and waits for the start sequence the tray sends on each new connection. It then gives the agent
// text commands (reply-list, send, raw hex bytes, close), kills it or switches sessions. Finally
// it compares what the agent logged as received with what reached the tray's dispatcher and log.
// The helpers above the fixture turn bytes, messages and received lists into the strings those
// commands and checks compare.
std::vector<std::string> routesOf(const std::vector<Received>& received) {
    std::vector<std::string> all;
    for (const Received& r : received) all.push_back(r.route());
    return all;
}

// Turns bytes into the text form the agent's raw command takes, so whole, split or malformed
// frames built here can be written to the pipe.
std::string hex(const Bytes& bytes) {
    return qpylon_test_agent::toHex(bytes.data(), bytes.size());
}

// Single-line mode keeps the text format on one line, so it can follow the command words in a
// single agent command, as the BROADCAST case of the tray description test does.
std::string oneLine(const google::protobuf::Message& message) {
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    std::string text;
    printer.PrintToString(message, &text);
    return text;
}

// Builds a BROADCAST on the notification route with the title packed into the Any payload;
// serialized, it is the body the frame tests wrap in ipc and pipe frames.
Message notification(const std::string& title) {
    quor::protocol::system_tray::Notification payload;
    payload.set_title(title);
    Message message;
    message.set_verb(Message::BROADCAST);
    message.set_path(routes::kSystemTrayNotification);
    message.mutable_payload()->PackFrom(payload);
    return message;
}

// Yields the title for a notification and "<path>" for anything else, so any dispatched message
// gives a string, one that cannot equal the plain titles used here.
std::string titleOf(const Message& message) {
    quor::protocol::system_tray::Notification payload;
    return message.payload().UnpackTo(&payload) ? payload.title() : "<" + message.path() + ">";
}

// Members are destroyed in reverse order, so tray goes before flags, dispatched, log and scratch,
// and the dispatcher callback writing into dispatched never outlives the list it writes to.
class AgentConnectionScenario : public testing::Test {
protected:
    void startTray(AgentConnection::Options options = fastOptions()) {
        // Every message the tray dispatches is appended to dispatched, which the tests read
        // through size, all and wait; fastOptions() is the default, and a test needing a slower
        // reconnect passes changed options.
        tray = std::make_unique<AgentConnection>([this](const Message& message) { dispatched.add(message); },
                                                 options);
        tray->connect();
    }

    // Waits for the start sequence on connection `connection` and checks it.
    void expectStartSequence(AgentChannel& agent, int connection) {
        // Waits for as many messages as the start sequence has on that connection, then compares
        // route by route, so an extra, missing or reordered message fails.
        const std::vector<Received> received = agent.waitReceived(startSequence().size(), connection);
        EXPECT_THAT(routesOf(received), ElementsAreArray(startSequence())) << "connection " << connection;
        // An empty type means the message went out without a payload; every start message must be
        // bare.
        for (const Received& r : received) EXPECT_EQ(r.type, "") << r.route() << " carries a payload";
    }

    // Sends a notification titled `title` and waits until it has been
    // dispatched: everything the agent sent before it has been handled then.
    void roundTrip(AgentChannel& agent, const std::string& title) {
        // Only messages dispatched after this count are searched, so an earlier round trip with
        // the same title cannot satisfy the wait.
        const std::size_t before = dispatched.size();
        // The title is placed inside double quotes in text format, so it must not itself contain a
        // double quote.
        agent.commandOk("send BROADCAST /system_tray/notification quor.protocol.system_tray.Notification title: \"" +
                        title + "\"");
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<Message> all = dispatched.all();
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                               [&](const Message& message) { return titleOf(message) == title; });
        })) << "the round trip \"" << title << "\" did not come back";
    }

    // No agent line starting with `prefix` from line `from` on, within `quiet`.
    static void expectNoLine(AgentChannel& agent, const std::string& prefix, std::size_t from,
                             std::chrono::milliseconds quiet) {
        // waitFor returns the index of the first matching line at or after from, or nothing once
        // quiet has passed; the streamed line is evaluated only when the expectation fails, which
        // is when the index is present.
        const auto index = agent.waitFor(prefix, from, quiet);
        EXPECT_FALSE(index) << "unexpected: " << agent.lines()[*index];
    }

    // The feature-flag store for this test; it goes after the tray, whose
    // keep-alive may read it until then.
    void useFlags(const std::vector<std::pair<std::string, bool>>& values) {
        // Both tests that use flags call this before startTray, so the store exists before the
        // keep-alive can read it.
        flags = std::make_unique<FeatureFlags>(values);
    }

    Scratch scratch;
    LogCapture log;
    // Every message the tray dispatched, in order; tests take its size before a step and look only
    // at what comes after.
    Dispatched dispatched;
    std::unique_ptr<FeatureFlags> flags;
    std::unique_ptr<AgentConnection> tray;  // last: goes first
};

TEST_F(AgentConnectionScenario, EveryConnectionBeginsWithTheStartSequenceInExactOrder) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    // The pid in the agent's CONNECTED line is this test process, so the client is this tray; 1 is
    // the agent's count of connections.
    ASSERT_TRUE(agent.waitFor("CONNECTED 1 pid=" + std::to_string(::getpid())));
    expectStartSequence(agent, 1);
    // The list request is logged exactly once for this one connection.
    EXPECT_EQ(log.count("Sending the initial menu list request."), 1u);
    EXPECT_TRUE(tray->isConnected());

    // Nothing else follows on its own.
    expectNoLine(agent, "RECV ", agent.lineCount(), std::chrono::milliseconds(300));
    EXPECT_EQ(agent.received().size(), startSequence().size());
}

TEST_F(AgentConnectionScenario, TheTrayDescriptionArrivesAsItWasSent) {
    SystemTray builtin;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(qpylon_test_agent::kBuiltinTray, &builtin));
    // other differs from builtin in title, language, device count and one control's enabled flag,
    // so the file case cannot pass by delivering the built-in description.
    SystemTray other = builtin;
    other.set_title("Second");
    other.set_language("fr");
    other.mutable_devices()->RemoveLast();
    other.mutable_devices(0)->mutable_controls(0)->set_enabled(false);
    std::string otherText;
    google::protobuf::TextFormat::PrintToString(other, &otherText);
    const auto file = scratch.writeFile("tray.txtpb", otherText);

    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    struct Case {
        std::string command;
        Message::Verb verb;
        const SystemTray& expected;
    };
    // Two replies from the agent, one with the built-in description and one from the file, and one
    // unsolicited BROADCAST; each must arrive on the list route with its verb and the description
    // equal field for field.
    const Case cases[] = {
        {"reply-list", Message::GET, builtin},
        {"reply-list " + file.string(), Message::GET, other},
        {"send BROADCAST /system_tray/list quor.protocol.system_tray.SystemTray " + oneLine(builtin),
         Message::BROADCAST, builtin},
    };
    for (const Case& c : cases) {
        // Forty characters are enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.command.substr(0, 40));
        const std::size_t before = dispatched.size();
        agent.commandOk(c.command);
        const std::vector<Message> all = dispatched.wait(before + 1);
        // The exact size fails the case if the command produced more than one message by the time
        // the wait returned.
        ASSERT_EQ(all.size(), before + 1);
        const Message& got = all.back();
        EXPECT_EQ(got.verb(), c.verb);
        EXPECT_EQ(got.path(), routes::kSystemTrayList);
        SystemTray tray;
        ASSERT_TRUE(got.payload().UnpackTo(&tray));
        EXPECT_TRUE(MessageDifferencer::Equals(tray, c.expected)) << tray.DebugString();
    }
}

TEST_F(AgentConnectionScenario, ABurstOfControlChangesLeavesCoalescedAndInOrder) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    // A slider dragged across its range, a mixer moved with it, a toggle
    // flipped on and off.
    constexpr int kSteps = 200;
    // last keeps the final value pushed per id: slider 400 + 200 * 50 = 10400, mixer 200 % 101 =
    // 99, toggle true because 200 is even.
    std::map<std::string, Control_Update> last;
    for (int step = 1; step <= kSteps; ++step) {
        Control_Update slider;
        slider.set_id("mouse-19c2e0/dpi");
        // Slider values rise by 50 each step, from 450 at step 1, which the strictly rising check
        // below relies on; the mixer wraps at 101 and the toggle alternates, so neither can be
        // checked that way.
        slider.set_int_value(400 + step * 50);
        Control_Update mixer;
        mixer.set_id("headset-7f3a21/volume");
        mixer.set_int_value(step % 101);
        Control_Update toggle;
        toggle.set_id("headset-7f3a21/power");
        toggle.set_bool_value(step % 2 == 0);
        for (const Control_Update* update : {&slider, &mixer, &toggle}) {
            // 200 steps of three controls give 600 pushes in a tight loop, far more changes than
            // cycles.
            ASSERT_TRUE(tray->pushUpdate(*update));
            last[update->id()] = *update;
        }
    }

    // Wait until the last values have gone out.
    std::vector<Control_QueuedUpdate> sets;
    // Each poll rebuilds sets from the whole received list and replays the updates in arrival
    // order, so seen holds the newest value per id; the wait ends only when all three match last.
    const bool allOut = waitUntil([&] {
        sets.clear();
        std::map<std::string, Control_Update> seen;
        for (const Received& r : agent.received()) {
            if (r.route() != "SET /system_tray/update") continue;
            sets.push_back(r.payload<Control_QueuedUpdate>());
            for (const auto& [id, update] : sets.back().updates()) seen[id] = update;
        }
        if (seen.size() != last.size()) return false;
        for (const auto& [id, update] : last)
            if (!MessageDifferencer::Equals(seen[id], update)) return false;
        return true;
    });
    ASSERT_TRUE(allOut) << sets.size() << " updates arrived";

    // 600 changes leave as a handful of updates (one per 33 ms cycle that the
    // burst spans; the bound leaves room for a loaded machine), each holding
    // one change per control, keyed by its id; no control ever goes back to
    // an older value.
    EXPECT_LE(sets.size(), 40u);
    // lastSlider starts at 0 through the map's default, so the first slider value, at least 450,
    // passes the check.
    std::map<std::string, int> lastSlider;
    for (const Control_QueuedUpdate& set : sets) {
        for (const auto& [id, update] : set.updates()) {
            // The map key under which a change travels must equal the change's own id.
            EXPECT_EQ(id, update.id());
            if (id == "mouse-19c2e0/dpi") {
                EXPECT_GT(update.int_value(), lastSlider[id]);
                lastSlider[id] = update.int_value();
            }
        }
    }
}

TEST_F(AgentConnectionScenario, TheAgentsEchoOfTheTraysOwnChangesIsFilteredOut) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    Control_Update sidetone;
    sidetone.set_id("headset-7f3a21/sidetone");
    sidetone.set_int_value(40);
    Control_Update dpi;
    dpi.set_id("mouse-19c2e0/dpi");
    dpi.set_int_value(800);
    ASSERT_TRUE(tray->pushUpdate(sidetone));
    ASSERT_TRUE(tray->pushUpdate(dpi));
    // The two changes may leave in one SET or two, so ids are counted across every SET received.
    ASSERT_TRUE(waitUntil([&] {
        std::size_t ids = 0;
        for (const Received& r : agent.received())
            if (r.route() == "SET /system_tray/update") ids += r.payload<Control_QueuedUpdate>().updates_size();
        return ids == 2;
    }));

    // The slider text leaves its value open; each partial appends the value and closes both
    // braces.
    const std::string slider = " slider { min: 0 max: 30000 step: 1 value: ";
    auto partial = [&](const std::string& controls) {
        agent.commandOk("send BROADCAST /system_tray/list/partial quor.protocol.system_tray.SystemTray.Updates " +
                        controls);
    };
    // Only the echo of the sidetone change: nothing is left, nothing arrives.
    partial("controls { id: \"headset-7f3a21/sidetone\"" + slider + "40 } }");
    roundTrip(agent, "after the first partial");
    // Only the round trip's notification has been dispatched, so the partial holding nothing but
    // the echo produced no message at all.
    EXPECT_EQ(dispatched.size(), 1u);

    // The echo of the DPI change goes; a toggle (never filtered), a control
    // the tray did not change, and the statuses stay.
    partial("statuses { id: \"mouse-19c2e0/battery\" battery { percentage: 39 } } "
            "controls { id: \"mouse-19c2e0/dpi\"" + slider + "800 } } "
            "controls { id: \"headset-7f3a21/power\" toggle { value: true } } "
            "controls { id: \"headset-7f3a21/volume\" audio_mixer { value: 12 } }");
    // Each change absorbs one echo: a second sidetone echo passes.
    partial("controls { id: \"headset-7f3a21/sidetone\"" + slider + "40 } }");
    // Three messages: the round trip, the filtered second partial and the third partial.
    const std::vector<Message> all = dispatched.wait(3);
    ASSERT_EQ(all.size(), 3u);

    SystemTray_Updates kept;
    // all[1] is the second partial with the DPI control removed; the status, the toggle and the
    // volume remain in their order.
    ASSERT_TRUE(all[1].payload().UnpackTo(&kept));
    ASSERT_EQ(kept.statuses_size(), 1);
    EXPECT_EQ(kept.statuses(0).id(), "mouse-19c2e0/battery");
    std::vector<std::string> ids;
    for (const Control& control : kept.controls()) ids.push_back(control.id());
    EXPECT_THAT(ids, ElementsAre("headset-7f3a21/power", "headset-7f3a21/volume"));

    SystemTray_Updates second;
    // all[2] is the second sidetone echo, passed because the first echo used up the tray's single
    // sidetone change.
    ASSERT_TRUE(all[2].payload().UnpackTo(&second));
    ASSERT_EQ(second.controls_size(), 1);
    EXPECT_EQ(second.controls(0).id(), "headset-7f3a21/sidetone");
}

TEST_F(AgentConnectionScenario, FramesSplitOrJoinedInAnyWayArriveWhole) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    // Each notification is wrapped twice: ipcFrame adds a type length, the type tag and a data
    // length, pipeFrame a length around the whole ipc frame.
    const std::string first = notification("first").SerializeAsString();
    const std::string second = notification("second").SerializeAsString();
    const Bytes ipcFirst = ipcFrame("protobuf", first);
    const Bytes ipcSecond = ipcFrame("protobuf", second);
    const Bytes pipeFirst = pipeFrame(ipcFirst);
    const Bytes pipeSecond = pipeFrame(ipcSecond);
    // The end is clamped to the size, so slice never reads past the bytes.
    auto slice = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
    };

    struct Case {
        const char* name;
        std::vector<Bytes> writes;  // each one raw write, a moment apart
        std::vector<std::string> expected;
    };
    // Offset 12 is the 4-byte type length plus the 8 bytes of "protobuf", so that case ends a pipe
    // frame right after the tag; offset 2 stops inside a length field.
    const std::vector<Case> cases = {
        {"two pipe frames in one write", {concat({pipeFirst, pipeSecond})}, {"first", "second"}},
        {"one pipe frame in three writes, the first only two bytes of its length",
         {slice(pipeFirst, 0, 2), slice(pipeFirst, 2, 9), slice(pipeFirst, 9, pipeFirst.size())},
         {"first"}},
        {"a pipe frame and the start of the next in one write",
         {concat({pipeFirst, slice(pipeSecond, 0, 7)}), slice(pipeSecond, 7, pipeSecond.size())},
         {"first", "second"}},
        {"two ipc frames in one pipe frame", {pipeFrame(concat({ipcFirst, ipcSecond}))}, {"first", "second"}},
        {"one ipc frame over two pipe frames",
         {pipeFrame(slice(ipcFirst, 0, 20)), pipeFrame(slice(ipcFirst, 20, ipcFirst.size()))},
         {"first"}},
        {"one ipc frame over three pipe frames, the first only two bytes of its type length",
         {pipeFrame(slice(ipcFirst, 0, 2)), pipeFrame(slice(ipcFirst, 2, 12)),
          pipeFrame(slice(ipcFirst, 12, ipcFirst.size()))},
         {"first"}},
        {"an ipc frame's type tag ending a pipe frame",
         {pipeFrame(slice(ipcFirst, 0, 12)), pipeFrame(slice(ipcFirst, 12, ipcFirst.size()))},
         {"first"}},
        {"one and a half ipc frames, then the rest",
         {pipeFrame(concat({ipcFirst, slice(ipcSecond, 0, 20)})), pipeFrame(slice(ipcSecond, 20, ipcSecond.size()))},
         {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = dispatched.size();
        // Each write is its own raw command, 20 ms apart, so the tray can receive the pieces
        // separately as each case describes.
        for (const Bytes& write : c.writes) {
            agent.commandOk("raw " + hex(write));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Titles are taken only after before, so each case is judged on its own output and an
        // extra or reordered message fails.
        const std::vector<Message> all = dispatched.wait(before + c.expected.size());
        std::vector<std::string> titles;
        for (std::size_t i = before; i < all.size(); ++i) titles.push_back(titleOf(all[i]));
        EXPECT_THAT(titles, ElementsAreArray(c.expected));
    }
    // All of it on the one connection, and nothing left over in between.
    roundTrip(agent, "still in step");
    EXPECT_FALSE(agent.waitFor("DISCONNECTED", 0, std::chrono::milliseconds(0)));
}

TEST_F(AgentConnectionScenario, AnEmptyOrUnreadableEnvelopeIsLoggedAndDropped) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    struct Case {
        const char* name;
        Bytes frame;
        std::string logged;
    };
    // Each body is framed correctly but cannot be used by the tray; it must be logged once and
    // dispatch nothing while the connection stays up.
    const Case cases[] = {
        {"empty", pipeFrame(ipcFrame("protobuf", "")), "The response is empty"},
        {"not an envelope", pipeFrame(ipcFrame("protobuf", "\xFF\xFF\nline")),
         "Failed to deserialize '\\xFF\\xFF\\x0Aline'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = dispatched.size();
        agent.commandOk("raw " + hex(c.frame));
        // The notification after the bad frame still arriving shows the bad frame was consumed
        // whole; the size check shows it added nothing.
        roundTrip(agent, c.name);
        EXPECT_EQ(dispatched.size(), before + 1) << "only the round trip arrives";
        EXPECT_EQ(log.count(c.logged), 1u);
    }
    // The type tag is nobody's business: an envelope under another tag is
    // handled all the same.
    const std::size_t before = dispatched.size();
    // The tag says json, yet the body is a serialized envelope, and it is dispatched.
    agent.commandOk("raw " + hex(pipeFrame(ipcFrame("json", notification("other tag").SerializeAsString()))));
    const std::vector<Message> all = dispatched.wait(before + 1);
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(titleOf(all.back()), "other tag");
    EXPECT_FALSE(agent.waitFor("DISCONNECTED", 0, std::chrono::milliseconds(0)));
}

TEST_F(AgentConnectionScenario, AFrameAboveTheLimitClosesTheConnectionOnceAndTheTrayComesBack) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();

    // A complete notification frame placed straight after the bad length; it would be dispatched
    // if the tray read on past the refused length.
    const Bytes follower = envelopeFrame(notification("never"));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Four 0xFF bytes go in one length field each time: the pipe length, the ipc type length, or
    // the ipc data length behind a valid type length of 8 for the eight bytes of "protobuf".
    const Case cases[] = {
        {"pipe frame length", concat({{0xFF, 0xFF, 0xFF, 0xFF}, follower})},
        {"ipc type length", concat({pipeFrame({0xFF, 0xFF, 0xFF, 0xFF, 'p'}), follower})},
        {"ipc data length", concat({pipeFrame(concat({{8, 0, 0, 0}, toBytes("protobuf"), {0xFF, 0xFF, 0xFF, 0xFF}})),
                                    follower})},
    };
    // Tracks the agent's connection count; each case ends on a new connection, which the next case
    // starts from.
    int connection = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectStartSequence(agent, connection);
        // Counts and line positions are taken before the write, so the checks below see only this
        // case's close.
        const std::size_t closedBefore = log.count("has been closed");
        const std::size_t from = agent.lineCount();
        agent.commandOk("raw " + hex(c.bytes));

        // The tray hangs up once and connects again with a fresh start.
        const std::string hungUp = "DISCONNECTED " + std::to_string(connection);
        const auto closed = agent.waitFor(hungUp, from);
        ASSERT_TRUE(closed);
        ++connection;
        ASSERT_TRUE(agent.waitFor("CONNECTED " + std::to_string(connection), *closed));
        expectStartSequence(agent, connection);
        // Half a second with no further CONNECTED line shows the tray reconnected once and the new
        // connection held.
        expectNoLine(agent, "CONNECTED " + std::to_string(connection + 1), *closed, std::chrono::milliseconds(500));
        EXPECT_EQ(log.count("has been closed"), closedBefore + 1);
    }
    // Across all three cases no follower was dispatched.
    EXPECT_EQ(dispatched.size(), 0u) << "nothing behind a refused length was read";
}

TEST_F(AgentConnectionScenario, AKilledAgentThatIsStartedAgainGetsAFreshStartSequence) {
    auto first = std::make_unique<AgentProcess>();
    ASSERT_TRUE(first->ready());
    startTray();
    expectStartSequence(*first, 1);

    // SIGKILL gives the agent no chance to close the pipe itself.
    first->kill(SIGKILL);
    first.reset();
    // The tray keeps trying while nobody serves the pipe.
    EXPECT_TRUE(log.waitFor("Failed to establish the connection", 2));
    EXPECT_FALSE(tray->isConnected());
    Message request;
    request.set_verb(Message::GET);
    request.set_path(routes::kSystemTrayList);
    // sendMessage returns false while no agent is connected.
    EXPECT_FALSE(tray->sendMessage(request));

    // The second agent counts its own connections, so its CONNECTED line is 1 again and the start
    // sequence goes out in full.
    AgentProcess second;
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(second.waitFor("CONNECTED 1"));
    expectStartSequence(second, 1);
    second.commandOk("reply-list");
    // The reply being dispatched shows the tray reads from the new connection.
    ASSERT_EQ(dispatched.wait(1).size(), 1u);
    EXPECT_TRUE(tray->isConnected());
    EXPECT_TRUE(tray->sendMessage(request));
    // The request sent after the reconnect is the first message after the start sequence.
    EXPECT_EQ(second.waitReceived(startSequence().size() + 1).back().route(), "GET /system_tray/list");
}

TEST_F(AgentConnectionScenario, AFrameCutShortByTheAgentsDeathDoesNotSpoilTheNextConnection) {
    auto first = std::make_unique<AgentProcess>();
    ASSERT_TRUE(first->ready());
    startTray();
    expectStartSequence(*first, 1);

    // A whole pipe frame holding the first part of an ipc frame, then death.
    const Bytes ipc = ipcFrame("protobuf", notification("lost").SerializeAsString());
    // The ipc frame is cut after 10 bytes inside a complete pipe frame, so the tray holds part of
    // an ipc frame when the agent dies; 50 ms lets the bytes reach the tray first.
    first->commandOk("raw " + hex(pipeFrame(Bytes(ipc.begin(), ipc.begin() + 10))));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first->kill(SIGKILL);
    first.reset();

    AgentProcess second;
    ASSERT_TRUE(second.ready());
    expectStartSequence(second, 1);
    roundTrip(second, "whole");
    // Only "whole" arrives, so the partial bytes from the dead connection were not joined with the
    // new connection's frames.
    EXPECT_EQ(dispatched.size(), 1u);
}

TEST_F(AgentConnectionScenario, ASessionSwitchedAwayStaysDisconnectedUntilItComesBack) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    // A session that ends changes nothing here.
    tray->onSessionDisconnect(true);
    expectNoLine(agent, "DISCONNECTED", 0, std::chrono::milliseconds(200));

    // With false the tray drops the connection and holds off: no reconnect for 700 ms and no
    // keep-alive attempt.
    tray->onSessionDisconnect(false);
    const auto closed = agent.waitFor("DISCONNECTED 1");
    ASSERT_TRUE(closed);
    expectNoLine(agent, "CONNECTED 2", *closed, std::chrono::milliseconds(700));
    EXPECT_EQ(tray->agentKeepAlive().attempts(), 0);
    EXPECT_FALSE(tray->isConnected());

    // onSessionConnect brings it back, and the new connection opens with the full start sequence.
    tray->onSessionConnect();
    ASSERT_TRUE(agent.waitFor("CONNECTED 2", *closed));
    expectStartSequence(agent, 2);
}

TEST_F(AgentConnectionScenario, AfterShutdownNothingReconnects) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray();
    expectStartSequence(agent, 1);

    // After shutdown the connection is closed and the keep-alive disarmed.
    tray->shutdown();
    const auto closed = agent.waitFor("DISCONNECTED 1");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(tray->isConnected());
    EXPECT_FALSE(tray->agentKeepAlive().isArmed());
    expectNoLine(agent, "CONNECTED 2", *closed, std::chrono::milliseconds(700));

    // Neither an explicit connect nor a session that comes back connects
    // again.
    tray->connect();
    tray->onSessionConnect();
    expectNoLine(agent, "CONNECTED 2", *closed, std::chrono::milliseconds(700));
    EXPECT_FALSE(tray->isConnected());
    EXPECT_FALSE(tray->agentKeepAlive().isArmed());

    // An open that a reconnect racing the shutdown still delivers is ignored:
    // the compressor stays stopped and nothing is requested.
    tray->OnOpen("late");
    EXPECT_FALSE(tray->isConnected());
    Control_Update update;
    update.set_id("mouse-19c2e0/dpi");
    update.set_int_value(800);
    // pushUpdate refuses changes after shutdown, and the log count still at 1 shows no list
    // request went out on the late open.
    EXPECT_FALSE(tray->pushUpdate(update));
    EXPECT_EQ(log.count("Sending the initial menu list request."), 1u);
}

TEST_F(AgentConnectionScenario, AConnectionDestroyedWithAReconnectDueLeavesNothingBehind) {
    // Another user keeps the background queue, as the ZR keep-alive does, so
    // the reconnect comes due after the connection has gone.
    struct OtherQueueUser {
        // dpStartup and dpShutdown bracket this struct's lifetime, so the queue keeps running when
        // the destroyed connection's reconnect would come due.
        OtherQueueUser() { quor::concurrent::dpStartup(); }
        ~OtherQueueUser() { quor::concurrent::dpShutdown(false); }
    } otherUser;

    AgentConnection::Options options = fastOptions();
    // 300 ms keeps the reconnect pending while the tray is reset.
    options.reconnectDelay = std::chrono::milliseconds(300);
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    startTray(options);
    expectStartSequence(agent, 1);

    // The agent drops the connection, which makes the tray arm the keep-alive and schedule a
    // reconnect.
    agent.commandOk("close");
    const auto closed = agent.waitFor("DISCONNECTED 1");
    ASSERT_TRUE(closed);
    // Armed by the close, which has scheduled the reconnect as well.
    ASSERT_TRUE(waitUntil([&] { return tray->agentKeepAlive().isArmed(); }));
    tray.reset();

    // Three times the delay, 900 ms, spans the pending reconnect; no CONNECTED 2 means it did
    // nothing once due.
    expectNoLine(agent, "CONNECTED 2", *closed, 3 * options.reconnectDelay);
    std::atomic<bool> ran{false};
    // A zero-delay task on the same queue must still run, so destroying the connection left the
    // queue working.
    quor::concurrent::dpAsyncAfter(std::chrono::milliseconds(0), [&](bool) { ran = true; }, "");
    EXPECT_TRUE(waitUntil([&] { return ran.load(); })) << "the queue goes on for its other user";
}

TEST_F(AgentConnectionScenario, TheKeepAliveRelaunchesAKilledAgentFromTheInstallFolder) {
    // No flags set, so backend restart stays enabled, unlike the next test.
    useFlags({});
    LaunchStub stub(scratch, "qpylon_agent.exe");
    // serveNext is called before the kill, so the stub's next launch is this relaunched agent.
    std::unique_ptr<LaunchedAgent> relaunched = stub.serveNext();

    auto first = std::make_unique<AgentProcess>();
    ASSERT_TRUE(first->ready());
    startTray();
    expectStartSequence(*first, 1);
    // The keep-alive is not armed while connected; the kill arms it.
    EXPECT_FALSE(tray->agentKeepAlive().isArmed());
    first->kill(SIGKILL);
    first.reset();

    // The stub's first launch is a new agent; the tray finds it.
    ASSERT_TRUE(relaunched->waitReady());
    ASSERT_TRUE(relaunched->waitFor("CONNECTED 1"));
    expectStartSequence(*relaunched, 1);
    const std::vector<std::string> launches = stub.launches();
    ASSERT_GE(launches.size(), 1u);
    // The stub records a launch as the pid, a space and the arguments, so the pid and a lone space
    // mean no arguments.
    EXPECT_EQ(launches[0], std::to_string(relaunched->pid()) + " ") << "launched with no arguments";

    // Connected again, the keep-alive rests.
    EXPECT_TRUE(waitUntil([&] { return !tray->agentKeepAlive().isArmed(); }));
    // Once the keep-alive disarms, the launch count must stay put for the next 600 ms.
    const std::size_t settled = stub.launchCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(stub.launchCount(), settled);
}

TEST_F(AgentConnectionScenario, WithBackendRestartDisabledTheKeepAliveLaunchesNothing) {
    useFlags({{"backend_restart_disabled", true}});
    LaunchStub stub(scratch, "qpylon_agent.exe");

    auto first = std::make_unique<AgentProcess>();
    ASSERT_TRUE(first->ready());
    startTray();
    expectStartSequence(*first, 1);
    first->kill(SIGKILL);
    first.reset();

    // The keep-alive ticks and counts its attempts, and launches nothing,
    // while the tray keeps trying to reconnect.
    ASSERT_TRUE(waitUntil([&] { return tray->agentKeepAlive().attempts() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stub.launchCount(), 0u);
    EXPECT_GE(log.count("Failed to establish the connection"), 2u);
}

}  // namespace
}  // namespace e2e
