/*
 * Pins the wire bytes of the common schema's messages both ways: messages filled through generated
 * setters must serialize to fixed hex, and hex parsed into a type found by its full name must
 * write back to fixed hex or fail to parse. Cases are table rows checked with EXPECT in a loop, so
 * a wrong row is reported by name without stopping the others. Both sides of each comparison are
 * put in toHex's own format, so a row's text is normalized through fromHex first.
 */
#include "quor/common_protocol/crash_reporting.pb.h"
#include "quor/common_protocol/settings.pb.h"
#include "quor/protocol/logging.pb.h"
#include "quor/protocol/pipl.pb.h"
#include "quor/protocol/report_rates.pb.h"
#include "quor/protocol/util.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qp = quor::protocol;
using quor::testing::fromHex;
using quor::testing::serializedHex;
using quor::testing::toHex;

struct BuildCase {
  const char* name;
  std::function<std::unique_ptr<pb::Message>()> build;
  const char* expectedHex;
};

// Turns a fill lambda for one concrete type into a factory returning the base Message, so rows of
// different types share one vector; each call builds a new T, with fill held by copy.
template <typename T>
std::function<std::unique_ptr<pb::Message>()> make(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<pb::Message>(std::move(m));
  };
}

TEST(CommonSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  const std::vector<BuildCase> cases = {
      {"KeyValue bool false is written",
       make<qp::settings::KeyValue>([](auto& m) {
         m.set_key("a");
         // The expected bytes still carry the false value, which a proto3 field with implicit
         // presence would leave out at its default.
         m.set_bool_value(false);
       }),
       "0A 01 61 20 00"},
      {"KeyValue without value", make<qp::settings::KeyValue>([](auto& m) { m.set_key("a"); }),
       "0A 01 61"},
      {"KeyValue int -1",
       make<qp::settings::KeyValue>([](auto& m) { m.set_int_value(-1); }),
       "30 FF FF FF FF FF FF FF FF FF 01"},
      {"KeyValue double replaces string",
       make<qp::settings::KeyValue>([](auto& m) {
         m.set_string_value("x");
         // Setting double_value after string_value replaces it within their oneof, so only the
         // double remains, and it is written even at 0 because the set oneof member has presence.
         m.set_double_value(0);
       }),
       "29 00 00 00 00 00 00 00 00"},
      {"Event with action only",
       make<qp::settings::Event>([](auto& m) { m.set_action(qp::settings::Event::UPDATED); }),
       "08 01"},
      {"RangeInt negative minimum",
       make<qp::util::RangeInt>([](auto& m) { m.set_minimum(-10); }),
       "08 F6 FF FF FF FF FF FF FF FF 01"},
      {"RangeInt maximum value step",
       make<qp::util::RangeInt>([](auto& m) {
         m.set_maximum(100);
         m.set_value(50);
         m.set_step(5);
       }),
       "10 64 18 32 20 05"},
      {"Number 0.5", make<qp::util::Number>([](auto& m) { m.set_value(0.5f); }),
       "0D 00 00 00 3F"},
      {"Time milliseconds and days",
       make<qp::util::Time>([](auto& m) {
         // Set out of field-number order; serialization still writes fields by number, not by call
         // order.
         m.set_days(1);
         m.set_milliseconds(500);
       }),
       "08 F4 03 28 01"},
      {"Color rgba",
       make<qp::util::Color>([](auto& m) {
         // Only red and alpha are set; the unset channels stay at their default and are left out
         // of the nested bytes.
         m.mutable_rgba()->set_red(1.0f);
         m.mutable_rgba()->set_alpha(1.0f);
       }),
       "0A 0A 0D 00 00 80 3F 25 00 00 80 3F"},
      {"Color empty rgba is written",
       make<qp::util::Color>([](auto& m) { m.mutable_rgba(); }), "0A 00"},
      {"Color hex and tag",
       make<qp::util::Color>([](auto& m) {
         m.set_tag("x");
         m.set_hex("#FF0000");
       }),
       "1A 07 23 46 46 30 30 30 30 22 01 78"},
      {"ReportRate wireless 0 is written",
       make<qp::report_rates::ReportRate>([](auto& m) {
         m.set_value(1000);
         // wireless_rate tracks presence, so a 0 set on it is still written.
         m.set_wireless_rate(0);
       }),
       "08 E8 07 10 00"},
      {"ReportRate wireless cleared",
       make<qp::report_rates::ReportRate>([](auto& m) {
         m.set_value(1000);
         m.set_wireless_rate(0);
         // Clearing removes presence, not just the value, so the field drops out of the bytes even
         // though its value was already 0.
         m.clear_wireless_rate();
       }),
       "08 E8 07"},
      {"ReportRates packed",
       make<qp::report_rates::ReportRates>([](auto& m) {
         // rates is packed: both numbers go out inside one length-delimited field instead of one
         // tag per element.
         m.add_rates(125);
         m.add_rates(1000);
       }),
       "0A 03 7D E8 07"},
      {"Trigger enable with archive path",
       make<qp::logging::Trigger>([](auto& m) {
         m.set_action(qp::logging::Trigger::ENABLE);
         m.set_user_logs_archive_path("a");
       }),
       "08 01 12 01 61"},
      {"Trigger empty repeated element is written",
       make<qp::logging::Trigger>([](auto& m) {
         m.add_user_logs_paths("x");
         // Repeated elements are never dropped for being empty, so the second entry goes out with
         // length zero.
         m.add_user_logs_paths(std::string());
       }),
       "1A 01 78 1A 00"},
      {"ConsentStatus accepted with details",
       make<qp::pipl::ConsentStatus>([](auto& m) {
         m.set_status(qp::pipl::ConsentStatus::ACCEPTED);
         m.mutable_details()->set_eula(true);
         m.mutable_details()->set_pii_share(true);
       }),
       "08 01 12 04 08 01 20 01"},
      {"ConsentStatus empty details",
       make<qp::pipl::ConsentStatus>([](auto& m) { m.mutable_details(); }), "12 00"},
      {"RegionInfo update time",
       make<qp::pipl::RegionInfo>([](auto& m) { m.mutable_update_time()->set_seconds(1); }),
       "12 02 08 01"},
      {"ManualEvent send with attachments",
       make<qp::crash_reporting::ManualEvent>([](auto& m) {
         m.set_action(qp::crash_reporting::ManualEvent::SEND);
         m.add_attachments("a");
         m.add_attachments(std::string());
       }),
       "08 01 1A 01 61 1A 00"},
      {"UserInfo qaclient id",
       make<qp::crash_reporting::UserInfo>([](auto& m) { m.set_qaclient_id("z"); }), "2A 01 7A"},
  };
  // Each row's factory runs once here, giving a fresh message per comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  const char* type;
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
};

TEST(CommonSchema, ParsedBytesAreWrittenBackAsDocumented) {
  // Collects the log lines protobuf writes when the invalid-UTF-8 rows fail to parse.
  quor::testing::ProtobufLogCapture quiet;
  const std::vector<RoundTripCase> cases = {
      // The last oneof member read stays set.
      {"quor.protocol.settings.KeyValue", "3A 01 73 30 05", "30 05"},
      {"quor.protocol.util.Color", "1A 01 41 0A 00", "0A 00"},
      // Unknown fields are kept, also on an empty message.
      {"quor.protocol.util.Easing", "08 01", "08 01"},
      // Unpacked varints are accepted for a packed list.
      {"quor.protocol.report_rates.ReportRates", "08 7D 08 E8 07", "0A 03 7D E8 07"},
      {"quor.protocol.report_rates.ReportRate", "08 E8 07 10 00", "08 E8 07 10 00"},
      // Open enums keep undeclared values.
      {"quor.protocol.logging.Trigger", "08 07", "08 07"},
      {"quor.protocol.logging.Trigger", "", ""},
      {"quor.protocol.pipl.ConsentStatus", "12 00", "12 00"},
      // Invalid UTF-8 in a string field fails the parse.
      {"quor.protocol.util.Color", "22 01 FF", nullptr},
      {"quor.protocol.report_rates.ReportRate", "1A 01 FF", nullptr},
      {"quor.protocol.crash_reporting.UserInfo", "0A 01 FF", nullptr},
      {"quor.protocol.pipl.RegionInfo", "0A 01 FF", nullptr},
  };
  for (const auto& c : cases) {
    // The generated pool only holds types linked into this binary; ASSERT ends the test on a
    // misspelled or unlinked name.
    const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    ASSERT_NE(descriptor, nullptr) << c.type;
    // New() on the generated prototype gives an empty message of the concrete generated class, so
    // parsing and writing follow that type's own rules.
    std::unique_ptr<pb::Message> m(
        pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    // For a failing row only the parse result is checked, not what the failed parse left in the
    // message.
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed) << c.type << " " << c.inputHex;
      continue;
    }
    ASSERT_TRUE(parsed) << c.type << " " << c.inputHex;
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.outputHex))) << c.type << " " << c.inputHex;
  }
}

TEST(CommonSchema, ExplicitPresenceSurvivesParseAndClear) {
  qp::report_rates::ReportRate r;
  // The input sets wireless_rate to 0 explicitly, as in the matching round-trip row.
  ASSERT_TRUE(r.ParseFromString(fromHex("08 E8 07 10 00")));
  EXPECT_TRUE(r.has_wireless_rate());
  EXPECT_EQ(r.wireless_rate(), 0u);
  qp::report_rates::ReportRate copy(r);
  EXPECT_TRUE(copy.has_wireless_rate());
  // Clear resets presence as well, so has_wireless_rate goes false although the value was already
  // 0.
  copy.Clear();
  EXPECT_FALSE(copy.has_wireless_rate());
}

}  // namespace
