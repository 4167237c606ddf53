#include "quor/ipc/message_buffer.h"

#include <stdexcept>
#include <utility>

namespace quor::ipc {

MessageBuffer::MessageBuffer(std::uint64_t maxFieldSize)
    : maxFieldSize_(maxFieldSize == 0 ? kDefaultMaxFieldSize : maxFieldSize) {}

bool MessageBuffer::Append(const std::vector<std::uint8_t>& payload) {
    if (payload.empty() || protocolError_) return false;
    // With nothing pending, frames are cut straight from the payload and only
    // an unfinished tail is kept; otherwise the payload joins the pending bytes.
    const bool direct = bytes_.empty();
    if (!direct) bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    const std::uint8_t* data = direct ? payload.data() : bytes_.data();
    const std::size_t size = direct ? payload.size() : bytes_.size();

    bool cut = false;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t remaining = size - offset;
        detail::FrameResult frame = detail::ReadFrame(data + offset, remaining, maxFieldSize_);
        if (frame.status == detail::FrameStatus::Incomplete) break;
        if (frame.status == detail::FrameStatus::FieldTooLarge) {
            // The stream cannot be framed any further; nothing behind this
            // point is trustworthy.
            protocolError_ = true;
            std::vector<std::uint8_t>().swap(bytes_);
            return cut;
        }
        if (!frame.message || frame.consumed == 0 || frame.consumed > remaining)
            throw std::runtime_error("MakeMessage returned invalid size!");
        messages_.push_back(std::move(frame.message));
        offset += frame.consumed;
        cut = true;
    }
    // Keep only the unfinished frame, at the front.
    if (direct) {
        bytes_.assign(data + offset, data + size);
    } else {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return cut;
}

bool MessageBuffer::Empty() const noexcept {
    return messages_.empty();
}

Message MessageBuffer::Pop() {
    if (messages_.empty()) throw std::out_of_range("MessageBuffer::Pop: no message waiting");
    Message message = std::move(*messages_.front());
    messages_.pop_front();
    return message;
}

}  // namespace quor::ipc
