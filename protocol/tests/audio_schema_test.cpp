/*
 * Pins down the generated protobuf code for the audio schema at three levels: the exact bytes that
 * messages built through accessors serialize to, what parsing given bytes yields (re-serialized
 * bytes, field presence and accessor values), and the shape of the descriptors in the generated
 * pool. make, newMessage, fromHex, toHex and serializedHex come from quor::testing; expected hex
 * passes through fromHex and then toHex, so both sides of a comparison share one format.
 * forEachMessage walks every message of the file depth first, and forEachField visits every field
 * of those messages.
 */
#include "quor/protocol/audio.pb.h"
#include "quor/protocol/microphone.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qa = quor::protocol::audio;
namespace qm = quor::protocol::microphone;
using quor::testing::BuildCase;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::serializedHex;
using quor::testing::toHex;

constexpr const char* kAudioFile = "quor/protocol/audio.proto";

// Returns null when the name is not in the generated pool; the shape tests assert against null
// before using it.
const pb::FileDescriptor* audioFile() {
  return pb::DescriptorPool::generated_pool()->FindFileByName(kAudioFile);
}

// Visits a message before its nested types, so parents always come before children; map entry
// types are nested types and are visited too.
void forEachMessage(const pb::Descriptor* d, const std::function<void(const pb::Descriptor*)>& fn) {
  fn(d);
  for (int i = 0; i < d->nested_type_count(); ++i) forEachMessage(d->nested_type(i), fn);
}

// Starts from the top-level messages of the audio file only; messages of imported files are never
// visited.
void forEachMessage(const std::function<void(const pb::Descriptor*)>& fn) {
  const auto* file = audioFile();
  for (int i = 0; i < file->message_type_count(); ++i) forEachMessage(file->message_type(i), fn);
}

// Reaches the fields of nested and map entry types as well, since it builds on forEachMessage.
void forEachField(const std::function<void(const pb::FieldDescriptor*)>& fn) {
  forEachMessage([&](const pb::Descriptor* d) {
    for (int i = 0; i < d->field_count(); ++i) fn(d->field(i));
  });
}

// ---------------------------------------------------------------------------
// Writing: messages built through the generated accessors give these bytes.

TEST(AudioSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  using UE = qa::UnifiedEqualizer;
  using HAP = qa::UnifiedEqualizer_Information_HaldemarkAdvancedParametric;
  using TC = qa::TapControl;
  // Each case pairs a builder with the expected wire bytes. The rules they pin: implicit-presence
  // scalars and enums at zero are left out; sub-messages made with mutable_ are written even when
  // empty; negative int32 values take ten bytes as sign-extended varints; fields come out in
  // number order whatever order they were set in; repeated scalars and enums go into one packed
  // record.
  const std::vector<BuildCase> cases = {
      // Voice-processing chain.
      {"Parameters empty", make<qa::Voxarine_Parameters>([](auto&) {}), ""},
      {"Parameters deesser present and empty",
       make<qa::Voxarine_Parameters>([](auto& m) { m.mutable_deesser(); }), "22 00"},
      {"Parameters ai_nr enabled at high",
       make<qa::Voxarine_Parameters>([](auto& m) {
         // The first mutable_ai_nr call creates the sub-message and the second reuses it; ai_nr
         // has explicit presence, so it would be written even if both values were zero.
         m.mutable_ai_nr()->set_state(qa::AiNoiseReduction::ENABLED);
         m.mutable_ai_nr()->set_level(qa::AiNoiseReduction::HIGH);
       }),
       "4A 04 08 02 10 04"},
      {"NoiseGate threshold -1 is a ten-byte int32",
       make<qa::Voxarine_NoiseGate>([](auto& m) { m.set_threshold(-1); }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"BandReduction width 1.0",
       make<qa::Voxarine_BandReduction>([](auto& m) { m.set_width_q(1.0f); }), "25 00 00 80 3F"},
      {"BandReduction width 0.0 is not written",
       make<qa::Voxarine_BandReduction>([](auto& m) { m.set_width_q(0.0f); }), ""},
      {"Compressor post gain before pre gain",
       make<qa::Voxarine_Compressor>([](auto& m) {
         // Set in pre, post, ratio order, yet the expected bytes begin with post gain: output
         // follows field numbers, and post_gain has the lower one.
         m.set_pre_gain(2);
         m.set_post_gain(1);
         m.set_ratio(4);
       }),
       "28 01 30 02 38 04"},
      {"Voxarine Information eq takes a two-byte tag",
       make<qa::Voxarine_Information>([](auto& m) { m.mutable_eq(); }), "82 01 00"},
      {"Blocks block type and feature id",
       make<qa::Voxarine_Blocks>([](auto& m) {
         // add_blocks appends a new element and returns it, so the same block receives both
         // values.
         auto* b = m.add_blocks();
         b->set_type(qa::Voxarine_Blocks_Block::AI_DENOISER);
         b->set_feature_id(3);
       }),
       "0A 04 08 0A 10 03"},

      // Unified equalizer.
      {"Configuration entry 0 to empty keeps key and value",
       make<UE::Configuration>([](auto& m) { (*m.mutable_active_card_ids())[0] = ""; }),
       "0A 04 08 00 12 00"},
      {"Capabilities unsupported instances packed",
       make<UE::Capabilities>([](auto& m) {
         // 300 is at least 128, so its varint takes two bytes; both values share a single packed
         // record.
         m.add_unsupported_instances(1);
         m.add_unsupported_instances(300);
       }),
       "22 03 01 AC 02"},
      {"Capabilities instance name and device presets",
       make<UE::Capabilities>([](auto& m) {
         // The map entry goes out as a nested message holding key and value; the entry-0 case
         // before shows even a zero key and an empty value are kept.
         m.set_fetch_default_presets_from_device(true);
         (*m.mutable_instance_names())[1] = "a";
         m.set_type(UE::HALDEMARK_PRO);
       }),
       "08 04 12 05 08 01 12 01 61 18 01"},
      {"Parameter zero elements of a packed list are written",
       make<UE::Parameter>([](auto& m) {
         // Inside a packed list a 0.0 element is written, unlike a lone float field at zero; each
         // float takes four little-endian bytes.
         m.add_data(0.0f);
         m.add_data(1.0f);
       }),
       "12 08 00 00 00 00 00 00 80 3F"},
      {"Information type without oneof member",
       make<UE::Information>([](auto& m) { m.set_type(UE::HALDEMARK_ADVANCED_PARAMETRIC); }),
       "08 05"},
      {"Information oneof member present and empty",
       make<UE::Information>([](auto& m) { m.mutable_haldemark_advanced_parametric(); }),
       "52 00"},
      {"Instance fields after the free numbers",
       make<HAP::Instance>([](auto& m) {
         // audio_paths is a packed enum list, so both values share one record.
         m.add_audio_paths(HAP::HEADSET_MIC);
         m.add_audio_paths(HAP::BT_IN);
         m.set_band_count(10);
         m.set_onboard_custom_preset_count(2);
         m.set_supports_xy(true);
         m.set_format(HAP::Instance::STYLES);
       }),
       "0A 02 01 10 10 0A 48 02 50 01 58 02"},
      {"UnifiedEqualizer with one parametric setting",
       make<UE>([](auto& m) {
         // Builds two levels of repeated sub-messages; each level is length-prefixed, so every
         // outer length also counts the inner records.
         m.set_type(UE::HALDEMARK);
         m.set_instance(1);
         auto* s = m.add_settings();
         s->set_display_type(UE::Setting::PARAMETRIC);
         auto* p = s->add_parameters();
         p->set_type(UE::Parameter::GAINS);
         p->add_data(0.5f);
       }),
       "08 03 10 01 22 0C 08 04 12 08 08 01 12 04 00 00 00 3F"},

      // Preset equalizers.
      {"Equalizer empty simple list is not written",
       make<qa::Equalizer>([](auto& m) { m.add_advanced(0.5f); }), "12 04 00 00 00 3F"},
      {"Equalizer later fields sit one number higher",
       make<qa::Equalizer>([](auto& m) {
         m.set_device_type(qa::Equalizer::SPEAKER);
         m.set_type(qa::Equalizer::ADVANCED);
         m.set_name("n");
         m.set_source_id("s");
       }),
       "18 02 20 03 2A 01 6E 42 01 73"},
      {"ProEqualizer name and source id",
       make<qa::ProEqualizer>([](auto& m) {
         m.set_type(qa::ProEqualizer::PRO);
         m.set_name("n");
         m.set_source_id("s");
       }),
       "18 02 22 01 6E 3A 01 73"},
      {"HaldemarkEqualizer integer gain -1",
       make<qa::HaldemarkEqualizer>([](auto& m) { m.add_gains(-1); }),
       "0A 0A FF FF FF FF FF FF FF FF FF 01"},
      {"HaldemarkProEQ float gain -1.0",
       make<qa::HaldemarkProEQ>([](auto& m) {
         // A float list packs four bytes per element, so -1.0 costs four bytes here against ten
         // for the int32 -1 in the case before.
         m.add_gains(-1.0f);
         m.set_type(qa::HaldemarkProEQ::ONBOARD);
       }),
       "0A 04 00 00 80 BF 18 02"},
      {"EqInfo band frequencies",
       make<qa::Info_EqInfo>([](auto& m) {
         // 16000 needs two varint bytes, while 31 fits in one.
         m.add_bands_hertz(31);
         m.add_bands_hertz(16000);
       }),
       "0A 03 1F 80 7D"},
      {"EqualizerList keeps order and writes an empty preset",
       make<qa::EqualizerList>([](auto& m) {
         // The second preset has nothing set but is still written as a zero-length element:
         // elements of a repeated message field are never skipped.
         m.add_preset()->set_name("a");
         m.add_preset();
       }),
       "0A 03 2A 01 61 0A 00"},
      {"Info flags and band layout",
       make<qa::Info>([](auto& m) {
         m.set_dolby_available(true);
         // A negative int32 inside a sub-message still takes ten bytes, and the sub-message's
         // length counts all of them.
         m.mutable_eq()->set_db_min(-6);
       }),
       "10 01 1A 0B 10 FA FF FF FF FF FF FF FF FF 01"},

      // Acoustics, volume and surround.
      {"Volume step 0 is written", make<qa::Volume>([](auto& m) { m.set_step(0); }), "20 00"},
      {"Volume gain 0.0 is not written", make<qa::Volume>([](auto& m) { m.set_gain(0.0f); }),
       ""},
      {"Volume gain 0.25", make<qa::Volume>([](auto& m) { m.set_gain(0.25f); }),
       "15 00 00 80 3E"},
      {"Volume steps and channel",
       make<qa::Volume>([](auto& m) {
         // steps has explicit presence, so its 0 is written; an implicit-presence field set to 0
         // would be dropped.
         m.set_steps(0);
         m.set_channel(qa::Volume::BASS);
         m.set_muted(true);
       }),
       "08 01 18 04 28 00"},
      {"SurroundSound off is written",
       make<qa::SurroundSound>([](auto& m) { m.set_enabled(qa::SurroundSound::OFF); }), "10 02"},
      {"SurroundSound unset enabled is not written",
       make<qa::SurroundSound>([](auto& m) { m.set_enabled(qa::SurroundSound::ENABLED_INVALID); }),
       ""},
      {"SurroundSound dolby present with mode INVALID",
       make<qa::SurroundSound>([](auto& m) {
         // INVALID is the enum's zero value, so mode is not written, but dolby itself is present
         // and goes out as an empty record.
         m.mutable_dolby()->set_mode(qa::DolbySettings::INVALID);
       }),
       "2A 00"},
      {"SurroundSound channel gain and mode",
       make<qa::SurroundSound>([](auto& m) {
         m.set_mode(qa::SurroundSound::DTS);
         // add_volume appends one channel entry; its gain of 0.5 is written as a four-byte float
         // inside that entry.
         auto* v = m.add_volume();
         v->set_channel(qa::SurroundSound::SIDE_RIGHT);
         v->set_gain(0.5f);
       }),
       "0A 07 08 08 15 00 00 00 3F 18 02"},
      {"DTSSettings HX2E gaming room",
       make<qa::DTSSettings>([](auto& m) { m.set_headset_room(qa::DTSSettings::HX2E_GAMING); }),
       "10 0C"},
      {"DTSSettings stereo mode is field 3, speaker room field 4",
       make<qa::DTSSettings>([](auto& m) {
         m.set_speaker_room(qa::DTSSettings::MOVIE);
         m.set_stereo_mode(qa::DTSSettings::HX2E_WIDE);
         m.set_dts_version(qa::DTSSettings::SPEAKER);
       }),
       "08 02 18 0D 20 02"},
      {"Acoustics sidetone steps",
       make<qa::Acoustics>([](auto& m) {
         // Both calls reach the same sidetone sub-message, so channel and steps end up inside one
         // record.
         m.mutable_sidetone()->set_channel(qa::Volume::SIDETONE);
         m.mutable_sidetone()->set_steps(10);
         m.mutable_automatic_noise_reduction()->set_enabled(true);
       }),
       "12 02 08 01 1A 04 18 03 28 0A"},
      {"ElevatedAcoustics endpoint id and equalizer",
       make<qa::ElevatedAcoustics>([](auto& m) {
         m.set_endpoint_id("e");
         m.mutable_equalizer();
       }),
       "0A 00 22 01 65"},

      // Capabilities.
      {"Capabilities all default", make<qa::Capabilities>([](auto&) {}), ""},
      {"Capabilities empty system tray is written",
       make<qa::Capabilities>([](auto& m) { m.mutable_system_tray(); }), "0A 00"},
      {"Capabilities onboard metering",
       make<qa::Capabilities>([](auto& m) { m.set_has_onboard_metering(true); }), "B8 04 01"},
      {"Capabilities empty unified equalizer",
       make<qa::Capabilities>([](auto& m) { m.mutable_unified_equalizer(); }), "CA 01 00"},
      {"Capabilities fields in number order whatever the set order",
       make<qa::Capabilities>([](auto& m) {
         // Set in reverse number order; the case name says output still follows field numbers.
         m.set_has_onboard_metering(true);
         m.set_has_dts(true);
       }),
       "10 01 B8 04 01"},
      {"Capabilities balance mixer inverted",
       make<qa::Capabilities>([](auto& m) {
         // Every sub-message of Capabilities except system_tray has a number above 15, as
         // CapabilitiesNumbersAndFlags pins, so its tag takes two bytes like a scalar's would.
         m.mutable_balance_mixer_in_settings()->set_inverted(true);
       }),
       "CA 02 02 08 01"},
      {"Capabilities empty microphone support",
       make<qa::Capabilities>([](auto& m) { m.mutable_microphone_support(); }), "E2 03 00"},
      {"Capabilities driver depots and endpoint rule",
       make<qa::Capabilities>([](auto& m) {
         // Three sub-messages, each holding one string, are written in field-number order, each
         // with its own length.
         m.mutable_apo_driver_depot()->set_extension("x");
         m.mutable_device_driver_depot()->set_depot("d");
         m.mutable_multi_endpoint()->set_only_for_pid("1");
       }),
       "A2 03 03 0A 01 64 AA 03 03 12 01 78 B2 03 03 1A 01 31"},
      {"Capabilities system tray sidetone control",
       make<qa::Capabilities>([](auto& m) {
         m.mutable_system_tray()->set_has_sidetone_control(true);
         m.set_sync_mic_settings_card_gain_with_system(true);
       }),
       "0A 02 38 01 88 01 01"},

      // Endpoints, sessions and notifications.
      {"AudioEndpoint all default", make<qa::AudioEndpoint>([](auto& m) {
         // Both values are their enums' zero values, so nothing at all is written.
         m.set_flow(qa::AudioEndpoint::FLOW_IN);
         m.set_role(qa::AudioEndpoint::UNKNOWN_ROLE);
       }),
       ""},
      {"AudioEndpoint flow out",
       make<qa::AudioEndpoint>([](auto& m) { m.set_flow(qa::AudioEndpoint::FLOW_OUT); }),
       "10 01"},
      {"AudioEndpoint volume 0.5",
       make<qa::AudioEndpoint>([](auto& m) { m.set_volume(0.5f); }), "1D 00 00 00 3F"},
      {"AudioEndpoint audio id and role",
       make<qa::AudioEndpoint>([](auto& m) {
         m.set_role(qa::AudioEndpoint::BOTH);
         m.set_audio_id("x");
       }),
       "2A 01 78 30 03"},
      {"AudioSession 64-bit process id",
       make<qa::AudioSession>([](auto& m) { m.set_process_id(4294967296ULL); }),
       "30 80 80 80 80 10"},
      {"AudioSession negative session number",
       make<qa::AudioSession>([](auto& m) { m.set_session_number(-1); }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"AudioEndpointList keeps order and the empty endpoint",
       make<qa::AudioEndpointList>([](auto& m) {
         // The second endpoint has no fields set but is still written, after the first, keeping
         // order.
         m.add_audio_endpoint()->set_flow(qa::AudioEndpoint::FLOW_OUT);
         m.add_audio_endpoint();
       }),
       "0A 02 10 01 0A 00"},
      {"AudioVolumeNotification audio id is field 2",
       make<qa::AudioVolumeNotification>([](auto& m) {
         m.set_audio_id("x");
         m.set_muted(true);
       }),
       "12 01 78 20 01"},
      {"AudioSessionNotification instance id",
       make<qa::AudioSessionNotification>([](auto& m) {
         m.set_instance_id("i");
         m.set_volume(1.0f);
       }),
       "12 01 69 1D 00 00 80 3F"},
      {"AudioDeviceNotification removed input for communications",
       make<qa::AudioDeviceNotification>([](auto& m) {
         m.set_message_type(qa::AudioDeviceNotification::DEVICE_REMOVED);
         m.set_flow(qa::AudioDeviceNotification::FLOW_IN);
         // DEVICE_STATE_NOTPRESEN is the value's name as declared; NotableEnumValues pins it at 3.
         m.set_state(qa::AudioDeviceNotification::DEVICE_STATE_NOTPRESEN);
         m.set_role(qa::AudioDeviceNotification::ECOMMUNICATIONS);
       }),
       "08 03 18 01 28 03 30 03"},

      // Mixing.
      {"MixerMic home gate", make<qa::MixerMic>([](auto& m) { m.set_noise_gate(qa::MixerMic::HOME); }),
       "10 01"},
      {"MixerMic gate off is zero bytes",
       make<qa::MixerMic>([](auto& m) { m.set_noise_gate(qa::MixerMic::GATE_DISABLED); }), ""},
      {"MixerMic Information USB and big jack",
       make<qa::MixerMic_Information>([](auto& m) {
         // Two enum values share one packed record, in the order they were added.
         m.add_supported_connection_types(qa::MixerMic_Information::USB);
         m.add_supported_connection_types(qa::MixerMic_Information::BIG_JACK);
       }),
       "0A 02 01 02"},
      {"MixerMic Information a list of the zero value is written",
       make<qa::MixerMic_Information>([](auto& m) {
         // XLR is the zero value; as an element of a packed list it is still written, while a lone
         // enum field at zero would be dropped.
         m.add_supported_connection_types(qa::MixerMic_Information::XLR);
       }),
       "0A 01 00"},
      {"MixerMic Information gate settings",
       make<qa::MixerMic_Information>([](auto& m) {
         m.add_supported_noise_gate_settings(qa::MixerMic::CLEARVOICE);
       }),
       "12 01 06"},
      {"MixingMatrix stream output with an XLR microphone",
       make<qa::MixingMatrix>([](auto& m) {
         auto* out = m.add_outputs();
         out->set_type(qa::MixingMatrix_Output::STREAM);
         // Index 0 is an implicit-presence zero and is not written, while type and routed are.
         out->set_index(0);
         auto* in = out->add_inputs();
         in->set_type(qa::MixingMatrix_Input::XLR_MIC);
         in->set_index(0);
         in->set_routed(true);
       }),
       "0A 08 08 04 2A 04 08 04 18 01"},
      {"MixingMatrix output gain, mute and checksum",
       make<qa::MixingMatrix>([](auto& m) {
         m.set_checksum("c");
         auto* out = m.add_outputs();
         out->set_gain(7);
         out->set_mute(true);
         // add_inputs returns the new element, which only gets mute set; the default type and
         // index stay out of the bytes.
         out->add_inputs()->set_mute(true);
       }),
       "0A 08 18 07 20 01 2A 02 28 01 12 01 63"},
      {"States Output with an empty state",
       make<qa::MixingMatrix_States_Output>([](auto& m) { m.mutable_state(); }), "0A 00"},
      {"MixingMatrix Info negative minimum gain",
       make<qa::MixingMatrix_Info>([](auto& m) { m.set_min_gain(-12); }),
       "10 F4 FF FF FF FF FF FF FF FF 01"},
      {"Mix Info sources",
       make<qa::Mix_Info>([](auto& m) {
         m.set_max_step(10);
         m.set_left_source(qa::Mix_Info::GAME_AUDIO);
         m.set_right_source(qa::Mix_Info::VOICE_AUDIO);
       }),
       "08 0A 10 05 18 06"},
      {"BalanceMixer sources",
       make<qa::BalanceMixer>([](auto& m) {
         // Set right before left; the output order depends only on field numbers.
         m.set_right_source("R");
         m.set_left_source("L");
       }),
       "12 01 4C 1A 01 52"},

      // Headset controls.
      {"ActionsNameList double-tap list has the lower number",
       make<TC::ActionsNameList>([](auto& m) {
         m.add_double_tap_action_name_list(TC::PLAY_PAUSE);
         // Per the case name, double_tap_action_name_list has the lower field number of the two
         // lists.
         m.add_double_tap_action_name_list(TC::VOLUME_UP);
       }),
       "0A 02 02 03"},
      {"BudActionMap right double stride-link",
       make<TC::BudActionMap>([](auto& m) {
         m.set_bud_side(TC::RIGHT);
         m.set_tap_type(TC::DOUBLE);
         m.set_tap_action(TC::TOGGLE_STRIDE_LINK_MODE);
       }),
       "08 01 10 01 18 09"},
      {"BudActionMap left single off is zero bytes",
       make<TC::BudActionMap>([](auto& m) {
         // Every value is its enum's zero, so the message serializes to nothing.
         m.set_bud_side(TC::LEFT);
         m.set_tap_type(TC::SINGLE);
         m.set_tap_action(TC::OFF);
       }),
       ""},
      {"ActionWithBudSideTapTypeMap keeps a duplicate pair",
       make<TC::ActionWithBudSideTapTypeMap>([](auto& m) {
         // actions_map is a repeated message, not a map, so two equal entries are both written.
         for (int i = 0; i < 2; ++i) {
           auto* e = m.add_actions_map();
           e->set_budside_taptype_pair(TC::RIGHT_DOUBLE);
           e->set_tap_action(TC::PLAY_PAUSE);
         }
       }),
       "0A 04 08 03 10 02 0A 04 08 03 10 02"},
      {"ActionWithBudSideTapTypeMap one all-zero entry",
       make<TC::ActionWithBudSideTapTypeMap>([](auto& m) { m.add_actions_map(); }), "0A 00"},
      {"HeadsetTones partially enabled",
       make<qa::HeadsetTones>([](auto& m) { m.set_state(qa::HeadsetTones::PARTIALLY_ENABLED); }),
       "08 02"},
      {"DoNotDisturb off", make<qa::DoNotDisturb>([](auto& m) { m.set_is_donotdisturb_enabled(false); }),
       ""},
      {"HeadsetSonification Info supported sets",
       make<qa::HeadsetSonification_Info>([](auto& m) {
         m.add_supported_sets(qa::HeadsetSonification::TONES_ONLY);
         m.add_supported_sets(qa::HeadsetSonification::ENGLISH_VOICE_2);
       }),
       "0A 02 01 03"},

      // Microphone.
      {"MicGain -3", make<qa::MicGain>([](auto& m) { m.set_gain(-3); }),
       "08 FD FF FF FF FF FF FF FF FF 01"},
      {"MicGain 0", make<qa::MicGain>([](auto& m) { m.set_gain(0); }), ""},
      {"NoiseExposure Info both levels",
       make<qa::NoiseExposure_Info>([](auto& m) {
         m.add_levels(qa::NoiseExposure::LEVEL_85dBA);
         m.add_levels(qa::NoiseExposure::LEVEL_80dBA);
       }),
       "0A 02 01 02"},
      {"NoiseExposure disabled",
       make<qa::NoiseExposure>([](auto& m) { m.set_level(qa::NoiseExposure::DISABLED); }), ""},
      {"NoiseExposureToggle Info on value",
       make<qa::NoiseExposureToggle_Info>([](auto& m) {
         // off_value 0 is not written; only on_value appears.
         m.set_on_value(1);
         m.set_off_value(0);
       }),
       "08 01"},
      {"AiNoiseReduction enabled at high",
       make<qa::AiNoiseReduction>([](auto& m) {
         // The same values as the ai_nr sub-message in the first group, set in the opposite order;
         // the output does not depend on that order.
         m.set_level(qa::AiNoiseReduction::HIGH);
         m.set_state(qa::AiNoiseReduction::ENABLED);
       }),
       "08 02 10 04"},
      {"MicrophonePreset both present and empty",
       make<qa::MicrophonePreset>([](auto& m) {
         // Both sub-messages are present and empty, giving two zero-length records.
         m.mutable_voxarine();
         m.mutable_polar_pattern();
       }),
       "0A 00 12 00"},
      {"MicrophonePreset neither present", make<qa::MicrophonePreset>([](auto&) {}), ""},
      {"MicrophonePreset Info both present and empty",
       make<qa::MicrophonePreset_Info>([](auto& m) {
         m.mutable_polar_pattern();
         m.mutable_voxarine();
       }),
       "0A 00 12 00"},
      {"Microphone Support with the cardioid pattern",
       make<qa::Microphone_Support>([](auto& m) {
         // The polar pattern id is an enum from the microphone file, and the Support element type
         // comes from there too, as MicrophoneTypesAreTheImportedOnes checks.
         m.add_supported_polar_patterns()->set_id(qm::PolarPattern::POLAR_PATTERN_CARDIOID);
       }),
       "0A 02 08 02"},
      {"Microphone Support with an empty microphone mode",
       make<qa::Microphone_Support>([](auto& m) { m.add_supported_microphone_modes(); }),
       "12 00"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop continue after a mismatch, naming each failing case.
    EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Reading: bytes parsed into the type named by its full name, then written
// back.

struct RoundTripCase {
  const char* type;
  const char* inputHex;
  // An empty string here means the parse succeeds and writes nothing, which differs from the null
  // marker.
  const char* outputHex;  // nullptr: the parse must fail
};

TEST(AudioSchema, ParsedBytesAreWrittenBackAsDocumented) {
  // The invalid-UTF-8 cases make protobuf log errors; this capture holds those lines for the
  // test's duration.
  quor::testing::ProtobufLogCapture quiet;
  // Each case parses into a fresh message found by full name and compares the re-serialized bytes.
  // Parsing and writing again puts the encoding into canonical form, so the output may differ from
  // the input in record order, packing and how repeated keys or records are merged.
  const std::vector<RoundTripCase> cases = {
      {"quor.protocol.audio.Capabilities", "", ""},
      {"quor.protocol.audio.AudioEndpoint", "", ""},
      // Unknown numbers are kept and written after every known field.
      {"quor.protocol.audio.Capabilities", "28 01 10 01", "10 01 28 01"},
      {"quor.protocol.audio.Capabilities", "C0 03 01 B8 04 01 10 01", "10 01 B8 04 01 C0 03 01"},
      {"quor.protocol.audio.MixerMic", "08 05", "08 05"},
      {"quor.protocol.audio.TapControl", "08 01", "08 01"},
      {"quor.protocol.audio.Voxarine.Parameters", "50 01 22 00", "22 00 50 01"},
      {"quor.protocol.audio.UnifiedEqualizer.Information", "10 01 08 05", "08 05 10 01"},
      // Open enums keep the numbers they don't name.
      {"quor.protocol.audio.Voxarine.MasterEnable", "08 03", "08 03"},
      {"quor.protocol.audio.Voxarine.NoiseGate", "08 03", "08 03"},
      {"quor.protocol.audio.DTSSettings", "18 05", "18 05"},
      {"quor.protocol.audio.AudioDeviceNotification", "28 07", "28 07"},
      {"quor.protocol.audio.MicLedSupport", "08 05", "08 05"},
      {"quor.protocol.audio.TapControl.ActionsNameList", "12 01 0B", "12 01 0B"},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.Instance",
       "0A 01 03", "0A 01 03"},
      // Packed lists are read unpacked too, and several records append.
      {"quor.protocol.audio.UnifiedEqualizer.Capabilities", "20 01 20 AC 02", "22 03 01 AC 02"},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.Instance",
       "08 03 08 10", "0A 02 03 10"},
      {"quor.protocol.audio.Equalizer", "0D 00 00 80 3F 0D 00 00 00 40",
       "0A 08 00 00 80 3F 00 00 00 40"},
      {"quor.protocol.audio.HaldemarkEqualizer", "08 FF FF FF FF FF FF FF FF FF 01 08 05",
       "0A 0B FF FF FF FF FF FF FF FF FF 01 05"},
      {"quor.protocol.audio.Info.EqInfo", "08 1F 08 80 7D", "0A 03 1F 80 7D"},
      {"quor.protocol.audio.MixerMic.Information", "08 01 08 02", "0A 02 01 02"},
      {"quor.protocol.audio.MixerMic.Information", "0A 01 01 0A 01 02", "0A 02 01 02"},
      {"quor.protocol.audio.TapControl.ActionsNameList", "08 02 08 03", "0A 02 02 03"},
      {"quor.protocol.audio.NoiseExposure.Info", "08 02 0A 01 01", "0A 02 02 01"},
      // Repeated messages keep order and duplicates.
      {"quor.protocol.audio.Voxarine.Blocks", "0A 04 08 08 10 01 0A 02 08 04 0A 04 08 08 10 01",
       "0A 04 08 08 10 01 0A 02 08 04 0A 04 08 08 10 01"},
      {"quor.protocol.audio.SurroundSound", "0A 02 08 01 0A 02 08 01", "0A 02 08 01 0A 02 08 01"},
      {"quor.protocol.audio.AudioEndpointList", "0A 02 10 01 0A 00", "0A 02 10 01 0A 00"},
      {"quor.protocol.audio.TapControl.ActionWithBudSideTapTypeMap",
       "0A 04 08 03 10 02 0A 04 08 03 10 02", "0A 04 08 03 10 02 0A 04 08 03 10 02"},
      // Present but empty sub-messages stay present.
      {"quor.protocol.audio.MixingMatrix.States.Output", "0A 00", "0A 00"},
      {"quor.protocol.audio.MicrophonePreset", "0A 00 12 00", "0A 00 12 00"},
      {"quor.protocol.audio.Volume", "20 00", "20 00"},
      // A second oneof record merges into the present member.
      {"quor.protocol.audio.UnifiedEqualizer.Information", "52 02 0A 00 52 02 0A 00",
       "52 04 0A 00 0A 00"},
      // Map entries: a repeated key replaces, a missing key or value reads as zero.
      {"quor.protocol.audio.UnifiedEqualizer.Configuration",
       "0A 05 08 01 12 01 61 0A 05 08 01 12 01 62", "0A 05 08 01 12 01 62"},
      {"quor.protocol.audio.UnifiedEqualizer.Configuration", "0A 03 12 01 61",
       "0A 05 08 00 12 01 61"},
      {"quor.protocol.audio.UnifiedEqualizer.Capabilities", "12 02 08 07", "12 04 08 07 12 00"},
      // Invalid UTF-8 fails the message and every message that embeds it.
      {"quor.protocol.audio.AudioSessionArrival", "0A 01 FF", nullptr},
      {"quor.protocol.audio.Capabilities.DriverDepotName", "0A 01 FF", nullptr},
      {"quor.protocol.audio.Capabilities", "A2 03 03 0A 01 FF", nullptr},
      {"quor.protocol.audio.BalanceMixer", "12 01 FF", nullptr},
      {"quor.protocol.audio.Capabilities", "CA 02 03 12 01 FF", nullptr},
      {"quor.protocol.audio.UnifiedEqualizer.Configuration", "0A 05 08 01 12 01 FF", nullptr},
      {"quor.protocol.audio.Capabilities", "CA 01 07 12 05 08 01 12 01 FF", nullptr},
      {"quor.protocol.audio.ElevatedAcoustics", "0A 03 2A 01 FF", nullptr},
      {"quor.protocol.audio.AudioDeviceNotification", "12 01 FF", nullptr},
      {"quor.protocol.audio.MixingMatrix", "12 01 FF", nullptr},
      {"quor.protocol.audio.EqualizerList", "0A 03 3A 01 FF", nullptr},
  };
  for (const auto& c : cases) {
    // newMessage returns null for an unknown name, which the assert reports with the type name
    // before any use.
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    // ParseFromString clears the message first and returns false on malformed bytes or invalid
    // UTF-8 in a string field.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed) << c.type << " " << c.inputHex;
      continue;
    }
    ASSERT_TRUE(parsed) << c.type << " " << c.inputHex;
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.outputHex))) << c.type << " " << c.inputHex;
  }
}

// Sub-message and explicit-presence fields read back as present or absent.
struct PresenceCase {
  const char* type;
  const char* inputHex;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// For sub-messages and explicit-presence scalars HasField tells whether the field was in the
// input, even with zero content: Volume step 0 is present while steps is not. For an
// implicit-presence field HasField is true only when the value is non-zero, so MixerMic's
// noise_gate stays absent after a record for a number it does not declare.
TEST(AudioSchema, PresenceSurvivesParsing) {
  const std::vector<PresenceCase> cases = {
      {"quor.protocol.audio.Voxarine.Parameters", "22 00", {"deesser"},
       {"noise_reduction", "noise_gate", "compressor", "depopper", "limiter", "hpf", "eq", "ai_nr"}},
      {"quor.protocol.audio.Voxarine.Parameters", "4A 00", {"ai_nr"}, {"deesser"}},
      {"quor.protocol.audio.Voxarine.Information", "82 01 00", {"eq"},
       {"configuration", "min_noise_reduction", "max_hpf"}},
      {"quor.protocol.audio.Voxarine.Information", "0A 00", {"configuration"}, {"eq"}},
      {"quor.protocol.audio.Volume", "20 00", {"step"}, {"steps"}},
      {"quor.protocol.audio.Volume", "28 00", {"steps"}, {"step"}},
      {"quor.protocol.audio.Volume", "", {}, {"step", "steps"}},
      {"quor.protocol.audio.UnifiedEqualizer.Information", "52 00",
       {"haldemark_advanced_parametric"}, {}},
      {"quor.protocol.audio.UnifiedEqualizer.Information", "08 05", {},
       {"haldemark_advanced_parametric"}},
      {"quor.protocol.audio.SurroundSound", "2A 00", {"dolby"}, {"dts"}},
      {"quor.protocol.audio.Capabilities", "", {},
       {"system_tray", "unified_equalizer", "balance_mixer_in_settings", "device_driver_depot",
        "apo_driver_depot", "multi_endpoint", "microphone_support"}},
      {"quor.protocol.audio.Capabilities", "0A 00", {"system_tray"}, {"unified_equalizer"}},
      {"quor.protocol.audio.MixingMatrix.States.Output", "0A 00", {"state"}, {}},
      {"quor.protocol.audio.MicrophonePreset", "0A 00 12 00", {"voxarine", "polar_pattern"}, {}},
      {"quor.protocol.audio.MicrophonePreset", "", {}, {"voxarine", "polar_pattern"}},
      {"quor.protocol.audio.MixerMic", "08 05", {}, {"noise_gate"}},
  };
  for (const auto& c : cases) {
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    ASSERT_TRUE(m->ParseFromString(fromHex(c.inputHex))) << c.type << " " << c.inputHex;
    const auto* d = m->GetDescriptor();
    const auto* r = m->GetReflection();
    for (const auto& name : c.present) {
      const auto* f = d->FindFieldByName(name);
      // The assert turns a misspelled name in the table into a clear failure instead of a null
      // passed to HasField.
      ASSERT_NE(f, nullptr) << c.type << "." << name;
      EXPECT_TRUE(r->HasField(*m, f)) << c.type << " " << c.inputHex << " " << name;
    }
    for (const auto& name : c.absent) {
      const auto* f = d->FindFieldByName(name);
      ASSERT_NE(f, nullptr) << c.type << "." << name;
      EXPECT_FALSE(r->HasField(*m, f)) << c.type << " " << c.inputHex << " " << name;
    }
  }
}

// Reads the parsed values through the generated accessors rather than reflection.
TEST(AudioSchema, ParsedValuesReadBackThroughTheAccessors) {
  qa::AudioSession session;
  ASSERT_TRUE(session.ParseFromString(fromHex("30 80 80 80 80 10")));
  // 4294967296 is 2^32, one past what 32 bits hold, so an equal read-back shows process_id keeps
  // 64 bits.
  EXPECT_EQ(session.process_id(), 4294967296ULL);

  qa::AudioDeviceNotification notification;
  ASSERT_TRUE(notification.ParseFromString(fromHex("28 07")));
  // The enum is open and keeps the number 7, visible once cast to int.
  EXPECT_EQ(static_cast<int>(notification.state()), 7);

  qa::MixerMic mic;
  ASSERT_TRUE(mic.ParseFromString(fromHex("08 05")));
  // The record is for a number MixerMic does not declare: noise_gate keeps its zero value
  // GATE_DISABLED, and the record lands in the unknown-field set as number 1 with varint 5.
  EXPECT_EQ(mic.noise_gate(), qa::MixerMic::GATE_DISABLED);
  const auto& unknown = mic.GetReflection()->GetUnknownFields(mic);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 1);
  EXPECT_EQ(unknown.field(0).varint(), 5u);

  qa::TapControl_ActionsNameList actions;
  ASSERT_TRUE(actions.ParseFromString(fromHex("12 01 0B")));
  // The one element goes to the single-tap list only, holding 11; the double-tap list stays empty.
  EXPECT_EQ(actions.double_tap_action_name_list_size(), 0);
  ASSERT_EQ(actions.single_tap_action_name_list_size(), 1);
  EXPECT_EQ(static_cast<int>(actions.single_tap_action_name_list(0)), 11);

  qa::Volume volume;
  ASSERT_TRUE(volume.ParseFromString(fromHex("20 00")));
  // step has explicit presence, so has_step is true even for 0, while steps, never sent, stays
  // absent.
  EXPECT_TRUE(volume.has_step());
  EXPECT_EQ(volume.step(), 0);
  EXPECT_FALSE(volume.has_steps());

  qa::Voxarine_Parameters parameters;
  ASSERT_TRUE(parameters.ParseFromString(fromHex("22 00")));
  EXPECT_TRUE(parameters.has_deesser());
  EXPECT_FALSE(parameters.has_depopper());

  qa::UnifiedEqualizer_Information information;
  ASSERT_TRUE(information.ParseFromString(fromHex("52 00")));
  EXPECT_EQ(information.information_case(),
            qa::UnifiedEqualizer_Information::kHaldemarkAdvancedParametric);
  // ParseFromString clears first, so reusing the message drops the oneof member set by the
  // previous parse.
  ASSERT_TRUE(information.ParseFromString(fromHex("08 05")));
  EXPECT_EQ(information.information_case(),
            qa::UnifiedEqualizer_Information::INFORMATION_NOT_SET);
  // Reading an unset oneof member returns its default instance, which has no instances.
  EXPECT_EQ(information.haldemark_advanced_parametric().instances_size(), 0);

  qa::UnifiedEqualizer_Configuration configuration;
  ASSERT_TRUE(configuration.ParseFromString(
      fromHex("0A 05 08 01 12 01 61 0A 05 08 01 12 01 62 0A 02 08 02")));
  // Key 1 arrives twice and keeps its later value; key 2's entry has no value and reads as an
  // empty string, so two entries remain.
  ASSERT_EQ(configuration.active_card_ids_size(), 2);
  EXPECT_EQ(configuration.active_card_ids().at(1), "b");
  EXPECT_EQ(configuration.active_card_ids().at(2), "");

  qa::Voxarine_Blocks blocks;
  ASSERT_TRUE(blocks.ParseFromString(fromHex("0A 02 08 08 0A 02 08 04 0A 02 08 08")));
  // Repeated messages keep order and duplicates: the first and third blocks share a type.
  ASSERT_EQ(blocks.blocks_size(), 3);
  EXPECT_EQ(blocks.blocks(0).type(), qa::Voxarine_Blocks_Block::NOISE_GATE);
  EXPECT_EQ(blocks.blocks(1).type(), qa::Voxarine_Blocks_Block::LIMITER);
  EXPECT_EQ(blocks.blocks(2).type(), qa::Voxarine_Blocks_Block::NOISE_GATE);
}

// Map entries come out in no fixed order, unless deterministic output is
// asked for: then they are sorted by key.
TEST(AudioSchema, DeterministicMapOutputIsSortedByKey) {
  // -1 is inserted between two positive keys; deterministic output sorts by signed key, so -1
  // comes first.
  qa::UnifiedEqualizer_Capabilities caps;
  (*caps.mutable_instance_names())[2] = "b";
  (*caps.mutable_instance_names())[-1] = "z";
  (*caps.mutable_instance_names())[1] = "a";
  std::string bytes;
  {
    // The streams live in their own block because their destructors trim bytes to what was
    // written; bytes is complete only after the block ends.
    pb::io::StringOutputStream stream(&bytes);
    pb::io::CodedOutputStream out(&stream);
    out.SetSerializationDeterministic(true);
    ASSERT_TRUE(caps.SerializeToCodedStream(&out));
  }
  EXPECT_EQ(toHex(bytes),
            toHex(fromHex("12 0E 08 FF FF FF FF FF FF FF FF FF 01 12 01 7A"
                          " 12 05 08 01 12 01 61 12 05 08 02 12 01 62")));

  qa::UnifiedEqualizer_Capabilities back;
  // Plain serialization gives no fixed map order, so only the parsed contents are checked here.
  ASSERT_TRUE(back.ParseFromString(caps.SerializeAsString()));
  EXPECT_EQ(back.instance_names_size(), 3);
  EXPECT_EQ(back.instance_names().at(-1), "z");
}

// Writing invalid UTF-8 is not refused: the bytes go out as they are and
// protobuf's log names the field.
TEST(AudioSchema, InvalidUtf8IsWrittenAndLogged) {
  quor::testing::ProtobufLogCapture capture;
  qa::Capabilities caps;
  caps.mutable_device_driver_depot()->set_depot(std::string("\xFF", 1));
  EXPECT_EQ(serializedHex(caps), "A2 03 03 0A 01 FF");
  bool named = false;
  for (const auto& line : quor::testing::ProtobufLogCapture::captured())
    if (line.find("quor.protocol.audio.Capabilities.DriverDepotName.depot") != std::string::npos)
      named = true;
  EXPECT_TRUE(named);

  qa::Capabilities back;
  // Parsing those bytes fails, so a message written this way cannot be read back.
  EXPECT_FALSE(back.ParseFromString(caps.SerializeAsString()));
}

// ---------------------------------------------------------------------------
// Descriptor shape: what the per-file counts do not pin down.

TEST(AudioSchema, TopLevelMessagesInFileOrder) {
  // The top-level messages in declaration order, which message_type(i) reports.
  const std::vector<std::string> expected = {
      "Capabilities", "Acoustics", "AutomaticNoiseReduction", "Voxarine", "UnifiedEqualizer",
      "Equalizer", "ProEqualizer", "HaldemarkEqualizer", "HaldemarkProEQ", "ElevatedAcoustics",
      "EqualizerList", "Info", "Volume", "SurroundSound", "DTSSettings", "DolbySettings",
      "AudioEndpoint", "AudioEndpointList", "AudioSession", "AudioSessionList",
      "AudioVolumeNotification", "AudioSessionNotification", "AudioSessionArrival",
      "AudioDeviceNotification", "AudioPlayerState", "Mix", "Molding", "DoNotDisturb",
      "TapControl", "MixingMatrix", "MixerMic", "HeadsetTones", "BalanceMixer", "Microphone",
      "MicLedSupport", "HeadsetSonification", "MicGain", "BasePowerMode", "NoiseExposure",
      "NoiseExposureToggle", "AiNoiseReduction", "MicrophonePreset"};
  const auto* file = audioFile();
  ASSERT_NE(file, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < file->message_type_count(); ++i) names.push_back(file->message_type(i)->name());
  EXPECT_EQ(names, expected);
  // No enum is declared at file level; every enum of the schema is nested in a message.
  EXPECT_EQ(file->enum_type_count(), 0);
}

struct NestedOrder {
  const char* message;
  std::vector<std::string> messages;
  std::vector<std::string> enums;
};

TEST(AudioSchema, NestedTypesInDeclarationOrder) {
  // Nested messages and enums per message in declaration order; map entry types appear among the
  // nested messages, named after their map field.
  const std::vector<NestedOrder> cases = {
      {"quor.protocol.audio.Capabilities", {"SystemTray", "DriverDepotName", "MultiEndpoint"}, {}},
      {"quor.protocol.audio.Voxarine",
       {"MasterEnable", "NoiseReduction", "NoiseGate", "Compressor", "BandReduction", "Limiter",
        "HighPassFilter", "Blocks", "Parameters", "Information"},
       {"State"}},
      {"quor.protocol.audio.UnifiedEqualizer",
       {"Configuration", "Capabilities", "Information", "Parameter", "Setting"},
       {"EqualizerType"}},
      {"quor.protocol.audio.UnifiedEqualizer.Configuration", {"ActiveCardIdsEntry"}, {}},
      {"quor.protocol.audio.UnifiedEqualizer.Capabilities", {"InstanceNamesEntry"}, {}},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric",
       {"Instance"}, {"AudioPath"}},
      {"quor.protocol.audio.Equalizer", {}, {"Device", "Type"}},
      {"quor.protocol.audio.HaldemarkProEQ", {}, {"Device", "Type"}},
      {"quor.protocol.audio.SurroundSound", {"ChannelVolume"}, {"Channel", "Mode", "Enabled"}},
      {"quor.protocol.audio.DTSSettings", {},
       {"DTSVersion", "HeadsetRoomPreset", "SpeakerRoomPreset", "StereoMode"}},
      {"quor.protocol.audio.AudioEndpoint", {}, {"Flow", "Role"}},
      {"quor.protocol.audio.AudioDeviceNotification", {}, {"Type", "Flow", "State", "Role"}},
      {"quor.protocol.audio.MixingMatrix", {"Info", "States", "Input", "Output"}, {}},
      {"quor.protocol.audio.MixingMatrix.States", {"State", "Output"}, {}},
      {"quor.protocol.audio.MixerMic", {"Information"}, {"NoiseGateSetting"}},
      {"quor.protocol.audio.TapControl",
       {"ActionsNameList", "BudActionMap", "ActionWithBudSideTapType",
        "ActionWithBudSideTapTypeMap"},
       {"BudSide", "TapType", "TapActions", "BudSideTapTypePair"}},
      {"quor.protocol.audio.AiNoiseReduction", {}, {"State", "Level"}},
  };
  for (const auto& c : cases) {
    // FindMessageTypeByName takes the full dotted name, with nested types joined by dots.
    const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr) << c.message;
    std::vector<std::string> messages;
    for (int i = 0; i < d->nested_type_count(); ++i) messages.push_back(d->nested_type(i)->name());
    std::vector<std::string> enums;
    for (int i = 0; i < d->enum_type_count(); ++i) enums.push_back(d->enum_type(i)->name());
    EXPECT_EQ(messages, c.messages) << c.message;
    EXPECT_EQ(enums, c.enums) << c.message;
  }
}

// The only options in the file are the two map-entry markers; every message
// lists its fields in ascending number order.
TEST(AudioSchema, NoOptionsAndFieldsInNumberOrder) {
  const auto* file = audioFile();
  ASSERT_NE(file, nullptr);
  // ByteSizeLong of 0 means no file option is set at all.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);
  auto checkEnum = [](const pb::EnumDescriptor* e) {
    EXPECT_EQ(e->options().ByteSizeLong(), 0u) << e->full_name();
    for (int i = 0; i < e->value_count(); ++i)
      EXPECT_EQ(e->value(i)->options().ByteSizeLong(), 0u) << e->value(i)->full_name();
  };
  int mapEntries = 0;
  forEachMessage([&](const pb::Descriptor* d) {
    // A map entry type must carry the map_entry option and nothing else, so its serialized options
    // must equal a MessageOptions with only map_entry set.
    if (d->options().map_entry()) {
      ++mapEntries;
      pb::MessageOptions onlyMarker;
      onlyMarker.set_map_entry(true);
      EXPECT_EQ(d->options().SerializeAsString(), onlyMarker.SerializeAsString()) << d->full_name();
    } else {
      EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->full_name();
    }
    EXPECT_EQ(d->reserved_range_count(), 0) << d->full_name();
    EXPECT_EQ(d->reserved_name_count(), 0) << d->full_name();
    EXPECT_EQ(d->extension_range_count(), 0) << d->full_name();
    for (int i = 0; i < d->field_count(); ++i) {
      EXPECT_EQ(d->field(i)->options().ByteSizeLong(), 0u) << d->field(i)->full_name();
      if (i > 0) {
        // Declaration order must follow ascending field numbers; strict less-than is used because
        // a valid descriptor never holds two equal numbers.
        EXPECT_LT(d->field(i - 1)->number(), d->field(i)->number()) << d->full_name();
      }
    }
    // Enums are only reached through their messages, which is enough since no enum sits at file
    // level.
    for (int i = 0; i < d->enum_type_count(); ++i) checkEnum(d->enum_type(i));
  });
  // The two entries match the two maps that TwoMapsFromInt32ToString finds.
  EXPECT_EQ(mapEntries, 2);
}

TEST(AudioSchema, ExplicitPresenceOnExactlyTheListedFields) {
  const std::set<std::string> expected = {
      "quor.protocol.audio.Voxarine.Parameters.noise_reduction",
      "quor.protocol.audio.Voxarine.Parameters.noise_gate",
      "quor.protocol.audio.Voxarine.Parameters.compressor",
      "quor.protocol.audio.Voxarine.Parameters.deesser",
      "quor.protocol.audio.Voxarine.Parameters.depopper",
      "quor.protocol.audio.Voxarine.Parameters.limiter",
      "quor.protocol.audio.Voxarine.Parameters.hpf",
      "quor.protocol.audio.Voxarine.Parameters.eq",
      "quor.protocol.audio.Voxarine.Parameters.ai_nr",
      "quor.protocol.audio.Voxarine.Information.min_noise_reduction",
      "quor.protocol.audio.Voxarine.Information.max_noise_reduction",
      "quor.protocol.audio.Voxarine.Information.min_noise_gate",
      "quor.protocol.audio.Voxarine.Information.max_noise_gate",
      "quor.protocol.audio.Voxarine.Information.min_compressor",
      "quor.protocol.audio.Voxarine.Information.max_compressor",
      "quor.protocol.audio.Voxarine.Information.min_deesser",
      "quor.protocol.audio.Voxarine.Information.max_deesser",
      "quor.protocol.audio.Voxarine.Information.min_depopper",
      "quor.protocol.audio.Voxarine.Information.max_depopper",
      "quor.protocol.audio.Voxarine.Information.min_limiter",
      "quor.protocol.audio.Voxarine.Information.max_limiter",
      "quor.protocol.audio.Voxarine.Information.min_hpf",
      "quor.protocol.audio.Voxarine.Information.max_hpf",
      "quor.protocol.audio.Voxarine.Information.eq",
      "quor.protocol.audio.Volume.step",
      "quor.protocol.audio.Volume.steps",
  };
  std::set<std::string> found;
  forEachField([&](const pb::FieldDescriptor* f) {
    // has_optional_keyword marks fields declared with optional; the checks below require each to
    // sit in a synthetic oneof named after the field with a leading underscore, which is how
    // proto3 gives such fields presence.
    if (!f->has_optional_keyword()) return;
    found.insert(f->full_name());
    const auto* oneof = f->containing_oneof();
    ASSERT_NE(oneof, nullptr) << f->full_name();
    EXPECT_TRUE(oneof->is_synthetic()) << f->full_name();
    EXPECT_EQ(oneof->name(), "_" + f->name());
  });
  EXPECT_EQ(found, expected);
}

TEST(AudioSchema, OneRealOneofWithOneMember) {
  std::vector<std::string> oneofs;
  forEachMessage([&](const pb::Descriptor* d) {
    // real_oneof_decl_count leaves out synthetic oneofs, which protobuf places after the real
    // ones, so the first indexes of oneof_decl are exactly the real oneofs.
    for (int i = 0; i < d->real_oneof_decl_count(); ++i) oneofs.push_back(d->oneof_decl(i)->full_name());
  });
  ASSERT_EQ(oneofs, std::vector<std::string>{"quor.protocol.audio.UnifiedEqualizer.Information.information"});
  const auto* info = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(
      "quor.protocol.audio.UnifiedEqualizer.Information");
  const auto* oneof = info->FindOneofByName("information");
  ASSERT_EQ(oneof->field_count(), 1);
  EXPECT_EQ(oneof->field(0)->name(), "haldemark_advanced_parametric");
  EXPECT_EQ(oneof->field(0)->number(), 10);
  // Field 1 of Information, its type, lies outside the oneof, which is why setting only the type
  // leaves information_case unset.
  EXPECT_EQ(info->FindFieldByNumber(1)->containing_oneof(), nullptr);
}

TEST(AudioSchema, TwoMapsFromInt32ToString) {
  std::set<std::string> maps;
  forEachField([&](const pb::FieldDescriptor* f) {
    if (!f->is_map()) return;
    // The set pairs each map field with its entry type, so a wrong pairing shows up in the
    // comparison.
    maps.insert(f->full_name() + " -> " + f->message_type()->full_name());
    EXPECT_EQ(f->message_type()->map_key()->type(), pb::FieldDescriptor::TYPE_INT32);
    EXPECT_EQ(f->message_type()->map_value()->type(), pb::FieldDescriptor::TYPE_STRING);
  });
  EXPECT_EQ(maps, (std::set<std::string>{
                      "quor.protocol.audio.UnifiedEqualizer.Configuration.active_card_ids -> "
                      "quor.protocol.audio.UnifiedEqualizer.Configuration.ActiveCardIdsEntry",
                      "quor.protocol.audio.UnifiedEqualizer.Capabilities.instance_names -> "
                      "quor.protocol.audio.UnifiedEqualizer.Capabilities.InstanceNamesEntry",
                  }));
}

// Every repeated scalar or enum field of the file, and each one packed.
TEST(AudioSchema, FifteenPackedLists) {
  const std::set<std::string> expected = {
      "quor.protocol.audio.UnifiedEqualizer.Capabilities.unsupported_instances",
      "quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.Instance."
      "audio_paths",
      "quor.protocol.audio.UnifiedEqualizer.Parameter.data",
      "quor.protocol.audio.Equalizer.simple",
      "quor.protocol.audio.Equalizer.advanced",
      "quor.protocol.audio.ProEqualizer.bands",
      "quor.protocol.audio.HaldemarkEqualizer.gains",
      "quor.protocol.audio.HaldemarkProEQ.gains",
      "quor.protocol.audio.Info.EqInfo.bands_hertz",
      "quor.protocol.audio.MixerMic.Information.supported_connection_types",
      "quor.protocol.audio.MixerMic.Information.supported_noise_gate_settings",
      "quor.protocol.audio.TapControl.ActionsNameList.double_tap_action_name_list",
      "quor.protocol.audio.TapControl.ActionsNameList.single_tap_action_name_list",
      "quor.protocol.audio.HeadsetSonification.Info.supported_sets",
      "quor.protocol.audio.NoiseExposure.Info.levels",
  };
  std::set<std::string> found;
  forEachField([&](const pb::FieldDescriptor* f) {
    // Keeps only repeated scalar and enum fields: message and string lists, bytes included since
    // they share CPPTYPE_STRING, cannot be packed.
    if (!f->is_repeated() || f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE ||
        f->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING)
      return;
    found.insert(f->full_name());
    // In proto3 these fields are packed unless a field option says otherwise, and
    // NoOptionsAndFieldsInNumberOrder forbids field options.
    EXPECT_TRUE(f->is_packed()) << f->full_name();
  });
  EXPECT_EQ(found, expected);
}

// The four types taken from the microphone file, where the audio file uses them.
TEST(AudioSchema, MicrophoneTypesAreTheImportedOnes) {
  struct Case {
    const char* field;
    const char* type;
    bool repeated;
  };
  const std::vector<Case> cases = {
      {"quor.protocol.audio.Microphone.Support.supported_polar_patterns",
       "quor.protocol.microphone.PolarPattern.Support", true},
      {"quor.protocol.audio.Microphone.Support.supported_microphone_modes",
       "quor.protocol.microphone.MicMode.Support", true},
      {"quor.protocol.audio.MicrophonePreset.polar_pattern", "quor.protocol.microphone.PolarPattern",
       false},
      {"quor.protocol.audio.MicrophonePreset.Info.polar_pattern",
       "quor.protocol.microphone.PolarPattern.Info", false},
  };
  int crossFile = 0;
  forEachField([&](const pb::FieldDescriptor* f) {
    // Counts fields whose message type is defined in another file; requiring exactly four means no
    // other field uses an imported type.
    if (f->message_type() != nullptr && f->message_type()->file() != audioFile()) ++crossFile;
  });
  EXPECT_EQ(crossFile, static_cast<int>(cases.size()));
  for (const auto& c : cases) {
    // FindFieldByName takes the field's full name, message path included.
    const auto* f = pb::DescriptorPool::generated_pool()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    ASSERT_NE(f->message_type(), nullptr) << c.field;
    EXPECT_EQ(f->message_type()->full_name(), c.type) << c.field;
    EXPECT_EQ(f->message_type()->file()->name(), "quor/protocol/microphone.proto") << c.field;
    EXPECT_EQ(f->is_repeated(), c.repeated) << c.field;
  }
}

// Capabilities: the numbers it declares, its seven sub-messages, and bool
// flags everywhere else.
TEST(AudioSchema, CapabilitiesNumbersAndFlags) {
  const auto* d = qa::Capabilities::descriptor();
  std::set<int> expectedNumbers;
  // The ranges are inclusive: {1, 4} gives 1, 2, 3 and 4. Together they make 50 numbers, so
  // Capabilities has exactly 50 fields, seven sub-messages and 43 bool flags, and numbers such as
  // 5 to 9 or 14 are unused.
  for (auto [from, to] : std::vector<std::pair<int, int>>{
           {1, 4}, {10, 13}, {15, 17}, {20, 26}, {30, 36}, {40, 46}, {50, 55}, {60, 71}})
    for (int n = from; n <= to; ++n) expectedNumbers.insert(n);
  const std::set<int> subMessages = {1, 25, 41, 52, 53, 54, 60};
  std::set<int> numbers;
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    numbers.insert(f->number());
    EXPECT_FALSE(f->is_repeated()) << f->name();
    if (subMessages.count(f->number()) != 0)
      EXPECT_EQ(f->type(), pb::FieldDescriptor::TYPE_MESSAGE) << f->name();
    else
      EXPECT_EQ(f->type(), pb::FieldDescriptor::TYPE_BOOL) << f->name();
  }
  EXPECT_EQ(numbers, expectedNumbers);
}

// Enum values whose names or numbers are easy to get wrong.
TEST(AudioSchema, NotableEnumValues) {
  struct Case {
    const char* enumName;
    const char* value;
    int number;
  };
  // The same value name can carry different numbers in different enums: FLOW_IN is 1 in the
  // notification's Flow but 0 in the endpoint's, and TRS and VELM_GAME differ between input and
  // output types, so values cannot be converted between these enums by number.
  const std::vector<Case> cases = {
      {"quor.protocol.audio.AudioDeviceNotification.State", "DEVICE_STATE_NOTPRESEN", 3},
      {"quor.protocol.audio.AudioDeviceNotification.State", "DEVICE_STATE_UNPLUGGED", 4},
      {"quor.protocol.audio.AudioDeviceNotification.Flow", "FLOW_IN", 1},
      {"quor.protocol.audio.AudioDeviceNotification.Flow", "FLOW_OUT", 2},
      {"quor.protocol.audio.AudioEndpoint.Flow", "FLOW_IN", 0},
      {"quor.protocol.audio.AudioEndpoint.Flow", "FLOW_OUT", 1},
      {"quor.protocol.audio.NoiseExposure.Level", "LEVEL_85dBA", 1},
      {"quor.protocol.audio.NoiseExposure.Level", "LEVEL_80dBA", 2},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.AudioPath",
       "VOICE_IN", 4},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.AudioPath",
       "STREAM_OUT", 8},
      {"quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.AudioPath",
       "BT_IN", 16},
      {"quor.protocol.audio.DTSSettings.HeadsetRoomPreset", "SIGNATURE_STUDIO", 3},
      {"quor.protocol.audio.DTSSettings.HeadsetRoomPreset", "HX2E_ENTERTAINMENT", 11},
      {"quor.protocol.audio.DTSSettings.StereoMode", "SS_WIDE", 2},
      {"quor.protocol.audio.DTSSettings.StereoMode", "HX2E_OFF", 11},
      {"quor.protocol.audio.DTSSettings.StereoMode", "HX2E_TRADITIONAL", 14},
      {"quor.protocol.audio.MixingMatrix.Input.Type", "TRS", 3},
      {"quor.protocol.audio.MixingMatrix.Output.Type", "TRS", 5},
      {"quor.protocol.audio.MixingMatrix.Input.Type", "VELM_GAME", 12},
      {"quor.protocol.audio.MixingMatrix.Output.Type", "VELM_GAME", 13},
      {"quor.protocol.audio.MixingMatrix.Input.Type", "GENERIC_GAME_AUDIO", 13},
      {"quor.protocol.audio.Equalizer.Type", "INVALID", 0},
      {"quor.protocol.audio.ProEqualizer.Type", "INVALID", 0},
      {"quor.protocol.audio.HaldemarkEqualizer.Type", "INVALID_TYPE", 0},
      {"quor.protocol.audio.HaldemarkProEQ.Type", "INVALID_TYPE", 0},
      {"quor.protocol.audio.HaldemarkProEQ.Type", "ONBOARD", 2},
      {"quor.protocol.audio.Equalizer.Device", "SPEAKER", 2},
      {"quor.protocol.audio.MixerMic.Information.ConnectionType", "XLR", 0},
      {"quor.protocol.audio.MixerMic.NoiseGateSetting", "GATE_DISABLED", 0},
      {"quor.protocol.audio.MixerMic.NoiseGateSetting", "CLEARVOICE", 6},
      {"quor.protocol.audio.TapControl.BudSideTapTypePair", "RIGHT_SINGLE", 2},
      {"quor.protocol.audio.TapControl.TapActions", "TOGGLE_BLUETOOTH_GAMING_MODE", 10},
      {"quor.protocol.audio.SurroundSound.Enabled", "OFF", 2},
      {"quor.protocol.audio.AiNoiseReduction.Level", "OFF", 1},
      {"quor.protocol.audio.HeadsetTones.State", "DISABLED", 0},
      {"quor.protocol.audio.Voxarine.Blocks.Block.Type", "AI_DENOISER", 10},
  };
  for (const auto& c : cases) {
    const auto* e = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(c.enumName);
    ASSERT_NE(e, nullptr) << c.enumName;
    const auto* v = e->FindValueByName(c.value);
    ASSERT_NE(v, nullptr) << c.enumName << "." << c.value;
    EXPECT_EQ(v->number(), c.number) << c.enumName << "." << c.value;
  }
  // Two enums whose numbers leave gaps: nothing between the plain and the
  // HX2E values, and only powers of two for the audio paths.
  const auto* room = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(
      "quor.protocol.audio.DTSSettings.HeadsetRoomPreset");
  ASSERT_NE(room, nullptr);
  // A value added anywhere in this enum, gap included, changes this count of seven.
  EXPECT_EQ(room->value_count(), 7);
  const auto* paths = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(
      "quor.protocol.audio.UnifiedEqualizer.Information.HaldemarkAdvancedParametric.AudioPath");
  ASSERT_NE(paths, nullptr);
  // Six values in all, with the three powers of two checked above among them.
  EXPECT_EQ(paths->value_count(), 6);
}

}  // namespace
