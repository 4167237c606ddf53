#pragma once

// AnalogConflictStatus: the marker that a keyboard reports analog settings
// on switches that cannot use them. Everything it shows comes from its
// markup; it is visible while HasConflict is true and collapsed while it is
// false. It shows a Status.AnalogConflict.

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/element.h"
#include "xui/panels.h"

namespace quor::system_tray {

class AnalogConflictStatus final : public XamlComponent<AnalogConflictStatus, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AnalogConflictStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AnalogConflictStatus.xaml";
    static const ConnectionTable<AnalogConflictStatus>& Connections();

    // Loads the markup and applies HasConflict (false: collapsed); applies
    // it again whenever its theme changes.
    AnalogConflictStatus();

    // `HasConflict`, Boolean, default false. A change applies it.
    static const xui::DependencyPropertyPtr& HasConflictProperty();
    bool HasConflict() const;
    void HasConflict(bool value);

    // HasConflict = whether the message's text is not empty.
    void update(const protocol::system_tray::Status::AnalogConflict& message);

    // The root is Visible while HasConflict holds and Collapsed otherwise.
    void UpdateConflict();

    // Named element: the markup's root.
    std::shared_ptr<xui::FrameworkElement> root() const { return root_; }

protected:
    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override;

private:
    void onHasConflictChanged(const bool& hasConflict);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);

    std::shared_ptr<xui::FrameworkElement> root_;
};

}  // namespace quor::system_tray
