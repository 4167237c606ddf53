/*
 * A clickable list row. setEntry stores the entry's value and replaces the content panel's child
 * with a fresh ListItemRender built from the entry. setSelected shows or hides the selection mark
 * through its opacity, and a click hands the stored value to the callback given to setCallback.
 */
#include "quor/system_tray/controls/list_item.h"

#include "quor/system_tray/controls/list_item_render.h"

namespace quor::system_tray {

const ConnectionTable<ListItem>& ListItem::Connections() {
    static const ConnectionTable<ListItem> table{
        {2, &ListItem::button_, On(u"Click", &xui::ButtonBase::Click, &ListItem::onClick)},
        {3, &ListItem::rowPanel_},
        {4, &ListItem::textColumn_},
        {5, &ListItem::contentPanel_},
        {6, &ListItem::markColumn_},
        {7, &ListItem::markPanel_},
        {8, &ListItem::selectionMark_},
    };
    return table;
}

ListItem::ListItem() { InitializeComponent(); }

// The value is stored before the null check, so a click reports it even when the content panel is
// missing.
void ListItem::setEntry(const protocol::system_tray::Control::List::Entry& entry) {
    value_ = entry.value();
    if (!contentPanel_) return;
    contentPanel_->Children().Clear();
    auto render = ListItemRender::Create();
    render->setEntry(entry);
    contentPanel_->Children().Append(render);
}

void ListItem::setSelected(bool selected) {
    if (selectionMark_) selectionMark_->Opacity(selected ? 1.0 : 0.0);
}

void ListItem::setCallback(std::function<void(std::string)> callback) { callback_.set(std::move(callback)); }

// Returns null when there is no content panel, no child, or a first child of another type.
std::shared_ptr<ListItemRender> ListItem::render() const {
    if (!contentPanel_ || contentPanel_->Children().Size() == 0) return nullptr;
    return std::dynamic_pointer_cast<ListItemRender>(contentPanel_->Children().GetAt(0));
}

void ListItem::onClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    // A copy of the value: the callback may set a new entry on this item.
    callback_.deliver(true, value_);
}

}  // namespace quor::system_tray
