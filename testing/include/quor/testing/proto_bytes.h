#pragma once

// Small helpers for tests that compare protobuf wire bytes with the examples
// written as hex text ("0A 01 61").

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quor::testing {

inline std::string fromHex(const std::string& text) {
  std::string out;
  int pending = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else throw std::invalid_argument("bad hex text: " + text);
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd hex text: " + text);
  return out;
}

inline std::string toHex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

inline std::string serializedHex(const google::protobuf::Message& m) {
  std::string bytes;
  if (!m.SerializeToString(&bytes)) throw std::runtime_error("serialization failed");
  return toHex(bytes);
}

// The wire bytes with map entries sorted by key: a map of more than one entry
// has no fixed order otherwise. Throws when the message cannot be written.
inline std::string deterministicBytes(const google::protobuf::Message& m) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    out.SetSerializationDeterministic(true);
    if (!m.SerializeToCodedStream(&out)) throw std::runtime_error("serialization failed");
  }
  return bytes;
}

inline std::string deterministicHex(const google::protobuf::Message& m) { return toHex(deterministicBytes(m)); }

// An empty message of the generated type with this full name, found through
// the descriptor pool alone. Throws for a name the pool does not know.
inline std::unique_ptr<google::protobuf::Message> newMessage(const std::string& fullName) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
  if (d == nullptr) throw std::invalid_argument("unknown message type " + fullName);
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// One row of a table of wire examples: a message a test builds, and the
// bytes it must be written as.
struct BuildCase {
  const char* name;
  std::function<std::unique_ptr<google::protobuf::Message>()> build;
  const char* expectedHex;
};

// The builder of a BuildCase: a fresh T filled in by `fill`.
template <typename T>
std::function<std::unique_ptr<google::protobuf::Message>()> make(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<google::protobuf::Message>(std::move(m));
  };
}

// Collects what protobuf writes to its own log (for example about invalid
// UTF-8) instead of letting it reach stderr; restores the default on exit.
class ProtobufLogCapture {
 public:
  ProtobufLogCapture() {
    captured().clear();
    previous_ = google::protobuf::SetLogHandler(&ProtobufLogCapture::handler);
  }
  ~ProtobufLogCapture() { google::protobuf::SetLogHandler(previous_); }
  ProtobufLogCapture(const ProtobufLogCapture&) = delete;
  ProtobufLogCapture& operator=(const ProtobufLogCapture&) = delete;

  static std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void handler(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    captured().push_back(message);
  }
  google::protobuf::LogHandler* previous_;
};

}  // namespace quor::testing
