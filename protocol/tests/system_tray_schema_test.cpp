// Wire examples and descriptor shape of the tray's own schema file: the tray
// description, its partial updates, controls, statuses, the user's control
// updates and notifications.

#include "quor/common_protocol/message.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qp = quor::protocol;
namespace st = quor::protocol::system_tray;
using quor::testing::BuildCase;
using quor::testing::deterministicHex;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::ProtobufLogCapture;
using quor::testing::toHex;

// Normalizes a hand-written hex literal by parsing it with fromHex and printing it again with
// toHex, so expected bytes are compared in toHex's own format rather than as typed.
std::string hex(const char* text) { return toHex(fromHex(text)); }

// Returns true only when one captured line holds both strings; a field name on one line and the
// operation on another does not count.
bool logMentions(const std::string& fieldName, const std::string& operation) {
  for (const auto& line : ProtobufLogCapture::captured())
    if (line.find(fieldName) != std::string::npos && line.find(operation) != std::string::npos)
      return true;
  return false;
}

// Joins name(0) through name(n-1) with single spaces, for example "A B" for two names; n of 0
// yields an empty string.
template <typename Fn>
std::string joined(int n, Fn name) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(name(i));
  return out;
}

// Lists the nested message types in declaration order, which is what makes the expected strings
// below order-sensitive.
std::string nestedNames(const pb::Descriptor* d) {
  return joined(d->nested_type_count(), [d](int i) { return d->nested_type(i)->name(); });
}

// "name=number" of each member of a message's only real oneof.
std::string oneofMembers(const pb::Descriptor* d, const char* oneofName) {
  // A misspelled oneof name gives a null descriptor; returning "(no oneof)" turns that into a
  // readable mismatch in the expectation instead of a crash.
  const auto* oneof = d->FindOneofByName(oneofName);
  if (oneof == nullptr) return "(no oneof)";
  return joined(oneof->field_count(), [oneof](int i) {
    return oneof->field(i)->name() + "=" + std::to_string(oneof->field(i)->number());
  });
}

// Each tag byte is the field number shifted left by three, plus the wire type: 0x50 is field 10 as
// a varint and 0x5A is field 11 length-delimited, which agrees with the oneof numbers pinned in
// the descriptor test.
TEST(SystemTraySchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  const std::vector<BuildCase> cases = {
      // What the user's changes look like on the wire.
      {"Update int 0 is written", make<st::Control::Update>([](auto& m) {
         m.set_id("a");
         // Zero is the default int, yet "50 00" is still written because a oneof member keeps
         // presence once set.
         m.set_int_value(0);
       }),
       "0A 01 61 50 00"},
      {"Update bool false is written", make<st::Control::Update>([](auto& m) {
         m.set_id("a");
         // 0x60 is field 12, bool_value; false is written for the same reason as the zero int
         // above.
         m.set_bool_value(false);
       }),
       "0A 01 61 60 00"},
      {"Update button press has no value",
       make<st::Control::Update>([](auto& m) { m.set_id("a"); }), "0A 01 61"},
      {"Update empty string is written", make<st::Control::Update>([](auto& m) {
         m.set_id("a");
         // An empty string in the oneof gives tag 0x5A with length 00, so it stays distinguishable
         // from the bare button press.
         m.set_string_value("");
       }),
       "0A 01 61 5A 00"},
      {"Update list choice", make<st::Control::Update>([](auto& m) {
         // The value is set before the id, but the id is still written first, so the output order
         // follows field numbers and not call order.
         m.set_string_value("v");
         m.set_id("a");
       }),
       "0A 01 61 5A 01 76"},
      {"Update negative int", make<st::Control::Update>([](auto& m) { m.set_int_value(-1); }),
       "50 FF FF FF FF FF FF FF FF FF 01"},
      {"Update last value set wins", make<st::Control::Update>([](auto& m) {
         // Both setters target the same oneof, so bool_value replaces int_value and the 3 leaves
         // no trace in the bytes.
         m.set_int_value(3);
         m.set_bool_value(true);
       }),
       "60 01"},
      {"QueuedUpdate one entry", make<st::Control::QueuedUpdate>([](auto& m) {
         // The map key and the Update id are set separately; each entry is written as key field 1
         // (0A 01 61) and value field 2 (12 05 …), and the value repeats the id inside its own
         // bytes.
         auto& u = (*m.mutable_updates())["a"];
         u.set_id("a");
         u.set_int_value(5);
       }),
       "0A 0A 0A 01 61 12 05 0A 01 61 50 05"},
      {"QueuedUpdate two entries by key", make<st::Control::QueuedUpdate>([](auto& m) {
         (*m.mutable_updates())["b"].set_id("b");
         // "b" is inserted first, yet the expected bytes put the "a" entry first, so entries come
         // out ordered by key rather than by insertion.
         auto& a = (*m.mutable_updates())["a"];
         a.set_id("a");
         a.set_bool_value(true);
       }),
       "0A 0A 0A 01 61 12 05 0A 01 61 60 01 0A 08 0A 01 62 12 03 0A 01 62"},
      {"QueuedUpdate empty key and value are written",
       make<st::Control::QueuedUpdate>([](auto& m) { (*m.mutable_updates())[""]; }),
       "0A 04 0A 00 12 00"},

      // Controls: the common fields, then each kind.
      {"Control disabled, default alignment", make<st::Control>([](auto& m) {
         // Disabled and DEFAULT_ALIGNMENT are both zero values of non-oneof fields, so nothing but
         // the id is written.
         m.set_id("c");
         m.set_enabled(false);
         m.set_alignment(st::Control::DEFAULT_ALIGNMENT);
       }),
       "0A 01 63"},
      {"Control common fields", make<st::Control>([](auto& m) {
         // Traced: id is field 1, enabled is field 2 (10 01), alignment is field 3 with RIGHT
         // written as 03 (18 03), and statuses is field 4 (22 03), all in field order.
         m.add_statuses()->set_id("s");
         m.set_alignment(st::Control::RIGHT);
         m.set_enabled(true);
         m.set_id("c");
       }),
       "0A 01 63 10 01 18 03 22 03 0A 01 73"},
      {"Button", make<st::Control>([](auto& m) { m.mutable_button()->set_text("b"); }),
       "52 03 0A 01 62"},
      {"Label", make<st::Control>([](auto& m) { m.mutable_label()->set_text("b"); }),
       "5A 03 0A 01 62"},
      {"Separator", make<st::Control>([](auto& m) { m.mutable_separator(); }), "62 00"},
      {"Slider every field", make<st::Control>([](auto& m) {
         // The fields are set from the last field to the first, but they are written from min (08
         // 01) upward. The negative refresh_rate is sign-extended into a ten-byte varint. The body
         // totals 22 + 11 = 33 bytes, which is the 0x21 length.
         auto* s = m.mutable_slider();
         s->set_refresh_rate(-1);
         s->set_reverse_direction(true);
         s->set_max_limit(9);
         s->set_min_limit(8);
         s->set_text("t");
         s->set_unit("u");
         s->set_steps(5);
         s->set_step(4);
         s->set_value(3);
         s->set_max(2);
         s->set_min(1);
       }),
       "6A 21 08 01 10 02 18 03 20 04 28 05 32 01 75 3A 01 74 40 08 48 09 50 01 "
       "58 FF FF FF FF FF FF FF FF FF 01"},
      {"Toggle", make<st::Control>([](auto& m) {
         // Written as text (field 1), value (field 2), on_text (field 3), off_text (field 4),
         // whatever the order of the setters.
         auto* t = m.mutable_toggle();
         t->set_off_text("0");
         t->set_on_text("1");
         t->set_value(true);
         t->set_text("t");
       }),
       "72 0B 0A 01 74 10 01 1A 01 31 22 01 30"},
      {"List with an entry", make<st::Control>([](auto& m) {
         // Inside the list, text is field 10, selected_value is field 11 and entries is field 12.
         // Each entry writes display_text, value and color as fields 1 to 3.
         auto* l = m.mutable_list();
         auto* e = l->add_entries();
         e->set_color("#fff");
         e->set_value("v");
         e->set_display_text("A");
         l->set_selected_value("v");
         l->set_text("L");
       }),
       "7A 14 52 01 4C 5A 01 76 62 0C 0A 01 41 12 01 76 1A 04 23 66 66 66"},
      {"AudioMixer", make<st::Control>([](auto& m) {
         // Field 16 shifted by three, plus wire type 2, is 130, which needs two varint bytes,
         // hence "82 01". Both mutable calls reach the same sub-message.
         m.mutable_audio_mixer()->set_text("m");
         m.mutable_audio_mixer()->set_value(7);
       }),
       "82 01 05 08 07 12 01 6D"},
      {"AudioBalanceMixer", make<st::Control>([](auto& m) {
         // The range is a nested RangeInt whose maximum, value and step come out as fields 2 to 4
         // (10 64, 18 32, 20 01), giving 100, 50 and 1.
         auto* b = m.mutable_audio_balance_mixer();
         b->mutable_range()->set_step(1);
         b->mutable_range()->set_value(50);
         b->mutable_range()->set_maximum(100);
         b->set_right_source("r");
         b->set_left_source("l");
         b->set_text("b");
       }),
       "8A 01 11 0A 01 62 12 01 6C 1A 01 72 22 06 10 64 18 32 20 01"},
      {"AudioMatrixMixer", make<st::Control>([](auto& m) {
         // Writes text, then mixer (field 2) with its own id and a range holding value 3, then
         // mute (field 3) with id and value.
         auto* x = m.mutable_audio_matrix_mixer();
         x->mutable_mute()->set_value(true);
         x->mutable_mute()->set_id("u");
         x->mutable_mixer()->mutable_range()->set_value(3);
         x->mutable_mixer()->set_id("m");
         x->set_text("x");
       }),
       "92 01 13 0A 01 78 12 07 0A 01 6D 12 02 18 03 1A 05 0A 01 75 10 01"},

      // Status badges.
      {"Status text", make<st::Status>([](auto& m) {
         // The status id is field 1 and is written ahead of the text member at field 10, although
         // it is set last.
         m.mutable_text()->set_text("x");
         m.set_id("s");
       }),
       "0A 01 73 52 03 0A 01 78"},
      {"Status USB connection", make<st::Status>([](auto& m) {
         // USB is written as varint 3 at field 1 of the connection message.
         m.mutable_connection()->set_connection_type(qp::devices::Device::USB);
       }),
       "5A 02 08 03"},
      {"Status connection of value 0 is an empty member",
       make<st::Status>([](auto& m) { m.mutable_connection(); }), "5A 00"},
      {"Status battery", make<st::Status>([](auto& m) {
         // Traced: percentage 50 becomes 08 32, is_charging becomes 10 01, and label becomes 1A 01
         // 78.
         auto* b = m.mutable_battery();
         b->set_label("x");
         b->set_is_charging(true);
         b->set_percentage(50);
       }),
       "62 07 08 32 10 01 1A 01 78"},
      {"Status error icon", make<st::Status>([](auto& m) {
         // Error is enum value 2, so icon_type is written as 18 02 after text and tooltip_text.
         auto* i = m.mutable_icon();
         i->set_icon_type(st::Status::Icon::Error);
         i->set_tooltip_text("t");
         i->set_text("i");
       }),
       "6A 08 0A 01 69 12 01 74 18 02"},
      {"Status info icon writes no type", make<st::Status>([](auto& m) {
         // Info is value 0, the enum default, so only the text survives serialization, as the name
         // of the case says.
         m.mutable_icon()->set_icon_type(st::Status::Icon::Info);
         m.mutable_icon()->set_text("i");
       }),
       "6A 03 0A 01 69"},
      {"Status FKC", make<st::Status>([](auto& m) { m.mutable_fkc()->set_fkc_enabled(true); }),
       "72 02 08 01"},
      {"Status report rate",
       make<st::Status>([](auto& m) { m.mutable_report_rate()->set_report_rate(1000); }),
       "7A 03 08 E8 07"},
      {"Status analog conflict",
       make<st::Status>([](auto& m) { m.mutable_analog_conflict()->set_text("x"); }),
       "82 01 03 0A 01 78"},

      // The description, its partial update and the notification.
      {"SystemTray empty", make<st::SystemTray>([](auto&) {}), ""},
      {"SystemTray with one device", make<st::SystemTray>([](auto& m) {
         // Top-level fields run title 1, language 2, sentry_opt_in 3, devices 4, zr_enabled 5,
         // zr_tab_visible 6. The device body is 30 bytes (0x1E), and the empty fkc and separator
         // members still appear as "72 00" and "62 00".
         m.set_zr_tab_visible(true);
         m.set_zr_enabled(true);
         auto* d = m.add_devices();
         auto* c = d->add_controls();
         c->set_id("c");
         c->mutable_separator();
         auto* s = d->add_statuses();
         s->set_id("s");
         s->mutable_fkc();
         // Both calls reach one header toggle, written as value (10 01) followed by on_text (1A 02
         // …).
         d->mutable_header_control()->mutable_toggle()->set_on_text("on");
         d->mutable_header_control()->mutable_toggle()->set_value(true);
         d->set_display_name("D");
         d->set_device_id("d");
         m.set_sentry_opt_in(true);
         m.set_language("en");
         m.set_title("T");
       }),
       "0A 01 54 12 02 65 6E 18 01 "
       "22 1E 0A 01 64 12 01 44 1A 08 72 06 10 01 1A 02 6F 6E 22 05 0A 01 73 72 00 "
       "2A 05 0A 01 63 62 00 "
       "28 01 30 01"},
      {"Updates", make<st::SystemTray::Updates>([](auto& m) {
         // Controls are added before statuses, but statuses (field 1) come out first, ahead of
         // controls (field 2).
         auto* c = m.add_controls();
         c->set_id("c");
         c->mutable_toggle()->set_value(true);
         auto* s = m.add_statuses();
         s->set_id("s");
         s->mutable_battery()->set_percentage(100);
       }),
       "0A 07 0A 01 73 62 02 08 64 12 07 0A 01 63 72 02 10 01"},
      {"Notification", make<st::Notification>([](auto& m) {
         // Timeout is field 3 and holds a Time whose seconds field is field 2, hence "1A 02 10
         // 02".
         m.mutable_timeout()->set_seconds(2);
         m.set_message("m");
         m.set_title("t");
       }),
       "0A 01 74 12 01 6D 1A 02 10 02"},
      {"Notification with an empty timeout",
       make<st::Notification>([](auto& m) { m.mutable_timeout(); }), "1A 00"},
  };
  // The case name is streamed into the failure message so a mismatch names the case that broke.
  for (const auto& c : cases) {
    EXPECT_EQ(deterministicHex(*c.build()), hex(c.expectedHex)) << c.name;
  }
}

// Names the message by its full proto name so one loop can handle every type through the generated
// pool.
struct RoundTripCase {
  const char* type;
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
};

// Traced through the cases: unknown fields are written back after the known ones of the same
// sub-message, a repeated message field merges its two reads, out-of-range enum numbers survive,
// and an empty map entry gains an explicit empty value "12 00".
TEST(SystemTraySchema, ParsedBytesAreWrittenBackAsDocumented) {
  // Held for the whole loop, so the log lines from the cases meant to fail go to the capture.
  ProtobufLogCapture quiet;
  const std::vector<RoundTripCase> cases = {
      // A later oneof member replaces the earlier one.
      {"quor.protocol.system_tray.Status", "52 03 0A 01 78 62 02 08 32", "62 02 08 32"},
      {"quor.protocol.system_tray.Control.Update", "50 01 5A 01 76", "5A 01 76"},
      {"quor.protocol.system_tray.Control.Update", "50 05 50 06", "50 06"},
      // Enum values outside the declared ones are kept.
      {"quor.protocol.system_tray.Status", "6A 02 18 07", "6A 02 18 07"},
      {"quor.protocol.system_tray.Status", "5A 02 08 63", "5A 02 08 63"},
      {"quor.protocol.system_tray.Control", "18 09", "18 09"},
      // Explicit zeros are read and not written again.
      {"quor.protocol.system_tray.Control", "10 00 18 00", ""},
      {"quor.protocol.system_tray.SystemTray", "", ""},
      // Unknown fields stay with the message they were read into.
      {"quor.protocol.system_tray.SystemTray", "22 06 98 06 01 0A 01 64",
       "22 06 0A 01 64 98 06 01"},
      {"quor.protocol.system_tray.Status", "08 01 0A 01 73", "0A 01 73 08 01"},
      // A message field read twice merges.
      {"quor.protocol.system_tray.SystemTray.Device", "1A 03 0A 01 61 1A 02 10 01",
       "1A 05 0A 01 61 10 01"},
      // The later map entry for a key wins.
      {"quor.protocol.system_tray.Control.QueuedUpdate",
       "0A 07 0A 01 61 12 02 50 01 0A 07 0A 01 61 12 02 50 02", "0A 07 0A 01 61 12 02 50 02"},
      {"quor.protocol.system_tray.Control.QueuedUpdate", "0A 03 0A 01 61", "0A 05 0A 01 61 12 00"},
      // Invalid UTF-8 anywhere fails the whole message; so does a cut record.
      {"quor.protocol.system_tray.SystemTray", "22 09 2A 07 7A 05 62 03 0A 01 FF", nullptr},
      {"quor.protocol.system_tray.SystemTray", "0A 01 FF", nullptr},
      {"quor.protocol.system_tray.SystemTray.Updates", "0A 05 62 03 1A 01 FF", nullptr},
      {"quor.protocol.system_tray.Control", "7A 05 62 03 1A 01 FF", nullptr},
      {"quor.protocol.system_tray.Control.QueuedUpdate", "0A 05 0A 01 FF 12 00", nullptr},
      {"quor.protocol.system_tray.Control.QueuedUpdate", "0A 08 0A 01 61 12 03 0A 01 FF", nullptr},
      {"quor.protocol.system_tray.Control.Update", "5A 01 FF", nullptr},
      {"quor.protocol.system_tray.Notification", "12 01 FF", nullptr},
      {"quor.protocol.system_tray.SystemTray", "22 05 0A 01", nullptr},
  };
  for (const auto& c : cases) {
    // Looks up the type by its full name; the assertion stops the test on a misspelled name before
    // it dereferences a null pointer.
    const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    ASSERT_NE(d, nullptr) << c.type;
    // New() on the generated prototype gives an empty, heap-owned message of that exact type, so
    // the same parse and serialize code serves every case.
    std::unique_ptr<pb::Message> m(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
    // This parse fails both on invalid UTF-8 in a string field and on a record whose length runs
    // past the input.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    // A null expected output marks a case that must fail; re-serialization is skipped because its
    // contents would be meaningless.
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed) << c.type << " " << c.inputHex;
      continue;
    }
    ASSERT_TRUE(parsed) << c.type << " " << c.inputHex;
    // Serializing again after the parse shows what survives a read: dropped zeros, the winning
    // oneof member, and relocated unknown fields.
    EXPECT_EQ(deterministicHex(*m), hex(c.outputHex)) << c.type << " " << c.inputHex;
  }
}

TEST(SystemTraySchema, InvalidTextIsNamedWhenParsingAndOnlyLoggedWhenWriting) {
  {
    ProtobufLogCapture capture;
    st::SystemTray tray;
    // The FF sits five levels deep: devices (22), controls (2A), list (7A), entries (62),
    // display_text (0A). The log line has to carry that full dotted field name.
    EXPECT_FALSE(tray.ParseFromString(fromHex("22 09 2A 07 7A 05 62 03 0A 01 FF")));
    EXPECT_TRUE(
        logMentions("quor.protocol.system_tray.Control.List.Entry.display_text", "parsing"));
  }
  {
    ProtobufLogCapture capture;
    st::Control::QueuedUpdate queued;
    // Here the invalid byte is the map key, so the log names the synthetic UpdatesEntry.key field.
    EXPECT_FALSE(queued.ParseFromString(fromHex("0A 05 0A 01 FF 12 00")));
    EXPECT_TRUE(
        logMentions("quor.protocol.system_tray.Control.QueuedUpdate.UpdatesEntry.key", "parsing"));
  }
  {
    // An outgoing update with bad text is still written as it is.
    ProtobufLogCapture capture;
    // Serialization does not refuse invalid text: the bytes go out unchanged, and only the logs
    // record each bad field.
    st::Control::QueuedUpdate queued;
    auto& update = (*queued.mutable_updates())["\xFF"];
    update.set_id("\xFF");
    update.set_string_value("\xFE");
    // The entry is 11 bytes (0x0B): a 3-byte key, then a 6-byte Update holding the id and
    // string_value.
    EXPECT_EQ(deterministicHex(queued), hex("0A 0B 0A 01 FF 12 06 0A 01 FF 5A 01 FE"));
    EXPECT_TRUE(logMentions("quor.protocol.system_tray.Control.QueuedUpdate.UpdatesEntry.key",
                            "serializing"));
    EXPECT_TRUE(logMentions("quor.protocol.system_tray.Control.Update.id", "serializing"));
    EXPECT_TRUE(
        logMentions("quor.protocol.system_tray.Control.Update.string_value", "serializing"));
  }
}

TEST(SystemTraySchema, UnsetFieldsReadAsTheirDefaults) {
  st::Control control;
  // Only the id is present, so every other accessor must fall back to its default.
  ASSERT_TRUE(control.ParseFromString(fromHex("0A 01 63")));
  EXPECT_FALSE(control.enabled());
  EXPECT_EQ(control.alignment(), st::Control::DEFAULT_ALIGNMENT);
  EXPECT_EQ(control.control_types_case(), st::Control::CONTROL_TYPES_NOT_SET);
  // An unset matrix mixer still reads its parts as the default instances.
  EXPECT_FALSE(control.has_audio_matrix_mixer());
  // Reading an unset sub-message returns the shared default instance by address, so the read
  // allocates nothing and has_audio_matrix_mixer stays false.
  EXPECT_EQ(&control.audio_matrix_mixer().mixer(),
            &st::Control::AudioMatrixMixer::Mixer::default_instance());
  EXPECT_EQ(control.audio_matrix_mixer().mute().id(), "");

  st::Status status;
  // The text member is read first and then replaced by battery, so has_text turns false after
  // parsing.
  ASSERT_TRUE(status.ParseFromString(fromHex("52 03 0A 01 78 62 02 08 32")));
  EXPECT_EQ(status.status_types_case(), st::Status::kBattery);
  EXPECT_FALSE(status.has_text());
  EXPECT_EQ(status.battery().percentage(), 50);

  st::SystemTray::Device device;
  ASSERT_TRUE(device.ParseFromString(fromHex("0A 01 64")));
  EXPECT_FALSE(device.has_header_control());
  // ParseFromString clears the message first. An empty header_control ("1A 00") still marks the
  // field present, unlike the earlier parse that left it out.
  ASSERT_TRUE(device.ParseFromString(fromHex("1A 00")));
  EXPECT_TRUE(device.has_header_control());
}

// The compressor compares a new update with the last queued one by
// reflection: a value of zero differs from no value at all.
TEST(SystemTraySchema, UpdatesCompareByTheirSetMember) {
  using pb::util::MessageDifferencer;
  // The press carries only an id; the copies below each add one oneof member holding a zero-like
  // value.
  st::Control::Update press;
  press.set_id("a");
  st::Control::Update zero = press;
  zero.set_int_value(0);
  st::Control::Update off = press;
  off.set_bool_value(false);
  st::Control::Update empty = press;
  empty.set_string_value("");
  // All 16 pairs are compared, and only the four diagonal ones may be equal, so which member is
  // set matters even when its value is the default.
  const std::vector<const st::Control::Update*> distinct = {&press, &zero, &off, &empty};
  for (size_t i = 0; i < distinct.size(); ++i)
    for (size_t j = 0; j < distinct.size(); ++j)
      EXPECT_EQ(MessageDifferencer::Equals(*distinct[i], *distinct[j]), i == j) << i << " " << j;

  // The setter order differs from zero's, but the contents are the same, so the two compare equal.
  st::Control::Update again;
  again.set_int_value(0);
  again.set_id("a");
  EXPECT_TRUE(MessageDifferencer::Equals(zero, again));

  // Assigning to an existing key replaces the entry whole, so off replaces zero and the map keeps
  // one element.
  st::Control::QueuedUpdate queued;
  (*queued.mutable_updates())["a"] = zero;
  (*queued.mutable_updates())["a"] = off;
  ASSERT_EQ(queued.updates_size(), 1);
  EXPECT_TRUE(MessageDifferencer::Equals(queued.updates().at("a"), off));
}

// Every tray message travels as the envelope's Any payload, whose type URL
// carries the package and message path.
TEST(SystemTraySchema, PayloadsTravelInTheEnvelopeUnderTheirFullNames) {
  qp::Message envelope;
  envelope.set_verb(qp::Message::SET);
  envelope.set_path("/system_tray/update");
  ASSERT_TRUE(envelope.mutable_payload()->PackFrom(st::Control::QueuedUpdate()));
  const std::string typeUrl = "type.googleapis.com/quor.protocol.system_tray.Control.QueuedUpdate";
  EXPECT_EQ(envelope.payload().type_url(), typeUrl);
  // Traced: verb SET is "10 02". The path is 19 bytes (0x13). The 66-byte (0x42) type URL is field
  // 1 of the Any. The empty message adds no value field, so the payload length is 2 + 66 = 68
  // (0x44).
  std::string expected =
      fromHex("10 02 1A 13") + "/system_tray/update" + fromHex("32 44 0A 42") + typeUrl;
  std::string bytes;
  ASSERT_TRUE(envelope.SerializeToString(&bytes));
  EXPECT_EQ(toHex(bytes), toHex(expected));

  st::Control::QueuedUpdate queued;
  auto& update = (*queued.mutable_updates())["slider"];
  update.set_id("slider");
  update.set_int_value(42);
  // Packing again replaces the earlier empty payload, both its type URL and its value.
  ASSERT_TRUE(envelope.mutable_payload()->PackFrom(queued));
  ASSERT_TRUE(envelope.SerializeToString(&bytes));

  qp::Message received;
  ASSERT_TRUE(received.ParseFromString(bytes));
  // Is compares only the type URL's message name; UnpackTo then parses the value bytes.
  EXPECT_TRUE(received.payload().Is<st::Control::QueuedUpdate>());
  st::Control::QueuedUpdate unpacked;
  ASSERT_TRUE(received.payload().UnpackTo(&unpacked));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(unpacked, queued));
  st::SystemTray wrongType;
  // The SystemTray name does not match the stored URL, so UnpackTo returns false without trying
  // the bytes.
  EXPECT_FALSE(received.payload().UnpackTo(&wrongType));

  struct Named {
    const pb::Message* message;
    const char* url;
  };
  const st::SystemTray tray;
  const st::SystemTray::Updates updates;
  const st::Notification notification;
  for (const auto& n : std::vector<Named>{
           {&tray, "type.googleapis.com/quor.protocol.system_tray.SystemTray"},
           {&updates, "type.googleapis.com/quor.protocol.system_tray.SystemTray.Updates"},
           {&notification, "type.googleapis.com/quor.protocol.system_tray.Notification"},
       }) {
    // The URL comes from the message's full name alone, so default instances with no content are
    // enough here.
    pb::Any any;
    ASSERT_TRUE(any.PackFrom(*n.message));
    EXPECT_EQ(any.type_url(), n.url);
  }

  // A payload of the right type whose text is not UTF-8 does not unpack.
  ProtobufLogCapture quiet;
  pb::Any bad;
  bad.set_type_url("type.googleapis.com/quor.protocol.system_tray.SystemTray.Updates");
  // 0x12 is Updates field 2, the controls; inside it, "0A 01 FF" puts invalid UTF-8 in the
  // control's id.
  bad.set_value(fromHex("12 03 0A 01 FF"));
  st::SystemTray::Updates partial;
  // The type URL matches, so the failure comes from parsing the value bytes.
  EXPECT_FALSE(bad.UnpackTo(&partial));
}

TEST(SystemTraySchema, DescriptorIsTheOneTheAgentShares) {
  const auto* file = st::SystemTray::descriptor()->file();
  ASSERT_EQ(file->name(), "quor/protocol/system_tray.proto");
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // The byte size of the whole file descriptor changes with nearly any edit to names, numbers or
  // options, so a schema change that the other expectations miss still fails here.
  EXPECT_EQ(proto.ByteSizeLong(), 3791u);

  // Top-level message types are listed in file order.
  EXPECT_EQ(
      joined(file->message_type_count(), [file](int i) { return file->message_type(i)->name(); }),
      "Status Control SystemTray Notification");
  EXPECT_EQ(nestedNames(st::Status::descriptor()),
            "Text Connection Battery Icon FKC ReportRate AnalogConflict");
  EXPECT_EQ(nestedNames(st::Control::descriptor()),
            "Update QueuedUpdate Button Label Separator Slider Toggle List AudioMixer "
            "AudioBalanceMixer AudioMatrixMixer");
  EXPECT_EQ(nestedNames(st::Control::List::descriptor()), "Entry");
  EXPECT_EQ(nestedNames(st::Control::AudioMatrixMixer::descriptor()), "Mixer Mute");
  EXPECT_EQ(nestedNames(st::SystemTray::descriptor()), "Device Updates");

  // These numbers are the ones the wire examples above rely on, for example text=10 giving tag
  // 0x52 in the Status text case.
  EXPECT_EQ(oneofMembers(st::Status::descriptor(), "status_types"),
            "text=10 connection=11 battery=12 icon=13 fkc=14 report_rate=15 analog_conflict=16");
  EXPECT_EQ(oneofMembers(st::Control::descriptor(), "control_types"),
            "button=10 label=11 separator=12 slider=13 toggle=14 list=15 audio_mixer=16 "
            "audio_balance_mixer=17 audio_matrix_mixer=18");
  EXPECT_EQ(oneofMembers(st::Control::Update::descriptor(), "value_types"),
            "int_value=10 string_value=11 bool_value=12");

  // Mixed-case value names of the icon type.
  const auto* iconType = st::Status_Icon_Type_descriptor();
  // Prints each value as name=number, which keeps the mixed-case spelling and the numbering behind
  // the icon bytes above.
  EXPECT_EQ(joined(iconType->value_count(),
                   [iconType](int i) {
                     return iconType->value(i)->name() + "=" +
                            std::to_string(iconType->value(i)->number());
                   }),
            "Info=0 Warning=1 Error=2");
  EXPECT_EQ(st::Control::Alignment_Name(st::Control::CENTER), "CENTER");

  // A proto map is stored as a repeated synthetic entry message; the checks below pin its
  // generated name, its string key, and its Update value type.
  const auto* updates = st::Control::QueuedUpdate::descriptor()->FindFieldByName("updates");
  ASSERT_NE(updates, nullptr);
  ASSERT_TRUE(updates->is_map());
  EXPECT_EQ(updates->message_type()->full_name(),
            "quor.protocol.system_tray.Control.QueuedUpdate.UpdatesEntry");
  EXPECT_EQ(updates->message_type()->map_key()->type(), pb::FieldDescriptor::TYPE_STRING);
  EXPECT_EQ(updates->message_type()->map_value()->message_type(),
            st::Control::Update::descriptor());

  // The types borrowed from the imported files.
  EXPECT_EQ(st::Status::Connection::descriptor()->field(0)->enum_type()->full_name(),
            "quor.protocol.devices.Device.DisplayConnection");
  // Both mixers share the same imported RangeInt descriptor, compared by pointer identity rather
  // than by name.
  EXPECT_EQ(st::Control::AudioBalanceMixer::descriptor()->FindFieldByName("range")->message_type(),
            qp::util::RangeInt::descriptor());
  EXPECT_EQ(
      st::Control::AudioMatrixMixer::Mixer::descriptor()->FindFieldByName("range")->message_type(),
      qp::util::RangeInt::descriptor());
  EXPECT_EQ(st::Notification::descriptor()->FindFieldByName("timeout")->message_type(),
            qp::util::Time::descriptor());
}

}  // namespace
