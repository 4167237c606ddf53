// Wire examples and descriptor shapes of the profile schema files: onboard
// profiles, settings cards, slots and unified profiles.

#include "quor/protocol/cards.pb.h"
#include "quor/protocol/iprofile.pb.h"
#include "quor/protocol/slots.pb.h"
#include "quor/protocol/unified_profiles.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/struct.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qp = quor::protocol;
namespace ip = quor::protocol::iprofile;
namespace cards = quor::protocol::cards;
namespace slots = quor::protocol::slots;
namespace up = quor::protocol::unified_profiles;
using quor::testing::BuildCase;
using quor::testing::deterministicHex;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::ProtobufLogCapture;
using quor::testing::toHex;

// Checks the generated protobuf types for onboard profiles, settings cards, slots and unified
// profiles against fixed wire bytes and descriptor shapes. Build cases make a message through a
// callback and compare its deterministicHex text with an expected hex string. Round-trip cases
// parse hex into a type found by its full name, then either compare what is written back or expect
// the parse to fail. Other tests call MergeFrom, oneof accessors and presence checks directly, and
// descriptor tests compare space-joined name lists taken from the generated pool. Expected hex
// normally goes through hex(), which sends the text through fromHex and then toHex, so both sides
// of a comparison share one format.
std::string hex(const char* text) { return toHex(fromHex(text)); }

// Runs every row even after a mismatch, because EXPECT_EQ does not stop the loop. The row's name
// is streamed into the failure message so that a broken row in a long table can be found. An empty
// expectedHex stands for a message that writes no bytes at all.
void checkBuildCases(const std::vector<BuildCase>& cases) {
  for (const auto& c : cases) {
    // build() is called once per row, so each row gets its own message and nothing carries over
    // from the row before it.
    EXPECT_EQ(deterministicHex(*c.build()), hex(c.expectedHex)) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  const char* type;
  // Parsed as given by fromHex. Only outputHex is normalised through hex() before the comparison.
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
};

// The branch on outputHex has to come before ASSERT_TRUE, so that a row which expects a failed
// parse counts as a pass. An ASSERT in this void helper returns from the whole helper, so a bad
// type name or an unexpected parse failure skips the rows after it.
void checkRoundTrips(const std::vector<RoundTripCase>& cases) {
  // Made once, before any row is parsed, and kept alive for the whole loop.
  ProtobufLogCapture quiet;
  for (const auto& c : cases) {
    // A fresh message for each row, so fields left by an earlier parse cannot leak into the next
    // comparison.
    auto m = newMessage(c.type);
    // Stops here on a null result, because every later call would dereference it.
    ASSERT_NE(m, nullptr) << c.type;
    // The parse result is saved before the branch, so one value serves both kinds of row.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed) << c.type << " " << c.inputHex;
      continue;
    }
    ASSERT_TRUE(parsed) << c.type << " " << c.inputHex;
    // The type and the input are added to the failure text because many rows share a type and only
    // the input tells them apart.
    EXPECT_EQ(deterministicHex(*m), hex(c.outputHex)) << c.type << " " << c.inputHex;
  }
}

// Returns true only when one captured line holds both substrings. Two different lines that each
// hold one of them do not count. The match is on substrings, so a field name that is a prefix of a
// longer one also matches. An empty capture gives false.
bool logMentions(const std::string& fieldName, const std::string& operation) {
  for (const auto& line : ProtobufLogCapture::captured())
    if (line.find(fieldName) != std::string::npos && line.find(operation) != std::string::npos)
      return true;
  return false;
}

// Calls name(i) for i from 0 to n-1 and joins the results with single spaces, with no leading or
// trailing space. For example, names a, b, c give "a b c". An n of zero or less gives an empty
// string. Wrapping each result in std::string lets the callback return either std::string or const
// char*.
template <typename Fn>
std::string joined(int n, Fn name) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(name(i));
  return out;
}

// Top-level message names of the file, in declaration order, which is the order message_type(i)
// walks.
std::string messageNames(const pb::FileDescriptor* f) {
  return joined(f->message_type_count(), [f](int i) { return f->message_type(i)->name(); });
}

// Only the types nested directly in d, not deeper ones. Map fields add their generated entry types
// here, as the Configuration check further down shows with AssignmentsEntry.
std::string nestedNames(const pb::Descriptor* d) {
  return joined(d->nested_type_count(), [d](int i) { return d->nested_type(i)->name(); });
}

// Enums declared inside the message d, not enums declared at file level.
std::string enumNames(const pb::Descriptor* d) {
  return joined(d->enum_type_count(), [d](int i) { return d->enum_type(i)->name(); });
}

// "NAME=number" for every value, in declaration order.
std::string enumValues(const pb::EnumDescriptor* e) {
  return joined(e->value_count(), [e](int i) {
    // Numbers are printed in decimal. Because of this, an enum whose numbers do not match their
    // positions is caught even when all its names are right.
    return e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  });
}

// Field names in declaration order, which can differ from field-number order.
std::string fieldNames(const pb::Descriptor* d) {
  return joined(d->field_count(), [d](int i) { return d->field(i)->name(); });
}

// Only types linked into this binary are in the generated pool. An unknown full name gives null.
const pb::Descriptor* message(const char* fullName) {
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
}

// Null when either the message or the field is not found. Callers check the result with ASSERT_NE
// before they use it.
const pb::FieldDescriptor* field(const char* messageName, const char* fieldName) {
  const auto* d = message(messageName);
  return d == nullptr ? nullptr : d->FindFieldByName(fieldName);
}

// ---------------------------------------------------------------------------
// Onboard profile records

TEST(ProfilesSchemaIprofile, BuiltRecordsSerializeToTheDocumentedBytes) {
  // The expected bytes follow the protobuf wire format. Each key byte is the field number times 8
  // plus the wire type, so 08 is field 1 varint, 12 is field 2 length-delimited and 18 is field 3
  // varint. Varints hold 7 bits per byte, low group first. For example, 300 is 0b100101100: the
  // low seven bits 0x2C with the continue bit set give AC, and the remaining 2 gives 02.
  checkBuildCases({
      {"DataSync store", make<ip::DataSync>([](auto& m) {
         // Output "08 02 12 03 61 62 63": action is field 1 with value 2, and profile_id is field
         // 2 with length 3. Enum numbers come from the DataSync descriptor check below, where
         // STORE is 2.
         m.set_action(ip::DataSync::STORE);
         m.set_profile_id("abc");
       }),
       "08 02 12 03 61 62 63"},
      {"OnboardStoreRequest activate only",
       make<ip::OnboardStoreRequest>([](auto& m) { m.set_activate_profile(true); }), "18 01"},
      {"Data checksum maximum", make<ip::Data>([](auto& m) { m.set_checksum(4294967295u); }),
       "10 FF FF FF FF 0F"},
      {"Data checksum 300", make<ip::Data>([](auto& m) { m.set_checksum(300); }), "10 AC 02"},
      {"Data checksum 0 is not written", make<ip::Data>([](auto& m) { m.set_checksum(0); }), ""},
      {"Data all fields", make<ip::Data>([](auto& m) {
         m.set_uuid("u");
         // Checksum is field 2 as a varint. 4294967295 needs 32 bits, which spread over five 7-bit
         // groups give FF FF FF FF 0F. A checksum of 0 is the proto3 default and writes nothing,
         // as the row above shows.
         m.set_checksum(1);
         m.set_profile_id("p");
       }),
       "0A 01 75 10 01 1A 01 70"},
      {"OnboardProfileState all fields", make<ip::OnboardProfileState>([](auto& m) {
         // The fields are written as type 1, state 2, profile_id 3 and profile_name 4. VOLATILE
         // and ACTIVATING are both 2 in their own enums.
         m.set_type(ip::OnboardProfileState::VOLATILE);
         m.set_state(ip::OnboardProfileState::ACTIVATING);
         m.set_profile_id("p");
         m.set_profile_name("n");
       }),
       "08 02 10 02 1A 01 70 22 01 6E"},
      {"OnboardProfileState negative state", make<ip::OnboardProfileState>([](auto& m) {
         // Enums go on the wire as sign-extended 64-bit varints, so -1 always takes ten bytes,
         // nine FF and a final 01.
         m.set_state(static_cast<ip::OnboardProfileState::State>(-1));
       }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"OnboardProfileList with one empty element",
       make<ip::OnboardProfileList>([](auto& m) { m.add_profiles(); }), "0A 00"},
      // Name and id stand in opposite order in these two records.
      {"ImportedProfile name is 1, id is 2", make<ip::ImportedProfile>([](auto& m) {
         // ImportedProfile puts the name at field 1 and the id at field 2, while
         // OnboardStoreRequest below does the opposite. Swapping the setters does not change the
         // byte order, because the bytes follow field numbers.
         m.set_profile_name("n");
         m.set_profile_id("i");
       }),
       "0A 01 6E 12 01 69"},
      {"OnboardStoreRequest id is 1, name is 2", make<ip::OnboardStoreRequest>([](auto& m) {
         m.set_profile_id("i");
         m.set_profile_name("n");
       }),
       "0A 01 69 12 01 6E"},
      {"OnboardProfileNameUpdate keeps order", make<ip::OnboardProfileNameUpdate>([](auto& m) {
         // Repeated elements keep the order in which they were added. The first element holds id
         // "b" as field 1 (0A 01 62), the second holds name "a" as field 2 (12 01 61), and each is
         // wrapped as outer field 1 of length 3.
         m.add_profiles()->set_id("b");
         m.add_profiles()->set_name("a");
       }),
       "0A 03 0A 01 62 0A 03 12 01 61"},
  });
}

// Parsing followed by writing is not the identity. Known fields come out in field-number order,
// booleans become 01, and fields that do not fit the schema come out after the known ones in the
// order they were read.
TEST(ProfilesSchemaIprofile, ParsedBytesAreWrittenBackAsDocumented) {
  // In "F8 01 01", the key varint F8 01 is 0x78 + 128 = 248, which is field 31 with wire type 0.
  // Data declares no such field, so it is kept as unknown. In "08 05", field 1 is the uuid string
  // but arrives as a varint, so it is kept as unknown too.
  checkRoundTrips({
      {"quor.protocol.iprofile.OnboardProfileState", "", ""},
      // Open enums keep numbers they do not name, negative ones too.
      {"quor.protocol.iprofile.OnboardProfileState", "10 07", "10 07"},
      {"quor.protocol.iprofile.OnboardProfileState", "08 09", "08 09"},
      {"quor.protocol.iprofile.DataSync", "08 FF FF FF FF FF FF FF FF FF 01",
       "08 FF FF FF FF FF FF FF FF FF 01"},
      // Any non-zero varint is true, written back as 01.
      {"quor.protocol.iprofile.OnboardStoreRequest", "18 05", "18 01"},
      {"quor.protocol.iprofile.OnboardProfileList", "0A 00", "0A 00"},
      {"quor.protocol.iprofile.OnboardProfileList", "0A 02 10 03 0A 00 0A 02 10 03",
       "0A 02 10 03 0A 00 0A 02 10 03"},
      // A defined number with the wrong wire type, and an undefined number,
      // are kept apart and written after the known fields.
      {"quor.protocol.iprofile.Data", "08 05 0A 01 61", "0A 01 61 08 05"},
      {"quor.protocol.iprofile.Data", "F8 01 01 0A 01 61", "0A 01 61 F8 01 01"},
      // Invalid UTF-8 in any text fails the parse, also inside a list element.
      {"quor.protocol.iprofile.Data", "0A 01 FF", nullptr},
      {"quor.protocol.iprofile.Data", "1A 01 FF", nullptr},
      {"quor.protocol.iprofile.DataSync", "12 01 FF", nullptr},
      {"quor.protocol.iprofile.ImportedProfile", "0A 01 FF", nullptr},
      {"quor.protocol.iprofile.OnboardProfileState", "22 01 FF", nullptr},
      {"quor.protocol.iprofile.OnboardStoreRequest", "12 01 FF", nullptr},
      {"quor.protocol.iprofile.OnboardProfileList", "0A 03 1A 01 FF", nullptr},
      {"quor.protocol.iprofile.OnboardProfileNameUpdate", "0A 03 12 01 FF", nullptr},
  });
}

// A proto3 enum that is not set reads as its zero value. Each enum here names that value as some
// kind of INVALID.
TEST(ProfilesSchemaIprofile, UnsetEnumsReadAsInvalidAndListsAppend) {
  ip::DataSync sync;
  // The empty string is a valid encoding of a message with every field at its default.
  ASSERT_TRUE(sync.ParseFromString(""));
  EXPECT_EQ(sync.action(), ip::DataSync::ACTION_INVALID);
  ip::OnboardProfileState state;
  ASSERT_TRUE(state.ParseFromString(""));
  EXPECT_EQ(state.type(), ip::OnboardProfileState::TYPE_INVALID);
  EXPECT_EQ(state.state(), ip::OnboardProfileState::STATE_INVALID);

  ip::OnboardProfileList target;
  target.add_profiles()->set_profile_id("a");
  ip::OnboardProfileList source;
  source.add_profiles()->set_profile_id("b");
  source.add_profiles()->set_profile_id("a");
  // MergeFrom appends the source's repeated elements after the target's, in source order, with no
  // removal of duplicates. That is why the second "a" survives at index 2.
  target.MergeFrom(source);
  ASSERT_EQ(target.profiles_size(), 3);
  EXPECT_EQ(target.profiles(0).profile_id(), "a");
  EXPECT_EQ(target.profiles(1).profile_id(), "b");
  EXPECT_EQ(target.profiles(2).profile_id(), "a");
}

TEST(ProfilesSchemaIprofile, DescriptorHasTheDeclaredShape) {
  const auto* file = ip::Data::descriptor()->file();
  EXPECT_EQ(messageNames(file),
            "Data DataSync ImportedProfile OnboardProfileState OnboardProfileList "
            "OnboardStoreRequest OnboardProfileNameUpdate");
  // With no enums at file level, every enum of the schema lives inside a message, which is why the
  // accessors take names like DataSync_Action_descriptor.
  EXPECT_EQ(file->enum_type_count(), 0);
  // The file imports nothing. The cards schema refers to iprofile.Data, not the other way round.
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(enumValues(ip::DataSync_Action_descriptor()), "ACTION_INVALID=0 DISCARD=1 STORE=2");
  EXPECT_EQ(enumNames(ip::OnboardProfileState::descriptor()), "Type State");
  EXPECT_EQ(enumValues(ip::OnboardProfileState_Type_descriptor()),
            "TYPE_INVALID=0 ONBOARD=1 VOLATILE=2");
  EXPECT_EQ(enumValues(ip::OnboardProfileState_State_descriptor()),
            "STATE_INVALID=0 INACTIVE=1 ACTIVATING=2 ACTIVE=3");
  // Found by position: index 6 is the seventh name in the list above, OnboardProfileNameUpdate.
  // Reordering the messages in the schema moves this check to another type.
  EXPECT_EQ(nestedNames(file->message_type(6)), "Profile");
  EXPECT_EQ(fieldNames(ip::OnboardProfileNameUpdate_Profile::descriptor()), "id name");
  // The list's elements are OnboardProfileState records. This is why the list round trip with "1A
  // 01 FF" inside an element fails on that state's field 3, profile_id.
  EXPECT_EQ(ip::OnboardProfileList::descriptor()->field(0)->message_type(),
            ip::OnboardProfileState::descriptor());
  // No bytes fields: every text is checked as UTF-8.
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* d = file->message_type(i);
    // No oneofs either, so every field of these records is set on its own.
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->name();
    for (int j = 0; j < d->field_count(); ++j)
      EXPECT_NE(d->field(j)->type(), pb::FieldDescriptor::TYPE_BYTES) << d->field(j)->full_name();
  }
}

// ---------------------------------------------------------------------------
// Settings cards

TEST(ProfilesSchemaCards, BuiltCardsSerializeToTheDocumentedBytes) {
  // Oneof members are written whenever one is set, even when the member is empty. Singular proto3
  // fields at their defaults are skipped. For mouse_settings, 23 × 8 + 2 = 186 = 0xBA, which as a
  // varint is BA 01, followed by length 00.
  checkBuildCases({
      {"all-default card", make<cards::Card>([](auto&) {}), ""},
      {"empty member is written", make<cards::Card>([](auto& m) { m.mutable_mouse_settings(); }),
       "BA 01 00"},
      {"singular fields, then the member", make<cards::Card>([](auto& m) {
         // The setters run in reverse order, but the output follows field numbers: id 1, attribute
         // 3 (ACOUSTICS = 2), read_only 5, then acoustics at 21 × 8 + 2 = 170, which gives AA 01
         // 00.
         m.mutable_acoustics();
         m.set_read_only(true);
         m.set_attribute(cards::Card::ACOUSTICS);
         m.set_id("abc");
       }),
       "0A 03 61 62 63 18 02 28 01 AA 01 00"},
      {"every singular field", make<cards::Card>([](auto& m) {
         // The keys prove the numbers: id 1, name 2, attribute 3, category 4, read_only 5,
         // application_id 10 (0x52), profile_id 11 (0x5A), device_signature 12 (0x62). Attribute
         // 54 shows as 0x36.
         m.set_device_signature("f");
         m.set_profile_id("e");
         m.set_application_id("d");
         m.set_read_only(true);
         m.set_category("c");
         // 54 lies past the last named Attribute number, 53, in the table below. An open enum
         // still stores it and writes it out.
         m.set_attribute(static_cast<cards::Card::Attribute>(54));
         m.set_name("b");
         m.set_id("a");
       }),
       "0A 01 61 12 01 62 18 36 22 01 63 28 01 52 01 64 5A 01 65 62 01 66"},
      {"negative attribute",
       make<cards::Card>([](auto& m) { m.set_attribute(static_cast<cards::Card::Attribute>(-1)); }),
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"attribute INVALID is not written",
       make<cards::Card>([](auto& m) { m.set_attribute(cards::Card::INVALID); }), ""},
      {"member 20", make<cards::Card>([](auto& m) { m.mutable_macro(); }), "A2 01 00"},
      {"member 32", make<cards::Card>([](auto& m) { m.mutable_pedal_settings(); }), "82 02 00"},
      {"member 64", make<cards::Card>([](auto& m) { m.mutable_webcam_microphone_settings(); }),
       "82 04 00"},
      {"member 71", make<cards::Card>([](auto& m) { m.mutable_microphone_preset(); }), "BA 04 00"},
      {"onboard profile data member",
       make<cards::Card>([](auto& m) { m.mutable_iprofile_settings()->set_uuid("u"); }),
       "9A 04 03 0A 01 75"},
      {"report rate member",
       make<cards::Card>([](auto& m) { m.mutable_report_rate()->set_value(1000); }),
       "AA 04 03 08 E8 07"},
      // Attribute and member are independent of each other.
      {"attribute of another kind than the member", make<cards::Card>([](auto& m) {
         // EQUALIZER is 3 and the member is mouse_settings. Nothing in the generated code ties the
         // attribute to the member kind.
         m.set_attribute(cards::Card::EQUALIZER);
         m.mutable_mouse_settings();
       }),
       "18 03 BA 01 00"},
      {"switching members keeps the last", make<cards::Card>([](auto& m) {
         // Calling a second member's mutable accessor clears the first, so only macro, field 20
         // (A2 01), is written.
         m.mutable_equalizer();
         m.mutable_macro();
       }),
       "A2 01 00"},
      {"Collection of two empty cards", make<cards::Card::Collection>([](auto& m) {
         // Each empty card is still written as its own length-0 record under field 1.
         m.add_cards();
         m.add_cards();
       }),
       "0A 00 0A 00"},
      {"Collection.Update writes empty ids", make<cards::Card::Collection::Update>([](auto& m) {
         // Update writes added_ids 1, removed_ids 2, updated_cards 5 and skip_apply 6. Empty
         // strings in repeated fields are written, unlike an empty singular string.
         m.set_skip_apply(true);
         m.add_added_ids("");
         m.add_removed_ids("");
         m.add_updated_cards();
       }),
       "0A 00 12 00 2A 00 30 01"},
      {"List", make<cards::Card::List>([](auto& m) {
         // Repeated strings keep insertion order and keep empty entries, so the list gives 0A 01
         // 61 followed by 0A 00.
         m.add_ids("a");
         m.add_ids("");
       }),
       "0A 01 61 0A 00"},
      {"Id", make<cards::Card::Id>([](auto& m) { m.set_id("x"); }), "0A 01 78"},
      {"Filter, profile before application", make<cards::Card::Filter>([](auto& m) {
         // Filter numbers its fields ids 1, profile_id 2, application_id 3, device_signature 4,
         // attribute 5. Card puts application_id at 10 before profile_id at 11, so the two records
         // order these fields differently on the wire.
         m.set_attribute(static_cast<cards::Card::Attribute>(54));
         m.set_device_signature("d");
         m.set_application_id("a");
         m.set_profile_id("p");
         m.add_ids("i");
       }),
       "0A 01 69 12 01 70 1A 01 61 22 01 64 28 36"},
      {"FilteredCollection with an empty filter",
       make<cards::Card::FilteredCollection>([](auto& m) { m.mutable_filter(); }), "0A 00"},
      {"FilteredCollection without filter",
       make<cards::Card::FilteredCollection>([](auto& m) { m.add_cards(); }), "12 00"},
  });
}

TEST(ProfilesSchemaCards, ParsedCardsAreWrittenBackAsDocumented) {
  // Key varints in these rows: B2 01 is 178, field 22; C2 02 is 322, field 40; EA 02 is 362, field
  // 45; A0 01 is 160, field 20 with wire type 0. A varint under a member's number does not match
  // the member's message type, so it stays unknown and is written after the known fields.
  checkRoundTrips({
      {"quor.protocol.cards.Card", "", ""},
      // The last member read wins.
      {"quor.protocol.cards.Card", "B2 01 00 BA 01 00", "BA 01 00"},
      // 40 and 45 lie in the oneof's range but belong to no member.
      {"quor.protocol.cards.Card", "C2 02 00 BA 01 00", "BA 01 00 C2 02 00"},
      {"quor.protocol.cards.Card", "EA 02 01 61", "EA 02 01 61"},
      // A member's number with a varint is no member.
      {"quor.protocol.cards.Card", "B2 01 00 A0 01 05", "B2 01 00 A0 01 05"},
      {"quor.protocol.cards.Card", "A0 01 05 B2 01 00", "B2 01 00 A0 01 05"},
      {"quor.protocol.cards.Card", "18 13", "18 13"},
      {"quor.protocol.cards.Card", "18 18", "18 18"},
      {"quor.protocol.cards.Card", "18 36", "18 36"},
      {"quor.protocol.cards.Card", "28 07", "28 01"},
      {"quor.protocol.cards.Card.Filter", "28 36", "28 36"},
      {"quor.protocol.cards.Card.FilteredCollection", "0A 00", "0A 00"},
      {"quor.protocol.cards.Card.FilteredCollection", "", ""},
      // Invalid UTF-8 anywhere in a card fails the parse of its container;
      // so does a member whose own parse fails.
      {"quor.protocol.cards.Card", "0A 01 FF", nullptr},
      {"quor.protocol.cards.Card", "9A 04 03 0A 01 FF", nullptr},
      {"quor.protocol.cards.Card.Collection", "0A 03 62 01 FF", nullptr},
      {"quor.protocol.cards.Card.Collection.Update", "0A 03 12 01 FF", nullptr},
      {"quor.protocol.cards.Card.Collection.Update", "2A 01 FF", nullptr},
      {"quor.protocol.cards.Card.List", "0A 01 FF", nullptr},
      {"quor.protocol.cards.Card.Id", "0A 01 FF", nullptr},
      {"quor.protocol.cards.Card.Filter", "1A 01 FF", nullptr},
      {"quor.protocol.cards.Card.FilteredCollection", "0A 03 22 01 FF", nullptr},
  });
}

// settings_case() returns the field number of the member that is set. Here it is 23, the last
// member in "B2 01 00 BA 01 00", because the earlier equalizer member is cleared when
// mouse_settings is read.
TEST(ProfilesSchemaCards, OneofSwitchesAndMergesLikeTheWireSays) {
  cards::Card card;
  ASSERT_TRUE(card.ParseFromString(fromHex("B2 01 00 BA 01 00")));
  EXPECT_EQ(card.settings_case(), cards::Card::kMouseSettings);
  EXPECT_EQ(card.settings_case(), 23);
  EXPECT_TRUE(card.has_mouse_settings());
  EXPECT_FALSE(card.has_equalizer());
  card.clear_settings();
  EXPECT_EQ(card.settings_case(), cards::Card::SETTINGS_NOT_SET);
  // NOT_SET is 0, which no field number can be, so a 0 case always means no member is set.
  EXPECT_EQ(cards::Card::SETTINGS_NOT_SET, 0);

  cards::Card target;
  target.set_read_only(true);
  target.set_attribute(cards::Card::EQUALIZER);
  target.set_name("kept");
  target.mutable_equalizer();

  // Defaults in the source change nothing; no member leaves the target's.
  cards::Card emptySource;
  emptySource.set_id("new");
  // Proto3 MergeFrom copies a singular field only when the source's value is not the default. Only
  // the non-empty id reaches the target; read_only, attribute, name and the equalizer member stay
  // as they were.
  target.MergeFrom(emptySource);
  EXPECT_TRUE(target.read_only());
  EXPECT_EQ(target.attribute(), cards::Card::EQUALIZER);
  EXPECT_EQ(target.name(), "kept");
  EXPECT_EQ(target.id(), "new");
  EXPECT_TRUE(target.has_equalizer());

  // A member of another kind replaces the target's.
  cards::Card other;
  other.mutable_iprofile_settings()->set_profile_id("p");
  // A different member kind in the source clears the target's member and takes its place. Singular
  // fields outside the oneof are untouched, as read_only shows.
  target.MergeFrom(other);
  EXPECT_EQ(target.settings_case(), cards::Card::kIprofileSettings);
  EXPECT_EQ(target.iprofile_settings().profile_id(), "p");
  EXPECT_TRUE(target.read_only());

  // The same member twice merges: the later singular field wins.
  ASSERT_TRUE(
      card.ParseFromString(fromHex("9A 04 05 0A 01 75 10 01 9A 04 03 1A 01 70 9A 04 02 10 02")));
  // The three field-67 records merge in order: the first gives uuid "u" and checksum 1, the second
  // adds profile_id "p", and the third sets checksum to 2, replacing the 1.
  EXPECT_EQ(card.iprofile_settings().uuid(), "u");
  EXPECT_EQ(card.iprofile_settings().checksum(), 2u);
  EXPECT_EQ(card.iprofile_settings().profile_id(), "p");

  cards::Card::FilteredCollection filtered;
  ASSERT_TRUE(filtered.ParseFromString(fromHex("0A 00")));
  // "0A 00" is an empty filter message, and being present on the wire is enough to make has_filter
  // true.
  EXPECT_TRUE(filtered.has_filter());
  // ParseFromString clears the message before parsing, so the presence from the previous parse
  // does not survive.
  ASSERT_TRUE(filtered.ParseFromString(""));
  EXPECT_FALSE(filtered.has_filter());
}

// Each member of `settings`: field number and message type.
struct MemberRow {
  // Field number expected for the member at this row's position in the oneof.
  int number;
  const char* name;
  // Full message type name, matched against member->message_type()->full_name().
  const char* type;
};

// Rows are in the oneof's declaration order, and the descriptor test compares them by position.
// Numbers 40 and 45 are left out, which matches the round-trip rows where those numbers stay
// unknown.
const std::vector<MemberRow> kCardMembers = {
    {20, "macro", "quor.protocol.macros.Macro"},
    {21, "acoustics", "quor.protocol.audio.Acoustics"},
    {22, "equalizer", "quor.protocol.audio.Equalizer"},
    {23, "mouse_settings", "quor.protocol.mouse.Settings"},
    {24, "disable_keys_settings", "quor.protocol.keyboard.DisableKeys"},
    {25, "firmware_lighting_settings", "quor.protocol.firmware_lighting.CardSettings.Firmware"},
    {26, "software_lighting_settings", "quor.protocol.software_lighting.CardSettings"},
    {27, "sync_lighting_settings", "quor.protocol.firmware_lighting.CardSettings.Sync"},
    {28, "camera_settings", "quor.protocol.webcam.Webcam.CameraSettings"},
    {29, "video_settings", "quor.protocol.webcam.Webcam.VideoSettings"},
    {30, "paddles_settings", "quor.protocol.wheel.PaddlesSettings"},
    {31, "wheel_settings", "quor.protocol.wheel.WheelSettings"},
    {32, "pedal_settings", "quor.protocol.pedals.PedalSettings"},
    {33, "rpm_pattern_settings", "quor.protocol.rpm_indicator.RPMPatternSettings"},
    {34, "hapticore_settings", "quor.protocol.wheel.HapticoreSettings"},
    {35, "pro_equalizer", "quor.protocol.audio.ProEqualizer"},
    {36, "microphone_settings", "quor.protocol.microphone.Settings"},
    {37, "aqua_vox_settings", "quor.protocol.microphone.Aquavox"},
    {38, "aqua_vox_2_settings", "quor.protocol.microphone.Aquavox2"},
    {39, "audio_effects_settings", "quor.protocol.microphone.Effects"},
    {41, "illumination_light_power_settings", "quor.protocol.illumination_light.Power"},
    {42, "illumination_light_color_settings", "quor.protocol.illumination_light.Color"},
    {43, "illumination_light_media_settings", "quor.protocol.illumination_light.Media"},
    {44, "haldemark_equalizer", "quor.protocol.audio.HaldemarkEqualizer"},
    {46, "haldemark_pro_equalizer", "quor.protocol.audio.HaldemarkProEQ"},
    {47, "mouse_sensitivity", "quor.protocol.mouse.Sensitivity"},
    {48, "input_preset", "quor.protocol.input_preset.InputPreset"},
    {49, "input_configuration", "quor.protocol.input_preset.InputPreset.Configuration"},
    {50, "disable_control_settings", "quor.protocol.keyboard.DisableControls"},
    {51, "audio_mixer_settings", "quor.protocol.audio.MixingMatrix"},
    {52, "unified_equalizer_preset", "quor.protocol.audio.UnifiedEqualizer"},
    {53, "haldemark_mixer_mic", "quor.protocol.audio.MixerMic"},
    {54, "disable_controls_preset", "quor.protocol.keyboard.DisableControlsPreset"},
    {55, "reference_gain", "quor.protocol.microphone.ReferenceGain"},
    {56, "reference_automatic_gain_control",
     "quor.protocol.microphone.ReferenceAutomaticGainControl"},
    {57, "lighting_settings", "quor.protocol.lighting.CardSettings"},
    {58, "focus_settings", "quor.protocol.webcam.Webcam.FocusSettings"},
    {59, "image_settings", "quor.protocol.webcam.Webcam.ImageSettings"},
    {60, "crop_settings", "quor.protocol.webcam.Webcam.CropSettings"},
    {61, "exposure_settings", "quor.protocol.webcam.Webcam.ExposureSettings"},
    {62, "analog_preset", "quor.protocol.analog_preset.AnalogPreset"},
    {63, "analog_configuration", "quor.protocol.analog_preset.AnalogPreset.Configuration"},
    {64, "webcam_microphone_settings", "quor.protocol.webcam.Webcam.MicrophoneSettings"},
    {65, "voxarine_preset", "quor.protocol.audio.Voxarine.Parameters"},
    {66, "xq_shifter_handbrake_settings", "quor.protocol.xq_shifter_handbrake.Settings"},
    {67, "iprofile_settings", "quor.protocol.iprofile.Data"},
    {68, "bunny_hopping", "quor.protocol.bunny_hopping.BunnyHopping"},
    {69, "report_rate", "quor.protocol.report_rates.ReportRate"},
    {70, "arc_settings", "quor.protocol.axis_response_curve.EditorSettings"},
    {71, "microphone_preset", "quor.protocol.audio.MicrophonePreset"},
};

// Attribute names by number; the empty names are the unassigned 19 and 24.
const std::vector<std::string> kAttributes = {
    "INVALID",
    "MACRO_PLAYBACK",
    "ACOUSTICS",
    "EQUALIZER",
    "MOUSE_SETTINGS",
    "DISABLE_KEY_SETTINGS",
    "FIRMWARE_LIGHTING_SETTINGS",
    "SOFTWARE_LIGHTING_SETTINGS",
    "SYNC_LIGHTING_SETTINGS",
    "CAMERA_SETTINGS",
    "VIDEO_SETTINGS",
    "WHEEL_SETTINGS",
    "PEDAL_SETTINGS",
    "PRO_EQUALIZER",
    "MICROPHONE_SETTINGS",
    "AQUA_VOX_SETTINGS",
    "HAPTICORE_SETTINGS",
    "AQUA_VOX_2_SETTINGS",
    "AUDIO_EFFECTS_SETTINGS",
    "",
    "ILLUMINATION_LIGHT_POWER_SETTINGS",
    "ILLUMINATION_LIGHT_COLOR_SETTINGS",
    "ILLUMINATION_LIGHT_MEDIA_SETTINGS",
    "HALDEMARK_EQUALIZER",
    "",
    "PADDLES_SETTINGS",
    "RPM_PATTERN_SETTINGS",
    "MOUSE_SETTINGS_ADVANCED",
    "HALDEMARK_PRO_EQ",
    "MOUSE_SENSITIVITY",
    "INPUT_PRESET",
    "INPUT_CONFIGURATION",
    "DISABLE_CONTROLS",
    "AUDIO_MIXING_MATRIX_SETTINGS",
    "UNIFIED_EQUALIZER_PRESET",
    "HALDEMARK_MIXER_MIC",
    "DISABLE_CONTROLS_PRESET",
    "REFERENCE_GAIN",
    "REFERENCE_AUTOMATIC_GAIN_CONTROL",
    "LIGHTING_SETTINGS",
    "FOCUS_SETTINGS",
    "IMAGE_SETTINGS",
    "CROP_SETTINGS",
    "EXPOSURE_SETTINGS",
    "ANALOG_PRESET",
    "ANALOG_CONFIGURATION",
    "WEBCAM_MICROPHONE_SETTINGS",
    "VOXARINE_PRESET",
    "XQ_SHIFTER_HANDBRAKE_SETTINGS",
    "IPROFILE_SETTINGS",
    "BUNNY_HOPPING",
    "STANDALONE_REPORT_RATE",
    "AXIS_RESPONSE_CURVE_SETTINGS",
    "MICROPHONE_PRESET",
};

// Checks names, numbers and order of the Card schema against the tables above, so a renumbered
// member or attribute fails here before any wire data changes.
TEST(ProfilesSchemaCards, DescriptorHasTheDeclaredShape) {
  const auto* card = cards::Card::descriptor();
  const auto* file = card->file();
  EXPECT_EQ(messageNames(file), "Card");
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(nestedNames(card), "Collection List Id Filter FilteredCollection");
  EXPECT_EQ(nestedNames(cards::Card::Collection::descriptor()), "Update");
  EXPECT_EQ(enumNames(card), "Attribute");

  const auto* attribute = cards::Card_Attribute_descriptor();
  // 52 values, and the loop below finds 52 of them among the numbers 0 to 53. Together these prove
  // that no Attribute value has a number outside that range.
  ASSERT_EQ(attribute->value_count(), 52);
  int declared = 0;
  for (int number = 0; number < static_cast<int>(kAttributes.size()); ++number) {
    const auto* value = attribute->FindValueByNumber(number);
    // An empty name marks a number that has no value. FindValueByNumber must return null for it.
    if (kAttributes[number].empty()) {
      EXPECT_EQ(value, nullptr) << number;
      continue;
    }
    ASSERT_NE(value, nullptr) << number;
    EXPECT_EQ(value->name(), kAttributes[number]);
    // declared counts only the numbers that have values, so a matching index means the enum is
    // declared in rising number order with no gaps besides 19 and 24.
    EXPECT_EQ(value->index(), declared++) << "declared in number order: " << number;
  }

  // Singular fields first, the 50 members of `settings` last.
  EXPECT_EQ(card->field_count(), 58);
  // The first eight fields in declaration order are the singular ones. 8 plus the 50 members gives
  // the 58 fields checked above.
  EXPECT_EQ(joined(8, [card](int i) { return card->field(i)->name(); }),
            "id name attribute category read_only application_id profile_id device_signature");
  ASSERT_EQ(card->oneof_decl_count(), 1);
  const auto* settings = card->oneof_decl(0);
  EXPECT_EQ(settings->name(), "settings");
  // The table holds 50 rows: numbers 20 to 71 are 52 numbers, minus 40 and 45.
  ASSERT_EQ(settings->field_count(), static_cast<int>(kCardMembers.size()));
  for (int i = 0; i < settings->field_count(); ++i) {
    const auto* member = settings->field(i);
    // The members take the declaration indices 8 to 57, one after another, right after the
    // singular fields.
    EXPECT_EQ(member->index(), 8 + i);
    EXPECT_EQ(member->number(), kCardMembers[i].number) << member->name();
    EXPECT_EQ(member->name(), kCardMembers[i].name);
    ASSERT_EQ(member->type(), pb::FieldDescriptor::TYPE_MESSAGE) << member->name();
    EXPECT_EQ(member->message_type()->full_name(), kCardMembers[i].type) << member->name();
  }
  // Card, Filter and Slot all point to this one Attribute descriptor, so a value set through one
  // type has the same meaning in the others.
  EXPECT_EQ(card->FindFieldByName("attribute")->enum_type(), attribute);
  EXPECT_EQ(cards::Card::Filter::descriptor()->FindFieldByName("attribute")->enum_type(),
            attribute);
  EXPECT_EQ(fieldNames(cards::Card::Filter::descriptor()),
            "ids profile_id application_id device_signature attribute");
}

// ---------------------------------------------------------------------------
// Slots and card assignments

TEST(ProfilesSchemaSlots, BuiltRecordsSerializeToTheDocumentedBytes) {
  // Slot writes id 1, attribute 2, disabled 3 and default_card 4. Map entries always write both
  // key (field 1) and value (field 2), even when they are empty, as the empty key row shows.
  checkBuildCases({
      {"Slot all fields", make<slots::Slot>([](auto& m) {
         m.set_id("a");
         m.set_attribute(cards::Card::EQUALIZER);
         m.set_disabled(true);
         m.set_default_card("b");
       }),
       "0A 01 61 10 03 18 01 22 01 62"},
      {"Slot all defaults", make<slots::Slot>([](auto&) {}), ""},
      {"Slot negative attribute",
       make<slots::Slot>([](auto& m) { m.set_attribute(static_cast<cards::Card::Attribute>(-1)); }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"Slot.Map one entry",
       make<slots::Slot::Map>([](auto& m) { (*m.mutable_map())["k"].set_id("a"); }),
       "0A 08 0A 01 6B 12 03 0A 01 61"},
      {"Slot.Map empty key and value",
       make<slots::Slot::Map>([](auto& m) { (*m.mutable_map())[""]; }), "0A 04 0A 00 12 00"},
      {"Assignment", make<slots::Assignment>([](auto& m) {
         // Assignment holds two strings: slot_id is 1 and card_id is 2.
         m.set_slot_id("s");
         m.set_card_id("c");
       }),
       "0A 01 73 12 01 63"},
      {"AssignmentMap one entry",
       make<slots::AssignmentMap>([](auto& m) { (*m.mutable_assignments())["s"] = "c"; }),
       "0A 06 0A 01 73 12 01 63"},
      {"AssignmentRequest return_card and profile", make<slots::AssignmentRequest>([](auto& m) {
         // return_card is field 11 (0x58, value 01). profile is field 20, whose key 162 takes two
         // bytes, A2 01.
         m.set_return_card(true);
         m.set_profile("p");
       }),
       "58 01 A2 01 01 70"},
      {"AssignmentRequest empty profile is written", make<slots::AssignmentRequest>([](auto& m) {
         // The empty slot_id is a singular default and is skipped. profile is in the target oneof,
         // so its empty string is written.
         m.set_slot_id("");
         m.set_profile("");
       }),
       "A2 01 00"},
      {"AssignmentRequest other switches", make<slots::AssignmentRequest>([](auto& m) {
         // The four booleans come out as fields 10, 12, 13 and 14, after slot_id 1 and card 2, in
         // field-number order and not in setter order.
         m.set_restore_default(true);
         m.set_skip_apply(true);
         m.set_update_card(true);
         m.set_ignore_effective(true);
         m.mutable_card()->set_id("c");
         m.set_slot_id("s");
       }),
       "0A 01 73 12 03 0A 01 63 50 01 60 01 68 01 70 01"},
      {"AssignmentRequest.List keeps order", make<slots::AssignmentRequest::List>([](auto& m) {
         // A request with no fields set is still written as an empty element, so the list keeps
         // its position.
         m.add_requests()->set_slot_id("s");
         m.add_requests();
       }),
       "0A 03 0A 01 73 0A 00"},
      {"Defaults assignment with an empty card", make<slots::Defaults>([](auto& m) {
         // Defaults.Assignment holds slot_id 1 and a card message at 2. mutable_card alone adds 12
         // 00, and leaving it out drops those bytes, as the next row shows.
         auto* a = m.add_assignments();
         a->set_slot_id("s");
         a->mutable_card();
       }),
       "0A 05 0A 01 73 12 00"},
      {"Defaults assignment without card",
       make<slots::Defaults>([](auto& m) { m.add_assignments()->set_slot_id("s"); }),
       "0A 03 0A 01 73"},
      {"Defaults preset", make<slots::Defaults>([](auto& m) { m.add_presets()->set_id("p"); }),
       "12 03 0A 01 70"},
  });
}

TEST(ProfilesSchemaSlots, ParsedRecordsAreWrittenBackAsDocumented) {
  // Unknown fields are written after known ones in the order they were read: in "98 01 02 78 03",
  // fields 19 and 15 come back unchanged. The bytes 58 02 and 70 FF 01 become 58 01 and 70 01, so
  // fields 11 and 14 are booleans.
  checkRoundTrips({
      {"quor.protocol.slots.Slot", "10 13", "10 13"},
      {"quor.protocol.slots.Slot", "10 18", "10 18"},
      {"quor.protocol.slots.Slot", "18 02", "18 01"},
      // The later entry for a key wins; a missing key or value reads as
      // its default; key and value may come in either order.
      {"quor.protocol.slots.Slot.Map",
       "0A 08 0A 01 6B 12 03 0A 01 61 0A 08 0A 01 6B 12 03 0A 01 62",
       "0A 08 0A 01 6B 12 03 0A 01 62"},
      {"quor.protocol.slots.Slot.Map", "0A 05 12 03 0A 01 61", "0A 07 0A 00 12 03 0A 01 61"},
      {"quor.protocol.slots.Slot.Map", "0A 03 0A 01 6B", "0A 05 0A 01 6B 12 00"},
      {"quor.protocol.slots.Slot.Map", "0A 08 12 03 0A 01 61 0A 01 6B",
       "0A 08 0A 01 6B 12 03 0A 01 61"},
      // Fields inside an entry other than key and value are dropped.
      {"quor.protocol.slots.AssignmentMap", "0A 08 0A 01 73 12 01 63 18 01",
       "0A 06 0A 01 73 12 01 63"},
      {"quor.protocol.slots.AssignmentMap", "0A 06 0A 01 73 12 01 63 0A 06 0A 01 73 12 01 64",
       "0A 06 0A 01 73 12 01 64"},
      {"quor.protocol.slots.AssignmentRequest", "A2 01 00", "A2 01 00"},
      {"quor.protocol.slots.AssignmentRequest", "A2 01 01 61 A2 01 01 62", "A2 01 01 62"},
      // The undefined numbers 3 to 9 and 15 to 19 are kept and written last.
      {"quor.protocol.slots.AssignmentRequest", "A2 01 01 70 18 01 0A 01 73",
       "0A 01 73 A2 01 01 70 18 01"},
      {"quor.protocol.slots.AssignmentRequest", "98 01 02 78 03", "98 01 02 78 03"},
      {"quor.protocol.slots.AssignmentRequest", "58 02 70 FF 01", "58 01 70 01"},
      {"quor.protocol.slots.Defaults", "0A 05 0A 01 73 12 00", "0A 05 0A 01 73 12 00"},
      // Invalid UTF-8 in map keys, string map values and embedded cards.
      {"quor.protocol.slots.Slot", "22 01 FF", nullptr},
      {"quor.protocol.slots.Slot.Map", "0A 05 0A 01 FF 12 00", nullptr},
      {"quor.protocol.slots.Slot.Map", "0A 08 0A 01 6B 12 03 0A 01 FF", nullptr},
      {"quor.protocol.slots.AssignmentMap", "0A 06 0A 01 FF 12 01 63", nullptr},
      {"quor.protocol.slots.AssignmentMap", "0A 06 0A 01 73 12 01 FF", nullptr},
      {"quor.protocol.slots.Assignment", "12 01 FF", nullptr},
      {"quor.protocol.slots.AssignmentRequest", "A2 01 01 FF", nullptr},
      {"quor.protocol.slots.AssignmentRequest", "12 03 0A 01 FF", nullptr},
      {"quor.protocol.slots.AssignmentRequest.List", "0A 05 12 03 0A 01 FF", nullptr},
      {"quor.protocol.slots.Defaults", "0A 05 12 03 0A 01 FF", nullptr},
      {"quor.protocol.slots.Defaults", "12 03 62 01 FF", nullptr},
  });
}

// MergeFrom on a map copies each source entry over the target's entry for the same key, replacing
// it rather than merging it. The target's "k" loses its id and disabled flag and keeps only the
// source's default_card. Keys found on one side only stay or are added.
TEST(ProfilesSchemaSlots, MapMergeReplacesValuesWholeAndTargetFollowsTheProfile) {
  slots::Slot::Map target;
  auto& kept = (*target.mutable_map())["k"];
  kept.set_id("a");
  kept.set_disabled(true);
  (*target.mutable_map())["only-target"].set_id("t");
  slots::Slot::Map source;
  (*source.mutable_map())["k"].set_default_card("b");
  (*source.mutable_map())["only-source"].set_id("s");
  target.MergeFrom(source);
  ASSERT_EQ(target.map_size(), 3);
  EXPECT_EQ(target.map().at("k").id(), "");
  EXPECT_FALSE(target.map().at("k").disabled());
  EXPECT_EQ(target.map().at("k").default_card(), "b");
  EXPECT_EQ(target.map().at("only-target").id(), "t");
  EXPECT_EQ(target.map().at("only-source").id(), "s");

  slots::AssignmentMap assignments;
  (*assignments.mutable_assignments())["a"] = "1";
  slots::AssignmentMap more;
  (*more.mutable_assignments())["a"] = "2";
  (*more.mutable_assignments())["b"] = "3";
  assignments.MergeFrom(more);
  // Key a takes "2" from the source and b is added. Entries come out sorted by key: a → "2", then
  // b → "3".
  EXPECT_EQ(deterministicHex(assignments), hex("0A 06 0A 01 61 12 01 32 0A 06 0A 01 62 12 01 33"));

  slots::AssignmentRequest request;
  EXPECT_EQ(request.target_case(), slots::AssignmentRequest::TARGET_NOT_SET);
  ASSERT_TRUE(request.ParseFromString(fromHex("A2 01 00")));
  EXPECT_EQ(request.target_case(), slots::AssignmentRequest::kProfile);
  // The oneof case is the field number of profile, 20.
  EXPECT_EQ(request.target_case(), 20);
  slots::AssignmentRequest merged;
  // Merging copies the oneof member even though its value is the empty string, because presence in
  // a oneof does not depend on the value.
  merged.MergeFrom(request);
  EXPECT_EQ(merged.target_case(), slots::AssignmentRequest::kProfile);
  merged.clear_target();
  // With the only set member cleared and every other field at its default, nothing is written.
  EXPECT_EQ(deterministicHex(merged), "");
}

// Map fields get generated entry types named from the field name plus "Entry", nested in the
// owning message: field map gives MapEntry, field assignments gives AssignmentsEntry.
TEST(ProfilesSchemaSlots, DescriptorHasTheDeclaredShape) {
  const auto* file = slots::Slot::descriptor()->file();
  EXPECT_EQ(messageNames(file), "Slot Assignment AssignmentMap AssignmentRequest Defaults");
  EXPECT_EQ(enumValues(slots::Slot_Format_descriptor()),
            "INVALID_FORMAT=0 LEGACY=1 MODEL=2 UNIQUE=3 DISTINCT=4");
  EXPECT_EQ(nestedNames(slots::Slot::descriptor()), "Map");
  EXPECT_EQ(slots::Slot::descriptor()->FindFieldByName("attribute")->enum_type(),
            cards::Card_Attribute_descriptor());

  const auto* map = slots::Slot::Map::descriptor()->FindFieldByName("map");
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(map->is_map());
  EXPECT_EQ(map->message_type()->full_name(), "quor.protocol.slots.Slot.Map.MapEntry");
  // Map values in Slot.Map are whole Slot records, which is why a later entry for the same key
  // replaces the whole Slot.
  EXPECT_EQ(map->message_type()->map_value()->message_type(), slots::Slot::descriptor());
  const auto* assignments = slots::AssignmentMap::descriptor()->field(0);
  ASSERT_TRUE(assignments->is_map());
  EXPECT_EQ(assignments->message_type()->full_name(),
            "quor.protocol.slots.AssignmentMap.AssignmentsEntry");
  EXPECT_EQ(assignments->message_type()->map_value()->type(), pb::FieldDescriptor::TYPE_STRING);

  const auto* request = slots::AssignmentRequest::descriptor();
  EXPECT_EQ(nestedNames(request), "List");
  ASSERT_EQ(request->oneof_decl_count(), 1);
  EXPECT_EQ(request->oneof_decl(0)->name(), "target");
  ASSERT_EQ(request->oneof_decl(0)->field_count(), 1);
  // The target oneof has a single member, profile. Its case is used only to tell whether a profile
  // was sent, even an empty one.
  EXPECT_EQ(request->oneof_decl(0)->field(0)->name(), "profile");
  EXPECT_EQ(request->FindFieldByName("card")->message_type(), cards::Card::descriptor());

  EXPECT_EQ(nestedNames(slots::Defaults::descriptor()), "Assignment");
  // Two different Assignment types: slots.Assignment holds a card_id string at field 2, while
  // Defaults.Assignment holds a Card message there, so bytes of one do not parse as the other.
  EXPECT_NE(slots::Defaults::Assignment::descriptor(), slots::Assignment::descriptor());
  EXPECT_EQ(slots::Defaults::Assignment::descriptor()->field(1)->message_type(),
            cards::Card::descriptor());
  // Field index 1 of Defaults is presets, a list of Card records.
  EXPECT_EQ(slots::Defaults::descriptor()->field(1)->message_type(), cards::Card::descriptor());
}

// ---------------------------------------------------------------------------
// Unified profiles: activities, statuses, conditions and configurations

TEST(ProfilesSchemaUnified, BuiltActivityRecordsSerializeToTheDocumentedBytes) {
  // ModeStatus's mode is field 1, and STANDARD_MODE is 0, so it is not written. StatusData keeps
  // type at 1 and its oneof members at 2 to 6, and a set member is written even at 0, false or "".
  // Map entries write the enum value even when it is 0, and keys come out in byte order, so "a",
  // "ab", "b".
  checkBuildCases({
      {"ModeStatus standard is empty",
       make<up::ModeStatus>([](auto& m) { m.set_mode(up::STANDARD_MODE); }), ""},
      {"ModeStatus manual", make<up::ModeStatus>([](auto& m) { m.set_mode(up::MANUAL_MODE); }),
       "08 01"},
      {"ModeStatus locked", make<up::ModeStatus>([](auto& m) { m.set_mode(up::LOCKED_MODE); }),
       "08 02"},
      {"LegacyMigration failed",
       make<up::LegacyMigration>([](auto& m) { m.set_state(up::LegacyMigration::FAILED); }),
       "08 04"},
      {"StatusData type and int", make<up::StatusData>([](auto& m) {
         // type is field 1 and comes out before int_value (field 3, 18 05), even though it is set
         // second.
         m.set_int_value(5);
         m.set_type("x");
       }),
       "0A 01 78 18 05"},
      {"StatusData int 0 is written", make<up::StatusData>([](auto& m) { m.set_int_value(0); }),
       "18 00"},
      {"StatusData int -1", make<up::StatusData>([](auto& m) { m.set_int_value(-1); }),
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"StatusData int max", make<up::StatusData>([](auto& m) { m.set_int_value(2147483647); }),
       "18 FF FF FF FF 07"},
      {"StatusData bool false is written",
       make<up::StatusData>([](auto& m) { m.set_bool_value(false); }), "20 00"},
      {"StatusData empty string is written",
       make<up::StatusData>([](auto& m) { m.set_string_value(""); }), "12 00"},
      {"StatusData double 1.5", make<up::StatusData>([](auto& m) { m.set_double_value(1.5); }),
       "29 00 00 00 00 00 00 F8 3F"},
      {"StatusData empty object is written",
       make<up::StatusData>([](auto& m) { m.mutable_json_value(); }), "32 00"},
      {"StatusData string then int keeps int", make<up::StatusData>([](auto& m) {
         // Both values sit in one oneof, so setting int_value drops the string and only 18 01
         // remains.
         m.set_string_value("s");
         m.set_int_value(1);
       }),
       "18 01"},
      {"ActivityStateMap active",
       make<up::ActivityStateMap>([](auto& m) { (*m.mutable_activities())["a"] = up::ACTIVE; }),
       "0A 05 0A 01 61 10 01"},
      {"ActivityStateMap default value is written", make<up::ActivityStateMap>([](auto& m) {
         (*m.mutable_activities())["a"] = up::INVALID_STATE;
       }),
       "0A 05 0A 01 61 10 00"},
      {"ActivityStateMap negative value", make<up::ActivityStateMap>([](auto& m) {
         (*m.mutable_activities())["a"] = static_cast<up::ActivityState>(-1);
       }),
       "0A 0E 0A 01 61 10 FF FF FF FF FF FF FF FF FF 01"},
      {"ActivityStateMap in key order", make<up::ActivityStateMap>([](auto& m) {
         (*m.mutable_activities())["b"] = up::ACTIVE;
         (*m.mutable_activities())["a"] = up::INACTIVE;
         (*m.mutable_activities())["ab"] = up::REMOVED;
       }),
       "0A 05 0A 01 61 10 02 0A 06 0A 02 61 62 10 05 0A 05 0A 01 62 10 01"},
      {"StatusDataMap empty value is written",
       make<up::StatusDataMap>([](auto& m) { (*m.mutable_statuses())["a"]; }),
       "0A 05 0A 01 61 12 00"},
      {"ActivityStateChangeMap", make<up::ActivityStateChangeMap>([](auto& m) {
         (*m.mutable_activity_state_change())["a"].set_type(up::STANDARD);
       }),
       "0A 07 0A 01 61 12 02 10 01"},
      {"ActivityDataMap", make<up::ActivityDataMap>([](auto& m) {
         (*m.mutable_activities())["a"].set_state(up::ACTIVE);
       }),
       "0A 07 0A 01 61 12 02 10 01"},
      {"ParentingRulesData with default child 0",
       make<up::ActivityData::ParentingRulesData>([](auto& m) {
         // child_order is packed: one field-2 record of length 3 holding 1 and 300 (AC 02).
         // default_child is a proto3 optional, so an explicit 0 is written as 18 00. DEFAULT_CHILD
         // is 2.
         m.set_activation_behavior(up::ActivityData::ParentingRulesData::DEFAULT_CHILD);
         m.add_child_order(1);
         m.add_child_order(300);
         m.set_default_child(0);
       }),
       "08 02 12 03 01 AC 02 18 00"},
      {"ParentingRulesData default child maximum",
       make<up::ActivityData::ParentingRulesData>(
           [](auto& m) { m.set_default_child(4294967295u); }),
       "18 FF FF FF FF 0F"},
      {"ParentingRulesData without default child",
       make<up::ActivityData::ParentingRulesData>([](auto& m) {
         // clear_default_child removes the value and its presence, so nothing is written.
         m.set_default_child(3);
         m.clear_default_child();
       }),
       ""},
      {"SetActivity present empty parent",
       make<up::SetActivity>([](auto& m) { m.set_parent_id(""); }), "12 00"},
      {"SetActivity data and parent", make<up::SetActivity>([](auto& m) {
         // activity_data is field 1 and parent_id is field 2. An optional parent_id set to "" is
         // written as 12 00, as the row above shows.
         m.set_parent_id("p");
         m.mutable_activity_data()->set_activity_id("a");
       }),
       "0A 03 0A 01 61 12 01 70"},
      {"NavigationCommand go to empty id", make<up::NavigationCommand>([](auto& m) {
         // GO_TO is 5. activity_id is optional field 3, so the empty id is still written as 1A 00.
         m.set_action(up::GO_TO);
         m.set_activity_id("");
       }),
       "08 05 1A 00"},
      {"NavigationCommand home order 0", make<up::NavigationCommand>([](auto& m) {
         // HOME is 7. The optional order, field 2, is written even as 0.
         m.set_action(up::HOME);
         m.set_order(0);
       }),
       "08 07 10 00"},
      {"NavigationCommand order and id", make<up::NavigationCommand>([](auto& m) {
         // action stays at its default and is skipped. order 300 is written as 10 AC 02.
         m.set_activity_id("x");
         m.set_order(300);
       }),
       "10 AC 02 1A 01 78"},
      {"ActivityStateInfo negative time", make<up::ActivityStateInfo>([](auto& m) {
         m.set_state(up::ACTIVE);
         // timestamp_ms takes -1 as a ten-byte varint, the same width as a negative enum.
         m.set_timestamp_ms(-1);
       }),
       "08 01 10 FF FF FF FF FF FF FF FF FF 01"},
      {"ActivityData disabled only",
       make<up::ActivityData>([](auto& m) { m.set_is_disabled(true); }), "30 01"},
      {"ActivityData not disabled is empty",
       make<up::ActivityData>([](auto& m) { m.set_is_disabled(false); }), ""},
      {"ActivityData present empty metadata",
       make<up::ActivityData>([](auto& m) { m.mutable_metadata(); }), "12 00"},
      {"ActivityData every field", make<up::ActivityData>([](auto& m) {
         // The bytes fix the numbers: activity_id 1, type 3, activation_conditionals 4 (operator
         // OR = 1), deactivation_conditionals 5 (AND = 2), is_disabled 6, parenting_rules 7 (NONE
         // = 1).
         m.mutable_parenting_rules()->set_activation_behavior(
             up::ActivityData::ParentingRulesData::NONE);
         m.mutable_deactivation_conditionals()->set_logical_operator(up::AND);
         m.mutable_activation_conditionals()->set_logical_operator(up::OR);
         m.set_type(up::STANDARD);
         m.set_activity_id("a");
       }),
       "0A 01 61 18 01 22 02 08 01 2A 02 08 02 3A 02 08 01"},
      {"ConditionalListData with an empty condition", make<up::ConditionalListData>([](auto& m) {
         // An empty condition added to the repeated field 2 still takes an empty record, 12 00.
         m.set_logical_operator(up::AND);
         m.add_conditionals();
       }),
       "08 02 12 00"},
      {"ConditionalData", make<up::ConditionalData>([](auto& m) {
         // ConditionalData holds the status at 1 and the comparator at 2, with EQUAL = 2. Inside
         // status, bool_value false is a set oneof member and is written as 20 00.
         m.set_comparator(up::EQUAL);
         m.mutable_status()->set_type("t");
         m.mutable_status()->set_bool_value(false);
       }),
       "0A 05 0A 01 74 20 00 10 02"},
      {"ActivityAndState", make<up::ActivityAndState>([](auto& m) {
         // activity_data is field 1 and state is field 2, with REMOVED = 5.
         m.set_state(up::REMOVED);
         m.mutable_activity_data()->set_activity_id("a");
       }),
       "0A 03 0A 01 61 10 05"},
      {"ActivityStateChange", make<up::ActivityStateChange>([](auto& m) {
         // Fields are activity_id 1, type 2 (SUB_ACTIVITY = 2), then activity_state_info 3 holding
         // state SUSPENDED = 3.
         m.mutable_activity_state_info()->set_state(up::SUSPENDED);
         m.set_type(up::SUB_ACTIVITY);
         m.set_activity_id("a");
       }),
       "0A 01 61 10 02 1A 02 08 03"},
      {"ManualActivity", make<up::ManualActivity>([](auto& m) {
         m.set_manual_flag(true);
         m.set_activity_id("a");
       }),
       "0A 01 61 10 01"},
      {"RemoveActivity", make<up::RemoveActivity>([](auto& m) {
         m.set_remove_tree(true);
         m.set_activity_id("a");
       }),
       "0A 01 61 10 01"},
      {"SystemSettings duplicate ids", make<up::SystemSettings>([](auto& m) {
         // Repeated ids are not de-duplicated, so "b" appears twice inside the activity_order
         // record.
         m.mutable_activity_order()->add_activity_ids("b");
         m.mutable_activity_order()->add_activity_ids("b");
       }),
       "0A 06 0A 01 62 0A 01 62"},
      {"SystemSettings present empty order",
       make<up::SystemSettings>([](auto& m) { m.mutable_activity_order(); }), "0A 00"},
  });
}

TEST(ProfilesSchemaUnified, BuiltConfigurationRecordsSerializeToTheDocumentedBytes) {
  // Configuration holds header at 1 and the assignments map at 2. Keys are ordered by byte value,
  // so "B" (0x42) comes before "a" and "b". An entry with only a key still writes an empty value
  // record.
  checkBuildCases({
      {"entry with a default value",
       make<up::Configuration>([](auto& m) { (*m.mutable_assignments())["k"]; }),
       "12 05 0A 01 6B 12 00"},
      {"entry with the empty key",
       make<up::Configuration>([](auto& m) { (*m.mutable_assignments())[""]; }),
       "12 04 0A 00 12 00"},
      {"entries in byte order of their keys", make<up::Configuration>([](auto& m) {
         (*m.mutable_assignments())["b"];
         (*m.mutable_assignments())["a"];
         (*m.mutable_assignments())["B"];
       }),
       "12 05 0A 01 42 12 00 12 05 0A 01 61 12 00 12 05 0A 01 62 12 00"},
      {"header present with empty strings",
       make<up::Configuration>([](auto& m) { m.mutable_header(); }), "0A 00"},
      {"no header, no entries", make<up::Configuration>([](auto&) {}), ""},
      {"AssignmentData flags", make<up::AssignmentData>([](auto& m) {
         // AssignmentData numbers: activity_id 1, settings 2, is_disabled 3, is_baseline 4. The
         // empty settings message in the next row adds 12 00 in front.
         m.set_is_disabled(true);
         m.set_is_baseline(true);
       }),
       "18 01 20 01"},
      {"AssignmentData flags and empty settings", make<up::AssignmentData>([](auto& m) {
         m.set_is_disabled(true);
         m.set_is_baseline(true);
         m.mutable_settings();
       }),
       "12 00 18 01 20 01"},
      {"AssignmentData activity id",
       make<up::AssignmentData>([](auto& m) { m.set_activity_id("a"); }), "0A 01 61"},
      {"Header", make<up::Configuration::Header>([](auto& m) {
         // Header writes type 1, address 2 and version 3, whatever order the setters run in.
         m.set_version("v");
         m.set_address("a");
         m.set_type("t");
       }),
       "0A 01 74 12 01 61 1A 01 76"},
      {"HeaderList", make<up::Configuration::HeaderList>([](auto& m) { m.add_headers(); }),
       "0A 00"},
      {"HeaderListActivities", make<up::Configuration::HeaderListActivities>([](auto& m) {
         // headers (field 1) is written before activity_ids (field 2), although the id is added
         // first.
         m.add_activity_ids("x");
         m.add_headers()->set_address("a");
       }),
       "0A 03 12 01 61 12 01 78"},
      {"HeaderActivityIds", make<up::Configuration::HeaderActivityIds>([](auto& m) {
         m.add_activity_ids("x");
         m.mutable_header();
       }),
       "0A 00 12 01 78"},
      {"HeaderActivityIdsList", make<up::Configuration::HeaderActivityIdsList>([](auto& m) {
         // The single HeaderActivityIds element holds only an id: 12 01 78, wrapped in field 1 of
         // length 3.
         m.add_header_activity_ids()->add_activity_ids("x");
       }),
       "0A 03 12 01 78"},
      {"Copy, headers after the ids", make<up::Configuration::Copy>([](auto& m) {
         // Copy numbers its fields activity_source_id 1, activity_target_id 2 and headers 3.
         m.add_headers()->set_type("x");
         m.set_activity_target_id("t");
         m.set_activity_source_id("s");
       }),
       "0A 01 73 12 01 74 1A 03 0A 01 78"},
      {"Removed keeps empty and duplicate ids", make<up::Configuration::Removed>([](auto& m) {
         // Removed keeps repeated ids exactly as added, the empty one and duplicates included,
         // under field 2.
         m.add_activity_ids("");
         m.add_activity_ids("a");
         m.add_activity_ids("a");
       }),
       "12 00 12 01 61 12 01 61"},
      {"ConfigurationList",
       make<up::ConfigurationList>([](auto& m) { m.add_configurations()->mutable_header(); }),
       "0A 02 0A 00"},
      {"ConfigurationList.Removed", make<up::ConfigurationList::Removed>([](auto& m) {
         // The element's ids come out as 12 01 78, the same layout as the Configuration.Removed
         // row above.
         m.add_removed_configurations()->add_activity_ids("x");
       }),
       "0A 03 12 01 78"},
      {"FactoryDefault", make<up::FactoryDefault>([](auto& m) {
         // The field numbers put header (1) before settings (2), so the output is the reverse of
         // the call order.
         m.mutable_settings();
         m.mutable_header()->set_version("v");
       }),
       "0A 03 1A 01 76 12 00"},
  });
}

TEST(ProfilesSchemaUnified, ParsedBytesAreWrittenBackAsDocumented) {
  // Cases show that a later oneof member replaces an earlier one (18 05 20 01 keeps only 20 01),
  // and that a repeated entry key replaces the whole value. Map entries with a missing key or
  // value gain that part with its default. The unknown field 9 (48 01) goes last. "0A 05 61"
  // claims five bytes but has one, and an eleven-byte varint cannot be read, so both fail.
  checkRoundTrips({
      {"quor.protocol.unified_profiles.ModeStatus", "", ""},
      {"quor.protocol.unified_profiles.StatusData", "18 05 20 01", "20 01"},
      // int_value as a length-delimited record is no int_value.
      {"quor.protocol.unified_profiles.StatusData", "18 05 1A 01 61", "18 05 1A 01 61"},
      {"quor.protocol.unified_profiles.ActivityStateMap",
       "0A 05 0A 01 61 10 01 0A 05 0A 01 61 10 03", "0A 05 0A 01 61 10 03"},
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 03 0A 01 61", "0A 05 0A 01 61 10 00"},
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 02 10 02", "0A 04 0A 00 10 02"},
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 05 0A 01 61 10 09",
       "0A 05 0A 01 61 10 09"},
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 07 0A 01 61 10 01 18 05",
       "0A 05 0A 01 61 10 01"},
      // Unpacked, packed and mixed input all append; output is packed.
      {"quor.protocol.unified_profiles.ActivityData.ParentingRulesData", "10 01 10 02",
       "12 02 01 02"},
      {"quor.protocol.unified_profiles.ActivityData.ParentingRulesData", "12 01 01 10 02 12 01 03",
       "12 03 01 02 03"},
      {"quor.protocol.unified_profiles.SetActivity", "12 00", "12 00"},
      {"quor.protocol.unified_profiles.NavigationCommand", "10 00", "10 00"},
      {"quor.protocol.unified_profiles.NavigationCommand", "1A 00", "1A 00"},
      {"quor.protocol.unified_profiles.ActivityStateChange", "10 07", "10 07"},
      {"quor.protocol.unified_profiles.ActivityData", "12 00", "12 00"},
      {"quor.protocol.unified_profiles.Configuration", "12 03 0A 01 6B", "12 05 0A 01 6B 12 00"},
      // A later entry replaces the value whole, it does not merge into it.
      {"quor.protocol.unified_profiles.Configuration",
       "12 07 0A 01 6B 12 02 18 01 12 07 0A 01 6B 12 02 20 01", "12 07 0A 01 6B 12 02 20 01"},
      {"quor.protocol.unified_profiles.Configuration", "48 01 0A 00", "0A 00 48 01"},
      // Removed and HeaderActivityIds share their wire form.
      {"quor.protocol.unified_profiles.Configuration.Removed", "0A 03 0A 01 74 12 01 61",
       "0A 03 0A 01 74 12 01 61"},
      {"quor.protocol.unified_profiles.Configuration.HeaderActivityIds", "0A 03 0A 01 74 12 01 61",
       "0A 03 0A 01 74 12 01 61"},
      // Invalid UTF-8, truncated or malformed input fails the parse.
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 05 0A 01 FF 10 01", nullptr},
      {"quor.protocol.unified_profiles.StatusDataMap", "0A 05 0A 01 FF 12 00", nullptr},
      {"quor.protocol.unified_profiles.StatusData", "0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.StatusData", "12 01 FF", nullptr},
      {"quor.protocol.unified_profiles.SetActivity", "12 01 FF", nullptr},
      {"quor.protocol.unified_profiles.NavigationCommand", "1A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.ActivityStateChange", "0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.ManualActivity", "0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.RemoveActivity", "0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.SystemSettings", "0A 03 0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.Configuration", "12 05 0A 01 FF 12 00", nullptr},
      {"quor.protocol.unified_profiles.ConfigurationList", "0A 07 12 05 0A 01 FF 12 00", nullptr},
      {"quor.protocol.unified_profiles.Configuration.Removed", "12 01 FF", nullptr},
      {"quor.protocol.unified_profiles.Configuration.Copy", "1A 03 12 01 FF", nullptr},
      {"quor.protocol.unified_profiles.AssignmentData", "0A 01 FF", nullptr},
      {"quor.protocol.unified_profiles.StatusData", "0A 05 61", nullptr},
      {"quor.protocol.unified_profiles.ModeStatus", "08 FF FF FF FF FF FF FF FF FF FF 01", nullptr},
  });
}

// Explicit presence on proto3 optional fields separates "set to the default" from "not set". The
// checks below show how parsing, reparsing and merging carry that flag.
TEST(ProfilesSchemaUnified, PresenceAndOneofSurviveParseAndMerge) {
  up::SetActivity set;
  // "12 00" sets parent_id to "", and the field counts as present because it was on the wire.
  ASSERT_TRUE(set.ParseFromString(fromHex("12 00")));
  EXPECT_TRUE(set.has_parent_id());
  ASSERT_TRUE(set.ParseFromString(""));
  EXPECT_FALSE(set.has_parent_id());

  up::ActivityData::ParentingRulesData rules;
  EXPECT_FALSE(rules.has_default_child());
  // An unset optional still reads as its default, 0, so callers need has_default_child to tell the
  // two apart.
  EXPECT_EQ(rules.default_child(), 0u);

  // Merging copies value and presence only from a source that has them.
  up::NavigationCommand target;
  target.set_order(5);
  up::NavigationCommand withOrderZero;
  withOrderZero.set_order(0);
  up::NavigationCommand withoutOrder;
  withoutOrder.set_activity_id("x");
  // The source has no order set, so the target's 5 stays. The activity_id "x" is copied in.
  target.MergeFrom(withoutOrder);
  EXPECT_TRUE(target.has_order());
  EXPECT_EQ(target.order(), 5u);
  // This source has order set to 0 explicitly, so the value and presence are both copied and
  // replace the 5.
  target.MergeFrom(withOrderZero);
  EXPECT_TRUE(target.has_order());
  EXPECT_EQ(target.order(), 0u);
  EXPECT_EQ(target.activity_id(), "x");

  up::StatusData status;
  // Both int_value and bool_value are oneof members, so the later bool wins and int_value reads as
  // its default 0.
  ASSERT_TRUE(status.ParseFromString(fromHex("18 05 20 01")));
  EXPECT_EQ(status.data_case(), up::StatusData::kBoolValue);
  EXPECT_TRUE(status.bool_value());
  EXPECT_EQ(status.int_value(), 0);
  status.mutable_json_value();
  // clear_data also clears the json_value member that was just made, leaving no case set.
  status.clear_data();
  EXPECT_EQ(status.data_case(), up::StatusData::DATA_NOT_SET);

  // A source without a value keeps the target's; the type is separate.
  up::StatusData valueSource;
  valueSource.set_type("t");
  up::StatusData withValue;
  withValue.set_string_value("s");
  // valueSource has no data member set, so merging leaves the target's string member. type is
  // outside the oneof and takes "t".
  withValue.MergeFrom(valueSource);
  EXPECT_EQ(withValue.data_case(), up::StatusData::kStringValue);
  EXPECT_EQ(withValue.type(), "t");

  up::ModeStatus mode;
  // Both default enums read as their zero values, which differ in meaning: a mode of 0 is
  // STANDARD_MODE, while a state of 0 is INVALID_STATE.
  EXPECT_EQ(mode.mode(), up::STANDARD_MODE);
  up::LegacyMigration migration;
  EXPECT_EQ(migration.state(), up::LegacyMigration::INVALID_STATE);
}

TEST(ProfilesSchemaUnified, TwoObjectValuesMergeIntoOne) {
  // json_value {"a": true, "c": true} followed by json_value {"b": true, "c": false}.
  up::StatusData status;
  // The two json_value records merge like one message: the Struct's fields map gets a, b and c.
  // The later "c" entry, bool_value false, replaces the earlier true.
  ASSERT_TRUE(status.ParseFromString(
      fromHex("32 12 0A 07 0A 01 61 12 02 20 01 0A 07 0A 01 63 12 02 20 01 "
              "32 12 0A 07 0A 01 62 12 02 20 01 0A 07 0A 01 63 12 02 20 00")));
  ASSERT_EQ(status.data_case(), up::StatusData::kJsonValue);
  const auto& fields = status.json_value().fields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_TRUE(fields.at("a").bool_value());
  EXPECT_TRUE(fields.at("b").bool_value());
  EXPECT_FALSE(fields.at("c").bool_value());

  up::StatusData target;
  (*target.mutable_json_value()->mutable_fields())["a"].set_number_value(1);
  up::StatusData source;
  (*source.mutable_json_value()->mutable_fields())["b"].set_number_value(2);
  // Struct fields merge by key, so the target ends with both "a" and "b".
  target.MergeFrom(source);
  EXPECT_EQ(target.json_value().fields_size(), 2);
}

// MergeFrom merges the header field by field, because it is a singular message. Map values are
// replaced whole per key.
TEST(ProfilesSchemaUnified, ConfigurationMergeReplacesValuesAndMergesHeaders) {
  up::Configuration target;
  target.mutable_header()->set_type("t");
  target.mutable_header()->set_address("old");
  auto& both = (*target.mutable_assignments())["both"];
  both.set_activity_id("target");
  both.set_is_baseline(true);
  (*target.mutable_assignments())["target"].set_is_disabled(true);

  up::Configuration source;
  source.mutable_header()->set_address("new");
  source.mutable_header()->set_version("v");
  (*source.mutable_assignments())["both"].set_is_disabled(true);

  target.MergeFrom(source);
  EXPECT_EQ(target.header().type(), "t");
  // address takes the source's "new", version is added, and type keeps "t" because the source's
  // type is empty.
  EXPECT_EQ(target.header().address(), "new");
  EXPECT_EQ(target.header().version(), "v");
  ASSERT_EQ(target.assignments_size(), 2);
  const auto& merged = target.assignments().at("both");
  // The "both" entry is now the source's value alone: its activity_id and is_baseline are gone and
  // only is_disabled is set.
  EXPECT_EQ(merged.activity_id(), "");
  EXPECT_FALSE(merged.is_baseline());
  EXPECT_TRUE(merged.is_disabled());
  EXPECT_TRUE(target.assignments().at("target").is_disabled());
}

// Pairs an input that must fail to parse with the full field name that the log has to mention.
struct InvalidTextCase {
  const char* type;
  const char* inputHex;
  // Full protobuf field name. For a map key or value, this is the field of the generated entry
  // type.
  const char* fieldName;
};

// The log names the offending field by its full name; a map key or value by
// its entry's field.
TEST(ProfilesSchema, InvalidTextIsReportedByFullFieldName) {
  // The Collection input holds a card whose field 12 (0x62), device_signature, carries the invalid
  // byte. In the Filter and Update rows, field 2 carries it.
  const std::vector<InvalidTextCase> cases = {
      {"quor.protocol.iprofile.OnboardProfileNameUpdate", "0A 03 12 01 FF",
       "quor.protocol.iprofile.OnboardProfileNameUpdate.Profile.name"},
      {"quor.protocol.cards.Card.Collection", "0A 03 62 01 FF",
       "quor.protocol.cards.Card.device_signature"},
      {"quor.protocol.cards.Card.Collection.Update", "12 01 FF",
       "quor.protocol.cards.Card.Collection.Update.removed_ids"},
      {"quor.protocol.cards.Card.Filter", "12 01 FF", "quor.protocol.cards.Card.Filter.profile_id"},
      {"quor.protocol.slots.Slot.Map", "0A 05 0A 01 FF 12 00",
       "quor.protocol.slots.Slot.Map.MapEntry.key"},
      {"quor.protocol.slots.AssignmentMap", "0A 06 0A 01 FF 12 01 63",
       "quor.protocol.slots.AssignmentMap.AssignmentsEntry.key"},
      {"quor.protocol.slots.AssignmentMap", "0A 06 0A 01 73 12 01 FF",
       "quor.protocol.slots.AssignmentMap.AssignmentsEntry.value"},
      {"quor.protocol.unified_profiles.ActivityStateMap", "0A 05 0A 01 FF 10 01",
       "quor.protocol.unified_profiles.ActivityStateMap.ActivitiesEntry.key"},
      {"quor.protocol.unified_profiles.Configuration", "12 05 0A 01 FF 12 00",
       "quor.protocol.unified_profiles.Configuration.AssignmentsEntry.key"},
  };
  for (const auto& c : cases) {
    // Each case makes its own capture object inside the loop body.
    ProtobufLogCapture capture;
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    EXPECT_FALSE(m->ParseFromString(fromHex(c.inputHex))) << c.type;
    // Both the field name and the word "parsing" have to appear in the same captured line.
    EXPECT_TRUE(logMentions(c.fieldName, "parsing")) << c.fieldName;
  }

  // Writing only reports; the bytes go out unchanged.
  ProtobufLogCapture capture;
  // Writing a map key that is not valid UTF-8 still emits its byte as is. Only a log line naming
  // the entry's key field and "serializing" marks it.
  slots::AssignmentMap map;
  (*map.mutable_assignments())["\xFF"] = "c";
  EXPECT_EQ(deterministicHex(map), hex("0A 06 0A 01 FF 12 01 63"));
  EXPECT_TRUE(logMentions("quor.protocol.slots.AssignmentMap.AssignmentsEntry.key", "serializing"));
}

TEST(ProfilesSchemaUnified, DescriptorHasTheDeclaredShape) {
  const auto* file = up::ModeStatus::descriptor()->file();
  // The six enums at file level, in declaration order. The two enums nested in messages are
  // checked further down.
  EXPECT_EQ(
      joined(file->enum_type_count(), [file](int i) { return file->enum_type(i)->name(); }),
      "ActivityState ActivityType Comparator LogicalOperator NavigationAction ActivationMode");
  EXPECT_EQ(messageNames(file),
            "ActivityStateMap ActivityStateChangeMap ActivityDataMap StatusData StatusDataMap "
            "ConditionalData ConditionalListData ActivityData SetActivity ActivityAndState "
            "ActivityStateInfo ActivityStateChange ManualActivity NavigationCommand "
            "RemoveActivity AssignmentData Configuration ConfigurationList FactoryDefault "
            "LegacyMigration ModeStatus SystemSettings");
  EXPECT_EQ(enumValues(up::ActivityState_descriptor()),
            "INVALID_STATE=0 ACTIVE=1 INACTIVE=2 SUSPENDED=3 DISABLED=4 REMOVED=5");
  EXPECT_EQ(enumValues(up::ActivityType_descriptor()),
            "INVALID_ACTIVITY=0 STANDARD=1 SUB_ACTIVITY=2");
  EXPECT_EQ(enumValues(up::Comparator_descriptor()),
            "INVALID_COMPARATOR=0 NOT_EQUAL=1 EQUAL=2 LOWER_THAN=3 GREATER_THAN=4");
  EXPECT_EQ(enumValues(up::LogicalOperator_descriptor()), "INVALID_OPERATOR=0 OR=1 AND=2");
  EXPECT_EQ(enumValues(up::NavigationAction_descriptor()),
            "INVALID_NAVIGATION=0 CYCLE_NEXT=1 CYCLE_PREVIOUS=2 DOWN=3 UP=4 GO_TO=5 BACK=6 HOME=7");
  EXPECT_EQ(enumValues(up::ActivationMode_descriptor()),
            "STANDARD_MODE=0 MANUAL_MODE=1 LOCKED_MODE=2");
  EXPECT_EQ(enumValues(up::ActivityData_ParentingRulesData_ActivationBehavior_descriptor()),
            "INVALID_BEHAVIOR=0 NONE=1 DEFAULT_CHILD=2 LAST_USED=3");
  EXPECT_EQ(enumValues(up::LegacyMigration_State_descriptor()),
            "INVALID_STATE=0 NOT_STARTED=1 IN_PROGRESS=2 COMPLETED=3 FAILED=4");

  // AssignmentsEntry is the generated entry type of the assignments map, so it is listed after the
  // declared nested messages.
  EXPECT_EQ(nestedNames(up::Configuration::descriptor()),
            "Header HeaderList HeaderListActivities HeaderActivityIds HeaderActivityIdsList Copy "
            "Removed AssignmentsEntry");
  EXPECT_EQ(nestedNames(up::ConfigurationList::descriptor()), "Removed");
  // ConfigurationList.Removed reuses Configuration.Removed for its elements, so the two share one
  // wire form.
  EXPECT_EQ(up::ConfigurationList::Removed::descriptor()->field(0)->message_type(),
            up::Configuration::Removed::descriptor());
  EXPECT_EQ(nestedNames(up::ActivityData::descriptor()), "ParentingRulesData");
  EXPECT_EQ(nestedNames(up::SystemSettings::descriptor()), "ActivityOrder");

  // Maps: entry names and value types.
  struct MapRow {
    const char* message;
    const char* field;
    const char* entry;
    // Compared with the enum's full name when the value is an enum, otherwise with the message's
    // full name.
    const char* value;  // message or enum full name
  };
  const std::vector<MapRow> maps = {
      {"quor.protocol.unified_profiles.ActivityStateMap", "activities", "ActivitiesEntry",
       "quor.protocol.unified_profiles.ActivityState"},
      {"quor.protocol.unified_profiles.ActivityStateChangeMap", "activity_state_change",
       "ActivityStateChangeEntry", "quor.protocol.unified_profiles.ActivityStateChange"},
      {"quor.protocol.unified_profiles.ActivityDataMap", "activities", "ActivitiesEntry",
       "quor.protocol.unified_profiles.ActivityAndState"},
      {"quor.protocol.unified_profiles.StatusDataMap", "statuses", "StatusesEntry",
       "quor.protocol.unified_profiles.StatusData"},
      {"quor.protocol.unified_profiles.Configuration", "assignments", "AssignmentsEntry",
       "quor.protocol.unified_profiles.AssignmentData"},
  };
  // Checks every map for string keys, its generated entry name and its value type, including the
  // enum-valued ActivityStateMap.
  for (const auto& row : maps) {
    const auto* f = field(row.message, row.field);
    ASSERT_NE(f, nullptr) << row.message << "." << row.field;
    ASSERT_TRUE(f->is_map()) << row.field;
    EXPECT_EQ(f->message_type()->name(), row.entry);
    EXPECT_EQ(f->message_type()->map_key()->type(), pb::FieldDescriptor::TYPE_STRING);
    const auto* value = f->message_type()->map_value();
    EXPECT_EQ(
        value->enum_type() ? value->enum_type()->full_name() : value->message_type()->full_name(),
        row.value);
  }

  // The four proto3 optional fields and their synthetic oneofs.
  struct OptionalRow {
    const char* message;
    const char* field;
    const char* oneof;
  };
  // Each proto3 optional gets a synthetic oneof named with a leading underscore. These four are
  // the only fields whose defaults are written in the build cases above.
  const std::vector<OptionalRow> optionals = {
      {"quor.protocol.unified_profiles.ActivityData.ParentingRulesData", "default_child",
       "_default_child"},
      {"quor.protocol.unified_profiles.SetActivity", "parent_id", "_parent_id"},
      {"quor.protocol.unified_profiles.NavigationCommand", "order", "_order"},
      {"quor.protocol.unified_profiles.NavigationCommand", "activity_id", "_activity_id"},
  };
  for (const auto& row : optionals) {
    const auto* f = field(row.message, row.field);
    ASSERT_NE(f, nullptr) << row.field;
    EXPECT_TRUE(f->has_optional_keyword()) << row.field;
    ASSERT_NE(f->containing_oneof(), nullptr) << row.field;
    // A synthetic oneof exists only to track presence and is not counted by real_oneof_decl_count
    // below.
    EXPECT_TRUE(f->containing_oneof()->is_synthetic()) << row.field;
    EXPECT_EQ(f->containing_oneof()->name(), row.oneof);
  }

  const auto* status = up::StatusData::descriptor();
  // Exactly one real oneof, data, so the synthetic ones do not change this count.
  ASSERT_EQ(status->real_oneof_decl_count(), 1);
  EXPECT_EQ(status->oneof_decl(0)->name(), "data");
  // The members in declaration order: string_value 2, int_value 3, bool_value 4, double_value 5
  // (8-byte little-endian, 29 key), json_value 6.
  EXPECT_EQ(joined(status->oneof_decl(0)->field_count(),
                   [status](int i) { return status->oneof_decl(0)->field(i)->name(); }),
            "string_value int_value bool_value double_value json_value");
  // json_value is google.protobuf.Struct, whose fields map is what merges key by key in the object
  // tests above.
  EXPECT_EQ(status->FindFieldByName("json_value")->message_type(), pb::Struct::descriptor());
  // Proto3 packs repeated scalars by default. This is why any child_order input comes back as one
  // packed record.
  EXPECT_TRUE(field("quor.protocol.unified_profiles.ActivityData.ParentingRulesData", "child_order")
                  ->is_packed());
}

}  // namespace
