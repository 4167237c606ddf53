// Registration of the schema files with the generated descriptor pool. The
// test never names a generated class: what it finds, it finds by name only.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// Looked up during static initialisation of this executable, which runs
// before main() and after the schema library has been loaded.
struct EarlyLookups {
  bool message = false;
  bool keyValue = false;
  EarlyLookups() {
    const auto* pool = pb::DescriptorPool::generated_pool();
    message = pool->FindMessageTypeByName("quor.protocol.Message") != nullptr;
    keyValue = pool->FindMessageTypeByName("quor.protocol.settings.KeyValue") != nullptr;
  }
};
const EarlyLookups early;

struct Counts {
  int messages = 0;
  int mapEntries = 0;
  int enums = 0;
};

void countMessage(const pb::Descriptor* d, Counts& c) {
  ++c.messages;
  if (d->options().map_entry()) ++c.mapEntries;
  c.enums += d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) countMessage(d->nested_type(i), c);
}

Counts countFile(const pb::FileDescriptor* f) {
  Counts c;
  c.enums += f->enum_type_count();
  for (int i = 0; i < f->message_type_count(); ++i) countMessage(f->message_type(i), c);
  return c;
}

std::vector<std::string> registeredOwnFiles() {
  std::vector<std::string> names;
  pb::DescriptorPool::internal_generated_database()->FindAllFileNames(&names);
  std::vector<std::string> own;
  for (const auto& n : names)
    if (n.rfind("quor/", 0) == 0) own.push_back(n);
  return own;
}

TEST(SchemaRegistration, FindsTypesByNameBeforeMain) {
  EXPECT_TRUE(early.message);
  EXPECT_TRUE(early.keyValue);
}

struct FileShape {
  const char* file;
  const char* package;
  int messages;
  int mapEntries;
  int enums;
};

const std::vector<FileShape> kCommonFiles = {
    {"quor/common_protocol/crash_reporting.proto", "quor.protocol.crash_reporting", 3, 0, 1},
    {"quor/common_protocol/message.proto", "quor.protocol", 5, 0, 2},
    {"quor/common_protocol/settings.proto", "quor.protocol.settings", 3, 0, 2},
    {"quor/protocol/logging.proto", "quor.protocol.logging", 3, 0, 1},
    {"quor/protocol/media.proto", "quor.protocol.media", 0, 0, 1},
    {"quor/protocol/pipl.proto", "quor.protocol.pipl", 4, 0, 1},
    {"quor/protocol/report_rates.proto", "quor.protocol.report_rates", 2, 0, 0},
    {"quor/protocol/util.proto", "quor.protocol.util", 15, 0, 1},
};

TEST(SchemaRegistration, CommonFilesHaveTheirShape) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const auto& shape : kCommonFiles) {
    const auto* file = pool->FindFileByName(shape.file);
    ASSERT_NE(file, nullptr) << shape.file;
    EXPECT_EQ(file->package(), shape.package) << shape.file;
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3) << shape.file;
    const Counts c = countFile(file);
    EXPECT_EQ(c.messages, shape.messages) << shape.file;
    EXPECT_EQ(c.mapEntries, shape.mapEntries) << shape.file;
    EXPECT_EQ(c.enums, shape.enums) << shape.file;
  }
}

TEST(SchemaRegistration, MediaHoldsOneEnumAndNoMessage) {
  const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName("quor/protocol/media.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->message_type_count(), 0);
  ASSERT_EQ(file->enum_type_count(), 1);
  EXPECT_EQ(file->enum_type(0)->full_name(), "quor.protocol.media.Usage");
  EXPECT_EQ(file->enum_type(0)->value_count(), 8);
}

// Every file is in the pool once: each importer points at the very same
// descriptor of its import, and each name is listed once.
TEST(SchemaRegistration, EachFileIsRegisteredOnce) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  const auto own = registeredOwnFiles();
  std::map<std::string, int> seen;
  for (const auto& name : own) ++seen[name];
  for (const auto& [name, n] : seen) EXPECT_EQ(n, 1) << name;
  ASSERT_EQ(seen.count("quor/protocol/util.proto"), 1u);
  for (const auto& name : own) {
    const auto* file = pool->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    for (int i = 0; i < file->dependency_count(); ++i)
      EXPECT_EQ(file->dependency(i), pool->FindFileByName(file->dependency(i)->name()))
          << name << " -> " << file->dependency(i)->name();
  }
}

TEST(SchemaRegistration, TypesLieInTheFileOfTheirPackage) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  const auto* keyValue = pool->FindMessageTypeByName("quor.protocol.settings.KeyValue");
  ASSERT_NE(keyValue, nullptr);
  EXPECT_EQ(keyValue->file()->name(), "quor/common_protocol/settings.proto");
  const auto* rgba = pool->FindMessageTypeByName("quor.protocol.util.Color.RGBA");
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->file()->name(), "quor/protocol/util.proto");
}

}  // namespace
