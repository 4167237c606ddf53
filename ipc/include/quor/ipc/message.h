#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The ipc frame that every pipe payload carries: two length-prefixed byte
// strings, a type tag and the data. Each length is 32-bit little-endian and
// counts only the bytes of its own field.
//
//   L1 (4) | type tag (L1) | L2 (4) | data (L2)

namespace quor::ipc {

class Message {
public:
    // The sender's form: a type tag that usually is a constant, data moved in.
    Message(std::string_view type, std::string data);
    // The reader's form: both fields cut from received bytes, moved in.
    Message(std::string type, std::string data);
    // A literal or character-array tag would convert equally well to either
    // form above; it takes the sender's.
    Message(const char* type, std::string data) : Message(std::string_view(type), std::move(data)) {}

    const std::string& type() const noexcept { return type_; }
    // The data: a copy, or moved out of a message that is about to go away
    // (`buffer.Pop().data()`).
    std::string data() const& { return data_; }
    std::string data() && { return std::move(data_); }

    // The frame, or an empty vector when the type tag or the data is empty
    // (such a message is never sent).
    std::vector<std::uint8_t> Serialize() const;

    bool operator==(const Message&) const = default;

private:
    std::string type_;
    std::string data_;
};

// The field's byte count as 32-bit little-endian, then its bytes. A field of
// more than 4294967295 bytes cannot be written: std::length_error.
std::vector<std::uint8_t> WriteSizedString(std::string_view field);

// The field at the start of `bytes`, of which `available` are readable; empty
// when it is not complete. A null pointer throws std::invalid_argument
// ("Buffer null pointer").
std::string ReadSizedString(const std::uint8_t* bytes, std::uint32_t available);

// The frame at the start of `bytes`, or null when no complete frame starts
// there. On success `remaining` is lowered by the frame's length. A field of
// length 0 is a complete, empty field.
std::unique_ptr<Message> MakeMessage(const std::uint8_t* bytes, std::uint32_t& remaining);

namespace detail {

enum class FrameStatus { Complete, Incomplete, FieldTooLarge };

struct FrameResult {
    FrameStatus status = FrameStatus::Incomplete;
    std::unique_ptr<Message> message;  // set when Complete
    std::size_t consumed = 0;          // the frame's length when Complete
};

// Reads one frame from `available` bytes. A field length above
// `maxFieldSize` is reported as soon as that length has arrived, without
// waiting for (or making room for) the field's bytes.
FrameResult ReadFrame(const std::uint8_t* bytes, std::size_t available, std::uint64_t maxFieldSize);

}  // namespace detail

}  // namespace quor::ipc
