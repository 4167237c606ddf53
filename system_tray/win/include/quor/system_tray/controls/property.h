#pragma once

// Declaring a dependency property of one of the tray's components.
//
// A component's dependency property is registered once per process through
// the layer's DependencyProperty::Register, with
//   - the registered name ("Label", "Text", ...; usually the XAML member
//     name, but not always: ButtonControl's `Text` is registered as "Label"),
//   - the property type, a primitive named after T ("String", "Int32",
//     "Double", "Boolean"),
//   - the owner type "quor_system_tray.<Name>", of kind Metadata,
//   - metadata: the boxed default and a change callback.
// When the registered name differs from the XAML member name, the member
// name is given too, so that the type metadata can reach the property by the
// name markup uses (findComponentProperty).
// The change callback does nothing for an object that is not an `Owner`;
// otherwise it hands the new value to a member function of the owner, which
// writes it into the inner element that shows it. The layer runs it only when
// the stored value really changes, so until the property is first set to a
// value other than its default the inner element keeps its markup's text.
//
// Usage, in the component's source file:
//
//   const xui::DependencyPropertyPtr& ButtonControl::TextProperty() {
//       static const auto property = declareProperty<ButtonControl, xui::hstring>(
//           u"Label", u"ButtonControl", u"default label", &ButtonControl::onTextChanged, u"Text");
//       return property;
//   }
//   xui::hstring ButtonControl::Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }
//   void ButtonControl::Text(const xui::hstring& value) { SetValue(TextProperty(), xui::box_value(value)); }
//   void ButtonControl::onTextChanged(const xui::hstring& text) { if (auto t = textElement()) t->Text(text); }
//
// and, so that registration happens at start-up before the first control is
// made, one line at namespace scope of the same file:
//
//   [[maybe_unused]] static const auto& registerButtonProperties = ButtonControl::TextProperty();

#include <memory>
#include <string_view>
#include <utility>

#include "xui/dependency.h"
#include "xui/object.h"

namespace quor::system_tray {

// The namespace every component's runtime class lives in.
inline constexpr std::u16string_view kComponentNamespace = u"quor_system_tray";

// "quor_system_tray." + `name`: the runtime class name of a component.
inline xui::hstring componentClassName(std::u16string_view name) {
    xui::hstring full(kComponentNamespace);
    full += u'.';
    full += name;
    return full;
}

// The name of a component in its runtime class name, without the namespace
// ("quor_system_tray.ButtonControl" gives "ButtonControl").
constexpr std::u16string_view componentShortName(std::u16string_view runtimeClassName) {
    const std::size_t dot = runtimeClassName.rfind(u'.');
    return dot == std::u16string_view::npos ? runtimeClassName : runtimeClassName.substr(dot + 1);
}

// The dependency property behind XAML member `memberName` of component
// `ownerClassName` ("quor_system_tray.ButtonControl", "Text"), as declared
// with declareProperty; nullptr when none was. Thread-safe.
xui::DependencyPropertyPtr findComponentProperty(std::u16string_view ownerClassName, std::u16string_view memberName);

namespace detail {
void recordComponentProperty(xui::hstring ownerClassName, xui::hstring memberName, xui::DependencyPropertyPtr property);
}

// Registers a dependency property of component `ownerName` ("ButtonControl")
// and returns its identifier. `onChanged` (a member function of Owner taking
// the new value, or nullptr) runs after each change of the value on an
// Owner. `memberName` is the XAML member name when it differs from
// `registeredName`.
template <class Owner, class T>
xui::DependencyPropertyPtr declareProperty(std::u16string_view registeredName, std::u16string_view ownerName,
                                           T defaultValue, void (Owner::*onChanged)(const T& newValue),
                                           std::u16string_view memberName = {}) {
    xui::PropertyChangedCallback callback;
    if (onChanged != nullptr) {
        callback = [onChanged](xui::DependencyObject& sender, const xui::DependencyPropertyChangedEventArgs& args) {
            auto* owner = dynamic_cast<Owner*>(&sender);
            if (owner == nullptr) return;
            (owner->*onChanged)(xui::unbox_value<T>(args.NewValue()));
        };
    }
    auto property = xui::DependencyProperty::Register(
        xui::hstring(registeredName), xui::TypeName{xui::hstring(xui::value_type_name<T>::value), xui::TypeKind::Primitive},
        xui::TypeName{componentClassName(ownerName), xui::TypeKind::Metadata},
        xui::PropertyMetadata(xui::box_value(std::move(defaultValue)), std::move(callback)));
    detail::recordComponentProperty(componentClassName(ownerName),
                                    xui::hstring(memberName.empty() ? registeredName : memberName), property);
    return property;
}

// The typed value of a component's property (its default while unset).
template <class T>
T propertyValue(const xui::DependencyObject& owner, const xui::DependencyPropertyPtr& property) {
    return xui::GetValueAs<T>(owner, property);
}

}  // namespace quor::system_tray
