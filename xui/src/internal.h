#pragma once

// Helpers shared by the layer's sources (not installed).

#include <cmath>
#include <string_view>

#include "xui/dependency.h"

namespace xui::detail {

inline TypeName PrimitiveType(std::u16string_view name) { return TypeName{hstring(name), TypeKind::Primitive}; }
inline TypeName MetadataType(std::u16string_view name) { return TypeName{hstring(name), TypeKind::Metadata}; }

// Registers one of the layer's own properties: `typeName` is the platform
// name of its type ("Double", "Microsoft.UI.Xaml.Thickness"); the value check
// is the C++ type T.
template <class T>
DependencyPropertyPtr LayerProperty(std::u16string_view name, std::u16string_view typeName, std::u16string_view owner,
                                    std::shared_ptr<Object> defaultValue, PropertyEffects effects,
                                    PropertyChangedCallback callback = nullptr) {
    bool primitive = typeName == u"Double" || typeName == u"Int32" || typeName == u"Boolean" || typeName == u"String" ||
                     typeName == u"Object" || typeName == u"Single" || typeName == u"Int64" || typeName == u"UInt32";
    PropertyMetadata metadata(std::move(defaultValue), std::move(callback));
    metadata.Effects(effects);
    TypeName type{hstring(typeName), primitive ? TypeKind::Primitive : TypeKind::Metadata};
    ValueCheck check;
    if constexpr (std::is_same_v<T, Object>) {
        check = [](const Object*) { return true; };
    } else {
        check = IsA<T>();
    }
    return DependencyProperty::Register(hstring(name), std::move(type), MetadataType(owner), std::move(metadata),
                                        std::move(check));
}

template <class T>
DependencyPropertyPtr LayerAttachedProperty(std::u16string_view name, std::u16string_view typeName,
                                            std::u16string_view owner, std::shared_ptr<Object> defaultValue,
                                            PropertyEffects effects, PropertyChangedCallback callback = nullptr) {
    bool primitive = typeName == u"Double" || typeName == u"Int32" || typeName == u"Boolean" || typeName == u"String" ||
                     typeName == u"Object";
    PropertyMetadata metadata(std::move(defaultValue), std::move(callback));
    metadata.Effects(effects);
    TypeName type{hstring(typeName), primitive ? TypeKind::Primitive : TypeKind::Metadata};
    ValueCheck check;
    if constexpr (std::is_same_v<T, Object>) {
        check = [](const Object*) { return true; };
    } else {
        check = IsA<T>();
    }
    return DependencyProperty::RegisterAttached(hstring(name), std::move(type), MetadataType(owner),
                                                std::move(metadata), std::move(check));
}

// Unboxes a value the property system has already type-checked.
template <class T>
T Unchecked(const std::shared_ptr<Object>& value) {
    return static_cast<const Boxed<T>*>(value.get())->Value();
}
template <class T>
T Unchecked(const Object* value) {
    return static_cast<const Boxed<T>*>(value)->Value();
}

inline bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every live FrameworkElement (for theme switches and service changes).
class FrameworkElementRegistry;

}  // namespace xui::detail
