#pragma once

// Tooltips: a ToolTip is content shown near an element while the pointer
// rests on it; ToolTipService attaches one to an element. The window opens
// it (IsOpen) when the pointer has rested on the element for a moment, draws
// it over its content, and closes it when the pointer leaves or presses
// (Window::kToolTipDelay).

#include <memory>

#include "xui/panels.h"

namespace xui {

class ToolTip : public ContentControl {
public:
    static const DependencyPropertyPtr& IsOpenProperty();
    bool IsOpen() const;
    void IsOpen(bool value);
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ToolTip"; }
};

class ToolTipService {
public:
    // Attached property "ToolTipService.ToolTip": a ToolTip, or any content
    // (text is shown in a tooltip made for it).
    static const DependencyPropertyPtr& ToolTipProperty();
    static std::shared_ptr<Object> GetToolTip(const std::shared_ptr<DependencyObject>& element);
    static void SetToolTip(const std::shared_ptr<DependencyObject>& element, const std::shared_ptr<Object>& value);
    // The tooltip to show for an element: the attached ToolTip, or one made
    // for other content; nullptr when there is none or it is disabled.
    static std::shared_ptr<ToolTip> EffectiveToolTip(const std::shared_ptr<DependencyObject>& element);
};

}  // namespace xui
