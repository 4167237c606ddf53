/*
 * Checks that the generated C++ classes for the microphone protobuf schema encode, decode, merge
 * and describe themselves as the literal wire bytes and names below say. Build tests fill messages
 * through generated setters and compare the serialized bytes, in hex, with literal strings.
 * Round-trip tests go the other way: they look a type up by its full name, parse bytes, and write
 * the result back. A log capture object collects protobuf's log lines, so the UTF-8 test can check
 * which field a failure names. The last test walks the file descriptor to pin declaration order,
 * names, enum values and the few structural exceptions that bytes alone cannot show.
 */
#include "quor/protocol/microphone.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace mic = quor::protocol::microphone;
using quor::testing::BuildCase;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::serializedHex;
using quor::testing::toHex;

// Builds each case and compares the message's serialized hex with the expected string. The
// expected string goes through fromHex and then toHex, so it is compared in the same hex form
// serializedHex produces, whatever spacing the literal uses. Each failure carries the case name,
// and EXPECT_EQ lets the remaining cases run after one mismatch.
void expectBuiltBytes(const std::vector<BuildCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

// True when any captured protobuf log line contains text as a substring. It scans the whole
// captured list, so callers clear that list first; otherwise a line left by an earlier step could
// match.
bool logMentions(const std::string& text) {
  const auto& lines = quor::testing::ProtobufLogCapture::captured();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Every field of every message, each set to a value of its own so that two
// fields that traded numbers would show. A float field numbered n holds n.0,
// written as the tag byte and these little-endian bytes:
//   1.0 00 00 80 3F   2.0 00 00 00 40   3.0 00 00 40 40   4.0 00 00 80 40
//   5.0 00 00 A0 40   6.0 00 00 C0 40   7.0 00 00 E0 40   8.0 00 00 00 41
//   9.0 00 00 10 41  10.0 00 00 20 41  11.0 00 00 30 41  12.0 00 00 40 41
//  13.0 00 00 50 41
// Sub-messages are taken through references of the expected type, so a field
// of the wrong message type does not compile. Where a message holds several
// bools, an enclosing message's row sets one of them alone.
TEST(MicrophoneSchema, EveryFieldIsWrittenUnderItsNumberAndWireType) {
  const std::vector<BuildCase> cases = {
      // Device, gain, pattern, capture and meter records.
      {"Settings", make<mic::Settings>([](auto& m) {
         // Each tag byte is field number times eight plus wire type. So 08, 10 and 18 are fields 1
         // to 3 as varints, 22 is field 4 length-delimited (4·8+2 = 34 = 0x22), and 30 is field 6
         // as a varint. All three flags are true here, so the next two rows set them apart to show
         // which number each setter owns.
         m.set_aqua_vox_enabled(true);
         m.set_aqua_vox_2_enabled(true);
         m.set_quor_voice_enabled(true);
         // polar_pattern is field 4. Its two-byte body 08 02 is the Support message's field 1
         // holding CARDIOID, which the descriptor test pins at value 2.
         mic::PolarPattern_Support& pattern = *m.mutable_polar_pattern();
         pattern.set_id(mic::PolarPattern::POLAR_PATTERN_CARDIOID);
         // microphone_gain is field 5 with a five-byte body: tag 0D (field 1, wire type 5, 32-bit)
         // followed by the four float bytes of 1.0.
         mic::MicrophoneGain& gain = *m.mutable_microphone_gain();
         gain.set_gain(1.0f);
         m.set_automatic_gain_control(true);
       }),
       "08 01 10 01 18 01 22 02 08 02 2A 05 0D 00 00 80 3F 30 01"},
      {"Settings, second voice flag and gain control alone",
       make<mic::Settings>([](auto& m) {
         // automatic_gain_control goes with both single-flag rows at its fixed field 6 (30 01), so
         // the first tag byte alone shows which voice flag was written.
         m.set_aqua_vox_2_enabled(true);
         m.set_automatic_gain_control(true);
       }),
       "10 01 30 01"},
      {"Settings, voice flags three and one alone", make<mic::Settings>([](auto& m) {
         m.set_quor_voice_enabled(true);
         m.set_automatic_gain_control(true);
       }),
       "18 01 30 01"},
      {"EndpointDescription", make<mic::EndpointDescription>([](auto& m) {
         // Strings are wire type 2: 0A 01 61 is field 1, length 1, then the single byte of "a". If
         // any two of the four string fields traded numbers, their letters would change places.
         m.set_name("a");
         m.set_source_id("b");
         m.set_tag("c");
         m.set_slot_prefix("d");
       }),
       "0A 01 61 12 01 62 1A 01 63 22 01 64"},
      {"PlaybackInfo", make<mic::PlaybackInfo>([](auto& m) {
         // EMPTY_FILE is 3 in PlaybackInfo.Result, so the enum writes as varint 03 under field 1.
         m.set_state(mic::PlaybackInfo::EMPTY_FILE);
       }),
       "08 03"},
      {"RecordPlayback", make<mic::RecordPlayback>([](auto& m) {
         // Enums and bools are varints, the two floats use wire type 5 (tags 1D and 25), and path
         // is a string at field 5 (2A). result at field 7 takes the PlaybackInfo.Result enum;
         // INVALID_FILE writes as 02 under tag 38.
         m.set_action(mic::RecordPlayback::LOAD);
         m.set_state(mic::RecordPlayback::PLAYING);
         m.set_length(3.0f);
         m.set_offset(4.0f);
         m.set_path("p");
         m.set_sampler_mode(true);
         m.set_result(mic::PlaybackInfo::INVALID_FILE);
       }),
       "08 06 10 03 1D 00 00 40 40 25 00 00 80 40 2A 01 70 30 01 38 02"},
      {"MicrophoneSettings", make<mic::MicrophoneSettings>([](auto& m) {
         // AUTOMATIC is 8, which gives the inner pair 08 08: the tag of field 1, then the value.
         mic::PolarPattern_Support& pattern = *m.mutable_polar_pattern();
         pattern.set_id(mic::PolarPattern::POLAR_PATTERN_AUTOMATIC);
       }),
       "0A 02 08 08"},
      {"PolarPattern", make<mic::PolarPattern>([](auto& m) {
         // Each map entry is written as a field-1 record whose body holds the key as field 1 and
         // the Data value as field 2. Here that is 0A 06, then 08 07 for key 7, then 12 02 08 04
         // for a Data whose type is OMNI (4). active_pattern follows as field 2 of PolarPattern
         // (10 07).
         mic::PolarPattern_Data& data = (*m.mutable_data())[7];
         data.set_type(mic::PolarPattern::POLAR_PATTERN_OMNI);
         m.set_active_pattern(mic::PolarPattern::POLAR_PATTERN_SUPERCARDIOID);
       }),
       "0A 06 08 07 12 02 08 04 10 07"},
      {"PolarPattern.View", make<mic::PolarPattern_View>([](auto& m) {
         m.set_db_at_min(1.0f);
         m.set_db_at_max(2.0f);
         m.set_max_magnitude(3);
         // vector_magnitudes is packed: one tag 22 and length 3 cover both values. 300 needs two
         // varint bytes, AC 02, because 300 = 2·128 + 44 and the first byte carries the
         // continuation bit (0x2C | 0x80 = 0xAC).
         m.add_vector_magnitudes(4);
         m.add_vector_magnitudes(300);
         m.set_direction_index(5);
       }),
       "0D 00 00 80 3F 15 00 00 00 40 18 03 22 03 04 AC 02 28 05"},
      {"PolarPattern.Info", make<mic::PolarPattern_Info>([](auto& m) {
         m.set_min_value(1);
         m.set_max_value(2);
         m.set_min_direction(3);
         m.set_max_direction(4);
       }),
       "08 01 10 02 18 03 20 04"},
      {"PolarPattern.Data", make<mic::PolarPattern_Data>([](auto& m) {
         // view is field 4 and holds only max_magnitude, which is field 3 of View. Its body 18 03
         // therefore repeats the byte pair of the parent's direction, and only the 22 02 in front
         // tells them apart.
         m.set_type(mic::PolarPattern::POLAR_PATTERN_OMNI);
         m.set_value(2);
         m.set_direction(3);
         mic::PolarPattern_View& view = *m.mutable_view();
         view.set_max_magnitude(3);
       }),
       "08 04 10 02 18 03 22 02 18 03"},
      {"Device", make<mic::Device>([](auto& m) {
         // Device puts polar_pattern at 1 and mic_mode at 2, unlike Settings, where the pattern is
         // field 4. id is a string at field 3 (1A 01 78).
         mic::PolarPattern_Support& pattern = *m.mutable_polar_pattern();
         pattern.set_id(mic::PolarPattern::POLAR_PATTERN_STEREO);
         mic::MicMode_Support& mode = *m.mutable_mic_mode();
         mode.set_id(mic::MicMode::HEADPHONE_LEVEL);
         m.set_id("x");
       }),
       "0A 02 08 01 12 02 08 02 1A 01 78"},
      {"MicMode.Support", make<mic::MicMode_Support>([](auto& m) {
         m.set_id(mic::MicMode::BLEND);
       }),
       "08 03"},
      {"ReferenceGain", make<mic::ReferenceGain>([](auto& m) {
         // owning_card_id is a string at field 1 and gain a float at field 2 (tag 15), the same
         // layout as the AGC record below but with a different type at field 2.
         m.set_owning_card_id("c");
         m.set_gain(2.0f);
       }),
       "0A 01 63 15 00 00 00 40"},
      {"ReferenceAutomaticGainControl", make<mic::ReferenceAutomaticGainControl>([](auto& m) {
         m.set_owning_card_id("c");
         m.set_automatic_gain_control(true);
       }),
       "0A 01 63 10 01"},
      {"OnboardMicTest", make<mic::OnboardMicTest>([](auto& m) {
         // READY_FOR_HOST_PLAYBACK is value 8 of OnboardMicTest.State, so it writes 08 08.
         m.set_state(mic::OnboardMicTest::READY_FOR_HOST_PLAYBACK);
       }),
       "08 08"},
      {"Meter", make<mic::Meter>([](auto& m) {
         m.set_endpoint_id("e");
         m.set_enabled(true);
       }),
       "0A 01 65 10 01"},
      {"Meter.Watch", make<mic::Meter_Watch>([](auto& m) {
         // Ten flags at fields 2 to 11 follow endpoint_id. The descriptor test below ties each one
         // to the Meter.Data.Type value one below its field number.
         m.set_endpoint_id("e");
         m.set_input_enabled(true);
         m.set_output_enabled(true);
         m.set_gating_gain_enabled(true);
         m.set_compressor_gain_enabled(true);
         m.set_limiter_input_enabled(true);
         m.set_limiter_output_enabled(true);
         m.set_expander_gain_enabled(true);
         m.set_deesser_gain_enabled(true);
         m.set_depopper_gain_enabled(true);
         m.set_denoiser_noise_enabled(true);
       }),
       "0A 01 65 10 01 18 01 20 01 28 01 30 01 38 01 40 01 48 01 50 01 58 01"},
      {"Meter.Data", make<mic::Meter_Data>([](auto& m) {
         // DENOISER_NOISE is 10, written as 0A. average and peak are floats at fields 2 and 3.
         m.set_type(mic::Meter_Data::DENOISER_NOISE);
         m.set_average(2.0f);
         m.set_peak(3.0f);
       }),
       "08 0A 15 00 00 00 40 1D 00 00 40 40"},
      {"Meter.Range", make<mic::Meter_Range>([](auto& m) {
         // Field 1 of Range takes the same Meter.Data.Type enum, so LIMITER_OUTPUT writes as 06.
         // Four floats follow at fields 2 to 5.
         m.set_type(mic::Meter_Data::LIMITER_OUTPUT);
         m.set_min(2.0f);
         m.set_max(3.0f);
         m.set_warn_level(4.0f);
         m.set_alert_level(5.0f);
       }),
       "08 06 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40"},
      {"Meter.Info keeps order and writes a default element", make<mic::Meter_Info>([](auto& m) {
         // ranges is a repeated message field, not packed. Each element gets its own 0A tag in the
         // order added, and the second, default element still writes as 0A 00.
         mic::Meter_Range& first = *m.add_ranges();
         first.set_min(2.0f);
         m.add_ranges();
       }),
       "0A 05 15 00 00 00 40 0A 00"},

      // First voice-processing chain.
      {"VoiceEQ.Band", make<mic::VoiceEQ_Band>([](auto& m) {
         m.set_frequency(1.0f);
         m.set_gain(2.0f);
         m.set_width(3.0f);
       }),
       "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40"},
      {"VoiceEQ", make<mic::VoiceEQ>([](auto& m) {
         m.set_enabled(true);
         // low, mid and high are fields 2 to 4, and each sets a different Band field. The inner
         // tag (0D, 15 or 1D) therefore shows which band landed at which number.
         mic::VoiceEQ_Band& low = *m.mutable_low();
         low.set_frequency(1.0f);
         mic::VoiceEQ_Band& mid = *m.mutable_mid();
         mid.set_gain(2.0f);
         mic::VoiceEQ_Band& high = *m.mutable_high();
         high.set_width(3.0f);
       }),
       "08 01 12 05 0D 00 00 80 3F 1A 05 15 00 00 00 40 22 05 1D 00 00 40 40"},
      {"DePopper", make<mic::DePopper>([](auto& m) {
         m.set_enabled(true);
         m.set_frequency(2.0f);
       }),
       "08 01 15 00 00 00 40"},
      {"NoiseReduction", make<mic::NoiseReduction>([](auto& m) {
         m.set_enabled(true);
         m.set_release(2.0f);
         m.set_sensitivity(3.0f);
         m.set_bias(4.0f);
         m.set_attenuation_max(5.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40"},
      {"Expander", make<mic::Expander>([](auto& m) {
         // threshold_auto_enabled at field 7 is the only varint among the floats (38 01), so the
         // float numbering is checked on both sides of it.
         m.set_enabled(true);
         m.set_attack(2.0f);
         m.set_release(3.0f);
         m.set_hysteresis(4.0f);
         m.set_ratio(5.0f);
         m.set_threshold(6.0f);
         m.set_threshold_auto_enabled(true);
         m.set_threshold_auto_sensibility(8.0f);
         m.set_attenuation_max(9.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40 "
       "38 01 45 00 00 00 41 4D 00 00 10 41"},
      {"DeEsser", make<mic::DeEsser>([](auto& m) {
         m.set_enabled(true);
         m.set_attack(2.0f);
         m.set_release(3.0f);
         m.set_ratio(4.0f);
         m.set_threshold(5.0f);
         m.set_frequency(6.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40"},
      {"Compressor", make<mic::Compressor>([](auto& m) {
         m.set_enabled(true);
         m.set_attack(2.0f);
         m.set_release(3.0f);
         m.set_ratio(4.0f);
         m.set_threshold(5.0f);
         m.set_makeup(6.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40"},
      {"Limiter", make<mic::Limiter>([](auto& m) {
         m.set_boost(1.0f);
         m.set_attack(2.0f);
         m.set_release(3.0f);
       }),
       "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40"},
      {"Aquavox.Description", make<mic::Aquavox_Description>([](auto& m) {
         m.set_name("a");
         m.set_source_id("b");
         m.set_tag("c");
         m.set_slot_prefix("d");
       }),
       "0A 01 61 12 01 62 1A 01 63 22 01 64"},
      {"Aquavox.Settings", make<mic::Aquavox_Settings>([](auto& m) {
         // Each stage sets one field whose bytes match its own standalone row. For example, the
         // de-popper body 15 ... is frequency 2.0, and the expander body 38 01 is
         // threshold_auto_enabled. The outer tags 1A through 4A then place stages at fields 3 to
         // 9, input_gain at 10 (55) and its card id at 11 (5A).
         m.set_balance(1.0f);
         m.set_volume(2.0f);
         mic::VoiceEQ& eq = *m.mutable_voice_eq();
         eq.set_enabled(true);
         mic::DePopper& dePopper = *m.mutable_de_popper();
         dePopper.set_frequency(2.0f);
         mic::NoiseReduction& noise = *m.mutable_noise_reduction();
         noise.set_attenuation_max(5.0f);
         mic::Expander& expander = *m.mutable_expander();
         expander.set_threshold_auto_enabled(true);
         mic::DeEsser& deEsser = *m.mutable_de_esser();
         deEsser.set_frequency(6.0f);
         mic::Compressor& compressor = *m.mutable_compressor();
         compressor.set_makeup(6.0f);
         mic::Limiter& limiter = *m.mutable_limiter();
         limiter.set_boost(1.0f);
         m.set_input_gain(10.0f);
         m.set_input_gain_card_id("k");
       }),
       "0D 00 00 80 3F 15 00 00 00 40 1A 02 08 01 22 05 15 00 00 00 40 2A 05 2D 00 00 A0 40 "
       "32 02 38 01 3A 05 35 00 00 C0 40 42 05 35 00 00 C0 40 4A 05 0D 00 00 80 3F "
       "55 00 00 20 41 5A 01 6B"},
      {"Aquavox.Update", make<mic::Aquavox_Update>([](auto& m) {
         // Update nests Settings at field 3 (1A) after endpoint_id and enabled. volume is field 2
         // of Settings, hence tag 15.
         m.set_endpoint_id("u");
         m.set_enabled(true);
         mic::Aquavox_Settings& settings = *m.mutable_settings();
         settings.set_volume(2.0f);
       }),
       "0A 01 75 10 01 1A 05 15 00 00 00 40"},
      {"Aquavox", make<mic::Aquavox>([](auto& m) {
         // Aquavox's description is its own Aquavox.Description type, whereas Aquavox2 and Effects
         // below use EndpointDescription.
         mic::Aquavox_Description& description = *m.mutable_description();
         description.set_name("a");
         mic::Aquavox_Settings& settings = *m.mutable_settings();
         settings.set_balance(1.0f);
       }),
       "0A 03 0A 01 61 12 05 0D 00 00 80 3F"},

      // Second voice-processing chain.
      {"Aquavox2.HighPassFilter", make<mic::Aquavox2_HighPassFilter>([](auto& m) {
         m.set_enabled(true);
         m.set_frequency(2.0f);
       }),
       "08 01 15 00 00 00 40"},
      // The same bytes as the first chain's NoiseReduction, under other names.
      {"Aquavox2.NoiseReduction", make<mic::Aquavox2_NoiseReduction>([](auto& m) {
         m.set_enabled(true);
         m.set_sensitivity(2.0f);
         m.set_bias(3.0f);
         m.set_max_attenuation(4.0f);
         m.set_release(5.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40"},
      {"Aquavox2.GatingCompressor", make<mic::Aquavox2_GatingCompressor>([](auto& m) {
         // Thirteen fields: the varint flags at 1 and 7 split the noise-gate floats (2–6) from the
         // compressor floats (8–13). The value 13.0 uses the last row of the float table.
         m.set_noise_gate_enabled(true);
         m.set_noise_gate_threshold(2.0f);
         m.set_noise_gate_max_attenuation(3.0f);
         m.set_noise_gate_attack(4.0f);
         m.set_noise_gate_release(5.0f);
         m.set_noise_gate_hold_time(6.0f);
         m.set_compressor_enabled(true);
         m.set_compressor_threshold(8.0f);
         m.set_compressor_ratio(9.0f);
         m.set_compressor_pre_gain(10.0f);
         m.set_compressor_post_gain(11.0f);
         m.set_compressor_attack(12.0f);
         m.set_compressor_release(13.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40 "
       "38 01 45 00 00 00 41 4D 00 00 10 41 55 00 00 20 41 5D 00 00 30 41 65 00 00 40 41 "
       "6D 00 00 50 41"},
      {"Aquavox2.MultiBandEQ.Filter", make<mic::Aquavox2_MultiBandEQ_Filter>([](auto& m) {
         m.set_frequency(1.0f);
         m.set_gain(2.0f);
         m.set_q(3.0f);
       }),
       "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40"},
      {"Aquavox2.MultiBandEQ", make<mic::Aquavox2_MultiBandEQ>([](auto& m) {
         // Same outer layout as VoiceEQ: enabled at 1 and three filters at 2 to 4, each setting a
         // different inner field.
         m.set_enabled(true);
         mic::Aquavox2_MultiBandEQ_Filter& low = *m.mutable_low_band_filter();
         low.set_frequency(1.0f);
         mic::Aquavox2_MultiBandEQ_Filter& mid = *m.mutable_mid_band_filter();
         mid.set_gain(2.0f);
         mic::Aquavox2_MultiBandEQ_Filter& high = *m.mutable_high_band_filter();
         high.set_q(3.0f);
       }),
       "08 01 12 05 0D 00 00 80 3F 1A 05 15 00 00 00 40 22 05 1D 00 00 40 40"},
      {"Aquavox2.Compressor", make<mic::Aquavox2_Compressor>([](auto& m) {
         m.set_enabled(true);
         m.set_frequency(2.0f);
         m.set_width(3.0f);
         m.set_max_attenuation(4.0f);
         m.set_attack(5.0f);
         m.set_release(6.0f);
         m.set_threshold(7.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40 "
       "3D 00 00 E0 40"},
      {"Aquavox2.HardLimiter", make<mic::Aquavox2_HardLimiter>([](auto& m) {
         m.set_enabled(true);
         m.set_attack(2.0f);
         m.set_release(3.0f);
         m.set_boost(4.0f);
       }),
       "08 01 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40"},
      {"Aquavox2.Settings", make<mic::Aquavox2_Settings>([](auto& m) {
         // de_popper (field 6) and de_esser (field 7) are both Aquavox2.Compressor, set here to
         // different fields, width and threshold. automatic_gain_control is field 11 (58 01) and
         // its card id is field 12 (62 01 6A).
         m.set_volume(1.0f);
         mic::Aquavox2_NoiseReduction& noise = *m.mutable_noise_reduction();
         noise.set_release(5.0f);
         mic::Aquavox2_GatingCompressor& gating = *m.mutable_gating_compressor();
         gating.set_compressor_enabled(true);
         mic::Aquavox2_HighPassFilter& highPass = *m.mutable_high_pass_filter();
         highPass.set_frequency(2.0f);
         mic::Aquavox2_MultiBandEQ& eq = *m.mutable_multi_band_eq();
         eq.set_enabled(true);
         mic::Aquavox2_Compressor& dePopper = *m.mutable_de_popper();
         dePopper.set_width(3.0f);
         mic::Aquavox2_Compressor& deEsser = *m.mutable_de_esser();
         deEsser.set_threshold(7.0f);
         mic::Aquavox2_HardLimiter& limiter = *m.mutable_hard_limiter();
         limiter.set_boost(4.0f);
         m.set_input_gain(9.0f);
         m.set_input_gain_card_id("i");
         m.set_automatic_gain_control(true);
         m.set_automatic_gain_control_card_id("j");
       }),
       "0D 00 00 80 3F 12 05 2D 00 00 A0 40 1A 02 38 01 22 05 15 00 00 00 40 2A 02 08 01 "
       "32 05 1D 00 00 40 40 3A 05 3D 00 00 E0 40 42 05 25 00 00 80 40 4D 00 00 10 41 "
       "52 01 69 58 01 62 01 6A"},
      {"Aquavox2.Update", make<mic::Aquavox2_Update>([](auto& m) {
         m.set_endpoint_id("u");
         m.set_enabled(true);
         mic::Aquavox2_Settings& settings = *m.mutable_settings();
         // has_automatic_gain_control is a plain bool at field 13 of Settings, giving 68 01 (13·8
         // = 104 = 0x68).
         settings.set_has_automatic_gain_control(true);
       }),
       "0A 01 75 10 01 1A 02 68 01"},
      {"Aquavox2", make<mic::Aquavox2>([](auto& m) {
         // Only slot_prefix, field 4, is set, so the inner 22 01 64 confirms that description is
         // an EndpointDescription.
         mic::EndpointDescription& description = *m.mutable_description();
         description.set_slot_prefix("d");
         mic::Aquavox2_Settings& settings = *m.mutable_settings();
         settings.set_volume(1.0f);
       }),
       "0A 03 22 01 64 12 05 0D 00 00 80 3F"},

      // Voice effects.
      {"Effects.VocalChanger", make<mic::Effects_VocalChanger>([](auto& m) {
         // vocal_mode_1 at field 1 and vocal_mode_2 at field 3 are enums separated by a float.
         // FORMANT_WARP and FORMANT_SHIFT write as 08 01 and 18 03.
         m.set_vocal_mode_1(mic::Effects_VocalChanger::VOCAL_MODE_FORMANT_WARP);
         m.set_voice_mod_factor_1(2.0f);
         m.set_vocal_mode_2(mic::Effects_VocalChanger::VOCAL_MODE_FORMANT_SHIFT);
         m.set_voice_mod_factor_2(4.0f);
         m.set_voice_gain_1(5.0f);
         m.set_voice_gain_2(6.0f);
         m.set_chorus_enabled(true);
         m.set_chorus_delay(8.0f);
         m.set_chorus_delay_mod(9.0f);
         m.set_chorus_delay_mod_rate(10.0f);
         m.set_chorus_pitch_mod(11.0f);
         m.set_chorus_pitch_mod_rate(12.0f);
       }),
       "08 01 15 00 00 00 40 18 03 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40 38 01 "
       "45 00 00 00 41 4D 00 00 10 41 55 00 00 20 41 5D 00 00 30 41 65 00 00 40 41"},
      {"Effects.FlangerPhaser", make<mic::Effects_FlangerPhaser>([](auto& m) {
         m.set_enabled(true);
         // PHASER_KILL is 5 and sits between the flag at 1 and the floats at 3 and 4.
         m.set_phaser_mode(mic::Effects_FlangerPhaser::PHASER_MODE_PHASER_KILL);
         m.set_depth(3.0f);
         m.set_rate(4.0f);
       }),
       "08 01 10 05 1D 00 00 40 40 25 00 00 80 40"},
      {"Effects.RingModulation", make<mic::Effects_RingModulation>([](auto& m) {
         m.set_enabled(true);
         m.set_mix(2.0f);
         // HALFWAVERECTIFIER is 4, written under field 3 as 18 04.
         m.set_shape_mode(mic::Effects_RingModulation::SHAPE_MODE_HALFWAVERECTIFIER);
         m.set_carrier_frequency(4.0f);
       }),
       "08 01 15 00 00 00 40 18 04 25 00 00 80 40"},
      {"Effects.Reverb", make<mic::Effects_Reverb>([](auto& m) {
         m.set_enabled(true);
         m.set_early_late_mix(2.0f);
         // ECHO_FLUTTER is 9, the last ReflectionMode value, written under field 3 as 18 09.
         m.set_reflection_mode(mic::Effects_Reverb::REFLECTION_MODE_ECHO_FLUTTER);
         m.set_reflection_low_pass_frequency(4.0f);
         m.set_room_size(5.0f);
         m.set_mix(6.0f);
       }),
       "08 01 15 00 00 00 40 18 09 25 00 00 80 40 2D 00 00 A0 40 35 00 00 C0 40"},
      // Written by field number, whatever order the three enums are declared in.
      {"Effects.Delay", make<mic::Effects_Delay>([](auto& m) {
         // The setters run from the last field to the first, yet the bytes still start at field 1.
         // input_mode RIGHT (3), feedback_mode CROSSED (1) and feedback_timbre BRIGHT (2) fill
         // fields 2 to 4.
         m.set_mix(8.0f);
         m.set_feedback(7.0f);
         m.set_right_delay(6.0f);
         m.set_left_delay(5.0f);
         m.set_feedback_timbre(mic::Effects_Delay::FEEDBACK_TIMBRE_BRIGHT);
         m.set_feedback_mode(mic::Effects_Delay::FEEDBACK_MODE_CROSSED);
         m.set_input_mode(mic::Effects_Delay::INPUT_MODE_RIGHT);
         m.set_enabled(true);
       }),
       "08 01 10 03 18 01 20 02 2D 00 00 A0 40 35 00 00 C0 40 3D 00 00 E0 40 45 00 00 00 41"},
      {"Effects.Settings", make<mic::Effects_Settings>([](auto& m) {
         // The five stages sit at fields 1 to 5 in this order. delay is field 5 (2A) and carries
         // feedback at its own field 7 (3D).
         mic::Effects_VocalChanger& vocal = *m.mutable_vocal_changer();
         vocal.set_chorus_enabled(true);
         mic::Effects_FlangerPhaser& flanger = *m.mutable_flanger_phaser();
         flanger.set_depth(3.0f);
         mic::Effects_RingModulation& ring = *m.mutable_ring_modulation();
         ring.set_mix(2.0f);
         mic::Effects_Reverb& reverb = *m.mutable_reverb();
         reverb.set_room_size(5.0f);
         mic::Effects_Delay& delay = *m.mutable_delay();
         delay.set_feedback(7.0f);
       }),
       "0A 02 38 01 12 05 1D 00 00 40 40 1A 05 15 00 00 00 40 22 05 2D 00 00 A0 40 "
       "2A 05 3D 00 00 E0 40"},
      {"Effects.Update", make<mic::Effects_Update>([](auto& m) {
         m.set_endpoint_id("u");
         mic::Effects_Settings& settings = *m.mutable_settings();
         // Calling mutable_delay with nothing else set still marks delay present. settings
         // therefore writes 2A 00 and has a length of 2 itself.
         settings.mutable_delay();
       }),
       "0A 01 75 12 02 2A 00"},
      {"Effects", make<mic::Effects>([](auto& m) {
         mic::EndpointDescription& description = *m.mutable_description();
         description.set_tag("c");
         mic::Effects_Settings& settings = *m.mutable_settings();
         // The untouched reverb is likewise present but empty, at field 4 of Settings (22 00).
         settings.mutable_reverb();
       }),
       "0A 03 1A 01 63 12 02 22 00"},
  };
  expectBuiltBytes(cases);
}

TEST(MicrophoneSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  // NaN never compares equal to zero, so a float set to NaN is not skipped as a default and
  // appears on the wire.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<BuildCase> cases = {
      // Floats and bools at zero are left out; NaN is not zero.
      {"DePopper enabled, frequency 0", make<mic::DePopper>([](auto& m) {
         m.set_enabled(true);
         // In proto3, setting 0.0 is the same as never setting it: only the enabled varint
         // remains.
         m.set_frequency(0.0f);
       }),
       "08 01"},
      {"DePopper disabled, frequency 100", make<mic::DePopper>([](auto& m) {
         // false is the bool default and drops out, while 100.0 is still written under field 2.
         m.set_enabled(false);
         m.set_frequency(100.0f);
       }),
       "15 00 00 C8 42"},
      {"Limiter all zero", make<mic::Limiter>([](auto& m) {
         // All three floats at zero leave nothing to write, so the message serializes to no bytes
         // at all.
         m.set_boost(0.0f);
         m.set_attack(0.0f);
         m.set_release(0.0f);
       }),
       ""},
      {"VoiceEQ.Band NaN gain", make<mic::VoiceEQ_Band>([nan](auto& m) { m.set_gain(nan); }),
       "15 00 00 C0 7F"},
      {"Meter.Data NaN peak", make<mic::Meter_Data>([nan](auto& m) { m.set_peak(nan); }),
       "1D 00 00 C0 7F"},

      // A wrapper that is set is written even when it holds only defaults;
      // one that is not set is not written.
      {"Settings with INVALID pattern", make<mic::Settings>([](auto& m) {
         // INVALID is value 0, so the inner id writes nothing. The wrapper was created through
         // mutable_, however, so field 4 still appears as 22 00 with a zero length.
         m.mutable_polar_pattern()->set_id(mic::PolarPattern::INVALID);
       }),
       "22 00"},
      {"Settings with gain 0", make<mic::Settings>([](auto& m) {
         m.mutable_microphone_gain()->set_gain(0.0f);
       }),
       "2A 00"},
      {"MicrophoneSettings with empty pattern",
       make<mic::MicrophoneSettings>([](auto& m) { m.mutable_polar_pattern(); }), "0A 00"},
      {"Device with UNKNOWN mic mode", make<mic::Device>([](auto& m) {
         // UNKNOWN is value 0 of MicMode.Type, so the mic_mode body is empty while its record 12
         // 00 stays.
         m.mutable_mic_mode()->set_id(mic::MicMode::UNKNOWN);
       }),
       "12 00"},
      {"Device without wrappers", make<mic::Device>([](auto&) {}), ""},
      {"Aquavox.Settings with empty de-popper",
       make<mic::Aquavox_Settings>([](auto& m) { m.mutable_de_popper(); }), "22 00"},
      {"Aquavox2.Settings de-esser leaves de-popper absent",
       make<mic::Aquavox2_Settings>([](auto& m) { m.mutable_de_esser(); }), "3A 00"},
      {"Effects.Settings records holding zero modes", make<mic::Effects_Settings>([](auto& m) {
         // Both modes are the zero values of their enums, so each stage body is empty. The tags 12
         // and 22 still record that flanger_phaser and reverb were created.
         m.mutable_flanger_phaser()->set_phaser_mode(
             mic::Effects_FlangerPhaser::PHASER_MODE_FLANGER_UP);
         m.mutable_reverb()->set_reflection_mode(mic::Effects_Reverb::REFLECTION_MODE_NONE);
       }),
       "12 00 22 00"},

      // Zero enum values are working settings and still write nothing.
      {"PlaybackInfo SUCCESS", make<mic::PlaybackInfo>([](auto& m) {
         // SUCCESS is value 0, so explicitly setting it writes nothing, just like leaving it
         // unset.
         m.set_state(mic::PlaybackInfo::SUCCESS);
       }),
       ""},
      {"MicMode", make<mic::MicMode>([](auto&) {}), ""},
      {"Effects.Delay zero modes", make<mic::Effects_Delay>([](auto& m) {
         m.set_input_mode(mic::Effects_Delay::INPUT_MODE_NORMAL);
         m.set_feedback_mode(mic::Effects_Delay::FEEDBACK_MODE_NORMAL);
         m.set_feedback_timbre(mic::Effects_Delay::FEEDBACK_TIMBRE_FULL);
       }),
       ""},
      {"Effects.Update empty endpoint id", make<mic::Effects_Update>([](auto& m) {
         // An empty string is the default and is omitted, exactly like an unset one.
         m.set_endpoint_id("");
       }),
       ""},

      // Open enums and negative int32 values.
      {"VocalChanger mode 15", make<mic::Effects_VocalChanger>([](auto& m) {
         // Enums in proto3 are open: 15 has no name in VocalMode, whose last value is 14, but it
         // is stored and written.
         m.set_vocal_mode_1(static_cast<mic::Effects_VocalChanger_VocalMode>(15));
       }),
       "08 0F"},
      {"VocalChanger mode -1", make<mic::Effects_VocalChanger>([](auto& m) {
         // A negative enum or int32 is sign-extended to 64 bits, so -1 takes ten varint bytes:
         // nine FF and a final 01.
         m.set_vocal_mode_2(static_cast<mic::Effects_VocalChanger_VocalMode>(-1));
       }),
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"PolarPattern.Info min -1", make<mic::PolarPattern_Info>([](auto& m) {
         m.set_min_value(-1);
       }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"PolarPattern.Data negative value and direction", make<mic::PolarPattern_Data>([](auto& m) {
         // -2 and -3 differ from -1 only in the low byte (FE, FD), followed by the same FF run and
         // 01.
         m.set_value(-2);
         m.set_direction(-3);
       }),
       "10 FE FF FF FF FF FF FF FF FF 01 18 FD FF FF FF FF FF FF FF FF 01"},

      // Map entries always hold key and value; packed lists write zeros.
      {"PolarPattern key 0 with empty data",
       make<mic::PolarPattern>([](auto& m) { (*m.mutable_data())[0]; }), "0A 04 08 00 12 00"},
      {"PolarPattern.View one zero magnitude", make<mic::PolarPattern_View>([](auto& m) {
         // Packed lists write every element, zeros included: tag 22, length 1, one 00 byte.
         m.add_vector_magnitudes(0);
       }),
       "22 01 00"},
      {"PolarPattern.View no magnitudes", make<mic::PolarPattern_View>([](auto& m) {
         // Clearing an empty packed list leaves nothing to write, not even a zero-length record.
         m.mutable_vector_magnitudes()->Clear();
       }),
       ""},
  };
  expectBuiltBytes(cases);
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  // Full dotted proto name, looked up at run time, so nested types are named as in the schema
  // (Aquavox.Settings) rather than by their C++ class names.
  const char* type;
  const char* inputHex;
  const char* outputHex;
};

TEST(MicrophoneSchema, ParsedBytesAreWrittenBackAsDocumented) {
  // Worked cases: DePopper field 2 is a float, so 10 05 (field 2 sent as a varint) does not match
  // its declaration. It is kept as unknown and written after the known 08 01. In the
  // Aquavox.Settings row, two field-4 records merge into one de-popper whose body grows to 7
  // bytes. In the View row, 20 01 and 20 04 are single unpacked elements and 22 02 02 03 is a
  // packed pair; all four come out as one packed record.
  const std::vector<RoundTripCase> cases = {
      // Fields a message does not declare are kept and written last, also a
      // declared number sent with another wire type.
      {"quor.protocol.microphone.MicMode", "08 01", "08 01"},
      {"quor.protocol.microphone.DePopper", "10 05 08 01", "08 01 10 05"},
      // An explicit zero reads as unset.
      {"quor.protocol.microphone.PlaybackInfo", "08 00", ""},
      // Any non-zero varint is true; the last scalar record wins.
      {"quor.protocol.microphone.DePopper", "08 02", "08 01"},
      {"quor.protocol.microphone.DePopper", "15 00 00 80 3F 15 00 00 00 40", "15 00 00 00 40"},
      {"quor.protocol.microphone.DePopper", "15 00 00 C0 7F", "15 00 00 C0 7F"},
      // A stage sent twice is merged into one.
      {"quor.protocol.microphone.Aquavox.Settings", "22 02 08 01 22 05 15 00 00 C8 42",
       "22 07 08 01 15 00 00 C8 42"},
      // Present-but-empty wrappers and records stay present.
      {"quor.protocol.microphone.Settings", "22 00 2A 00", "22 00 2A 00"},
      {"quor.protocol.microphone.MicrophoneSettings", "0A 00", "0A 00"},
      {"quor.protocol.microphone.Device", "0A 00 12 00", "0A 00 12 00"},
      {"quor.protocol.microphone.Aquavox.Settings", "22 00", "22 00"},
      {"quor.protocol.microphone.Effects.Settings", "0A 00 2A 00", "0A 00 2A 00"},
      {"quor.protocol.microphone.Meter.Info", "0A 00 0A 02 08 01", "0A 00 0A 02 08 01"},
      // Open enums.
      {"quor.protocol.microphone.Effects.VocalChanger", "08 0F", "08 0F"},
      {"quor.protocol.microphone.Effects.VocalChanger", "18 FF FF FF FF FF FF FF FF FF 01",
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.microphone.OnboardMicTest", "08 0A", "08 0A"},
      // Packed and unpacked magnitudes, mixed, append in wire order.
      {"quor.protocol.microphone.PolarPattern.View", "20 01 22 02 02 03 20 04",
       "22 04 01 02 03 04"},
      // Map entries: a repeated key keeps the later value whole, a missing
      // key or value reads as zero or empty, other fields are dropped.
      {"quor.protocol.microphone.PolarPattern", "0A 06 08 01 12 02 08 02 0A 06 08 01 12 02 10 05",
       "0A 06 08 01 12 02 10 05"},
      {"quor.protocol.microphone.PolarPattern", "0A 02 12 00", "0A 04 08 00 12 00"},
      {"quor.protocol.microphone.PolarPattern", "0A 02 08 05", "0A 04 08 05 12 00"},
      {"quor.protocol.microphone.PolarPattern", "0A 06 08 01 12 00 18 07", "0A 04 08 01 12 00"},
  };
  for (const auto& c : cases) {
    // newMessage resolves the full name. A null result ends the test here, because the steps that
    // follow would dereference it.
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    // Every row must parse successfully: these odd inputs are accepted and normalized, not
    // rejected.
    ASSERT_TRUE(m->ParseFromString(fromHex(c.inputHex))) << c.type << " " << c.inputHex;
    // An empty output string becomes an empty expected hex, meaning the parsed message writes no
    // bytes.
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.outputHex))) << c.type << " " << c.inputHex;
  }
}

// Every string field rejects invalid UTF-8 when parsed and names itself in
// the log; writing it only logs and keeps the bytes.
TEST(MicrophoneSchema, InvalidUtf8IsRejectedAndReportedByFieldName) {
  // Lives for the whole test, so every parse and serialize below feeds the same captured list.
  quor::testing::ProtobufLogCapture capture;
  struct Utf8Case {
    const char* type;
    const char* field;
    const char* hex;  // the field holding the single byte FF
  };
  // Each hex row is the field's tag, length 1, then the byte FF, which is never valid in UTF-8.
  // The tag byte varies with the field number, for example 5A for field 11.
  const std::vector<Utf8Case> cases = {
      {"quor.protocol.microphone.EndpointDescription", "name", "0A 01 FF"},
      {"quor.protocol.microphone.EndpointDescription", "source_id", "12 01 FF"},
      {"quor.protocol.microphone.EndpointDescription", "tag", "1A 01 FF"},
      {"quor.protocol.microphone.EndpointDescription", "slot_prefix", "22 01 FF"},
      {"quor.protocol.microphone.RecordPlayback", "path", "2A 01 FF"},
      {"quor.protocol.microphone.Device", "id", "1A 01 FF"},
      {"quor.protocol.microphone.ReferenceGain", "owning_card_id", "0A 01 FF"},
      {"quor.protocol.microphone.ReferenceAutomaticGainControl", "owning_card_id", "0A 01 FF"},
      {"quor.protocol.microphone.Meter.Watch", "endpoint_id", "0A 01 FF"},
      {"quor.protocol.microphone.Meter", "endpoint_id", "0A 01 FF"},
      {"quor.protocol.microphone.Aquavox.Description", "name", "0A 01 FF"},
      {"quor.protocol.microphone.Aquavox.Description", "source_id", "12 01 FF"},
      {"quor.protocol.microphone.Aquavox.Description", "tag", "1A 01 FF"},
      {"quor.protocol.microphone.Aquavox.Description", "slot_prefix", "22 01 FF"},
      {"quor.protocol.microphone.Aquavox.Settings", "input_gain_card_id", "5A 01 FF"},
      {"quor.protocol.microphone.Aquavox.Update", "endpoint_id", "0A 01 FF"},
      {"quor.protocol.microphone.Aquavox2.Settings", "input_gain_card_id", "52 01 FF"},
      {"quor.protocol.microphone.Aquavox2.Settings", "automatic_gain_control_card_id",
       "62 01 FF"},
      {"quor.protocol.microphone.Aquavox2.Update", "endpoint_id", "0A 01 FF"},
      {"quor.protocol.microphone.Effects.Update", "endpoint_id", "0A 01 FF"},
  };
  for (const auto& c : cases) {
    // The report is expected to use the field's full dotted name, for example
    // quor.protocol.microphone.Device.id.
    const std::string fullName = std::string(c.type) + "." + c.field;
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;

    // Clearing before each step makes logMentions see only lines produced by that step.
    quor::testing::ProtobufLogCapture::captured().clear();
    // Proto3 string fields are checked on parse, so ParseFromString returns false for the lone FF
    // byte.
    EXPECT_FALSE(m->ParseFromString(fromHex(c.hex))) << fullName;
    EXPECT_TRUE(logMentions(fullName)) << fullName;

    const auto* field = m->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << fullName;
    // Clear drops whatever the failed parse left, so the message holds only this field and its
    // output can equal the input row.
    m->Clear();
    // Reflection's SetString stores the byte directly, producing a message that parsing itself
    // would not accept.
    m->GetReflection()->SetString(m.get(), field, "\xFF");
    quor::testing::ProtobufLogCapture::captured().clear();
    // Serializing logs the problem but still writes the byte, so the output matches the very row
    // that failed to parse.
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.hex))) << fullName;
    EXPECT_TRUE(logMentions(fullName)) << fullName;
  }

  // Failing inside a nested message fails the enclosing one; the report
  // names the nested field under the type the enclosing field declares.
  const std::vector<Utf8Case> nested = {
      {"quor.protocol.microphone.Aquavox", "quor.protocol.microphone.Aquavox.Description.name",
       "0A 03 0A 01 FF"},
      {"quor.protocol.microphone.Aquavox2", "quor.protocol.microphone.EndpointDescription.name",
       "0A 03 0A 01 FF"},
      {"quor.protocol.microphone.Effects", "quor.protocol.microphone.EndpointDescription.name",
       "0A 03 0A 01 FF"},
      {"quor.protocol.microphone.Aquavox.Update",
       "quor.protocol.microphone.Aquavox.Settings.input_gain_card_id", "1A 03 5A 01 FF"},
      {"quor.protocol.microphone.Aquavox2.Update",
       "quor.protocol.microphone.Aquavox2.Settings.input_gain_card_id", "1A 03 52 01 FF"},
  };
  // The field column here holds the full name expected in the log. Aquavox2's description is an
  // EndpointDescription, so its report says EndpointDescription.name, not a name under Aquavox2.
  for (const auto& c : nested) {
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    quor::testing::ProtobufLogCapture::captured().clear();
    // The inner failure propagates, so parsing the outer message returns false even though the
    // outer bytes are well formed.
    EXPECT_FALSE(m->ParseFromString(fromHex(c.hex))) << c.type;
    EXPECT_TRUE(logMentions(c.field)) << c.type << " should name " << c.field;
  }
}

TEST(MicrophoneSchema, DeterministicSerializationOrdersPatternDataByKey) {
  // Keys are inserted as 300, 5, 0. Keys 300 and 0 hold empty Data values; key 5 holds value 1.
  mic::PolarPattern pattern;
  (*pattern.mutable_data())[300];
  (*pattern.mutable_data())[5].set_value(1);
  (*pattern.mutable_data())[0];

  std::string bytes;
  {
    // The inner block destroys the coded stream and its output stream before bytes is read, which
    // flushes anything still buffered into the string.
    pb::io::StringOutputStream raw(&bytes);
    pb::io::CodedOutputStream out(&raw);
    // Deterministic mode sorts map entries by key, whereas default serialization follows the map's
    // iteration order.
    out.SetSerializationDeterministic(true);
    ASSERT_TRUE(pattern.SerializeToCodedStream(&out));
  }
  // Entries come out for keys 0, 5 and 300. Key 300 is 08 AC 02 plus the empty value 12 00, five
  // bytes in all. Key 5 carries value 1 as 12 02 10 01.
  EXPECT_EQ(toHex(bytes),
            toHex(fromHex("0A 04 08 00 12 00 0A 06 08 05 12 02 10 01 0A 05 08 AC 02 12 00")));
}

TEST(MicrophoneSchema, MergeNeverResetsToZeroAndReplacesMapValues) {
  // The second chain's de-esser threshold survives a source holding 0.
  mic::Aquavox2_Settings target;
  // -30.0 must survive because the source's 0.0 counts as unset in proto3, and MergeFrom copies
  // only set singular scalars.
  target.mutable_de_esser()->set_threshold(-30.0f);
  target.set_input_gain_card_id("card");
  target.set_automatic_gain_control(true);
  mic::Aquavox2_Settings source;
  source.mutable_de_esser()->set_threshold(0.0f);
  source.mutable_de_esser()->set_attack(5.0f);
  // An empty hard limiter in the source still makes the target's limiter present, while de_popper,
  // set in neither message, stays absent.
  source.mutable_hard_limiter();
  target.MergeFrom(source);
  EXPECT_EQ(target.de_esser().threshold(), -30.0f);
  EXPECT_EQ(target.de_esser().attack(), 5.0f);
  // Fields the source leaves empty keep the target's values, strings and bools alike.
  EXPECT_EQ(target.input_gain_card_id(), "card");
  EXPECT_TRUE(target.automatic_gain_control());
  EXPECT_TRUE(target.has_hard_limiter());
  EXPECT_FALSE(target.has_de_popper());

  // A map value from the source replaces the target's value for that key
  // whole; other keys stay.
  mic::PolarPattern into;
  // Target key 1 holds a type and a view, while the source's key 1 holds only a value.
  auto& kept = (*into.mutable_data())[1];
  kept.set_type(mic::PolarPattern::POLAR_PATTERN_CARDIOID);
  kept.mutable_view()->set_max_magnitude(3);
  (*into.mutable_data())[2].set_value(9);
  mic::PolarPattern from;
  (*from.mutable_data())[1].set_value(4);
  // Map merge does not merge the Data messages field by field. Key 1 ends up as the source's value
  // alone (10 04), losing its type and view. Key 2 is absent from the source and is untouched (10
  // 09).
  into.MergeFrom(from);
  ASSERT_EQ(into.data().size(), 2u);
  EXPECT_EQ(serializedHex(into.data().at(1)), "10 04");
  EXPECT_EQ(serializedHex(into.data().at(2)), "10 09");
}

// Lowercases byte by byte. The cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Walks a message tree depth-first, parent first: it records the message, then its own enums, then
// each nested type with its subtree in declaration order. Enum order therefore follows message
// order. Map entry types such as PolarPattern.DataEntry are collected as ordinary nested messages.
void collectTypes(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& messages,
                  std::vector<const pb::EnumDescriptor*>& enums) {
  messages.push_back(d);
  for (int i = 0; i < d->enum_type_count(); ++i) enums.push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) collectTypes(d->nested_type(i), messages, enums);
}

// What the registration counts and the wire bytes do not show: declaration
// order, names, enum values, and the few places where the shape is unusual.
TEST(MicrophoneSchema, DescriptorHasTheDeclaredShape) {
  // Any generated message reaches the shared file descriptor; Settings serves only as the entry
  // point.
  const auto* file = mic::Settings::descriptor()->file();
  EXPECT_EQ(file->name(), "quor/protocol/microphone.proto");
  EXPECT_EQ(file->package(), "quor.protocol.microphone");
  EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);
  // With no file-level enums, every enum in the file is found through collectTypes.
  EXPECT_EQ(file->enum_type_count(), 0);

  std::vector<const pb::Descriptor*> messages;
  std::vector<const pb::EnumDescriptor*> enums;
  for (int i = 0; i < file->message_type_count(); ++i)
    collectTypes(file->message_type(i), messages, enums);

  std::vector<std::string> messageNames;
  // substr(25) cuts the package prefix: "quor.protocol.microphone." is 5 + 9 + 11 = 25 characters.
  for (const auto* d : messages) messageNames.push_back(d->full_name().substr(25));
  const std::vector<std::string> expectedMessages = {
      "Settings", "MicrophoneGain", "VoiceEQ", "VoiceEQ.Band", "DePopper", "NoiseReduction",
      "Expander", "DeEsser", "Compressor", "Limiter", "Aquavox", "Aquavox.Description",
      "Aquavox.Settings", "Aquavox.Update", "EndpointDescription", "Aquavox2",
      "Aquavox2.HighPassFilter", "Aquavox2.NoiseReduction", "Aquavox2.GatingCompressor",
      "Aquavox2.MultiBandEQ", "Aquavox2.MultiBandEQ.Filter", "Aquavox2.Compressor",
      "Aquavox2.HardLimiter", "Aquavox2.Settings", "Aquavox2.Update", "Effects",
      "Effects.VocalChanger", "Effects.FlangerPhaser", "Effects.RingModulation",
      "Effects.Reverb", "Effects.Delay", "Effects.Settings", "Effects.Update", "PlaybackInfo",
      "RecordPlayback", "MicrophoneSettings", "PolarPattern", "PolarPattern.View",
      "PolarPattern.Support", "PolarPattern.Info", "PolarPattern.Data",
      "PolarPattern.DataEntry", "MicMode", "MicMode.Support", "Device", "ReferenceGain",
      "ReferenceAutomaticGainControl", "OnboardMicTest", "Meter", "Meter.Watch", "Meter.Data",
      "Meter.Range", "Meter.Info"};
  // Comparing whole vectors checks the count, names and order at once, including where each nested
  // type sits under its parent.
  EXPECT_EQ(messageNames, expectedMessages);

  // Each enum with its values in declaration order.
  std::vector<std::string> enumValues;
  for (const auto* e : enums) {
    // Each line becomes text such as "PlaybackInfo.Result: SUCCESS=0 FAILED=1 ...", so a renamed
    // or renumbered value shows up as a text difference.
    std::string text = e->full_name().substr(25) + ":";
    for (int i = 0; i < e->value_count(); ++i)
      text += " " + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
    enumValues.push_back(text);
  }
  const std::vector<std::string> expectedEnums = {
      "Effects.VocalChanger.VocalMode: VOCAL_MODE_OFF=0 VOCAL_MODE_FORMANT_WARP=1 "
      "VOCAL_MODE_PITCH_SHIFT=2 VOCAL_MODE_FORMANT_SHIFT=3 VOCAL_MODE_ROBOT=4 "
      "VOCAL_MODE_WHISPEZ=5 VOCAL_MODE_NOICE=6 VOCAL_MODE_GROWL=7 VOCAL_MODE_AIR=8 "
      "VOCAL_MODE_ETHER=9 VOCAL_MODE_HOUSEOTRON=10 VOCAL_MODE_FUNKBOT=11 VOCAL_MODE_TALKBOX=12 "
      "VOCAL_MODE_SUBBY=13 VOCAL_MODE_NO_TREBLE=14",
      "Effects.FlangerPhaser.PhaserMode: PHASER_MODE_FLANGER_UP=0 PHASER_MODE_FLANGER_DOWN=1 "
      "PHASER_MODE_FLANGER_OSCILLATE=2 PHASER_MODE_PHASER_STUN=3 PHASER_MODE_PHASER_HEAVY=4 "
      "PHASER_MODE_PHASER_KILL=5",
      "Effects.RingModulation.ShapeMode: SHAPE_MODE_SINE=0 SHAPE_MODE_TRIANGLE=1 "
      "SHAPE_MODE_SAW_TOOTH=2 SHAPE_MODE_SQUARE=3 SHAPE_MODE_HALFWAVERECTIFIER=4",
      "Effects.Reverb.ReflectionMode: REFLECTION_MODE_NONE=0 REFLECTION_MODE_TIGHT=1 "
      "REFLECTION_MODE_MIDMIX=2 REFLECTION_MODE_LARGEDIFF=3 REFLECTION_MODE_ECHO=4 "
      "REFLECTION_MODE_ECHO2=5 REFLECTION_MODE_ECHO3=6 REFLECTION_MODE_FLUTTER=7 "
      "REFLECTION_MODE_ST_FLUTTER=8 REFLECTION_MODE_ECHO_FLUTTER=9",
      "Effects.Delay.FeedbackMode: FEEDBACK_MODE_NORMAL=0 FEEDBACK_MODE_CROSSED=1",
      "Effects.Delay.FeedbackTimbre: FEEDBACK_TIMBRE_FULL=0 FEEDBACK_TIMBRE_DARK=1 "
      "FEEDBACK_TIMBRE_BRIGHT=2",
      "Effects.Delay.InputMode: INPUT_MODE_NORMAL=0 INPUT_MODE_CROSSED=1 INPUT_MODE_LEFT=2 "
      "INPUT_MODE_RIGHT=3",
      "PlaybackInfo.Result: SUCCESS=0 FAILED=1 INVALID_FILE=2 EMPTY_FILE=3",
      "RecordPlayback.Action: UNKNOWN_ACTION=0 RECORD=1 STOP_RECORDING=2 PLAYBACK=3 "
      "STOP_PLAYBACK=4 STOP=5 LOAD=6",
      "RecordPlayback.State: UNKNOWN_STATE=0 RECORDING=1 STOPPED=2 PLAYING=3",
      "PolarPattern.Type: INVALID=0 POLAR_PATTERN_STEREO=1 POLAR_PATTERN_CARDIOID=2 "
      "POLAR_PATTERN_BIDIRECTIONAL=3 POLAR_PATTERN_OMNI=4 POLAR_PATTERN_CUSTOM=5 "
      "POLAR_PATTERN_HYPERCARDIOID=6 POLAR_PATTERN_SUPERCARDIOID=7 POLAR_PATTERN_AUTOMATIC=8",
      "MicMode.Type: UNKNOWN=0 MICROPHONE_GAIN=1 HEADPHONE_LEVEL=2 BLEND=3",
      "OnboardMicTest.State: INVALID_STATE=0 READY_FOR_RECORD=1 RECORDING=2 "
      "READY_FOR_PLAYBACK=3 PLAYING=4 ERASING=5 NOT_CONNECTED=6 HOST_RECORDING=7 "
      "READY_FOR_HOST_PLAYBACK=8 HOST_PLAYING=9",
      "Meter.Data.Type: INVALID=0 INPUT=1 OUTPUT=2 GATING_GAIN=3 COMPRESSOR_GAIN=4 "
      "LIMITER_INPUT=5 LIMITER_OUTPUT=6 EXPANDER_GAIN=7 DEESSER_GAIN=8 DEPOPPER_GAIN=9 "
      "DENOISER_NOISE=10"};
  EXPECT_EQ(enumValues, expectedEnums);

  // No options, oneofs or proto3 optional anywhere; fields numbered from 1 in
  // declaration order. The map entry is the one message with an option.
  for (const auto* d : messages) {
    // oneof_decl_count also counts the synthetic oneof behind a proto3 optional field, so such a
    // field would fail here as well.
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->full_name();
    // A map entry type carries the map_entry option set by the compiler, which is why it is the
    // one message excused from the empty-options check.
    if (d->full_name() != "quor.protocol.microphone.PolarPattern.DataEntry") {
      EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->full_name();
    }
    for (int i = 0; i < d->field_count(); ++i) {
      const auto* f = d->field(i);
      // The field at declaration index i must carry number i+1, which rules out gaps, reserved
      // holes and reordering.
      EXPECT_EQ(f->number(), i + 1) << f->full_name();
      EXPECT_FALSE(f->has_optional_keyword()) << f->full_name();
      EXPECT_EQ(f->options().ByteSizeLong(), 0u) << f->full_name();
    }
  }

  // The map field and its entry type, declared last among the nested types.
  const auto* pattern = mic::PolarPattern::descriptor();
  const auto* data = pattern->FindFieldByName("data");
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->is_map());
  const auto* entry = data->message_type();
  // The entry type must be PolarPattern's last nested type, matching its place at the end of the
  // PolarPattern group in the expected message list.
  EXPECT_EQ(entry, pattern->nested_type(pattern->nested_type_count() - 1));
  // Map keys are uint32, so a key such as 300 writes as a plain varint (08 AC 02), as the
  // deterministic test shows.
  EXPECT_EQ(entry->map_key()->type(), pb::FieldDescriptor::TYPE_UINT32);
  EXPECT_EQ(entry->map_value()->message_type(), mic::PolarPattern_Data::descriptor());

  const auto* magnitudes = mic::PolarPattern_View::descriptor()->FindFieldByNumber(4);
  ASSERT_NE(magnitudes, nullptr);
  EXPECT_TRUE(magnitudes->is_repeated());
  // Proto3 packs repeated scalars by default. is_packed confirms that field 4 gets the single 22
  // record seen in the build tests.
  EXPECT_TRUE(magnitudes->is_packed());

  // Meter.Range spells its enum field with a capital T.
  const auto* rangeType = mic::Meter_Range::descriptor()->FindFieldByNumber(1);
  ASSERT_NE(rangeType, nullptr);
  // The Meter.Range build row reaches this field through set_type, so only the descriptor shows
  // its capitalized name.
  EXPECT_EQ(rangeType->name(), "Type");
  EXPECT_EQ(rangeType->enum_type(), mic::Meter_Data_Type_descriptor());

  // Meter.Watch field n+1 is the flag of the meter type numbered n.
  const auto* watch = mic::Meter_Watch::descriptor();
  const auto* meterType = mic::Meter_Data_Type_descriptor();
  // 11 fields against 11 values (0 to 10): endpoint_id takes the place of value 0, INVALID, which
  // has no flag.
  ASSERT_EQ(watch->field_count(), meterType->value_count());
  EXPECT_EQ(watch->field(0)->name(), "endpoint_id");
  // Starting at 1 skips INVALID. For example, n = 10 is DENOISER_NOISE and must be field 11, named
  // denoiser_noise_enabled.
  for (int n = 1; n < meterType->value_count(); ++n) {
    const auto* flag = watch->FindFieldByNumber(n + 1);
    ASSERT_NE(flag, nullptr) << n;
    EXPECT_EQ(flag->name(), lower(meterType->FindValueByNumber(n)->name()) + "_enabled") << n;
  }
}

}  // namespace
