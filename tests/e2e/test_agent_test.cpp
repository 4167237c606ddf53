// The test agent itself, driven by a bare socket client: what the scenario
// tests rely on when they read its lines and give it commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "agent/builtin_tray.h"
#include "quor/common_protocol/route_names.h"
#include "quor/ipc/pipe_names.h"
#include "quor/protocol/system_tray.pb.h"
#include "support/agent_process.h"
#include "support/raw_client.h"
#include "support/scratch.h"

namespace e2e {
namespace {

using google::protobuf::util::MessageDifferencer;
using quor::protocol::Message;
using quor::protocol::system_tray::SystemTray;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace routes = quor::protocol::routes;

// An envelope with only verb and path; its payload stays unset, which the agent logs as an empty
// type and an empty text.
Message envelope(Message::Verb verb, const std::string& path) {
    Message message;
    message.set_verb(verb);
    message.set_path(path);
    return message;
}

// Packs payload into the envelope's Any, whose type URL then names T's message type.
template <class T>
Message envelope(Message::Verb verb, const std::string& path, const T& payload) {
    Message message = envelope(verb, path);
    message.mutable_payload()->PackFrom(payload);
    return message;
}

// Each test gets its own Scratch, built before the test body, so agents it starts see the private
// pipe folder and event prefix.
class TestAgent : public testing::Test {
protected:
    Scratch scratch;
};

TEST_F(TestAgent, ListensOnTheChosenPipeAndNamesItsClients) {
    struct Case {
        std::vector<std::string> arguments;
        std::string pipe;
    };
    // No arguments select the agent pipe name, --zr the zr pipe name, and --pipe-name any given
    // name; each socket must appear in the scratch pipe folder.
    const Case cases[] = {
        {{}, std::string(quor::system_tray::shared::agentPipeName())},
        {{"--zr"}, std::string(quor::system_tray::shared::zrPipeName())},
        {{"--pipe-name", "spare"}, "spare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipe);
        AgentProcess agent(c.arguments);
        ASSERT_TRUE(agent.ready());
        EXPECT_EQ(agent.socketPath(), (scratch.pipeDirectory() / c.pipe).string());
        struct stat info {};
        ASSERT_EQ(::stat(agent.socketPath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));

        RawClient client(agent.socketPath());
        // waitFor yields an index into lines(). The first connection is numbered 1, and the agent
        // names the peer by pid, which is this test process.
        const auto connected = agent.waitFor("CONNECTED ");
        ASSERT_TRUE(connected);
        EXPECT_EQ(agent.lines()[*connected], "CONNECTED 1 pid=" + std::to_string(::getpid()));
    }
}

TEST_F(TestAgent, WritesEveryReceivedEnvelopeAsOneLine) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());

    quor::protocol::system_tray::Control_QueuedUpdate queued;
    quor::protocol::system_tray::Control_Update update;
    update.set_id("headset/volume");
    update.set_int_value(42);
    (*queued.mutable_updates())["headset/volume"] = update;
    update.set_id("mouse/name");
    // A value with a newline and escaped bytes, which still has to come out as part of a single
    // log line.
    update.set_string_value("line one\nline two \xC3\xA9");
    (*queued.mutable_updates())["mouse/name"] = update;

    // A payload whose type URL matches no linked message type; the agent reports the name after
    // the slash and the raw value in hex.
    Message unknownType = envelope(Message::GET, "/no/such/type");
    unknownType.mutable_payload()->set_type_url("type.googleapis.com/no.such.Type");
    unknownType.mutable_payload()->set_value("\x01\x02");

    const Bytes split = pipeFrame(ipcFrame("protobuf", envelope(Message::SUBSCRIBE, "/split").SerializeAsString()));
    // The same ipc frame is cut after 5 bytes, its 4-byte type length plus one tag byte. The agent
    // therefore has to keep an incomplete ipc frame across pipe frames.
    const Bytes inner = ipcFrame("protobuf", envelope(Message::SUBSCRIBE, "/split").SerializeAsString());
    const Bytes firstHalf(inner.begin(), inner.begin() + 5);
    const Bytes secondHalf(inner.begin() + 5, inner.end());

    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::SUBSCRIBE, routes::kSystemTrayList))));
    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::SET, routes::kSystemTrayUpdate, queued))));
    // Two ipc frames in one pipe frame, then one ipc frame over two pipe frames.
    ASSERT_TRUE(client.send(pipeFrame(concat({ipcFrame("protobuf", envelope(Message::GET, "/a").SerializeAsString()),
                                              ipcFrame("protobuf", envelope(Message::GET, "/b").SerializeAsString())}))));
    ASSERT_TRUE(client.send(pipeFrame(firstHalf)));
    ASSERT_TRUE(client.send(pipeFrame(secondHalf)));
    ASSERT_TRUE(client.send(envelopeFrame(unknownType)));
    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::BROADCAST, "/with space"))));

    // Seven envelopes from seven sends: one pipe frame carries two, and the two halves together
    // carry one.
    const std::vector<Received> received = agent.waitReceived(7);
    ASSERT_EQ(received.size(), 7u);
    std::vector<std::string> routesSeen;
    for (const Received& r : received) {
        EXPECT_EQ(r.connection, 1);
        routesSeen.push_back(r.route());
    }
    EXPECT_THAT(routesSeen, ElementsAre("SUBSCRIBE /system_tray/list", "SET /system_tray/update", "GET /a", "GET /b",
                                        "SUBSCRIBE /split", "GET /no/such/type", "BROADCAST /with space"));
    // The bare SUBSCRIBE has no payload, so both its type and its text are empty.
    EXPECT_EQ(received[0].type, "");
    EXPECT_EQ(received[0].text, "");
    EXPECT_TRUE(MessageDifferencer::Equals(received[1].payload<quor::protocol::system_tray::Control_QueuedUpdate>(),
                                           queued));
    // An unknown type is logged by name, with the value bytes in hex instead of as text.
    EXPECT_EQ(received[5].type, "no.such.Type");
    EXPECT_EQ(received[5].text, "!unknown 0102");
    // No line holds a carriage return, not even the one for the value with a newline.
    for (const std::string& line : agent.lines()) EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(TestAgent, ReportsWhatItCannotReadAndDropsOnlyAnUnframeableStream) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string report;
        bool connectionEnds;
    };
    // Payload faults keep the connection open; framing faults end it. The last two cases send the
    // same five bytes: once inside a pipe frame, where the agent reads the first four as an ipc
    // field length, and once bare, where they are the pipe frame length.
    const Case cases[] = {
        {"empty envelope", pipeFrame(ipcFrame("protobuf", "")), "BAD 1 empty-envelope", false},
        {"not an envelope", pipeFrame(ipcFrame("protobuf", "\xFF\xFF")), "BAD 1 unparsable-envelope FFFF", false},
        {"ipc field too large", pipeFrame({0xFF, 0xFF, 0xFF, 0xFF, 0x00}), "BAD 1 ipc-field-too-large", true},
        {"pipe frame too large", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "BAD 1 frame-too-large", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentProcess agent;
        ASSERT_TRUE(agent.ready());
        RawClient client(agent.socketPath());
        ASSERT_TRUE(client.send(c.bytes));
        const auto report = agent.waitFor("BAD ");
        ASSERT_TRUE(report);
        EXPECT_EQ(agent.lines()[*report], c.report);
        // A dropped connection must show on both sides: the agent logs the disconnect after the
        // report, and the client sees end of stream.
        if (c.connectionEnds) {
            EXPECT_TRUE(agent.waitFor("DISCONNECTED 1", *report));
            EXPECT_TRUE(client.waitEndOfStream());
        } else {
            // A further envelope on the same connection proves the bad one was skipped without
            // losing the framing.
            ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::GET, "/still/open"))));
            const std::vector<Received> received = agent.waitReceived(1);
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].route(), "GET /still/open");
        }
    }
}

TEST_F(TestAgent, AnswersTheListRequestWithATrayDescription) {
    SystemTray builtin;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(qpylon_test_agent::kBuiltinTray, &builtin));
    // The built-in description has two devices and the file one has one, so the two cases cannot
    // pass with the same reply.
    EXPECT_EQ(builtin.devices_size(), 2);
    SystemTray fromFile;
    fromFile.set_title("From a file");
    fromFile.set_language("de");
    fromFile.add_devices()->set_device_id("wheel-1");
    std::string fileText;
    google::protobuf::TextFormat::PrintToString(fromFile, &fileText);
    const std::filesystem::path file = scratch.writeFile("tray.txtpb", fileText);

    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());
    // The command answers with the number of connections it sent to, so the client must be
    // connected before the first reply-list.
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));

    struct Case {
        std::string command;
        const SystemTray& expected;
    };
    // Without an argument the built-in description is sent, and with a path the file's contents;
    // both come back as a GET on the list route.
    const Case cases[] = {{"reply-list", builtin}, {"reply-list " + file.string(), fromFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(agent.command(c.command), "OK reply-list 1");
        const std::optional<Message> reply = client.readEnvelope();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->verb(), Message::GET);
        EXPECT_EQ(reply->path(), routes::kSystemTrayList);
        SystemTray tray;
        ASSERT_TRUE(reply->payload().UnpackTo(&tray));
        EXPECT_TRUE(MessageDifferencer::Equals(tray, c.expected));
    }
    // An unreadable file gets an ERROR answer instead of an OK with a count.
    EXPECT_THAT(agent.command("reply-list /no/such/file"), StartsWith("ERROR reply-list: cannot read"));
}

TEST_F(TestAgent, SendsAnyEnvelopeToEveryConnection) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient first(agent.socketPath());
    RawClient second(agent.socketPath());
    // There are two connections, so every OK answer below counts 2.
    ASSERT_TRUE(agent.waitFor("CONNECTED 2"));

    // After verb and path come a message type name and then the payload in text format, all on the
    // same line.
    EXPECT_EQ(agent.command("send BROADCAST /system_tray/notification quor.protocol.system_tray.Notification "
                            "title: \"Battery\" message: \"Low\" timeout { seconds: 5 }"),
              "OK send 2");
    quor::protocol::system_tray::Notification notification;
    notification.set_title("Battery");
    notification.set_message("Low");
    notification.mutable_timeout()->set_seconds(5);
    for (RawClient* client : {&first, &second}) {
        const std::optional<Message> got = client->readEnvelope();
        ASSERT_TRUE(got);
        EXPECT_TRUE(MessageDifferencer::Equals(
            *got, envelope(Message::BROADCAST, routes::kSystemTrayNotification, notification)));
    }

    // Without a type name the envelope goes out with no payload; only the first client reads it
    // here.
    EXPECT_EQ(agent.command("send BROADCAST /updates/frontend_restart_incoming"), "OK send 2");
    const std::optional<Message> bare = first.readEnvelope();
    ASSERT_TRUE(bare);
    EXPECT_TRUE(MessageDifferencer::Equals(*bare, envelope(Message::BROADCAST, routes::kUpdatesFrontendRestartIncoming)));

    // Raw bytes go to each connection as given, with no frame around them.
    EXPECT_EQ(agent.command("raw 00 01 FF"), "OK raw 2");
    EXPECT_EQ(first.read(3), (Bytes{0x00, 0x01, 0xFF}));
    // The second client still holds the payload-less envelope in its stream, and it must be
    // consumed before the raw bytes behind it.
    ASSERT_TRUE(second.readEnvelope());
    EXPECT_EQ(second.read(3), (Bytes{0x00, 0x01, 0xFF}));
}

TEST_F(TestAgent, SendsRawBytesUnchanged) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    // A hex token may hold several bytes: these three tokens give the five bytes read back.
    EXPECT_EQ(agent.command("raw 0500 0000 41"), "OK raw 1");
    EXPECT_EQ(client.read(5), (Bytes{0x05, 0x00, 0x00, 0x00, 0x41}));
}

TEST_F(TestAgent, RefusesMalformedCommands) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    struct Case {
        std::string command;
        std::string answer;
    };
    // Only the start of each answer is compared, so the detail after it may vary. An odd digit
    // count and non-hex digits are both rejected as raw input.
    const Case cases[] = {
        {"send SHOUT /x", "ERROR send: unknown verb 'SHOUT'"},
        {"send GET", "ERROR send: bad path"},
        {"send GET /x no.such.Type", "ERROR send: unknown type no.such.Type"},
        {"send GET /x quor.protocol.system_tray.Notification nonsense: 1", "ERROR send: not a"},
        {"raw 0", "ERROR raw: expected hex bytes"},
        {"raw zz", "ERROR raw: expected hex bytes"},
        {"dance", "ERROR dance: unknown command"},
    };
    // None of the refused commands may write to the client; a one-byte read then times out after
    // 200 ms.
    for (const Case& c : cases) EXPECT_THAT(agent.command(c.command), StartsWith(c.answer)) << c.command;
    // Nothing of it reached the client.
    EXPECT_FALSE(client.read(1, std::chrono::milliseconds(200)));
}

TEST_F(TestAgent, CloseEndsTheConnectionsAndListeningGoesOn) {
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    RawClient first(agent.socketPath());
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    // The answer counts the connections closed; the agent goes on listening afterwards.
    EXPECT_EQ(agent.command("close"), "OK close 1");
    EXPECT_TRUE(first.waitEndOfStream());
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));

    // Connection numbers keep rising after a close, so the next client is 2, not 1.
    RawClient second(agent.socketPath());
    ASSERT_TRUE(agent.waitFor("CONNECTED 2"));
    second.close();
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 2"));
    // With no connections left, send still succeeds and reports 0.
    EXPECT_EQ(agent.command("send GET /nobody"), "OK send 0");
}

// Closing the agent's input and the exit command must both end it with status 0, close the client
// and remove the socket file.
TEST_F(TestAgent, EndsWhenItsInputClosesOrOnExit) {
    for (const bool byCommand : {false, true}) {
        SCOPED_TRACE(byCommand ? "exit" : "end of input");
        AgentProcess agent;
        ASSERT_TRUE(agent.ready());
        RawClient client(agent.socketPath());
        ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
        if (byCommand) {
            ASSERT_TRUE(agent.write("exit"));
        } else {
            agent.closeInput();
        }
        EXPECT_EQ(agent.waitExit(), 0);
        EXPECT_TRUE(client.waitEndOfStream());
        EXPECT_FALSE(std::filesystem::exists(agent.socketPath()));
    }
}

TEST_F(TestAgent, ReplacesALeftOverSocketButNotOneThatIsServed) {
    const std::string path = (scratch.pipeDirectory() / quor::system_tray::shared::agentPipeName()).string();
    {
        // What an agent that was killed leaves behind: the file, nobody on it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(std::filesystem::exists(path));
    }
    // The first agent takes over the stale file and listens on it.
    AgentProcess first;
    ASSERT_TRUE(first.ready());

    // The second finds the path already served and exits with status 2 after one ERROR line.
    AgentProcess second;  // fails to get ready
    EXPECT_FALSE(second.ready());
    EXPECT_EQ(second.waitExit(), 2);
    EXPECT_THAT(second.lines(), ElementsAre(HasSubstr("ERROR listen: another agent serves " + path)));

    // The refused second agent left the first one's socket in place and working.
    RawClient client(first.socketPath());
    EXPECT_TRUE(first.waitFor("CONNECTED 1"));
}

// A command on an agent's control socket; its answer line ("" when none).
std::string controlCommand(const std::string& path, const std::string& line) {
    // Connects, writes the line with a newline, then reads one byte at a time until a newline, end
    // of stream, an error or kWait. A failed connect or a short write gives an empty answer. The
    // deadline is only checked between reads, so one blocking read can outlast it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            const auto deadline = std::chrono::steady_clock::now() + kWait;
            char c = 0;
            while (std::chrono::steady_clock::now() < deadline && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        }
    }
    ::close(fd);
    return answer;
}

// The agent a tray meets after launching it: it serves a description, keeps
// the user's changes in it and sends them back as partial updates, and takes
// its commands over a control socket since a launched agent's input is
// empty.
class ServingAgent : public TestAgent {
protected:
    // The served description is the built-in one, parsed and written back as text, so tests can
    // compare replies with served directly.
    void SetUp() override {
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(qpylon_test_agent::kBuiltinTray, &served));
        std::string text;
        google::protobuf::TextFormat::PrintToString(served, &text);
        description = scratch.writeFile("served.txtpb", text).string();
        // The control socket lives in the scratch root, apart from the pipe folder.
        control = (scratch.root() / "agent.ctl").string();
    }

    SystemTray served;
    std::string description;
    std::string control;
};

TEST_F(ServingAgent, AnswersTheListRequestAndAppliesTheUsersChanges) {
    // --serve names the description file, and --control the socket that commands come over.
    AgentProcess agent({"--serve", description, "--control", control});
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());

    // The partial-list subscription comes first, so the update sent after the SET has a
    // subscriber.
    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::SUBSCRIBE, routes::kSystemTrayListPartial))));
    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::GET, routes::kSystemTrayList))));
    std::optional<Message> reply = client.readEnvelope();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->verb(), Message::GET);
    EXPECT_EQ(reply->path(), routes::kSystemTrayList);
    SystemTray tray;
    ASSERT_TRUE(reply->payload().UnpackTo(&tray));
    EXPECT_TRUE(MessageDifferencer::Equals(tray, served));
    // The agent logs that it served the list on connection 1.
    EXPECT_TRUE(agent.waitFor("SERVED 1 list"));

    // One queued update of every kind of value, and one for nobody.
    using quor::protocol::system_tray::Control_QueuedUpdate;
    using quor::protocol::system_tray::Control_Update;
    Control_QueuedUpdate queued;
    // Builds one Control_Update with the given id, lets set fill its value and files it under that
    // id; a repeated id would replace the earlier entry.
    auto add = [&](const std::string& id, auto set) {
        Control_Update update;
        update.set_id(id);
        set(update);
        (*queued.mutable_updates())[id] = update;
    };
    add("headset-7f3a21/sidetone", [](Control_Update& u) { u.set_int_value(45); });
    add("headset-7f3a21/mic/level", [](Control_Update& u) { u.set_int_value(70); });
    add("headset-7f3a21/mic/mute", [](Control_Update& u) { u.set_bool_value(true); });
    add("headset-7f3a21/power", [](Control_Update& u) { u.set_bool_value(false); });
    add("headset-7f3a21/eq", [](Control_Update& u) { u.set_string_value("bass"); });
    // An id the description does not hold: it is logged as unknown and left out of the broadcast.
    add("no/such/control", [](Control_Update& u) { u.set_int_value(1); });
    ASSERT_TRUE(client.send(envelopeFrame(envelope(Message::SET, routes::kSystemTrayUpdate, queued))));

    reply = client.readEnvelope();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->verb(), Message::BROADCAST);
    EXPECT_EQ(reply->path(), routes::kSystemTrayListPartial);
    SystemTray::Updates partial;
    ASSERT_TRUE(reply->payload().UnpackTo(&partial));
    std::map<std::string, quor::protocol::system_tray::Control> changed;
    for (const auto& control : partial.controls()) changed[control.id()] = control;
    // Five known ids give four controls, because the mic level and the mic mute both change the
    // headset-7f3a21/mic control.
    ASSERT_EQ(changed.size(), 4u);  // the microphone's two changes are one control
    EXPECT_EQ(changed["headset-7f3a21/sidetone"].slider().value(), 45u);
    // The integer update lands in the mixer range, and the bool in the mute of the same control.
    EXPECT_EQ(changed["headset-7f3a21/mic"].audio_matrix_mixer().mixer().range().value(), 70);
    EXPECT_TRUE(changed["headset-7f3a21/mic"].audio_matrix_mixer().mute().value());
    EXPECT_FALSE(changed["headset-7f3a21/power"].toggle().value());
    EXPECT_EQ(changed["headset-7f3a21/eq"].list().selected_value(), "bass");
    EXPECT_TRUE(agent.waitFor("APPLIED 1 headset-7f3a21/sidetone 45"));
    EXPECT_TRUE(agent.waitFor("UNKNOWN-CONTROL 1 no/such/control"));

    // The description keeps the changes: a later request gets them.
    const std::string now = controlCommand(control, "description");
    // controlCommand reads up to the first newline, so the whole text-format description has to
    // arrive on one line after the prefix.
    EXPECT_THAT(now, StartsWith("OK description "));
    SystemTray kept;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(now.substr(std::strlen("OK description ")), &kept));
    // The stored copy shows the sidetone change in the first device's fourth control, and the
    // power change in its header toggle.
    EXPECT_EQ(kept.devices(0).controls(3).slider().value(), 45u);
    EXPECT_EQ(kept.devices(0).header_control().toggle().value(), false);

    // On exit the agent removes both its control socket and its pipe socket.
    EXPECT_EQ(controlCommand(control, "exit"), "OK exit");
    EXPECT_EQ(agent.waitExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(control));
    EXPECT_FALSE(std::filesystem::exists(agent.socketPath()));
}

// Commands come over the control socket, from several connections, each
// answered on its own; a partial update changes the description too.
TEST_F(ServingAgent, TakesCommandsOnItsControlSocketAndEndsOnSigterm) {
    AgentProcess agent({"--serve", description, "--control", control});
    ASSERT_TRUE(agent.ready());
    RawClient client(agent.socketPath());
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));

    // The update command takes a list partial update in text format and sends it to the connected
    // client.
    EXPECT_EQ(controlCommand(control, "update statuses { id: \"mouse-19c2e0/battery\" battery { percentage: 12 "
                                      "label: \"12 %\" } }"),
              "OK update 1");
    std::optional<Message> reply = client.readEnvelope();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->path(), routes::kSystemTrayListPartial);
    SystemTray::Updates partial;
    ASSERT_TRUE(reply->payload().UnpackTo(&partial));
    ASSERT_EQ(partial.statuses_size(), 1);
    EXPECT_EQ(partial.statuses(0).battery().percentage(), 12);

    // A later full reply carries the new battery label, so the update changed the stored
    // description as well.
    EXPECT_EQ(controlCommand(control, "reply-list"), "OK reply-list 1");
    reply = client.readEnvelope();
    ASSERT_TRUE(reply);
    SystemTray tray;
    ASSERT_TRUE(reply->payload().UnpackTo(&tray));
    EXPECT_EQ(tray.devices(1).statuses(0).battery().label(), "12 %");

    // Text that does not parse gets an ERROR answer.
    EXPECT_THAT(controlCommand(control, "update not text format"), StartsWith("ERROR update:"));
    EXPECT_EQ(controlCommand(control, "no-such-command"), "ERROR no-such-command: unknown command");

    // SIGTERM ends the agent as cleanly as exit does: status 0 and both socket files gone.
    agent.kill(SIGTERM);
    EXPECT_EQ(agent.waitExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(control));
    EXPECT_FALSE(std::filesystem::exists(agent.socketPath()));
}

TEST_F(ServingAgent, RefusesADescriptionItCannotRead) {
    const std::string broken = scratch.writeFile("broken.txtpb", "devices { this is not text format").string();
    // A file that does not parse and one that does not exist are refused alike: never ready,
    // status 2 and one ERROR serve line.
    for (const std::string& file : {broken, (scratch.root() / "missing.txtpb").string()}) {
        SCOPED_TRACE(file);
        AgentProcess agent({"--serve", file, "--control", control});
        EXPECT_FALSE(agent.ready());
        EXPECT_EQ(agent.waitExit(), 2);
        EXPECT_THAT(agent.lines(), ElementsAre(StartsWith("ERROR serve: ")));
    }
}

}  // namespace
}  // namespace e2e
