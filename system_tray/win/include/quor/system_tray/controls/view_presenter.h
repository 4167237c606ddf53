#pragma once

// ViewPresenter: the frame of one view of the tray window, with a header, a
// content and a footer slot, each holding at most one element that the
// window puts there. The view manager shows one presenter at a time as the
// window's content.
//
// Appending an element that still has another parent fails with the layer's
// error, which reaches the caller (the slot has been emptied by then).

#include <memory>
#include <string_view>

#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"

namespace quor::system_tray {

class ViewPresenter final : public XamlComponent<ViewPresenter, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ViewPresenter";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ViewPresenter.xaml";
    static const ConnectionTable<ViewPresenter>& Connections();

    ViewPresenter();

    // Each empties its slot first, then appends the element; setting the
    // element a slot already holds takes it out and puts it back.
    void setHeader(const std::shared_ptr<xui::UIElement>& element);
    void setContent(const std::shared_ptr<xui::UIElement>& element);
    void setFooter(const std::shared_ptr<xui::UIElement>& element);
    // The header and the footer are cleared in one call; the content's
    // children leave one at a time, first child first.
    void clearHeader();
    void clearContent();
    void clearFooter();

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::Grid> headerPanel() const { return headerPanel_; }
    std::shared_ptr<xui::Grid> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::Grid> footerPanel() const { return footerPanel_; }

private:
    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::Grid> headerPanel_;
    std::shared_ptr<xui::Grid> contentPanel_;
    std::shared_ptr<xui::Grid> footerPanel_;
};

}  // namespace quor::system_tray
