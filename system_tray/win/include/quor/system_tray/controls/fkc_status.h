#pragma once

// FKCStatus: the badge of a device's FKC feature, an image and the localised
// "On" or "Off". It shows a Status.FKC; the caption "FKC" beside it belongs
// to the device view.

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class FKCStatus final : public XamlComponent<FKCStatus, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.FKCStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/FKCStatus.xaml";
    static const ConnectionTable<FKCStatus>& Connections();

    // Loads the markup, renders the disabled state and follows its own theme
    // from then on.
    FKCStatus();

    // `FKCEnable`, Boolean, default false. A change renders the badge again.
    static const xui::DependencyPropertyPtr& FKCEnableProperty();
    bool FKCEnable() const;
    void FKCEnable(bool value);

    // `TextVisible`, Boolean, default true: whether the text shows. Every
    // assignment takes effect, also one that repeats the value held.
    static const xui::DependencyPropertyPtr& TextVisibleProperty();
    bool TextVisible() const;
    void TextVisible(bool value);

    // FKCEnable = the message's fkc_enabled.
    void update(const protocol::system_tray::Status::FKC& message);

    // The fkc_on image and "On", or the fkc_off image and "Off": the image of
    // the badge's theme, the text in the configured language.
    void UpdateState(bool enabled);

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::BitmapIcon> image() const { return image_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return text_; }

protected:
    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override;
    void ValidatePropertyValue(const xui::DependencyProperty& property, const std::shared_ptr<xui::Object>& value) override;

private:
    void onFKCEnableChanged(const bool& enabled);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);

    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::BitmapIcon> image_;
    std::shared_ptr<xui::TextBlock> text_;
};

}  // namespace quor::system_tray
