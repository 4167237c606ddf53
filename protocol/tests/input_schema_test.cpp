// Wire form and descriptor shape of the input schema: keyboard, axis,
// swappable switches, input tracker, macros, input preset and analog preset.

#include "quor/protocol/analog_preset.pb.h"
#include "quor/protocol/axis.pb.h"
#include "quor/protocol/input_preset.pb.h"
#include "quor/protocol/input_tracker.pb.h"
#include "quor/protocol/keyboard.pb.h"
#include "quor/protocol/macros.pb.h"
#include "quor/protocol/swappable_switches.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace kb = quor::protocol::keyboard;
namespace ax = quor::protocol::axis;
namespace sw = quor::protocol::swappable_switches;
namespace it = quor::protocol::input_tracker;
namespace mc = quor::protocol::macros;
namespace ip = quor::protocol::input_preset;
namespace ap = quor::protocol::analog_preset;
using quor::testing::BuildCase;
using quor::testing::deterministicHex;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::ProtobufLogCapture;
using quor::testing::toHex;

// Runs the spaced literal through fromHex and back through toHex, so each expected string is
// spelled exactly as toHex spells it and comparisons do not depend on how the table text was
// typed; an empty literal yields whatever toHex gives for no bytes.
std::string canonical(const char* hex) { return toHex(fromHex(hex)); }

// Returns true as soon as any captured protobuf log line contains the text as a substring, and
// false when nothing was captured. Callers clear the capture before each operation so that a line
// left by an earlier case cannot satisfy a later check.
bool logMentions(const std::string& text) {
  for (const auto& line : ProtobufLogCapture::captured())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The wire cases expect this value as the fixed32 bytes 00 00 C0 7F, which is the little-endian
// IEEE 754 pattern 0x7FC00000 that a quiet NaN float normally has.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case builds a message through its setters and compares its serialized bytes with a
// hand-written hex string. Scalars equal to zero or empty produce no bytes. Oneof members,
// repeated elements and map entries are written even when their value is zero. Fields always come
// out in field-number order, whatever order the setters ran in. A tag byte is (number << 3) | wire
// type, so 0A is field 1 length-delimited, 10 is field 2 varint, 15 is field 2 fixed32 and A0 01
// is field 20 varint.
TEST(InputSchemaWire, BuiltMessagesSerializeToTheDocumentedBytes) {
  // Each BuildCase carries a readable name, a factory that makes a fresh message, and the expected
  // hex. make<T> wraps the lambda that fills the message.
  const std::vector<BuildCase> cases = {
      // ---- keyboard
      {"DisableKeys packed lists, a 0 element, more usages than the maximum",
       make<kb::DisableKeys>([](auto& m) {
         // hid_usages is packed field 1, so the two elements share one record 0A 02 04 00. A 0
         // element is still written, because only a whole scalar field is dropped when it is zero,
         // never a list element.
         m.add_hid_usages(4);
         m.add_hid_usages(0);
         // max_disabled_keys is plain field 2, giving 10 01. Serialization does not compare it
         // with how many usages were added.
         m.set_max_disabled_keys(1);
         // 0x80 is 128, which needs two varint bytes: the low seven bits (0) carry the
         // continuation bit as 80, then 128 >> 7 = 1 gives 01.
         m.add_static_usages(0x80);
       }),
       "0A 02 04 00 10 01 1A 02 80 01"},
      {"DisableKeys empty", make<kb::DisableKeys>([](auto&) {}), ""},
      {"DisableControlsPreset holding only 0",
       make<kb::DisableControlsPreset>([](auto& m) { m.add_controls(0); }), "0A 01 00"},
      {"FnInverted every field",
       make<kb::FnInverted>([](auto& m) {
         // All four fields are non-zero, so each is written: fields 1 and 2 are bools (01), field
         // 3 is 2, and field 4 is the mask 0x81 = 129, written as 81 01 (129 & 0x7F = 1 with the
         // continuation bit, then 129 >> 7 = 1).
         m.set_inversion_state(true);
         m.set_default_state(true);
         m.set_host_index(2);
         m.set_capability_mask(0x81);
       }),
       "08 01 10 01 18 02 20 81 01"},
      {"FnInverted all zero", make<kb::FnInverted>([](auto& m) { m.set_inversion_state(false); }),
       ""},
      {"DisableControls preset id", make<kb::DisableControls>([](auto& m) { m.set_preset_id("p"); }),
       "0A 01 70"},
      {"DisableControls empty id", make<kb::DisableControls>([](auto& m) { m.set_preset_id(""); }),
       ""},
      {"GameMode locked", make<kb::GameMode>([](auto& m) { m.set_locked(true); }), "10 01"},
      {"GameModeSupport both", make<kb::GameModeSupport>([](auto& m) {
         // Both bools sit in fields 1 and 2, so the expected bytes are 08 01 10 01.
         m.set_supported(true);
         m.set_lock_supported(true);
       }),
       "08 01 10 01"},

      // ---- axis
      {"Capabilities keeps an empty axis and a paddle mapping",
       make<ax::Capabilities>([](auto& m) {
         // add_info appends an Info with no fields set; a repeated message element is still
         // written as 0A 00, so the list keeps its length of one.
         m.add_info();
         // paddles_defaults is field 2 and its Mapping holds id (field 1) and report_as_id (field
         // 2). WHEEL is 1, as the Axis shape test pins down, which gives 12 04 08 01 10 01.
         auto* p = m.add_paddles_defaults();
         p->set_id(ax::WHEEL);
         p->set_report_as_id(ax::WHEEL);
       }),
       "0A 00 12 04 08 01 10 01"},
      {"Ids holding only INVALID_ID", make<ax::Ids>([](auto& m) { m.add_ids(ax::INVALID_ID); }),
       "0A 01 00"},
      {"Ids with a negative element",
       make<ax::Ids>([](auto& m) {
         // SHIFT is 8. An enum value of -1 is sign-extended to 64 bits and takes ten varint bytes
         // (nine FF, then 01), so the packed length is 0B = 1 + 10.
         m.add_ids(ax::SHIFT);
         m.add_ids(static_cast<ax::Id>(-1));
       }),
       "0A 0B 08 FF FF FF FF FF FF FF FF FF 01"},
      {"Info every field",
       make<ax::Info>([](auto& m) {
         // BRAKE is 3 and "i" is 0x69. The usage 0xC4 = 196 needs two bytes, C4 01. Fields 1 to 6
         // follow in number order.
         m.set_axis_id(ax::BRAKE);
         m.set_interface_id("i");
         m.set_page(1);
         // 196 & 0x7F = 0x44; with the continuation bit that gives C4, then 196 >> 7 = 1.
         m.set_usage(0xC4);
         m.set_reversed(true);
         m.set_supports_arc_editor(true);
       }),
       "08 03 12 01 69 18 01 20 C4 01 28 01 30 01"},
      {"Info all zero", make<ax::Info>([](auto& m) { m.set_axis_id(ax::INVALID_ID); }), ""},
      {"DeadZone centre only", make<ax::DeadZone>([](auto& m) { m.set_center(5); }), "10 05"},
      {"Mapping undeclared id", make<ax::Mapping>([](auto& m) {
         // 9 is not a declared axis Id, but the enum accepts any int32 value, so it goes out as 08
         // 09 like any other number.
         m.set_id(static_cast<ax::Id>(9));
       }),
       "08 09"},

      // ---- swappable switches
      {"Capabilities with the three analog bits",
       make<sw::Capabilities>([](auto& m) {
         // The bool is field 1. The three analog types 1, 2 and 4 share one packed field-2 record,
         // 12 03 01 02 04.
         m.set_supports_swappable_switches(true);
         m.add_supported_switch_types(sw::SwappableSwitches::ANALOG_POSITIVE_POLARITY);
         m.add_supported_switch_types(sw::SwappableSwitches::ANALOG_NEGATIVE_POLARITY);
         m.add_supported_switch_types(sw::SwappableSwitches::ANALOG_GENERIC);
       }),
       "08 01 12 03 01 02 04"},
      {"Capabilities with ANALOG_ANY", make<sw::Capabilities>([](auto& m) {
         // ANALOG_ANY is 7, the OR of 1, 2 and 4, and is written as a single element.
         m.add_supported_switch_types(sw::SwappableSwitches::ANALOG_ANY);
       }),
       "12 01 07"},
      {"Capabilities empty", make<sw::Capabilities>([](auto&) {}), ""},
      {"SwitchTypeValue UNKNOWN_TYPE", make<sw::SwappableSwitches_SwitchTypeValue>([](auto& m) {
         // UNKNOWN_TYPE is 0, so the singular value field produces no bytes at all.
         m.set_value(sw::SwappableSwitches::UNKNOWN_TYPE);
       }),
       ""},
      {"SwitchTypeValue negative", make<sw::SwappableSwitches_SwitchTypeValue>([](auto& m) {
         // A negative enum takes ten bytes whatever its declared range, exactly as for a negative
         // int64.
         m.set_value(static_cast<sw::SwappableSwitches_SwitchType>(-1));
       }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"SwitchTypeList GALVANIC and unnamed 3",
       make<sw::SwappableSwitches_SwitchTypeList>([](auto& m) {
         // GALVANIC is 8, and the unnamed 3 is kept unchanged inside the packed list.
         m.add_list(sw::SwappableSwitches::GALVANIC);
         m.add_list(static_cast<sw::SwappableSwitches_SwitchType>(3));
       }),
       "0A 02 08 03"},
      {"SwitchSupportAndStateTable with a false cid",
       make<sw::SwappableSwitches_SwitchSupportAndStateTable>([](auto& m) {
         // The map entry is written with both key (08 03) and value (10 00) even though the value
         // is false, because map entries keep zero values.
         m.add_switch_types(sw::SwappableSwitches::ANALOG_POSITIVE_POLARITY);
         (*m.mutable_cid_map())[3] = false;
       }),
       "0A 01 01 12 04 08 03 10 00"},
      {"SwitchSupportAndStateTables sorted by key, empty table written",
       make<sw::SwappableSwitches_SwitchSupportAndStateTables>([](auto& m) {
         (*m.mutable_tables())[9].add_switch_types(sw::SwappableSwitches::ANALOG_NEGATIVE_POLARITY);
         (*m.mutable_tables())[0];
       }),
       "0A 04 08 00 12 00 0A 07 08 09 12 03 0A 01 02"},

      // ---- input tracker
      {"Event with keyboard, consumer key and empty mouse at once",
       make<it::Event>([](auto& m) {
         // Keyboard, hid_consumer and mouse are fields 2, 3 and 4. They share no oneof, so all
         // three are written together. 0xE9 = 233 needs the two bytes E9 01.
         m.set_timestamp_microseconds(1);
         m.mutable_keyboard()->set_hid_usage(4);
         m.mutable_keyboard()->set_is_down(true);
         m.mutable_hid_consumer()->set_hid_usage(0xE9);
         // Asking for the mutable sub-message is enough to mark it present, so an empty mouse is
         // still written as 22 00.
         m.mutable_mouse();
       }),
       "08 01 12 04 08 04 10 01 1A 03 08 E9 01 22 00"},
      {"Mouse with button, empty move and wheel",
       make<it::Event_Mouse>([](auto& m) {
         // button, move and wheel are fields 1, 2 and 3 of Mouse. The empty move is written as 12
         // 00 only because mutable_move marked it present.
         m.mutable_button()->set_hid_usage(1);
         m.mutable_button()->set_is_down(true);
         m.mutable_move();
         m.mutable_wheel()->set_hid_usage(0x38);
         m.mutable_wheel()->set_is_positive(true);
       }),
       "0A 04 08 01 10 01 12 00 1A 04 08 38 10 01"},
      {"Move (0, 5)", make<it::Event_Mouse_Move>([](auto& m) { m.set_dy(5); }), "10 05"},
      {"Move dx -1", make<it::Event_Mouse_Move>([](auto& m) { m.set_dx(-1); }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"Keyboard usage above 32 bits, display name",
       make<it::Event_Keyboard>([](auto& m) {
         // 1 << 32 has its only bit at position 32. Four groups of seven zero bits give 80 80 80
         // 80, and the fifth group holds bit 4, which is 0x10. This needs the uint64 type that the
         // InputTracker shape test checks.
         m.set_hid_usage(1ull << 32);
         m.set_display_name("A");
       }),
       "08 80 80 80 80 10 1A 01 41"},
      {"Options with NONE, KEYBOARD and -1",
       make<it::Options>([](auto& m) {
         // The packed filter record has length 0C = 12: one byte for NONE (0), one for KEYBOARD
         // (4) and ten for -1.
         m.set_keyboard_exclusive(true);
         m.add_filter(it::NONE);
         m.add_filter(it::KEYBOARD);
         m.add_filter(static_cast<it::Filter>(-1));
       }),
       "08 01 12 0C 00 04 FF FF FF FF FF FF FF FF FF 01"},

      // ---- macros
      {"Macro keystroke example",
       make<mc::Macro>([](auto& m) {
         // type, id, target_signatures and keystroke are fields 1, 2, 20 and 31. Their tags are
         // 08, 12, A2 01 (162 = 20 << 3 | 2) and FA 01 (250 = 31 << 3 | 2), and they are written
         // in that order even though they were set in reverse.
         m.mutable_keystroke()->set_code(4);
         // modifiers is a packed uint32 list, so the two modifiers go out as one record, 12 02 01
         // 02, inside the keystroke.
         m.mutable_keystroke()->add_modifiers(1);
         m.mutable_keystroke()->add_modifiers(2);
         m.add_target_signatures("a");
         m.set_id("k");
         m.set_type(mc::Macro::KEYSTROKE);
       }),
       "08 01 12 01 6B A2 01 01 61 FA 01 06 08 04 12 02 01 02"},
      {"Macro apply_card false", make<mc::Macro>([](auto& m) { m.set_apply_card(false); }),
       "F0 01 00"},
      {"Macro empty linked_card", make<mc::Macro>([](auto& m) { m.set_linked_card(""); }), "52 00"},
      {"Macro quick launch of the calculator", make<mc::Macro>([](auto& m) {
         // quick_launch is field 42 (D2 02 = 338 = 42 << 3 | 2). CALCULATOR is 0, so the
         // sub-message is empty, but as a set oneof member it is still written, as D2 02 00. The
         // two cases above work the same way: apply_card false (field 30, F0 01 00) and an empty
         // linked_card (field 10, 52 00) are written because oneof members keep zero values.
         m.mutable_quick_launch()->set_action(mc::Macro::QuickLaunch::CALCULATOR);
       }),
       "D2 02 00"},
      {"Macro later oneof member replaces the earlier",
       make<mc::Macro>([](auto& m) {
         // The two calls on each line set members of the same oneof, so only the later one
         // survives. linked_lighting_effect is field 11 (5A 01 62), and mouse is field 32 (82 02)
         // holding action DPI_UP = 1. No keystroke bytes remain.
         m.set_linked_card("a");
         m.set_linked_lighting_effect("b");
         m.mutable_keystroke()->set_code(4);
         m.mutable_mouse()->set_action(mc::Macro::Mouse::DPI_UP);
       }),
       "5A 01 62 82 02 02 08 01"},
      {"Macro empty colour, onboardable, name, icon, action name",
       make<mc::Macro>([](auto& m) {
         // An empty color is written as 32 00 (field 6) because it was marked present. onboardable
         // is field 7, and name, icon and action_name are fields 3, 4 and 5, all written in number
         // order.
         m.mutable_color();
         m.set_onboardable(true);
         m.set_name("n");
         m.set_icon("i");
         m.set_action_name("a");
       }),
       "1A 01 6E 22 01 69 2A 01 61 32 00 38 01"},
      {"Macro media volume up", make<mc::Macro>([](auto& m) {
         // media is field 36 (A2 02 = 290 = 36 << 3 | 2). The expected inner 08 03 shows that
         // VOLUME_UP is numbered 3.
         m.mutable_media()->set_usage(quor::protocol::media::VOLUME_UP);
       }),
       "A2 02 02 08 03"},
      {"Media UNKNOWN", make<mc::Macro_Media>([](auto& m) {
         // UNKNOWN produces no bytes, so in the imported media enum it is the zero value.
         m.set_usage(quor::protocol::media::UNKNOWN);
       }),
       ""},
      {"Macro undeclared type",
       make<mc::Macro>([](auto& m) { m.set_type(static_cast<mc::Macro_Type>(14)); }), "08 0E"},
      {"Macro negative type", make<mc::Macro>([](auto& m) {
         // -2 in 64-bit two's complement begins with FE, then eight FF bytes and 01.
         m.set_type(static_cast<mc::Macro_Type>(-2));
       }),
       "08 FE FF FF FF FF FF FF FF FF 01"},
      {"QpsAction negative ticks", make<mc::Macro_QpsAction>([](auto& m) {
         // number_of_ticks is an int32, yet -1 still takes ten bytes because negative int32 values
         // are sign-extended to 64 bits on the wire.
         m.set_number_of_ticks(-1);
       }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"QpsAction empty Struct and registered",
       make<mc::Macro_QpsAction>([](auto& m) {
         // action_id, parameters and registered_action are fields 1, 3 and 4. The empty
         // google.protobuf.Struct is written as 1A 00 because it was marked present.
         m.set_action_id("q");
         m.mutable_parameters();
         m.set_registered_action(true);
       }),
       "0A 01 71 1A 00 20 01"},
      {"Action one parameter", make<mc::Macro_Action>([](auto& m) {
         (*m.mutable_parameters())["k"] = "v";
       }),
       "12 06 0A 01 6B 12 01 76"},
      {"Action empty erroneous parameter and both ids",
       make<mc::Macro_Action>([](auto& m) {
         // The erroneous_parameters entry has an empty key and an empty value, yet it is written
         // as 1A 04 0A 00 12 00 with both fields, because map entries keep zero values. Fields 1,
         // 3 and 4 come out in number order. The case above shows a parameters map entry, field 2,
         // for "k" -> "v".
         m.set_action_id("a");
         (*m.mutable_erroneous_parameters())[""] = "";
         m.set_integration_id("i");
       }),
       "0A 01 61 1A 04 0A 00 12 00 22 01 69"},
      {"Action parameters sorted by key",
       make<mc::Macro_Action>([](auto& m) {
         (*m.mutable_parameters())["b"] = "2";
         (*m.mutable_parameters())["a"] = "1";
       }),
       "12 06 0A 01 61 12 01 31 12 06 0A 01 62 12 01 32"},
      {"Component empty delay", make<mc::Macro_Sequence_Component>([](auto& m) {
         // Setting duration_ms to 0 writes nothing inside Delay, but it marks delay (field 2)
         // present, so 12 00 is written.
         m.mutable_delay()->set_duration_ms(0);
       }),
       "12 00"},
      {"Component several payloads, two-byte tags",
       make<mc::Macro_Sequence_Component>([](auto& m) {
         // Component has no oneof (the Macros shape test checks this), so all six payloads are
         // kept. keyboard is field 1, mouse is 4, mouse_macro is 6 (BUTTON = 6), qps_action is 16
         // (82 01), type is 20 (A0 01, SEQUENCE = 8) and name is 21 (AA 01).
         m.set_name("n");
         m.set_type(mc::Macro::SEQUENCE);
         m.mutable_qps_action();
         m.mutable_mouse_macro()->set_action(mc::Macro::Mouse::BUTTON);
         m.mutable_mouse();
         m.mutable_keyboard()->set_hid_usage(4);
       }),
       "0A 02 08 04 22 00 32 02 08 06 82 01 00 A0 01 08 AA 01 01 6E"},
      {"Sequence step lists and delay",
       make<mc::Macro_Sequence>([](auto& m) {
         // simple_sequence is field 1 and holds one empty component (0A 00) and interruptible (10
         // 01). toggle_sequence is field 5, written empty as 2A 00. default_delay is field 7, and
         // 50 = 0x32.
         m.mutable_simple_sequence()->add_components();
         m.mutable_simple_sequence()->set_interruptible(true);
         m.mutable_toggle_sequence();
         m.set_default_delay(50);
       }),
       "0A 04 0A 00 10 01 2A 00 38 32"},
      {"System NONE is 24", make<mc::Macro_System>([](auto& m) {
         // System.Action NONE is 24, not 0, so setting it writes 08 18; the Macros shape test pins
         // this number.
         m.set_action(mc::Macro::System::NONE);
       }),
       "08 18"},
      {"App with an empty argument", make<mc::Macro_App>([](auto& m) {
         // argument_list is field 4, because App has no field 3. The empty string element is kept
         // as 22 00 between the other elements.
         m.set_executable_path("a");
         m.add_argument_list("");
         m.add_argument_list("b");
       }),
       "0A 01 61 22 00 22 01 62"},
      {"AudioSample play", make<mc::Macro_AudioSample_Play>([](auto& m) {
         // Play.macro (field 1) holds an AudioSample whose play_option is field 3, with
         // LOOP_ON_HOLD = 2. Play.action is field 2, with STOP = 2.
         m.mutable_macro()->set_play_option(mc::Macro::AudioSample::LOOP_ON_HOLD);
         m.set_action(mc::Macro::AudioSample::Play::STOP);
       }),
       "0A 02 18 02 10 02"},
      {"AudioSettings type and play option",
       make<mc::Macro_AudioSettings>([](auto& m) {
         // type is field 2 and play_option is field 3. VOXARINE is 3 and MOMENTARY is 2, as the
         // Macros shape test lists.
         m.set_type(mc::Macro::AudioSettings::VOXARINE);
         m.set_play_option(mc::Macro::AudioSettings::MOMENTARY);
       }),
       "10 03 18 02"},
      {"PlaybackParameters all three", make<mc::PlaybackParameters>([](auto& m) {
         // repeat, one_shot and toggle are bool fields 1 to 3, each written as 01.
         m.set_repeat(true);
         m.set_one_shot(true);
         m.set_toggle(true);
       }),
       "08 01 10 01 18 01"},
      {"Status with empty quick recording", make<mc::Status>([](auto& m) {
         // RECORDING_QUICK_MACRO writes 3. quick_recording is written empty as 12 00 because it
         // was marked present. The profile id "p" is field 3.
         m.set_state(mc::Status::RECORDING_QUICK_MACRO);
         m.mutable_quick_recording();
         m.set_recording_for_profile_id("p");
       }),
       "08 03 12 00 1A 01 70"},
      {"QuickRecording empty slot id", make<mc::QuickRecording>([](auto& m) {
         // slot_id is a member of the result_action oneof, so an empty slot_id is still written as
         // 12 00. The bool enabled is field 1.
         m.set_enabled(true);
         m.set_slot_id("");
       }),
       "08 01 12 00"},
      {"QuickRecording return path replaces slot id", make<mc::QuickRecording>([](auto& m) {
         // return_path shares the oneof with slot_id, so setting it discards "a", and only field 3
         // with "b" remains.
         m.set_slot_id("a");
         m.set_return_path("b");
       }),
       "1A 01 62"},
      {"Preset platform ANY, empty macro, empty keystroke",
       make<mc::Preset>([](auto& m) {
         // platform ANY is 0, so field 2 is absent from the output. macro (field 3) is written
         // empty, and both keystroke strings (field 4) are kept, including the empty one.
         m.set_name("n");
         m.set_platform(mc::Preset::ANY);
         m.mutable_macro();
         m.add_keystroke("");
         m.add_keystroke("x");
       }),
       "0A 01 6E 1A 00 22 00 22 01 78"},
      {"Preset negative platform", make<mc::Preset>([](auto& m) {
         // A negative platform value is written in ten bytes under field 2.
         m.set_platform(static_cast<mc::Preset_Platform>(-1));
       }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"Presets empty key and empty category",
       make<mc::Presets>([](auto& m) { (*m.mutable_categories())[""]; }), "0A 04 0A 00 12 00"},
      {"Presets sorted by key",
       make<mc::Presets>([](auto& m) {
         (*m.mutable_categories())["b"].add_presets();
         (*m.mutable_categories())["a"];
       }),
       "0A 05 0A 01 61 12 00 0A 07 0A 01 62 12 02 0A 00"},

      // ---- input preset: capabilities and input model
      {"Capabilities empty multi-action support", make<ip::Capabilities>([](auto& m) {
         // multi_action_support is field 9 (4A). It is empty but was marked present. The Presets
         // cases above expect map entries in ascending key order and keep entries whose key or
         // category is empty.
         m.mutable_multi_action_support();
       }),
       "4A 00"},
      {"Capabilities Z-key layout", make<ip::Capabilities>([](auto& m) {
         // zkey_layout is field 20 (A0 01), and ZKEY_LEFT_COLUMN_6 is 3.
         m.set_zkey_layout(kb::Keyboard::ZKEY_LEFT_COLUMN_6);
       }),
       "A0 01 03"},
      {"Capabilities invalid Z-key layout", make<ip::Capabilities>([](auto& m) {
         // INVALID_ZKEY_LAYOUT is 0, so the field is not written.
         m.set_zkey_layout(kb::Keyboard::INVALID_ZKEY_LAYOUT);
       }),
       ""},
      {"Capabilities lists, scalars and toggle options",
       make<ip::Capabilities>([](auto& m) {
         // Field 1 is a bool. supported_categories is packed field 2 with one 0 element.
         // supported_layers is packed field 4 holding LAYER_BASE 0 and LAYER_MODE3_Z 15 (0F).
         // maximum_trigger_index is field 7 and has_remappable_dial is field 10.
         m.set_supports_presets(true);
         m.add_supported_categories(ip::Input::INVALID_CATEGORY);
         m.add_supported_layers(ip::Input::LAYER_BASE);
         m.add_supported_layers(ip::Input::LAYER_MODE3_Z);
         m.set_maximum_trigger_index(3);
         m.set_has_remappable_dial(true);
         // enable_toggle_options is repeated message field 21 (AA 01). This element sets cid_held
         // (field 1) and enabled (field 5), giving 04 bytes.
         auto* o = m.add_enable_toggle_options();
         o->set_cid_held(1);
         o->set_enabled(true);
         // The second option has nothing set, but as a list element it is still written as AA 01
         // 00.
         m.add_enable_toggle_options();
       }),
       "08 01 12 01 00 22 02 00 0F 38 03 50 01 AA 01 04 08 01 28 01 AA 01 00"},
      {"MultiActionSupport zero feature",
       make<ip::Capabilities_MultiActionSupport>([](auto& m) {
         // MULTI_ACTION_FLAVORS is 0, and it is still written inside the packed list as 0A 01 00.
         m.add_supported_features(ip::Capabilities::MultiActionSupport::MULTI_ACTION_FLAVORS);
       }),
       "0A 01 00"},
      {"ModifierFlags left Ctrl and Shift", make<ip::Input_ModifierFlags>([](auto& m) {
         // OR-ing two enumerators yields an int, so the cast back to the enum is needed for the
         // setter. CTRL_L | SHIFT_L = 1 | 2 = 3.
         m.set_modifier_flags(static_cast<ip::Input_Modifier>(ip::Input::CTRL_L | ip::Input::SHIFT_L));
       }),
       "08 03"},
      {"ModifierFlags all eight", make<ip::Input_ModifierFlags>([](auto& m) {
         // 255 sets all eight modifier bits (1 through 128). It needs two varint bytes, FF 01.
         m.set_modifier_flags(static_cast<ip::Input_Modifier>(255));
       }),
       "08 FF 01"},
      {"TriggerIndices base layer not written", make<ip::Input_TriggerIndices>([](auto& m) {
         // LAYER_BASE is 0, so trigger_layer (field 1) is absent. The indices 0 and 2 form packed
         // field 2, 12 02 00 02.
         m.set_trigger_layer(ip::Input::LAYER_BASE);
         m.add_triggers_indices(0);
         m.add_triggers_indices(2);
       }),
       "12 02 00 02"},
      {"AnalogButtonEvent custom configuration, key 0 with empty value",
       make<ip::Input_AnalogButtonEvent>([](auto& m) {
         // 40 = 0x28 in field 1. CONFIGURATION_CUSTOM produces no bytes of its own, so it is the
         // zero value of its enum. The map (field 3) keeps key 0 with an empty value.
         m.set_trigger_actuation_point(40);
         m.set_directional_events_configuration(
             ip::Input::AnalogButtonEvent::DirectionalEvent::CONFIGURATION_CUSTOM);
         (*m.mutable_directional_events())[0];
       }),
       "08 28 1A 04 08 00 12 00"},
      {"DirectionalEvent", make<ip::Input_AnalogButtonEvent_DirectionalEvent>([](auto& m) {
         // DIRECTION_UP writes 2 into field 1, and RAW_BUTTON_BREAK_MAKE_BREAK writes 7 into field
         // 2.
         m.set_trigger_direction(ip::Input::AnalogButtonEvent::DirectionalEvent::DIRECTION_UP);
         m.set_action_type(ip::Input::AnalogButtonEvent::RAW_BUTTON_BREAK_MAKE_BREAK);
       }),
       "08 02 10 07"},

      // ---- input preset: assignments
      {"assignments key 0 with an empty value", make<ip::InputPreset>([](auto& m) {
         (*m.mutable_assignments())[0];
       }),
       "12 04 08 00 12 00"},
      {"assignments key 3 to KEYBOARD_KEY", make<ip::InputPreset>([](auto& m) {
         (*m.mutable_assignments())[3].set_category(ip::Input::KEYBOARD_KEY);
       }),
       "12 06 08 03 12 02 08 02"},
      {"layer_presets key 1 to the empty string", make<ip::InputPreset_Configuration>([](auto& m) {
         (*m.mutable_layer_presets())[1] = "";
       }),
       "0A 04 08 01 12 00"},
      {"pan_assignments", make<ip::InputPreset_Configuration>([](auto& m) {
         (*m.mutable_pan_assignments())[7].set_type(ip::Input::SCROLL);
       }),
       "12 06 08 07 12 02 10 02"},
      {"Assignment scroll while", make<ip::InputPreset_Assignment>([](auto& m) {
         // scroll_event is field 2 of the event_type oneof, and SCROLL_WHILE is 2. The map cases
         // above keep key 0 and empty values, because entries always carry both key and value.
         m.set_scroll_event(ip::Input::SCROLL_WHILE);
       }),
       "10 02"},
      {"Assignment button event 0 is written", make<ip::InputPreset_Assignment>([](auto& m) {
         // INVALID_BUTTON_EVENT is 0, but button_event is a oneof member, so 08 00 is written and
         // records which member is set.
         m.set_button_event(ip::Input::INVALID_BUTTON_EVENT);
       }),
       "08 00"},
      {"Assignment without event", make<ip::InputPreset_Assignment>([](auto&) {}), ""},
      {"Assignment fields go out by number", make<ip::InputPreset_Assignment>([](auto& m) {
         // target_device is field 12 (0x62 = 12 << 3 | 2) and button_event is field 1
         // (BUTTON_PRESS = 2). Number order puts the event first.
         m.set_target_device("d");
         m.set_button_event(ip::Input::BUTTON_PRESS);
       }),
       "08 02 62 01 64"},
      {"Assignment empty params", make<ip::InputPreset_Assignment>([](auto& m) {
         // params is field 11 (5A), a PlaybackParameters message, written empty because it was
         // marked present.
         m.mutable_params();
       }),
       "5A 00"},
      {"InputPreset empty description", make<ip::InputPreset>([](auto& m) {
         // description is field 1 of InputPreset, written empty as 0A 00.
         m.mutable_description();
       }),
       "0A 00"},
      {"InputAssignments empty analog parameters", make<ip::InputPreset_InputAssignments>([](auto& m) {
         // analog_assignment_parameters is the only member of a oneof and is field 12 (62).
         // Choosing it writes 62 00 even with no content.
         m.mutable_analog_assignment_parameters();
       }),
       "62 00"},
      {"InputAssignments zero values and a side flag",
       make<ip::InputPreset_InputAssignments>([](auto& m) {
         // NONE is 0, so exclusive_assignment is not written. respect_modifier_sides is field 5.
         m.set_exclusive_assignment(ip::InputPreset::InputAssignments::NONE);
         m.set_respect_modifier_sides(true);
       }),
       "28 01"},
      {"InputAssignments DUOLAYER", make<ip::InputPreset_InputAssignments>([](auto& m) {
         // exclusive_assignment is field 10 (0x50), and DUOLAYER is 2.
         m.set_exclusive_assignment(ip::InputPreset::InputAssignments::DUOLAYER);
       }),
       "50 02"},
      {"InputAssignments undeclared exclusive assignment",
       make<ip::InputPreset_InputAssignments>([](auto& m) {
         // 7 is not declared, since the shape test lists only 0 to 2, but the value is written
         // unchanged.
         m.set_exclusive_assignment(static_cast<ip::InputPreset_InputAssignments_ExclusiveAssignment>(7));
       }),
       "50 07"},
      {"InputAssignments negative exclusive assignment",
       make<ip::InputPreset_InputAssignments>([](auto& m) {
         // A negative enum value takes ten bytes under tag 50.
         m.set_exclusive_assignment(static_cast<ip::InputPreset_InputAssignments_ExclusiveAssignment>(-1));
       }),
       "50 FF FF FF FF FF FF FF FF FF 01"},
      {"AnalogAssignmentParameters COMBINE_SCHEME",
       make<ip::InputPreset_AnalogAssignmentParameters>([](auto& m) {
         // COMBINE_SCHEME produces no bytes, so it is the zero value of its enum.
         m.set_multi_action_scheme(ip::InputPreset::AnalogAssignmentParameters::COMBINE_SCHEME);
       }),
       ""},
      {"Description handedness only", make<ip::InputPreset_Description>([](auto& m) {
         // handedness is field 20 (A0 01), and LEFT_HANDED is 2.
         m.set_handedness(ip::InputPreset::Description::LEFT_HANDED);
       }),
       "A0 01 02"},
      {"Description INDIFFERENT", make<ip::InputPreset_Description>([](auto& m) {
         // INDIFFERENT is 0, so nothing is written.
         m.set_handedness(ip::InputPreset::Description::INDIFFERENT);
       }),
       ""},
      {"Description layouts and undeclared handedness",
       make<ip::InputPreset_Description>([](auto& m) {
         // keyboard_layout is field 1, and HUNGARY is 22 = 0x16 (the Keyboard shape test finds
         // HUNGARY at index 22 of the gapless layout enum). zkey_layout is field 2 with value 4. A
         // handedness of 9 lies beyond MOUTH = 7 but is kept.
         m.set_keyboard_layout(kb::Keyboard::HUNGARY);
         m.set_zkey_layout(kb::Keyboard::ZKEY_FUNCTION_KEYS_ROW_12);
         m.set_handedness(static_cast<ip::InputPreset_Description_Handedness>(9));
       }),
       "08 16 10 04 A0 01 09"},
      {"CategoryAssignments undeclared category", make<ip::InputPreset_CategoryAssignments>([](auto& m) {
         // 42 = 0x2A is written as is, although it names no declared category.
         m.set_category(static_cast<ip::Input_Category>(42));
       }),
       "08 2A"},
      {"ModifierAssignments Ctrl and Shift", make<ip::InputPreset_ModifierAssignments>([](auto& m) {
         // modifiers is packed field 1. CTRL_L = 1 and SHIFT_L = 2 give 0A 02 01 02.
         m.add_modifiers(ip::Input::CTRL_L);
         m.add_modifiers(ip::Input::SHIFT_L);
       }),
       "0A 02 01 02"},
      {"ModifierAssignments none and right GUI", make<ip::InputPreset_ModifierAssignments>([](auto& m) {
         // NO_MODIFIER 0 stays as a list element, and GUI_R = 128 needs the two bytes 80 01, so
         // the packed length is 3.
         m.add_modifiers(ip::Input::NO_MODIFIER);
         m.add_modifiers(ip::Input::GUI_R);
       }),
       "0A 03 00 80 01"},
      {"ModifierAssignments analog button assignment",
       make<ip::InputPreset_ModifierAssignments>([](auto& m) {
         // analog_button_assignments is field 11 (5A). Entry key 4 holds assignment_id (field 1),
         // macro_id (field 3) and the events map (field 4). The lengths nest: 2 + 3 + 8 = 13 =
         // 0x0D for the value, then 2 + 2 + 13 = 17 = 0x11 for the entry.
         auto& a = (*m.mutable_analog_button_assignments())[4];
         a.set_assignment_id(1);
         a.set_macro_id("m");
         (*a.mutable_events())[2].set_trigger_actuation_point(1);
       }),
       "5A 11 08 04 12 0D 08 01 1A 01 6D 22 06 08 02 12 02 08 01"},
      {"The whole assignment tree",
       make<ip::InputPreset>([](auto& m) {
         // This builds a path four maps deep: assignments (field 2), key 1, CategoryAssignments
         // with category Z_KEY = 1 and type BUTTON = 1; input_assignments (field 10, 52), key 2,
         // InputAssignments with input_id 2; modifier_assignments (field 11, 5A), key 0;
         // event_assignments (field 10, 52), key 1, Assignment with button_event 2 and macro_id
         // field 10. Each length prefix counts everything nested inside it.
         auto& category = (*m.mutable_assignments())[1];
         category.set_category(ip::Input::Z_KEY);
         category.set_type(ip::Input::BUTTON);
         auto& input = (*category.mutable_input_assignments())[2];
         input.set_input_id(2);
         // Key 0 is written as 08 00 inside its entry, because map entries keep zero keys.
         auto& modifiers = (*input.mutable_modifier_assignments())[0];
         auto& assignment = (*modifiers.mutable_event_assignments())[1];
         assignment.set_button_event(ip::Input::BUTTON_PRESS);
         assignment.set_macro_id("m");
       }),
       "12 21 08 01 12 1D 08 01 10 01 52 17 08 02 12 13 08 02 5A 0F 08 00 12 0B 52 09 08 01 12 05"
       " 08 02 52 01 6D"},
      {"CustomLayoutStatus", make<ip::InputPreset_CustomLayoutStatus>([](auto& m) {
         // Fields 1 to 4 in order. The pid 10 shows as 0A.
         m.set_device_signature("s");
         m.set_pid(10);
         m.set_enabled(true);
         m.set_device_id("d");
       }),
       "0A 01 73 10 0A 18 01 22 01 64"},

      // ---- analog preset
      {"AnalogPreset written by number, not declaration", make<ap::AnalogPreset>([](auto& m) {
         // key_priority_enabled is declared before global_actuation_point_value but has the higher
         // number, 7 against 2, so it comes out last. 1.5f is 0x3FC00000, written little-endian
         // under fixed32 tag 15 (2 << 3 | 5).
         m.set_key_priority_enabled(true);
         m.set_global_actuation_point_value(1.5f);
       }),
       "15 00 00 C0 3F 38 01"},
      {"AnalogPreset click haptics is a varint", make<ap::AnalogPreset>([](auto& m) {
         // global_click_haptics_value is a uint32, so it is a varint under field 8 (40), not a
         // fixed32 like the other global values. The map cases that follow write a 0.0 or -0.0
         // value entry with its four float bytes, and sort click_haptics_values by key.
         m.set_global_click_haptics_value(3);
       }),
       "40 03"},
      {"actuation point value 0.0 is written in a map", make<ap::AnalogPreset>([](auto& m) {
         (*m.mutable_actuation_point_values())[5] = 0.0f;
       }),
       "22 07 08 05 15 00 00 00 00"},
      {"actuation point value -0.0 is written in a map", make<ap::AnalogPreset>([](auto& m) {
         (*m.mutable_actuation_point_values())[5] = -0.0f;
       }),
       "22 07 08 05 15 00 00 00 80"},
      {"click haptics values sorted by key", make<ap::AnalogPreset>([](auto& m) {
         (*m.mutable_click_haptics_values())[2] = 1.0f;
         (*m.mutable_click_haptics_values())[1] = 0.5f;
       }),
       "4A 07 08 01 15 00 00 00 3F 4A 07 08 02 15 00 00 80 3F"},
      {"rapid trigger values and explicit states", make<ap::AnalogPreset>([](auto& m) {
         // rapid_trigger_values is map field 5 (2A), and 2.0f is 0x40000000.
         // rapid_trigger_explicit_states is packed field 10 (52): 300 is 0x12C, which gives AC
         // (0x2C plus the continuation bit) and then 02.
         m.set_rapid_trigger_enabled(true);
         (*m.mutable_rapid_trigger_values())[1] = 2.0f;
         m.add_rapid_trigger_explicit_states(1);
         m.add_rapid_trigger_explicit_states(300);
       }),
       "08 01 2A 07 08 01 15 00 00 00 40 52 03 01 AC 02"},
      {"binding feature entry with only the zero flavour", make<ap::AnalogPreset>([](auto& m) {
         // binding_feature_values is repeated message field 6 (32). DISTANCE_PRIORITY is 0, so the
         // element is empty, but it is still written.
         m.add_binding_feature_values()->set_flavor(ap::Analog::DISTANCE_PRIORITY);
       }),
       "32 00"},
      {"BindingFeatureEntry undeclared flavour", make<ap::AnalogPreset_BindingFeatureEntry>([](auto& m) {
         // trigger_keys_cids is packed field 1. flavor is field 2 with the undeclared 9, and the
         // bool is field 3.
         m.add_trigger_keys_cids(3);
         m.add_trigger_keys_cids(4);
         m.set_flavor(static_cast<ap::Analog_BindingFeatureFlavor>(9));
         m.set_is_fully_pressed_state_active(true);
       }),
       "0A 02 03 04 10 09 18 01"},
      {"KeyTravelEvents empty value is written", make<ap::Analog_KeyTravelEvents>([](auto& m) {
         (*m.mutable_key_travel_events())[2];
       }),
       "0A 04 08 02 12 00"},
      {"KeyTravelEvent travel 0.0", make<ap::Analog_KeyTravelEvent>([](auto& m) {
         // A travel of 0.0 is a zero float in a singular field, so only cid (08 01) is written.
         m.set_cid(1);
         m.set_travel(0.0f);
       }),
       "08 01"},
      {"KeyTravelEvent travel NaN", make<ap::Analog_KeyTravelEvent>([](auto& m) {
         // NaN is not equal to zero, so it is written under field 2 with its bit pattern.
         m.set_travel(kNaN);
       }),
       "15 00 00 C0 7F"},
      {"MultiActuationConfig packed floats", make<ap::Analog_KeyTravelConfig_MultiActuationConfig>([](auto& m) {
         // difference is fixed32 field 1, and 0.25f is 0x3E800000. maximums is packed field 2,
         // with eight bytes for 1.0 and 2.0. defaults is packed field 3, and its lone 0.0 is kept
         // because it is a list element.
         m.set_difference(0.25f);
         m.add_maximums(1.0f);
         m.add_maximums(2.0f);
         m.add_defaults(0.0f);
       }),
       "0D 00 00 80 3E 12 08 00 00 80 3F 00 00 00 40 1A 04 00 00 00 00"},
      {"TravelConfig minimum is field 2", make<ap::Analog_KeyTravelConfig_TravelConfig>([](auto& m) {
         // In TravelConfig, minimum is field 2, so its tag is 15. The shape test checks this swap
         // against ClickHapticsConfig.
         m.set_minimum(1.0f);
       }),
       "15 00 00 80 3F"},
      {"ClickHapticsConfig minimum is field 1", make<ap::Analog_ClickHapticsConfig>([](auto& m) {
         // In ClickHapticsConfig, minimum is field 1, so its tag is 0D.
         m.set_minimum(1.0f);
       }),
       "0D 00 00 80 3F"},
      {"Capabilities features with the zero value", make<ap::Capabilities>([](auto& m) {
         // supported_analog_features is packed field 2. ACTUATION_POINT is 0 and is still listed
         // first.
         m.add_supported_analog_features(ap::Analog::ACTUATION_POINT);
         m.add_supported_analog_features(ap::Analog::RAPID_TRIGGER);
       }),
       "12 02 00 01"},
      {"Capabilities every field", make<ap::Capabilities>([](auto& m) {
         // Fields 1 to 8 come out in order: the bools at 1, 3, 6 and 8; CLICK_HAPTICS = 3 in
         // packed field 2; binding features at 4, holding packed flavors [NEUTRAL = 4] and a bool;
         // and the empty key_travel_config at 5 and click_haptics_config at 7.
         m.set_supports_analog_feature_configuration(true);
         m.add_supported_analog_features(ap::Analog::CLICK_HAPTICS);
         m.set_has_enable_toggle_rapid_trigger(true);
         m.mutable_supported_analog_binding_features()->add_flavors(ap::Analog::NEUTRAL);
         m.mutable_supported_analog_binding_features()->set_supports_fully_pressed_state(true);
         m.mutable_key_travel_config();
         m.set_has_key_priority_toggle(true);
         m.mutable_click_haptics_config();
         m.set_supports_actuation_point_immersive_lighting(true);
       }),
       "08 01 12 01 03 18 01 22 05 0A 01 04 10 01 2A 00 30 01 3A 00 40 01"},
      {"Conflict lists, empty ids not written",
       make<ap::Analog_NonAnalogSwitchConfigurationConflict>([](auto& m) {
         // The empty profile_id writes nothing. actuation_point_conflicts is field 4, holding
         // cid_list packed as 01 02. multi_action_conflicts is field 7, written empty. The
         // AnalogSwitchTypeSupportAndStates case after this writes its true map value as 10 01.
         m.set_profile_id("");
         m.mutable_actuation_point_conflicts()->add_cid_list(1);
         m.mutable_actuation_point_conflicts()->add_cid_list(2);
         m.mutable_multi_action_conflicts();
       }),
       "22 04 0A 02 01 02 3A 00"},
      {"AnalogSwitchTypeSupportAndStates", make<ap::Analog_AnalogSwitchTypeSupportAndStates>([](auto& m) {
         (*m.mutable_cid_map())[7] = true;
       }),
       "0A 04 08 07 10 01"},
      {"Configuration empty id", make<ap::AnalogPreset_Configuration>([](auto& m) {
         // An empty string in a singular field produces no bytes.
         m.set_analog_preset_id("");
       }),
       ""},
  };
  // A mismatch is reported with the case name and the loop goes on, so one run shows every failing
  // case.
  for (const auto& c : cases) {
    // The expected strings in several cases rely on map entries coming out in ascending key order,
    // so deterministicHex has to give a stable order for maps.
    EXPECT_EQ(deterministicHex(*c.build()), canonical(c.expectedHex)) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  // type is the full protobuf name that newMessage resolves, for example "quor.protocol.axis.Ids".
  // inputHex holds the bytes that are parsed.
  const char* type;
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
  const char* loggedField = nullptr;  // for a failed parse: the field the log names
};

// Each case parses wire bytes and checks either the re-serialized form or a failure. Unpacked and
// packed elements of one list are gathered into one packed record. Bytes under an undeclared
// number, or under a declared number with the wrong wire type (0D or 45), are kept and written
// after the declared fields. A later oneof member or map key replaces the earlier one. Absent map
// keys and values read as zero. Invalid UTF-8 in any string, map key or value fails the whole
// parse.
TEST(InputSchemaWire, ParsedBytesAreWrittenBackAsDocumented) {
  // Log lines from protobuf land in ProtobufLogCapture::captured() during this test; the failing
  // UTF-8 cases check that the field's full name appears there.
  ProtobufLogCapture quiet;
  // Cases whose output is nullptr must be rejected. Two of them are truncated rather than invalid:
  // "08" has a tag but no value, and "0A 05 01" announces five bytes but has only one. These set
  // no loggedField, so only the failure itself is checked.
  const std::vector<RoundTripCase> cases = {
      // ---- keyboard
      // A message without fields keeps what it receives.
      {"quor.protocol.keyboard.Keyboard", "08 01 12 01 61", "08 01 12 01 61"},
      {"quor.protocol.keyboard.Keyboard", "", ""},
      // Unpacked and packed elements mix and append in order.
      {"quor.protocol.keyboard.DisableKeys", "08 04 0A 01 05 08 06 18 80 01 1A 01 07 10 01",
       "0A 03 04 05 06 10 01 1A 03 80 01 07"},
      {"quor.protocol.keyboard.DisableControlsPreset", "08 00", "0A 01 00"},
      {"quor.protocol.keyboard.DisableControls", "0A 01 FF", nullptr,
       "quor.protocol.keyboard.DisableControls.preset_id"},

      // ---- axis
      {"quor.protocol.axis.Ids", "08 01 0A 02 02 03 08 FF FF FF FF FF FF FF FF FF 01",
       "0A 0D 01 02 03 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.axis.Ids", "0A 03 01 01 00", "0A 03 01 01 00"},
      {"quor.protocol.axis.Capabilities", "0A 00 0A 00", "0A 00 0A 00"},
      {"quor.protocol.axis.Mapping", "08 09 10 09", "08 09 10 09"},
      {"quor.protocol.axis.Info", "12 01 FF", nullptr, "quor.protocol.axis.Info.interface_id"},
      {"quor.protocol.axis.Capabilities", "0A 03 12 01 FF", nullptr,
       "quor.protocol.axis.Info.interface_id"},

      // ---- swappable switches
      {"quor.protocol.swappable_switches.Capabilities", "10 01 12 02 02 04 10 07",
       "12 04 01 02 04 07"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchTypeList", "08 03 08 05 08 06",
       "0A 03 03 05 06"},
      // A declared number with another wire type is kept as an undeclared field.
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchTypeValue", "0D 01 00 00 00",
       "0D 01 00 00 00"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchTypeValue", "12 01 00 08 01",
       "08 01 12 01 00"},
      // Repeated key: the later value; missing key or value: zero.
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTable",
       "12 04 08 01 10 01 12 04 08 01 10 00", "12 04 08 01 10 00"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTable",
       "12 02 10 01", "12 04 08 00 10 01"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTable",
       "12 02 08 03", "12 04 08 03 10 00"},
      // The later table replaces the earlier one whole.
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTables",
       "0A 08 08 01 12 04 0A 02 01 02 0A 07 08 01 12 03 0A 01 04", "0A 07 08 01 12 03 0A 01 04"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTables",
       "0A 02 08 02", "0A 04 08 02 12 00"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchTypeValue", "08", nullptr},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchTypeList", "0A 05 01", nullptr},

      // ---- input tracker
      // Two records of one sub-message are read into one.
      {"quor.protocol.input_tracker.Event", "12 02 08 05 12 02 10 01", "12 04 08 05 10 01"},
      {"quor.protocol.input_tracker.Event", "22 00", "22 00"},
      {"quor.protocol.input_tracker.Options", "10 01 12 02 02 03 10 04", "12 04 01 02 03 04"},
      {"quor.protocol.input_tracker.Options", "10 09", "12 01 09"},
      {"quor.protocol.input_tracker.Event.Keyboard", "08 80 80 80 80 10 10 01",
       "08 80 80 80 80 10 10 01"},
      {"quor.protocol.input_tracker.Event.Mouse.Move", "08 FF FF FF FF FF FF FF FF FF 01 10 05",
       "08 FF FF FF FF FF FF FF FF FF 01 10 05"},
      {"quor.protocol.input_tracker.Event.Keyboard", "1A 01 FF", nullptr,
       "quor.protocol.input_tracker.Event.Keyboard.display_name"},
      {"quor.protocol.input_tracker.Event", "1A 03 1A 01 FF", nullptr,
       "quor.protocol.input_tracker.Event.Keyboard.display_name"},

      // ---- macros
      {"quor.protocol.macros.Macro", "FA 01 06 08 04 12 02 01 02 A2 01 01 61 12 01 6B 08 01",
       "08 01 12 01 6B A2 01 01 61 FA 01 06 08 04 12 02 01 02"},
      // A later member of action_settings wins; two records of one member merge.
      {"quor.protocol.macros.Macro", "FA 01 02 08 04 82 02 02 08 01", "82 02 02 08 01"},
      {"quor.protocol.macros.Macro", "FA 01 05 08 04 12 01 01 FA 01 04 08 05 10 02",
       "FA 01 06 08 05 12 02 01 02"},
      {"quor.protocol.macros.Macro", "52 01 61 5A 01 62", "5A 01 62"},
      {"quor.protocol.macros.Macro", "F0 01 00", "F0 01 00"},
      {"quor.protocol.macros.Macro", "52 00", "52 00"},
      {"quor.protocol.macros.Macro", "D2 02 00", "D2 02 00"},
      // Undeclared numbers of Macro come back after the declared fields.
      {"quor.protocol.macros.Macro", "40 01 08 01 C0 03 01", "08 01 40 01 C0 03 01"},
      {"quor.protocol.macros.Macro", "08 0E", "08 0E"},
      {"quor.protocol.macros.Macro.Keystroke", "10 01 12 01 02 10 03", "12 03 01 02 03"},
      {"quor.protocol.macros.Macro.Action", "12 03 0A 01 6B 12 06 0A 01 6B 12 01 76",
       "12 06 0A 01 6B 12 01 76"},
      {"quor.protocol.macros.Macro.Action", "12 03 12 01 76", "12 05 0A 00 12 01 76"},
      {"quor.protocol.macros.Macro.Sequence.Component", "12 00 0A 00", "0A 00 12 00"},
      {"quor.protocol.macros.Macro.QpsAction", "1A 00 10 FF FF FF FF FF FF FF FF FF 01",
       "10 FF FF FF FF FF FF FF FF FF 01 1A 00"},
      {"quor.protocol.macros.QuickRecording", "12 01 61 1A 01 62", "1A 01 62"},
      {"quor.protocol.macros.QuickRecording", "1A 01 62 12 00", "12 00"},
      {"quor.protocol.macros.Status", "12 00 08 FF FF FF FF FF FF FF FF FF 01",
       "08 FF FF FF FF FF FF FF FF FF 01 12 00"},
      {"quor.protocol.macros.Presets", "0A 07 0A 01 61 12 02 0A 00 0A 05 0A 01 61 12 00",
       "0A 05 0A 01 61 12 00"},
      {"quor.protocol.macros.Presets", "0A 03 0A 01 61", "0A 05 0A 01 61 12 00"},
      {"quor.protocol.macros.Macro", "A2 01 01 FF", nullptr,
       "quor.protocol.macros.Macro.target_signatures"},
      {"quor.protocol.macros.Macro", "AA 02 08 0A 06 0A 04 AA 01 01 FF", nullptr,
       "quor.protocol.macros.Macro.Sequence.Component.name"},
      {"quor.protocol.macros.Macro", "C2 02 07 12 05 0A 01 FF 12 00", nullptr,
       "quor.protocol.macros.Macro.Action.ParametersEntry.key"},
      {"quor.protocol.macros.Macro.App", "22 01 FF", nullptr,
       "quor.protocol.macros.Macro.App.argument_list"},
      {"quor.protocol.macros.Status", "1A 01 FF", nullptr,
       "quor.protocol.macros.Status.recording_for_profile_id"},
      {"quor.protocol.macros.QuickRecording", "1A 01 FF", nullptr,
       "quor.protocol.macros.QuickRecording.return_path"},
      {"quor.protocol.macros.Preset", "22 01 FF", nullptr, "quor.protocol.macros.Preset.keystroke"},
      {"quor.protocol.macros.Presets", "0A 03 0A 01 FF", nullptr,
       "quor.protocol.macros.Presets.CategoriesEntry.key"},

      // ---- input preset
      // The later entry of a repeated key replaces the earlier value whole.
      {"quor.protocol.input_preset.InputPreset",
       "12 04 08 01 12 00 12 06 08 01 12 02 08 02", "12 06 08 01 12 02 08 02"},
      {"quor.protocol.input_preset.InputPreset", "12 02 12 00", "12 04 08 00 12 00"},
      // Fields inside an entry other than key and value are dropped.
      {"quor.protocol.input_preset.InputPreset", "12 06 08 01 18 09 12 00", "12 04 08 01 12 00"},
      {"quor.protocol.input_preset.InputPreset.Configuration", "0A 02 08 01", "0A 04 08 01 12 00"},
      {"quor.protocol.input_preset.InputPreset.Assignment", "08 03 10 01", "10 01"},
      {"quor.protocol.input_preset.InputPreset.InputAssignments", "62 00", "62 00"},
      {"quor.protocol.input_preset.InputPreset.InputAssignments",
       "50 FF FF FF FF FF FF FF FF FF 01", "50 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.input_preset.InputPreset.ModifierAssignments", "08 01 08 02", "0A 02 01 02"},
      {"quor.protocol.input_preset.InputPreset.ModifierAssignments", "0A 01 01 08 02",
       "0A 02 01 02"},
      {"quor.protocol.input_preset.InputPreset.CategoryAssignments", "18 05 08 02", "08 02 18 05"},
      {"quor.protocol.input_preset.InputPreset.Description", "08 24 10 05 A0 01 09",
       "08 24 10 05 A0 01 09"},
      {"quor.protocol.input_preset.InputPreset.Description", "08 FF FF FF FF FF FF FF FF FF 01",
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.input_preset.InputPreset.AnalogAssignmentParameters", "08 05", "08 01"},
      {"quor.protocol.input_preset.Capabilities", "20 00 20 0F 22 01 03", "22 03 00 0F 03"},
      {"quor.protocol.input_preset.Capabilities", "A0 01 09 4A 00", "4A 00 A0 01 09"},
      {"quor.protocol.input_preset.Input", "08 01", "08 01"},
      {"quor.protocol.input_preset.Input.ModifierFlags", "08 FF 01", "08 FF 01"},
      {"quor.protocol.input_preset.Input.TriggerIndices", "08 05 10 00 10 03", "08 05 12 02 00 03"},
      {"quor.protocol.input_preset.Input.AnalogButtonEvent",
       "1A 06 08 01 12 02 08 01 1A 06 08 01 12 02 10 02", "1A 06 08 01 12 02 10 02"},
      {"quor.protocol.input_preset.InputPreset.Configuration", "0A 05 08 01 12 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.Configuration.LayerPresetsEntry.value"},
      {"quor.protocol.input_preset.InputPreset.Assignment", "62 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.Assignment.target_device"},
      {"quor.protocol.input_preset.InputPreset.AnalogButtonAssignment", "1A 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.AnalogButtonAssignment.macro_id"},
      {"quor.protocol.input_preset.InputPreset.CustomLayoutStatus", "0A 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.CustomLayoutStatus.device_signature"},
      {"quor.protocol.input_preset.InputPreset.CustomLayoutStatus", "22 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.CustomLayoutStatus.device_id"},
      // Deep inside the assignment tree the whole preset fails.
      {"quor.protocol.input_preset.InputPreset",
       "12 19 08 01 12 15 52 13 08 01 12 0F 5A 0D 08 01 12 09 52 07 08 01 12 03 52 01 FF", nullptr,
       "quor.protocol.input_preset.InputPreset.Assignment.macro_id"},

      // ---- analog preset
      // A 32-bit value under number 8 is not global_click_haptics_value.
      {"quor.protocol.analog_preset.AnalogPreset", "45 00 00 80 3F", "45 00 00 80 3F"},
      {"quor.protocol.analog_preset.AnalogPreset", "38 01 15 00 00 C0 3F", "15 00 00 C0 3F 38 01"},
      {"quor.protocol.analog_preset.AnalogPreset", "32 00", "32 00"},
      {"quor.protocol.analog_preset.AnalogPreset", "22 05 15 00 00 80 3F",
       "22 07 08 00 15 00 00 80 3F"},
      {"quor.protocol.analog_preset.AnalogPreset", "22 02 08 05", "22 07 08 05 15 00 00 00 00"},
      {"quor.protocol.analog_preset.AnalogPreset",
       "22 07 08 05 15 00 00 80 3F 22 07 08 05 15 00 00 00 40", "22 07 08 05 15 00 00 00 40"},
      {"quor.protocol.analog_preset.AnalogPreset", "22 09 08 05 18 01 15 00 00 80 3F",
       "22 07 08 05 15 00 00 80 3F"},
      {"quor.protocol.analog_preset.Analog.KeyTravelConfig.MultiActuationConfig",
       "15 00 00 80 3F 12 04 00 00 00 40 15 00 00 40 40 1D 00 00 80 3F",
       "12 0C 00 00 80 3F 00 00 00 40 00 00 40 40 1A 04 00 00 80 3F"},
      {"quor.protocol.analog_preset.Analog.KeyTravelEvents",
       "0A 0B 08 01 12 07 08 07 15 00 00 80 3F 0A 06 08 01 12 02 08 08",
       "0A 06 08 01 12 02 08 08"},
      {"quor.protocol.analog_preset.Analog.KeyTravelEvents", "0A 02 08 03", "0A 04 08 03 12 00"},
      {"quor.protocol.analog_preset.Analog.AnalogSwitchTypeSupportAndStates", "0A 02 08 04",
       "0A 04 08 04 10 00"},
      {"quor.protocol.analog_preset.Capabilities", "10 00 10 01 12 01 02", "12 03 00 01 02"},
      {"quor.protocol.analog_preset.Analog.KeyFilter", "08 01 0A 02 02 03", "0A 03 01 02 03"},
      {"quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict.ConflictingKeys",
       "0A 01 05 08 06", "0A 02 05 06"},
      {"quor.protocol.analog_preset.AnalogPreset.BindingFeatureEntry",
       "10 FF FF FF FF FF FF FF FF FF 01 08 02", "0A 01 02 10 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.analog_preset.Analog", "08 01", "08 01"},
      {"quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict", "0A 01 FF",
       nullptr, "quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict.profile_id"},
      {"quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict", "12 01 FF",
       nullptr,
       "quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict.analog_preset_id"},
      {"quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict", "1A 01 FF",
       nullptr,
       "quor.protocol.analog_preset.Analog.NonAnalogSwitchConfigurationConflict.input_preset_id"},
      {"quor.protocol.analog_preset.AnalogPreset.Configuration", "0A 01 FF", nullptr,
       "quor.protocol.analog_preset.AnalogPreset.Configuration.analog_preset_id"},
  };
  // The log is cleared per case here but not before the loop. Any lines from before the loop are
  // cleared on the first pass.
  for (const auto& c : cases) {
    // When a check fails, gtest attaches the type and the raw input hex, because these cases have
    // no name of their own.
    SCOPED_TRACE(std::string(c.type) + " <- " + c.inputHex);
    // A fresh message is made for each case, so nothing from the previous parse carries over.
    auto m = newMessage(c.type);
    // Without this clear, a field name logged by an earlier failing case could make a later
    // logMentions check pass.
    ProtobufLogCapture::captured().clear();
    // ParseFromString clears the message first, then reads all the bytes, and returns false on
    // truncation or, in these proto3 strings, on invalid UTF-8.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed);
      // Only a failure caused by invalid text names a field, so the log is checked only when a
      // field name is given.
      if (c.loggedField != nullptr) {
        EXPECT_TRUE(logMentions(c.loggedField)) << c.loggedField;
      }
      continue;
    }
    // ASSERT stops the whole test at the first unexpected parse failure, because comparing the
    // output of a rejected parse would say nothing.
    ASSERT_TRUE(parsed);
    // The output shows merged records: for example "12 02 08 05 12 02 10 01" on Event becomes one
    // keyboard record "12 04 08 05 10 01", because two records of the same sub-message field are
    // merged on parse.
    EXPECT_EQ(deterministicHex(*m), canonical(c.outputHex));
  }
}

// Merge a source into a target of the same type, both given as wire bytes.
struct MergeCase {
  // type is the full name used for both messages. targetHex is parsed into the message that
  // receives the merge, and sourceHex into the one merged from.
  const char* type;
  const char* targetHex;
  const char* sourceHex;
  const char* resultHex;
};

TEST(InputSchemaWire, MergesFollowTheDocumentedRules) {
  const std::vector<MergeCase> cases = {
      // Lists append, a zero scalar never resets the target.
      {"quor.protocol.keyboard.DisableKeys", "0A 01 04 10 02", "0A 01 05", "0A 02 04 05 10 02"},
      {"quor.protocol.axis.DeadZone", "08 01 10 02 18 03", "10 05", "08 01 10 05 18 03"},
      {"quor.protocol.axis.Capabilities", "0A 00", "0A 02 08 01 12 00", "0A 00 0A 02 08 01 12 00"},
      // A key-up record does not clear is_down.
      {"quor.protocol.input_tracker.Event.Keyboard", "08 04 10 01", "08 04", "08 04 10 01"},
      {"quor.protocol.input_tracker.Event", "22 02 12 00", "22 02 0A 00", "22 04 0A 00 12 00"},
      // A map value is replaced by a copy of the source's, not merged with it.
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTables",
       "0A 08 08 01 12 04 0A 02 01 02", "0A 07 08 01 12 03 0A 01 04",
       "0A 07 08 01 12 03 0A 01 04"},
      {"quor.protocol.swappable_switches.SwappableSwitches.SwitchSupportAndStateTable",
       "0A 02 01 02 12 04 08 01 10 01", "0A 01 04 12 04 08 01 10 00",
       "0A 03 01 02 04 12 04 08 01 10 00"},
      {"quor.protocol.input_preset.InputPreset",
       "12 04 08 02 12 00 12 08 08 01 12 04 08 02 10 01", "12 06 08 01 12 02 08 03",
       "12 06 08 01 12 02 08 03 12 04 08 02 12 00"},
      {"quor.protocol.input_preset.InputPreset", "0A 04 08 01 10 02", "0A 03 A0 01 02",
       "0A 07 08 01 10 02 A0 01 02"},
      {"quor.protocol.input_preset.Capabilities", "08 01 4A 03 0A 01 00", "4A 03 0A 01 01",
       "08 01 4A 04 0A 02 00 01"},
      {"quor.protocol.analog_preset.Analog.KeyTravelEvents",
       "0A 0B 08 01 12 07 08 07 15 00 00 80 3F", "0A 06 08 01 12 02 08 08",
       "0A 06 08 01 12 02 08 08"},
      // A 0.0 source float leaves the target; NaN is taken.
      {"quor.protocol.analog_preset.AnalogPreset", "15 00 00 80 3F", "15 00 00 00 00",
       "15 00 00 80 3F"},
      {"quor.protocol.analog_preset.AnalogPreset", "15 00 00 80 3F", "15 00 00 C0 7F",
       "15 00 00 C0 7F"},
      {"quor.protocol.analog_preset.AnalogPreset", "22 07 08 05 15 00 00 80 3F",
       "22 07 08 05 15 00 00 00 00", "22 07 08 05 15 00 00 00 00"},
      // Oneofs: the source's member wins, the same member combines, an unset
      // source oneof leaves the target's.
      {"quor.protocol.macros.Macro", "FA 01 02 08 04", "82 02 02 08 01", "82 02 02 08 01"},
      {"quor.protocol.macros.Macro", "FA 01 05 08 04 12 01 01", "FA 01 03 12 01 02",
       "FA 01 06 08 04 12 02 01 02"},
      {"quor.protocol.macros.Macro", "FA 01 02 08 04", "F0 01 00", "F0 01 00"},
      {"quor.protocol.macros.Macro", "08 01 A2 01 01 61 FA 01 02 08 04", "1A 01 6E A2 01 01 62",
       "08 01 1A 01 6E A2 01 01 61 A2 01 01 62 FA 01 02 08 04"},
      {"quor.protocol.macros.QuickRecording", "08 01 12 01 61", "1A 00", "08 01 1A 00"},
      {"quor.protocol.macros.Presets", "0A 09 0A 01 61 12 04 0A 02 0A 00", "0A 05 0A 01 61 12 00",
       "0A 05 0A 01 61 12 00"},
      {"quor.protocol.macros.Presets.Category", "0A 03 0A 01 78", "0A 00", "0A 03 0A 01 78 0A 00"},
      {"quor.protocol.macros.Preset", "22 01 61", "22 00 10 02", "10 02 22 01 61 22 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.targetHex + " <- " + c.sourceHex);
    // Both messages come from newMessage, so they share a type, as MergeFrom requires.
    auto target = newMessage(c.type);
    auto source = newMessage(c.type);
    // If either side fails to parse, the case stops the test, since merging a half-read message
    // would make the result meaningless.
    ASSERT_TRUE(target->ParseFromString(fromHex(c.targetHex)));
    ASSERT_TRUE(source->ParseFromString(fromHex(c.sourceHex)));
    // For example, DeadZone "08 01 10 02 18 03" merged with "10 05" keeps fields 1 and 3 and takes
    // only center = 5. A source Keyboard record without is_down leaves the target's is_down true.
    target->MergeFrom(*source);
    // The result is compared in canonical form, so the appended list elements and replaced map
    // values show up in byte order by field number and key.
    EXPECT_EQ(deterministicHex(*target), canonical(c.resultHex));
  }
}

// Writing invalid UTF-8 is only logged under the field's full name; the
// bytes go out as they are.
TEST(InputSchemaWire, InvalidTextIsWrittenAndLogged) {
  // The capture collects the UTF-8 complaints so that logMentions can check that each one names
  // its field.
  ProtobufLogCapture quiet;
  // A lone 0xFF byte is never valid UTF-8, so every string field, map key and value below receives
  // text that cannot be UTF-8.
  const std::string bad = "\xFF";
  struct Case {
    // field is the full name the log line must contain. For map values it is the synthesized
    // entry's value field, such as ParametersEntry.value.
    const char* field;
    // build is the same kind of factory that make produces in the first test. The lambdas capture
    // bad by reference.
    std::function<std::unique_ptr<pb::Message>()> build;
    const char* expectedHex;
  };
  // Each expected hex shows the byte FF copied unchanged into the output, for example "12 03 1A 01
  // FF" for display_name nested inside Event.keyboard.
  const std::vector<Case> cases = {
      {"quor.protocol.keyboard.DisableControls.preset_id",
       make<kb::DisableControls>([&](auto& m) { m.set_preset_id(bad); }), "0A 01 FF"},
      {"quor.protocol.axis.Info.interface_id",
       make<ax::Info>([&](auto& m) { m.set_interface_id(bad); }), "12 01 FF"},
      {"quor.protocol.input_tracker.Event.Keyboard.display_name",
       make<it::Event>([&](auto& m) { m.mutable_keyboard()->set_display_name(bad); }),
       "12 03 1A 01 FF"},
      {"quor.protocol.macros.Macro.Action.ParametersEntry.value",
       make<mc::Macro_Action>([&](auto& m) { (*m.mutable_parameters())["k"] = bad; }),
       "12 06 0A 01 6B 12 01 FF"},
      {"quor.protocol.macros.QuickRecording.slot_id",
       make<mc::QuickRecording>([&](auto& m) { m.set_slot_id(bad); }), "12 01 FF"},
      {"quor.protocol.input_preset.InputPreset.Configuration.LayerPresetsEntry.value",
       make<ip::InputPreset_Configuration>([&](auto& m) { (*m.mutable_layer_presets())[1] = bad; }),
       "0A 05 08 01 12 01 FF"},
      {"quor.protocol.analog_preset.AnalogPreset.Configuration.analog_preset_id",
       make<ap::AnalogPreset_Configuration>([&](auto& m) { m.set_analog_preset_id(bad); }),
       "0A 01 FF"},
  };
  for (const auto& c : cases) {
    // Cleared before each serialization, so the mention checked below must come from this case's
    // write.
    ProtobufLogCapture::captured().clear();
    // Serializing does not fail on the invalid byte, so the bytes still match exactly.
    EXPECT_EQ(deterministicHex(*c.build()), canonical(c.expectedHex)) << c.field;
    // The log line must carry the full field name, for nested fields and map entries too.
    EXPECT_TRUE(logMentions(c.field)) << c.field;
  }
}

// ---- descriptor shapes: what the per-file counts do not pin down

const pb::Descriptor* message(const std::string& fullName) {
  // The generated pool holds every message compiled into this binary. An unknown name throws, and
  // gtest reports an uncaught exception as a test failure, so the shape tests never dereference a
  // null descriptor.
  const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) throw std::runtime_error("unknown message type " + fullName);
  return d;
}

// Enum names are full names, including nesting, such as "quor.protocol.keyboard.Keyboard.Layout".
const pb::EnumDescriptor* enumType(const std::string& fullName) {
  const auto* e = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(fullName);
  if (e == nullptr) throw std::runtime_error("unknown enum type " + fullName);
  return e;
}

// Files are looked up by the path under which their .proto was registered, such as
// "quor/protocol/keyboard.proto".
const pb::FileDescriptor* file(const std::string& name) {
  const auto* f = pb::DescriptorPool::generated_pool()->FindFileByName(name);
  if (f == nullptr) throw std::runtime_error("unknown file " + name);
  return f;
}

// at is called for each index from 0 to count - 1 in turn, and the results are joined with single
// spaces and no trailing space. For example, count 2 with "A" and "B" gives "A B", and a count of
// 0 gives the empty string that the "no enums" and "no oneofs" checks expect.
template <typename Range>
std::string joined(int count, Range at) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += at(i);
  }
  return out;
}

// Lists only the file's top-level messages, in declaration order; nested types are not included.
std::string topMessages(const pb::FileDescriptor* f) {
  return joined(f->message_type_count(), [f](int i) { return f->message_type(i)->name(); });
}
std::string topEnums(const pb::FileDescriptor* f) {
  return joined(f->enum_type_count(), [f](int i) { return f->enum_type(i)->name(); });
}
// The names include the entry types that protobuf makes for map fields, such as CidMapEntry, which
// is why map entries show up in the nested lists below.
std::string nestedMessages(const std::string& fullName) {
  const auto* d = message(fullName);
  return joined(d->nested_type_count(), [d](int i) { return d->nested_type(i)->name(); });
}
std::string nestedEnums(const std::string& fullName) {
  const auto* d = message(fullName);
  return joined(d->enum_type_count(), [d](int i) { return d->enum_type(i)->name(); });
}
// "NAME=number ..." in declaration order.
std::string values(const std::string& enumName) {
  // Values keep declaration order, so an enum declared out of number order, such as ANALOG_ANY = 7
  // after GALVANIC = 8, shows that order.
  const auto* e = enumType(enumName);
  return joined(e->value_count(), [e](int i) {
    return e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  });
}
// "name=number ..." in declaration order.
std::string fields(const std::string& fullName) {
  // Declaration order, not number order. For AnalogPreset, key_priority_enabled = 7 therefore
  // appears second.
  const auto* d = message(fullName);
  return joined(d->field_count(), [d](int i) {
    return d->field(i)->name() + "=" + std::to_string(d->field(i)->number());
  });
}
// "oneof{member member} ..." for the message's real oneofs.
std::string oneofs(const std::string& fullName) {
  // real_oneof_decl_count leaves out the synthetic oneofs that proto3 optional fields create.
  // Protobuf places those after the real ones, so indices below this count are all real oneofs.
  const auto* d = message(fullName);
  return joined(d->real_oneof_decl_count(), [d](int i) {
    const auto* o = d->oneof_decl(i);
    return o->name() + "{" +
           joined(o->field_count(), [o](int j) { return o->field(j)->name(); }) + "}";
  });
}

// Message and enum fields give their full type names. All others give the scalar name, such as
// "uint32", "float", "string" or "bool".
std::string typeName(const pb::FieldDescriptor* f) {
  if (f->message_type() != nullptr) return f->message_type()->full_name();
  if (f->enum_type() != nullptr) return f->enum_type()->full_name();
  return f->type_name();
}

// The field's kind and type: "uint32", "repeated packed float",
// "map uint32 -> bool", "quor.protocol.axis.Info".
std::string kind(const std::string& fieldFullName) {
  // An unknown field returns "missing" instead of throwing, so the EXPECT_EQ shows that word
  // against the expected kind.
  const auto* f = pb::DescriptorPool::generated_pool()->FindFieldByName(fieldFullName);
  if (f == nullptr) return "missing";
  // Map fields are also repeated fields of an entry message, so they must be caught before the
  // repeated check. Otherwise they would print as "repeated ...Entry".
  if (f->is_map()) {
    const auto* entry = f->message_type();
    // The entry message's key and value fields give, for example, "map uint32 -> bool" for
    // cid_map.
    return "map " + typeName(entry->map_key()) + " -> " + typeName(entry->map_value());
  }
  std::string out;
  // packed is reported only for repeated fields. For a proto3 repeated scalar or enum, is_packed
  // is true unless the option turns it off, and repeated messages or strings are never packed.
  if (f->is_repeated()) out += f->is_packed() ? "repeated packed " : "repeated ";
  return out + typeName(f);
}

TEST(InputSchemaShape, Keyboard) {
  const auto* f = file("quor/protocol/keyboard.proto");
  EXPECT_EQ(topEnums(f), "");
  EXPECT_EQ(topMessages(f),
            "Keyboard FnInverted DisableKeys DisableControls DisableControlsPreset GameMode "
            "GameModeSupport");
  // Keyboard has no fields and only scopes the three enums. The round-trip test shows that bytes
  // parsed into it are kept as undeclared fields.
  EXPECT_EQ(message("quor.protocol.keyboard.Keyboard")->field_count(), 0);
  EXPECT_EQ(nestedEnums("quor.protocol.keyboard.Keyboard"), "Layout ZKeyLayout KeyboardSize");

  // Layouts run 0..35 without a gap in declaration order; variants sit apart
  // from their base layout.
  const auto* layout = enumType("quor.protocol.keyboard.Keyboard.Layout");
  // ASSERT here ensures the loop and the fixed indices below never run on a layout enum of another
  // size.
  ASSERT_EQ(layout->value_count(), 36);
  // A number equal to each index means the values run 0 to 35 in declaration order with no gap.
  for (int i = 0; i < layout->value_count(); ++i) EXPECT_EQ(layout->value(i)->number(), i);
  // These spot checks pin down which name sits at an index, so that reordering names while keeping
  // the numbers dense would still fail.
  EXPECT_EQ(layout->value(16)->name(), "INTERNATIONAL_2");
  EXPECT_EQ(layout->value(22)->name(), "HUNGARY");
  EXPECT_EQ(layout->value(29)->name(), "GERMAN_GS_CERTIFIED");
  EXPECT_EQ(layout->value(35)->name(), "GREEK");
  EXPECT_EQ(values("quor.protocol.keyboard.Keyboard.KeyboardSize"),
            "UNKNOWN=0 SIZE_60=1 SIZE_TKL=2 SIZE_FULL=3 SIZE_75=4 SIZE_98=5");
  EXPECT_EQ(values("quor.protocol.keyboard.Keyboard.ZKeyLayout"),
            "INVALID_ZKEY_LAYOUT=0 ZKEY_LEFT_COLUMN_5=1 ZKEY_LEFT_COLUMN_5_TOP_ROW_4=2 "
            "ZKEY_LEFT_COLUMN_6=3 ZKEY_FUNCTION_KEYS_ROW_12=4");

  EXPECT_EQ(kind("quor.protocol.keyboard.DisableKeys.hid_usages"), "repeated packed uint32");
  EXPECT_EQ(kind("quor.protocol.keyboard.DisableKeys.static_usages"), "repeated packed uint32");
  EXPECT_EQ(kind("quor.protocol.keyboard.DisableControlsPreset.controls"),
            "repeated packed uint32");
}

TEST(InputSchemaShape, Axis) {
  const auto* f = file("quor/protocol/axis.proto");
  // This file declares two top-level enums, Type and Id, ahead of its five messages.
  EXPECT_EQ(topEnums(f), "Type Id");
  EXPECT_EQ(topMessages(f), "Ids Info Mapping Capabilities DeadZone");
  EXPECT_EQ(values("quor.protocol.axis.Type"), "INVALID_TYPE=0 NON_CENTERED=1 CENTERED=2");
  EXPECT_EQ(values("quor.protocol.axis.Id"),
            "INVALID_ID=0 WHEEL=1 ACCELERATOR=2 BRAKE=3 CLUTCH=4 HANDBRAKE=5 AXIS_A=6 AXIS_B=7 "
            "SHIFT=8");
  EXPECT_EQ(kind("quor.protocol.axis.Ids.ids"), "repeated packed quor.protocol.axis.Id");
  EXPECT_EQ(kind("quor.protocol.axis.Capabilities.info"), "repeated quor.protocol.axis.Info");
  EXPECT_EQ(kind("quor.protocol.axis.Capabilities.paddles_defaults"),
            "repeated quor.protocol.axis.Mapping");
  EXPECT_EQ(kind("quor.protocol.axis.Mapping.report_as_id"), "quor.protocol.axis.Id");
}

TEST(InputSchemaShape, SwappableSwitches) {
  const auto* f = file("quor/protocol/swappable_switches.proto");
  EXPECT_EQ(topMessages(f), "Capabilities SwappableSwitches");
  const std::string scope = "quor.protocol.swappable_switches.SwappableSwitches";
  // SwappableSwitches has no fields and serves only as a scope for the SwitchType enum and four
  // messages.
  EXPECT_EQ(message(scope)->field_count(), 0);
  EXPECT_EQ(nestedMessages(scope),
            "SwitchTypeValue SwitchTypeList SwitchSupportAndStateTable SwitchSupportAndStateTables");
  // ANALOG_ANY is the union of the analog bits and is declared last.
  EXPECT_EQ(values(scope + ".SwitchType"),
            "UNKNOWN_TYPE=0 ANALOG_POSITIVE_POLARITY=1 ANALOG_NEGATIVE_POLARITY=2 ANALOG_GENERIC=4 "
            "GALVANIC=8 ANALOG_ANY=7");
  // The swappable-switch lists hold enum values, not raw integers, and are packed, which matches
  // the single 12 record in the byte cases.
  EXPECT_EQ(kind("quor.protocol.swappable_switches.Capabilities.supported_switch_types"),
            "repeated packed " + scope + ".SwitchType");
  EXPECT_EQ(kind(scope + ".SwitchTypeList.list"), "repeated packed " + scope + ".SwitchType");
  // A bool value type is why the round trip fills an absent value with 10 00.
  EXPECT_EQ(kind(scope + ".SwitchSupportAndStateTable.cid_map"), "map uint32 -> bool");
  EXPECT_EQ(nestedMessages(scope + ".SwitchSupportAndStateTable"), "CidMapEntry");
  EXPECT_EQ(kind(scope + ".SwitchSupportAndStateTables.tables"),
            "map uint32 -> " + scope + ".SwitchSupportAndStateTable");
  EXPECT_EQ(nestedMessages(scope + ".SwitchSupportAndStateTables"), "TablesEntry");
}

TEST(InputSchemaShape, InputTracker) {
  const auto* f = file("quor/protocol/input_tracker.proto");
  EXPECT_EQ(topEnums(f), "Filter");
  EXPECT_EQ(topMessages(f), "Event Options");
  EXPECT_EQ(values("quor.protocol.input_tracker.Filter"),
            "NONE=0 MOUSE_MOVE=1 MOUSE_BUTTON=2 MOUSE_WHEEL=3 KEYBOARD=4");
  // Event nests only Keyboard and Mouse. hid_consumer below reuses the Keyboard type instead of
  // having its own.
  EXPECT_EQ(nestedMessages("quor.protocol.input_tracker.Event"), "Keyboard Mouse");
  EXPECT_EQ(nestedMessages("quor.protocol.input_tracker.Event.Mouse"), "Button Move Wheel");
  // Independent sub-messages, no oneof.
  EXPECT_EQ(oneofs("quor.protocol.input_tracker.Event"), "");
  EXPECT_EQ(oneofs("quor.protocol.input_tracker.Event.Mouse"), "");
  // The consumer key is an Event.Keyboard record, which is why the byte case writes only hid_usage
  // inside 1A.
  EXPECT_EQ(kind("quor.protocol.input_tracker.Event.hid_consumer"),
            "quor.protocol.input_tracker.Event.Keyboard");
  // uint64 lets hid_usage hold 1 << 32, as the byte case requires.
  EXPECT_EQ(kind("quor.protocol.input_tracker.Event.Keyboard.hid_usage"), "uint64");
  EXPECT_EQ(kind("quor.protocol.input_tracker.Event.Mouse.Wheel.hid_usage"), "uint64");
  EXPECT_EQ(kind("quor.protocol.input_tracker.Event.Mouse.Move.dx"), "int64");
  EXPECT_EQ(kind("quor.protocol.input_tracker.Event.Mouse.Move.dy"), "int64");
  // Options.filter is a packed enum list, which is why an unpacked 10 09 on input is rewritten as
  // 12 01 09.
  EXPECT_EQ(kind("quor.protocol.input_tracker.Options.filter"),
            "repeated packed quor.protocol.input_tracker.Filter");
}

TEST(InputSchemaShape, Macros) {
  const auto* f = file("quor/protocol/macros.proto");
  EXPECT_EQ(topEnums(f), "");
  EXPECT_EQ(topMessages(f), "Macro PlaybackParameters Status QuickRecording Preset Presets");
  const std::string m = "quor.protocol.macros.Macro";
  EXPECT_EQ(nestedEnums(m), "Type");
  EXPECT_EQ(nestedMessages(m),
            "Validation QuickLaunch Pylon Keystroke TextBlock Mouse Media System App OpenWebPage "
            "Audio Sequence Lighting Action Device AudioSettings AudioSample "
            "IlluminationLightPreset IlluminationLight QpsAction");
  EXPECT_EQ(nestedMessages(m + ".Sequence"), "Keyboard Delay Component StateSequence");
  EXPECT_EQ(nestedMessages(m + ".Action"), "ParametersEntry ErroneousParametersEntry");
  EXPECT_EQ(nestedMessages(m + ".AudioSample"), "Play");
  EXPECT_EQ(nestedEnums(m + ".AudioSettings"), "Type PlayOption");

  // apply_card is the first member of action_settings and qps_action is the last, while Macro.Type
  // also has values with no member here, such as TEXT_BLOCK.
  EXPECT_EQ(oneofs(m),
            "linked_object{linked_card linked_lighting_effect} "
            "action_settings{apply_card keystroke mouse system app audio media sequence lighting "
            "pylon action device quick_launch audio_settings audio_sample "
            "illumination_light_preset illumination_light qps_action}");
  // Field 30 gives the two-byte tag F0 01 seen in the byte cases; field 47 is the largest number
  // in the oneof.
  EXPECT_EQ(message(m)->FindFieldByName("apply_card")->number(), 30);
  EXPECT_EQ(message(m)->FindFieldByName("qps_action")->number(), 47);
  // No oneof means a Component can carry all its payloads at once, as the byte case shows.
  EXPECT_EQ(oneofs(m + ".Sequence.Component"), "");
  // slot_id and return_path exclude each other, which the QuickRecording byte, round-trip and
  // merge cases rely on.
  EXPECT_EQ(oneofs("quor.protocol.macros.QuickRecording"), "result_action{slot_id return_path}");

  // Gaps in the numbering of the enums.
  EXPECT_EQ(values(m + ".Type"),
            "INVALID=0 KEYSTROKE=1 TEXT_BLOCK=2 MOUSE=3 SYSTEM=4 APP=5 AUDIO=6 MEDIA=7 SEQUENCE=8 "
            "LIGHTING=9 PYLON=10 ACTION=11 DEVICE=12 QUICK_LAUNCH=13 OPEN_FILE_FOLDER=16 "
            "OPEN_WEB_PAGE=17 SCREEN_CAPTURE=19 AUDIO_SETTINGS=21 AUDIO_SAMPLE=22 "
            "ILLUMINATION_LIGHT_PRESET=23 ILLUMINATION_LIGHT=24 QPS_ACTION=25");
  EXPECT_EQ(values(m + ".Pylon.Action"),
            "INVALID=0 CYCLE_PYLON_PROFILE=1 TOGGLE_AUTO_PROFILE_SWITCHING=4");
  EXPECT_EQ(values(m + ".Mouse.Action"),
            "INVALID=0 DPI_UP=1 DPI_DOWN=2 DPI_SHIFT=3 DPI_CYCLE=4 DPI_DEFAULT=5 BUTTON=6 "
            "BUTTON_DOUBLE_CLICK=8 WHEEL_UP=9 WHEEL_DOWN=10 WHEEL_LEFT=11 WHEEL_RIGHT=12 "
            "DPI_GO_TO_SHIFT=14");
  EXPECT_EQ(values(m + ".QuickLaunch.Action"), "CALCULATOR=0");
  // System.Action has 37 values numbered 0 to 36 in declaration order, so NONE sits at 24 and not
  // at 0.
  const auto* system = enumType(m + ".System.Action");
  ASSERT_EQ(system->value_count(), 37);
  // Each value is checked to have a number equal to its position, the same gapless check as for
  // the layouts.
  for (int i = 0; i < system->value_count(); ++i) EXPECT_EQ(system->value(i)->number(), i);
  // NONE = 24 is why setting it writes 08 18.
  EXPECT_EQ(system->FindValueByName("NONE")->number(), 24);
  EXPECT_EQ(system->FindValueByName("BACKLIGHT_DOWN")->number(), 31);
  EXPECT_EQ(system->FindValueByName("SCREEN_CAPTURE")->number(), 33);
  EXPECT_EQ(values(m + ".Device.Action"),
            "INVALID=0 PROFILE_CYCLE=1 PROFILE_NEXT=2 PROFILE_PREV=3 PROFILE_ACTIVATE=4 "
            "DUO_LAYER=5 BATTERY_LIFE=6 DUO_LAYER_DEFAULT=7 NATIVE_ACTION=8 REPORT_RATE_CYCLE=9");
  EXPECT_EQ(values(m + ".AudioSettings.Type"), "INVALID_TYPE=0 AQUAVOX_2=1 EFFECT=2 VOXARINE=3");
  EXPECT_EQ(values(m + ".AudioSettings.PlayOption"), "INVALID_OPTION=0 TOGGLE=1 MOMENTARY=2");
  EXPECT_EQ(values(m + ".IlluminationLight.Action"),
            "INVALID=0 CYCLE_POWER_ONOFF=1 TEMPERATURE_INCREASE=2 TEMPERATURE_DECREASE=3 "
            "BRIGHTNESS_DECREASE=4 BRIGHTNESS_INCREASE=5 CYCLE_POWER_ON=6 CYCLE_POWER_OFF=7");
  EXPECT_EQ(values("quor.protocol.macros.Preset.Platform"), "ANY=0 WIN=1 OSX=2");

  // Types taken from the imported files, and the look-alike fields.
  EXPECT_EQ(kind(m + ".color"), "quor.protocol.util.Color");
  EXPECT_EQ(kind(m + ".Media.usage"), "quor.protocol.media.Usage");
  EXPECT_EQ(kind(m + ".QpsAction.parameters"), "google.protobuf.Struct");
  EXPECT_EQ(kind(m + ".QpsAction.number_of_ticks"), "int32");
  // Component.keyboard and mouse take their types from input_tracker, while mouse_macro uses
  // Macro.Mouse; these fields have similar names but different types.
  EXPECT_EQ(kind(m + ".Sequence.Component.keyboard"), "quor.protocol.input_tracker.Event.Keyboard");
  EXPECT_EQ(kind(m + ".Sequence.Component.mouse"), "quor.protocol.input_tracker.Event.Mouse");
  EXPECT_EQ(kind(m + ".Sequence.Component.mouse_macro"), m + ".Mouse");
  // Sequence.Keyboard.hid_usage is a uint32, unlike the uint64 in input_tracker.Event.Keyboard.
  EXPECT_EQ(kind(m + ".Sequence.Keyboard.hid_usage"), "uint32");
  EXPECT_EQ(kind(m + ".AudioSample.play_option"), m + ".AudioSample.SampleOption");
  EXPECT_EQ(kind(m + ".AudioSample.Play.macro"), m + ".AudioSample");
  EXPECT_EQ(kind(m + ".Keystroke.modifiers"), "repeated packed uint32");
  EXPECT_EQ(kind(m + ".Action.parameters"), "map string -> string");
  EXPECT_EQ(kind(m + ".Action.erroneous_parameters"), "map string -> string");
  // App has no field 3, so argument_list is field 4, matching tag 22 in the byte case.
  EXPECT_EQ(fields(m + ".App"), "executable_path=1 working_directory_path=2 argument_list=4");
  EXPECT_EQ(nestedMessages("quor.protocol.macros.Presets"), "Category CategoriesEntry");
  // A string key allows the empty-key category entry that the Presets byte case writes.
  EXPECT_EQ(kind("quor.protocol.macros.Presets.categories"),
            "map string -> quor.protocol.macros.Presets.Category");
}

TEST(InputSchemaShape, InputPreset) {
  const auto* f = file("quor/protocol/input_preset.proto");
  EXPECT_EQ(topEnums(f), "");
  EXPECT_EQ(topMessages(f), "Capabilities Input InputPreset");
  const std::string caps = "quor.protocol.input_preset.Capabilities";
  EXPECT_EQ(nestedMessages(caps), "EnableToggleOption EnableToggleOptions MultiActionSupport");
  EXPECT_EQ(nestedEnums(caps), "");
  EXPECT_EQ(values(caps + ".MultiActionSupport.MultiActionFeatures"),
            "MULTI_ACTION_FLAVORS=0 PERSISTED_MULTI_ACTION_SAPP=1");
  // zkey_layout reuses the keyboard enum, so its values match the Z-key layout enum in
  // keyboard.proto.
  EXPECT_EQ(kind(caps + ".zkey_layout"), "quor.protocol.keyboard.Keyboard.ZKeyLayout");
  EXPECT_EQ(kind(caps + ".supported_layers"), "repeated packed quor.protocol.input_preset.Input.Layer");
  // Number 4 is unused, and enabled is field 5, which matches the 28 01 inside each toggle option.
  EXPECT_EQ(fields(caps + ".EnableToggleOption"), "cid_held=1 cid_trigger=2 id=3 enabled=5");

  const std::string input = "quor.protocol.input_preset.Input";
  // Input has no fields and only groups its seven enums and three messages.
  EXPECT_EQ(message(input)->field_count(), 0);
  EXPECT_EQ(nestedEnums(input), "Type ButtonEvent ScrollEvent KnobEvent Category Layer Modifier");
  EXPECT_EQ(nestedMessages(input), "AnalogButtonEvent ModifierFlags TriggerIndices");
  EXPECT_EQ(nestedMessages(input + ".AnalogButtonEvent"), "DirectionalEvent DirectionalEventsEntry");
  EXPECT_EQ(nestedEnums(input + ".AnalogButtonEvent.DirectionalEvent"), "Configuration Direction");
  EXPECT_EQ(kind(input + ".AnalogButtonEvent.directional_events"),
            "map uint32 -> " + input + ".AnalogButtonEvent.DirectionalEvent");
  // The layer numbers jump from 2 to 10, and each MODE layer is followed by its _Z layer one
  // number higher.
  EXPECT_EQ(values(input + ".Layer"),
            "LAYER_BASE=0 LAYER_FN=1 LAYER_Z=2 LAYER_MODE1=10 LAYER_MODE1_Z=11 LAYER_MODE2=12 "
            "LAYER_MODE2_Z=13 LAYER_MODE3=14 LAYER_MODE3_Z=15");
  // Each modifier is a single bit from 1 to 128, so ORing them, as the ModifierFlags case does,
  // gives up to 255.
  EXPECT_EQ(values(input + ".Modifier"),
            "NO_MODIFIER=0 CTRL_L=1 SHIFT_L=2 ALT_L=4 GUI_L=8 CTRL_R=16 SHIFT_R=32 ALT_R=64 GUI_R=128");
  EXPECT_EQ(kind(input + ".ModifierFlags.modifier_flags"), input + ".Modifier");

  const std::string preset = "quor.protocol.input_preset.InputPreset";
  // The assignments map is declared after Description, so its entry comes last.
  EXPECT_EQ(nestedMessages(preset),
            "Assignment ModifierAssignments AnalogAssignmentParameters InputAssignments "
            "AnalogButtonAssignment CategoryAssignments Configuration CustomLayoutStatus "
            "Description AssignmentsEntry");
  // Only two fields exist, and the rest of the tree is reached through the assignments map.
  EXPECT_EQ(fields(preset), "description=1 assignments=2");
  EXPECT_EQ(nestedMessages(preset + ".ModifierAssignments"),
            "EventAssignmentsEntry AnalogButtonAssignmentsEntry");
  EXPECT_EQ(nestedMessages(preset + ".InputAssignments"), "ModifierAssignmentsEntry");
  EXPECT_EQ(nestedMessages(preset + ".AnalogButtonAssignment"), "EventsEntry");
  EXPECT_EQ(nestedMessages(preset + ".CategoryAssignments"), "InputAssignmentsEntry");
  EXPECT_EQ(nestedMessages(preset + ".Configuration"), "LayerPresetsEntry PanAssignmentsEntry");
  // The two event kinds exclude each other, so setting scroll_event replaces button_event, as the
  // round-trip case 08 03 10 01 -> 10 01 shows.
  EXPECT_EQ(oneofs(preset + ".Assignment"), "event_type{button_event scroll_event}");
  // This oneof has a single member, so its only effect is to give that member presence, and an
  // empty one is written as 62 00.
  EXPECT_EQ(oneofs(preset + ".InputAssignments"),
            "assignment_parameters{analog_assignment_parameters}");
  EXPECT_EQ(kind(preset + ".Assignment.params"), "quor.protocol.macros.PlaybackParameters");
  EXPECT_EQ(kind(preset + ".ModifierAssignments.modifiers"), "repeated packed " + input + ".Modifier");
  // modifier_flag is a plain uint32 beside the packed modifiers list.
  EXPECT_EQ(kind(preset + ".ModifierAssignments.modifier_flag"), "uint32");
  EXPECT_EQ(kind(preset + ".Configuration.layer_presets"), "map uint32 -> string");
  EXPECT_EQ(kind(preset + ".Configuration.pan_assignments"),
            "map uint32 -> " + preset + ".CategoryAssignments");
  // assignments and pan_assignments share the CategoryAssignments value type.
  EXPECT_EQ(kind(preset + ".assignments"), "map uint32 -> " + preset + ".CategoryAssignments");
  EXPECT_EQ(kind(preset + ".AnalogButtonAssignment.events"),
            "map uint32 -> " + input + ".AnalogButtonEvent");
  EXPECT_EQ(kind(preset + ".Description.keyboard_layout"), "quor.protocol.keyboard.Keyboard.Layout");
  // The assignment enum has only 0 to 2, which is why 7 counts as undeclared in the byte case.
  EXPECT_EQ(values(preset + ".InputAssignments.ExclusiveAssignment"), "NONE=0 DISABLE=1 DUOLAYER=2");
  EXPECT_EQ(values(preset + ".Description.Handedness"),
            "INDIFFERENT=0 RIGHT_HANDED=1 LEFT_HANDED=2 AMBIDEXTROUS=3 RIGHT_FOOTED=4 "
            "LEFT_FOOTED=5 BOTH_FEET=6 MOUTH=7");
}

TEST(InputSchemaShape, AnalogPreset) {
  const auto* f = file("quor/protocol/analog_preset.proto");
  EXPECT_EQ(topEnums(f), "");
  EXPECT_EQ(topMessages(f), "Capabilities Analog AnalogPreset");
  const std::string analog = "quor.protocol.analog_preset.Analog";
  // Analog has no fields and only groups its two enums and eight messages.
  EXPECT_EQ(message(analog)->field_count(), 0);
  EXPECT_EQ(nestedEnums(analog), "Capability BindingFeatureFlavor");
  EXPECT_EQ(nestedMessages(analog),
            "BindingFeatureSupport KeyTravelEvent KeyTravelEvents KeyFilter ClickHapticsConfig "
            "KeyTravelConfig AnalogSwitchTypeSupportAndStates NonAnalogSwitchConfigurationConflict");
  EXPECT_EQ(nestedMessages(analog + ".KeyTravelConfig"), "MultiActuationConfig TravelConfig");
  EXPECT_EQ(values(analog + ".Capability"),
            "ACTUATION_POINT=0 RAPID_TRIGGER=1 BINDING_FEATURES=2 CLICK_HAPTICS=3");
  // DISTANCE_PRIORITY is the zero value, so a BindingFeatureEntry that holds only it is written
  // empty.
  EXPECT_EQ(values(analog + ".BindingFeatureFlavor"),
            "DISTANCE_PRIORITY=0 LAST_INPUT_PRIORITY=1 ORDINAL_PRIORITY=2 "
            "REVERSE_ORDINAL_PRIORITY=3 NEUTRAL=4");
  // Maximum and minimum swap their numbers between the two limit messages.
  EXPECT_EQ(fields(analog + ".KeyTravelConfig.TravelConfig"), "maximum=1 minimum=2 step=3");
  // minimum and maximum take 1 and 2 in the opposite order to TravelConfig, which gives tags 0D
  // and 15 for the same field name.
  EXPECT_EQ(fields(analog + ".ClickHapticsConfig"), "minimum=1 maximum=2 step=3");
  EXPECT_EQ(kind(analog + ".KeyTravelConfig.MultiActuationConfig.maximums"),
            "repeated packed float");
  EXPECT_EQ(kind(analog + ".KeyTravelEvents.key_travel_events"),
            "map uint32 -> " + analog + ".KeyTravelEvent");
  // A bool map value is why an absent value reads back as 10 00.
  EXPECT_EQ(kind(analog + ".AnalogSwitchTypeSupportAndStates.cid_map"), "map uint32 -> bool");

  const std::string preset = "quor.protocol.analog_preset.AnalogPreset";
  // Declaration order differs from number order.
  EXPECT_EQ(fields(preset),
            "rapid_trigger_enabled=1 key_priority_enabled=7 global_actuation_point_value=2 "
            "global_rapid_trigger_value=3 global_click_haptics_value=8 actuation_point_values=4 "
            "rapid_trigger_values=5 click_haptics_values=9 binding_feature_values=6 "
            "rapid_trigger_explicit_states=10");
  // The three map entry types come after BindingFeatureEntry, each named after its map field.
  EXPECT_EQ(nestedMessages(preset),
            "Configuration BindingFeatureEntry ActuationPointValuesEntry RapidTriggerValuesEntry "
            "ClickHapticsValuesEntry");
  // uint32 is why a fixed32 record under number 8 (45) is kept as an undeclared field on parse
  // instead of being read into this field.
  EXPECT_EQ(kind(preset + ".global_click_haptics_value"), "uint32");
  EXPECT_EQ(kind(preset + ".click_haptics_values"), "map uint32 -> float");
  EXPECT_EQ(kind(preset + ".binding_feature_values"), "repeated " + preset + ".BindingFeatureEntry");
  // flavor is typed with Analog's enum, not an enum of its own, so undeclared numbers such as 9
  // pass through unchanged.
  EXPECT_EQ(kind(preset + ".BindingFeatureEntry.flavor"), analog + ".BindingFeatureFlavor");
}

}  // namespace
