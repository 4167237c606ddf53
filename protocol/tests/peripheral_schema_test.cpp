// Wire examples and descriptor shapes of the peripheral feature schema files:
// mouse and bunny hopping, wireless, display, webcam, notifications, and the
// racing accessories (RPM indicator, wheel, banded axis, shifter-handbrake,
// axis response curve, pedals, gear stick).

#include "quor/protocol/axis_response_curve.pb.h"
#include "quor/protocol/banded_axis.pb.h"
#include "quor/protocol/bunny_hopping.pb.h"
#include "quor/protocol/display.pb.h"
#include "quor/protocol/gear_stick.pb.h"
#include "quor/protocol/mouse.pb.h"
#include "quor/protocol/notifications.pb.h"
#include "quor/protocol/pedals.pb.h"
#include "quor/protocol/rpm_indicator.pb.h"
#include "quor/protocol/webcam.pb.h"
#include "quor/protocol/wheel.pb.h"
#include "quor/protocol/wireless.pb.h"
#include "quor/protocol/xq_shifter_handbrake.pb.h"
#include "quor/testing/proto_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace qp = quor::protocol;
using quor::testing::BuildCase;
using quor::testing::deterministicHex;
using quor::testing::fromHex;
using quor::testing::make;
using quor::testing::newMessage;
using quor::testing::serializedHex;
using quor::testing::toHex;

// The thirteen files of this area.
const std::vector<std::string> kPeripheralFiles = {
    "quor/protocol/mouse.proto",
    "quor/protocol/bunny_hopping.proto",
    "quor/protocol/wireless.proto",
    "quor/protocol/display.proto",
    "quor/protocol/webcam.proto",
    "quor/protocol/notifications.proto",
    "quor/protocol/rpm_indicator.proto",
    "quor/protocol/wheel.proto",
    "quor/protocol/banded_axis.proto",
    "quor/protocol/xq_shifter_handbrake.proto",
    "quor/protocol/axis_response_curve.proto",
    "quor/protocol/pedals.proto",
    "quor/protocol/gear_stick.proto",
};

// Looks the file up by its path in the pool that holds the linked generated descriptors.
// FindFileByName returns null for a name it does not know, so every caller asserts non-null before
// using the result.
const pb::FileDescriptor* file(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindFileByName(name);
}

// Reports each differing entry on its own rather than both maps whole.
void expectSameEntries(const std::map<std::string, std::string>& found,
                       const std::map<std::string, std::string>& expected) {
  // The first pass walks the expected entries, so a missing key and a wrong value each fail on
  // their own, with the key attached to the message.
  for (const auto& [key, value] : expected) {
    const auto it = found.find(key);
    if (it == found.end())
      ADD_FAILURE() << "missing: " << key;
    else
      EXPECT_EQ(it->second, value) << key;
  }
  // The second pass catches keys that were found but are not listed, so the two passes together
  // require both maps to be equal entry by entry. For example, found {A:1, B:2} against expected
  // {A:1, C:3} reports "missing: C" and "not expected: B 2".
  for (const auto& [key, value] : found)
    if (expected.count(key) == 0) ADD_FAILURE() << "not expected: " << key << " " << value;
}

// Pre-order, depth first: the callback sees a message before any of its nested messages. Map entry
// types are nested message types in the descriptor, so they are visited too. Enums are never
// passed to the callback.
void forEachMessage(const pb::Descriptor* d, const std::function<void(const pb::Descriptor*)>& f) {
  f(d);
  for (int i = 0; i < d->nested_type_count(); ++i) forEachMessage(d->nested_type(i), f);
}

// Only top-level messages are listed by the file; the recursive overload reaches every nested
// message from there, so each message type in the file is visited exactly once.
void forEachMessage(const pb::FileDescriptor* file,
                    const std::function<void(const pb::Descriptor*)>& f) {
  for (int i = 0; i < file->message_type_count(); ++i) forEachMessage(file->message_type(i), f);
}

// ---------------------------------------------------------------------------
// Descriptor shape

TEST(PeripheralSchema, MouseFileDescriptorHasItsDocumentedSize) {
  // The size is taken from the FileDescriptorProto that CopyTo fills from the loaded descriptor,
  // so it depends on the declared names, numbers, types and options. Any schema edit that changes
  // these moves the count away from 4586 and fails here until the number is updated.
  const auto* mouse = file("quor/protocol/mouse.proto");
  ASSERT_NE(mouse, nullptr);
  pb::FileDescriptorProto proto;
  mouse->CopyTo(&proto);
  EXPECT_EQ(proto.ByteSizeLong(), 4586u);
}

// Types in declaration order, nested messages (map entries included, where
// their map field puts them) before nested enums.
std::string outline(const pb::Descriptor* d) {
  // A message's outline is its short name, followed by braces only when it nests something. Inside
  // the braces come its nested messages, each outlined recursively, and then its enums prefixed
  // with "enum:". For example, a Tuning with messages Parameters and CalibrationLimits and enums
  // Type and Status gives "Tuning{Parameters CalibrationLimits enum:Type enum:Status}".
  std::string out = d->name();
  std::string inner;
  // The separator is added only once inner already holds text, so the first entry has no leading
  // space.
  for (int i = 0; i < d->nested_type_count(); ++i)
    inner += (inner.empty() ? "" : " ") + outline(d->nested_type(i));
  // Enums are appended after every nested message, whatever order the source declares them in, so
  // the outline strings group them at the end of each brace.
  for (int i = 0; i < d->enum_type_count(); ++i)
    inner += (inner.empty() ? "enum:" : " enum:") + d->enum_type(i)->name();
  // A message with nothing nested stays a bare name, such as "Point", which keeps the expected
  // strings short.
  if (!inner.empty()) out += "{" + inner + "}";
  return out;
}

// At file level, top-level enums are emitted before any message. A file whose enum is declared
// after its messages would still show "enum:" first here.
std::string outline(const pb::FileDescriptor* f) {
  std::string out;
  // "enum:" takes a leading space only after the first item, the same rule as inside a message.
  for (int i = 0; i < f->enum_type_count(); ++i)
    out += (out.empty() ? "enum:" : " enum:") + f->enum_type(i)->name();
  for (int i = 0; i < f->message_type_count(); ++i)
    out += (out.empty() ? "" : " ") + outline(f->message_type(i));
  return out;
}

// Compares each file's outline with a literal string. A type added, removed, renamed or moved
// fails with the file name attached.
TEST(PeripheralSchema, FilesDeclareTheirTypesInOrder) {
  // One file path with the outline it must produce.
  struct Case {
    const char* file;
    const char* outline;
  };
  // The strings follow outline(): top-level enums first, then messages in declaration order, with
  // nested messages (map entries included) before nested enums inside each brace.
  const std::vector<Case> cases = {
      {"quor/protocol/mouse.proto",
       "Dpi{State Table AdvancedEntry AdvancedTable{EntriesEntry} Shift{State} "
       "Info{Range Levels Values Ranges{RangesXEntry RangesYEntry}} Indicator{Led{StepsEntry}} "
       "Tuning{Parameters CalibrationLimits enum:Type enum:Status} Correction{Basic} "
       "Corrections{CorrectionsEntry} enum:Direction} "
       "AngleSnapping Info Settings Sensitivity "
       "ModeStatus{enum:HybridType enum:SurfaceModeType} "
       "ModeStatusDevConfig{enum:SurfaceModeSupport}"},
      {"quor/protocol/bunny_hopping.proto", "BunnyHopping"},
      {"quor/protocol/wireless.proto",
       "Capabilities Wireless{ReportRate enum:State enum:BusType} "
       "Power{Consumption{Brightness Update Details}} "
       "Battery{Warning{enum:Level} enum:BatteryStateOfChargeSupport enum:BatteryMileageSupport} "
       "BatteryCache BatteryMaxMvCache MultiBatterySupport{Component enum:ComponentType} "
       "BluetoothHost{Info} BatteryEcoMode{enum:State}"},
      {"quor/protocol/display.proto",
       "Capabilities Display{Orientation{Info Params enum:Type} Brightness{Info Params} "
       "Mascot{Info AssetIndexes Name enum:State} Asset{Info File Raw enum:Format enum:State} "
       "MascotPreset{StateAsset} MascotPresetList MascotPresetNameUpdate enum:Control}"},
      {"quor/protocol/webcam.proto",
       "Webcam{array ValueSet CustomValues Capability CameraCapability VideoCapability "
       "Capabilities Setting CameraSettings{enum:CameraPriority enum:AudioMode} VideoSettings "
       "BroadcastMode Orientation{enum:Mode} CropSettings{KeenFrame} ExposureSettings "
       "ImageSettings FocusSettings DeepSettings MicrophoneSettings CropCapability "
       "ExposureCapability ImageCapability FocusCapability DeepCapability MicrophoneCapability "
       "PreviewStatusCapability Resolution{ZoomLimit enum:Id} VideoPreviewSettings "
       "VideoPreviewCapability AllCapabilities Resolutions ShowModeSettings "
       "StreamingStatus{enum:MultiAppStreaming} enum:Mode enum:AutoExposurePriority "
       "enum:AudioMode enum:FramingSpeed enum:FramingLevel}"},
      {"quor/protocol/notifications.proto",
       "SystemNotification{DataEntry enum:DisplayStyle} Audio{Languages enum:Language} "
       "Support{AudioPrompts{Battery}} "
       "Settings{Device{Desktop AudioPrompt} DeviceNotificationSettingsEntry} "
       "Notification{Equalizer SurroundSound FirmwareUpdate BatteryPrompt CustomAssignments "
       "Quarantine AnalogChange{enum:Type}}"},
      {"quor/protocol/rpm_indicator.proto",
       "Capabilities{enum:LedType} DisplayMode{enum:Mode} SupportedModes RpmLed LedColor Rpm "
       "RpmLedDeviceInfo RpmLedPattern{enum:Type} RPMPatternSettings"},
      {"quor/protocol/wheel.proto",
       "FfbFilter PaddlesSettings WheelSettings HapticoreSettings DualClutch OnboardRPMPatterns "
       "CenterPositionCalibration Capabilities OperatingRange Aperture"},
      {"quor/protocol/banded_axis.proto",
       "enum:Id BandAxisInfo Info BandInfo{Info} Band Bands Reset BandChanged "
       "MemoryUpdate{enum:Status} BroadcastChanged"},
      {"quor/protocol/xq_shifter_handbrake.proto", "Settings Mode{enum:Type} Capabilities"},
      {"quor/protocol/axis_response_curve.proto",
       "enum:EnabledFlags Point ResponseCurve Properties AxisInfo Sensitivity "
       "EditorSettings{enum:CurveType} MemoryUpdate{enum:Status} CommandResult{Result}"},
      {"quor/protocol/pedals.proto",
       "PedalSettings PortInfo{enum:PortType enum:PortStatus} PedalsStatus BrakeForce"},
      {"quor/protocol/gear_stick.proto", "enum:Id Mapping Capabilities Calibration{enum:Status}"},
  };
  // Matches only the counts, so a file added to kPeripheralFiles also needs its own case here.
  ASSERT_EQ(cases.size(), kPeripheralFiles.size());
  for (const auto& c : cases) {
    // Files are found by path, so a renamed or moved .proto fails at the assert below.
    const auto* f = file(c.file);
    // ASSERT stops this test on the first missing file, because outline() would otherwise
    // dereference null.
    ASSERT_NE(f, nullptr) << c.file;
    EXPECT_EQ(outline(f), c.outline) << c.file;
  }
}

// Each oneof with its members, real oneofs first, then the synthetic ones
// that proto3 `optional` makes.
std::string oneofs(const pb::Descriptor* d) {
  // Lists each oneof with its member fields in the order the descriptor gives them. For example, a
  // proto3 optional dpi_y appears as "_dpi_y(dpi_y)", and a real oneof with two members appears as
  // "TableType(dpi_table advanced_dpi_table)".
  std::string out;
  // oneof_decl_count counts the synthetic oneofs of proto3 optional fields as well, which is how
  // those fields show up in the expected map.
  for (int i = 0; i < d->oneof_decl_count(); ++i) {
    const auto* o = d->oneof_decl(i);
    out += (out.empty() ? "" : " ") + o->name() + "(";
    // A member is preceded by a space only when it is not the first, so a one-member oneof has no
    // inner space.
    for (int j = 0; j < o->field_count(); ++j) out += (j ? " " : "") + o->field(j)->name();
    out += ")";
  }
  return out;
}

// Collects every message in the listed files that declares at least one oneof, real or synthetic.
// Adding an optional field or a oneof anywhere in these files therefore adds an entry, which fails
// as "not expected" until it is listed here.
TEST(PeripheralSchema, OneofsAndOptionalFieldsStandWhereDocumented) {
  // Keys are full message names. The values give every oneof of that message, real ones and the
  // "_name" ones that optional fields create.
  const std::map<std::string, std::string> expected = {
      {"quor.protocol.mouse.Dpi.State", "_dpi_y(dpi_y) _lod(lod) _asymmetric(asymmetric)"},
      {"quor.protocol.mouse.Dpi.AdvancedEntry", "_dpi_x(dpi_x) _dpi_y(dpi_y) _lod(lod)"},
      {"quor.protocol.mouse.Dpi.Info",
       "LegacyIterators(range levels) AdvancedIterators(ranges values) "
       "_default_dpi_y(default_dpi_y) _default_lod(default_lod)"},
      {"quor.protocol.mouse.Dpi.Tuning", "_direction(direction) _delta(delta) _status(status)"},
      {"quor.protocol.mouse.Dpi.Correction",
       "_tuning_y(tuning_y) _source_dpi(source_dpi) _source_mouse_name(source_mouse_name)"},
      {"quor.protocol.mouse.Dpi.Correction.Basic", "_correction_y(correction_y)"},
      {"quor.protocol.mouse.Settings",
       "TableType(dpi_table advanced_dpi_table) Correction(correction_id basic_correction)"},
      {"quor.protocol.wireless.Power.Consumption.Brightness", "_value(value)"},
      {"quor.protocol.wireless.Power.Consumption.Update",
       "_lighting(lighting) _brightness(brightness) _dpi_lighting_off(dpi_lighting_off) "
       "_report_rate(report_rate) _audio_gain(audio_gain) _hybrid_type(hybrid_type)"},
      {"quor.protocol.display.Display.Orientation.Params", "_control(control)"},
      {"quor.protocol.display.Display.Brightness.Params", "_control(control)"},
      {"quor.protocol.display.Display.Mascot", "_read_only(read_only)"},
      {"quor.protocol.display.Display.Asset",
       "asset(file raw) _index(index) _format(format) _state(state)"},
      {"quor.protocol.display.Display.MascotPreset", "_id(id) _mascot(mascot)"},
      {"quor.protocol.display.Display.MascotPresetList", "_active_id(active_id)"},
      {"quor.protocol.webcam.Webcam.Capability", "values(range value_map list)"},
      {"quor.protocol.webcam.Webcam.DeepSettings",
       "_stop_video_on_app_focus_loss(stop_video_on_app_focus_loss)"},
      {"quor.protocol.webcam.Webcam.Resolution.ZoomLimit", "_max_with_eis(max_with_eis)"},
      {"quor.protocol.notifications.Notification",
       "desktop(equalizer surround_sound firmware_update custom_assignments quarantine "
       "report_rate analog_change) audio_prompt(battery_prompt) "
       "_title_key(title_key) _message_key(message_key)"},
  };
  // Filled only by the visitor below. A message that is missing from it has no oneof at all.
  std::map<std::string, std::string> found;
  // Walks all thirteen files; the ASSERT aborts before forEachMessage could be handed a null file.
  for (const auto& name : kPeripheralFiles) {
    const auto* f = file(name);
    ASSERT_NE(f, nullptr) << name;
    forEachMessage(f, [&](const pb::Descriptor* d) {
      // Messages without a oneof are skipped, so they neither match nor conflict with expected
      // entries.
      if (d->oneof_decl_count() > 0) found[d->full_name()] = oneofs(d);
    });
  }
  // Reports each difference separately instead of dumping both maps.
  expectSameEntries(found, expected);
}

// Gives a field's type as text for comparison. Maps are tested first because a map field is also a
// repeated message field; it is shown through the entry type's key (field 0) and value (field 1).
// For example, a map from string to Correction becomes "map<string,
// quor.protocol.mouse.Dpi.Correction>".
std::string typeOf(const pb::FieldDescriptor* f) {
  if (f->is_map())
    return "map<" + typeOf(f->message_type()->field(0)) + ", " +
           typeOf(f->message_type()->field(1)) + ">";
  // Repeated fields get the "repeated " prefix. Map fields never reach this line because they
  // return above.
  std::string t = f->is_repeated() ? "repeated " : "";
  // Message types are named by full name, so two like-named messages in different packages are
  // told apart.
  if (f->message_type() != nullptr) return t + f->message_type()->full_name();
  // "enum " marks enum fields, so an enum is never confused with a message that has the same full
  // name.
  if (f->enum_type() != nullptr) return t + "enum " + f->enum_type()->full_name();
  // Scalars use the lowercase protobuf type name, such as "int32", "uint64", "bytes" or "float".
  return t + f->type_name();
}

// Finds every map field in the thirteen files and compares key and value types. A new map field,
// or a changed key or value type, fails here.
TEST(PeripheralSchema, MapFieldsAreTheDocumentedOnes) {
  // Keys are full field names. The values are typeOf() output for map fields.
  const std::map<std::string, std::string> expected = {
      {"quor.protocol.mouse.Dpi.AdvancedTable.entries",
       "map<uint32, quor.protocol.mouse.Dpi.AdvancedEntry>"},
      {"quor.protocol.mouse.Dpi.Info.Ranges.ranges_x",
       "map<uint32, quor.protocol.mouse.Dpi.Info.Range>"},
      {"quor.protocol.mouse.Dpi.Info.Ranges.ranges_y",
       "map<uint32, quor.protocol.mouse.Dpi.Info.Range>"},
      {"quor.protocol.mouse.Dpi.Indicator.Led.steps", "map<uint32, quor.protocol.util.Color>"},
      {"quor.protocol.mouse.Dpi.Corrections.corrections",
       "map<string, quor.protocol.mouse.Dpi.Correction>"},
      {"quor.protocol.notifications.SystemNotification.data", "map<string, string>"},
      {"quor.protocol.notifications.Settings.device_notification_settings",
       "map<string, quor.protocol.notifications.Settings.Device>"},
  };
  // Filled with each map field found in every listed file.
  std::map<std::string, std::string> found;
  for (const auto& name : kPeripheralFiles) {
    const auto* f = file(name);
    ASSERT_NE(f, nullptr) << name;
    forEachMessage(f, [&](const pb::Descriptor* d) {
      // Only fields with is_map() are recorded; ordinary repeated message fields are ignored even
      // though they look alike on the wire.
      for (int i = 0; i < d->field_count(); ++i)
        if (d->field(i)->is_map()) found[d->field(i)->full_name()] = typeOf(d->field(i));
    });
  }
  // Reports a wrong map type, an unlisted map and a missing map each on its own line.
  expectSameEntries(found, expected);
}

// Fields whose type is easily mistaken for a like-named one: the wire cannot
// tell two enums (or a bool and an enum) apart, reflection and text can.
TEST(PeripheralSchema, FieldsHaveTheirDocumentedTypes) {
  // A full field name and its expected typeOf() text.
  struct Case {
    const char* field;
    const char* type;
  };
  // Pairs that differ only in type despite similar names, such as CameraCapability.audio_mode
  // being bool while CameraSettings.audio_mode is an enum, or report_rate being uint32, int32 or
  // float in three different messages. The same bytes would parse into either, so only the
  // descriptor shows the difference.
  const std::vector<Case> cases = {
      {"quor.protocol.mouse.Dpi.Indicator.Led.zone_type",
       "enum quor.protocol.firmware_lighting.Devio.Zone.Type"},
      {"quor.protocol.mouse.Dpi.Tuning.direction", "enum quor.protocol.mouse.Dpi.Direction"},
      {"quor.protocol.mouse.Dpi.Tuning.Parameters.type",
       "enum quor.protocol.mouse.Dpi.Tuning.Type"},
      {"quor.protocol.mouse.Dpi.Tuning.Parameters.samples_to_collect", "int32"},
      {"quor.protocol.mouse.Dpi.Tuning.CalibrationLimits.min", "int32"},
      {"quor.protocol.mouse.Dpi.Info.Range.min", "uint32"},
      {"quor.protocol.mouse.Dpi.Info.levels", "quor.protocol.mouse.Dpi.Info.Levels"},
      {"quor.protocol.mouse.Dpi.Table.levels", "repeated uint32"},
      {"quor.protocol.mouse.Dpi.Info.supports_tuning", "quor.protocol.util.BoolValue"},
      {"quor.protocol.mouse.Info.report_rates", "quor.protocol.report_rates.ReportRates"},
      {"quor.protocol.mouse.Info.dpi_info", "quor.protocol.mouse.Dpi.Info"},
      {"quor.protocol.mouse.Settings.report_rate", "quor.protocol.report_rates.ReportRate"},
      {"quor.protocol.mouse.Settings.basic_correction", "quor.protocol.mouse.Dpi.Correction.Basic"},
      {"quor.protocol.mouse.Sensitivity.active_dpi_index", "int32"},
      {"quor.protocol.mouse.ModeStatus.hybrid_mode",
       "enum quor.protocol.mouse.ModeStatus.HybridType"},
      {"quor.protocol.wireless.Wireless.ReportRate.report_rate", "uint32"},
      {"quor.protocol.wireless.Power.Consumption.Update.report_rate", "int32"},
      {"quor.protocol.wireless.Power.Consumption.Details.report_rate", "float"},
      {"quor.protocol.wireless.Power.Consumption.Update.lighting",
       "quor.protocol.firmware_lighting.Effects"},
      {"quor.protocol.wireless.Power.Consumption.Update.hybrid_type",
       "enum quor.protocol.mouse.ModeStatus.HybridType"},
      {"quor.protocol.wireless.Power.Consumption.Update.haptic_levels", "repeated int32"},
      {"quor.protocol.wireless.Battery.component_type",
       "enum quor.protocol.wireless.MultiBatterySupport.ComponentType"},
      {"quor.protocol.wireless.Battery.Warning.component_type",
       "enum quor.protocol.wireless.MultiBatterySupport.ComponentType"},
      {"quor.protocol.wireless.Battery.Warning.time", "uint64"},
      {"quor.protocol.wireless.BatteryCache.time", "google.protobuf.Timestamp"},
      {"quor.protocol.wireless.BatteryMaxMvCache.time", "google.protobuf.Timestamp"},
      {"quor.protocol.wireless.BluetoothHost.Info.address", "bytes"},
      {"quor.protocol.display.Display.Orientation.Info.capabilities",
       "repeated enum quor.protocol.display.Display.Orientation.Type"},
      {"quor.protocol.display.Display.Orientation.Params.control",
       "enum quor.protocol.display.Display.Control"},
      {"quor.protocol.display.Display.Brightness.Params.control",
       "enum quor.protocol.display.Display.Control"},
      {"quor.protocol.display.Display.Asset.state",
       "enum quor.protocol.display.Display.Asset.State"},
      {"quor.protocol.display.Display.MascotPreset.StateAsset.state",
       "enum quor.protocol.display.Display.Mascot.State"},
      {"quor.protocol.display.Display.MascotPreset.mascot", "quor.protocol.display.Display.Mascot"},
      {"quor.protocol.display.Display.Asset.Raw.data", "string"},
      {"quor.protocol.webcam.Webcam.Capability.default", "int32"},
      {"quor.protocol.webcam.Webcam.Capability.range", "quor.protocol.util.RangeInt"},
      {"quor.protocol.webcam.Webcam.Capability.value_map",
       "quor.protocol.webcam.Webcam.CustomValues"},
      {"quor.protocol.webcam.Webcam.Capability.list", "quor.protocol.webcam.Webcam.array"},
      {"quor.protocol.webcam.Webcam.CameraCapability.fov", "repeated uint32"},
      {"quor.protocol.webcam.Webcam.CameraSettings.fov", "uint32"},
      {"quor.protocol.webcam.Webcam.CameraCapability.audio_mode", "bool"},
      {"quor.protocol.webcam.Webcam.CameraSettings.audio_mode",
       "enum quor.protocol.webcam.Webcam.CameraSettings.AudioMode"},
      {"quor.protocol.webcam.Webcam.DeepSettings.audio_mode",
       "enum quor.protocol.webcam.Webcam.AudioMode"},
      {"quor.protocol.webcam.Webcam.MicrophoneSettings.audio_mode",
       "enum quor.protocol.webcam.Webcam.AudioMode"},
      {"quor.protocol.webcam.Webcam.ExposureSettings.priority",
       "enum quor.protocol.webcam.Webcam.AutoExposurePriority"},
      {"quor.protocol.webcam.Webcam.ExposureCapability.priority",
       "quor.protocol.webcam.Webcam.Capability"},
      {"quor.protocol.webcam.Webcam.MicrophoneSettings.volume", "quor.protocol.audio.Volume"},
      {"quor.protocol.webcam.Webcam.MicrophoneCapability.default_volume",
       "quor.protocol.audio.Volume"},
      {"quor.protocol.webcam.Webcam.DeepCapability.video_preview",
       "quor.protocol.webcam.Webcam.VideoPreviewCapability"},
      {"quor.protocol.webcam.Webcam.VideoPreviewSettings.resolution",
       "enum quor.protocol.webcam.Webcam.Resolution.Id"},
      {"quor.protocol.webcam.Webcam.VideoPreviewCapability.hasGridSupport", "bool"},
      {"quor.protocol.webcam.Webcam.VideoPreviewCapability.hasMirrorSupport", "bool"},
      {"quor.protocol.webcam.Webcam.VideoPreviewCapability.hasDisablePreviewSupport", "bool"},
      {"quor.protocol.webcam.Webcam.AllCapabilities.orientation",
       "quor.protocol.webcam.Webcam.PreviewStatusCapability"},
      {"quor.protocol.webcam.Webcam.ShowModeSettings.orientation", "bool"},
      {"quor.protocol.webcam.Webcam.Resolution.ZoomLimit.max_with_eis", "int32"},
      {"quor.protocol.notifications.SystemNotification.timeout", "quor.protocol.util.Time"},
      {"quor.protocol.notifications.Support.AudioPrompts.Battery.warning_timeout",
       "quor.protocol.util.Time"},
      {"quor.protocol.notifications.Settings.audio_prompts_language",
       "enum quor.protocol.notifications.Audio.Language"},
      {"quor.protocol.notifications.Notification.report_rate",
       "quor.protocol.report_rates.ReportRate"},
      {"quor.protocol.rpm_indicator.RPMPatternSettings.effect_index",
       "enum quor.protocol.rpm_indicator.DisplayMode.Mode"},
      {"quor.protocol.rpm_indicator.RpmLedPattern.mode",
       "enum quor.protocol.rpm_indicator.RpmLedPattern.Type"},
      {"quor.protocol.rpm_indicator.RpmLedDeviceInfo.led_type",
       "enum quor.protocol.rpm_indicator.Capabilities.LedType"},
      {"quor.protocol.rpm_indicator.SupportedModes.modes",
       "repeated quor.protocol.rpm_indicator.DisplayMode"},
      {"quor.protocol.rpm_indicator.RpmLed.mono1", "bool"},
      {"quor.protocol.wheel.PaddlesSettings.left_paddle_index", "enum quor.protocol.axis.Id"},
      {"quor.protocol.wheel.PaddlesSettings.right_paddle_report_index",
       "enum quor.protocol.axis.Id"},
      {"quor.protocol.wheel.PaddlesSettings.bite_point", "int32"},
      {"quor.protocol.wheel.DualClutch.bite_point", "quor.protocol.util.RangeInt"},
      {"quor.protocol.wheel.WheelSettings.torque_limit", "quor.protocol.util.RangeFloat"},
      {"quor.protocol.wheel.HapticoreSettings.hc_gain", "quor.protocol.util.Number"},
      {"quor.protocol.wheel.HapticoreSettings.game_control", "quor.protocol.util.Enable"},
      {"quor.protocol.wheel.OnboardRPMPatterns.default_onboard_effects",
       "repeated quor.protocol.rpm_indicator.RpmLedPattern"},
      {"quor.protocol.banded_axis.Info.saveToNVMSupported", "bool"},
      {"quor.protocol.banded_axis.BandAxisInfo.type", "enum quor.protocol.axis.Type"},
      {"quor.protocol.banded_axis.BandInfo.Info.id", "enum quor.protocol.banded_axis.Id"},
      {"quor.protocol.banded_axis.Reset.band_id", "enum quor.protocol.banded_axis.Id"},
      {"quor.protocol.banded_axis.Reset.axis_id", "enum quor.protocol.axis.Id"},
      {"quor.protocol.banded_axis.BandChanged.id", "enum quor.protocol.banded_axis.Id"},
      {"quor.protocol.xq_shifter_handbrake.Capabilities.bands",
       "repeated quor.protocol.banded_axis.BandInfo"},
      {"quor.protocol.axis_response_curve.Properties.axis_type", "enum quor.protocol.axis.Type"},
      {"quor.protocol.axis_response_curve.EditorSettings.dead_zone", "quor.protocol.axis.DeadZone"},
      {"quor.protocol.axis_response_curve.MemoryUpdate.status",
       "enum quor.protocol.axis_response_curve.MemoryUpdate.Status"},
      {"quor.protocol.axis_response_curve.CommandResult.Result.status", "string"},
      {"quor.protocol.pedals.PortInfo.status", "enum quor.protocol.pedals.PortInfo.PortStatus"},
      {"quor.protocol.gear_stick.Calibration.gear_id", "enum quor.protocol.gear_stick.Id"},
  };
  // Every listed field must exist; a rename fails at the assert.
  for (const auto& c : cases) {
    // FindFieldByName takes the full name, package and enclosing messages included, and returns
    // null if no such field is known.
    const auto* f = pb::DescriptorPool::generated_pool()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    // The field name is attached so a failure points to the one field whose type changed.
    EXPECT_EQ(typeOf(f), c.type) << c.field;
  }
}

// Lists enum values in declaration order, not sorted by number, each as name=number. For example,
// Tuning.Status gives "INVALID_STATUS=0 SUCCESS=1 CANCEL=2 UNSPECIFIED_FAILURE=-1 ...", with the
// negatives after the positives because that is how they are declared.
std::string values(const pb::EnumDescriptor* e) {
  std::string out;
  for (int i = 0; i < e->value_count(); ++i)
    out += (i ? " " : "") + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  return out;
}

// Enums whose zero value, numbering or spelling is out of the ordinary.
TEST(PeripheralSchema, NotableEnumsHaveTheirDocumentedValues) {
  // An enum full name and its expected values string.
  struct Case {
    const char* enumName;
    const char* values;
  };
  // Cases cover enums whose numbers matter on the wire. Zero values are never written for plain
  // fields, so the zero-numbered name is the one that disappears: STATE_OF_CHARGE_SUPPORTED=0 is
  // omitted, and Warning.Level numbers run 0, 15, 30 and up instead of 0, 1, 2. EnabledFlags uses
  // powers of two. The two AudioMode enums share their numbers.
  const std::vector<Case> cases = {
      {"quor.protocol.mouse.Dpi.Tuning.Status",
       "INVALID_STATUS=0 SUCCESS=1 CANCEL=2 UNSPECIFIED_FAILURE=-1 SENSOR_ERROR=-2 TIMEOUT=-3 "
       "MOUSE_NOT_FOUND=-4"},
      {"quor.protocol.mouse.Dpi.Tuning.Type", "HARDWARE=0 SOFTWARE=1"},
      {"quor.protocol.mouse.Dpi.Direction", "X=0 Y=1"},
      {"quor.protocol.mouse.ModeStatusDevConfig.SurfaceModeSupport", "NONE=0 BASIC=1 ADVANCED=2"},
      {"quor.protocol.wireless.Wireless.BusType", "UNKNOWN=0 USB=1 VELLOCORD=2 BLUETOOTH=3"},
      {"quor.protocol.wireless.Battery.Warning.Level",
       "DEAD=0 CRITICAL=15 LOW=30 GOOD=50 GREAT=90 FULL=100"},
      {"quor.protocol.wireless.Battery.BatteryStateOfChargeSupport",
       "STATE_OF_CHARGE_SUPPORTED=0 STATE_OF_CHARGE_NOT_SUPPORTED=1"},
      {"quor.protocol.wireless.Battery.BatteryMileageSupport",
       "MILEAGE_SUPPORTED=0 MILEAGE_NOT_SUPPORTED=1"},
      {"quor.protocol.display.Display.Asset.Format",
       "INVALID_FORMAT=0 BITMAP_565=1 BITMAP_323=2 JPEG=3"},
      {"quor.protocol.display.Display.Control", "INVALID_CONTROL=0 LOCAL=1 AUTOMATIC=2 HOST=3"},
      {"quor.protocol.webcam.Webcam.AutoExposurePriority",
       "PRIORITY_INVALID=0 PRIORITY_FRAME_RATE=1 PRIORITY_EXPOSURE=2"},
      {"quor.protocol.webcam.Webcam.AudioMode", "INVALID_MODE=0 MONO=1 STEREO=2"},
      {"quor.protocol.webcam.Webcam.CameraSettings.AudioMode", "INVALID_MODE=0 MONO=1 STEREO=2"},
      {"quor.protocol.webcam.Webcam.FramingSpeed", "SLOWER=0 SPEED_NORMAL=1 FASTER=2"},
      {"quor.protocol.webcam.Webcam.FramingLevel", "CLOSER=0 LEVEL_NORMAL=1 FURTHER=2"},
      {"quor.protocol.webcam.Webcam.Resolution.Id",
       "RES_INVALID=0 RES_4Kp30=1 RES_1080p60=2 RES_1080p30=3 RES_720p60=4 RES_720p30=5 "
       "RES_360p30=6 RES_240p30=7 RES_240_432p30=8"},
      {"quor.protocol.webcam.Webcam.StreamingStatus.MultiAppStreaming",
       "INVALID=0 ON=1 OFF=2 UNKNOWN=3"},
      {"quor.protocol.notifications.SystemNotification.DisplayStyle", "SYSTEM=0 TOAST=1 AUDIO=2"},
      {"quor.protocol.rpm_indicator.Capabilities.LedType", "UNKNOWN=0 RGB888=1 MONO8=2 MONO1=3"},
      {"quor.protocol.rpm_indicator.DisplayMode.Mode",
       "UNKNOWN=0 DIRECT=1 INOUT=2 OUTIN=3 LEFTTORIGHT=4 RIGHTTOLEFT=5 CUSTOM_1=6 CUSTOM_2=7 "
       "CUSTOM_3=8 CUSTOM_4=9 CUSTOM_5=10"},
      {"quor.protocol.rpm_indicator.RpmLedPattern.Type",
       "UNKNOWN=0 IN_OUT=1 OUT_IN=2 LEFT_TO_RIGHT=3 RIGHT_TO_LEFT=4"},
      {"quor.protocol.banded_axis.Id",
       "INVALID_BAND_ID=0 UPSHIFT=1 DOWNSHIFT=2 DIGITAL_HANDBRAKE=3"},
      {"quor.protocol.banded_axis.MemoryUpdate.Status", "Success=0 HwError=1"},
      {"quor.protocol.xq_shifter_handbrake.Mode.Type",
       "INVALID=0 SHIFTER=1 HANDBRAKE=2 DIGITAL_HANDBRAKE=3"},
      {"quor.protocol.axis_response_curve.EnabledFlags",
       "DISABLED=0 WHEEL=1 HANDBRAKE=2 ACCELERATOR=4 BRAKE=8 CLUTCH=16"},
      {"quor.protocol.axis_response_curve.EditorSettings.CurveType", "BEZIER=0 CATMULLROM=1"},
      {"quor.protocol.axis_response_curve.MemoryUpdate.Status",
       "SUCCESS=0 HWERROR=1 WAITING=2 TIMEOUT=3 ACCEPTED=4 REJECTED=5"},
      {"quor.protocol.pedals.PortInfo.PortType",
       "INVALID=0 ACCELERATOR=1 LOAD_CELL_BRAKE=2 CLUTCH=3 HALL_SENSOR_BRAKE=4"},
      {"quor.protocol.pedals.PortInfo.PortStatus",
       "CONNECTED_AND_WORKING=0 EMPTY=1 ERROR_WRONG_PEDAL_CONNECTED=2 CONNECTED_WITH_ERROR=3"},
      {"quor.protocol.gear_stick.Id",
       "INVALID_ID=0 REVERSE=1 FIRST=2 SECOND=3 THIRD=4 FOURTH=5 FIFTH=6 SIXTH=7 SEVENTH=8"},
      {"quor.protocol.gear_stick.Calibration.Status", "SUCCESS=0 FAILED=1"},
  };
  // Each listed enum must exist and keep exactly these names, numbers and declaration order.
  for (const auto& c : cases) {
    // FindEnumTypeByName takes the full name, nested names included, and returns null if it does
    // not know the name.
    const auto* e = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(c.enumName);
    ASSERT_NE(e, nullptr) << c.enumName;
    EXPECT_EQ(values(e), c.values) << c.enumName;
  }
}

// ---------------------------------------------------------------------------
// Wire bytes

const std::vector<BuildCase>& mouseBuildCases() {
  using namespace qp::mouse;
  // A function-local static, so the messages are built once and the returned reference stays valid
  // for every later call. Each case is a name, a builder, and the hex the built message must
  // serialize to. In the hex, the first byte of each field is its tag, field number times eight
  // plus wire type, so 10 is field 2 varint and 22 is field 4 length-delimited.
  static const std::vector<BuildCase> cases = {
      {"Dpi.Tuning direction X is present", make<Dpi_Tuning>([](auto& m) {
         // X is enum value 0, yet it is written as 10 00 because direction is a proto3 optional
         // field: having been set is what counts, not being non-zero.
         m.set_direction(Dpi::X);
       }),
       "10 00"},
      {"Dpi.Tuning status MOUSE_NOT_FOUND is a ten-byte varint", make<Dpi_Tuning>([](auto& m) {
         // MOUSE_NOT_FOUND is -4. Negative enum and int32 values are sign-extended to 64 bits
         // before varint encoding, so this takes ten bytes: FC, eight FF bytes, then 01.
         m.set_status(Dpi_Tuning::MOUSE_NOT_FOUND);
       }),
       "20 FC FF FF FF FF FF FF FF FF 01"},
      {"Dpi.Tuning status INVALID_STATUS is present", make<Dpi_Tuning>([](auto& m) {
         // INVALID_STATUS is 0 but is still written as 20 00, because status is optional and was
         // set.
         m.set_status(Dpi_Tuning::INVALID_STATUS);
       }),
       "20 00"},
      {"Dpi.State asymmetric false is present", make<Dpi_State>([](auto& m) {
         // asymmetric is optional, so an explicit false appears as field 7 with value 00.
         m.set_asymmetric(false);
       }),
       "38 00"},
      {"Dpi.State plain zeros are not written", make<Dpi_State>([](auto& m) {
         // These three are plain proto3 fields, not in any oneof, so setting their default values
         // leaves nothing to write and the output is empty.
         m.set_device_id("");
         m.set_dpi(0);
         m.set_shifted(false);
       }),
       ""},
      {"Dpi.Indicator is empty", make<Dpi_Indicator>([](auto&) {}), ""},
      {"Dpi.Info levels replaces range, ranges stays", make<Dpi_Info>([](auto& m) {
         // range and levels are members of the same oneof, so setting levels clears range, and its
         // min of 1 is lost with it. ranges belongs to the other oneof and survives. Both come out
         // as empty bodies, 12 00 and 1A 00, because selecting a member makes it present even when
         // empty.
         m.mutable_range()->set_min(1);
         m.mutable_ranges();
         m.mutable_levels();
       }),
       "12 00 1A 00"},
      {"Dpi.Info range and values together", make<Dpi_Info>([](auto& m) {
         // range and values are in different oneofs, so both are kept. Inside values, 800 is
         // encoded as A0 06: the low seven bits 0x20 with the continuation bit give A0, and 800 >>
         // 7 = 6. The values are wrapped in packed field 1 (0A 02), and that in field 4 with
         // length 4 (22 04).
         m.mutable_range();
         m.mutable_values()->add_values_x(800);
       }),
       "0A 00 22 04 0A 02 A0 06"},
      {"Dpi.Info ranges replaces values", make<Dpi_Info>([](auto& m) {
         // ranges shares a oneof with values, so it drops the 800 set just above. range is in the
         // other oneof and stays as 0A 00.
         m.mutable_range();
         m.mutable_values()->add_values_x(800);
         // Selecting ranges as the last step is what clears values. The same two calls in the
         // opposite order would keep values and drop ranges.
         m.mutable_ranges();
       }),
       "0A 00 1A 00"},
      {"Dpi.Info.Ranges one key in both maps", make<Dpi_Info_Ranges>([](auto& m) {
         (*m.mutable_ranges_x())[1].set_min(100);
         (*m.mutable_ranges_y())[1].set_min(200);
       }),
       "0A 06 08 01 12 02 08 64 12 07 08 01 12 03 08 C8 01"},
      {"Dpi.AdvancedTable entry keeps its optional zero", make<Dpi_AdvancedTable>([](auto& m) {
         (*m.mutable_entries())[2].set_dpi_x(0);
       }),
       "0A 06 08 02 12 02 20 00"},
      {"Dpi.Correction empty tunings and empty mouse name", make<Dpi_Correction>([](auto& m) {
         // tuning is a plain message field and tuning_y is optional, but both count as present
         // once mutable_ is called, giving 1A 00 and 22 00. source_mouse_name is optional, so even
         // an empty string goes out as 32 00.
         m.mutable_tuning();
         m.mutable_tuning_y();
         m.set_source_mouse_name("");
       }),
       "1A 00 22 00 32 00"},
      {"Settings advanced table replaces table, correction stays", make<Settings>([](auto& m) {
         // The advanced table replaces dpi_table in the TableType oneof, so its default_dpi of 800
         // is gone. basic_correction is in the separate Correction oneof and stays, carrying its
         // optional correction_y of 0 as 10 00.
         m.mutable_dpi_table()->set_default_dpi(800);
         m.mutable_basic_correction()->set_correction_y(0);
         m.mutable_advanced_dpi_table()->set_advanced_enabled(true);
       }),
       "1A 02 20 01 2A 02 10 00"},
      {"Settings empty correction id replaces basic, table stays", make<Settings>([](auto& m) {
         // An empty correction_id selects that member of the Correction oneof and drops
         // basic_correction. A selected oneof string is written even when empty, so it appears as
         // 22 00. dpi_table is in the other oneof and stays as 12 00.
         m.mutable_dpi_table();
         m.mutable_basic_correction();
         m.set_correction_id("");
       }),
       "12 00 22 00"},
      {"Info bunny hopping supported", make<Info>([](auto& m) {
         // Field 5 with value 1; a false here would write nothing.
         m.set_is_bunny_hopping_supported(true);
       }),
       "28 01"},
      {"ModeStatus power save and LOD mode", make<ModeStatus>([](auto& m) {
         // The bytes show both enum values as 1, at fields 2 and 3.
         m.set_hybrid_mode(ModeStatus::POWER_SAVE);
         m.set_surface_mode(ModeStatus::LOD_MODE);
       }),
       "10 01 18 01"},
      {"ModeStatus zero values are not written", make<ModeStatus>([](auto& m) {
         // The empty output shows that value, LOW_LATENCY and AUTOMATIC_DETECTION_MODE are all
         // zero on plain fields, so none of them is written.
         m.set_value(0);
         m.set_hybrid_mode(ModeStatus::LOW_LATENCY);
         m.set_surface_mode(ModeStatus::AUTOMATIC_DETECTION_MODE);
       }),
       ""},
      {"Sensitivity active index -1", make<Sensitivity>([](auto& m) {
         // An int32 of -1 is sign-extended, so it takes ten bytes like the negative enum above.
         m.set_active_dpi_index(-1);
       }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"BunnyHopping timeout 300 enabled",
       make<qp::bunny_hopping::BunnyHopping>([](auto& m) {
         // 300 encodes as AC 02: the low seven bits 44 with the continuation bit give 0xAC, and
         // 300 >> 7 = 2. enabled then follows at field 2.
         m.set_timeout(300);
         m.set_enabled(true);
       }),
       "08 AC 02 10 01"},
      {"BunnyHopping off", make<qp::bunny_hopping::BunnyHopping>([](auto& m) {
         // Both are plain fields at their defaults, so a switched-off BunnyHopping serializes to
         // nothing.
         m.set_timeout(0);
         m.set_enabled(false);
       }),
       ""},
  };
  return cases;
}

const std::vector<BuildCase>& wirelessAndDisplayBuildCases() {
  namespace w = qp::wireless;
  namespace d = qp::display;
  // Static for the same reason as the mouse cases; the shared reference is what the serialize test
  // iterates over.
  static const std::vector<BuildCase> cases = {
      {"Brightness value 0 is present", make<w::Power_Consumption_Brightness>([](auto& m) {
         // value is optional, so 0 is written as 10 00 instead of being dropped.
         m.set_value(0);
       }),
       "10 00"},
      {"Update dpi lighting off false", make<w::Power_Consumption_Update>([](auto& m) {
         // An optional bool set to false still appears at field 3.
         m.set_dpi_lighting_off(false);
       }),
       "18 00"},
      {"Update zero optionals are present", make<w::Power_Consumption_Update>([](auto& m) {
         // All four are optional. The empty lighting message is 0A 00; report_rate -1 takes ten
         // bytes; audio_gain 0.0 is fixed32 (tag 2D) with four zero bytes; and the zero-numbered
         // hybrid type is 30 00. brightness was never touched, so no field 2 appears.
         m.mutable_lighting();
         m.set_report_rate(-1);
         m.set_audio_gain(0.0f);
         m.set_hybrid_type(qp::mouse::ModeStatus::LOW_LATENCY);
       }),
       "0A 00 20 FF FF FF FF FF FF FF FF FF 01 2D 00 00 00 00 30 00"},
      {"Update haptic levels packed", make<w::Power_Consumption_Update>([](auto& m) {
         // Repeated int32 values are packed into one length-delimited field 7. The length 0B is
         // 11: one byte for 1 plus ten for -1.
         m.add_haptic_levels(1);
         m.add_haptic_levels(-1);
       }),
       "3A 0B 01 FF FF FF FF FF FF FF FF FF 01"},
      {"Update cleared", make<w::Power_Consumption_Update>([](auto& m) {
         m.mutable_lighting();
         m.mutable_brightness();
         m.set_dpi_lighting_off(true);
         m.set_report_rate(1);
         m.set_audio_gain(1.0f);
         m.set_hybrid_type(qp::mouse::ModeStatus::POWER_SAVE);
         m.add_haptic_levels(3);
         // Clear resets optional presence, oneof selection, submessages and lists together, so
         // nothing set above reaches the wire.
         m.Clear();
       }),
       ""},
      {"Battery supported values are not written", make<w::Battery>([](auto& m) {
         // Both SUPPORTED values are number 0 on plain enum fields, so they are indistinguishable
         // from unset and nothing is written.
         m.set_battery_state_of_charge_support(w::Battery::STATE_OF_CHARGE_SUPPORTED);
         m.set_battery_mileage_support(w::Battery::MILEAGE_SUPPORTED);
       }),
       ""},
      {"Battery not supported values", make<w::Battery>([](auto& m) {
         // The NOT_SUPPORTED values are 1 and go out at fields 7 (tag 38) and 13 (tag 68).
         m.set_battery_state_of_charge_support(w::Battery::STATE_OF_CHARGE_NOT_SUPPORTED);
         m.set_battery_mileage_support(w::Battery::MILEAGE_NOT_SUPPORTED);
       }),
       "38 01 68 01"},
      {"Battery.Warning level is a percentage", make<w::Battery_Warning>([](auto& m) {
         // 1 << 32 is a five-byte varint: four 80 bytes for the 28 zero low bits, then 0x10 for
         // the remaining 16. CRITICAL is written as its number 15 (0F) and RIGHT_EARBUD as 3.
         m.set_time(uint64_t{1} << 32);
         m.set_level(w::Battery_Warning::CRITICAL);
         m.set_component_type(w::MultiBatterySupport::RIGHT_EARBUD);
       }),
       "18 80 80 80 80 10 20 0F 28 03"},
      {"Power has no fields", make<w::Power>([](auto&) {}), ""},
      {"Consumption value and empty details", make<w::Power_Consumption>([](auto& m) {
         // 1.5f is fixed32 (tag 0D) in little-endian IEEE 754 order, 00 00 C0 3F. The untouched
         // details message is present because mutable_details was called, giving 12 00.
         m.set_value(1.5f);
         m.mutable_details();
       }),
       "0D 00 00 C0 3F 12 00"},
      {"MultiBatterySupport default component", make<w::MultiBatterySupport>([](auto& m) {
         // A repeated message element is always written, even when every field in it is default,
         // so one added component gives 0A 00.
         m.add_components();
       }),
       "0A 00"},
      {"Wireless.ReportRate list packed", make<w::Wireless_ReportRate>([](auto& m) {
         // Packed uint32 values: 125 is 7D and 1000 is E8 07, three bytes in all, hence the length
         // 03.
         m.add_rate_list(125);
         m.add_rate_list(1000);
       }),
       "0A 03 7D E8 07"},
      {"BatteryCache empty time", make<w::BatteryCache>([](auto& m) { m.mutable_time(); }),
       "12 00"},

      {"Orientation.Params control INVALID_CONTROL is present",
       make<d::Display_Orientation_Params>([](auto& m) {
         // control is optional, so INVALID_CONTROL (0) is still written as 10 00.
         m.set_control(d::Display::INVALID_CONTROL);
       }),
       "10 00"},
      {"Orientation.Params without control", make<d::Display_Orientation_Params>([](auto& m) {
         // type is a plain field and INVALID_TYPE is 0, so it is dropped. control was never set,
         // so nothing at all is written.
         m.set_type(d::Display_Orientation::INVALID_TYPE);
       }),
       ""},
      {"Brightness.Params level 0 and HOST", make<d::Display_Brightness_Params>([](auto& m) {
         // level is plain and 0, so it is dropped. HOST is 3 at field 2.
         m.set_level(0);
         m.set_control(d::Display::HOST);
       }),
       "10 03"},
      {"Mascot read only false", make<d::Display_Mascot>([](auto& m) { m.set_read_only(false); }),
       "08 00"},
      {"Mascot index 0 without read only", make<d::Display_Mascot>([](auto& m) {
         // index is plain on Mascot, so 0 is dropped. Only read_only carries presence here.
         m.set_index(0);
       }),
       ""},
      {"Asset index 0 is present", make<d::Display_Asset>([](auto& m) { m.set_index(0); }),
       "08 00"},
      {"Asset zero format and state are present", make<d::Display_Asset>([](auto& m) {
         // Both are optional, so their zero values are written at fields 2 and 3.
         m.set_format(d::Display_Asset::INVALID_FORMAT);
         m.set_state(d::Display_Asset::INVALID_STATE);
       }),
       "10 00 18 00"},
      {"Asset cleared", make<d::Display_Asset>([](auto& m) {
         // Clear drops the optional values and the file oneof member alike, leaving an empty
         // message.
         m.set_index(1);
         m.set_format(d::Display_Asset::JPEG);
         m.set_state(d::Display_Asset::ERASED);
         m.mutable_file();
         m.Clear();
       }),
       ""},
      {"Asset raw replaces file, index stays", make<d::Display_Asset>([](auto& m) {
         // file and raw share the asset oneof, so setting raw drops the file path "a". index is
         // separate and stays. raw is field 5 (tag 2A) holding data "b", whose byte is 62.
         m.set_index(1);
         m.mutable_file()->set_path("a");
         m.mutable_raw()->set_data("b");
       }),
       "08 01 2A 03 0A 01 62"},
      {"Asset file replaces raw", make<d::Display_Asset>([](auto& m) {
         // The same two members set in the other order: the last one wins, so file (field 4, tag
         // 22) holding path "a" (61) is written.
         m.set_index(1);
         m.mutable_raw()->set_data("b");
         m.mutable_file()->set_path("a");
       }),
       "08 01 22 03 0A 01 61"},
      {"MascotPreset empty id and empty mascot", make<d::Display_MascotPreset>([](auto& m) {
         // id is optional, so "" is written as 0A 00. The empty mascot message follows as 1A 00.
         m.set_id("");
         m.mutable_mascot();
       }),
       "0A 00 1A 00"},
      {"MascotPresetList empty active id", make<d::Display_MascotPresetList>([](auto& m) {
         // active_id is optional, so an empty string still gives 0A 00.
         m.set_active_id("");
       }),
       "0A 00"},
      {"MascotPresetNameUpdate empty id", make<d::Display_MascotPresetNameUpdate>([](auto& m) {
         // This id is plain, as the oneof test lists no oneof for MascotPresetNameUpdate, so the
         // empty string is dropped.
         m.set_id("");
       }),
       ""},
      {"StateAsset without asset", make<d::Display_MascotPreset_StateAsset>([](auto& m) {
         // NORMAL is 1 at field 1. No asset was set, so none is written.
         m.set_state(d::Display_Mascot::NORMAL);
       }),
       "08 01"},
      {"Mascot.Info states packed", make<d::Display_Mascot_Info>([](auto& m) {
         // Repeated enums are packed like integers: NORMAL and IDLE give 01 02 under field 3.
         m.add_states(d::Display_Mascot::NORMAL);
         m.add_states(d::Display_Mascot::IDLE);
       }),
       "1A 02 01 02"},
  };
  return cases;
}

const std::vector<BuildCase>& webcamBuildCases() {
  using namespace qp::webcam;
  // Static, shared with the serialize test as for the other lists.
  static const std::vector<BuildCase> cases = {
      {"Capability empty list is present", make<Webcam_Capability>([](auto& m) {
         // list is one member of the values oneof. Selecting it, even empty, makes it present, so
         // field 5 is written as 2A 00.
         m.mutable_list();
       }),
       "2A 00"},
      {"Capability empty range is present", make<Webcam_Capability>([](auto& m) {
         // Selecting range gives field 3 with an empty body, 1A 00.
         m.mutable_range();
       }),
       "1A 00"},
      {"Capability empty value map is present", make<Webcam_Capability>([](auto& m) {
         // value_map is field 4, 22 00.
         m.mutable_value_map();
       }),
       "22 00"},
      {"Capability value map replaces list, default and mode stay",
       make<Webcam_Capability>([](auto& m) {
         // The accessor has a trailing underscore because default is a C++ keyword. default and
         // mode are plain fields, kept at 08 05 and 10 01, while value_map replaces list in the
         // oneof.
         m.set_default_(5);
         m.set_mode(Webcam::AUTO);
         m.mutable_list()->add_values(1);
         m.mutable_value_map();
       }),
       "08 05 10 01 22 00"},
      {"Capability cleared values keep default and mode", make<Webcam_Capability>([](auto& m) {
         m.set_default_(5);
         m.set_mode(Webcam::MANUAL);
         m.mutable_range()->set_value(1);
         // clear_values empties the whole oneof, so the range and its value are gone. The plain
         // default 5 and MANUAL (2) remain.
         m.clear_values();
       }),
       "08 05 10 02"},
      {"Capability default 0 and INVALID mode", make<Webcam_Capability>([](auto& m) {
         // Both values are zero on plain fields, so the message serializes empty.
         m.set_default_(0);
         m.set_mode(Webcam::INVALID);
       }),
       ""},
      {"Capability negative default", make<Webcam_Capability>([](auto& m) {
         // -1 in int32 takes ten bytes, as with every negative value in this file.
         m.set_default_(-1);
       }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"Setting negative value", make<Webcam_Setting>([](auto& m) { m.set_value(-1); }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"ValueSet negative win", make<Webcam_ValueSet>([](auto& m) { m.set_win(-2); }),
       "18 FE FF FF FF FF FF FF FF FF 01"},
      {"array values packed", make<Webcam_array>([](auto& m) {
         // Repeated integers are packed: two one-byte values under field 1 with length 2.
         m.add_values(1);
         m.add_values(2);
       }),
       "0A 02 01 02"},
      {"CameraCapability fov packed", make<Webcam_CameraCapability>([](auto& m) {
         // fov is field 8 (tag 42) and packed.
         m.add_fov(1);
         m.add_fov(2);
       }),
       "42 02 01 02"},
      {"VideoCapability anti flicker values packed", make<Webcam_VideoCapability>([](auto& m) {
         // 50 and 60 are 32 and 3C, packed under field 10 (tag 52).
         m.add_anti_flicker_values(50);
         m.add_anti_flicker_values(60);
       }),
       "52 02 32 3C"},
      {"CameraSettings and DeepSettings audio modes carry one number",
       make<Webcam_CameraSettings>([](auto& m) {
         // This enum and Webcam.AudioMode both number STEREO as 2. Only the number is sent, so the
         // bytes alone cannot tell which enum was meant.
         m.set_audio_mode(Webcam_CameraSettings::STEREO);
       }),
       "58 02"},
      {"DeepSettings stereo", make<Webcam_DeepSettings>([](auto& m) {
         // The same number 2 at DeepSettings field 3.
         m.set_audio_mode(Webcam::STEREO);
       }),
       "18 02"},
      {"DeepSettings stop video false is present", make<Webcam_DeepSettings>([](auto& m) {
         // stop_video_on_app_focus_loss is optional, so false is written at field 5.
         m.set_stop_video_on_app_focus_loss(false);
       }),
       "28 00"},
      {"DeepSettings stop video cleared", make<Webcam_DeepSettings>([](auto& m) {
         m.set_stop_video_on_app_focus_loss(true);
         // Clear also removes optional presence, so the true set above disappears entirely.
         m.Clear();
       }),
       ""},
      {"ZoomLimit max with EIS 0 is present", make<Webcam_Resolution_ZoomLimit>([](auto& m) {
         // max is plain and dropped; max_with_eis is optional and kept as 10 00.
         m.set_max(0);
         m.set_max_with_eis(0);
       }),
       "10 00"},
      {"CropSettings keen frame disabled is present", make<Webcam_CropSettings>([](auto& m) {
         // The inner enabled=false is not written, but keen_frame itself was created, so field 7
         // goes out with an empty body, 3A 00.
         m.mutable_keen_frame()->set_enabled(false);
       }),
       "3A 00"},
      {"CropSettings without keen frame", make<Webcam_CropSettings>([](auto& m) {
         // fov is plain, so 0 is dropped, and keen_frame was never created.
         m.set_fov(0);
       }),
       ""},
      {"StreamingStatus UNKNOWN", make<Webcam_StreamingStatus>([](auto& m) {
         // UNKNOWN is 3 at field 3.
         m.set_multi_app_streaming(Webcam_StreamingStatus::UNKNOWN);
       }),
       "18 03"},
      {"StreamingStatus INVALID", make<Webcam_StreamingStatus>([](auto& m) {
         // INVALID is 0 on a plain field, so nothing is written.
         m.set_multi_app_streaming(Webcam_StreamingStatus::INVALID);
       }),
       ""},
      {"VideoPreviewCapability grid support", make<Webcam_VideoPreviewCapability>([](auto& m) {
         // The generated setter lowercases the camel-case field name hasGridSupport.
         m.set_hasgridsupport(true);
       }),
       "08 01"},
      {"MicrophoneSettings empty volume", make<Webcam_MicrophoneSettings>([](auto& m) {
         // The empty Volume message is present at field 2 because it was created.
         m.mutable_volume();
       }),
       "12 00"},
  };
  return cases;
}

const std::vector<BuildCase>& notificationsBuildCases() {
  using namespace qp::notifications;
  // Static; the cases mix events from the two Notification oneofs.
  static const std::vector<BuildCase> cases = {
      {"Notification quarantine false is an event", make<Notification>([](auto& m) {
         // quarantine belongs to the desktop oneof. Selecting it writes field 14 (tag 72) even
         // though quarantined=false leaves its body empty, so an event with no content still
         // arrives.
         m.mutable_quarantine()->set_quarantined(false);
       }),
       "72 00"},
      {"Notification empty title key is present", make<Notification>([](auto& m) {
         // Notification's title_key is optional, so an empty string is written as 12 00.
         m.set_title_key("");
       }),
       "12 00"},
      {"SystemNotification empty title key", make<SystemNotification>([](auto& m) {
         // SystemNotification's title_key is plain, so an empty string is dropped.
         m.set_title_key("");
       }),
       ""},
      {"Notification equalizer replaces firmware update, battery prompt stays",
       make<Notification>([](auto& m) {
         // equalizer and firmware_update share the desktop oneof, so the later equalizer (field
         // 10, name "x" = 78) replaces firmware_update. battery_prompt is in the audio_prompt
         // oneof and stays. Its field number 20 gives tag 162, a two-byte varint A2 01, followed
         // by percentage 5.
         m.mutable_firmware_update()->set_required(true);
         m.mutable_battery_prompt()->set_percentage(5);
         m.mutable_equalizer()->set_name("x");
       }),
       "52 03 0A 01 78 A2 01 02 08 05"},
      {"Notification report rate member", make<Notification>([](auto& m) {
         // report_rate is another desktop member, field 15 (tag 7A). Its inner wireless_rate of 0
         // appears as 10 00.
         m.mutable_report_rate()->set_wireless_rate(0);
       }),
       "7A 02 10 00"},
      {"Settings fields before the map entries", make<Settings>([](auto& m) {
         (*m.mutable_device_notification_settings())["k"].set_device_model("m");
         // The setters run after the map insert, yet the bytes put the plain fields 1, 5 and 6
         // first and the map at field 10 last: output follows field numbers, not call order.
         // KOREAN_KR goes out as 30 07. The map entry holds key "k" (6B) and a Device with model
         // "m" (6D).
         m.set_audio_prompts_language(Audio::KOREAN_KR);
         m.set_audio_prompts_disabled(true);
         m.set_desktop_notifications_disabled(true);
       }),
       "08 01 28 01 30 07 52 08 0A 01 6B 12 03 0A 01 6D"},
      {"SystemNotification data, timeout and style", make<SystemNotification>([](auto& m) {
         (*m.mutable_data())["a"] = "b";
         // A map entry is a message with the key at field 1 and the value at field 2, so
         // data["a"]="b" becomes 12 06 0A 01 61 12 01 62. The empty timeout is 1A 00 and TOAST is
         // 1 at field 4.
         m.mutable_timeout();
         m.set_style(SystemNotification::TOAST);
       }),
       "12 06 0A 01 61 12 01 62 1A 00 20 01"},
      {"Audio.Languages packed", make<Audio_Languages>([](auto& m) {
         // Packed languages: ENGLISH_US is 1 and CHINESE_CN is 8.
         m.add_language_list(Audio::ENGLISH_US);
         m.add_language_list(Audio::CHINESE_CN);
       }),
       "0A 02 01 08"},
      {"AnalogChange galvanic", make<Notification_AnalogChange>([](auto& m) {
         // GALVANIC_INSTALLED is 2 at field 1.
         m.set_type(Notification_AnalogChange::GALVANIC_INSTALLED);
       }),
       "08 02"},
  };
  return cases;
}

const std::vector<BuildCase>& racingBuildCases() {
  namespace rpm = qp::rpm_indicator;
  namespace wh = qp::wheel;
  namespace ba = qp::banded_axis;
  namespace xq = qp::xq_shifter_handbrake;
  namespace arc = qp::axis_response_curve;
  namespace pd = qp::pedals;
  namespace gs = qp::gear_stick;
  // Static list of racing accessory cases.
  static const std::vector<BuildCase> cases = {
      {"SupportedModes default element is written", make<rpm::SupportedModes>([](auto& m) {
         // Each repeated message element is written. The one with id UNKNOWN (0) has an empty
         // body, 0A 00, but it still takes its place in the list.
         m.add_modes()->set_id(rpm::DisplayMode::DIRECT);
         m.add_modes()->set_id(rpm::DisplayMode::UNKNOWN);
       }),
       "0A 02 08 01 0A 00"},
      {"RpmLed mono1", make<rpm::RpmLed>([](auto& m) { m.set_mono1(true); }), "08 01"},
      {"Rpm starts at field 2", make<rpm::Rpm>([](auto& m) {
         // The bytes show that Rpm has no field 1: first_led_on is field 2 (tag 10) and
         // current_rpm is field 4 (tag 20).
         m.set_first_led_on(1);
         m.set_current_rpm(2);
       }),
       "10 01 20 02"},
      {"RPMPatternSettings unset", make<rpm::RPMPatternSettings>([](auto& m) {
         // UNKNOWN is 0 on a plain enum, so nothing is written.
         m.set_effect_index(rpm::DisplayMode::UNKNOWN);
       }),
       ""},
      {"RpmLedDeviceInfo names keep order, duplicates and empties",
       make<rpm::RpmLedDeviceInfo>([](auto& m) {
         // Repeated strings keep every element in insertion order, empties and duplicates
         // included, each as its own field 6 record (tag 32).
         m.add_pattern_names("a");
         m.add_pattern_names("");
         m.add_pattern_names("a");
       }),
       "32 01 61 32 00 32 01 61"},
      {"RpmLedPattern mode and empty colour", make<rpm::RpmLedPattern>([](auto& m) {
         // OUT_IN is 2 at field 2. The added colour is a default message written as an empty field
         // 4, 22 00.
         m.set_mode(rpm::RpmLedPattern::OUT_IN);
         m.add_colors();
       }),
       "10 02 22 00"},

      {"WheelSettings empty filter and torque limit", make<wh::WheelSettings>([](auto& m) {
         // Both submessages were only created, so they appear empty at fields 6 and 7.
         m.mutable_ffb_filter();
         m.mutable_torque_limit();
       }),
       "32 00 3A 00"},
      {"PaddlesSettings zero bite point and invalid axes", make<wh::PaddlesSettings>([](auto& m) {
         // INVALID_ID and bite_point 0 are zero on plain fields, so the output is empty.
         m.set_left_paddle_index(qp::axis::INVALID_ID);
         m.set_bite_point(0);
       }),
       ""},
      {"PaddlesSettings unlisted axis number", make<wh::PaddlesSettings>([](auto& m) {
         // proto3 enums accept numbers outside their listed values, so 99 is stored and written as
         // 63 at field 4.
         m.set_right_paddle_report_index(static_cast<qp::axis::Id>(99));
       }),
       "20 63"},
      {"DualClutch empty bite point is present", make<wh::DualClutch>([](auto& m) {
         // Here bite_point is a RangeInt message, so creating it makes it present, 12 00, even
         // though a zero int32 bite_point on PaddlesSettings vanishes.
         m.mutable_bite_point();
       }),
       "12 00"},
      {"Capabilities empty center position", make<wh::Capabilities>([](auto& m) {
         // Created, so it is written as an empty field 1.
         m.mutable_center_position();
       }),
       "0A 00"},
      {"OnboardRPMPatterns count without lists", make<wh::OnboardRPMPatterns>([](auto& m) {
         // count does not have to agree with the lists: 3 is written with no list elements at all.
         m.set_count(3);
       }),
       "08 03"},
      {"OnboardRPMPatterns lists without count", make<wh::OnboardRPMPatterns>([](auto& m) {
         // Each default element is written empty at fields 2 and 3, with no count written.
         m.add_default_colors();
         m.add_default_onboard_effects();
       }),
       "12 00 1A 00"},
      {"OperatingRange negative minimum", make<wh::OperatingRange>([](auto& m) {
         // minimum -1 takes ten bytes at field 1 and step 3 follows at field 3. No field 2
         // appears.
         m.set_minimum(-1);
         m.set_step(3);
       }),
       "08 FF FF FF FF FF FF FF FF FF 01 18 03"},

      {"MemoryUpdate HwError", make<ba::MemoryUpdate>([](auto& m) {
         // HwError is 1 at field 3.
         m.set_status(ba::MemoryUpdate::HwError);
       }),
       "18 01"},
      {"MemoryUpdate Success is not written", make<ba::MemoryUpdate>([](auto& m) {
         // Success is 0, so a successful update serializes empty.
         m.set_status(ba::MemoryUpdate::Success);
       }),
       ""},
      {"Band entry and exit are doubles at 2 and 3", make<ba::Band>([](auto& m) {
         // Doubles use fixed64 in little-endian IEEE 754. 1.0 is 3FF0000000000000 and 2.0 is
         // 4000000000000000, written lowest byte first. entry is field 2 (tag 11) and exit is
         // field 3 (tag 19).
         m.set_entry(1.0);
         m.set_exit(2.0);
       }),
       "11 00 00 00 00 00 00 F0 3F 19 00 00 00 00 00 00 00 40"},
      {"BandInfo.Info entry and exit are doubles at 3 and 4", make<ba::BandInfo_Info>([](auto& m) {
         // In BandInfo.Info the same names sit one field higher, entry at 3 (tag 19) and exit at 4
         // (tag 21). 0.5 is 3FE0000000000000, giving E0 3F as its last two bytes.
         m.set_entry(0.5);
         m.set_exit(1.0);
       }),
       "19 00 00 00 00 00 00 E0 3F 21 00 00 00 00 00 00 F0 3F"},
      {"Band at zero", make<ba::Band>([](auto& m) {
         // 0.0 equals the default of a plain double, so neither field is written.
         m.set_entry(0.0);
         m.set_exit(0.0);
       }),
       ""},
      {"Info without support or axes", make<ba::Info>([](auto& m) {
         // The setter lowercases saveToNVMSupported. false is the default, so nothing is written.
         m.set_savetonvmsupported(false);
       }),
       ""},
      {"BandChanged zero index and inactive", make<ba::BandChanged>([](auto& m) {
         // Only device_id "d" (64) is written. A zero index and a false flag are dropped as
         // defaults.
         m.set_device_id("d");
         m.set_band_index(0);
         m.set_is_active(false);
       }),
       "0A 01 64"},
      {"Reset band and axis", make<ba::Reset>([](auto& m) {
         // DOWNSHIFT is 2 and the bytes show axis BRAKE as 3.
         m.set_band_id(ba::DOWNSHIFT);
         m.set_axis_id(qp::axis::BRAKE);
       }),
       "08 02 10 03"},

      {"Shifter Settings empty actuation", make<xq::Settings>([](auto& m) {
         // The created actuation message is present as field 2 with no content.
         m.mutable_handbrake_actuation();
       }),
       "12 00"},
      {"Shifter Settings flags top bit", make<xq::Settings>([](auto& m) {
         // 0x80000000 needs five varint bytes: four 80 bytes, then 08 for the top bits (2^31 >> 28
         // = 8).
         m.set_flags(0x80000000u);
       }),
       "20 80 80 80 80 08"},
      {"Shifter Capabilities default mode", make<xq::Capabilities>([](auto& m) {
         // A default mode element still appears, as 0A 00.
         m.add_modes();
       }),
       "0A 00"},
      {"Shifter Capabilities modes before bands", make<xq::Capabilities>([](auto& m) {
         // bands is added first, but modes (field 1) is written before bands (field 2) because
         // output follows field numbers.
         m.add_bands();
         m.add_modes()->set_id(1);
       }),
       "0A 02 08 01 12 00"},

      {"EditorSettings Catmull-Rom", make<arc::EditorSettings>([](auto& m) {
         // CATMULLROM is 1. BEZIER is 0, which is why the next case writes nothing.
         m.set_curve(arc::EditorSettings::CATMULLROM);
       }),
       "08 01"},
      {"EditorSettings Bezier", make<arc::EditorSettings>([](auto& m) {
         m.set_curve(arc::EditorSettings::BEZIER);
       }),
       ""},
      {"EditorSettings empty dead zone", make<arc::EditorSettings>([](auto& m) {
         // dead_zone was created, so it is present at field 2.
         m.mutable_dead_zone();
       }),
       "12 00"},
      {"AxisInfo properties with invalid type", make<arc::AxisInfo>([](auto& m) {
         // properties is field 7 (tag 3A). Its axis_type INVALID_TYPE is 0, so the body is empty.
         m.mutable_properties()->set_axis_type(qp::axis::INVALID_TYPE);
       }),
       "3A 00"},
      {"Curve MemoryUpdate success for invalid axis", make<arc::MemoryUpdate>([](auto& m) {
         // INVALID_ID and SUCCESS are both 0 on plain fields, so the whole message is empty.
         m.set_axis_id(qp::axis::INVALID_ID);
         m.set_status(arc::MemoryUpdate::SUCCESS);
       }),
       ""},
      {"ResponseCurve keeps a zero point", make<arc::ResponseCurve>([](auto& m) {
         // The first point is left at defaults yet still occupies a list slot as 12 00. The second
         // carries x=1 and y=2.
         m.add_points();
         auto* p = m.add_points();
         p->set_x(1);
         p->set_y(2);
       }),
       "12 00 12 04 08 01 10 02"},

      {"Calibration first failed", make<gs::Calibration>([](auto& m) {
         // FIRST is 2 (see the gear_stick.Id enum) and FAILED is 1.
         m.set_gear_id(gs::FIRST);
         m.set_status(gs::Calibration::FAILED);
       }),
       "08 02 10 01"},
      {"Calibration first succeeded", make<gs::Calibration>([](auto& m) {
         // SUCCESS is 0, so only the gear id is written, and a passed calibration looks like one
         // with no status.
         m.set_gear_id(gs::FIRST);
         m.set_status(gs::Calibration::SUCCESS);
       }),
       "08 02"},
      {"Calibration unset", make<gs::Calibration>([](auto&) {}), ""},
      {"Mapping reverse at index 0", make<gs::Mapping>([](auto& m) {
         // REVERSE is 1. Index 0 is dropped, so it cannot be told apart from an unset index.
         m.set_gear_id(gs::REVERSE);
         m.set_index(0);
       }),
       "08 01"},
      {"Gear Capabilities in list order", make<gs::Capabilities>([](auto& m) {
         // The list keeps insertion order, SECOND (3) before FIRST (2), and is not sorted by gear
         // id.
         m.add_gears()->set_gear_id(gs::SECOND);
         m.add_gears()->set_gear_id(gs::FIRST);
       }),
       "0A 02 08 03 0A 02 08 02"},
      {"PedalsStatus default port", make<pd::PedalsStatus>([](auto& m) {
         // CONNECTED_AND_WORKING is 0, so the port element has an empty body but is still counted.
         m.add_port_info()->set_status(pd::PortInfo::CONNECTED_AND_WORKING);
       }),
       "0A 00"},
      {"PedalSettings empty brake force", make<pd::PedalSettings>([](auto& m) {
         // Only the created brake_force appears, at field 5. The false and 0 are dropped.
         m.mutable_brake_force();
         m.set_use_combined_axes(false);
         m.set_flags(0);
       }),
       "2A 00"},
      {"BrakeForce maximum", make<pd::BrakeForce>([](auto& m) { m.set_max_kg_load(150); }),
       "10 96 01"},
  };
  return cases;
}

// Every built message must serialize to its expected hex, across all five lists.
TEST(PeripheralSchema, BuiltMessagesSerializeToTheDocumentedBytes) {
  // Takes the address of each static list, so no case vector is copied.
  for (const auto* cases : {&mouseBuildCases(), &wirelessAndDisplayBuildCases(),
                            &webcamBuildCases(), &notificationsBuildCases(),
                            &racingBuildCases()}) {
    // Both sides pass through toHex, so the comparison is made in one text form. The case name
    // identifies the failing entry.
    for (const auto& c : *cases)
      EXPECT_EQ(serializedHex(*c.build()), toHex(fromHex(c.expectedHex))) << c.name;
  }
}

// Parse wire bytes into the type named by its full name, then write it back.
struct RoundTripCase {
  // Full message name, resolved through newMessage.
  const char* type;
  // Wire bytes that are parsed.
  const char* inputHex;
  const char* outputHex;  // nullptr: the parse must fail
};

// Each case parses the bytes into the named type, then either requires the parse to fail or
// compares the re-serialized bytes. Unknown fields are kept and written after the known ones.
// Unpacked repeated scalars are accepted and written back packed. When two members of a oneof
// arrive, the later one wins. Enum numbers outside the listed values are kept as they are.
TEST(PeripheralSchema, ParsedBytesAreWrittenBackAsDocumented) {
  // Collects protobuf's log messages while it lives, as the UTF-8 test reads them through
  // captured(). Here it covers the failing parses below.
  quor::testing::ProtobufLogCapture quiet;
  // In every nullptr case a string field, direct or nested in a message, list or map entry, holds
  // the single byte FF, which is not valid UTF-8, and the whole parse fails. BluetoothHost.Info
  // shows the contrast: FF in its bytes field 2 is kept, while FF in field 1 fails. Examples: "0A
  // 00 12 00" keeps only 12 00, and "08 01 08 02" becomes "0A 02 01 02".
  const std::vector<RoundTripCase> cases = {
      // Field 3 of mouse Info is not in the schema: kept, written after 5.
      {"quor.protocol.mouse.Info", "18 05 28 01", "28 01 18 05"},
      {"quor.protocol.mouse.Settings", "22 00", "22 00"},
      {"quor.protocol.mouse.Sensitivity", "10 FF FF FF FF FF FF FF FF FF 01",
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.mouse.Dpi.Tuning", "20 FC FF FF FF FF FF FF FF FF 01",
       "20 FC FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.mouse.Dpi.Tuning", "20 00", "20 00"},
      {"quor.protocol.mouse.Dpi.Info", "0A 00 12 00", "12 00"},
      {"quor.protocol.mouse.Dpi.Info", "0A 00 22 00", "0A 00 22 00"},
      {"quor.protocol.mouse.Dpi.Table", "08 01 08 02", "0A 02 01 02"},
      {"quor.protocol.mouse.Dpi.Info.Ranges", "0A 06 08 01 12 02 08 64 12 07 08 01 12 03 08 C8 01",
       "0A 06 08 01 12 02 08 64 12 07 08 01 12 03 08 C8 01"},
      {"quor.protocol.bunny_hopping.BunnyHopping", "08 AC 02 10 01", "08 AC 02 10 01"},
      {"quor.protocol.mouse.Dpi.Corrections", "0A 03 0A 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Corrections", "0A 08 0A 01 6B 12 03 12 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.State", "0A 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Shift", "12 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Tuning.Parameters", "0A 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Correction", "0A 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Correction", "12 01 FF", nullptr},
      {"quor.protocol.mouse.Dpi.Correction", "32 01 FF", nullptr},
      {"quor.protocol.mouse.Sensitivity", "0A 01 FF", nullptr},
      {"quor.protocol.mouse.Settings", "22 01 FF", nullptr},

      {"quor.protocol.wireless.Power", "08 01", "08 01"},
      {"quor.protocol.wireless.Power.Consumption.Brightness", "10 00", "10 00"},
      {"quor.protocol.wireless.Power.Consumption.Update", "38 01 38 02", "3A 02 01 02"},
      {"quor.protocol.wireless.MultiBatterySupport", "0A 00 0A 00", "0A 00 0A 00"},
      {"quor.protocol.wireless.Wireless", "08 09", "08 09"},
      {"quor.protocol.wireless.BluetoothHost.Info", "12 01 FF", "12 01 FF"},
      {"quor.protocol.wireless.BluetoothHost.Info", "0A 01 FF", nullptr},
      {"quor.protocol.wireless.BluetoothHost", "0A 03 0A 01 FF", nullptr},
      {"quor.protocol.wireless.Battery", "0A 01 FF", nullptr},
      {"quor.protocol.wireless.Battery.Warning", "0A 01 FF", nullptr},

      // Repeated scalars: unpacked input is accepted and appended in order.
      {"quor.protocol.display.Display.Mascot.Info", "18 01 18 02", "1A 02 01 02"},
      {"quor.protocol.display.Display.Mascot.Info", "1A 01 01 18 02", "1A 02 01 02"},
      {"quor.protocol.display.Display.Mascot.Info", "08 01 08 02 10 03", "0A 02 01 02 12 01 03"},
      {"quor.protocol.display.Display.Orientation.Info", "08 04 08 01", "0A 02 04 01"},
      {"quor.protocol.display.Display.Mascot.AssetIndexes", "08 05 08 06", "0A 02 05 06"},
      {"quor.protocol.display.Display.Asset.Info", "10 03 10 01", "12 02 03 01"},
      {"quor.protocol.display.Display.Mascot", "08 00", "08 00"},
      {"quor.protocol.display.Display.Asset", "22 00 2A 00", "2A 00"},
      {"quor.protocol.display.Display.Asset.Raw", "0A 01 FF", nullptr},
      {"quor.protocol.display.Display.Asset", "2A 03 0A 01 FF", nullptr},
      {"quor.protocol.display.Display.Mascot.Name", "12 01 FF", nullptr},
      {"quor.protocol.display.Display.Asset.File", "0A 01 FF", nullptr},
      {"quor.protocol.display.Display.Asset.File", "12 01 FF", nullptr},
      {"quor.protocol.display.Display.MascotPreset", "0A 01 FF", nullptr},
      {"quor.protocol.display.Display.MascotPreset", "12 01 FF", nullptr},
      {"quor.protocol.display.Display.MascotPresetList", "0A 01 FF", nullptr},
      {"quor.protocol.display.Display.MascotPresetNameUpdate", "0A 01 FF", nullptr},
      {"quor.protocol.display.Display.MascotPresetNameUpdate", "12 01 FF", nullptr},
      // A preset list whose preset's asset holds invalid raw data.
      {"quor.protocol.display.Display.MascotPresetList", "12 09 22 07 12 05 2A 03 0A 01 FF",
       nullptr},

      {"quor.protocol.webcam.Webcam.Capability", "2A 00", "2A 00"},
      {"quor.protocol.webcam.Webcam.Capability", "1A 00", "1A 00"},
      {"quor.protocol.webcam.Webcam.Capability", "22 00", "22 00"},
      {"quor.protocol.webcam.Webcam.Capability", "2A 00 1A 00", "1A 00"},
      {"quor.protocol.webcam.Webcam.array", "08 01 08 02", "0A 02 01 02"},
      {"quor.protocol.webcam.Webcam.CameraCapability", "40 01 40 02", "42 02 01 02"},
      {"quor.protocol.webcam.Webcam.VideoCapability", "50 01 50 02", "52 02 01 02"},
      {"quor.protocol.webcam.Webcam.Setting", "08 FF FF FF FF FF FF FF FF FF 01",
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"quor.protocol.webcam.Webcam.Orientation", "08 07", "08 07"},
      {"quor.protocol.webcam.Webcam", "08 01", "08 01"},
      {"quor.protocol.webcam.Webcam.DeepSettings", "28 00", "28 00"},
      {"quor.protocol.webcam.Webcam.Resolution.ZoomLimit", "10 00", "10 00"},
      {"quor.protocol.webcam.Webcam.CropSettings", "3A 00", "3A 00"},
      // Field 7 holds a preview-status capability whose field 1 is a Capability.
      {"quor.protocol.webcam.Webcam.AllCapabilities", "3A 04 0A 02 08 01", "3A 04 0A 02 08 01"},
      {"quor.protocol.webcam.Webcam.BroadcastMode", "12 01 FF", nullptr},
      {"quor.protocol.webcam.Webcam.ShowModeSettings", "0A 01 FF", nullptr},

      {"quor.protocol.notifications.Notification", "52 00 62 00", "62 00"},
      {"quor.protocol.notifications.Notification", "12 00", "12 00"},
      {"quor.protocol.notifications.Notification", "20 01", "20 01"},
      {"quor.protocol.notifications.Audio.Languages", "08 01 08 02", "0A 02 01 02"},
      {"quor.protocol.notifications.Notification", "0A 01 FF", nullptr},
      {"quor.protocol.notifications.Notification", "1A 01 FF", nullptr},
      {"quor.protocol.notifications.Notification.Equalizer", "0A 01 FF", nullptr},
      {"quor.protocol.notifications.SystemNotification", "0A 01 FF", nullptr},
      {"quor.protocol.notifications.SystemNotification", "12 03 0A 01 FF", nullptr},
      {"quor.protocol.notifications.SystemNotification", "12 03 12 01 FF", nullptr},
      {"quor.protocol.notifications.Settings", "52 03 0A 01 FF", nullptr},
      {"quor.protocol.notifications.Settings.Device", "0A 01 FF", nullptr},

      // Field 1 of Rpm is not in the schema.
      {"quor.protocol.rpm_indicator.Rpm", "08 05 10 01", "10 01 08 05"},
      {"quor.protocol.rpm_indicator.SupportedModes", "0A 02 08 01 0A 00", "0A 02 08 01 0A 00"},
      {"quor.protocol.rpm_indicator.DisplayMode", "08 0B", "08 0B"},
      {"quor.protocol.rpm_indicator.RpmLedDeviceInfo", "32 01 61 32 00 32 01 61",
       "32 01 61 32 00 32 01 61"},
      {"quor.protocol.rpm_indicator.RpmLedDeviceInfo", "32 01 61 32 01 FF", nullptr},
      {"quor.protocol.rpm_indicator.RpmLedPattern", "1A 01 FF", nullptr},

      {"quor.protocol.wheel.PaddlesSettings", "08 63", "08 63"},
      {"quor.protocol.wheel.WheelSettings", "3A 00", "3A 00"},
      {"quor.protocol.wheel.WheelSettings", "4A 01 FF", nullptr},
      {"quor.protocol.wheel.HapticoreSettings", "0A 01 FF", nullptr},
      {"quor.protocol.wheel.Aperture", "0A 01 FF", nullptr},
      {"quor.protocol.wheel.OnboardRPMPatterns", "1A 03 1A 01 FF", nullptr},

      {"quor.protocol.banded_axis.Band", "08 07", "08 07"},
      {"quor.protocol.banded_axis.Band", "11 00 00 00 00 00 00 F0 3F",
       "11 00 00 00 00 00 00 F0 3F"},
      {"quor.protocol.banded_axis.BandChanged", "0A 01 FF", nullptr},
      {"quor.protocol.banded_axis.MemoryUpdate", "0A 01 FF", nullptr},
      {"quor.protocol.banded_axis.BroadcastChanged", "0A 01 FF", nullptr},

      // Alternating records are appended to each list in wire order.
      {"quor.protocol.xq_shifter_handbrake.Capabilities", "0A 02 08 01 12 00 0A 02 08 02",
       "0A 02 08 01 0A 02 08 02 12 00"},
      {"quor.protocol.xq_shifter_handbrake.Capabilities", "0A 00", "0A 00"},
      {"quor.protocol.xq_shifter_handbrake.Settings", "2A 01 FF", nullptr},

      {"quor.protocol.axis_response_curve.ResponseCurve", "12 00 12 04 08 01 10 02",
       "12 00 12 04 08 01 10 02"},
      {"quor.protocol.axis_response_curve.EditorSettings", "08 05", "08 05"},
      {"quor.protocol.axis_response_curve.CommandResult.Result", "12 01 FF", nullptr},
      {"quor.protocol.axis_response_curve.CommandResult", "0A 03 12 01 FF", nullptr},

      {"quor.protocol.pedals.PedalsStatus", "0A 00", "0A 00"},
      {"quor.protocol.gear_stick.Capabilities", "0A 02 08 03 0A 02 08 02",
       "0A 02 08 03 0A 02 08 02"},
      {"quor.protocol.pedals.PedalSettings", "3A 01 FF", nullptr},
      {"quor.protocol.pedals.PedalSettings", "42 01 FF", nullptr},
      {"quor.protocol.pedals.PedalSettings", "4A 01 FF", nullptr},
  };
  // A failing case checks only that parsing fails. A passing case requires the parse to succeed,
  // then checks its re-serialization.
  for (const auto& c : cases) {
    // newMessage builds an instance from the full type name. The assert catches a misspelled name
    // before it is dereferenced.
    auto m = newMessage(c.type);
    ASSERT_NE(m, nullptr) << c.type;
    // ParseFromString replaces the message's contents and returns false on bad wire data or
    // invalid UTF-8 in a string field.
    const bool parsed = m->ParseFromString(fromHex(c.inputHex));
    // nullptr means a refused parse is the expected outcome, so no output is compared.
    if (c.outputHex == nullptr) {
      EXPECT_FALSE(parsed) << c.type << " " << c.inputHex;
      continue;
    }
    // A parse that should succeed but does not would make the byte comparison meaningless, so the
    // test stops here.
    ASSERT_TRUE(parsed) << c.type << " " << c.inputHex;
    // Re-serialization rather than the input is compared, so the normalizations are pinned:
    // packing, unknown fields after known ones, and a single surviving oneof member.
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.outputHex))) << c.type << " " << c.inputHex;
  }
}

// Parse a target and a source of one type, merge the source into the target.
struct MergeCase {
  // Full message name; the target and the source are both of this type.
  const char* type;
  // Bytes parsed into the message that receives the merge.
  const char* targetHex;
  // Bytes parsed into the message that is merged in. An empty string gives a default message.
  const char* sourceHex;
  // Expected bytes of the target after MergeFrom.
  const char* resultHex;  // written deterministically
};

// Checks MergeFrom for oneofs, optionals, maps and lists. A oneof member already selected in the
// target merges with the same member from the source. A different member from the source replaces
// it, while other oneofs are left alone. Set optionals overwrite, even with zero. Plain zero
// scalars leave the target unchanged. Repeated fields append in order. A map entry with a key in
// both replaces the target's entry whole.
TEST(PeripheralSchema, MergesWorkOneofByOneofAndMapEntryByEntry) {
  // Example: a dpi_table holding field 2 = 5, merged with one holding field 3 = 7, gives "12 04 10
  // 05 18 07", both fields in one table. The map case shows the replacement: key "k" loses its
  // inner 12 02 08 01 and takes the source's value, while "j" is untouched.
  const std::vector<MergeCase> cases = {
      // Same kind of member: merged into the target's.
      {"quor.protocol.mouse.Settings", "12 02 10 05", "12 02 18 07", "12 04 10 05 18 07"},
      // Other kind: replaces it; the other oneof stays.
      {"quor.protocol.mouse.Settings", "12 02 10 05 22 01 61", "1A 02 10 01",
       "1A 02 10 01 22 01 61"},
      {"quor.protocol.mouse.Settings", "2A 02 08 03", "22 01 61", "22 01 61"},
      // A selected correction id overwrites, also when empty.
      {"quor.protocol.mouse.Settings", "22 01 61", "22 00", "22 00"},
      // No member in the source: both oneofs stay; report_rate merges field by field.
      {"quor.protocol.mouse.Settings", "0A 03 08 E8 07 12 02 10 05 2A 02 08 03", "0A 02 10 00",
       "0A 05 08 E8 07 10 00 12 02 10 05 2A 02 08 03"},

      {"quor.protocol.display.Display.Asset", "08 01 2A 03 0A 01 78", "22 03 0A 01 61",
       "08 01 22 03 0A 01 61"},
      {"quor.protocol.display.Display.Asset", "2A 03 0A 01 78", "10 01", "10 01 2A 03 0A 01 78"},
      {"quor.protocol.display.Display.Asset", "08 05", "08 00", "08 00"},

      {"quor.protocol.webcam.Webcam.DeepSettings", "28 01", "28 00", "28 00"},
      {"quor.protocol.webcam.Webcam.DeepSettings", "08 05 28 01", "10 01", "08 05 10 01 28 01"},
      {"quor.protocol.webcam.Webcam.Resolution.ZoomLimit", "08 05", "10 00", "08 05 10 00"},
      {"quor.protocol.webcam.Webcam.Resolution.ZoomLimit", "08 05 10 03", "", "08 05 10 03"},
      {"quor.protocol.webcam.Webcam.Capability", "08 05 2A 03 0A 01 01", "22 00", "08 05 22 00"},
      {"quor.protocol.webcam.Webcam.Capability", "2A 03 0A 01 01", "2A 03 0A 01 02",
       "2A 04 0A 02 01 02"},

      // A map value is replaced whole; keys only the target holds stay.
      {"quor.protocol.notifications.Settings",
       "52 0C 0A 01 6B 12 07 0A 01 61 12 02 08 01 52 08 0A 01 6A 12 03 0A 01 6A",
       "52 08 0A 01 6B 12 03 0A 01 62",
       "52 08 0A 01 6A 12 03 0A 01 6A 52 08 0A 01 6B 12 03 0A 01 62"},
      {"quor.protocol.notifications.Notification", "62 02 08 01", "62 02 10 01",
       "62 04 08 01 10 01"},
      {"quor.protocol.notifications.Notification", "A2 01 02 08 05", "52 00",
       "52 00 A2 01 02 08 05"},
      {"quor.protocol.notifications.Notification", "12 01 61", "12 00", "12 00"},

      // Lists append, each in its own order; count only when non-zero.
      {"quor.protocol.wheel.OnboardRPMPatterns", "08 02 12 03 22 01 61", "12 03 22 01 62 1A 00",
       "08 02 12 03 22 01 61 12 03 22 01 62 1A 00"},
      {"quor.protocol.wheel.OnboardRPMPatterns", "08 02", "08 03", "08 03"},
      {"quor.protocol.wheel.HapticoreSettings", "0A 01 64 12 05 0D 00 00 80 3F 22 02 08 01",
       "1A 05 0D 00 00 00 40", "0A 01 64 12 05 0D 00 00 80 3F 1A 05 0D 00 00 00 40 22 02 08 01"},
      {"quor.protocol.banded_axis.Bands", "0A 02 08 01", "0A 02 08 02", "0A 02 08 01 0A 02 08 02"},
      {"quor.protocol.banded_axis.BandInfo", "08 01 10 02 1A 02 08 01", "10 03 1A 02 08 02",
       "08 01 10 03 1A 02 08 01 1A 02 08 02"},
      {"quor.protocol.banded_axis.BandInfo", "08 01 10 02", "1A 00", "08 01 10 02 1A 00"},
      {"quor.protocol.xq_shifter_handbrake.Capabilities", "0A 02 08 01 12 00",
       "0A 02 08 02 12 02 08 05", "0A 02 08 01 0A 02 08 02 12 00 12 02 08 05"},
  };
  // Builds a separate target and source for each case so that nothing carries over between cases.
  for (const auto& c : cases) {
    auto target = newMessage(c.type);
    auto source = newMessage(c.type);
    // Only the target is checked for null, because both come from the same type name.
    ASSERT_NE(target, nullptr) << c.type;
    // Both inputs must parse, because these cases test merging, not parsing.
    ASSERT_TRUE(target->ParseFromString(fromHex(c.targetHex))) << c.type << " " << c.targetHex;
    ASSERT_TRUE(source->ParseFromString(fromHex(c.sourceHex))) << c.type << " " << c.sourceHex;
    // MergeFrom leaves the source unchanged and folds it into the target field by field, following
    // the rules stated on the test above.
    target->MergeFrom(*source);
    // In the map case the result lists key "j" before "k", while the target held "k" first. With
    // deterministic output the map entries come out ordered by key, which makes this expectation
    // stable.
    EXPECT_EQ(deterministicHex(*target), toHex(fromHex(c.resultHex)))
        << c.type << " " << c.targetHex << " <- " << c.sourceHex;
  }
}

// Writing invalid UTF-8 only reports it, naming the field; the bytes go out
// unchanged. Parsing them back then fails.
TEST(PeripheralSchema, InvalidTextIsReportedWhenWrittenAndRefusedWhenRead) {
  struct Case {
    // Builds the message with an invalid string already set.
    std::function<std::unique_ptr<pb::Message>()> build;
    // The bytes the message must still serialize to.
    const char* expectedHex;
    // The full field name that must appear in the log.
    const char* field;
  };
  // Each case puts the single byte FF into a string field at a different level: a plain field, a
  // nested message's field, and a repeated string. All three serialize to the tag, length 01, and
  // FF.
  const std::vector<Case> cases = {
      {make<qp::notifications::Notification>([](auto& m) { m.set_device_id("\xFF"); }),
       "0A 01 FF", "quor.protocol.notifications.Notification.device_id"},
      {make<qp::display::Display_Asset_Raw>([](auto& m) { m.set_data("\xFF"); }), "0A 01 FF",
       "quor.protocol.display.Display.Asset.Raw.data"},
      {make<qp::rpm_indicator::RpmLedDeviceInfo>([](auto& m) { m.add_pattern_names("\xFF"); }),
       "32 01 FF", "quor.protocol.rpm_indicator.RpmLedDeviceInfo.pattern_names"},
  };
  // Per case: serialize, check the log, then try to parse the same bytes back.
  for (const auto& c : cases) {
    // Constructed inside the loop, one per case, so the log check below is tied to this case's
    // serialization.
    quor::testing::ProtobufLogCapture log;
    // The builder runs while log is active, so anything protobuf logs while the value is set is
    // collected too.
    const auto m = c.build();
    // Serializing does not fail or change the invalid byte: the output is exactly the tag, the
    // length and FF.
    EXPECT_EQ(serializedHex(*m), toHex(fromHex(c.expectedHex))) << c.field;
    // The logged report must name the offending field, which is what separates the three cases.
    EXPECT_THAT(quor::testing::ProtobufLogCapture::captured(),
                ::testing::Contains(::testing::HasSubstr(c.field)));
    // New() gives an empty message of the same concrete type, so the parse uses the same schema.
    std::unique_ptr<pb::Message> back(m->New());
    // Reading the very bytes just written is refused, so a message with bad text can be written
    // but not read back.
    EXPECT_FALSE(back->ParseFromString(fromHex(c.expectedHex))) << c.field;
  }
}

}  // namespace
