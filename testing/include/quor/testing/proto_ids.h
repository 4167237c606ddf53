#pragma once

// Copies of a message under new names, for tests that need many devices of
// one description: every string field with one of the given names, at any
// depth, gets `tail` appended.
//
//   for (int i = 0; i < 2000; ++i) {
//       auto* device = many.add_devices();
//       *device = sample.devices(i % sample.devices_size());
//       quor::testing::appendToFields(*device, " " + std::to_string(i), {"id", "device_id", "display_name"});
//   }

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <set>
#include <string>

namespace quor::testing {

inline void appendToFields(google::protobuf::Message& message, const std::string& tail,
                           const std::set<std::string>& names) {
    const auto* reflection = message.GetReflection();
    const auto* descriptor = message.GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING && !field->is_repeated() &&
            names.count(field->name()) != 0) {
            reflection->SetString(&message, field, reflection->GetString(message, field) + tail);
        } else if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
                    appendToFields(*reflection->MutableRepeatedMessage(&message, field, j), tail, names);
                }
            } else if (reflection->HasField(message, field)) {
                appendToFields(*reflection->MutableMessage(&message, field), tail, names);
            }
        }
    }
}

}  // namespace quor::testing
