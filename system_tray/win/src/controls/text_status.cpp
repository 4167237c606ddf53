/*
 * A status badge that shows one text. update converts the message text from UTF-8 and sets it, and
 * measuring returns the root element's desired size through measureBadgeRoot, or a zero size when
 * there is no root.
 */
#include "quor/system_tray/controls/text_status.h"

#include "quor/system_tray/controls/status_badge.h"
#include "utils/string.h"

namespace quor::system_tray {

const ConnectionTable<TextStatus>& TextStatus::Connections() {
    static const ConnectionTable<TextStatus> table{
        {2, &TextStatus::root_},
        {3, &TextStatus::text_},
    };
    return table;
}

TextStatus::TextStatus() { InitializeComponent(); }

void TextStatus::update(const protocol::system_tray::Status::Text& message) {
    if (text_) text_->Text(utils::string::utf8ToUtf16(message.text()));
}

xui::Size TextStatus::MeasureOverride(xui::Size availableSize) { return measureBadgeRoot(root_, availableSize); }

}  // namespace quor::system_tray
