/*
 * Writes and reads the ipc frame of two fields, each prefixed by its 32-bit little-endian length.
 * Serialize and WriteSizedString share appendSized for writing. ReadSizedString reads one field,
 * while MakeMessage and the message buffer go through ReadFrame, which checks each length against
 * a maximum as soon as it is readable and builds the Message only once the whole frame is present.
 * Reading keeps no state: callers hold the unconsumed bytes and call again when more arrive.
 */
#include "quor/ipc/message.h"

#include <stdexcept>
#include <utility>

namespace quor::ipc {

namespace {

constexpr std::size_t kLengthSize = 4;

// bytes[0] is the lowest byte: 05 00 00 00 gives 5, 00 01 00 00 gives 256; the caller makes sure
// four bytes are readable.
std::uint32_t readLength(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void appendSized(std::vector<std::uint8_t>& out, std::string_view field) {
    // Checked before the cast, so an oversized field is refused instead of being written with a
    // wrapped, smaller length.
    if (field.size() > 0xFFFFFFFFu) throw std::length_error("Field larger than 4294967295 bytes");
    const auto length = static_cast<std::uint32_t>(field.size());
    // Low byte first, shifting by 0, 8, 16 and 24: a length of 300 (0x12C) is written as 2C 01 00
    // 00.
    for (std::size_t i = 0; i < kLengthSize; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), field.begin(), field.end());
}

}  // namespace

Message::Message(std::string_view type, std::string data) : type_(type), data_(std::move(data)) {}

Message::Message(std::string type, std::string data) : type_(std::move(type)), data_(std::move(data)) {}

std::vector<std::uint8_t> Message::Serialize() const {
    std::vector<std::uint8_t> out;
    // Either empty field yields the empty vector, before anything is reserved.
    if (type_.empty() || data_.empty()) return out;
    out.reserve(2 * kLengthSize + type_.size() + data_.size());
    appendSized(out, type_);
    appendSized(out, data_);
    return out;
}

std::vector<std::uint8_t> WriteSizedString(std::string_view field) {
    std::vector<std::uint8_t> out;
    out.reserve(kLengthSize + field.size());
    appendSized(out, field);
    return out;
}

std::string ReadSizedString(const std::uint8_t* bytes, std::uint32_t available) {
    if (bytes == nullptr) throw std::invalid_argument("Buffer null pointer");
    if (available < kLengthSize) return {};
    const std::uint32_t length = readLength(bytes);
    // Comparing with available - 4 (at least 4 here) instead of adding 4 to length cannot overflow
    // 32 bits; with available 7 and length 3 the three bytes are returned.
    if (length > available - kLengthSize) return {};
    return std::string(reinterpret_cast<const char*>(bytes + kLengthSize), length);
}

std::unique_ptr<Message> MakeMessage(const std::uint8_t* bytes, std::uint32_t& remaining) {
    if (bytes == nullptr) throw std::invalid_argument("Buffer null pointer");
    // readLength yields at most 4294967295, so with this maximum no field is too large and only
    // completeness decides.
    detail::FrameResult frame = detail::ReadFrame(bytes, remaining, 0xFFFFFFFFu);
    if (frame.status != detail::FrameStatus::Complete) return nullptr;
    // consumed never exceeds remaining, since a frame is Complete only when available covers
    // frameLength, so the cast loses nothing.
    remaining -= static_cast<std::uint32_t>(frame.consumed);
    return std::move(frame.message);
}

namespace detail {

FrameResult ReadFrame(const std::uint8_t* bytes, std::size_t available, std::uint64_t maxFieldSize) {
    FrameResult result;
    if (available < kLengthSize) return result;
    const std::uint32_t typeLength = readLength(bytes);
    // The type length is judged as soon as its four bytes are there, before any of the field's
    // bytes are awaited.
    if (typeLength > maxFieldSize) {
        result.status = FrameStatus::FieldTooLarge;
        return result;
    }
    const std::size_t dataOffset = kLengthSize + typeLength;
    // Example: type "ab" and data "xyz" arrive as 02 00 00 00 a b 03 00 00 00 x y z; dataOffset is
    // 6, the data length needs 10 bytes, and frameLength is 13.
    if (available < dataOffset + kLengthSize) return result;
    const std::uint32_t dataLength = readLength(bytes + dataOffset);
    if (dataLength > maxFieldSize) {
        result.status = FrameStatus::FieldTooLarge;
        return result;
    }
    const std::size_t frameLength = dataOffset + kLengthSize + dataLength;
    if (available < frameLength) return result;

    // Both fields are copied out of the bytes, so the message does not refer to the caller's
    // buffer once it is returned.
    result.message = std::make_unique<Message>(
        std::string(reinterpret_cast<const char*>(bytes + kLengthSize), typeLength),
        std::string(reinterpret_cast<const char*>(bytes + dataOffset + kLengthSize), dataLength));
    result.status = FrameStatus::Complete;
    result.consumed = frameLength;
    return result;
}

}  // namespace detail

}  // namespace quor::ipc
