#pragma once

// Helpers shared by the layer's sources (not installed).

#include <cmath>
#include <string_view>

#include "xui/dependency.h"

namespace xui::detail {

inline TypeName PrimitiveType(std::u16string_view name) { return TypeName{hstring(name), TypeKind::Primitive}; }
inline TypeName MetadataType(std::u16string_view name) { return TypeName{hstring(name), TypeKind::Metadata}; }

// Registers one of the layer's own properties, attached or not: `typeName`
// is the platform name of its type ("Double", "Microsoft.UI.Xaml.Thickness");
// the value check is the C++ type T.
template <class T>
DependencyPropertyPtr RegisterLayerProperty(bool attached, std::u16string_view name, std::u16string_view typeName,
                                            std::u16string_view owner, std::shared_ptr<Object> defaultValue,
                                            PropertyEffects effects, PropertyChangedCallback callback) {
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
    if (attached) {
        return DependencyProperty::RegisterAttached(hstring(name), std::move(type), MetadataType(owner),
                                                    std::move(metadata), std::move(check));
    }
    return DependencyProperty::Register(hstring(name), std::move(type), MetadataType(owner), std::move(metadata),
                                        std::move(check));
}

template <class T>
DependencyPropertyPtr LayerProperty(std::u16string_view name, std::u16string_view typeName, std::u16string_view owner,
                                    std::shared_ptr<Object> defaultValue, PropertyEffects effects,
                                    PropertyChangedCallback callback = nullptr) {
    return RegisterLayerProperty<T>(false, name, typeName, owner, std::move(defaultValue), effects,
                                    std::move(callback));
}

template <class T>
DependencyPropertyPtr LayerAttachedProperty(std::u16string_view name, std::u16string_view typeName,
                                            std::u16string_view owner, std::shared_ptr<Object> defaultValue,
                                            PropertyEffects effects, PropertyChangedCallback callback = nullptr) {
    return RegisterLayerProperty<T>(true, name, typeName, owner, std::move(defaultValue), effects,
                                    std::move(callback));
}

// The C++ type a property's value check takes: the object class of a
// handle, else the value type itself.
template <class T>
struct property_class {
    using type = T;
};
template <class T>
struct property_class<std::shared_ptr<T>> {
    using type = T;
};
template <class T>
using property_class_t = typename property_class<T>::type;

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

// The getter and setter of a property declared with XUI_PROPERTY: the getter
// reads the stored value in place, the setter boxes the value and stores it.
#define XUI_PROPERTY_ACCESSORS(Class, Type, Name)                                    \
    Type Class::Name() const { return StoredValue<Type>(Name##Property()); }        \
    void Class::Name(::xui::detail::property_param_t<Type> value) {                 \
        SetValue(Name##Property(), ::xui::box_value(value));                        \
    }

// A property of the layer without callbacks, whole: its registration under
// the member's name (`typeName` the platform name of its type, `owner` the
// platform name of the class), then its getter and setter.
#define XUI_LAYER_PROPERTY(Class, Type, Name, typeName, owner, defaultValue, effects)                          \
    const ::xui::DependencyPropertyPtr& Class::Name##Property() {                                              \
        static const auto p = ::xui::detail::LayerProperty<::xui::detail::property_class_t<Type>>(              \
            u"" #Name, typeName, owner, defaultValue, effects);                                                 \
        return p;                                                                                               \
    }                                                                                                           \
    XUI_PROPERTY_ACCESSORS(Class, Type, Name)
