/*
 * A user control with a header panel, a content panel and a footer panel. Each setter first
 * empties its panel and then appends the one element it is given, so a panel holds at most the
 * element set last. Every step does nothing when its panel is not connected.
 */
#include "quor/system_tray/controls/view_presenter.h"

namespace quor::system_tray {

const ConnectionTable<ViewPresenter>& ViewPresenter::Connections() {
    static const ConnectionTable<ViewPresenter> table{
        {2, &ViewPresenter::rootGrid_},
        {3, &ViewPresenter::headerPanel_},
        {4, &ViewPresenter::contentPanel_},
        {5, &ViewPresenter::footerPanel_},
    };
    return table;
}

ViewPresenter::ViewPresenter() { InitializeComponent(); }

void ViewPresenter::setHeader(const std::shared_ptr<xui::UIElement>& element) {
    clearHeader();
    if (headerPanel_) headerPanel_->Children().Append(element);
}

void ViewPresenter::setContent(const std::shared_ptr<xui::UIElement>& element) {
    clearContent();
    if (contentPanel_) contentPanel_->Children().Append(element);
}

void ViewPresenter::setFooter(const std::shared_ptr<xui::UIElement>& element) {
    clearFooter();
    if (footerPanel_) footerPanel_->Children().Append(element);
}

void ViewPresenter::clearHeader() {
    if (headerPanel_) headerPanel_->Children().Clear();
}

void ViewPresenter::clearContent() {
    if (!contentPanel_) return;
    // Empties the panel by removing the child at index 0 until none are left, rather than calling
    // Clear as the header and footer do.
    auto& children = contentPanel_->Children();
    while (children.Size() > 0) children.RemoveAt(0);
}

void ViewPresenter::clearFooter() {
    if (footerPanel_) footerPanel_->Children().Clear();
}

}  // namespace quor::system_tray
