#pragma once

// Small helpers for tests that compare protobuf wire bytes with the examples
// written as hex text ("0A 01 61").

#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <cctype>
#include <cstdio>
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
