/*
 * Pins the envelope Message: its serialized bytes, how it parses or rejects odd input, how unknown
 * fields and invalid UTF-8 pass through, how a payload packs into Any and unpacks both by
 * Any::UnpackTo and by unpackPayload, and the whole-string rule for matching paths against route
 * constants. Expected bytes are built from hex plus the hex of path text and compared in toHex's
 * format. The unpackPayload test also asserts that logging.proto's descriptors are still unbuilt
 * after its own calls, which depends on what ran earlier in the same process.
 */
#include "quor/common_protocol/message.pb.h"
#include "quor/common_protocol/payload.h"
#include "quor/common_protocol/route_names.h"
#include "quor/protocol/logging.pb.h"
#include "quor/testing/proto_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using quor::protocol::Message;
using quor::protocol::Result;
using quor::testing::fromHex;
using quor::testing::serializedHex;
using quor::testing::toHex;

// Hex of plain text, so a row can read as header bytes followed by its path.
std::string hexOf(const std::string& text) { return toHex(text); }

struct EnvelopeCase {
  const char* name;
  std::function<void(Message&)> build;
  std::string expectedHex;
};

TEST(Envelope, SerializesToTheDocumentedBytes) {
  const std::vector<EnvelopeCase> cases = {
      {"get list",
       [](Message& m) {
         m.set_verb(Message::GET);
         // The length byte 11 is the path's 17 bytes in hex; the notification path below is 25
         // bytes, hence 19.
         m.set_path(quor::protocol::routes::kSystemTrayList);
       },
       "10 01 1A 11 " + hexOf("/system_tray/list")},
      {"subscribe notification",
       [](Message& m) {
         m.set_verb(Message::SUBSCRIBE);
         m.set_path(quor::protocol::routes::kSystemTrayNotification);
       },
       "10 05 1A 19 " + hexOf("/system_tray/notification")},
      {"all defaults", [](Message&) {}, ""},
      {"negative result code takes ten varint bytes",
       [](Message& m) { m.mutable_result()->set_code(Result::INVALID_ARG); },
       "2A 0B 08 FF FF FF FF FF FF FF FF FF 01"},
      {"fields in number order",
       [](Message& m) {
         m.set_origin("o");
         m.set_path("p");
         m.set_verb(Message::SET);
         // The setters run out of field-number order; the expected bytes follow field numbers,
         // since serialization ignores call order.
         m.set_msg_id("i");
       },
       "0A 01 69 10 02 1A 01 70 22 01 6F"},
  };
  for (const auto& c : cases) {
    Message m;
    c.build(m);
    EXPECT_EQ(serializedHex(m), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

TEST(Envelope, ResultCodeRoundTripsNegativeValue) {
  Result r;
  // Ten bytes because the enum value -1 is sign-extended to 64 bits on the wire; parsing maps it
  // back to the same negative enumerator.
  ASSERT_TRUE(r.ParseFromString(fromHex("08 FF FF FF FF FF FF FF FF FF 01")));
  EXPECT_EQ(r.code(), Result::INVALID_ARG);
  EXPECT_EQ(static_cast<int>(r.code()), -1);
}

struct ParseCase {
  const char* name;
  std::string wireHex;
  bool parses;
  // Runs only for rows that parse and have a check; rejected rows test the parse result alone.
  std::function<void(const Message&)> check;
};

TEST(Envelope, ParsesOrRejectsAsDocumented) {
  quor::testing::ProtobufLogCapture quiet;
  const std::vector<ParseCase> cases = {
      {"empty bytes give the default envelope", "", true,
       [](const Message& m) {
         EXPECT_EQ(m.verb(), Message::INVALID);
         EXPECT_TRUE(m.path().empty());
         EXPECT_FALSE(m.has_payload());
       }},
      {"undeclared verb 9 is kept", "10 09", true,
       [](const Message& m) {
         EXPECT_EQ(static_cast<int>(m.verb()), 9);
         // The value is kept as a number even though no enumerator matches, and writes back as the
         // same bytes.
         EXPECT_FALSE(Message::Verb_IsValid(m.verb()));
         EXPECT_EQ(serializedHex(m), "10 09");
       }},
      {"invalid UTF-8 in the path fails", "1A 02 C3 28", false, nullptr},
      {"invalid UTF-8 in msg_id fails", "0A 01 FF", false, nullptr},
      {"invalid UTF-8 inside a carried Result fails", "2A 03 12 01 FF", false, nullptr},
      {"last verb wins", "10 01 10 03", true,
       [](const Message& m) { EXPECT_EQ(m.verb(), Message::BROADCAST); }},
      {"truncated path fails", "1A 05 2F 61", false, nullptr},
  };
  for (const auto& c : cases) {
    Message m;
    EXPECT_EQ(m.ParseFromString(fromHex(c.wireHex)), c.parses) << c.name;
    if (c.parses && c.check) c.check(m);
  }
}

TEST(Envelope, UnknownFieldSurvivesParseCopyAndIsWrittenAfterPayload) {
  Message original;
  original.set_verb(Message::BROADCAST);
  quor::protocol::logging::Trigger trigger;
  trigger.set_action(quor::protocol::logging::Trigger::ENABLE);
  original.mutable_payload()->PackFrom(trigger);
  std::string known;
  // The known fields alone, the reference for where the unknown field ends up.
  ASSERT_TRUE(original.SerializeToString(&known));

  // Field 15, varint 7, placed before the known fields on the wire.
  const std::string wire = fromHex("78 07") + known;
  Message parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  const Message copy(parsed);
  std::string out;
  ASSERT_TRUE(copy.SerializeToString(&out));
  // The unknown field, read first, is written after all known fields, so a round trip keeps its
  // bytes but not its position, and the copy carries it too.
  EXPECT_EQ(toHex(out), toHex(known + fromHex("78 07")));
}

TEST(Envelope, InvalidUtf8IsWrittenUnchangedAndOnlyReported) {
  quor::testing::ProtobufLogCapture capture;
  Message m;
  m.set_path(std::string("\xC3\x28", 2));
  std::string out;
  // Serializing invalid UTF-8 neither fails nor alters the bytes, it only logs, whereas parsing
  // rejects the same bytes in the cases above.
  ASSERT_TRUE(m.SerializeToString(&out));
  EXPECT_EQ(toHex(out), "1A 02 C3 28");
  EXPECT_FALSE(quor::testing::ProtobufLogCapture::captured().empty());
}

TEST(Envelope, PayloadPacksAndUnpacksByFullName) {
  using quor::protocol::logging::Status;
  using quor::protocol::logging::Trigger;

  Trigger trigger;
  trigger.set_action(Trigger::DISABLE);
  Message m;
  m.set_verb(Message::SET);
  ASSERT_TRUE(m.mutable_payload()->PackFrom(trigger));
  // PackFrom's type URL is the default prefix followed by the message's full name.
  EXPECT_EQ(m.payload().type_url(), "type.googleapis.com/quor.protocol.logging.Trigger");

  Message received;
  ASSERT_TRUE(received.ParseFromString(m.SerializeAsString()));

  struct UnpackCase {
    const char* name;
    std::function<bool()> unpack;
    bool expected;
  };
  Trigger outTrigger;
  Status outStatus;
  outStatus.set_enabled_by_user(true);
  Message otherPrefix(received);
  // Any compares only the text after the last slash, so this arbitrary prefix still names Trigger.
  otherPrefix.mutable_payload()->set_type_url("anything/at/all/quor.protocol.logging.Trigger");
  Message corrupt(received);
  // A lone byte that does not parse as a Trigger, with the type URL left intact.
  corrupt.mutable_payload()->set_value(fromHex("08"));
  const std::vector<UnpackCase> cases = {
      {"same type", [&] { return received.payload().UnpackTo(&outTrigger); }, true},
      {"other type", [&] { return received.payload().UnpackTo(&outStatus); }, false},
      {"only the part after the last slash counts",
       [&] {
         Trigger t;
         return otherPrefix.payload().UnpackTo(&t) && t.action() == Trigger::DISABLE;
       },
       true},
      {"value that does not parse",
       [&] {
         Trigger t;
         return corrupt.payload().UnpackTo(&t);
       },
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.unpack(), c.expected) << c.name;
  // Set by the first row, the only UnpackTo into outTrigger.
  EXPECT_EQ(outTrigger.action(), Trigger::DISABLE);
  // A mismatch leaves the target untouched.
  EXPECT_TRUE(outStatus.enabled_by_user());
}

TEST(Envelope, PayloadUnpacksByTheCompiledInNameAsAnyDoesWithoutBuildingDescriptors) {
  using quor::protocol::logging::Status;
  using quor::protocol::logging::Trigger;

  Trigger trigger;
  trigger.set_action(Trigger::DISABLE);
  google::protobuf::Any same;
  same.set_type_url("type.googleapis.com/quor.protocol.logging.Trigger");
  same.set_value(trigger.SerializeAsString());
  google::protobuf::Any otherPrefix(same);
  otherPrefix.set_type_url("anything/at/all/quor.protocol.logging.Trigger");
  google::protobuf::Any otherType(same);
  otherType.set_type_url("type.googleapis.com/quor.protocol.logging.Status");
  google::protobuf::Any corrupt(same);
  corrupt.set_value(fromHex("08"));
  google::protobuf::Any noSlash(same);
  // A type URL with no slash at all; both unpackers reject it, per the expected results below.
  noSlash.set_type_url("quor.protocol.logging.Trigger");

  struct Case {
    const char* name;
    const google::protobuf::Any* payload;
  };
  const std::vector<Case> cases = {{"same type", &same},
                                   {"only the part after the last slash counts", &otherPrefix},
                                   {"other type", &otherType},
                                   {"value that does not parse", &corrupt},
                                   {"no slash", &noSlash}};
  std::vector<bool> results;
  std::vector<int> actions;
  for (const auto& c : cases) {
    Trigger out;
    results.push_back(quor::protocol::unpackPayload(*c.payload, out));
    // The action is recorded even on failure, but compared with Any's result only where unpacking
    // succeeded.
    actions.push_back(out.action());
  }
  // Holds only if nothing earlier in this process built that file's descriptors, as UnpackTo does;
  // this check comes before this test's own UnpackTo calls for that reason.
  EXPECT_FALSE(google::protobuf::DescriptorPool::generated_pool()->InternalIsFileLoaded(
      "quor/protocol/logging.proto"));

  // Any's own unpacking (which builds them) says the same of every case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Trigger out;
    EXPECT_EQ(results[i], cases[i].payload->UnpackTo(&out)) << cases[i].name;
    if (results[i]) {
      EXPECT_EQ(actions[i], out.action()) << cases[i].name;
    }
  }
  // In case order: same type, other prefix, other type, corrupt value, no slash.
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, false}));
  Status status;
  status.set_enabled_by_user(true);
  EXPECT_FALSE(quor::protocol::unpackPayload(same, status));
  // A type mismatch leaves the target's fields as they were, as with UnpackTo above.
  EXPECT_TRUE(status.enabled_by_user());
}

// The dispatcher's rule: a path names a route only when it equals the
// constant byte for byte.
TEST(RouteNames, MatchWholeStringsWithCase) {
  namespace r = quor::protocol::routes;
  // Routes this matcher accepts; kLoggingBackendStatus is not among them, so its exact path must
  // match nothing.
  const std::vector<const std::string*> handled = {
      &r::kSystemTrayList, &r::kSystemTrayListPartial, &r::kSystemTrayNotification,
      &r::kUpdatesFrontendRestartIncoming, &r::kLoggingSystemTrayChanged,
      &r::kLoggingSystemTrayStatus};
  // Returns the matched constant's address, so a row checks which route matched, not just that one
  // did.
  auto match = [&](const std::string& path) -> const std::string* {
    for (const auto* route : handled)
      if (path == *route) return route;
    return nullptr;
  };
  struct Case {
    std::string path;
    const std::string* expected;
  };
  // Near misses: trailing slash, changed case, a cut-off name, a similar route not handled, and
  // the list path with a NUL appended (17 characters plus NUL, 18), which std::string keeps and ==
  // compares.
  const std::vector<Case> cases = {
      {"/system_tray/list", &r::kSystemTrayList},
      {"/system_tray/list/partial", &r::kSystemTrayListPartial},
      {"/system_tray/list/", nullptr},
      {"/System_tray/list", nullptr},
      {"/system_tray/lis", nullptr},
      {"/updates/frontend_restart_incoming", &r::kUpdatesFrontendRestartIncoming},
      {"/updates/restart_incoming", nullptr},
      {"/logging/pylon_backend/status", nullptr},
      {"/logging/pylon_system_tray/status", &r::kLoggingSystemTrayStatus},
      {std::string("/system_tray/list\0", 18), nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(match(c.path), c.expected) << c.path;
}

}  // namespace
