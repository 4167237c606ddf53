/*
 * Declares the ToolTip's IsOpen property and ToolTipService's attached ToolTip property, and turns
 * an element's attached value into a ToolTip that can be shown. GetToolTip and SetToolTip read and
 * write the raw attached value. EffectiveToolTip interprets that value: an enabled ToolTip is used
 * as it is, and any other value becomes the content of a new ToolTip.
 */
#include "xui/tooltip.h"

#include "internal.h"

namespace xui {

const DependencyPropertyPtr& ToolTip::IsOpenProperty() {
    static const auto p = detail::LayerProperty<bool>(u"IsOpen", u"Boolean", u"Microsoft.UI.Xaml.Controls.ToolTip",
                                                      box_value(false), PropertyEffects::None);
    return p;
}
bool ToolTip::IsOpen() const { return detail::Unchecked<bool>(PeekValue(*IsOpenProperty())); }
void ToolTip::IsOpen(bool value) { SetValue(IsOpenProperty(), box_value(value)); }

const DependencyPropertyPtr& ToolTipService::ToolTipProperty() {
    static const auto p = detail::LayerAttachedProperty<Object>(u"ToolTip", u"Object", u"Microsoft.UI.Xaml.Controls.ToolTipService",
                                                                nullptr, PropertyEffects::None);
    return p;
}

std::shared_ptr<Object> ToolTipService::GetToolTip(const std::shared_ptr<DependencyObject>& element) {
    if (!element) throw hresult_invalid_argument(u"No element given.");
    return element->GetValue(ToolTipProperty());
}

void ToolTipService::SetToolTip(const std::shared_ptr<DependencyObject>& element, const std::shared_ptr<Object>& value) {
    if (!element) throw hresult_invalid_argument(u"No element given.");
    element->SetValue(ToolTipProperty(), value);
}

std::shared_ptr<ToolTip> ToolTipService::EffectiveToolTip(const std::shared_ptr<DependencyObject>& element) {
    if (!element) return nullptr;
    auto value = element->GetValue(ToolTipProperty());
    if (!value) return nullptr;
    // A ToolTip that is not enabled yields null; it is not wrapped in another ToolTip.
    if (auto tip = std::dynamic_pointer_cast<ToolTip>(value)) return tip->IsEnabled() ? tip : nullptr;
    // Each call makes a new wrapper. Nothing is cached, so the content of every wrapper is
    // whatever the attached value is at that moment.
    auto tip = std::make_shared<ToolTip>();
    // A UIElement that already has a visual parent cannot also become this wrapper's content, so
    // the answer is null.
    if (auto e = std::dynamic_pointer_cast<UIElement>(value); e && e->VisualParentPointer() != nullptr) {
        return nullptr;  // an element placed elsewhere cannot be shown twice
    }
    tip->Content(value);
    return tip;
}

}  // namespace xui
