#include "quor/system_tray/controls/message_text.h"

#include <algorithm>

#include "utils/log.h"
#include "utils/string.h"

namespace quor::system_tray {

xui::hstring messageText(std::string_view utf8) {
    // A text far beyond the limit is cut before it is converted, at a UTF-8
    // sequence boundary (each unit of the result takes at least one byte).
    constexpr std::size_t kMaxBytes = kMaxMessageTextLength * 4;
    std::string_view source = utf8;
    if (source.size() > kMaxBytes) {
        std::size_t end = kMaxBytes;
        while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80) --end;
        source = source.substr(0, end);
    }
    xui::hstring text = utils::string::utf8ToUtf16(source);
    if (text.empty() && !source.empty()) {
        QUOR_LOG_WARN("A text of %zu bytes from the agent is not valid UTF-8; it is shown empty", utf8.size());
        return text;
    }
    if (text.size() > kMaxMessageTextLength || source.size() < utf8.size()) {
        std::size_t length = std::min(text.size(), kMaxMessageTextLength);
        // Never leave the high half of a surrogate pair at the end.
        if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
        text.resize(length);
        QUOR_LOG_WARN("A text of %zu bytes from the agent is shown cut to %zu characters", utf8.size(), length);
    }
    return text;
}

}  // namespace quor::system_tray
