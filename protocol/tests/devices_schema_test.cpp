// Wire examples, merge rules and descriptor shape of the device model file.

#include "quor/protocol/devices.pb.h"
#include "quor/protocol/slots.pb.h"
#include "quor/protocol/unified_profiles.pb.h"
#include "quor/protocol/util.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace dv = quor::protocol::devices;
using quor::testing::BuildCase;
using quor::testing::deterministicBytes;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::ProtobufLogCapture;
using quor::testing::serializedHex;
using quor::testing::toHex;

// Normalises a hex text ("5a 03 00") to the form toHex writes.
std::string hex(const char* text) { return toHex(fromHex(text)); }

// Ten-byte varint of -1: sign-extended to 64 bits.
#define MINUS_ONE_VARINT "FF FF FF FF FF FF FF FF FF 01"

// Reports whether any line held by ProtobufLogCapture contains both the field name wrapped in
// single quotes and the given word. The quotes keep a name from matching a longer name that only
// begins with it. With nothing captured the loop never runs and the result is false.
bool logged(const std::string& fieldName, const char* word) {
  for (const auto& line : ProtobufLogCapture::captured())
    if (line.find("'" + fieldName + "'") != std::string::npos &&
        line.find(word) != std::string::npos)
      return true;
  return false;
}

// Each case builds one message and compares its proto3 encoding with fixed bytes. A key is the
// field number times eight plus the wire type, written as a varint, so fields 16 and up need two
// key bytes. For example, 80 01 is 0x00 + 1·128 = 128 = 16·8 + 0, field 16 as a varint.
TEST(DevicesSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  // An empty expected text means nothing is written. Fields left at their defaults, false bools
  // and scopes with no fields of their own all encode to zero bytes.
  const std::vector<BuildCase> cases = {
      // Lighting support: one- and two-byte keys, packed levels, boot records.
      {"empty lighting support", make<dv::Lighting_Support>([](auto&) {}), ""},
      {"empty lighting scope", make<dv::Lighting>([](auto&) {}), ""},
      {"is_monochrome", make<dv::Lighting_Support>([](auto& m) { m.set_is_monochrome(true); }),
       "20 01"},
      {"firmware_only", make<dv::Lighting_Support>([](auto& m) { m.set_firmware_only(true); }),
       "80 01 01"},
      {"has_low_smooth_speed",
       make<dv::Lighting_Support>([](auto& m) { m.set_has_low_smooth_speed(true); }), "E8 01 01"},
      {"has_limited_low_battery_effects",
       make<dv::Lighting_Support>([](auto& m) { m.set_has_limited_low_battery_effects(true); }),
       "F8 01 01"},
      {"has_report_rate_limited_lighting",
       make<dv::Lighting_Support>([](auto& m) { m.set_has_report_rate_limited_lighting(true); }),
       "80 02 01"},
      {"allow_series_signature_pallets",
       make<dv::Lighting_Support>([](auto& m) { m.set_allow_series_signature_pallets(true); }),
       "A8 02 01"},
      {"category and per key",
       make<dv::Lighting_Support>([](auto& m) {
         // 08 02 is field 1 as a varint holding 2, and 30 01 is field 6 holding true (0x30 = 48 =
         // 6·8). The bytes follow field numbers, not the order of the setter calls.
         m.set_is_per_key(true);
         m.set_device_category(static_cast<quor::protocol::lighting_support::Device_Category>(2));
       }),
       "08 02 30 01"},
      {"negative category",
       make<dv::Lighting_Support>([](auto& m) {
         // An enum is an int32 on the wire, so -1 is sign-extended to 64 bits and takes the ten
         // bytes of MINUS_ONE_VARINT after key 08.
         m.set_device_category(static_cast<quor::protocol::lighting_support::Device_Category>(-1));
       }),
       "08 " MINUS_ONE_VARINT},
      {"default_smooth_speed 300",
       make<dv::Lighting_Support>([](auto& m) { m.set_default_smooth_speed(300); }),
       "F0 01 AC 02"},
      {"brightness levels 0 50 100",
       make<dv::Lighting_Support>([](auto& m) {
         // The list is packed into one length-delimited record. Key 5A is field 11 with wire type
         // 2 (11·8 + 2 = 90), then length 03, then one byte each for 0, 50 (0x32) and 100 (0x64).
         // Zero is written inside a packed list, though a lone zero scalar is not.
         m.add_brightness_levels(0);
         m.add_brightness_levels(50);
         m.add_brightness_levels(100);
       }),
       "5A 03 00 32 64"},
      {"brightness levels 1000 200000",
       make<dv::Lighting_Support>([](auto& m) {
         // The length counts bytes, not elements. 1000 takes two bytes (E8 07 = 0x68 + 7·128) and
         // 200000 takes three (C0 9A 0C = 0x40 + 0x1A·128 + 0x0C·16384), so the record length is
         // 05.
         m.add_brightness_levels(1000);
         m.add_brightness_levels(200000);
       }),
       "5A 05 E8 07 C0 9A 0C"},
      {"startup support supported",
       make<dv::Lighting_Support>([](auto& m) { m.mutable_startup_support()->set_supported(true); }),
       "42 02 08 01"},
      {"empty records are written with length 0",
       make<dv::Lighting_Support>([](auto& m) {
         // A sub-message made present by its mutable accessor is written as key plus length 00,
         // even with no content. Here that covers fields 9 (4A), 10 (52) and 17 (8A 01, since 138
         // = 17·8 + 2).
         m.mutable_fixed_deep_sleep();
         m.mutable_passive_support();
         m.mutable_shutdown_support();
       }),
       "4A 00 52 00 8A 01 00"},
      {"zones in order, empty ones too",
       make<dv::Lighting_Support>([](auto& m) {
         // Each repeated zone is its own record under key 1A (field 3), in the order added, empty
         // ones included. Color follows under 2A (field 5).
         m.add_zones();
         m.add_zones();
         m.mutable_color();
       }),
       "1A 00 1A 00 2A 00"},
      {"type_map a to b",
       make<dv::Lighting_Support>([](auto& m) { (*m.mutable_type_map())["a"] = "b"; }),
       "12 06 0A 01 61 12 01 62"},
      {"boot support with empty derivatives",
       make<dv::Lighting_Support_BootSupport>([](auto& m) { m.mutable_derivatives(); }), "12 00"},

      // Subdevices, attachments, cross-device support, image overlays.
      {"empty subdevice", make<dv::Subdevice>([](auto&) {}), ""},
      {"subdevice with empty identifiers",
       make<dv::Subdevice>([](auto& m) { m.mutable_identifiers(); }), "0A 00"},
      {"identifier index 2^32-1",
       make<dv::Subdevice_Identifier>([](auto& m) { m.set_index(4294967295u); }),
       "08 FF FF FF FF 0F"},
      {"subdevices info max_index -1",
       make<dv::Subdevices_Info>([](auto& m) { m.set_max_index(-1); }), "18 " MINUS_ONE_VARINT},
      {"subdevices change index -1",
       make<dv::Subdevices_Change>([](auto& m) { m.set_subdevice_index(-1); }), "08 " MINUS_ONE_VARINT},
      {"subdevices subdevice index and packet size -1",
       make<dv::Subdevices_Subdevice>([](auto& m) {
         // Both int32 fields carry -1 as ten sign-extended bytes. Keys 08 and 10 are fields 1 and
         // 2.
         m.set_index(-1);
         m.set_max_packet_size(-1);
       }),
       "08 " MINUS_ONE_VARINT " 10 " MINUS_ONE_VARINT},
      {"association type -1",
       make<dv::Subdevice_DeviceAssociation>(
           [](auto& m) { m.set_type(static_cast<dv::Subdevice_Type>(-1)); }),
       "10 " MINUS_ONE_VARINT},
      {"subdevice info type -1",
       make<dv::Subdevice_Info>([](auto& m) { m.set_type(static_cast<dv::Subdevice_Type>(-1)); }),
       "28 " MINUS_ONE_VARINT},
      {"attachment id -1",
       make<dv::GamingAttachments_Attachment>(
           [](auto& m) { m.set_id(static_cast<dv::GamingAttachments_AttachmentId>(-1)); }),
       "08 " MINUS_ONE_VARINT},
      {"layer info category -1",
       make<dv::DeviceImageOverlay_LayerInfo>(
           [](auto& m) { m.set_category(static_cast<dv::DeviceImageOverlay_Category>(-1)); }),
       "08 " MINUS_ONE_VARINT},
      {"layer setting category -1",
       make<dv::DeviceImageOverlay_Setting_LayerSetting>(
           [](auto& m) { m.set_category(static_cast<dv::DeviceImageOverlay_Category>(-1)); }),
       "08 " MINUS_ONE_VARINT},
      {"slot ids keep empty elements in order",
       make<dv::GamingAttachments_Attachment>([](auto& m) {
         // Repeated text keeps an empty element as key plus length 00, in insertion order: "a"
         // becomes 12 01 61 and "" becomes 12 00.
         m.add_slot_ids("a");
         m.add_slot_ids("");
       }),
       "12 01 61 12 00"},
      {"extended display names keep empty elements",
       make<dv::CrossDeviceSupport_ExtendedDisplayNames>([](auto& m) {
         // Order follows the add calls, so the empty element is written before x.
         m.add_extended_display_names("");
         m.add_extended_display_names("x");
       }),
       "0A 00 0A 01 78"},
      {"map entry with empty key and empty value",
       make<dv::CrossDeviceSupport>([](auto& m) { (*m.mutable_use_presets_from())[""]; }),
       "0A 04 0A 00 12 00"},
      {"map entry with a key and one name",
       make<dv::CrossDeviceSupport>([](auto& m) {
         (*m.mutable_use_presets_from())["k"].add_extended_display_names("x");
       }),
       "0A 08 0A 01 6B 12 03 0A 01 78"},

      // Device and receiver records.
      {"device info device_type -1",
       make<dv::Device_Info>([](auto& m) { m.set_device_type(static_cast<dv::Device_Type>(-1)); }),
       "A0 01 " MINUS_ONE_VARINT},
      {"device info has_wireless_interface",
       make<dv::Device_Info>([](auto& m) { m.set_has_wireless_interface(true); }), "60 01"},
      {"device info display connection STRIDELINK",
       make<dv::Device_Info>(
           [](auto& m) { m.set_display_connection_type(dv::Device::STRIDELINK); }),
       "68 05"},
      {"device info two-byte keys",
       make<dv::Device_Info>([](auto& m) {
         // The setters run in falling field order, but the output rises. 92 03 is field 50 (0x12 +
         // 3·128 = 402 = 50·8 + 2), E2 03 is field 60, B2 04 is field 70 and BA 04 is field 71. So
         // path "a" precedes parent_path "b".
         m.set_parent_path("b");
         m.set_path("a");
         m.add_active_interfaces();
         m.mutable_capabilities();
       }),
       "92 03 00 E2 03 00 B2 04 01 61 BA 04 01 62"},
      {"slots entry with key k and empty slot",
       make<dv::Device_Info>([](auto& m) { (*m.mutable_slots())["k"]; }),
       "EA 03 05 0A 01 6B 12 00"},
      {"configurations entry with key k and empty header",
       make<dv::Device_Info>([](auto& m) { (*m.mutable_configurations())["k"]; }),
       "F2 03 05 0A 01 6B 12 00"},
      {"interface data two-byte keys",
       make<dv::Device_Interface_Data>([](auto& m) {
         // The keys decode as: 82 01 is field 16 (unit_id), and 9A 01 is field 19 (a fw_entities
         // entry with key a and value b). A0 01 is field 20 (connection_type, VIRTUAL written as
         // 01), F0 01 is field 30 (has_onboard_mode), and 8A 02 is field 33 (hashed_unit_id, 10 +
         // 2·128 = 266 = 33·8 + 2).
         m.set_hashed_unit_id("c");
         m.set_has_onboard_mode(true);
         m.set_connection_type(dv::Device_Interface::VIRTUAL);
         (*m.mutable_fw_entities())["a"] = "b";
         m.set_unit_id("a");
       }),
       "82 01 01 61 9A 01 06 0A 01 61 12 01 62 A0 01 01 F0 01 01 8A 02 01 63"},
      {"interface status all false", make<dv::Device_Interface_Status>([](auto&) {}), ""},
      {"interface state with empty status",
       make<dv::Device_Interface_State>([](auto& m) { m.mutable_status(); }), "0A 00"},
      {"receiver info two-byte keys",
       make<dv::Receiver_Info>([](auto& m) {
         // A0 01 is field 20 carrying LEGACY as 01. F2 01 is field 30 (empty metadata) and C2 02
         // is field 40 (one empty active interface).
         m.set_receiver_type(dv::Receiver::LEGACY);
         m.mutable_metadata();
         m.add_active_interfaces();
       }),
       "A0 01 01 F2 01 00 C2 02 00"},
      {"paired device 1 to a",
       make<dv::Receiver_Info>([](auto& m) { (*m.mutable_paired_devices())[1] = "a"; }),
       "CA 02 05 08 01 12 01 61"},
      {"paired device 0 to empty",
       make<dv::Receiver_Info>([](auto& m) { (*m.mutable_paired_devices())[0]; }),
       "CA 02 04 08 00 12 00"},
      {"component device 7 to a",
       make<dv::Receiver_Info>([](auto& m) { (*m.mutable_component_devices())[7] = "a"; }),
       "D2 02 05 08 07 12 01 61"},
      {"known device timestamps above 2^32",
       make<dv::Device_Known>([](auto& m) {
         // A uint64 keeps its full width. 2^33 has nothing in its low 28 bits, so four 80
         // continuation bytes precede 0x20 (32·2^28); 2^32 ends in 0x10 instead. Keys 28 and 48
         // are fields 5 and 9.
         m.set_timestamp(8589934592ull);
         m.set_first_seen_timestamp(4294967296ull);
       }),
       "28 80 80 80 80 20 48 80 80 80 80 10"},

      // Capabilities and HID I/O records.
      {"empty capabilities", make<dv::Capabilities>([](auto&) {}), ""},
      {"system_tray_support",
       make<dv::Capabilities>([](auto& m) { m.set_system_tray_support(true); }), "C0 03 01"},
      {"empty dpi_table_override",
       make<dv::Capabilities>([](auto& m) { m.mutable_dpi_table_override(); }), "82 01 00"},
      {"coachmarks_theme_version 1",
       make<dv::Capabilities>([](auto& m) { m.set_coachmarks_theme_version(1); }), "B0 06 01"},
      {"analog support is followed by cross device support",
       make<dv::Capabilities>([](auto& m) {
         // analog_support is field 75 (DA 04, since 90 + 4·128 = 602 = 75·8 + 2) and
         // cross_device_support is field 79 (FA 04). So analog comes first although it was created
         // second.
         m.mutable_cross_device_support();
         m.mutable_analog_support();
       }),
       "DA 04 00 FA 04 00"},
      {"report controls only", make<dv::Capabilities>([](auto& m) { m.mutable_report_hid_controls(); }),
       "3A 00"},
      {"pedal controls only", make<dv::Capabilities>([](auto& m) { m.mutable_pedal_hid_controls(); }),
       "E2 01 00"},
      {"operating range and brake force are separate",
       make<dv::Capabilities>([](auto& m) {
         // operating_range is field 27 (DA 01) and stays empty. brake_force_value is field 57 (CA
         // 03) and holds minimum 1 as 08 01, hence its length 02. The two share no bytes.
         m.mutable_brake_force_value()->set_minimum(1);
         m.mutable_operating_range();
       }),
       "DA 01 00 CA 03 02 08 01"},
      {"negative enums in capabilities",
       make<dv::Capabilities>([](auto& m) {
         // The four enums sit at fields 30 (F0 01), 45 (E8 02), 72 (C0 04) and 87 (B8 05). Each -1
         // takes ten bytes after its key.
         m.set_zkey_layout(static_cast<quor::protocol::keyboard::Keyboard_ZKeyLayout>(-1));
         m.set_default_slot_format(static_cast<quor::protocol::slots::Slot_Format>(-1));
         m.set_keyboard_size(static_cast<quor::protocol::keyboard::Keyboard_KeyboardSize>(-1));
         m.set_mode_matching_algorithm(static_cast<dv::Capabilities_ModeMatchingAlgorithm>(-1));
       }),
       "F0 01 " MINUS_ONE_VARINT " E8 02 " MINUS_ONE_VARINT " C0 04 " MINUS_ONE_VARINT " B8 05 " MINUS_ONE_VARINT},
      {"receiver pairing negative enums",
       make<dv::Capabilities_ReceiverPairing>([](auto& m) {
         // receiver_type is field 1 and pairing_action is field 3. Nothing is written for the
         // unset field between them.
         m.set_receiver_type(static_cast<dv::Receiver_Type>(-1));
         m.set_pairing_action(static_cast<dv::Capabilities_ReceiverPairing_Action>(-1));
       }),
       "08 " MINUS_ONE_VARINT " 18 " MINUS_ONE_VARINT},
      {"mstate mode 3 and negative state",
       make<dv::MState>([](auto& m) {
         // The mode is written as the one-byte varint 03 under field 1, and the state -1 as ten
         // bytes under field 2.
         m.set_mode(3);
         m.set_state(static_cast<dv::MState_State>(-1));
       }),
       "08 03 10 " MINUS_ONE_VARINT},
      {"display_name present and empty",
       make<dv::Capabilities_AnimationCardOverloads>([](auto& m) { m.set_display_name(""); }),
       "22 00"},
      {"promotionalName present and empty",
       make<dv::Capabilities_AnimationCardOverloads>([](auto& m) { m.set_promotionalname(""); }),
       "2A 00"},
      {"display_name cleared again",
       make<dv::Capabilities_AnimationCardOverloads>([](auto& m) {
         // Clearing an optional text removes its presence, so nothing is written. By contrast,
         // set_display_name("") alone yields 22 00.
         m.set_display_name("x");
         m.clear_display_name();
       }),
       ""},
      {"hidio lists keep empty elements",
       make<dv::Hidio>([](auto& m) {
         // Elements group by field, not by call order. Both disabled_controls come first under
         // field 1 (0A 00 0A 00). Next is mstates under field 2, whose record 12 02 holds one
         // empty selection_set element (1A 00). Then extra_povs comes under field 3, although it
         // was added first.
         m.add_extra_povs();
         m.add_disabled_controls();
         m.add_mstates()->add_selection_set();
         m.add_disabled_controls();
       }),
       "0A 00 0A 00 12 02 1A 00 1A 00"},
      {"hid pages with empty usages",
       make<dv::HidioControls>([](auto& m) {
         // The first page's record 0A 02 holds its single empty usages element as 12 00. The
         // second page is present and empty, written as 0A 00.
         m.add_pages()->add_usages();
         m.add_pages();
       }),
       "0A 02 12 00 0A 00"},
      {"masked zones and components keep empty elements",
       make<dv::Capabilities>([](auto& m) {
         // maskable_zones is field 6 (32) with length 04, wrapping one zone (0A 02) that wraps the
         // empty slot id (12 00). multi_interface_dfu_name is field 58 (D2 03) and holds one empty
         // component.
         m.mutable_maskable_zones()->add_zones()->add_slot_ids("");
         m.mutable_multi_interface_dfu_name()->add_components();
       }),
       "32 04 0A 02 12 00 D2 03 02 0A 00"},

      // Persistent data, blockers, drivers and small records.
      {"fn on", make<dv::Fn>([](auto& m) { m.set_on(true); }), "08 01"},
      {"duolayer on", make<dv::Duolayer>([](auto& m) { m.set_on(true); }), "08 01"},
      {"charge control on", make<dv::ChargeControl>([](auto& m) { m.set_value(true); }), "08 01"},
      {"onboard mode on", make<dv::OnboardMode>([](auto& m) { m.set_enabled(true); }), "08 01"},
      {"fn off", make<dv::Fn>([](auto& m) { m.set_on(false); }), ""},
      {"blocker undetermined and recoverable",
       make<dv::Blockers_Blocker>([](auto& m) {
         // UNDETERMINED is -1, so the type takes ten bytes, while recoverable is 10 01 under field
         // 2.
         m.set_type(dv::Blockers_Blocker::UNDETERMINED);
         m.set_recoverable(true);
       }),
       "08 " MINUS_ONE_VARINT " 10 01"},
      {"blocker type -2",
       make<dv::Blockers_Blocker>(
           [](auto& m) { m.set_type(static_cast<dv::Blockers_Blocker_Type>(-2)); }),
       "08 FE FF FF FF FF FF FF FF FF 01"},
      {"default blocker", make<dv::Blockers_Blocker>([](auto&) {}), ""},
      {"device blocker with empty blocker",
       make<dv::Blockers_DeviceBlocker>([](auto& m) { m.mutable_blocker(); }), "12 00"},
      {"driver status 6",
       make<dv::Driver>([](auto& m) { m.set_status(static_cast<dv::Driver_Status>(6)); }),
       "18 06"},
      {"sleep state 6",
       make<dv::SleepState>([](auto& m) { m.set_state(static_cast<dv::SleepState_State>(6)); }),
       "08 06"},
      {"host info status and bus type 6",
       make<dv::HostInfo>([](auto& m) {
         m.set_status(static_cast<dv::HostInfo_Status>(6));
         m.set_bus_type(static_cast<dv::HostInfo_BusType>(6));
       }),
       "10 06 18 06"},
      {"persistent known_device",
       make<dv::PersistentData>([](auto& m) { m.set_known_device(true); }), "10 01"},
      {"persistent empty dynamic switches onboarding",
       make<dv::PersistentData>([](auto& m) { m.mutable_dynamic_switches_onboarding_shown(); }),
       "5A 00"},
      {"memfault availables packed",
       make<dv::Memfault_Submodule_Info>([](auto& m) {
         // For packed bools, key 0A is field 1 with wire type 2, followed by length 03 and one
         // byte per element; the false one is kept as 00.
         m.add_availables(true);
         m.add_availables(false);
         m.add_availables(true);
       }),
       "0A 03 01 00 01"},
      {"host info paired over quelm",
       make<dv::HostInfo>([](auto& m) {
         // host_index 2 goes under field 1, PAIRED is written as 01 under field 2, and QUELM as 01
         // under field 3.
         m.set_host_index(2);
         m.set_status(dv::HostInfo::PAIRED);
         m.set_bus_type(dv::HostInfo::QUELM);
       }),
       "08 02 10 01 18 01"},
      {"sleep timer deep 300", make<dv::SleepTimer>([](auto& m) { m.set_deep(300); }), "18 AC 02"},
      {"feature version -1",
       make<dv::DeviceFeatures_Feature>([](auto& m) { m.set_version(-1); }), "10 " MINUS_ONE_VARINT},
      {"hidvx version 2^32-1",
       make<dv::HIDVXFeature>([](auto& m) { m.set_version(4294967295u); }), "10 FF FF FF FF 0F"},
      {"binary data FF 00 FE",
       make<dv::BinaryData>([](auto& m) { m.set_value(std::string("\xFF\x00\xFE", 3)); }),
       "0A 03 FF 00 FE"},
      {"empty binary data", make<dv::BinaryData>([](auto& m) { m.set_value(""); }), ""},
      {"known devices with one empty id",
       make<dv::KnownDevices>([](auto& m) { m.add_device_model_ids(""); }), "0A 00"},
  };
  // Both sides pass through the same hex form, so spacing in the expected text cannot cause a
  // mismatch. The case name labels any failure.
  for (const auto& c : cases) {
    EXPECT_EQ(serializedHex(*c.build()), hex(c.expectedHex)) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  // Message name below quor.protocol.devices., with nested types joined by dots, looked up at run
  // time.
  const char* type;
  // Wire bytes to parse, in spaced hex.
  const char* inputHex;
  // Bytes expected after parsing and writing again. They differ from the input wherever the
  // encoder normalises what it read.
  const char* outputHex;
};

// Parsing then writing shows which wire forms protobuf keeps, rewrites or reorders. In the
// Capabilities case 1A 00 18 01, 18 is field 3 as a varint, which matches the declaration. 1A is
// field 3 as length-delimited, a mismatch that is kept as an unknown field and written after the
// known 18 01.
TEST(DevicesSchema, ParsedBytesAreWrittenBackAsDocumented) {
  const std::string p = "quor.protocol.devices.";
  // Some worked cases follow. 58 32 is field 11 sent unpacked (wire type 0) and is rewritten
  // packed as 5A 01 32. 20 02 holds 2 in a bool, which reads as true and is written as 01. The
  // five bytes FF FF FF FF 0F hold 2^32 - 1; read into an int32 enum this is -1, written back
  // sign-extended to ten bytes. In Capabilities, E0 04, EA 04 and F0 04 are the undeclared fields
  // 76, 77 and 78, so they trail the known field 102 (B0 06).
  const std::vector<RoundTripCase> cases = {
      // Scope-only messages keep what arrives as unknown fields.
      {"Lighting", "20 01", "20 01"},
      {"Device", "08 01", "08 01"},
      {"Receiver", "12 01 61", "12 01 61"},
      {"Device.Interface", "08 02", "08 02"},
      {"Receiver.Interface", "08 02", "08 02"},
      {"Subdevices", "12 01 61 08 05", "12 01 61 08 05"},
      {"SubComponent", "08 01", "08 01"},
      {"DeviceImageOverlay", "0A 00", "0A 00"},

      // Packed lists accept single elements and any mix of runs.
      {"Lighting.Support", "58 32", "5A 01 32"},
      {"Lighting.Support", "5A 02 00 32 58 64", "5A 03 00 32 64"},
      {"Memfault_Submodule_Info", "08 01 08 00 0A 01 01", "0A 03 01 00 01"},
      {"Memfault_Submodule_Info", "08 02", "0A 01 01"},

      // A non-zero varint in a bool reads as true and is written as 01.
      {"Lighting.Support", "20 02", "20 01"},
      {"Subdevices.Flags", "20 02", "20 01"},
      {"Capabilities", "C0 03 07", "C0 03 01"},

      // Open enums keep unnamed numbers; the five-byte -1 comes back in ten bytes.
      {"Subdevice.Info", "28 2A", "28 2A"},
      {"GamingAttachments.Attachment", "08 0C", "08 0C"},
      {"Device.Info", "30 2A", "30 2A"},
      {"Device.Interface.Data", "58 63", "58 63"},
      {"Blockers.Blocker", "08 FF FF FF FF 0F", "08 " MINUS_ONE_VARINT},
      {"Lighting.Support", "08 2A", "08 2A"},

      // Present but empty sub-messages stay present.
      {"Subdevice", "0A 00", "0A 00"},
      {"Device.Interface.State", "0A 00", "0A 00"},
      {"Blockers.DeviceBlocker", "12 00", "12 00"},
      {"PersistentData", "5A 00", "5A 00"},
      {"Capabilities.AnimationCardOverloads", "22 00", "22 00"},
      {"Capabilities.AnimationCardOverloads", "2A 00", "2A 00"},
      {"KnownDevices", "0A 00", "0A 00"},

      // Unused numbers are kept and written after all known fields.
      {"Device.Info", "50 07 0A 01 61", "0A 01 61 50 07"},
      {"Device.Info", "F8 03 01 0A 01 61", "0A 01 61 F8 03 01"},
      {"Capabilities", "E0 04 05 B0 06 01", "B0 06 01 E0 04 05"},
      {"Capabilities", "EA 04 01 61 F0 04 02 B0 06 01", "B0 06 01 EA 04 01 61 F0 04 02"},
      {"Capabilities", "FA 04 00 DA 04 00", "DA 04 00 FA 04 00"},

      // A known number with another wire type is kept as unknown.
      {"Capabilities", "1A 00 18 01", "18 01 1A 00"},
      {"SleepTimer", "0A 00", "0A 00"},
      {"SleepTimer", "0A 00 18 05", "18 05 0A 00"},
      {"Device.Info", "08 05 0A 01 61", "0A 01 61 08 05"},

      // A sub-message that occurs twice is merged.
      {"Capabilities", "22 02 0A 00 22 04 12 00 0A 00", "22 06 0A 00 0A 00 12 00"},
      {"Capabilities", "CA 02 04 08 01 10 05 CA 02 04 10 07 18 02", "CA 02 06 08 01 10 07 18 02"},

      // Map entries: the later entry for a key wins whole; missing parts
      // read as defaults; key and value in either order; other fields of an
      // entry are skipped.
      {"CrossDeviceSupport",
       "0A 0B 0A 01 6B 12 06 0A 01 78 0A 01 79 0A 08 0A 01 6B 12 03 0A 01 7A",
       "0A 08 0A 01 6B 12 03 0A 01 7A"},
      {"CrossDeviceSupport", "0A 04 12 02 0A 00", "0A 06 0A 00 12 02 0A 00"},
      {"CrossDeviceSupport", "0A 03 0A 01 6B", "0A 05 0A 01 6B 12 00"},
      {"CrossDeviceSupport", "0A 05 12 00 0A 01 6B", "0A 05 0A 01 6B 12 00"},
      {"CrossDeviceSupport", "0A 07 0A 01 6B 12 00 18 01", "0A 05 0A 01 6B 12 00"},
      {"Lighting.Support", "12 06 0A 01 61 12 01 62 12 06 0A 01 61 12 01 63",
       "12 06 0A 01 61 12 01 63"},
      {"Receiver.Info", "CA 02 03 12 01 61", "CA 02 05 08 00 12 01 61"},
      {"Receiver.Info", "D2 02 02 08 03", "D2 02 04 08 03 12 00"},
      {"Device.Info", "EA 03 03 0A 01 6B", "EA 03 05 0A 01 6B 12 00"},
      {"Device.Info", "F2 03 02 12 00", "F2 03 04 0A 00 12 00"},
      {"Device.Interface.Data", "9A 01 03 12 01 62", "9A 01 05 0A 00 12 01 62"},
      {"Receiver.Interface.Data", "52 03 0A 01 61", "52 05 0A 01 61 12 00"},

      // Large unsigned values stay unsigned; raw bytes are not text.
      {"Device.Known", "28 80 80 80 80 20", "28 80 80 80 80 20"},
      {"Device.Known", "18 FF FF FF FF 0F", "18 FF FF FF FF 0F"},
      {"BinaryData", "0A 03 FF 00 FE", "0A 03 FF 00 FE"},
      {"MState", "08 03", "08 03"},
  };
  // For maps, an entry missing its key reads the key's default. CrossDeviceSupport 0A 04 12 02 0A
  // 00 comes back with key "" spelled 0A 00 and length 06, and Receiver.Info CA 02 03 12 01 61
  // gains 08 00 for integer key 0. An entry with its value before its key is rewritten key first.
  // When two entries share key a, only the later value c is kept.
  for (const auto& c : cases) {
    // newMessage builds a fresh message from the joined full name. A null result stops the test
    // before any parse.
    auto m = newMessage(p + c.type);
    ASSERT_NE(m, nullptr) << c.type;
    // A repeated sub-message record merges into the first. CA 02 04 08 01 10 05 followed by CA 02
    // 04 10 07 18 02 keeps field 1 at 1, takes 7 for field 2 from the later record and adds field
    // 3. The result is one record of length 06.
    ASSERT_TRUE(m->ParseFromString(fromHex(c.inputHex))) << c.type << " " << c.inputHex;
    // Known fields come out in field-number order, and unknown fields follow them in the order
    // they arrived. For example, EA 04 stays before F0 04.
    EXPECT_EQ(serializedHex(*m), hex(c.outputHex)) << c.type << " " << c.inputHex;
  }
}

// Invalid UTF-8 in text, map keys and map values fails the parse of the
// outermost message, and protobuf's log names the field.
struct ParseFailureCase {
  // Message name below the devices package that the bytes are parsed into.
  const char* type;
  // Bytes holding one FF, which is never valid UTF-8, in a text field, a map key or a map value.
  const char* inputHex;
  // Field the log must name. It is relative to the devices package unless it starts with quor.,
  // which marks a field of another package.
  const char* loggedField;
};

// The outermost ParseFromString fails even when the bad text sits several levels deep. In
// Capabilities, FA 04 07 wraps field 79, whose map entry 0A 05 carries key 0A 01 FF. The logged
// name is the field that holds the text, so Device.Info.List expects Device.Info.display_name.
TEST(DevicesSchema, InvalidUtf8FailsTheParseAndNamesTheField) {
  const std::string p = "quor.protocol.devices.";
  // A map key fails from either position in its entry: the second case puts the value 12 00 first
  // and the bad key after it. The Lighting.Support case with two entries fails on the second,
  // though the first entry is valid.
  const std::vector<ParseFailureCase> cases = {
      {"CrossDeviceSupport", "0A 05 0A 01 FF 12 00", "CrossDeviceSupport.UsePresetsFromEntry.key"},
      {"CrossDeviceSupport", "0A 05 12 00 0A 01 FF", "CrossDeviceSupport.UsePresetsFromEntry.key"},
      {"Capabilities", "FA 04 07 0A 05 0A 01 FF 12 00",
       "CrossDeviceSupport.UsePresetsFromEntry.key"},
      {"Device.Info", "EA 03 05 0A 01 FF 12 00", "Device.Info.SlotsEntry.key"},
      {"Device.Info", "F2 03 05 0A 01 FF 12 00", "Device.Info.ConfigurationsEntry.key"},
      {"Device.Interface.Data", "9A 01 05 0A 01 FF 12 00",
       "Device.Interface.Data.FwEntitiesEntry.key"},
      {"Device.Interface.Data", "9A 01 06 0A 01 61 12 01 FF",
       "Device.Interface.Data.FwEntitiesEntry.value"},
      {"Lighting.Support", "12 05 0A 01 FF 12 00", "Lighting.Support.TypeMapEntry.key"},
      {"Lighting.Support", "12 06 0A 01 61 12 01 FF", "Lighting.Support.TypeMapEntry.value"},
      {"Lighting.Support", "12 06 0A 01 61 12 01 62 12 06 0A 01 61 12 01 FF",
       "Lighting.Support.TypeMapEntry.value"},
      {"Receiver.Info", "CA 02 05 08 01 12 01 FF", "Receiver.Info.PairedDevicesEntry.value"},
      {"Receiver.Info", "D2 02 05 08 01 12 01 FF", "Receiver.Info.ComponentDevicesEntry.value"},
      {"Receiver.Interface.Data", "52 05 0A 01 FF 12 00",
       "Receiver.Interface.Data.FwEntitiesEntry.key"},
      {"Receiver.Interface.Data", "52 06 0A 01 61 12 01 FF",
       "Receiver.Interface.Data.FwEntitiesEntry.value"},
      {"Device.Info", "C2 01 01 FF", "Device.Info.display_name"},
      {"Device.Info.List", "0A 04 C2 01 01 FF", "Device.Info.display_name"},
      {"HidioPov", "0A 01 FF", "HidioPov.interface_id"},
      {"Hidio", "12 05 1A 03 0A 01 FF", "HidioControl.interface_id"},
      {"KnownDevices", "0A 01 61 0A 01 FF", "KnownDevices.device_model_ids"},
      {"Capabilities.AnimationCardOverloads", "2A 01 FF",
       "Capabilities.AnimationCardOverloads.promotionalName"},
      {"Capabilities.MaskedZone", "12 01 FF", "Capabilities.MaskedZone.slot_ids"},
      {"DevicePair", "0A 03 FF 00 FE", "DevicePair.receiver_id"},
      {"Blockers", "0A 03 0A 01 FF", "Blockers.DeviceBlocker.id"},
      {"Subdevice", "12 03 0A 01 FF", "Subdevice.Info.id"},
      // A text of another file inside a lighting record.
      {"Lighting.Support", "2A 03 1A 01 FF", "quor.protocol.util.Color.hex"},
  };
  // Created per case, ahead of the parse whose log is checked below.
  for (const auto& c : cases) {
    ProtobufLogCapture capture;
    auto m = newMessage(p + c.type);
    ASSERT_NE(m, nullptr) << c.type;
    // Only the return value is checked here; what the message holds after a failed parse is the
    // subject of the next test.
    EXPECT_FALSE(m->ParseFromString(fromHex(c.inputHex))) << c.type << " " << c.inputHex;
    // Names starting with quor. are used whole, and the rest gain the devices prefix. So
    // Device.Info.display_name becomes quor.protocol.devices.Device.Info.display_name.
    const std::string field = std::string(c.loggedField).rfind("quor.", 0) == 0
                                  ? std::string(c.loggedField)
                                  : p + c.loggedField;
    // The word parsing separates these lines from the ones logged on writing, which the
    // serializing test matches with the word serializing.
    EXPECT_TRUE(logged(field, "parsing")) << c.type << " " << c.inputHex << " " << field;
  }
}

// The first entry, paired device 1 with value a, is kept, while key 2 with value FF is not added.
// A failed entry therefore leaves no key with an empty value behind.
TEST(DevicesSchema, FailedMapValueLeavesNoKeyBehind) {
  // Holds the expected UTF-8 log lines; nothing below reads them.
  ProtobufLogCapture quiet;
  dv::Receiver_Info receiver;
  EXPECT_FALSE(receiver.ParseFromString(fromHex("CA 02 05 08 01 12 01 61 CA 02 05 08 02 12 01 FF")));
  EXPECT_EQ(receiver.paired_devices().count(1), 1u);
  EXPECT_EQ(receiver.paired_devices().count(2), 0u);

  dv::Lighting_Support support;
  // A lone entry with key b and a bad value leaves the map without b.
  EXPECT_FALSE(support.ParseFromString(fromHex("12 06 0A 01 62 12 01 FF")));
  EXPECT_EQ(support.type_map().count("b"), 0u);
}

// Writing never refuses invalid text: each checked value is logged with the
// field's full name and written unchanged.
TEST(DevicesSchema, InvalidUtf8IsOnlyLoggedWhenSerializing) {
  // Package prefix joined to each type name below.
  const std::string p = "quor.protocol.devices.";
  // Each pair names a message below the package and one of its text fields, singular or repeated.
  const std::vector<std::pair<const char*, const char*>> fields = {
      {"AssetsPackages", "analog_onboarding_package"},
      {"Blockers.DeviceBlocker", "id"},
      {"Capabilities.AnimationCardOverloads.Border.LinearGradientColor", "start"},
      {"Capabilities.AnimationCardOverloads.Border.LinearGradientColor", "stop"},
      {"Capabilities.AnimationCardOverloads", "display_name"},
      {"Capabilities.AnimationCardOverloads", "promotionalName"},
      {"Capabilities.MultiInterfaceDfuName.Component", "id"},
      {"Capabilities.MultiInterfaceDfuName.Component", "dfu_display_key"},
      {"CrossDeviceSupport.ExtendedDisplayNames", "extended_display_names"},
      {"DeviceFeatures.Feature", "id"},
      {"DeviceImageOverlay.Skin", "display_name"},
      {"DeviceImageOverlay.Skin", "resource_key"},
      {"GamingAttachments.Attachment", "slot_ids"},
      {"HidioControl", "interface_id"},
      {"HidioMState", "interface_id"},
      {"PersistentData.PreferredDeviceImage", "thumb_key"},
      {"PersistentData.PreferredDeviceImage", "image_key"},
      {"SubComponent.Info", "serial_number"},
      {"SubComponent.Info", "fw_name"},
      {"Subdevice.DeviceAssociation", "firmware_name"},
      {"Resource", "url"},
      {"Device.Info", "given_name"},
  };
  // FF and FE never occur in valid UTF-8.
  const std::string bad("\xFF\xFE", 2);
  for (const auto& [type, name] : fields) {
    ProtobufLogCapture capture;
    auto m = newMessage(p + type);
    ASSERT_NE(m, nullptr) << type;
    // The field is looked up by its declared name, so promotionalName keeps its mixed case.
    const auto* f = m->GetDescriptor()->FindFieldByName(name);
    ASSERT_NE(f, nullptr) << type << "." << name;
    // A repeated field gets a valid element before the bad one, so the check covers a later
    // element. The single log line expected below shows that only the bad value is reported.
    if (f->is_repeated()) {
      m->GetReflection()->AddString(m.get(), f, "ok");
      m->GetReflection()->AddString(m.get(), f, bad);
    } else {
      m->GetReflection()->SetString(m.get(), f, bad);
    }
    std::string bytes;
    // Writing still returns true, and the raw FF FE bytes must appear in the output as given.
    ASSERT_TRUE(m->SerializeToString(&bytes)) << f->full_name();
    EXPECT_NE(bytes.find(bad), std::string::npos) << f->full_name();
    EXPECT_TRUE(logged(f->full_name(), "serializing")) << f->full_name();
    // One bad value gives exactly one captured line.
    EXPECT_EQ(ProtobufLogCapture::captured().size(), 1u) << f->full_name();
  }
}

// Deterministic output sorts map entries by key rather than by insertion order. Text keys compare
// byte by byte and integer keys by value.
TEST(DevicesSchema, DeterministicSerializationOrdersMapKeys) {
  dv::CrossDeviceSupport cross;
  (*cross.mutable_use_presets_from())["b"];
  (*cross.mutable_use_presets_from())["a"];
  // b was inserted first, but a (0x61) sorts before b (0x62).
  EXPECT_EQ(toHex(deterministicBytes(cross)), hex("0A 05 0A 01 61 12 00 0A 05 0A 01 62 12 00"));

  dv::Receiver_Info receiver;
  (*receiver.mutable_paired_devices())[10] = "a";
  (*receiver.mutable_paired_devices())[2] = "b";
  // Integer keys sort numerically, so 2 comes before 10 though it was inserted after it.
  EXPECT_EQ(toHex(deterministicBytes(receiver)),
            hex("CA 02 05 08 02 12 01 62 CA 02 05 08 0A 12 01 61"));

  dv::Device_Info info;
  (*info.mutable_slots())["z"];
  (*info.mutable_slots())["Z"];
  (*info.mutable_configurations())["b"];
  (*info.mutable_configurations())["B"];
  // Uppercase sorts first because Z is 0x5A and z is 0x7A, and B is 0x42 and b is 0x62. The whole
  // slots field (61) is still written before configurations (62).
  EXPECT_EQ(toHex(deterministicBytes(info)),
            hex("EA 03 05 0A 01 5A 12 00 EA 03 05 0A 01 7A 12 00 "
                "F2 03 05 0A 01 42 12 00 F2 03 05 0A 01 62 12 00"));
}

// A source scalar overwrites only when it is non-default. Repeated fields append, map entries
// replace per key, and singular sub-messages merge field by field.
TEST(DevicesSchema, MergingDeviceInfoFollowsProto3Rules) {
  dv::Device_Info target;
  target.set_state(dv::Device::ACTIVE);
  target.set_display_name("target");
  target.add_fw_info()->set_interface_id("t");
  // This slot holds two fields so the test can tell replacement from merging. After the merge,
  // disabled must fall back to false.
  auto& kept = (*target.mutable_slots())["k"];
  kept.set_id("t");
  kept.set_disabled(true);
  (*target.mutable_slots())["only_target"].set_id("ot");
  target.mutable_assets_packages()->set_analog_onboarding_package("pkg");
  target.mutable_capabilities()->set_sleep_timer(true);

  dv::Device_Info source;
  source.set_pid(7);
  source.add_fw_info()->set_interface_id("s");
  source.add_active_interfaces()->set_id("ai");
  (*source.mutable_slots())["k"].set_id("s");
  (*source.mutable_slots())["only_source"];
  (*source.mutable_configurations())["c"].set_type("x");
  // Present but empty in the source, so merging it into the target's record changes nothing and
  // pkg survives.
  source.mutable_assets_packages();
  source.mutable_capabilities()->set_fn_inversion(true);

  target.MergeFrom(source);
  // state and display_name are unset in the source, so the target's values stay.
  EXPECT_EQ(target.state(), dv::Device::ACTIVE);
  EXPECT_EQ(target.display_name(), "target");
  EXPECT_EQ(target.pid(), 7u);
  // fw_info appends: the target's t comes first, then the source's s.
  ASSERT_EQ(target.fw_info_size(), 2);
  EXPECT_EQ(target.fw_info(0).interface_id(), "t");
  EXPECT_EQ(target.fw_info(1).interface_id(), "s");
  // active_interfaces was empty in the target and takes the source's one element.
  ASSERT_EQ(target.active_interfaces_size(), 1);
  // The value under a shared key is replaced whole, not merged.
  ASSERT_EQ(target.slots().size(), 3u);
  // The three keys are k, only_target and only_source. Under k the source's id s wins, and
  // disabled is lost with the replaced value.
  EXPECT_EQ(target.slots().at("k").id(), "s");
  EXPECT_FALSE(target.slots().at("k").disabled());
  EXPECT_EQ(target.slots().at("only_target").id(), "ot");
  // An empty value in the source still inserts its key.
  EXPECT_EQ(target.slots().count("only_source"), 1u);
  EXPECT_EQ(target.configurations().at("c").type(), "x");
  EXPECT_EQ(target.assets_packages().analog_onboarding_package(), "pkg");
  // Both flags survive, sleep_timer from the target and fn_inversion from the source, because
  // capabilities merge field by field.
  EXPECT_TRUE(target.capabilities().sleep_timer());
  EXPECT_TRUE(target.capabilities().fn_inversion());
}

// The checks cover repeated scalars and messages, nested records, unset scalars and a map merged
// in one call.
TEST(DevicesSchema, MergingLightingSupportAppendsListsAndMergesRecords) {
  dv::Lighting_Support target;
  target.add_zones();
  target.add_brightness_levels(1);
  target.mutable_color()->set_tag("t");
  target.mutable_startup_support()->set_supported(true);
  target.set_default_smooth_speed(5);
  target.set_gamma(true);
  (*target.mutable_type_map())["both"] = "target";
  (*target.mutable_type_map())["target"] = "t";

  dv::Lighting_Support source;
  source.add_zones();
  source.add_brightness_levels(2);
  source.add_brightness_levels(3);
  // The source sets a different color field from the target's tag, so after the merge color
  // carries both.
  source.mutable_color()->set_hex("#000000");
  // An empty startup_support in the source must not clear the target's supported flag.
  source.mutable_startup_support();
  source.mutable_passive_support()->set_supported(true);
  source.set_is_monochrome(true);
  (*source.mutable_type_map())["both"] = "source";
  (*source.mutable_type_map())["source"] = "s";

  target.MergeFrom(source);
  EXPECT_EQ(target.zones_size(), 2);
  // brightness_levels concatenates to 1, 2, 3, with the target's element first.
  ASSERT_EQ(target.brightness_levels_size(), 3);
  EXPECT_EQ(target.brightness_levels(0), 1u);
  EXPECT_EQ(target.brightness_levels(2), 3u);
  EXPECT_EQ(target.color().tag(), "t");
  EXPECT_EQ(target.color().hex(), "#000000");
  EXPECT_TRUE(target.startup_support().supported());
  EXPECT_TRUE(target.passive_support().supported());
  // shutdown_support is present in neither message, and merging does not create it.
  EXPECT_FALSE(target.has_shutdown_support());
  // The source's default_smooth_speed is 0, the default, so the target keeps 5; gamma likewise
  // stays true.
  EXPECT_EQ(target.default_smooth_speed(), 5u);
  EXPECT_TRUE(target.gamma());
  EXPECT_TRUE(target.is_monochrome());
  // Keys from both sides gather into three, and the shared key both takes the source's value.
  EXPECT_EQ(target.type_map().size(), 3u);
  EXPECT_EQ(target.type_map().at("both"), "source");
  EXPECT_EQ(target.type_map().at("target"), "t");
}

TEST(DevicesSchema, MergingSmallRecordsFollowsProto3Rules) {
  // A map value of message type is replaced, its list not extended.
  dv::CrossDeviceSupport cross;
  (*cross.mutable_use_presets_from())["k"].add_extended_display_names("a");
  (*cross.mutable_use_presets_from())["k"].add_extended_display_names("b");
  dv::CrossDeviceSupport crossSource;
  (*crossSource.mutable_use_presets_from())["k"].add_extended_display_names("c");
  // The target's names a and b are dropped, because the whole value under k is replaced by the
  // source's one-name value.
  cross.MergeFrom(crossSource);
  ASSERT_EQ(cross.use_presets_from().at("k").extended_display_names_size(), 1);
  EXPECT_EQ(cross.use_presets_from().at("k").extended_display_names(0), "c");

  dv::Driver driver;
  driver.add_windows_ids("c");
  driver.set_status(dv::Driver::APPROVED);
  dv::Driver driverSource;
  driverSource.add_windows_ids("a");
  driverSource.add_windows_ids("b");
  // Source elements follow target ones, giving c, a, b. The source status is the default, so
  // APPROVED stays.
  driver.MergeFrom(driverSource);
  ASSERT_EQ(driver.windows_ids_size(), 3);
  EXPECT_EQ(driver.windows_ids(0), "c");
  EXPECT_EQ(driver.windows_ids(1), "a");
  EXPECT_EQ(driver.windows_ids(2), "b");
  EXPECT_EQ(driver.status(), dv::Driver::APPROVED);
  // Now that the source carries a non-default status, the next merge overwrites it. This second
  // merge also appends a and b again, though only the status is checked.
  driverSource.set_status(dv::Driver::LOADED);
  driver.MergeFrom(driverSource);
  EXPECT_EQ(driver.status(), dv::Driver::LOADED);

  dv::PersistentData data;
  data.set_known_device(true);
  dv::PersistentData dataSource;
  dataSource.mutable_device_splash_shown()->set_value(true);
  // device_splash_shown is created in the target with value true. mic_functional_lighting, present
  // in neither message, stays absent.
  data.MergeFrom(dataSource);
  EXPECT_TRUE(data.known_device());
  EXPECT_TRUE(data.device_splash_shown().value());
  EXPECT_FALSE(data.has_mic_functional_lighting());

  dv::Blockers blockers;
  blockers.add_device_blockers()->set_id("1");
  dv::Blockers blockersSource;
  blockersSource.add_device_blockers()->set_id("2");
  blockersSource.add_device_blockers()->mutable_blocker()->set_type(
      dv::Blockers_Blocker::UNDETERMINED);
  // Repeated sub-messages are appended, not matched by position or id. This gives three elements,
  // with the target's id 1 first.
  blockers.MergeFrom(blockersSource);
  ASSERT_EQ(blockers.device_blockers_size(), 3);
  EXPECT_EQ(blockers.device_blockers(1).id(), "2");
  EXPECT_EQ(blockers.device_blockers(2).blocker().type(), dv::Blockers_Blocker::UNDETERMINED);

  dv::Capabilities caps;
  caps.set_sleep_timer(true);
  caps.set_dpi_version(3);
  caps.set_mode_matching_algorithm(dv::Capabilities::STRICT);
  caps.mutable_receiver_pairing()->set_receiver_pid(9);
  dv::Capabilities capsSource;
  capsSource.set_fn_inversion(true);
  capsSource.mutable_receiver_pairing()->set_has_force_pairing(true);
  // receiver_pairing merges field by field, taking pid 9 from the target and has_force_pairing
  // from the source. dpi_version 3 and STRICT stay because the source holds defaults there.
  caps.MergeFrom(capsSource);
  EXPECT_TRUE(caps.sleep_timer());
  EXPECT_TRUE(caps.fn_inversion());
  EXPECT_EQ(caps.dpi_version(), 3u);
  EXPECT_EQ(caps.mode_matching_algorithm(), dv::Capabilities::STRICT);
  EXPECT_EQ(caps.receiver_pairing().receiver_pid(), 9u);
  EXPECT_TRUE(caps.receiver_pairing().has_force_pairing());
  // hidio is absent from both messages, so the merge leaves it absent.
  EXPECT_FALSE(caps.has_hidio());
}

TEST(DevicesSchema, MergingDefaultsOrSelfChangesNothing) {
  dv::Device_Info info;
  info.set_id("a");
  (*info.mutable_slots())["k"].set_id("s");
  info.mutable_capabilities()->set_has_rename(true);
  // Deterministic bytes serve as the snapshot, so map entry order cannot affect the comparisons
  // below.
  const std::string before = deterministicBytes(info);

  // The default instance has only default scalars, empty lists and maps, and absent sub-messages,
  // so merging it adds nothing.
  info.MergeFrom(dv::Device_Info::default_instance());
  EXPECT_EQ(deterministicBytes(info), before);
  // Copying a message onto itself leaves it unchanged, both through the typed overload here and
  // through the base Message overload below.
  info.CopyFrom(info);
  EXPECT_EQ(deterministicBytes(info), before);
  const pb::Message& asMessage = info;
  info.CopyFrom(asMessage);
  EXPECT_EQ(deterministicBytes(info), before);

  // CopyFrom replaces: nothing of the old content survives.
  dv::Device_Info other;
  other.set_given_name("g");
  // After the copy, info holds only given_name g; its id, slot and capabilities are gone.
  info.CopyFrom(other);
  EXPECT_EQ(serializedHex(info), serializedHex(other));
}

TEST(DevicesSchema, OptionalTextsTrackPresence) {
  dv::Capabilities_AnimationCardOverloads target;
  // Fields declared optional start absent and track presence apart from their value.
  EXPECT_FALSE(target.has_display_name());
  EXPECT_FALSE(target.has_promotionalname());
  target.set_display_name("shown");

  dv::Capabilities_AnimationCardOverloads emptySource;
  emptySource.set_display_name("");
  dv::Capabilities_AnimationCardOverloads absentSource;
  absentSource.set_supports_see_more(true);

  // absentSource carries no display_name, so the target keeps shown. The merge does pass on the
  // source's supports_see_more.
  target.MergeFrom(absentSource);
  EXPECT_TRUE(target.has_display_name());
  EXPECT_EQ(target.display_name(), "shown");
  EXPECT_FALSE(target.has_promotionalname());

  // An explicitly set empty text counts as present and overwrites on merge, giving "".
  target.MergeFrom(emptySource);
  EXPECT_TRUE(target.has_display_name());
  EXPECT_EQ(target.display_name(), "");

  // Reflection reports the same presence as has_display_name.
  const auto* f = target.GetDescriptor()->FindFieldByName("display_name");
  EXPECT_TRUE(target.GetReflection()->HasField(target, f));
  target.clear_display_name();
  EXPECT_FALSE(target.GetReflection()->HasField(target, f));

  // ParseFromString clears first, so display_name and the merged supports_see_more are gone. 2A 00
  // sets promotionalName present with empty text.
  ASSERT_TRUE(target.ParseFromString(fromHex("2A 00")));
  EXPECT_TRUE(target.has_promotionalname());
  EXPECT_FALSE(target.has_display_name());
  EXPECT_FALSE(target.supports_see_more());
  // Clear removes the presence of optional fields along with values, after which the message
  // encodes to nothing.
  target.Clear();
  EXPECT_FALSE(target.has_promotionalname());
  EXPECT_EQ(serializedHex(target), "");
}

TEST(DevicesSchema, EnumNameLookupAndValidity) {
  // Pairs of number and expected name. 8 and -1 have no name, so an empty text is expected for
  // them.
  const std::vector<std::pair<int, std::string>> names = {
      {0, "INVALID_DISPLAY_CONNECTION"}, {3, "USB"}, {4, "WIRELESS"}, {5, "STRIDELINK"},
      {6, "BLUETOOTH"}, {7, "BLE"}, {8, ""}, {-1, ""}};
  for (const auto& [value, name] : names) {
    // The free function and the one nested in the class must agree for every number, named or not.
    EXPECT_EQ(dv::Device_DisplayConnection_Name(value), name) << value;
    EXPECT_EQ(dv::Device::DisplayConnection_Name(value), name) << value;
  }
  // Interface.Connection names 5 BLUETOOTH, while DisplayConnection uses 5 for STRIDELINK and 6
  // for BLUETOOTH.
  EXPECT_EQ(dv::Device_Interface_Connection_Name(5), "BLUETOOTH");
  // DisplayConnection is the first enum declared inside Device.
  EXPECT_EQ(dv::Device_DisplayConnection_descriptor(), dv::Device::descriptor()->enum_type(0));
  EXPECT_EQ(dv::Device_DisplayConnection_descriptor()->full_name(),
            "quor.protocol.devices.Device.DisplayConnection");

  // IsValid is true only for named numbers. 42 is not a State; among Blocker types, -1 and 8 are
  // named, while -2 and 9 are not.
  EXPECT_FALSE(dv::Device_State_IsValid(42));
  EXPECT_TRUE(dv::Blockers_Blocker_Type_IsValid(-1));
  EXPECT_FALSE(dv::Blockers_Blocker_Type_IsValid(-2));
  EXPECT_FALSE(dv::Blockers_Blocker_Type_IsValid(9));
  EXPECT_TRUE(dv::Blockers_Blocker_Type_IsValid(8));

  dv::Device_Info info;
  // Parsing still stores the unnamed 42. Key 30 is field 6 holding 2A, and state() returns it cast
  // to the enum.
  ASSERT_TRUE(info.ParseFromString(fromHex("30 2A")));
  EXPECT_EQ(static_cast<int>(info.state()), 42);
}

// Values easy to get wrong: shared names under other numbers,
// the one negative value, the one-value enum.
TEST(DevicesSchema, NotableEnumValues) {
  // One row per expected value: the enum's name below the package, the value's name and the number
  // it must have.
  struct Row {
    const char* enumName;
    const char* value;
    int number;
  };
  // The same name maps to different numbers across enums. AUDIO is 4 in Device.Interface.Type but
  // 3 in Receiver.Interface.Type, and ACTIVE is 10, 7 and 0 in the three State enums.
  const std::vector<Row> rows = {
      {"Device.Interface.Connection", "BLUETOOTH", 5},
      {"Device.Interface.Connection", "BLE", 6},
      {"Device.Interface.Connection", "INVALID_CONNECTION", 0},
      {"Device.Interface.Type", "AUDIO", 4},
      {"Receiver.Interface.Type", "AUDIO", 3},
      {"Device.State", "PENDING", 4},
      {"Device.State", "ACTIVE", 10},
      {"Receiver.State", "PENDING", 3},
      {"Receiver.State", "ACTIVE", 7},
      {"Device.Type", "H_SHIFTER", 16},
      {"Subdevice.Type", "PEDALS", 3},
      {"Subdevice.Type", "H_SHIFTER", 9},
      {"GamingAttachments.AttachmentId", "PEDALS", 2},
      {"GamingAttachments.AttachmentId", "H_SHIFTER", 11},
      {"Receiver.Type", "SLK_HYBRID", 4},
      {"Capabilities.ModeMatchingAlgorithm", "STRICT", 2},
      {"Capabilities.ReceiverPairing.Action", "ACTION_LONG_PRESS_CONNECTIVITY", 3},
      {"SleepState.State", "ACTIVE", 0},
      {"SleepState.State", "SHUTDOWN", 3},
      {"HostInfo.BusType", "QUELM", 1},
      {"DeviceImageOverlay.Category", "HEADBAND", 1},
      {"Driver.Status", "CONSENT_UNKNOWN", 5},
  };
  // Enums are looked up by full name in the generated pool, so a moved or renamed enum gives null
  // and stops the test.
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const auto& r : rows) {
    const auto* e = pool->FindEnumTypeByName(std::string("quor.protocol.devices.") + r.enumName);
    ASSERT_NE(e, nullptr) << r.enumName;
    const auto* v = e->FindValueByName(r.value);
    ASSERT_NE(v, nullptr) << r.enumName << "." << r.value;
    EXPECT_EQ(v->number(), r.number) << r.enumName << "." << r.value;
  }

  // Lists every DisplayConnection value in declaration order as name=number. Any change to a name,
  // a number or their order alters the text.
  const auto* display = dv::Device_DisplayConnection_descriptor();
  std::string values;
  for (int i = 0; i < display->value_count(); ++i)
    values += display->value(i)->name() + "=" + std::to_string(display->value(i)->number()) + " ";
  EXPECT_EQ(values,
            "INVALID_DISPLAY_CONNECTION=0 VIRTUAL=1 ACCESSORY=2 USB=3 WIRELESS=4 STRIDELINK=5 "
            "BLUETOOTH=6 BLE=7 ");

  // There are ten values, and the declared last, at index 9, is UNDETERMINED with number -1.
  const auto* blocker = dv::Blockers_Blocker_Type_descriptor();
  ASSERT_EQ(blocker->value_count(), 10);
  EXPECT_EQ(blocker->value(9)->name(), "UNDETERMINED");
  EXPECT_EQ(blocker->value(9)->number(), -1);

  // MState.Mode declares exactly one value, INVALID.
  const auto* mode = dv::MState_Mode_descriptor();
  ASSERT_EQ(mode->value_count(), 1);
  EXPECT_EQ(mode->value(0)->name(), "INVALID");
}

// Collects the names of d's direct nested messages in declaration order, without descending
// further. Map entry types appear because protobuf declares them as nested messages.
std::vector<std::string> nestedNames(const pb::Descriptor* d) {
  std::vector<std::string> names;
  for (int i = 0; i < d->nested_type_count(); ++i) names.push_back(d->nested_type(i)->name());
  return names;
}

TEST(DevicesSchema, DescriptorShape) {
  // Device's descriptor leads to the file, which must declare no top-level enum and no service.
  const auto* file = dv::Device::descriptor()->file();
  EXPECT_EQ(file->name(), "quor/protocol/devices.proto");
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->service_count(), 0);

  // Top-level messages in declaration order. Inserting, removing or reordering one changes the
  // vector.
  std::vector<std::string> topLevel;
  for (int i = 0; i < file->message_type_count(); ++i)
    topLevel.push_back(file->message_type(i)->name());
  EXPECT_EQ(topLevel,
            (std::vector<std::string>{
                "Device", "Receiver", "Blockers", "Driver", "CrossDeviceSupport",
                "DeviceImageOverlay", "AssetsPackages", "Capabilities", "OnboardMode",
                "PersistentData", "MState", "HidioMState", "HidioControl", "HidioPov", "Hidio",
                "HidioControls", "ScrollControls", "MouseButtonControls", "ChargeControl",
                "PlatformDisabled", "SleepTimer", "SleepState", "DevicePair", "KnownDevices",
                "BinaryData", "HIDVXFeature", "Fn", "Duolayer", "Resource", "Lighting", "HostInfo",
                "GamingAttachments", "SubComponent", "Subdevice", "Subdevices",
                "Memfault_Submodule_Info", "RestartDevice", "DeviceFeatures"}));

  // Nested types in declaration order; map entries stand where their field is.
  const std::vector<std::pair<const pb::Descriptor*, std::vector<std::string>>> nested = {
      {dv::Device::descriptor(), {"Interface", "Info", "Known"}},
      {dv::Device_Interface::descriptor(), {"Status", "Firmware_Info", "Data", "State"}},
      {dv::Device_Interface_Data::descriptor(), {"FwEntitiesEntry"}},
      {dv::Device_Info::descriptor(),
       {"Basic", "SlotsEntry", "ConfigurationsEntry", "List", "ContainerId"}},
      {dv::Receiver::descriptor(), {"Interface", "Info", "Metadata"}},
      {dv::Receiver_Interface::descriptor(), {"Status", "Data", "State"}},
      {dv::Receiver_Info::descriptor(),
       {"Basic", "PairedDevicesEntry", "ComponentDevicesEntry", "List"}},
      {dv::Blockers::descriptor(), {"Blocker", "DeviceBlocker"}},
      {dv::CrossDeviceSupport::descriptor(), {"ExtendedDisplayNames", "UsePresetsFromEntry"}},
      {dv::DeviceImageOverlay::descriptor(), {"Skin", "LayerInfo", "info", "Setting"}},
      {dv::Capabilities::descriptor(),
       {"OnboardProfiles", "MState", "MaskedZone", "MaskedZones", "ReceiverPairing",
        "MultiInterfaceDfuName", "AnimationCardOverloads"}},
      {dv::HidioControls::descriptor(), {"HidUsages", "HidPage"}},
      {dv::Subdevice::descriptor(),
       {"DeviceAssociation", "DeviceAssociations", "Identifier", "Info", "List"}},
      {dv::Subdevices::descriptor(), {"Info", "Flags", "Change", "Subdevice"}},
  };
  // A mismatch reports the full name of the message whose nested list differs.
  for (const auto& [d, names] : nested) EXPECT_EQ(nestedNames(d), names) << d->full_name();

  // Enums declared directly inside Device, in order.
  std::vector<std::string> deviceEnums;
  for (int i = 0; i < dv::Device::descriptor()->enum_type_count(); ++i)
    deviceEnums.push_back(dv::Device::descriptor()->enum_type(i)->name());
  EXPECT_EQ(deviceEnums, (std::vector<std::string>{"DisplayConnection", "Type", "State"}));

  // Map fields, optional fields, packing and the one bytes field, over the whole file.
  std::vector<std::string> maps, optionals, packed, bytesFields, oneofs;
  // walk records each message's fields and oneofs, then recurses into its nested types, map
  // entries included. Every message in the file is thus visited depth-first in declaration order,
  // and the lists below come out in that order.
  std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* d) {
    for (int i = 0; i < d->field_count(); ++i) {
      const auto* f = d->field(i);
      if (f->is_map()) maps.push_back(f->full_name());
      // True only for proto3 fields written with the optional keyword. Each such field also owns a
      // synthetic oneof, recorded in the loop below.
      if (f->has_optional_keyword()) optionals.push_back(f->full_name());
      // is_packed holds for repeated scalars that use the packed wire form.
      if (f->is_packed()) packed.push_back(f->full_name());
      if (f->type() == pb::FieldDescriptor::TYPE_BYTES) bytesFields.push_back(f->full_name());
    }
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
      const auto* o = d->oneof_decl(i);
      oneofs.push_back(o->full_name() + (o->is_synthetic() ? " synthetic" : " real"));
    }
    for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i));
  };
  // Walking starts from each top-level message in declaration order.
  for (int i = 0; i < file->message_type_count(); ++i) walk(file->message_type(i));
  const std::string p = "quor.protocol.devices.";
  EXPECT_EQ(maps, (std::vector<std::string>{
                      p + "Device.Interface.Data.fw_entities", p + "Device.Info.slots",
                      p + "Device.Info.configurations", p + "Receiver.Interface.Data.fw_entities",
                      p + "Receiver.Info.paired_devices", p + "Receiver.Info.component_devices",
                      p + "CrossDeviceSupport.use_presets_from", p + "Lighting.Support.type_map"}));
  EXPECT_EQ(optionals,
            (std::vector<std::string>{p + "Capabilities.AnimationCardOverloads.display_name",
                                      p + "Capabilities.AnimationCardOverloads.promotionalName"}));
  // The only oneofs in the file are the two synthetic ones behind the optional texts.
  EXPECT_EQ(oneofs,
            (std::vector<std::string>{
                p + "Capabilities.AnimationCardOverloads._display_name synthetic",
                p + "Capabilities.AnimationCardOverloads._promotionalName synthetic"}));
  EXPECT_EQ(packed, (std::vector<std::string>{p + "Lighting.Support.brightness_levels",
                                              p + "Memfault_Submodule_Info.availables"}));
  EXPECT_EQ(bytesFields, (std::vector<std::string>{p + "BinaryData.value"}));

  const auto* overloads = dv::Capabilities_AnimationCardOverloads::descriptor();
  EXPECT_EQ(overloads->real_oneof_decl_count(), 0);

  // Capabilities: 99 fields numbered 1 to 102 without 76 to 78.
  const auto* caps = dv::Capabilities::descriptor();
  // These four counters must sum to the field count, since any other type fails in the switch.
  int messages = 0, flags = 0, numbers = 0, enums = 0;
  for (int i = 0; i < caps->field_count(); ++i) {
    const auto* f = caps->field(i);
    // Every field is singular: no repeated or map field is among them.
    EXPECT_EQ(f->label(), pb::FieldDescriptor::LABEL_OPTIONAL) << f->name();
    switch (f->type()) {
      case pb::FieldDescriptor::TYPE_MESSAGE: ++messages; break;
      case pb::FieldDescriptor::TYPE_BOOL: ++flags; break;
      case pb::FieldDescriptor::TYPE_UINT32: ++numbers; break;
      case pb::FieldDescriptor::TYPE_ENUM: ++enums; break;
      // Any type outside the four counted ones is a failure. So 44 + 46 + 5 + 4 = 99 also proves
      // no fifth type exists.
      default: ADD_FAILURE() << f->name();
    }
    // Numbers strictly rise in declaration order, so the last field carries the largest number,
    // checked below to be 102.
    if (i > 0) {
      EXPECT_LT(caps->field(i - 1)->number(), f->number());
    }
  }
  EXPECT_EQ(caps->field_count(), 99);
  EXPECT_EQ(messages, 44);
  EXPECT_EQ(flags, 46);
  EXPECT_EQ(numbers, 5);
  EXPECT_EQ(enums, 4);
  EXPECT_EQ(caps->field(caps->field_count() - 1)->number(), 102);
  // With 99 fields, strictly rising numbers, a maximum of 102 and 76 to 78 absent, the numbers
  // must be exactly 1 to 75 and 79 to 102.
  for (int n : {76, 77, 78}) {
    EXPECT_EQ(caps->FindFieldByNumber(n), nullptr) << n;
  }
  // The fields on either side of the gap.
  EXPECT_EQ(caps->FindFieldByNumber(75)->name(), "analog_support");
  EXPECT_EQ(caps->FindFieldByNumber(79)->name(), "cross_device_support");

  // Names that look odd but are meant so.
  const auto* pool = pb::DescriptorPool::generated_pool();
  // The nested type is named info in lowercase, so the capitalised lookup must fail.
  EXPECT_NE(pool->FindMessageTypeByName(p + "DeviceImageOverlay.info"), nullptr);
  EXPECT_EQ(pool->FindMessageTypeByName(p + "DeviceImageOverlay.Info"), nullptr);
  // Subdevices.Subdevice and the top-level Subdevice are distinct types.
  EXPECT_NE(dv::Subdevices_Subdevice::descriptor(), dv::Subdevice::descriptor());
  EXPECT_EQ(dv::Subdevices_Subdevice::descriptor()->full_name(), p + "Subdevices.Subdevice");
  EXPECT_EQ(dv::Memfault_Submodule_Info::descriptor()->full_name(),
            p + "Memfault_Submodule_Info");
  // Memfault_Submodule_Info has no containing type, unlike Lighting_Support, whose underscore
  // stands for nesting as Lighting.Support.
  EXPECT_EQ(dv::Memfault_Submodule_Info::descriptor()->containing_type(), nullptr);
  EXPECT_NE(dv::Lighting_Support::descriptor()->FindFieldByName("allow_series_signature_pallets"),
            nullptr);
  // identifiers is a singular field.
  EXPECT_EQ(dv::Subdevice::descriptor()->FindFieldByName("identifiers")->label(),
            pb::FieldDescriptor::LABEL_OPTIONAL);
}

// Every sub-message of a capability record, this file's and other files'
// alike, is written when present though empty and comes back present.
TEST(DevicesSchema, EveryCapabilitySubMessageKeepsItsPresence) {
  // One Capabilities record gets every message-typed field made present through reflection.
  auto caps = std::make_unique<dv::Capabilities>();
  const auto* d = caps->GetDescriptor();
  const auto* r = caps->GetReflection();
  size_t expectedSize = 0;
  std::vector<const pb::FieldDescriptor*> subMessages;
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    if (f->type() != pb::FieldDescriptor::TYPE_MESSAGE) continue;
    subMessages.push_back(f);
    r->MutableMessage(caps.get(), f);
    // Each empty sub-message costs its key plus the length byte 00. The key takes one byte below
    // field 16 and two from 16 to 102, since two bytes reach up to field 2047.
    expectedSize += (f->number() < 16 ? 1 : 2) + 1;
  }
  ASSERT_EQ(subMessages.size(), 44u);
  // The size matches only if every present empty sub-message is written and nothing else.
  const std::string bytes = caps->SerializeAsString();
  EXPECT_EQ(bytes.size(), expectedSize);

  dv::Capabilities parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // Every one of the 44 comes back present after parsing.
  for (const auto* f : subMessages) EXPECT_TRUE(r->HasField(parsed, f)) << f->name();
  // Clearing one field of each pair leaves the other present, since report and pedal controls, and
  // operating range and brake force, are distinct fields.
  parsed.clear_report_hid_controls();
  EXPECT_TRUE(parsed.has_pedal_hid_controls());
  parsed.clear_operating_range();
  EXPECT_TRUE(parsed.has_brake_force_value());

  // Parsing nothing gives a record with every field at its default.
  dv::Capabilities empty;
  // Empty input parses successfully, and no field, scalar or message, reports presence.
  ASSERT_TRUE(empty.ParseFromString(std::string()));
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    EXPECT_FALSE(r->HasField(empty, f)) << f->name();
  }
}

TEST(DevicesSchema, ArenaMessagesBehaveLikeHeapMessages) {
  // fill writes maps, lists and sub-messages several levels deep, so the arena comparisons cover
  // nested storage.
  auto fill = [](dv::Device_Info& m) {
    m.set_id("dev");
    (*m.mutable_slots())["k"].set_id("s");
    (*m.mutable_configurations())["c"].set_address("a");
    m.add_active_interfaces()->mutable_subdevice()->set_index(3);
    (*m.mutable_active_interfaces(0)->mutable_fw_entities())["e"] = "v";
    m.mutable_capabilities()->mutable_lighting_support()->add_brightness_levels(7);
    (*m.mutable_capabilities()->mutable_cross_device_support()->mutable_use_presets_from())["x"]
        .add_extended_display_names("n");
  };
  dv::Device_Info heap;
  fill(heap);

  pb::Arena arena;
  // The arena owns this message and frees it when the arena is destroyed at the end of the test;
  // it is not deleted separately.
  auto* onArena = pb::Arena::CreateMessage<dv::Device_Info>(&arena);
  fill(*onArena);
  // Deterministic bytes keep map order from deciding equality.
  EXPECT_EQ(deterministicBytes(*onArena), deterministicBytes(heap));

  auto* parsed = pb::Arena::CreateMessage<dv::Receiver_Info>(&arena);
  ASSERT_TRUE(parsed->ParseFromString(fromHex("CA 02 05 08 01 12 01 61")));
  EXPECT_EQ(parsed->paired_devices().at(1), "a");

  auto* merged = pb::Arena::CreateMessage<dv::Device_Info>(&arena);
  // Merging the heap message into an empty arena message must yield the same content.
  merged->MergeFrom(heap);
  EXPECT_EQ(deterministicBytes(*merged), deterministicBytes(heap));

  // Swapping across owners exchanges the contents.
  dv::Device_Info other;
  other.set_given_name("g");
  // merged lives on the arena and other on the stack; afterwards merged holds only g, and other
  // holds what heap holds.
  merged->Swap(&other);
  EXPECT_EQ(merged->given_name(), "g");
  EXPECT_TRUE(merged->slots().empty());
  EXPECT_EQ(deterministicBytes(other), deterministicBytes(heap));
}

}  // namespace
