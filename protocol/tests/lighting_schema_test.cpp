// Wire examples and descriptor shapes of the lighting schema files: the
// shared vocabulary, illumination lights, screen regions, applications,
// firmware and software lighting, and the lighting card.

#include "quor/protocol/applications.pb.h"
#include "quor/protocol/firmware_lighting.pb.h"
#include "quor/protocol/illumination_light.pb.h"
#include "quor/protocol/lighting.pb.h"
#include "quor/protocol/lighting_support.pb.h"
#include "quor/protocol/screen_sampler.pb.h"
#include "quor/protocol/software_lighting.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qp = quor::protocol;
namespace ls = quor::protocol::lighting_support;
namespace il = quor::protocol::illumination_light;
namespace ss = quor::protocol::screen_sampler;
namespace app = quor::protocol::applications;
namespace fw = quor::protocol::firmware_lighting;
namespace sw = quor::protocol::software_lighting;
namespace lt = quor::protocol::lighting;
using quor::testing::BuildCase;
using quor::testing::deterministicHex;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::ProtobufLogCapture;
using quor::testing::serializedHex;
using quor::testing::toHex;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const std::vector<std::string> kLightingFiles = {
    "quor/protocol/lighting_support.proto",  "quor/protocol/illumination_light.proto",
    "quor/protocol/screen_sampler.proto",    "quor/protocol/applications.proto",
    "quor/protocol/firmware_lighting.proto", "quor/protocol/software_lighting.proto",
    "quor/protocol/lighting.proto",
};

// Every lookup in this file goes to the generated pool, which holds the descriptors of the
// generated code linked into the test binary, so the includes above decide which schema types can
// be found by name.
const pb::DescriptorPool* pool() { return pb::DescriptorPool::generated_pool(); }

// A failed lookup records a non-fatal failure naming the type and still returns null, so a caller
// that goes on to use the pointer needs its own ASSERT_NE first, as most tests below do.
const pb::Descriptor* message(const std::string& fullName) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  EXPECT_NE(d, nullptr) << fullName;
  return d;
}

// Same contract as message() for enum types: the failure is recorded with the name, null is
// returned, and the caller still has to check the pointer before using it.
const pb::EnumDescriptor* enumType(const std::string& fullName) {
  const auto* e = pool()->FindEnumTypeByName(fullName);
  EXPECT_NE(e, nullptr) << fullName;
  return e;
}

// Joins with single spaces in input order. The separator is chosen by whether the output is still
// empty, so an empty first part adds nothing: {"", "a"} gives "a", while {"a", ""} gives "a " with
// a trailing space.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// Top-level message names in declaration order. A file missing from the pool yields a marker
// string instead of null, so the EXPECT_EQ that receives it fails with readable output rather than
// crashing.
std::string topLevelMessages(const std::string& file) {
  const auto* f = pool()->FindFileByName(file);
  if (f == nullptr) return "<no file " + file + ">";
  std::vector<std::string> names;
  for (int i = 0; i < f->message_type_count(); ++i) names.push_back(f->message_type(i)->name());
  return join(names);
}

// Nested message names in declaration order. Map fields show up here too, because protobuf turns
// each map into a synthesized nested entry message, which is why the expected lists below contain
// names such as InfoMapEntry.
std::string nestedMessages(const std::string& fullName) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) return "<no message " + fullName + ">";
  std::vector<std::string> names;
  for (int i = 0; i < d->nested_type_count(); ++i) names.push_back(d->nested_type(i)->name());
  return join(names);
}

// Only the enums declared directly inside the message are listed, not enums nested deeper. A
// missing message yields a marker string, as in the other helpers.
std::string nestedEnums(const std::string& fullName) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) return "<no message " + fullName + ">";
  std::vector<std::string> names;
  for (int i = 0; i < d->enum_type_count(); ++i) names.push_back(d->enum_type(i)->name());
  return join(names);
}

// Message and enum fields report the full name of their type, so that a field typed by another
// file's enum can be told apart from a local enum of the same short name. Scalars fall back to
// protobuf's type name, such as "uint32", "float", "string" or "bool".
std::string typeName(const pb::FieldDescriptor* f) {
  if (f->message_type() != nullptr) return f->message_type()->full_name();
  if (f->enum_type() != nullptr) return f->enum_type()->full_name();
  return f->type_name();
}

// "name=number:type" for every field, in declaration order.
std::string fields(const std::string& fullName) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) return "<no message " + fullName + ">";
  std::vector<std::string> out;
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    // Declaration order is not forced to follow field numbers, but each entry carries its number,
    // so a gap such as 4 followed by 6 in Effect.Metadata.Interface shows up in the expected
    // string.
    out.push_back(f->name() + "=" + std::to_string(f->number()) + ":" + typeName(f));
  }
  return join(out);
}

// "name=number:type" for the members of one oneof.
std::string oneofMembers(const std::string& fullName, const std::string& oneof) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) return "<no message " + fullName + ">";
  const auto* o = d->FindOneofByName(oneof);
  // Only a oneof declared in this exact message is found. Its members are listed in declaration
  // order, which the shape tests also use to pin the order of the numbers.
  if (o == nullptr) return "<no oneof " + oneof + ">";
  std::vector<std::string> out;
  for (int i = 0; i < o->field_count(); ++i) {
    const auto* f = o->field(i);
    out.push_back(f->name() + "=" + std::to_string(f->number()) + ":" + typeName(f));
  }
  return join(out);
}

// "key -> value" types of a map field.
std::string mapShape(const std::string& fullName, const std::string& field) {
  const auto* d = pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) return "<no message " + fullName + ">";
  const auto* f = d->FindFieldByName(field);
  // Any field that is not a map reports the marker, including a plain repeated message field, so a
  // map turned into a list fails the shape test.
  if (f == nullptr || !f->is_map()) return "<no map " + field + ">";
  // The value is the synthesized entry message. Its key and value fields give the two types, and
  // the entry's own name is returned as well, so the expected strings pin the generated entry
  // names.
  const auto* entry = f->message_type();
  return entry->name() + " " + typeName(entry->map_key()) + " -> " + typeName(entry->map_value());
}

// Scans the lines returned by ProtobufLogCapture::captured() for a substring. The match is by
// substring, so an expected full field name also matches any longer name that begins with it.
bool logMentions(const std::string& text) {
  for (const auto& line : ProtobufLogCapture::captured())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Wire examples
// ---------------------------------------------------------------------------

TEST(LightingSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  // Each BuildCase has a label, a builder made by make<T> from a lambda that fills a fresh
  // message, and the expected wire bytes as spaced hex. Tags follow the standard wire format, tag
  // = field number × 8 + wire type. For example, "08" is field 1 varint, "1A" is field 3
  // length-delimited and "25" is field 4 fixed32. Proto3 leaves out scalars that hold their zero
  // value, so an expected "" means nothing was written.
  const std::vector<BuildCase> cases = {
      // Shared vocabulary.
      {"Slot oneof member with the zero zone is written",
       make<ls::Slot>([](auto& m) { m.set_zone_type(ls::Zone::ZONE_INVALID); }), "18 00"},
      {"Slot per-key type replaces the zone type",
       make<ls::Slot>([](auto& m) {
         // Both setters target the slot_type oneof. The second one clears zone_type, leaving only
         // field 2 with PERKEY_ZKEY's number, 4, which is 1 << 2 as ZonesAndKeyClassesAreBitFlags
         // expects.
         m.set_zone_type(ls::Zone::ZONE_INVALID);
         m.set_per_key_type(ls::PerKey::PERKEY_ZKEY);
       }),
       "10 04"},
      {"Slot around its oneof",
       make<ls::Slot>([](auto& m) {
         // Output follows field number, not the order of the setters. Field 1 is lighting_type
         // PER_KEY (2, the last of three contiguous values). Field 3 is ZONE_HALO, 1 << 15 =
         // 32768, a three-byte varint: 32768 = 2 × 16384 gives 80 80 02. Field 4 is slot_code 5,
         // written after the oneof member.
         m.set_slot_code(5);
         m.set_zone_type(ls::Zone::ZONE_HALO);
         m.set_lighting_type(ls::Lighting::PER_KEY);
       }),
       "08 02 18 80 80 02 20 05"},
      {"Lighting mode at its zero values",
       make<ls::Lighting::Mode>([](auto& m) {
         // FIRMWARE is the zero Control value and false is the zero bool, so both fields are left
         // out and the message serializes to nothing.
         m.set_control(ls::Lighting::Mode::FIRMWARE);
         m.set_enabled(false);
       }),
       ""},
      {"Lighting mode sources are packed",
       make<ls::Lighting::Mode>([](auto& m) {
         // The repeated enum is packed under one field 3 tag with a length of 2. PROFILE's zero is
         // kept inside the list, because packing drops no elements. LED_SDK is written as 6.
         m.add_sources(ls::Lighting::Mode::PROFILE);
         m.add_sources(ls::Lighting::Mode::LED_SDK);
       }),
       "1A 02 00 06"},
      {"Lighting mode firmware control is not the zero control",
       make<ls::Lighting::Mode>([](auto& m) {
         // FIRMWARE_CONTROL is the last of eleven contiguous Control values, so its number is 10
         // (0A). Unlike FIRMWARE, it is written.
         m.set_control(ls::Lighting::Mode::FIRMWARE_CONTROL);
         m.set_enabled(true);
       }),
       "08 0A 10 01"},
      {"LED map entry with key 0 and an empty value",
       make<ls::Mapping::PerKeyMap>([](auto& m) { (*m.mutable_mapping())[0]; }),
       "12 04 08 00 12 00"},
      {"Slots info with an empty per-key map",
       make<ls::Slots::Info>([](auto& m) { m.mutable_per_key_map(); }), "12 00"},
      {"Persistence with custom effects",
       make<ls::Persistence>([](auto& m) {
         // The set submessage is written with its one field. Field 3 holds entity_offset 2 as
         // field 2 inside a two-byte body. The bool goes first because its field number is lower.
         m.set_per_key_fixed(true);
         m.mutable_custom_effects()->set_entity_offset(2);
       }),
       "10 01 1A 02 10 02"},
      {"Palette of two empty colours",
       make<ls::Color::Palette>([](auto& m) {
         // Each repeated message element is written even when empty, as a tag followed by a zero
         // length, so the count of elements survives.
         m.add_colors();
         m.add_colors();
       }),
       "0A 00 0A 00"},
      {"Slots state time", make<ls::Slots::State>([](auto& m) { m.mutable_time()->set_seconds(1); }),
       "12 02 10 01"},

      // Illumination lights.
      {"Brightness levels are packed",
       make<il::ColorRange>([](auto& m) {
         // The packed list keeps the zero. 300 becomes the varint AC 02: 300 = 2 × 128 + 44, and
         // 44 with the continuation bit set is 0xAC, followed by 2. The payload is therefore 3
         // bytes.
         m.add_brightness_non_linear_levels(0);
         m.add_brightness_non_linear_levels(300);
       }),
       "1A 03 00 AC 02"},
      {"Ranges first, then the levels in the opposite order",
       make<il::ColorRange>([](auto& m) {
         // Setter order is ignored. The empty field 1 range, then field 2 with its maximum 100
         // (0x64), then the packed field 4 list [1], and finally field 5 with 80 (0x50). The
         // brightness levels at field 3 are empty and left out.
         m.set_brightness_effective_max(80);
         m.add_color_temperature_non_linear_levels(1);
         m.mutable_brightness_range()->set_maximum(100);
         m.mutable_color_temperature_range();
       }),
       "0A 00 12 02 10 64 22 01 01 28 50"},
      {"Empty description is written",
       make<il::Color>([](auto& m) { m.mutable_description(); }), "1A 00"},
      {"Colour without description",
       make<il::Color>([](auto& m) {
         // 6500 = 50 × 128 + 100, so the varint is E4 32 (100 | 0x80, then 50). The flag is field
         // 4, which gives tag 0x20.
         m.set_temperature(6500);
         m.set_manual_card(true);
       }),
       "08 E4 32 20 01"},
      {"Power on", make<il::Power>([](auto& m) { m.set_on(true); }), "08 01"},
      {"Power off", make<il::Power>([](auto& m) { m.set_on(false); }), ""},
      {"Media webcam sync",
       make<il::Media>([](auto& m) {
         // A one-character string is written as tag 0A, length 1, then the byte 0x64. webcam_sync
         // follows as field 2.
         m.set_device_id("d");
         m.set_webcam_sync(true);
       }),
       "0A 01 64 10 01"},

      // Screen regions.
      {"Region at its zero values",
       make<ss::Region>([](auto& m) {
         // Float zero and the zero enum value are both skipped, so the region is empty on the
         // wire.
         m.set_top(0.0f);
         m.set_color_function(ss::Function::INVALID_TYPE);
       }),
       ""},
      {"Region right edge is a fixed32",
       make<ss::Region>([](auto& m) { m.set_right(1.0f); }), "25 00 00 80 3F"},
      {"Region NaN edge is written", make<ss::Region>([](auto& m) { m.set_bottom(kNaN); }),
       "2D 00 00 C0 7F"},
      {"Region function, read-only and order",
       make<ss::Region>([](auto& m) {
         // Fields come out in number order. id is field 2, color_function is field 7 with
         // AVERAGE_COLOR = 1 (the second of two values), read_only is field 8 and order is field
         // 9, so the tag for order is 0x4A and the string "1" is the byte 0x31.
         m.set_order("1");
         m.set_read_only(true);
         m.set_color_function(ss::Function::AVERAGE_COLOR);
         m.set_id("i");
       }),
       "12 01 69 38 01 40 01 4A 01 31"},
      {"Region negative function is ten bytes",
       make<ss::Region>([](auto& m) { m.set_color_function(static_cast<ss::Function::Type>(-1)); }),
       "38 FF FF FF FF FF FF FF FF FF 01"},
      {"Region map entry with empty key and value",
       make<ss::Regions>([](auto& m) { (*m.mutable_region_map())[""]; }), "0A 04 0A 00 12 00"},

      // Applications.
      {"Application custom flag takes a two-byte tag",
       make<app::Application>([](auto& m) { m.set_is_custom(true); }), "98 01 01"},
      {"Application disabled", make<app::Application>([](auto& m) { m.set_is_disabled(true); }),
       "B0 01 01"},
      {"Application installed", make<app::Application>([](auto& m) { m.set_is_installed(true); }),
       "B8 01 01"},
      {"Application with an empty Steam identity",
       make<app::Application>([](auto& m) { m.mutable_game()->mutable_steam(); }), "4A 02 12 00"},
      {"Game stores in number order, other first",
       make<app::Application::Game>([](auto& m) {
         // The six stores are independent message fields, not a oneof, so all of them stay set.
         // They are written from other = 1 up to epic = 6, whatever the order of the calls.
         m.mutable_epic();
         m.mutable_uplay();
         m.mutable_origin();
         m.mutable_blizzard();
         m.mutable_steam();
         m.mutable_other();
       }),
       "0A 00 12 00 1A 00 22 00 2A 00 32 00"},
      {"Application fields above 15",
       make<app::Application>([](auto& m) {
         // Field numbers from 16 upward need two-byte tags. For example, 16 × 8 + 2 = 130 is the
         // varint 82 01, and is_custom's 19 × 8 + 0 = 152 is 98 01. The six fields come out sorted
         // from 16 to 25, whatever the order of the calls.
         m.set_poster_path("q");
         m.add_user_paths("p");
         m.set_is_custom(true);
         m.add_category_colors();
         m.add_commands();
         m.set_application_id("a");
       }),
       "82 01 01 61 8A 01 00 92 01 00 98 01 01 C2 01 01 70 CA 01 01 71"},
      {"Application poster forms",
       make<app::Application>([](auto& m) {
         // poster is a bytes field, so the invalid UTF-8 and the embedded zero byte are kept as
         // they are, with the explicit length of 3. The two string fields after it hold plain
         // ASCII.
         m.set_poster(std::string("\xFF\xFE\x00", 3));
         m.set_poster_url("u");
         m.set_poster_title_position("t");
       }),
       "52 03 FF FE 00 A2 01 01 75 AA 01 01 74"},
      {"Application empty user path is written",
       make<app::Application>([](auto& m) { m.add_user_paths(""); }), "C2 01 00"},
      {"Application version, process and session",
       make<app::Application>([](auto& m) {
         // Fields 4, 13, 14 and 15 still fit one-byte tags (20, 68, 70, 7A). 15 is the last number
         // that fits a one-byte tag.
         m.set_version(1);
         m.set_process_id(2);
         m.set_session_id(3);
         m.set_command_line("c");
       }),
       "20 01 68 02 70 03 7A 01 63"},
      {"Event scan stop", make<app::Event>([](auto& m) { m.set_type(app::Event::SCAN_STOP); }),
       "08 06"},
      {"Event negative type is ten bytes",
       make<app::Event>([](auto& m) { m.set_type(static_cast<app::Event::Type>(-1)); }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"Event times are strings",
       make<app::Event>([](auto& m) {
         // The times are strings, not numeric timestamps. The empty application at field 2 is
         // still written and comes first.
         m.set_session_time("s");
         m.set_time("t");
         m.mutable_application();
       }),
       "12 00 1A 01 74 22 01 73"},
      {"Scanned application info adds the detection time",
       make<app::ScannedApplicationInfo>([](auto& m) {
         // detected_time is field 5 (tag 2A). Fields 2 to 4 are unset and left out.
         m.set_application_id("a");
         m.set_detected_time("d");
       }),
       "0A 01 61 2A 01 64"},
      {"Command", make<app::Command>([](auto& m) {
         // The three strings are fields 1, 2 and 3, written in that order.
         m.set_name("n");
         m.set_category("c");
         m.set_card_id("i");
       }),
       "0A 01 6E 12 01 63 1A 01 69"},

      // Firmware effects.
      {"Effect identifier without parameters",
       make<fw::Effect>([](auto& m) { m.set_id(fw::Effect::FIXED); }), "08 02"},
      {"Effect with empty fixed parameters",
       make<fw::Effect>([](auto& m) {
         // Creating the oneof member makes it present, so the empty Fixed.Params is written as 22
         // 00 after the id.
         m.set_id(fw::Effect::FIXED);
         m.mutable_fixed_params();
       }),
       "08 02 22 00"},
      {"Breathing replaces fixed parameters",
       make<fw::Effect>([](auto& m) {
         // Switching the oneof to breathing drops the fixed parameters together with their colour
         // tag "x". The id is still zero and is left out, so only the empty field 5 remains.
         m.mutable_fixed_params()->mutable_color()->set_tag("x");
         m.mutable_breathing_params();
       }),
       "2A 00"},
      {"Effect zone and persistence",
       make<fw::Effect>([](auto& m) {
         // zone_type is field 2 and persistent is field 3, so zone_type comes first even though it
         // was set last.
         m.set_persistent(true);
         m.set_zone_type(ls::Zone::ZONE_BRANDING);
       }),
       "10 04 18 01"},
      {"Effect zone holding an OR of two flags",
       make<fw::Effect>([](auto& m) {
         // Proto3 enums are open, so a number that no value names is stored and written unchanged.
         // This is what lets zone fields carry combined flags.
         m.set_zone_type(static_cast<ls::Zone::Type>(ls::Zone::ZONE_ONE | ls::Zone::ZONE_TWO));
       }),
       "10 18"},
      {"Effect negative identifier is ten bytes",
       make<fw::Effect>([](auto& m) { m.set_id(static_cast<fw::Effect::Id>(-1)); }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"Effect members above field 6",
       make<fw::Effect>([](auto& m) { m.mutable_cycle_params(); }), "3A 00"},
      {"Effect frame data member", make<fw::Effect>([](auto& m) { m.mutable_frame_data_params(); }),
       "6A 00"},
      {"Effect dual colour member",
       make<fw::Effect>([](auto& m) { m.mutable_dual_color_params(); }), "7A 00"},
      {"Breathing period and intensity",
       make<fw::Breathing::Params>([](auto& m) {
         // 1000 = 7 × 128 + 104 gives the varint E8 07. Float 1.0 is 0x3F800000, which is written
         // little-endian as 00 00 80 3F under the fixed32 tag 1D (3 × 8 + 5).
         m.set_period_in_ms(1000);
         m.set_intensity(1.0f);
       }),
       "10 E8 07 1D 00 00 80 3F"},
      {"NaN intensity is written",
       make<fw::Breathing::Params>([](auto& m) { m.set_intensity(kNaN); }), "1D 00 00 C0 7F"},
      {"Colour wave default direction is 9",
       make<fw::ColorWave::Params>([](auto& m) { m.set_direction(fw::ColorWave::DEFAULT); }),
       "10 09"},
      {"Colour wave saturation is field 4",
       make<fw::ColorWave::Params>([](auto& m) {
         // saturation is the float at field 4, so its tag is 4 × 8 + 5 = 0x25. It is written after
         // the field 1 period.
         m.set_saturation(1.0f);
         m.set_period_in_ms(1);
       }),
       "08 01 25 00 00 80 3F"},
      {"Kitt period is field 3 and background colour field 4",
       make<fw::Kitt::Params>([](auto& m) {
         // Fields come out as overlap (2), period_in_ms (3) and then the empty bg_color (4), the
         // reverse of the order of the calls.
         m.mutable_bg_color();
         m.set_period_in_ms(2);
         m.set_overlap(1);
       }),
       "10 01 18 02 22 00"},
      {"Custom parameters",
       make<fw::Custom::Params>([](auto& m) {
         // slot is field 1, name is field 4 and software_id is field 5, so the order of the calls
         // is reversed on the wire.
         m.set_software_id("s");
         m.set_name("n");
         m.set_slot(1);
       }),
       "08 01 22 01 6E 2A 01 73"},
      {"Dual colour signature index",
       make<fw::DualColor::Params>([](auto& m) {
         // The empty color_two is field 2 and signature_effect_index is field 5.
         m.set_signature_effect_index(2);
         m.mutable_color_two();
       }),
       "12 00 28 02"},
      {"Support map entry with key 0 and empty overrides",
       make<fw::Effect::Support>([](auto& m) { (*m.mutable_derivative_overrides())[0]; }),
       "52 04 08 00 12 00"},
      {"Derivatives map entry with key 0 and empty support",
       make<fw::Effect::SignatureSupport::Derivatives>(
           [](auto& m) { (*m.mutable_derivative_overrides())[0]; }),
       "12 04 08 00 12 00"},
      {"Support keeps its switches apart",
       make<fw::Effect::Support>([](auto& m) {
         // In Support the switches are fixed_saturation = 3, fixed_rate = 7 and fixed_intensity =
         // 8, and name = 6 sits between them.
         m.set_fixed_saturation(true);
         m.set_fixed_rate(true);
         m.set_fixed_intensity(true);
         m.set_name("n");
       }),
       "18 01 32 01 6E 38 01 40 01"},
      {"Derivative overrides number the same names differently",
       make<fw::Effect::DerivativeOverrides>([](auto& m) {
         // Here the same names carry the numbers name = 1, then fixed_saturation = 2, fixed_rate =
         // 3 and fixed_intensity = 4, with signature_support at 5. A copy between Support and
         // DerivativeOverrides by field number would therefore not line up by name.
         m.set_fixed_saturation(true);
         m.set_fixed_rate(true);
         m.set_fixed_intensity(true);
         m.set_name("n");
         m.mutable_signature_support();
       }),
       "0A 01 6E 10 01 18 01 20 01 2A 00"},
      {"Signature support kind and index",
       make<fw::Effect::SignatureSupport>([](auto& m) {
         // NEON is written as 4 and the index as 1. The empty colour preview at field 4 comes
         // first.
         m.set_signature_effect_index(1);
         m.set_effect_type(ls::Effect::NEON);
         m.mutable_signature_color_two_preview();
       }),
       "22 00 40 04 48 01"},
      {"Empty effects list", make<fw::Effects>([](auto&) {}), ""},
      {"Two empty effects",
       make<fw::Effects>([](auto& m) {
         // Two empty elements give two tag-and-zero-length pairs, so a list of empty effects is
         // told apart from an empty list.
         m.add_effects();
         m.add_effects();
       }),
       "0A 00 0A 00"},

      // Firmware zones, card settings, power saving, battery, boot, sync.
      {"Battery warning breathing is not written",
       make<fw::Battery::Warning>([](auto& m) { m.set_effect(fw::Battery::BREATHING); }), ""},
      {"Battery warning fixed",
       make<fw::Battery::Warning>([](auto& m) { m.set_effect(fw::Battery::FIXED); }), "08 03"},
      {"Power saving with an empty effects list",
       make<fw::Power::Saving>([](auto& m) {
         // The empty Effects message is present and written. The zero brightness is left out.
         m.mutable_firmware_effects();
         m.set_brightness(0.0f);
       }),
       "0A 00"},
      {"Power saving delays",
       make<fw::Power::Saving>([](auto& m) {
         // 0.5f is 0x3F000000, written as 00 00 00 3F under tag 15. The empty inactivity is field
         // 3, and sleep is field 4 with minutes 5 inside at its own field 3.
         m.mutable_sleep()->set_minutes(5);
         m.mutable_inactivity();
         m.set_brightness(0.5f);
       }),
       "15 00 00 00 3F 1A 00 22 02 18 05"},
      {"Zone cluster zero is 1",
       make<fw::Zone>([](auto& m) { m.set_onboard_cluster(fw::Zone::CLUSTER_ZERO); }), "20 01"},
      {"Zone default cluster is not written",
       make<fw::Zone>([](auto& m) { m.set_onboard_cluster(fw::Zone::CLUSTER_DEFAULT); }), ""},
      {"Zone fields",
       make<fw::Zone>([](auto& m) {
         // zone_type ZONE_PRIMARY is 2 at field 1. The repeated field 2 holds one support element
         // whose id FIXED is 2. The empty default colour comes last at field 3.
         m.mutable_default_color();
         m.add_supported_effects()->set_id(fw::Effect::FIXED);
         m.set_zone_type(ls::Zone::ZONE_PRIMARY);
       }),
       "08 02 12 02 08 02 1A 00"},
      {"Sync card settings device with its category",
       make<fw::CardSettings::Sync>([](auto& m) {
         (*m.mutable_devices())["k"] = ls::Device::KEYBOARD_RGB_PER_KEY;
       }),
       "0A 06 0A 01 6B 10 A2 04"},
      {"Sync card settings effects are field 2",
       make<fw::CardSettings::Sync>([](auto& m) { m.add_effects(); }), "12 00"},
      {"Firmware card settings",
       make<fw::CardSettings::Firmware>([](auto& m) {
         // The brightness submessage is field 3, holding value 7 and is_off. The two repeated
         // lists at fields 1 and 2 come before it, each with one empty element.
         m.mutable_brightness()->set_is_off(true);
         m.mutable_brightness()->set_value(7);
         m.add_power_saving_effects();
         m.add_effects();
       }),
       "0A 00 12 00 1A 04 08 07 10 01"},
      {"Boot effect with only an intensity",
       make<fw::Boot::Effect>([](auto& m) {
         // enabled = false is dropped. The 0.5 intensity is the field 4 float (tag 25).
         m.set_enabled(false);
         m.set_intensity(0.5f);
       }),
       "25 00 00 00 3F"},
      {"Sync switch and effects",
       make<fw::Sync>([](auto& m) {
         // The enabled flag at field 1 is written before the effects list at field 2.
         m.add_effects();
         m.set_enabled(true);
       }),
       "08 01 12 00"},

      // Software effect kinds.
      {"Fieldless metadata kinds are empty", make<sw::ColorWaveEffect::Metadata>([](auto&) {}), ""},
      {"Colour cycle metadata at zero values",
       make<sw::ColorCycleEffect::Metadata>([](auto& m) {
         // LINEAR and INVALID_DIRECTION are the zero values, as ParsedValuesReadAsDocumented
         // confirms, so nothing is written.
         m.set_curve_type(qp::util::Easing::LINEAR);
         m.set_direction(sw::Effect::INVALID_DIRECTION);
       }),
       ""},
      {"Colour cycle metadata",
       make<sw::ColorCycleEffect::Metadata>([](auto& m) {
         // The bytes show the field numbers: index 1, colors 2, curve_type 3, speed 4, delay 5,
         // direction 6 and loops 7. curve_type needs a two-byte varint because NONE's number is
         // above 127. BOUNCE is written as 3.
         m.set_loops(3);
         m.set_direction(sw::Effect::BOUNCE);
         m.set_delay(2);
         m.set_speed(1);
         m.set_curve_type(qp::util::Easing::NONE);
         m.add_colors();
         m.set_index(4);
       }),
       "08 04 12 00 18 FF 01 20 01 28 02 30 03 38 03"},
      {"Hard-coded signature metadata",
       make<sw::SignatureHardcodedEffect::Metadata>([](auto& m) {
         // index is field 1 and effect_type is field 2. The type comes from lighting_support,
         // where NEON is 4.
         m.set_index(3);
         m.set_effect_type(ls::Effect::NEON);
       }),
       "08 03 10 04"},
      {"Algorithmic signature brightness",
       make<sw::SignatureAlgorithmicEffect::Metadata>([](auto& m) { m.set_brightness(1.0f); }),
       "2D 00 00 80 3F"},
      {"Algorithmic signature negative brightness",
       make<sw::SignatureAlgorithmicEffect::Metadata>([](auto& m) { m.set_brightness(-1.0f); }),
       "2D 00 00 80 BF"},
      {"Algorithmic signature colours",
       make<sw::SignatureAlgorithmicEffect::Metadata>([](auto& m) {
         // The colours are fields 2 and 3 whatever the order of the calls. OUTER_SPACE is the last
         // of six contiguous lighting_support effect values, so it is written as 5.
         m.mutable_secondary_color();
         m.mutable_primary_color();
         m.set_effect_type(ls::Effect::OUTER_SPACE);
       }),
       "12 00 1A 00 20 05"},
      {"Key frame under key 2",
       make<sw::KeyframeEffect::Info>(
           [](auto& m) { (*m.mutable_keyframe_map())[2].set_length(100); }),
       "0A 06 08 02 12 02 10 64"},
      {"Key frame info speed and direction",
       make<sw::KeyframeEffect::Info>([](auto& m) {
         // RANDOM is the last of five contiguous directions, so it is 4. speed (field 2) is
         // written before direction (field 3).
         m.set_direction(sw::Effect::RANDOM);
         m.set_speed(9);
       }),
       "10 09 18 04"},
      {"Key frame metadata",
       make<sw::KeyframeEffect::Metadata>([](auto& m) {
         // The bytes put speed at field 2, loops at 3, replacement_colors at 4 and direction at 5,
         // where CYCLE is 1.
         m.set_loops(1);
         m.add_replacement_colors();
         m.set_direction(sw::Effect::CYCLE);
         m.set_speed(2);
       }),
       "10 02 18 01 22 00 28 01"},
      {"Key frame lighting slots",
       make<sw::KeyframeEffect::Frame>([](auto& m) {
         // curve_type INQUAD is written as 1 at field 1. The lighting slots at field 3 hold
         // persistent = true at their own field 2.
         m.mutable_lighting_slots()->set_persistent(true);
         m.set_curve_type(qp::util::Easing::INQUAD);
       }),
       "08 01 1A 02 10 01"},
      {"Starlight metadata",
       make<sw::StarlightEffect::Metadata>([](auto& m) {
         // star_color is field 1 and star_count is field 3, with 10 written as 0A. speed is field
         // 6 and the two curves sit between, at 4 and 5.
         m.set_speed(1);
         m.set_out_curve(qp::util::Easing::OUTINBOUNCE);
         m.set_in_curve(qp::util::Easing::INQUAD);
         m.set_star_count(10);
         m.mutable_star_color();
       }),
       "0A 00 18 0A 20 01 28 28 30 01"},
      {"Echo press metadata shares the starlight shape",
       make<sw::EchoPressEffect::Metadata>([](auto& m) {
         // The count sits at field 3 and the speed at field 6, as in StarlightEffect. The colour
         // field differs: rest_color is field 2, while star_color is field 1.
         m.set_speed(1);
         m.set_echo_count(10);
         m.mutable_rest_color();
       }),
       "12 00 18 0A 30 01"},
      {"Fixed info slots", make<sw::FixedEffect::Info>([](auto& m) { m.mutable_lighting_slots(); }),
       "0A 00"},

      // Reactive kinds.
      {"Frequency entry gradient flag false is written",
       make<sw::AudioVisualizerEffect::Frequency::Entry>(
           [](auto& m) { m.set_standalone_gradient(false); }),
       "20 00"},
      {"Frequency entry without values",
       make<sw::AudioVisualizerEffect::Frequency::Entry>([](auto& m) { m.set_ordered(false); }),
       ""},
      {"Frequency entry",
       make<sw::AudioVisualizerEffect::Frequency::Entry>([](auto& m) {
         // The entry's fields are slots 1, ordered 2, range 3 and standalone_gradient 4. The
         // nested slot writes slot_code at field 4 as 20 01. HIGH_10000HZ is 10000 = 78 × 128 +
         // 16, which gives 90 4E.
         m.mutable_range()->set_end(sw::AudioVisualizerEffect::Frequency::HIGH_10000HZ);
         m.set_ordered(true);
         m.add_slots()->set_slot_code(1);
       }),
       "0A 02 20 01 10 01 1A 03 10 90 4E"},
      {"Gradient replaces the fixed colour mode and keeps the bar",
       make<sw::AudioVisualizerEffect::Metadata>([](auto& m) {
         // The bar at field 4 is in the animation_type oneof and stays. The fixed (5) and gradient
         // (6) modes share color_type, so the gradient wipes out the fixed mode and its colour.
         m.mutable_animation_mode_bar();
         m.mutable_color_mode_fixed()->mutable_color();
         m.mutable_color_mode_gradient();
       }),
       "22 00 32 00"},
      {"Audio visualiser metadata without a mode",
       make<sw::AudioVisualizerEffect::Metadata>([](auto& m) {
         // No oneof member is set, so only background_color (1), audio_options (2, holding
         // adaptive_max_amplitude at its field 1) and frequency_default_range (3) appear.
         m.mutable_background_color();
         m.mutable_audio_options()->set_adaptive_max_amplitude(true);
         m.mutable_frequency_default_range();
       }),
       "0A 00 12 02 08 01 1A 00"},
      {"Audio visualiser info default range is field 2",
       make<sw::AudioVisualizerEffect::Info>([](auto& m) {
         // LOW_310HZ is numbered 310 = 2 × 128 + 54, which gives the varint B6 02. The empty
         // layout element is field 1 and the range is field 2.
         m.mutable_frequency_default_range()->set_start(
             sw::AudioVisualizerEffect::Frequency::LOW_310HZ);
         m.add_frequency_layout();
       }),
       "0A 00 12 03 08 B6 02"},
      {"Bar animation",
       make<sw::AudioVisualizerEffect::Mode::Animation::Bar>([](auto& m) {
         // show_clip_zone (2), the threshold float (3) and the clip colour (4) are written in
         // number order.
         m.mutable_clip_zone_color();
         m.set_clip_zone_threshold(1.0f);
         m.set_show_clip_zone(true);
       }),
       "10 01 1D 00 00 80 3F 22 00"},
      {"Screen sampler NaN colour boost",
       make<sw::ScreenSamplerEffect::Metadata>([](auto& m) { m.set_color_boost(kNaN); }),
       "0D 00 00 C0 7F"},
      // Set through reflection: the generated setter is marked deprecated.
      {"Deprecated sample region is an ordinary string",
       make<sw::ScreenSamplerEffect::Metadata>([](auto& m) {
         // Reflection writes the deprecated field without calling its generated setter.
         // active_sample_region is the string at field 4 and smoothing is field 2.
         m.GetReflection()->SetString(
             &m, m.GetDescriptor()->FindFieldByName("active_sample_region"), "a");
         m.set_smoothing(true);
       }),
       "10 01 22 01 61"},
      {"Screen sampler info",
       make<sw::ScreenSamplerEffect::Info>([](auto& m) {
         // The region map (field 1) is written before the lighting slots (field 2), even though it
         // was set second. The entry holds the key "r" (0x72) and a Region whose right edge is the
         // field 4 float 1.0.
         m.mutable_lighting_slots();
         (*m.mutable_region_map())["r"].set_right(1.0f);
       }),
       "0A 0A 0A 01 72 12 05 25 00 00 80 3F 12 00"},
      {"Analog switch state entry with key 0 and false",
       make<sw::ActuationPointImmersiveEffect::Metadata>(
           [](auto& m) { (*m.mutable_analog_switch_state())[0] = false; }),
       "12 04 08 00 10 00"},
      {"HID code entry with value 0",
       make<sw::ActuationPointImmersiveEffect::Metadata>(
           [](auto& m) { (*m.mutable_control_id_to_hid_code())[7] = 0; }),
       "0A 04 08 07 10 00"},
      {"Command colour maps",
       make<sw::CommandEffect::Info>([](auto& m) {
         // Each map gets one entry with a default Color value, written as key and empty value.
         // macro_color_map is field 1, duolayer_macro_color_map is field 2, command_color_map is
         // field 3 and the flag is field 4.
         m.set_has_hid_assignments(true);
         (*m.mutable_command_color_map())[3];
         (*m.mutable_duolayer_macro_color_map())[2];
         (*m.mutable_macro_color_map())[1];
       }),
       "0A 04 08 01 12 00 12 04 08 02 12 00 1A 04 08 03 12 00 20 01"},
      {"Command metadata",
       make<sw::CommandEffect::Metadata>([](auto& m) {
         // category_colors at field 1 is written before mode at field 2.
         m.set_mode(2);
         m.add_category_colors();
       }),
       "0A 00 10 02"},
      {"Quick macro recording Z-key layout",
       make<sw::QuickMacroRecordingEffect::Metadata>([](auto& m) {
         // The layout enum comes from the keyboard schema and is written as 3 at field 3. The
         // empty highlight colour is field 1.
         m.set_zkey_layout(qp::keyboard::Keyboard::ZKEY_LEFT_COLUMN_6);
         m.mutable_highlight_color();
       }),
       "0A 00 18 03"},

      // Framework.
      {"Empty colour wave member",
       make<sw::Effect::Metadata>([](auto& m) { m.mutable_color_wave_metadata(); }), "62 00"},
      {"Empty heat map member",
       make<sw::Effect::Metadata>([](auto& m) { m.mutable_heatmap_metadata(); }), "82 01 00"},
      {"Empty legacy member",
       make<sw::Effect::Metadata>([](auto& m) { m.mutable_legacysdk_metadata(); }), "9A 01 00"},
      {"Smooth star member",
       make<sw::Effect::Metadata>([](auto& m) { m.mutable_smooth_star_metadata()->set_index(1); }),
       "BA 01 02 08 01"},
      {"Algorithmic active member with the same content",
       make<sw::Effect::Metadata>(
           [](auto& m) { m.mutable_signature_algorithmic_active_metadata()->set_index(1); }),
       "CA 01 02 08 01"},
      {"Second metadata member discards the first",
       make<sw::Effect::Metadata>([](auto& m) {
         // Both calls target the metadata_type oneof, so the solid member is dropped. EA 01 is 29
         // × 8 + 2 = 234: ACTUATION_POINT_IMMERSIVE is 20, and its member sits at 20 + 9 as
         // EveryEffectKindHasItsMetadataMember requires.
         m.mutable_solid_metadata();
         m.mutable_actuation_point_immersive_metadata();
       }),
       "EA 01 00"},
      {"Kind and member need not agree",
       make<sw::Effect::Metadata>([](auto& m) {
         // type (field 6, written as 12) and the fixed member (field 10, tag 52) are stored
         // independently. Nothing makes the kind match the member that is set.
         m.mutable_fixed_metadata();
         m.set_type(sw::Effect::SOLID);
       }),
       "30 0C 52 00"},
      {"Metadata lists are packed",
       make<sw::Effect::Metadata>([](auto& m) {
         // Every repeated scalar is packed. supported_devices is field 1 and device_support is
         // field 2, with 546 = 0x222 (a device bit 0x200, RGB 0x20, PER_KEY 2) written as A2 04.
         // The zone types are field 3 with 1 and 32768, the per-key types are field 4 with 512,
         // written as 80 04, and duration is field 5.
         m.set_duration(9);
         m.add_support_per_key_types(ls::PerKey::PERKEY_COSMETIC_4);
         m.add_support_zone_types(ls::Zone::ZONE_ALL);
         m.add_support_zone_types(ls::Zone::ZONE_HALO);
         m.add_device_support(ls::Device::KEYBOARD_RGB_PER_KEY);
         m.add_supported_devices("d");
       }),
       "0A 01 64 12 02 A2 04 1A 04 01 80 80 02 22 02 80 04 28 09"},
      {"Info member replaces the earlier one",
       make<sw::Effect::Info>([](auto& m) {
         // command_info (6) replaces fixed_info (2). device_support is packed at field 1 with 273
         // = 0x111 (a device bit 0x100, MONO 0x10, lighting 1), written as 91 02.
         m.mutable_fixed_info();
         m.mutable_command_info();
         m.add_device_support(ls::Device::MOUSE_MONO_ZONAL);
       }),
       "0A 02 91 02 32 00"},
      {"Placed effect skips field 5",
       make<sw::Effect::Metadata::Interface>([](auto& m) {
         // Number 5 is unused, so the empty metadata takes field 6 (tag 32). INTERNAL_DEFAULT is
         // the last of nine contiguous layer types, so it is written as 8.
         m.mutable_metadata();
         m.set_z_index(2);
         m.set_layer_type(sw::Layer::INTERNAL_DEFAULT);
         m.set_source_id("s");
         m.set_id("i");
       }),
       "0A 01 69 12 01 73 18 08 20 02 32 00"},
      {"Prefab default flag",
       make<sw::Effect::Prefab>([](auto& m) {
         // The field named default is a C++ keyword, so its accessor carries a trailing
         // underscore. type 20 is 0x14 at field 2. CATEGORY_FULL_SUPPORT is 0xFFFFFF, whose 24
         // bits need four varint bytes, FF FF FF 07. read_only is field 6, default is field 7 and
         // application_id is field 8.
         m.set_application_id("a");
         m.set_default_(true);
         m.set_read_only(true);
         m.add_device_support(ls::Device::CATEGORY_FULL_SUPPORT);
         m.set_type(sw::Effect::ACTUATION_POINT_IMMERSIVE);
       }),
       "10 14 1A 04 FF FF FF 07 30 01 38 01 42 01 61"},
      {"Preset values",
       make<sw::Effect::Preset>([](auto& m) {
         // INVALID_CATEGORY's zero is kept inside the packed field 2 list. name (1) is written
         // before it and the empty values (3) after it.
         m.mutable_values();
         m.add_device_support(ls::Device::INVALID_CATEGORY);
         m.set_name("n");
       }),
       "0A 01 6E 12 01 00 1A 00"},
      {"Preset collection",
       make<sw::Effect::Presets::Collection>([](auto& m) { m.add_list()->add_list(); }),
       "0A 02 1A 00"},
      {"Layer interface",
       make<sw::Layer::Interface>([](auto& m) {
         // focus (2), priority (3) and layer_type (4) are written in that order. UNDERGROUND (3)
         // and MINIMUM (5) are the last values of their contiguous enums.
         m.set_focus(sw::Layer::UNDERGROUND);
         m.set_priority(sw::Layer::MINIMUM);
         m.set_layer_type(sw::Layer::OVERLAY);
       }),
       "10 04 18 05 20 03"},
      {"Layer interface default priority is not written",
       make<sw::Layer::Interface>([](auto& m) { m.set_priority(sw::Layer::DEFAULT); }), ""},
      {"Source with an application",
       make<sw::Source::Interface>([](auto& m) {
         // The application submessage at field 2 holds only is_custom, so its body is the three
         // bytes of the two-byte tag 98 01 and the value 01.
         m.mutable_application()->set_is_custom(true);
         m.set_id("i");
       }),
       "0A 01 69 12 03 98 01 01"},
      {"Empty card settings", make<sw::CardSettings>([](auto&) {}), ""},
      {"Card settings zero category is still an entry",
       make<sw::CardSettings>(
           [](auto& m) { (*m.mutable_devices())["d"] = ls::Device::INVALID_CATEGORY; }),
       "0A 05 0A 01 64 10 00"},
      {"Card settings power saving set",
       make<sw::CardSettings>([](auto& m) {
         // The map entry's value MOUSE_RGB_ZONAL is 289 = 0x121 (the same device bit as
         // MOUSE_MONO_ZONAL, with RGB 0x20 and lighting 1), written as A1 02. The two empty lists
         // sit at fields 2 and 4, on either side of the field 3 map.
         m.add_power_saving_effects();
         (*m.mutable_power_saving_devices())["p"] = ls::Device::MOUSE_RGB_ZONAL;
         m.add_effects();
       }),
       "12 00 1A 06 0A 01 70 10 A1 02 22 00"},
      {"Viewer streaming switched off is present",
       make<sw::Effect::Viewer>([](auto& m) { m.mutable_streaming()->set_enabled(false); }),
       "22 00"},
      {"Viewer action and state",
       make<sw::Effect::Viewer>([](auto& m) {
         // The fields are devices (1), effect_package (2, holding an empty prefab at its field 1),
         // action_type (5) and the empty state (6). RESUME is the last of five action types, so it
         // is written as 4.
         m.mutable_state();
         m.set_action_type(sw::Effect::Viewer::Action::RESUME);
         m.mutable_effect_package()->mutable_prefab();
         m.add_devices("d");
       }),
       "0A 01 64 12 02 0A 00 28 04 32 00"},
      {"Viewer action",
       make<sw::Effect::Viewer::Action>(
           [](auto& m) { m.set_type(sw::Effect::Viewer::Action::PAUSE); }),
       "08 03"},
      {"Placed effects list",
       make<sw::Effects>([](auto& m) { m.add_metadata_interfaces()->set_z_index(1); }),
       "0A 02 20 01"},

      // Device save and lamp arrays.
      {"Device save with an empty placed effect",
       make<sw::DeviceSave>([](auto& m) { m.mutable_metadata_interface(); }), "12 00"},
      {"Device save slot", make<sw::DeviceSave>([](auto& m) { m.set_effect_slot(3); }), "08 03"},
      {"Save event at its zero values",
       make<sw::DeviceSave::Event>([](auto& m) {
         // Float zero and the NONE error are both zero values, so the event serializes to nothing.
         m.set_progress(0.0f);
         m.set_error(sw::DeviceSave::Event::NONE);
       }),
       ""},
      {"Save event", make<sw::DeviceSave::Event>([](auto& m) {
         // The fields are device_id (1), effect_uid (2), state (3), error (4) and progress (5,
         // float). FAILED and DEVICE_TIMEOUT are each the last of six contiguous values, so both
         // are written as 5.
         m.set_progress(0.5f);
         m.set_error(sw::DeviceSave::Event::DEVICE_TIMEOUT);
         m.set_state(sw::DeviceSave::Event::FAILED);
         m.set_effect_uid("u");
         m.set_device_id("d");
       }),
       "0A 01 64 12 01 75 18 05 20 05 2D 00 00 00 3F"},
      {"Save event NaN progress",
       make<sw::DeviceSave::Event>([](auto& m) { m.set_progress(kNaN); }), "2D 00 00 C0 7F"},
      {"Lamp array status comes before the device",
       make<sw::Lamparray::Device>([](auto& m) {
         // status is field 1 and device_id is field 2, so the status is written first.
         // ONBOARD_MODE is the last of nine statuses, so it is 8.
         m.set_device_id("d");
         m.set_status(sw::Lamparray::Device::ONBOARD_MODE);
       }),
       "08 08 12 01 64"},
      {"Empty lamp array device", make<sw::Lamparray::Device>([](auto&) {}), ""},
      {"WDL switch",
       make<sw::Lamparray::SetWdl>([](auto& m) {
         // device_id (1) is written before active (2). AutonomousMode below has the same numbering
         // and the same bytes.
         m.set_active(true);
         m.set_device_id("d");
       }),
       "0A 01 64 10 01"},
      {"WDL status code",
       make<sw::Lamparray::SetWdl::Status>(
           [](auto& m) { m.set_code(sw::Lamparray::SetWdl::Status::REQUIRES_GLOBAL_WDL); }),
       "08 01"},
      {"Autonomous mode",
       make<sw::Lamparray::AutonomousMode>([](auto& m) {
         m.set_active(true);
         m.set_device_id("d");
       }),
       "0A 01 64 10 01"},

      // Lighting card.
      {"Empty lighting card", make<lt::CardSettings>([](auto&) {}), ""},
      {"Lighting card brightness at zero is present",
       make<lt::CardSettings>([](auto& m) { m.mutable_brightness(); }), "1A 00"},
      {"Lighting card brightness switched off",
       make<lt::CardSettings>([](auto& m) {
         // value 0 is dropped, but the brightness submessage is still present and holds only
         // is_off at field 2.
         m.mutable_brightness()->set_is_off(true);
         m.mutable_brightness()->set_value(0);
       }),
       "1A 02 10 01"},
      {"Lighting card lists in order",
       make<lt::CardSettings>([](auto& m) {
         // Each repeated field keeps its own insertion order, but all of field 1 (firmware) is
         // written before field 2 (software). FIXED is 2 and OFF is 1.
         m.add_software_effects()->set_id("a");
         m.add_firmware_effects()->set_id(fw::Effect::FIXED);
         m.add_software_effects()->set_id("b");
         m.add_firmware_effects()->set_id(fw::Effect::OFF);
       }),
       "0A 02 08 02 0A 02 08 01 12 03 0A 01 61 12 03 0A 01 62"},
  };
  for (const auto& c : cases) {
    // The expected text is passed through fromHex and then toHex, so it is compared in the same
    // formatting serializedHex produces and not character by character as written. Negative enum
    // values are sign-extended to 64 bits, which is why the -1 cases above expect ten varint bytes
    // ending in 01.
    EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  // The full protobuf type name, which newMessage resolves at run time, so one table can cover
  // every schema type.
  const char* type;
  // The bytes handed to ParseFromString. An empty string is a valid message with every field at
  // its default.
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
  const char* failingField = nullptr;  // named in protobuf's log when the parse fails
};

TEST(LightingSchema, ParsedBytesAreWrittenBackAsDocumented) {
  // The written-back form shows how protobuf normalizes parsed input. Repeated scalars are
  // re-packed (18 00 18 06 18 0E becomes 1A 03 00 06 0E). Known fields are sorted by number. Zero
  // scalars vanish (08 00 becomes empty). A nonzero bool is rewritten as 01 (20 05 becomes 20 01).
  // A repeated singular field keeps its last value. A map key seen twice keeps its later entry. A
  // map entry missing its key or value is written with the default filled in (0A 02 12 00 becomes
  // 0A 04 08 00 12 00).
  const std::vector<RoundTripCase> cases = {
      // Shared vocabulary.
      {"quor.protocol.lighting_support.Slot", "18 00", "18 00"},
      {"quor.protocol.lighting_support.Slot", "18 E8 07", "18 E8 07"},
      {"quor.protocol.lighting_support.Slot", "18 02 10 01", "10 01"},
      {"quor.protocol.lighting_support.Lighting.Mode", "18 00 18 06 18 0E", "1A 03 00 06 0E"},
      {"quor.protocol.lighting_support.Lighting.Mode", "08 0B 1A 01 0F", "08 0B 1A 01 0F"},
      // A key read twice keeps the later value whole.
      {"quor.protocol.lighting_support.Slots", "0A 07 0A 01 61 12 02 0A 00 0A 05 0A 01 61 12 00",
       "0A 05 0A 01 61 12 00"},
      {"quor.protocol.lighting_support.Slots.Info", "12 00", "12 00"},
      {"quor.protocol.lighting_support.Slots.Info", "12 00 0A 00", "0A 00"},
      {"quor.protocol.lighting_support.Slots.Info.CodeMap", "0A 02 12 00", "0A 04 08 00 12 00"},
      {"quor.protocol.lighting_support.Lighting", "08 01", "08 01"},
      {"quor.protocol.lighting_support.Color", "12 01 61", "12 01 61"},
      {"quor.protocol.lighting_support.Device", "1D 00 00 80 3F", "1D 00 00 80 3F"},
      {"quor.protocol.lighting_support.Zone", "08 01", "08 01"},
      {"quor.protocol.lighting_support.PerKey", "08 01", "08 01"},
      {"quor.protocol.lighting_support.Effect", "08 01", "08 01"},
      // Inside a map entry anything but key and value is dropped.
      {"quor.protocol.lighting_support.Mapping", "0A 07 18 01 0A 01 6B 12 00",
       "0A 05 0A 01 6B 12 00"},
      {"quor.protocol.lighting_support.Slots", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.lighting_support.Slots.InfoMapEntry.key"},
      {"quor.protocol.lighting_support.Slots.State", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.lighting_support.Slots.State.DeviceStatesEntry.key"},
      {"quor.protocol.lighting_support.Mapping", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.lighting_support.Mapping.PerKeyEntry.key"},
      {"quor.protocol.lighting_support.Slots.Info", "0A 03 22 01 FF", nullptr,
       "quor.protocol.util.Color.tag"},

      // Illumination lights.
      {"quor.protocol.illumination_light.ColorRange", "18 00 18 AC 02", "1A 03 00 AC 02"},
      {"quor.protocol.illumination_light.ColorRange", "20 05 22 01 06 20 07", "22 03 05 06 07"},
      {"quor.protocol.illumination_light.Color", "1A 00", "1A 00"},
      {"quor.protocol.illumination_light.Power", "08 00", ""},
      {"quor.protocol.illumination_light.Media", "18 01 0A 01 64", "0A 01 64 18 01"},
      {"quor.protocol.illumination_light.Media", "0A 01 FF", nullptr,
       "quor.protocol.illumination_light.Media.device_id"},
      {"quor.protocol.illumination_light.Color", "1A 03 0A 01 FF", nullptr,
       "quor.protocol.illumination_light.Color.Description.slot_prefix"},

      // Screen regions.
      {"quor.protocol.screen_sampler.Regions", "", ""},
      {"quor.protocol.screen_sampler.Region", "38 02", "38 02"},
      {"quor.protocol.screen_sampler.Regions",
       "0A 0A 0A 01 61 12 05 12 03 6F 6C 64 0A 08 0A 01 61 12 03 4A 01 32",
       "0A 08 0A 01 61 12 03 4A 01 32"},
      {"quor.protocol.screen_sampler.Region", "0A 01 FF", nullptr,
       "quor.protocol.screen_sampler.Region.name"},
      {"quor.protocol.screen_sampler.Region", "12 01 FF", nullptr,
       "quor.protocol.screen_sampler.Region.id"},
      {"quor.protocol.screen_sampler.Region", "4A 01 FF", nullptr,
       "quor.protocol.screen_sampler.Region.order"},
      {"quor.protocol.screen_sampler.Regions", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.screen_sampler.Regions.RegionMapEntry.key"},
      {"quor.protocol.screen_sampler.Regions", "0A 08 0A 01 61 12 03 0A 01 FF", nullptr,
       "quor.protocol.screen_sampler.Region.name"},

      // Applications.
      {"quor.protocol.applications.Application", "4A 02 12 00", "4A 02 12 00"},
      {"quor.protocol.applications.Application", "52 03 FF FE 00 5A 03 FF FE 00 62 03 FF FE 00",
       "52 03 FF FE 00 5A 03 FF FE 00 62 03 FF FE 00"},
      {"quor.protocol.applications.Application", "C2 01 01 62 C2 01 00 C2 01 01 62",
       "C2 01 01 62 C2 01 00 C2 01 01 62"},
      {"quor.protocol.applications.Application", "D0 01 05 20 07", "20 07 D0 01 05"},
      {"quor.protocol.applications.Event", "08 07", "08 07"},
      {"quor.protocol.applications.ScannedApplicationsStatus", "0A 03 0A 01 61",
       "0A 05 0A 01 61 12 00"},
      {"quor.protocol.applications.ScannedApplicationsStatus",
       "0A 08 0A 01 61 12 03 0A 01 31 0A 08 0A 01 61 12 03 0A 01 32",
       "0A 08 0A 01 61 12 03 0A 01 32"},
      {"quor.protocol.applications.Application", "12 03 FF FE 00", nullptr,
       "quor.protocol.applications.Application.name"},
      {"quor.protocol.applications.Application", "A2 01 03 FF FE 00", nullptr,
       "quor.protocol.applications.Application.poster_url"},
      {"quor.protocol.applications.Application", "CA 01 03 FF FE 00", nullptr,
       "quor.protocol.applications.Application.poster_path"},
      {"quor.protocol.applications.Application", "C2 01 01 FF", nullptr,
       "quor.protocol.applications.Application.user_paths"},
      {"quor.protocol.applications.Application", "4A 05 12 03 0A 01 FF", nullptr,
       "quor.protocol.applications.Application.Game.Steam.id"},
      {"quor.protocol.applications.ApplicationId.List", "0A 01 FF", nullptr,
       "quor.protocol.applications.ApplicationId.List.application_ids"},
      {"quor.protocol.applications.ScannedApplicationsStatus", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.applications.ScannedApplicationsStatus.ScannedApplicationsStatusEntry.key"},

      // Firmware effects.
      {"quor.protocol.firmware_lighting.Effect", "08 02 22 00", "08 02 22 00"},
      {"quor.protocol.firmware_lighting.Effect", "22 00 2A 00", "2A 00"},
      // The same member twice is merged: the colour of the first stays.
      {"quor.protocol.firmware_lighting.Effect", "22 05 0A 03 22 01 78 22 00",
       "22 05 0A 03 22 01 78"},
      {"quor.protocol.firmware_lighting.Effect", "30 01 08 02", "08 02 30 01"},
      {"quor.protocol.firmware_lighting.Effect", "72 00 08 02", "08 02 72 00"},
      {"quor.protocol.firmware_lighting.Effect", "08 1A", "08 1A"},
      {"quor.protocol.firmware_lighting.Breathing.Params", "18 01", "18 01"},
      {"quor.protocol.firmware_lighting.Effect.Support",
       "52 07 08 00 12 03 0A 01 61 52 04 08 00 12 00", "52 04 08 00 12 00"},
      {"quor.protocol.firmware_lighting.Effects", "0A 00 0A 02 08 01", "0A 00 0A 02 08 01"},
      {"quor.protocol.firmware_lighting.Fixed", "08 01", "08 01"},
      {"quor.protocol.firmware_lighting.Custom.Params", "22 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Custom.Params.name"},
      {"quor.protocol.firmware_lighting.Effect", "52 03 22 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Custom.Params.name"},
      {"quor.protocol.firmware_lighting.Custom.Params", "2A 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Custom.Params.software_id"},
      {"quor.protocol.firmware_lighting.Effect.Support", "32 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Effect.Support.name"},
      {"quor.protocol.firmware_lighting.Effect.DerivativeOverrides", "0A 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Effect.DerivativeOverrides.name"},

      // Firmware zones and settings.
      {"quor.protocol.firmware_lighting.Power.Saving", "0A 00", "0A 00"},
      {"quor.protocol.firmware_lighting.CardSettings.Sync", "0A 05 0A 01 6B 10 07",
       "0A 05 0A 01 6B 10 07"},
      {"quor.protocol.firmware_lighting.CardSettings.Sync",
       "0A 06 0A 01 6B 10 A2 04 0A 06 0A 01 6B 10 91 02", "0A 06 0A 01 6B 10 91 02"},
      {"quor.protocol.firmware_lighting.Zone", "20 05", "20 05"},
      {"quor.protocol.firmware_lighting.Devio", "08 01", "08 01"},
      {"quor.protocol.firmware_lighting.CardSettings.Sync", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.firmware_lighting.CardSettings.Sync.DevicesEntry.key"},

      // Software effect kinds and reactive kinds.
      {"quor.protocol.software_lighting.HeatmapEffect.Metadata", "", ""},
      {"quor.protocol.software_lighting.LegacySDKEffect.Metadata", "08 01", "08 01"},
      {"quor.protocol.software_lighting.ColorCycleEffect.Metadata", "30 09", "30 09"},
      {"quor.protocol.software_lighting.StarlightEffect.Metadata", "0A 00", "0A 00"},
      {"quor.protocol.software_lighting.KeyframeEffect.Info",
       "0A 06 08 02 12 02 10 01 0A 06 08 02 12 02 10 02", "0A 06 08 02 12 02 10 02"},
      {"quor.protocol.software_lighting.KeyframeEffect.Info", "0A 02 12 00", "0A 04 08 00 12 00"},
      {"quor.protocol.software_lighting.KeyframeEffect.Info", "0A 02 08 05", "0A 04 08 05 12 00"},
      {"quor.protocol.software_lighting.AudioVisualizerEffect.Frequency.Entry", "20 00", "20 00"},
      {"quor.protocol.software_lighting.AudioVisualizerEffect.Frequency.Entry", "20 05", "20 01"},
      {"quor.protocol.software_lighting.AudioVisualizerEffect.Metadata", "2A 00 3A 00", "3A 00"},
      {"quor.protocol.software_lighting.AudioVisualizerEffect.Frequency.Range", "08 10 10 90 4E",
       "08 10 10 90 4E"},
      {"quor.protocol.software_lighting.AudioVisualizerEffect.Frequency.Range", "08 AB 02",
       "08 AB 02"},
      {"quor.protocol.software_lighting.ActuationPointImmersiveEffect.Metadata",
       "12 04 08 01 10 01 12 04 08 01 10 00", "12 04 08 01 10 00"},
      {"quor.protocol.software_lighting.QuickMacroRecordingEffect.Metadata", "18 09", "18 09"},
      {"quor.protocol.software_lighting.ScreenSamplerEffect.Metadata", "22 01 FF", nullptr,
       "quor.protocol.software_lighting.ScreenSamplerEffect.Metadata.active_sample_region"},
      {"quor.protocol.software_lighting.ScreenSamplerEffect.Preview", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.ScreenSamplerEffect.Preview.url"},
      {"quor.protocol.software_lighting.ScreenSamplerEffect.Info", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.software_lighting.ScreenSamplerEffect.Info.RegionMapEntry.key"},

      // Framework.
      {"quor.protocol.software_lighting.Effect.Metadata", "62 00", "62 00"},
      {"quor.protocol.software_lighting.Effect.Metadata", "82 01 00", "82 01 00"},
      {"quor.protocol.software_lighting.Effect.Metadata", "9A 01 00", "9A 01 00"},
      {"quor.protocol.software_lighting.Effect.Metadata", "BA 01 02 08 01 CA 01 02 08 01",
       "CA 01 02 08 01"},
      {"quor.protocol.software_lighting.Effect.Metadata", "BA 01 02 08 01 BA 01 02 10 02",
       "BA 01 04 08 01 10 02"},
      {"quor.protocol.software_lighting.Effect.Metadata", "30 0C 52 00", "30 0C 52 00"},
      {"quor.protocol.software_lighting.Effect.Metadata", "30 15", "30 15"},
      // Packed and unpacked elements mixed in one message.
      {"quor.protocol.software_lighting.Effect.Metadata", "10 A2 04 12 02 91 02 10 07",
       "12 05 A2 04 91 02 07"},
      {"quor.protocol.software_lighting.Effect.Metadata", "38 01 48 02 28 01",
       "28 01 38 01 48 02"},
      {"quor.protocol.software_lighting.Effect.Metadata.Interface", "28 01 0A 01 61",
       "0A 01 61 28 01"},
      {"quor.protocol.software_lighting.Effect.Info", "12 00 32 00", "32 00"},
      {"quor.protocol.software_lighting.Effect.Viewer", "22 00", "22 00"},
      {"quor.protocol.software_lighting.Effect.Viewer", "28 09", "28 09"},
      {"quor.protocol.software_lighting.Layer.Interface", "18 07 20 04", "18 07 20 04"},
      {"quor.protocol.software_lighting.CardSettings", "0A 05 0A 01 64 10 07",
       "0A 05 0A 01 64 10 07"},
      {"quor.protocol.software_lighting.Effect.Metadata", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.Effect.Metadata.supported_devices"},
      {"quor.protocol.software_lighting.CardSettings", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.software_lighting.CardSettings.DevicesEntry.key"},
      {"quor.protocol.software_lighting.CardSettings", "1A 03 0A 01 FF", nullptr,
       "quor.protocol.software_lighting.CardSettings.PowerSavingDevicesEntry.key"},
      {"quor.protocol.software_lighting.Effect.Prefab", "22 01 FF", nullptr,
       "quor.protocol.software_lighting.Effect.Prefab.info_path"},
      {"quor.protocol.software_lighting.Effect.Viewer", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.Effect.Viewer.devices"},
      {"quor.protocol.software_lighting.Layer.Interface", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.Layer.Interface.source_id"},
      {"quor.protocol.software_lighting.Source.Interface", "12 03 12 01 FF", nullptr,
       "quor.protocol.applications.Application.name"},

      // Device save and lamp arrays.
      {"quor.protocol.software_lighting.DeviceSave.Event", "18 09", "18 09"},
      {"quor.protocol.software_lighting.DeviceSave.Event", "28 01 0A 01 61", "0A 01 61 28 01"},
      {"quor.protocol.software_lighting.DeviceSave.Event", "0A 01 61 0A 01 62", "0A 01 62"},
      {"quor.protocol.software_lighting.Lamparray.Device", "08 0C", "08 0C"},
      {"quor.protocol.software_lighting.Lamparray.SetWdl.Status", "08 02", "08 02"},
      {"quor.protocol.software_lighting.Lamparray", "08 01", "08 01"},
      {"quor.protocol.software_lighting.Lamparray.SetWdl", "10 05", "10 01"},
      {"quor.protocol.software_lighting.Lamparray.AutonomousMode", "10 80 01", "10 01"},
      {"quor.protocol.software_lighting.DeviceSave", "12 03 0A 01 61 12 03 12 01 62",
       "12 06 0A 01 61 12 01 62"},
      {"quor.protocol.software_lighting.DeviceSave.Event", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.DeviceSave.Event.device_id"},
      {"quor.protocol.software_lighting.DeviceSave.Event", "12 01 FF", nullptr,
       "quor.protocol.software_lighting.DeviceSave.Event.effect_uid"},
      {"quor.protocol.software_lighting.Lamparray.GetStatus", "0A 01 FF", nullptr,
       "quor.protocol.software_lighting.Lamparray.GetStatus.device_id"},
      {"quor.protocol.software_lighting.DeviceSave", "12 03 0A 01 FF", nullptr,
       "quor.protocol.software_lighting.Effect.Metadata.Interface.id"},

      // Lighting card.
      {"quor.protocol.lighting.CardSettings", "1A 00", "1A 00"},
      // Firmware effects are written before software effects whatever the input order.
      {"quor.protocol.lighting.CardSettings", "12 03 0A 01 61 1A 00 0A 02 08 02 20 01",
       "0A 02 08 02 12 03 0A 01 61 1A 00 20 01"},
      {"quor.protocol.lighting.CardSettings", "0A 05 52 03 2A 01 FF", nullptr,
       "quor.protocol.firmware_lighting.Custom.Params.software_id"},
  };
  // Message fields seen twice are merged rather than replaced (BA 01 twice gives one entry holding
  // both 08 01 and 10 02). A later oneof member replaces an earlier one. Undeclared enum numbers
  // such as 26 for Effect.Id are kept. Unknown field numbers, such as 6 and 14 in firmware Effect
  // or any number in the field-less Lighting, are kept and written after the known fields.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.inputHex);
    // The capture object is scoped to one iteration, so the log check further down relates to this
    // case's parse.
    ProtobufLogCapture log;
    // ASSERT_NE ends the whole test at the first unknown type name, so a misspelt name hides every
    // later case.
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr);
    // A string field holding invalid UTF-8 makes the parse fail, even when the field is nested
    // inside a message or a map entry. Bytes fields such as poster accept the same input.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed);
      // The log check is optional per case. Where it is given, the logged text must contain the
      // full name of the innermost string field that held the invalid bytes, for example
      // Application.name in the Source.Interface case.
      if (c.failingField != nullptr) {
        EXPECT_TRUE(logMentions(c.failingField)) << c.failingField;
      }
      continue;
    }
    // A parse that succeeds is required before comparing, and ASSERT_TRUE here stops the remaining
    // cases too.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.outputHex)));
  }
}

// Serializing the same invalid UTF-8 is not refused: the bytes are written exactly as given, and
// the complaint only appears in protobuf's log, naming the field. A sender therefore produces
// bytes that the round-trip cases above show failing to parse.
TEST(LightingSchema, InvalidTextIsReportedButWrittenWhenSerialising) {
  // A single 0xFF byte with its length given explicitly. 0xFF never occurs in valid UTF-8.
  const std::string bad("\xFF", 1);
  const std::vector<std::pair<BuildCase, const char*>> cases = {
      {{"media device", make<il::Media>([bad](auto& m) { m.set_device_id(bad); }), "0A 01 FF"},
       "quor.protocol.illumination_light.Media.device_id"},
      {{"region name", make<ss::Region>([bad](auto& m) { m.set_name(bad); }), "0A 01 FF"},
       "quor.protocol.screen_sampler.Region.name"},
      {{"custom name", make<fw::Custom::Params>([bad](auto& m) { m.set_name(bad); }), "22 01 FF"},
       "quor.protocol.firmware_lighting.Custom.Params.name"},
      {{"slots key",
        make<ls::Slots>([bad](auto& m) { (*m.mutable_info_map())[bad]; }), "0A 05 0A 01 FF 12 00"},
       "quor.protocol.lighting_support.Slots.InfoMapEntry.key"},
      {{"preview url",
        make<sw::ScreenSamplerEffect::Preview>([bad](auto& m) { m.set_url(bad); }), "0A 01 FF"},
       "quor.protocol.software_lighting.ScreenSamplerEffect.Preview.url"},
      {{"scan time",
        make<app::ScannedApplicationStatus>([bad](auto& m) { m.set_detected_time(bad); }),
        "0A 01 FF"},
       "quor.protocol.applications.ScannedApplicationStatus.detected_time"},
  };
  for (const auto& [c, field] : cases) {
    ProtobufLogCapture log;
    EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
    // The log must name the field for each case, including the synthesized key field of a map
    // entry, as in the slots case.
    EXPECT_TRUE(logMentions(field)) << c.name;
  }
}

// deterministicHex writes map entries sorted by key. The string key "b" is inserted before "a" but
// comes second. Without deterministic output, map order is unspecified, which is why the build
// cases above put at most one entry in any map.
TEST(LightingSchema, MapsAreWrittenSortedByKeyWhenDeterministic) {
  fw::CardSettings::Sync sync;
  (*sync.mutable_devices())["b"] = ls::Device::MOUSE_RGB_ZONAL;
  (*sync.mutable_devices())["a"] = ls::Device::KEYBOARD_RGB_PER_KEY;
  // Both entries have the same shape: a one-character key at field 1 and the category at field 2.
  // A2 04 is 546 and A1 02 is 289.
  EXPECT_EQ(deterministicHex(sync), "0A 06 0A 01 61 10 A2 04 0A 06 0A 01 62 10 A1 02");

  sw::KeyframeEffect::Info frames;
  (*frames.mutable_keyframe_map())[300];
  (*frames.mutable_keyframe_map())[2];
  // Integer keys sort numerically: 2 before 300, though 300 was inserted first. 300's key takes
  // two bytes (AC 02), so its entry is 5 bytes long against 4 for key 2.
  EXPECT_EQ(deterministicHex(frames), "0A 04 08 02 12 00 0A 05 08 AC 02 12 00");
}

// What the accessors read after a parse, where the bytes alone do not show it.
TEST(LightingSchema, ParsedValuesReadAsDocumented) {
  fw::Effect effect;
  // ParseFromString clears the message first, so the second parse below starts fresh. An id alone
  // leaves the effect_type oneof unset.
  ASSERT_TRUE(effect.ParseFromString(fromHex("08 02")));
  EXPECT_EQ(effect.effect_type_case(), fw::Effect::EFFECT_TYPE_NOT_SET);
  // Fixed (field 4) then breathing (field 5) on the wire: the later member wins.
  ASSERT_TRUE(effect.ParseFromString(fromHex("22 00 2A 00")));
  EXPECT_EQ(effect.effect_type_case(), fw::Effect::kBreathingParams);

  // Breathing and ripple parameters share one wire shape.
  fw::Ripple::Params ripple;
  // Ripple.Params reads the same numbers under other names. Field 3 is saturation here but
  // intensity in Breathing.Params, so bytes written for one parse into the other without error.
  ASSERT_TRUE(ripple.ParseFromString(fromHex("10 E8 07 1D 00 00 80 3F")));
  EXPECT_EQ(ripple.period_in_ms(), 1000u);
  EXPECT_EQ(ripple.saturation(), 1.0f);

  // The default of an enum field is the value numbered 0. For ColorWave that is INVALID, not
  // DEFAULT (9). For Battery.Warning it is BREATHING, which is why a breathing warning is never
  // written.
  EXPECT_EQ(fw::ColorWave::Params().direction(), fw::ColorWave::INVALID);
  EXPECT_EQ(fw::Battery::Warning().effect(), fw::Battery::BREATHING);
  EXPECT_EQ(ls::Lighting::Mode().control(), ls::Lighting::Mode::FIRMWARE);
  // A fresh Slot has no oneof member; the parse below is what sets kZoneType, even with value 0.
  EXPECT_EQ(ls::Slot().slot_type_case(), ls::Slot::SLOT_TYPE_NOT_SET);
  EXPECT_EQ(ss::Region().color_function(), ss::Function::INVALID_TYPE);
  EXPECT_EQ(sw::ColorCycleEffect::Metadata().curve_type(), qp::util::Easing::LINEAR);
  EXPECT_EQ(sw::ColorCycleEffect::Metadata().direction(), sw::Effect::INVALID_DIRECTION);
  EXPECT_EQ(sw::SignatureHardcodedEffect::Metadata().effect_type(), ls::Effect::SMOOTH_STAR);
  EXPECT_EQ(sw::Layer::Interface().priority(), sw::Layer::DEFAULT);
  EXPECT_EQ(sw::Layer::Interface().layer_type(), sw::Layer::INVALID_LAYER);
  EXPECT_EQ(sw::DeviceSave::Event().error(), sw::DeviceSave::Event::NONE);

  ls::Slot slot;
  ASSERT_TRUE(slot.ParseFromString(fromHex("18 00")));
  EXPECT_EQ(slot.slot_type_case(), ls::Slot::kZoneType);

  app::Application application;
  // Only steam is reported present, matching the single 4A 02 12 00 in the build cases.
  ASSERT_TRUE(application.ParseFromString(fromHex("4A 02 12 00")));
  ASSERT_TRUE(application.has_game());
  EXPECT_TRUE(application.game().has_steam());
  EXPECT_FALSE(application.game().has_other() || application.game().has_blizzard() ||
               application.game().has_origin() || application.game().has_uplay() ||
               application.game().has_epic());

  sw::AudioVisualizerEffect::Frequency::Range range;
  // Both ends are read back as the named frequencies whose numbers are their hertz: 16 and 10000.
  ASSERT_TRUE(range.ParseFromString(fromHex("08 10 10 90 4E")));
  EXPECT_EQ(range.start(), sw::AudioVisualizerEffect::Frequency::LOW_16HZ);
  EXPECT_EQ(range.end(), sw::AudioVisualizerEffect::Frequency::HIGH_10000HZ);

  sw::AudioVisualizerEffect::Metadata visualiser;
  // Empty input leaves both independent oneofs of the visualiser unset.
  ASSERT_TRUE(visualiser.ParseFromString(fromHex("")));
  EXPECT_EQ(visualiser.animation_type_case(),
            sw::AudioVisualizerEffect::Metadata::ANIMATION_TYPE_NOT_SET);
  EXPECT_EQ(visualiser.color_type_case(), sw::AudioVisualizerEffect::Metadata::COLOR_TYPE_NOT_SET);

  sw::Effect::Viewer viewer;
  // A present submessage stays present even though every field in it is at its default.
  ASSERT_TRUE(viewer.ParseFromString(fromHex("22 00")));
  EXPECT_TRUE(viewer.has_streaming());
  EXPECT_FALSE(viewer.streaming().enabled());

  lt::CardSettings card;
  ASSERT_TRUE(card.ParseFromString(fromHex("1A 00")));
  EXPECT_TRUE(card.has_brightness());
  // Clear() removes submessage presence as well as values.
  card.Clear();
  EXPECT_FALSE(card.has_brightness());
}

// The one proto3 optional field: presence survives parse and merge, unlike
// the plain bool beside it.
TEST(LightingSchema, StandaloneGradientKeepsItsPresence) {
  using Entry = sw::AudioVisualizerEffect::Frequency::Entry;
  Entry parsed;
  // Because the field is proto3 optional, an explicit false on the wire sets presence. The plain
  // bool ordered has no such distinction.
  ASSERT_TRUE(parsed.ParseFromString(fromHex("20 00")));
  EXPECT_TRUE(parsed.has_standalone_gradient());
  EXPECT_FALSE(parsed.standalone_gradient());
  // Reparsing empty input clears the previous presence, because ParseFromString starts from a
  // cleared message.
  ASSERT_TRUE(parsed.ParseFromString(fromHex("")));
  EXPECT_FALSE(parsed.has_standalone_gradient());

  Entry target;
  target.set_standalone_gradient(true);
  target.set_ordered(true);
  target.add_slots()->set_slot_code(1);
  Entry source;
  source.set_standalone_gradient(false);
  source.set_ordered(false);
  source.add_slots()->set_slot_code(2);
  // MergeFrom copies a present optional field even when it is false, so target's true becomes
  // false. The plain ordered = false in source counts as unset and does not overwrite true.
  // Repeated slots are appended: target's 1 first, then source's 2.
  target.MergeFrom(source);
  EXPECT_TRUE(target.has_standalone_gradient());
  EXPECT_FALSE(target.standalone_gradient());
  EXPECT_TRUE(target.ordered());
  ASSERT_EQ(target.slots_size(), 2);
  EXPECT_EQ(target.slots(0).slot_code(), 1u);
  EXPECT_EQ(target.slots(1).slot_code(), 2u);
}

// ---------------------------------------------------------------------------
// Descriptor shapes
// ---------------------------------------------------------------------------

// Enums numbered 0, 1, 2, ... without gaps: the count and the two ends.
struct ContiguousEnum {
  // Full name of the enum to check.
  const char* type;
  // The exact number of values; each must equal its declaration index.
  int count;
  const char* first;
  const char* last;
};

TEST(LightingSchema, EnumsNumberedWithoutGaps) {
  const std::vector<ContiguousEnum> cases = {
      {"quor.protocol.lighting_support.Lighting.Type", 3, "INVALID_LIGHTING", "PER_KEY"},
      {"quor.protocol.lighting_support.Lighting.Mode.Control", 11, "FIRMWARE", "FIRMWARE_CONTROL"},
      {"quor.protocol.lighting_support.Lighting.Mode.Source", 15, "PROFILE", "ACTUATION_POINT"},
      {"quor.protocol.lighting_support.Effect.Type", 6, "SMOOTH_STAR", "OUTER_SPACE"},
      {"quor.protocol.screen_sampler.Function.Type", 2, "INVALID_TYPE", "AVERAGE_COLOR"},
      {"quor.protocol.applications.Event.Type", 7, "INVALID", "SCAN_STOP"},
      {"quor.protocol.firmware_lighting.Effect.Id", 26, "INVALID", "SIGNATURE_HARDCODED_INACTIVE"},
      {"quor.protocol.firmware_lighting.ColorWave.Direction", 11, "INVALID", "REVERSE"},
      {"quor.protocol.firmware_lighting.Zone.OnboardCluster", 3, "CLUSTER_DEFAULT", "CLUSTER_ONE"},
      {"quor.protocol.firmware_lighting.Battery.Effect", 5, "BREATHING", "OFF"},
      {"quor.protocol.firmware_lighting.Devio.PerKey.Type", 7, "INVALID", "KEYBOARD_OTHER"},
      {"quor.protocol.software_lighting.Effect.Direction", 5, "INVALID_DIRECTION", "RANDOM"},
      {"quor.protocol.software_lighting.Effect.Type", 21, "INVALID_TYPE",
       "ACTUATION_POINT_IMMERSIVE"},
      {"quor.protocol.software_lighting.Layer.Type", 9, "INVALID_LAYER", "INTERNAL_DEFAULT"},
      {"quor.protocol.software_lighting.Layer.Priority", 6, "DEFAULT", "MINIMUM"},
      {"quor.protocol.software_lighting.Layer.Focus", 4, "UNKNOWN_FOCUS", "UNDERGROUND"},
      {"quor.protocol.software_lighting.Effect.Viewer.Action.Type", 5, "INVALID_ACTION", "RESUME"},
      {"quor.protocol.software_lighting.DeviceSave.Event.State", 6, "INVALID", "FAILED"},
      {"quor.protocol.software_lighting.DeviceSave.Event.Error", 6, "NONE", "DEVICE_TIMEOUT"},
      {"quor.protocol.software_lighting.Lamparray.Device.Status", 9, "INVALID", "ONBOARD_MODE"},
      {"quor.protocol.software_lighting.Lamparray.SetWdl.Status.Code", 2, "INVALID",
       "REQUIRES_GLOBAL_WDL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto* e = enumType(c.type);
    ASSERT_NE(e, nullptr);
    // The count is asserted before the loop so that indexing the last value cannot run past the
    // end.
    ASSERT_EQ(e->value_count(), c.count);
    // Each value's number must equal its declaration index, which rules out gaps, aliases and
    // values declared out of order.
    for (int i = 0; i < e->value_count(); ++i) EXPECT_EQ(e->value(i)->number(), i) << i;
    EXPECT_EQ(e->value(0)->name(), c.first);
    // count - 1 is the index of the last declared value, which is also its number.
    EXPECT_EQ(e->value(c.count - 1)->name(), c.last);
  }
}

// Named values picked out where the numbering is irregular or easily confused.
TEST(LightingSchema, NotableEnumValues) {
  struct Case {
    const char* enumName;
    const char* value;
    int number;
  };
  // Mostly values outside a simple 0..n-1 run: Color.Type's bit values 16 and 32 and the 255
  // catch-all, Devio's 255, and the software kinds whose metadata tags appear above.
  const std::vector<Case> cases = {
      {"quor.protocol.lighting_support.Color.Type", "MONO", 16},
      {"quor.protocol.lighting_support.Color.Type", "RGB", 32},
      {"quor.protocol.lighting_support.Color.Type", "COLOR_FULL_SUPPORT", 255},
      {"quor.protocol.lighting_support.Lighting.Mode.Source", "LED_SDK", 6},
      {"quor.protocol.firmware_lighting.Effect.Id", "CYCLE", 3},
      {"quor.protocol.firmware_lighting.Effect.Id", "COLOR_CYCLE_S", 15},
      {"quor.protocol.firmware_lighting.Effect.Id", "SMOOTH_STAR", 18},
      {"quor.protocol.firmware_lighting.ColorWave.Direction", "DEFAULT", 9},
      {"quor.protocol.firmware_lighting.Devio.Zone.Type", "SOFT_MUTED_STATE", 20},
      {"quor.protocol.firmware_lighting.Devio.Zone.Type", "ALL", 255},
      {"quor.protocol.firmware_lighting.Devio.PerKey.Type", "Z_KEY", 3},
      {"quor.protocol.software_lighting.Effect.Type", "SMOOTH_STAR", 14},
      {"quor.protocol.software_lighting.Effect.Type", "LEGACY_SDK", 10},
  };
  for (const auto& c : cases) {
    const auto* e = enumType(c.enumName);
    ASSERT_NE(e, nullptr);
    const auto* v = e->FindValueByName(c.value);
    ASSERT_NE(v, nullptr) << c.enumName << "." << c.value;
    EXPECT_EQ(v->number(), c.number) << c.enumName << "." << c.value;
  }
  // Devio.Zone.Type is a run 0..20, ending at SOFT_MUTED_STATE = 20, followed by one extra value,
  // ALL = 255, checked in the table above.
  const auto* devio = enumType("quor.protocol.firmware_lighting.Devio.Zone.Type");
  ASSERT_NE(devio, nullptr);
  ASSERT_EQ(devio->value_count(), 22);
  // Only the first 21 values are checked against their index. The 22nd is ALL, whose number is
  // 255.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(devio->value(i)->number(), i) << devio->value(i)->name();
}

// A device category is the OR of one device type, one colour type and one
// lighting type, and is named after them in that order.
TEST(LightingSchema, DeviceCategoriesComposeTheirNames) {
  // All four enums are fetched up front, and a single ASSERT_TRUE covers them, because every check
  // below dereferences them.
  const auto* category = enumType("quor.protocol.lighting_support.Device.Category");
  const auto* device = enumType("quor.protocol.lighting_support.Device.Type");
  const auto* color = enumType("quor.protocol.lighting_support.Color.Type");
  const auto* lighting = enumType("quor.protocol.lighting_support.Lighting.Type");
  ASSERT_TRUE(category && device && color && lighting);

  ASSERT_EQ(device->value_count(), 10);
  // Device types 1..8 are single bits from 1 << 8 (256) to 1 << 15 (32768), above the colour and
  // lighting bits.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(device->value(i)->number(), 1 << (7 + i));
  EXPECT_EQ(device->value(9)->name(), "DEVICE_FULL_SUPPORT");
  // DEVICE_FULL_SUPPORT is 0xFFFF00, which covers bits 8 to 23 and so more than the eight declared
  // device bits.
  EXPECT_EQ(device->value(9)->number(), 0xFFFF00);

  ASSERT_EQ(category->value_count(), 17);
  EXPECT_EQ(category->value(0)->name(), "INVALID_CATEGORY");
  EXPECT_EQ(category->value(16)->name(), "CATEGORY_FULL_SUPPORT");
  // 255 | 0xFFFF00 = 0xFFFFFF, the value written as FF FF FF 07 in the prefab build case.
  EXPECT_EQ(category->value(16)->number(),
            color->FindValueByName("COLOR_FULL_SUPPORT")->number() | device->value(9)->number());
  for (int i = 1; i < 16; ++i) {
    const auto* v = category->value(i);
    const int n = v->number();
    // Only device bits 0xFF00, colour bits 0x30 and lighting bits 0x3 may be set. Example: 546 =
    // 0x222 splits into 0x200, 0x20 (RGB, 32) and 0x2 (PER_KEY).
    EXPECT_EQ(n & ~0xFF33, 0) << v->name();
    const auto* d = device->FindValueByNumber(n & 0xFF00);
    const auto* c = color->FindValueByNumber(n & 0x30);
    const auto* l = lighting->FindValueByNumber(n & 0x3);
    ASSERT_TRUE(d && c && l) << v->name();
    // Each part must be a nonzero named value, so a category cannot leave out its device, colour
    // or lighting part.
    EXPECT_TRUE(d->number() && c->number() && l->number()) << v->name();
    // The name is rebuilt from the three parts joined by underscores, in the order device, colour,
    // lighting.
    EXPECT_EQ(v->name(), d->name() + "_" + c->name() + "_" + l->name());
  }
  // Declaration order is not numeric among the keyboard rows.
  EXPECT_EQ(category->value(6)->name(), "KEYBOARD_MONO_PER_KEY");
  EXPECT_EQ(category->value(5)->name(), "KEYBOARD_RGB_ZONAL");
}

TEST(LightingSchema, ZonesAndKeyClassesAreBitFlags) {
  const auto* zone = enumType("quor.protocol.lighting_support.Zone.Type");
  ASSERT_NE(zone, nullptr);
  // 22 values: the zero value at index 0, sixteen single-bit zones at indices 1..16, four states
  // at 17..20 and the full-support value at 21.
  ASSERT_EQ(zone->value_count(), 22);
  EXPECT_EQ(zone->value(1)->name(), "ZONE_ALL");
  EXPECT_EQ(zone->value(16)->name(), "ZONE_HALO");
  int all = 0;
  for (int i = 1; i <= 16; ++i) {
    // Zone i is bit i - 1, so ZONE_ALL is 1 and ZONE_HALO is 32768, the 80 80 02 in the build
    // cases. all collects the sixteen bits, 0xFFFF.
    EXPECT_EQ(zone->value(i)->number(), 1 << (i - 1)) << zone->value(i)->name();
    all |= zone->value(i)->number();
  }
  const std::vector<std::string> states = {"ZONE_IDLE_STATE", "ZONE_IN_USE_STATE",
                                           "ZONE_MUTED_STATE", "ZONE_SOFT_MUTED_STATE"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(zone->value(17 + i)->name(), states[i]);
    // The four states are numbered 129 to 132 and are not part of all. Their numbers share bits
    // with the zone flags; 129 has bit 0 set, as ZONE_ALL does.
    EXPECT_EQ(zone->value(17 + i)->number(), 129 + i);
  }
  EXPECT_EQ(zone->value(21)->name(), "ZONE_FULL_SUPPORT");
  // ZONE_FULL_SUPPORT equals the OR of the sixteen zone bits only, without the state values.
  EXPECT_EQ(zone->value(21)->number(), all);

  const auto* perKey = enumType("quor.protocol.lighting_support.PerKey.Type");
  ASSERT_NE(perKey, nullptr);
  ASSERT_EQ(perKey->value_count(), 12);
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(perKey->value(i)->number(), 1 << (i - 1)) << perKey->value(i)->name();
  EXPECT_EQ(perKey->value(3)->name(), "PERKEY_ZKEY");
  EXPECT_EQ(perKey->value(11)->name(), "PERKEY_FULL_SUPPORT");
  // The full-support value is 0xFFFF, wider than the OR of the ten bits (0x3FF).
  EXPECT_EQ(perKey->value(11)->number(), 0xFFFF);
}

// Each frequency is numbered by its hertz, rising, in three named bands.
TEST(LightingSchema, FrequenciesAreNumberedInHertz) {
  const auto* e = enumType("quor.protocol.software_lighting.AudioVisualizerEffect.Frequency.Value");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->value_count(), 27);
  EXPECT_EQ(e->value(0)->name(), "INVALID");
  EXPECT_EQ(e->value(0)->number(), 0);
  // The number in each name must equal the value's own number, so LOW_310HZ is 310.
  const std::regex pattern("(LOW|MID|HIGH)_([0-9]+)HZ");
  int previous = 0;
  std::map<std::string, int> perBand;
  for (int i = 1; i < e->value_count(); ++i) {
    const auto* v = e->value(i);
    std::smatch m;
    const std::string name = v->name();
    ASSERT_TRUE(std::regex_match(name, m, pattern)) << name;
    EXPECT_EQ(v->number(), std::stoi(m[2].str())) << name;
    // Numbers must rise strictly in declaration order, starting above the INVALID zero.
    EXPECT_GT(v->number(), previous) << name;
    previous = v->number();
    const int hz = v->number();
    // Bands are chosen by hertz: up to 310 is LOW, up to 3500 is MID, and higher is HIGH. The
    // bounds are inclusive, so 310 counts as LOW and 3500 as MID.
    const std::string band = hz <= 310 ? "LOW" : hz <= 3500 ? "MID" : "HIGH";
    EXPECT_EQ(m[1].str(), band) << name;
    ++perBand[band];
  }
  // The 26 named frequencies split into 6 LOW, 7 MID and 13 HIGH.
  EXPECT_EQ(perBand["LOW"], 6);
  EXPECT_EQ(perBand["MID"], 7);
  EXPECT_EQ(perBand["HIGH"], 13);
}

TEST(LightingSchema, LightingSupportShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/lighting_support.proto"),
            "Lighting Color Device Zone PerKey Persistence Slots Slot Mapping Effect");
  const std::string p = "quor.protocol.lighting_support.";
  // InfoMapEntry is the synthesized entry of info_map. It is listed after the declared Info and
  // State.
  EXPECT_EQ(nestedMessages(p + "Slots"), "Info State InfoMapEntry");
  EXPECT_EQ(nestedMessages(p + "Mapping"), "LedMap PerKeyMap PerKeyEntry");
  EXPECT_EQ(nestedEnums(p + "Device"), "Type Category");
  EXPECT_EQ(nestedEnums(p + "Lighting.Mode"), "Control Source");
  // Slots.Info holds either one zone colour or a per-key code map, never both.
  EXPECT_EQ(oneofMembers(p + "Slots.Info", "type"),
            "zone_color=1:quor.protocol.util.Color "
            "per_key_map=2:quor.protocol.lighting_support.Slots.Info.CodeMap");
  // Only the per-key type (2) and the zone type (3) are in the oneof; slot_code (4) and
  // lighting_type (1) sit outside it.
  EXPECT_EQ(oneofMembers(p + "Slot", "slot_type"),
            "per_key_type=2:quor.protocol.lighting_support.PerKey.Type "
            "zone_type=3:quor.protocol.lighting_support.Zone.Type");
  EXPECT_EQ(mapShape(p + "Slots", "info_map"),
            "InfoMapEntry string -> quor.protocol.lighting_support.Slots.Info");
  EXPECT_EQ(mapShape(p + "Slots.Info.CodeMap", "color_code_map"),
            "ColorCodeMapEntry uint32 -> quor.protocol.util.Color");
  EXPECT_EQ(mapShape(p + "Slots.State", "device_states"),
            "DeviceStatesEntry string -> quor.protocol.lighting_support.Slots");
  EXPECT_EQ(mapShape(p + "Mapping", "per_key"),
            "PerKeyEntry string -> quor.protocol.lighting_support.Mapping.PerKeyMap");
  EXPECT_EQ(mapShape(p + "Mapping.PerKeyMap", "mapping"),
            "MappingEntry uint32 -> quor.protocol.lighting_support.Mapping.LedMap");
  // These six messages have no fields of their own; they only group the nested enums and messages
  // that the other files refer to.
  for (const char* empty : {"Lighting", "Color", "Device", "Zone", "PerKey", "Effect"})
    EXPECT_EQ(message(p + empty)->field_count(), 0) << empty;
}

TEST(LightingSchema, IlluminationLightAndScreenSamplerShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/illumination_light.proto"),
            "ColorRange Color Power Media");
  // Both ranges come before the two packed level lists, which explains the field order in the
  // ColorRange build case.
  EXPECT_EQ(fields("quor.protocol.illumination_light.ColorRange"),
            "color_temperature_range=1:quor.protocol.util.RangeUInt "
            "brightness_range=2:quor.protocol.util.RangeUInt "
            "brightness_non_linear_levels=3:uint32 "
            "color_temperature_non_linear_levels=4:uint32 brightness_effective_max=5:uint32");

  EXPECT_EQ(topLevelMessages("quor/protocol/screen_sampler.proto"), "Function Region Regions");
  // The four edges are floats at fields 3 to 6, so they go on the wire as fixed32 tags 1D, 25, 2D
  // and 35.
  EXPECT_EQ(fields("quor.protocol.screen_sampler.Region"),
            "name=1:string id=2:string top=3:float right=4:float bottom=5:float left=6:float "
            "color_function=7:quor.protocol.screen_sampler.Function.Type read_only=8:bool "
            "order=9:string");
  EXPECT_EQ(mapShape("quor.protocol.screen_sampler.Regions", "region_map"),
            "RegionMapEntry string -> quor.protocol.screen_sampler.Region");
}

TEST(LightingSchema, ApplicationsShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/applications.proto"),
            "Command Application Event Applications ApplicationId ApplicationInfo "
            "ApplicationInfos ScannedApplicationInfo ScannedApplicationInfoList "
            "ScannedApplicationStatus ScannedApplicationsStatus");
  const std::string p = "quor.protocol.applications.";
  // The declaration order of the nested store types differs from the field order in Game, where
  // other comes first at number 1.
  EXPECT_EQ(nestedMessages(p + "Application.Game"), "Steam Blizzard Origin Uplay Epic Other");
  EXPECT_EQ(fields(p + "Application.Game"),
            "other=1:quor.protocol.applications.Application.Game.Other "
            "steam=2:quor.protocol.applications.Application.Game.Steam "
            "blizzard=3:quor.protocol.applications.Application.Game.Blizzard "
            "origin=4:quor.protocol.applications.Application.Game.Origin "
            "uplay=5:quor.protocol.applications.Application.Game.Uplay "
            "epic=6:quor.protocol.applications.Application.Game.Epic");
  const auto* application = message(p + "Application");
  ASSERT_NE(application, nullptr);
  // Application has 25 fields numbered 1..25 with no gaps, and no oneof, so every field can be set
  // at the same time.
  ASSERT_EQ(application->field_count(), 25);
  EXPECT_EQ(application->oneof_decl_count(), 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(application->field(i)->number(), i + 1);
  // These three are bytes fields, so invalid UTF-8 in them parses and is written unchanged, unlike
  // the string fields.
  for (const char* raw : {"poster", "background", "theme_music"})
    EXPECT_EQ(application->FindFieldByName(raw)->type(), pb::FieldDescriptor::TYPE_BYTES) << raw;
  // The timestamps are strings, as the times of Event are.
  for (const char* time : {"install_time", "last_run_time"})
    EXPECT_EQ(application->FindFieldByName(time)->type(), pb::FieldDescriptor::TYPE_STRING);
  EXPECT_EQ(mapShape(p + "ScannedApplicationsStatus", "scanned_applications_status"),
            "ScannedApplicationsStatusEntry string -> "
            "quor.protocol.applications.ScannedApplicationStatus");
}

TEST(LightingSchema, FirmwareLightingShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/firmware_lighting.proto"),
            "CardSettings Zone Effect Effects Power Battery Boot Fixed Breathing ColorCycle "
            "ColorWave Ripple Custom Kitt Decomposition FrameData DualColor Sync Devio");
  const std::string p = "quor.protocol.firmware_lighting.";
  // No map entry is listed, so Effect itself has no map field; the maps live in Support and
  // SignatureSupport.Derivatives.
  EXPECT_EQ(nestedMessages(p + "Effect"), "SignatureSupport DerivativeOverrides Support");
  EXPECT_EQ(nestedMessages(p + "CardSettings"), "Firmware Sync");
  // Ten members, numbered 4, 5, 7 to 13 and 15. 6 and 14 belong to no field, which is why the
  // round-trip cases keep them as unknown fields.
  EXPECT_EQ(oneofMembers(p + "Effect", "effect_type"),
            "fixed_params=4:quor.protocol.firmware_lighting.Fixed.Params "
            "breathing_params=5:quor.protocol.firmware_lighting.Breathing.Params "
            "cycle_params=7:quor.protocol.firmware_lighting.ColorCycle.Params "
            "colorwave_params=8:quor.protocol.firmware_lighting.ColorWave.Params "
            "ripple_params=9:quor.protocol.firmware_lighting.Ripple.Params "
            "custom_params=10:quor.protocol.firmware_lighting.Custom.Params "
            "kitt_params=11:quor.protocol.firmware_lighting.Kitt.Params "
            "decomposition_params=12:quor.protocol.firmware_lighting.Decomposition.Params "
            "frame_data_params=13:quor.protocol.firmware_lighting.FrameData.Params "
            "dual_color_params=15:quor.protocol.firmware_lighting.DualColor.Params");
  // 13 fields: the ten oneof members plus id (1), zone_type (2) and persistent (3).
  EXPECT_EQ(message(p + "Effect")->field_count(), 13);
  EXPECT_EQ(mapShape(p + "Effect.SignatureSupport.Derivatives", "derivative_overrides"),
            "DerivativeOverridesEntry uint32 -> "
            "quor.protocol.firmware_lighting.Effect.SignatureSupport");
  EXPECT_EQ(mapShape(p + "Effect.Support", "derivative_overrides"),
            "DerivativeOverridesEntry uint32 -> "
            "quor.protocol.firmware_lighting.Effect.DerivativeOverrides");
  // Field 10 gives tag 52, the prefix of the Support map entries in the build and round-trip
  // cases.
  EXPECT_EQ(message(p + "Effect.Support")->FindFieldByName("derivative_overrides")->number(), 10);
  EXPECT_EQ(mapShape(p + "CardSettings.Sync", "devices"),
            "DevicesEntry string -> quor.protocol.lighting_support.Device.Category");
  // The zone of a zone record is the lighting-support flag, not the device numbering.
  EXPECT_EQ(fields(p + "Zone"),
            "zone_type=1:quor.protocol.lighting_support.Zone.Type "
            "supported_effects=2:quor.protocol.firmware_lighting.Effect.Support "
            "default_color=3:quor.protocol.util.Color "
            "onboard_cluster=4:quor.protocol.firmware_lighting.Zone.OnboardCluster");
  // brightness is the float at field 2, so its tag is 15, and the two Time delays follow at fields
  // 3 and 4.
  EXPECT_EQ(fields(p + "Power.Saving"),
            "firmware_effects=1:quor.protocol.firmware_lighting.Effects brightness=2:float "
            "inactivity=3:quor.protocol.util.Time sleep=4:quor.protocol.util.Time");
}

TEST(LightingSchema, SoftwareLightingShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/software_lighting.proto"),
            "CardSettings Source Layer Effect Effects SolidEffect FixedEffect LegacySDKEffect "
            "ColorCycleEffect ColorWaveEffect ScreenSamplerEffect StarlightEffect "
            "EchoPressEffect QuickMacroRecordingEffect KeyframeEffect HeatmapEffect "
            "SignatureAlgorithmicEffect AudioVisualizerEffect CommandEffect "
            "SignatureHardcodedEffect ActuationPointImmersiveEffect DeviceSave Lamparray");
  const std::string p = "quor.protocol.software_lighting.";
  EXPECT_EQ(nestedEnums(p + "Effect"), "Direction Type");
  EXPECT_EQ(nestedMessages(p + "Effect"),
            "Prefab Prefabs Preset Presets Info Metadata Package Packages Viewer");
  EXPECT_EQ(nestedEnums(p + "Layer"), "Type Priority Focus");
  EXPECT_EQ(nestedMessages(p + "CardSettings"), "DevicesEntry PowerSavingDevicesEntry");
  EXPECT_EQ(nestedMessages(p + "ScreenSamplerEffect"), "Info Metadata Preview");
  EXPECT_EQ(nestedMessages(p + "KeyframeEffect"), "Frame Info Metadata");
  EXPECT_EQ(nestedMessages(p + "CommandEffect.Info"),
            "MacroColorMapEntry DuolayerMacroColorMapEntry CommandColorMapEntry");
  EXPECT_EQ(nestedMessages(p + "ActuationPointImmersiveEffect.Metadata"),
            "ControlIdToHidCodeEntry AnalogSwitchStateEntry");
  EXPECT_EQ(nestedMessages(p + "AudioVisualizerEffect"), "Options Mode Frequency Info Metadata");
  EXPECT_EQ(nestedMessages(p + "AudioVisualizerEffect.Mode"), "Animation Color");
  EXPECT_EQ(nestedMessages(p + "AudioVisualizerEffect.Mode.Color"), "Fixed Gradient Reactive");
  EXPECT_EQ(nestedMessages(p + "AudioVisualizerEffect.Frequency"), "Range Entry");
  EXPECT_EQ(nestedMessages(p + "Lamparray"), "Device GetStatus SetWdl AutonomousMode");
  EXPECT_EQ(nestedEnums(p + "DeviceSave.Event"), "State Error");

  EXPECT_EQ(mapShape(p + "KeyframeEffect.Info", "keyframe_map"),
            "KeyframeMapEntry uint32 -> quor.protocol.software_lighting.KeyframeEffect.Frame");
  EXPECT_EQ(mapShape(p + "ScreenSamplerEffect.Info", "region_map"),
            "RegionMapEntry string -> quor.protocol.screen_sampler.Region");
  EXPECT_EQ(mapShape(p + "ActuationPointImmersiveEffect.Metadata", "analog_switch_state"),
            "AnalogSwitchStateEntry uint32 -> bool");
  EXPECT_EQ(mapShape(p + "CardSettings", "power_saving_devices"),
            "PowerSavingDevicesEntry string -> quor.protocol.lighting_support.Device.Category");

  // Members are numbered 2..6. Field 1 of Effect.Info is the packed device_support list outside
  // the oneof.
  EXPECT_EQ(oneofMembers(p + "Effect.Info", "info_type"),
            "fixed_info=2:quor.protocol.software_lighting.FixedEffect.Info "
            "keyframe_info=3:quor.protocol.software_lighting.KeyframeEffect.Info "
            "audio_visualizer_info=4:quor.protocol.software_lighting.AudioVisualizerEffect.Info "
            "screen_sampler_info=5:quor.protocol.software_lighting.ScreenSamplerEffect.Info "
            "command_info=6:quor.protocol.software_lighting.CommandEffect.Info");
  // animation_type has only one member, so an empty visualiser differs from a bar only by that
  // member's presence.
  EXPECT_EQ(oneofMembers(p + "AudioVisualizerEffect.Metadata", "animation_type"),
            "animation_mode_bar=4:"
            "quor.protocol.software_lighting.AudioVisualizerEffect.Mode.Animation.Bar");
  EXPECT_EQ(oneofMembers(p + "AudioVisualizerEffect.Metadata", "color_type"),
            "color_mode_fixed=5:quor.protocol.software_lighting.AudioVisualizerEffect.Mode.Color."
            "Fixed color_mode_gradient=6:quor.protocol.software_lighting.AudioVisualizerEffect."
            "Mode.Color.Gradient color_mode_reactive=7:quor.protocol.software_lighting."
            "AudioVisualizerEffect.Mode.Color.Reactive");

  // The only proto3 optional field sits in a synthetic oneof of its own.
  const auto* entry = message(p + "AudioVisualizerEffect.Frequency.Entry");
  ASSERT_NE(entry, nullptr);
  const auto* gradient = entry->FindFieldByName("standalone_gradient");
  ASSERT_NE(gradient, nullptr);
  // The optional keyword creates a synthetic oneof, named after the field with a leading
  // underscore, that gives the field presence.
  EXPECT_TRUE(gradient->has_optional_keyword());
  ASSERT_NE(gradient->containing_oneof(), nullptr);
  EXPECT_EQ(gradient->containing_oneof()->name(), "_standalone_gradient");
  // Synthetic oneofs are not counted as real ones, so the entry declares no oneof of its own.
  EXPECT_EQ(entry->real_oneof_decl_count(), 0);
  // The plain bool beside it has no presence, which is why a false there is never written.
  EXPECT_FALSE(entry->FindFieldByName("ordered")->has_presence());

  const auto* prefab = message(p + "Effect.Prefab");
  ASSERT_NE(prefab, nullptr);
  ASSERT_NE(prefab->FindFieldByName("default"), nullptr);
  // The field named default is field 7, the 38 01 of the prefab build case.
  EXPECT_EQ(prefab->FindFieldByName("default")->number(), 7);

  // Number 5 is skipped, so metadata sits at 6 (tag 32).
  EXPECT_EQ(fields(p + "Effect.Metadata.Interface"),
            "id=1:string source_id=2:string layer_type=3:quor.protocol.software_lighting.Layer.Type "
            "z_index=4:uint32 metadata=6:quor.protocol.software_lighting.Effect.Metadata");
  EXPECT_EQ(fields(p + "QuickMacroRecordingEffect.Metadata"),
            "highlight_color=1:quor.protocol.util.Color background_color=2:quor.protocol.util.Color "
            "zkey_layout=3:quor.protocol.keyboard.Keyboard.ZKeyLayout");
  // The signature kinds use the lighting-support kind, not this file's Effect.Type.
  EXPECT_EQ(typeName(message(p + "SignatureAlgorithmicEffect.Metadata")
                         ->FindFieldByName("effect_type")),
            "quor.protocol.lighting_support.Effect.Type");
}

// Every effect kind but the invalid one has its metadata member at the kind's
// number plus 9, named after the kind.
TEST(LightingSchema, EveryEffectKindHasItsMetadataMember) {
  const auto* kinds = enumType("quor.protocol.software_lighting.Effect.Type");
  const auto* metadata = message("quor.protocol.software_lighting.Effect.Metadata");
  ASSERT_TRUE(kinds && metadata);
  const auto* oneof = metadata->FindOneofByName("metadata_type");
  ASSERT_NE(oneof, nullptr);
  // One member per kind except the invalid one: 20 members for 21 kind values.
  EXPECT_EQ(oneof->field_count(), kinds->value_count() - 1);
  // Lowercases and drops underscores so that the enum name and the field name compare equal:
  // LEGACY_SDK and legacysdk_metadata both reduce to "legacysdk" before the suffix.
  auto squash = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
  };
  for (int i = 1; i < kinds->value_count(); ++i) {
    const auto* kind = kinds->value(i);
    // Member number = kind + 9. LEGACY_SDK (10) gives 19, whose tag 19 × 8 + 2 = 154 is 9A 01.
    // SMOOTH_STAR (14) gives 23, whose tag is BA 01.
    const auto* member = metadata->FindFieldByNumber(kind->number() + 9);
    ASSERT_NE(member, nullptr) << kind->name();
    // The member must belong to metadata_type, so setting any one member clears the others, as the
    // oneof build cases show.
    EXPECT_EQ(member->containing_oneof(), oneof) << kind->name();
    EXPECT_EQ(squash(member->name()), squash(kind->name()) + "metadata") << kind->name();
    // Members stand in number order.
    EXPECT_EQ(oneof->field(i - 1), member) << kind->name();
  }
  // 7, 8 and 9 are free. Fields 1 to 6 are the lists, duration and type used in the packed build
  // case, and 10 is the first member.
  for (int unused : {7, 8, 9}) EXPECT_EQ(metadata->FindFieldByNumber(unused), nullptr) << unused;
  // Several members reuse one message type, so a member's name, not its type, tells the kinds
  // apart.
  EXPECT_EQ(typeName(metadata->FindFieldByName("smooth_wave_metadata")),
            "quor.protocol.software_lighting.SignatureAlgorithmicEffect.Metadata");
  EXPECT_EQ(typeName(metadata->FindFieldByName("signature_hardcoded_inactive_metadata")),
            "quor.protocol.software_lighting.SignatureHardcodedEffect.Metadata");
}

TEST(LightingSchema, LightingCardShape) {
  EXPECT_EQ(topLevelMessages("quor/protocol/lighting.proto"), "CardSettings");
  // firmware_effects (1) and software_effects (2) are repeated, which is why the card writes all
  // firmware entries first, and brightness (3) follows them.
  EXPECT_EQ(fields("quor.protocol.lighting.CardSettings"),
            "firmware_effects=1:quor.protocol.firmware_lighting.Effect "
            "software_effects=2:quor.protocol.software_lighting.Effect.Metadata.Interface "
            "brightness=3:quor.protocol.lighting.CardSettings.Brightness");
  // value (1) and is_off (2): a zero value is left out, but the submessage stays present.
  EXPECT_EQ(fields("quor.protocol.lighting.CardSettings.Brightness"),
            "value=1:uint32 is_off=2:bool");
}

// No options anywhere in the seven files but the one deprecated field (the
// proto3 optional field carries no option).
void collectOptions(const pb::Descriptor* d, std::vector<std::string>& out) {
  // Map entry messages are skipped, because protobuf always marks them with the map_entry option.
  // Any other message with a non-empty options message is recorded by full name.
  if (!d->options().map_entry() && d->options().ByteSizeLong() != 0)
    out.push_back(d->full_name());
  for (int i = 0; i < d->field_count(); ++i)
    if (d->field(i)->options().ByteSizeLong() != 0)
      out.push_back(d->field(i)->full_name() + (d->field(i)->options().deprecated() ? " deprecated" : ""));
  // Only the options of nested enums are inspected, not those of their values, and oneofs are not
  // inspected at all.
  for (int i = 0; i < d->enum_type_count(); ++i)
    if (d->enum_type(i)->options().ByteSizeLong() != 0) out.push_back(d->enum_type(i)->full_name());
  // Recursion reaches every nested message, map entries included, whose own options are skipped
  // above but whose fields are still checked.
  for (int i = 0; i < d->nested_type_count(); ++i) collectOptions(d->nested_type(i), out);
}

TEST(LightingSchema, OnlyTheSampleRegionCarriesAnOption) {
  std::vector<std::string> withOptions;
  for (const auto& name : kLightingFiles) {
    const auto* f = pool()->FindFileByName(name);
    ASSERT_NE(f, nullptr) << name;
    // The file options of each of the seven files must also be empty.
    EXPECT_EQ(f->options().ByteSizeLong(), 0u) << name;
    for (int i = 0; i < f->message_type_count(); ++i) collectOptions(f->message_type(i), withOptions);
  }
  // Exactly one option in all seven files: the deprecated flag on active_sample_region, which is
  // why its build case sets it through reflection.
  EXPECT_EQ(join(withOptions),
            "quor.protocol.software_lighting.ScreenSamplerEffect.Metadata.active_sample_region "
            "deprecated");
}

}  // namespace
