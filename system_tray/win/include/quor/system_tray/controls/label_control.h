#pragma once

// LabelControl: a text with a block of status badges. It shows a
// Control.Label, the header of a device view or a list view, and a device
// view's status rows (whose badge goes straight into the badge panel).

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class LabelControl final : public XamlComponent<LabelControl, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.LabelControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/LabelControl.xaml";
    static const ConnectionTable<LabelControl>& Connections();

    LabelControl();

    // `Label`, registered as "Label", default "default label". The text
    // element starts with its markup's (empty) text until Label is first set
    // to something else.
    static const xui::DependencyPropertyPtr& LabelProperty();
    xui::hstring Label() const;
    void Label(const xui::hstring& value);

    // The window's operations. `update` sets Label and nothing else.
    void update(const protocol::system_tray::Control::Label& message);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void clearStatuses();
    // Wraps the badge and appends it to the statuses panel (no rows; side by
    // side while the badges fit, else one under the other).
    void addStatus(const std::shared_ptr<xui::UIElement>& status);

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    // Where a device view's status row (and the debug gallery) appends one
    // badge directly, without a wrapper.
    std::shared_ptr<xui::StackPanel> badgePanel() const { return badgePanel_; }
    std::shared_ptr<xui::StackPanel> statusesColumn() const { return statusesColumn_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }
    std::shared_ptr<xui::StackPanel> titlePanel() const { return titlePanel_; }
    std::shared_ptr<xui::StackPanel> alignmentPanel() const { return alignmentPanel_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }

protected:
    // Puts the statuses block's badges one under the other when they do not
    // fit side by side into the control's width.
    xui::Size MeasureOverride(xui::Size availableSize) override;

private:
    void onLabelChanged(const xui::hstring& text);

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> badgePanel_;
    std::shared_ptr<xui::StackPanel> statusesColumn_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
    std::shared_ptr<xui::StackPanel> titlePanel_;
    std::shared_ptr<xui::StackPanel> alignmentPanel_;
    std::shared_ptr<xui::TextBlock> textElement_;
};

}  // namespace quor::system_tray
