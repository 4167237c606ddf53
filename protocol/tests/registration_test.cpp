// Registration of the schema files with the generated descriptor pool. The
// test never names a generated class: what it finds, it finds by name only.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// The schema files that the generated database lists, in its order, with
// any name listed twice kept twice.
std::vector<std::string> registeredOwnFiles() {
  std::vector<std::string> names;
  // FindAllFileNames lists every file name held by the generated database, which is filled as
  // generated code registers itself, so the list shows what has registered without any descriptor
  // having to be built or looked up first.
  pb::DescriptorPool::internal_generated_database()->FindAllFileNames(&names);
  std::vector<std::string> own;
  // rfind with position 0 can only match at the start, so this is a prefix test:
  // "quor/protocol/util.proto" is kept while imports such as "google/protobuf/any.proto" are
  // dropped.
  for (const auto& n : names)
    if (n.rfind("quor/", 0) == 0) own.push_back(n);
  return own;
}

// Looked up during static initialisation of this executable, which runs
// before main() and after the schema library has been loaded.
struct EarlyLookups {
  // Each flag stays false unless the lookup in the constructor finds its type, so a missing type
  // shows up as a failed EXPECT_TRUE rather than a crash.
  bool message = false;
  bool keyValue = false;
  bool queuedUpdate = false;
  // Every schema file must have registered by the time the library is loaded,
  // not when some type of it is first used.
  std::vector<std::string> files;
  // The file list is taken before any type lookup, so it records what registered on its own and
  // cannot include anything that a lookup might add.
  EarlyLookups() {
    files = registeredOwnFiles();
    // generated_pool builds descriptors on demand from the generated database, so these lookups
    // show the types can be resolved by name alone at this point.
    const auto* pool = pb::DescriptorPool::generated_pool();
    message = pool->FindMessageTypeByName("quor.protocol.Message") != nullptr;
    keyValue = pool->FindMessageTypeByName("quor.protocol.settings.KeyValue") != nullptr;
    // A nested type is found by its full dotted name, with the enclosing message as a name
    // segment.
    queuedUpdate =
        pool->FindMessageTypeByName("quor.protocol.system_tray.Control.QueuedUpdate") != nullptr;
  }
};
// A namespace-scope const whose constructor runs once during static initialisation; the tests only
// read the stored results afterwards.
const EarlyLookups early;

// Used both for a single file's counts and, summed field by field, for totals over the whole
// schema.
struct Counts {
  int messages = 0;
  int mapEntries = 0;
  int enums = 0;
  int optionalFields = 0;
};

// Counts this message and, recursively, every message nested in it, so synthesized map-entry types
// are counted as messages too. For example, a message with one map field and one nested enum gives
// messages 2, mapEntries 1, enums 1.
void countMessage(const pb::Descriptor* d, Counts& c) {
  ++c.messages;
  // protoc marks the entry type it generates for each map field with the map_entry option, and
  // this is how those types are told apart from declared ones.
  if (d->options().map_entry()) ++c.mapEntries;
  // Only enums declared directly inside this message are added here; enums deeper down are added
  // when the recursion reaches their message.
  c.enums += d->enum_type_count();
  // has_optional_keyword is true only for fields written with proto3 `optional`; plain fields and
  // members of a declared oneof are not counted.
  for (int i = 0; i < d->field_count(); ++i)
    if (d->field(i)->has_optional_keyword()) ++c.optionalFields;
  for (int i = 0; i < d->nested_type_count(); ++i) countMessage(d->nested_type(i), c);
}

// Top-level enums are added here because countMessage only sees enums scoped inside messages. For
// media.proto, which has one enum and no messages, the result is {0, 0, 1, 0}.
Counts countFile(const pb::FileDescriptor* f) {
  Counts c;
  c.enums += f->enum_type_count();
  for (int i = 0; i < f->message_type_count(); ++i) countMessage(f->message_type(i), c);
  return c;
}

// The expected shape of one schema file; every field is compared for equality, so any added or
// removed type, enum, optional field or import changes the test result.
struct FileShape {
  const char* file;
  const char* package;
  int messages;  // nested and map-entry types included
  // Map entries are also included in messages, so one map field adds 1 to both counts.
  int mapEntries;
  int enums;  // nested ones included
  int optionalFields;  // proto3 `optional`, explicit presence
  // Compared as a whole vector, so both the order and the exact set of imports must match; files
  // outside "quor/" such as google/protobuf ones are listed here too.
  std::vector<std::string> imports;  // in declaration order
};

// Holds 43 entries. Summed column by column they give 838 messages, 64 map entries and 214 enums,
// the totals checked in TheWholeSchemaIsRegistered, and 15 entries import util.proto.
const std::vector<FileShape> kFiles = {
    {"quor/common_protocol/crash_reporting.proto", "quor.protocol.crash_reporting", 3, 0, 1, 0,
     {}},
    {"quor/common_protocol/message.proto", "quor.protocol", 5, 0, 2, 0,
     {"google/protobuf/any.proto"}},
    {"quor/common_protocol/settings.proto", "quor.protocol.settings", 3, 0, 2, 0,
     {}},
    {"quor/protocol/logging.proto", "quor.protocol.logging", 3, 0, 1, 0,
     {}},
    {"quor/protocol/media.proto", "quor.protocol.media", 0, 0, 1, 0,
     {}},
    {"quor/protocol/pipl.proto", "quor.protocol.pipl", 4, 0, 1, 0,
     {"google/protobuf/timestamp.proto"}},
    {"quor/protocol/report_rates.proto", "quor.protocol.report_rates", 2, 0, 0, 1,
     {}},
    {"quor/protocol/util.proto", "quor.protocol.util", 15, 0, 1, 0,
     {}},
    {"quor/protocol/audio.proto", "quor.protocol.audio", 85, 2, 45, 26,
     {"quor/protocol/microphone.proto"}},
    {"quor/protocol/microphone.proto", "quor.protocol.microphone", 53, 1, 14, 0,
     {}},
    {"quor/protocol/analog_preset.proto", "quor.protocol.analog_preset", 21, 5, 2, 0,
     {}},
    {"quor/protocol/axis.proto", "quor.protocol.axis", 5, 0, 2, 0,
     {}},
    {"quor/protocol/input_preset.proto", "quor.protocol.input_preset", 28, 9, 14, 0,
     {"quor/protocol/keyboard.proto", "quor/protocol/macros.proto"}},
    {"quor/protocol/input_tracker.proto", "quor.protocol.input_tracker", 7, 0, 1, 0,
     {}},
    {"quor/protocol/keyboard.proto", "quor.protocol.keyboard", 7, 0, 3, 0,
     {}},
    {"quor/protocol/macros.proto", "quor.protocol.macros", 35, 3, 16, 0,
     {"google/protobuf/struct.proto", "quor/protocol/media.proto", "quor/protocol/input_tracker.proto", "quor/protocol/util.proto"}},
    {"quor/protocol/swappable_switches.proto", "quor.protocol.swappable_switches", 8, 2, 1, 0,
     {}},
    {"quor/protocol/applications.proto", "quor.protocol.applications", 20, 1, 1, 0,
     {"quor/protocol/util.proto"}},
    {"quor/protocol/firmware_lighting.proto", "quor.protocol.firmware_lighting", 44, 3, 6, 0,
     {"quor/protocol/util.proto", "quor/protocol/lighting_support.proto"}},
    {"quor/protocol/illumination_light.proto", "quor.protocol.illumination_light", 5, 0, 0, 0,
     {"quor/protocol/util.proto"}},
    {"quor/protocol/lighting.proto", "quor.protocol.lighting", 2, 0, 0, 0,
     {"quor/protocol/firmware_lighting.proto", "quor/protocol/software_lighting.proto"}},
    {"quor/protocol/lighting_support.proto", "quor.protocol.lighting_support", 23, 5, 9, 0,
     {"quor/protocol/util.proto"}},
    {"quor/protocol/screen_sampler.proto", "quor.protocol.screen_sampler", 4, 1, 1, 0,
     {}},
    {"quor/protocol/software_lighting.proto", "quor.protocol.software_lighting", 88, 9, 11, 1,
     {"quor/protocol/applications.proto", "quor/protocol/keyboard.proto", "quor/protocol/lighting_support.proto", "quor/protocol/screen_sampler.proto", "quor/protocol/util.proto"}},
    {"quor/protocol/axis_response_curve.proto", "quor.protocol.axis_response_curve", 9, 0, 3, 0,
     {"quor/protocol/axis.proto"}},
    {"quor/protocol/banded_axis.proto", "quor.protocol.banded_axis", 10, 0, 2, 0,
     {"quor/protocol/axis.proto"}},
    {"quor/protocol/bunny_hopping.proto", "quor.protocol.bunny_hopping", 1, 0, 0, 0,
     {}},
    {"quor/protocol/display.proto", "quor.protocol.display", 20, 0, 5, 9,
     {}},
    {"quor/protocol/gear_stick.proto", "quor.protocol.gear_stick", 3, 0, 2, 0,
     {}},
    {"quor/protocol/mouse.proto", "quor.protocol.mouse", 31, 5, 6, 15,
     {"quor/protocol/firmware_lighting.proto", "quor/protocol/util.proto", "quor/protocol/report_rates.proto"}},
    {"quor/protocol/notifications.proto", "quor.protocol.notifications", 20, 2, 3, 2,
     {"quor/protocol/util.proto", "quor/protocol/report_rates.proto"}},
    {"quor/protocol/pedals.proto", "quor.protocol.pedals", 4, 0, 2, 0,
     {"quor/protocol/util.proto"}},
    {"quor/protocol/rpm_indicator.proto", "quor.protocol.rpm_indicator", 9, 0, 3, 0,
     {"quor/protocol/util.proto"}},
    {"quor/protocol/webcam.proto", "quor.protocol.webcam", 35, 0, 10, 2,
     {"quor/protocol/audio.proto", "quor/protocol/util.proto"}},
    {"quor/protocol/wheel.proto", "quor.protocol.wheel", 10, 0, 0, 0,
     {"quor/protocol/axis.proto", "quor/protocol/rpm_indicator.proto", "quor/protocol/util.proto"}},
    {"quor/protocol/wireless.proto", "quor.protocol.wireless", 17, 0, 7, 7,
     {"quor/protocol/firmware_lighting.proto", "google/protobuf/timestamp.proto", "quor/protocol/mouse.proto"}},
    {"quor/protocol/xq_shifter_handbrake.proto", "quor.protocol.xq_shifter_handbrake", 3, 0, 1, 0,
     {"quor/protocol/util.proto", "quor/protocol/banded_axis.proto"}},
    {"quor/protocol/cards.proto", "quor.protocol.cards", 7, 0, 1, 0,
     {"quor/protocol/audio.proto", "quor/protocol/axis_response_curve.proto", "quor/protocol/bunny_hopping.proto", "quor/protocol/firmware_lighting.proto", "quor/protocol/illumination_light.proto", "quor/protocol/input_preset.proto", "quor/protocol/iprofile.proto", "quor/protocol/keyboard.proto", "quor/protocol/macros.proto", "quor/protocol/microphone.proto", "quor/protocol/mouse.proto", "quor/protocol/pedals.proto", "quor/protocol/rpm_indicator.proto", "quor/protocol/software_lighting.proto", "quor/protocol/webcam.proto", "quor/protocol/wheel.proto", "quor/protocol/lighting.proto", "quor/protocol/analog_preset.proto", "quor/protocol/xq_shifter_handbrake.proto", "quor/protocol/report_rates.proto"}},
    {"quor/protocol/iprofile.proto", "quor.protocol.iprofile", 8, 0, 3, 0,
     {}},
    {"quor/protocol/slots.proto", "quor.protocol.slots", 10, 2, 1, 0,
     {"quor/protocol/cards.proto"}},
    {"quor/protocol/unified_profiles.proto", "quor.protocol.unified_profiles", 37, 5, 8, 4,
     {"google/protobuf/struct.proto"}},
    {"quor/protocol/devices.proto", "quor.protocol.devices", 106, 8, 20, 2,
     {"quor/protocol/audio.proto", "quor/protocol/analog_preset.proto", "quor/protocol/axis.proto", "quor/protocol/display.proto", "quor/protocol/firmware_lighting.proto", "quor/protocol/illumination_light.proto", "quor/protocol/input_preset.proto", "quor/protocol/keyboard.proto", "quor/protocol/lighting_support.proto", "quor/protocol/mouse.proto", "quor/protocol/notifications.proto", "quor/protocol/xq_shifter_handbrake.proto", "quor/protocol/slots.proto", "quor/protocol/swappable_switches.proto", "quor/protocol/util.proto", "quor/protocol/webcam.proto", "quor/protocol/wireless.proto", "quor/protocol/wheel.proto", "quor/protocol/unified_profiles.proto", "quor/protocol/report_rates.proto", "quor/protocol/gear_stick.proto"}},
    {"quor/protocol/system_tray.proto", "quor.protocol.system_tray", 28, 1, 2, 0,
     {"quor/protocol/devices.proto", "quor/protocol/util.proto", "quor/protocol/input_preset.proto", "quor/protocol/report_rates.proto"}},
};

TEST(SchemaRegistration, FindsTypesByNameBeforeMain) {
  // Only reads results computed before main(); these do not show whether a lookup made now would
  // succeed.
  EXPECT_TRUE(early.message);
  EXPECT_TRUE(early.keyValue);
  EXPECT_TRUE(early.queuedUpdate);
}

TEST(SchemaRegistration, EveryFileHasItsShape) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const auto& shape : kFiles) {
    // Tags every failure inside the loop with the current file name, since all files share one
    // test.
    SCOPED_TRACE(shape.file);
    const auto* file = pool->FindFileByName(shape.file);
    // ASSERT ends the whole test on a missing file, so files later in kFiles go unchecked in that
    // run.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), shape.package);
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    const Counts c = countFile(file);
    EXPECT_EQ(c.messages, shape.messages);
    EXPECT_EQ(c.mapEntries, shape.mapEntries);
    EXPECT_EQ(c.enums, shape.enums);
    EXPECT_EQ(c.optionalFields, shape.optionalFields);
    std::vector<std::string> imports;
    // dependency(i) follows the order of the import statements in the .proto file, which is why
    // the expected imports are kept in declaration order.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, shape.imports);
  }
}

// Sums only messages, map entries and enums; optional fields are checked per file in
// EveryFileHasItsShape but not totalled here.
TEST(SchemaRegistration, TheWholeSchemaIsRegistered) {
  const auto own = registeredOwnFiles();
  // registeredOwnFiles keeps duplicates, so a file listed twice would raise this count and also
  // double its share of the totals below.
  EXPECT_EQ(own.size(), 43u);
  // Ties the expectation table to the registered count; since the totals below match kFiles'
  // column sums, they pass only when the registered files agree with the table in both number and
  // content.
  EXPECT_EQ(kFiles.size(), 43u);
  Counts total;
  for (const auto& name : own) {
    const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    // A listed name that the pool cannot build stops the test here, before the totals are
    // compared.
    ASSERT_NE(file, nullptr) << name;
    const Counts c = countFile(file);
    total.messages += c.messages;
    total.mapEntries += c.mapEntries;
    total.enums += c.enums;
  }
  EXPECT_EQ(total.messages, 838);
  EXPECT_EQ(total.mapEntries, 64);
  EXPECT_EQ(total.enums, 214);
}

TEST(SchemaRegistration, MediaHoldsOneEnumAndNoMessage) {
  const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName("quor/protocol/media.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->message_type_count(), 0);
  ASSERT_EQ(file->enum_type_count(), 1);
  // Indexing is safe because the ASSERT_EQ above stops the test unless exactly one enum exists.
  EXPECT_EQ(file->enum_type(0)->full_name(), "quor.protocol.media.Usage");
  // value_count includes every declared value, the zero value among them.
  EXPECT_EQ(file->enum_type(0)->value_count(), 8);
}

// Every file is registered, once, before main(): all 43 names are listed
// already during static initialisation, each once, and nothing registers
// later. Each importer points at the very same descriptor of its import.
TEST(SchemaRegistration, EachFileIsRegisteredOnce) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  // Checks the early snapshot, not the current list, so registration that happens only after
  // main() starts would fail here.
  ASSERT_EQ(early.files.size(), 43u);
  std::map<std::string, int> seen;
  // Counting occurrences in a map turns a duplicate registration into a count above 1 for that
  // name.
  for (const auto& name : early.files) ++seen[name];
  for (const auto& [name, n] : seen) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(seen.size(), 43u);
  // With 43 distinct early names and 43 table entries, finding each table name once proves the two
  // sets are equal.
  for (const auto& shape : kFiles) EXPECT_EQ(seen.count(shape.file), 1u) << shape.file;
  const auto own = registeredOwnFiles();
  std::vector<std::string> before = early.files;
  std::vector<std::string> now = own;
  // Sorting makes the comparison ignore listing order, so only a name added or removed since
  // static initialisation fails it.
  std::sort(before.begin(), before.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, before);
  ASSERT_EQ(seen.count("quor/protocol/util.proto"), 1u);
  int utilImporters = 0;
  for (const auto& name : own) {
    const auto* file = pool->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    for (int i = 0; i < file->dependency_count(); ++i) {
      // Pointer equality shows that the descriptor an importer holds is the one the pool returns
      // for that name, so each file has a single descriptor shared by all its importers.
      EXPECT_EQ(file->dependency(i), pool->FindFileByName(file->dependency(i)->name()))
          << name << " -> " << file->dependency(i)->name();
      // Counts import edges across registered files; the expected 15 equals the number of kFiles
      // entries whose imports include util.proto.
      if (file->dependency(i)->name() == "quor/protocol/util.proto") ++utilImporters;
    }
  }
  EXPECT_EQ(utilImporters, 15);
}

TEST(SchemaRegistration, TypesLieInTheFileOfTheirPackage) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  struct Case {
    const char* type;
    const char* file;
  };
  // Two of these types are nested, and file() of a nested type still names the file of its
  // outermost message.
  const std::vector<Case> cases = {
      {"quor.protocol.settings.KeyValue", "quor/common_protocol/settings.proto"},
      {"quor.protocol.crash_reporting.Status", "quor/common_protocol/crash_reporting.proto"},
      {"quor.protocol.util.Color.RGBA", "quor/protocol/util.proto"},
      {"quor.protocol.xq_shifter_handbrake.Settings", "quor/protocol/xq_shifter_handbrake.proto"},
      {"quor.protocol.system_tray.Control.QueuedUpdate", "quor/protocol/system_tray.proto"},
  };
  for (const auto& c : cases) {
    const auto* d = pool->FindMessageTypeByName(c.type);
    ASSERT_NE(d, nullptr) << c.type;
    // Comparing against the expected file shows the type was registered as part of that file.
    EXPECT_EQ(d->file()->name(), c.file) << c.type;
  }
}

}  // namespace
