#pragma once

// The property system: type names, property metadata, dependency properties
// with a process-wide registry (findable by owner class name and property
// name, for the markup loader), dependency objects holding local values, and
// the tables of runtime classes and enumerations.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "xui/object.h"

namespace xui {

enum class TypeKind : std::int32_t { Primitive = 0, Metadata = 1, Custom = 2 };

struct TypeName {
    hstring Name;
    TypeKind Kind = TypeKind::Primitive;
    friend bool operator==(const TypeName&, const TypeName&) = default;
};

class DependencyObject;
class DependencyProperty;

class DependencyPropertyChangedEventArgs {
public:
    DependencyPropertyChangedEventArgs(std::shared_ptr<DependencyProperty> property, std::shared_ptr<Object> oldValue,
                                       std::shared_ptr<Object> newValue)
        : property_(std::move(property)), old_(std::move(oldValue)), new_(std::move(newValue)) {}
    const std::shared_ptr<DependencyProperty>& Property() const noexcept { return property_; }
    const std::shared_ptr<Object>& OldValue() const noexcept { return old_; }
    const std::shared_ptr<Object>& NewValue() const noexcept { return new_; }

private:
    std::shared_ptr<DependencyProperty> property_;
    std::shared_ptr<Object> old_;
    std::shared_ptr<Object> new_;
};

// Runs after the new value is stored, only when the effective value changed.
// An exception thrown here reaches the caller of SetValue (the value stays).
using PropertyChangedCallback = std::function<void(DependencyObject& sender, const DependencyPropertyChangedEventArgs& args)>;
// Maps a value about to be stored onto the value that is stored (RangeBase
// keeps Value inside [Minimum, Maximum] this way). Runs before the change test.
using CoerceValueCallback =
    std::function<std::shared_ptr<Object>(DependencyObject& sender, const std::shared_ptr<Object>& baseValue)>;
// Whether a value may be stored in a property (nullptr stands for "empty").
using ValueCheck = std::function<bool(const Object* value)>;

// What a change of a property means to the element that holds it.
enum class PropertyEffects : std::uint32_t {
    None = 0,
    Measure = 1,        // the element's measure is invalid
    Arrange = 2,        // the element's arrange is invalid
    Render = 4,         // the element's area needs repainting
    ParentMeasure = 8,  // the parent's measure is invalid (attached layout properties)
    Inherits = 16,      // descendants read it too (font, foreground): their measure and render are invalid
};
constexpr PropertyEffects operator|(PropertyEffects a, PropertyEffects b) {
    return static_cast<PropertyEffects>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool HasEffect(PropertyEffects set, PropertyEffects bit) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bit)) != 0;
}

class PropertyMetadata {
public:
    PropertyMetadata() = default;
    explicit PropertyMetadata(std::shared_ptr<Object> defaultValue) : default_(std::move(defaultValue)) {}
    PropertyMetadata(std::shared_ptr<Object> defaultValue, PropertyChangedCallback callback)
        : default_(std::move(defaultValue)), changed_(std::move(callback)) {}
    static PropertyMetadata Create(std::shared_ptr<Object> defaultValue) { return PropertyMetadata(std::move(defaultValue)); }
    static PropertyMetadata Create(std::shared_ptr<Object> defaultValue, PropertyChangedCallback callback) {
        return PropertyMetadata(std::move(defaultValue), std::move(callback));
    }

    // Layer extensions, chainable: PropertyMetadata(box_value(0.0)).Effects(PropertyEffects::Measure).
    PropertyMetadata& Coerce(CoerceValueCallback coerce) {
        coerce_ = std::move(coerce);
        return *this;
    }
    PropertyMetadata& Effects(PropertyEffects effects) {
        effects_ = effects;
        return *this;
    }

    const std::shared_ptr<Object>& DefaultValue() const noexcept { return default_; }
    const PropertyChangedCallback& ChangedCallback() const noexcept { return changed_; }
    const CoerceValueCallback& CoerceCallback() const noexcept { return coerce_; }
    PropertyEffects GetEffects() const noexcept { return effects_; }

private:
    std::shared_ptr<Object> default_;
    PropertyChangedCallback changed_;
    CoerceValueCallback coerce_;
    PropertyEffects effects_ = PropertyEffects::None;
};

// A registered property. Identifiers live until the process ends.
//
// The property type decides which values SetValue accepts: "String",
// "Boolean", "Int32", "UInt32", "Int64", "Double", "Single" take exactly that
// boxed type; "Object" takes anything, empty included; a registered
// enumeration (FindEnum) takes its own boxed enum; a registered class
// (FindClass) takes instances of it or empty. Anything else is accepted
// unchecked. Other values fail with hresult_invalid_argument and change
// nothing. The layer's own properties use these type names:
//   "Double" "Int32" "Boolean" "String" "Object"
//   "Microsoft.UI.Xaml.Thickness" "Microsoft.UI.Xaml.CornerRadius" "Windows.UI.Color"
//   "Microsoft.UI.Xaml.GridLength" "Windows.UI.Text.FontWeight" "Windows.Foundation.Uri"
//   "Microsoft.UI.Xaml.Media.Brush" "Microsoft.UI.Xaml.Media.ImageSource" "Microsoft.UI.Xaml.UIElement"
//   and the enumerations registered with RegisterEnum (Visibility, alignments, ...).
class DependencyProperty final : public Object {
public:
    static std::shared_ptr<DependencyProperty> Register(hstring name, TypeName propertyType, TypeName ownerType,
                                                        PropertyMetadata metadata);
    static std::shared_ptr<DependencyProperty> Register(hstring name, TypeName propertyType, TypeName ownerType,
                                                        PropertyMetadata metadata, ValueCheck check);
    static std::shared_ptr<DependencyProperty> RegisterAttached(hstring name, TypeName propertyType, TypeName ownerType,
                                                                PropertyMetadata metadata);
    static std::shared_ptr<DependencyProperty> RegisterAttached(hstring name, TypeName propertyType, TypeName ownerType,
                                                                PropertyMetadata metadata, ValueCheck check);

    // The marker ReadLocalValue returns for "no local value".
    static const std::shared_ptr<Object>& UnsetValue();

    // Lookups for the markup loader. Find walks from `ownerClassName` to its
    // base classes (FindClass); a class the table does not know is matched
    // by exact owner name only. FindFor also matches the instance's own
    // classes by a C++ type test, so a program's class derived from a layer
    // class finds the layer's properties. FindAttached takes the owner's full
    // or short name ("Microsoft.UI.Xaml.Controls.Grid" or "Grid").
    static std::shared_ptr<DependencyProperty> Find(std::u16string_view ownerClassName, std::u16string_view name);
    static std::shared_ptr<DependencyProperty> FindFor(const Object& instance, std::u16string_view name);
    static std::shared_ptr<DependencyProperty> FindAttached(std::u16string_view ownerName, std::u16string_view name);
    // Every property registered with this owner name, in registration order.
    static std::vector<std::shared_ptr<DependencyProperty>> PropertiesOf(std::u16string_view ownerClassName);

    const hstring& Name() const noexcept { return name_; }
    const TypeName& PropertyType() const noexcept { return type_; }
    const TypeName& OwnerType() const noexcept { return owner_; }
    const PropertyMetadata& GetMetadata() const noexcept { return metadata_; }
    bool IsAttached() const noexcept { return attached_; }
    // Dense index, unique per process.
    std::uint32_t Id() const noexcept { return id_; }
    bool IsValueAcceptable(const Object* value) const;

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.DependencyProperty"; }

    // Use Register.
    DependencyProperty(hstring name, TypeName type, TypeName owner, PropertyMetadata metadata, ValueCheck check,
                       bool attached, std::uint32_t id);

private:
    hstring name_;
    TypeName type_;
    TypeName owner_;
    PropertyMetadata metadata_;
    ValueCheck check_;
    bool attached_;
    std::uint32_t id_;
};

using DependencyPropertyPtr = std::shared_ptr<DependencyProperty>;

// A value check accepting instances of T (boxes of T for value types);
// empty is accepted for object classes only.
template <class T>
ValueCheck IsA() {
    if constexpr (std::is_base_of_v<Object, T>) {
        return [](const Object* v) { return v == nullptr || dynamic_cast<const T*>(v) != nullptr; };
    } else {
        return [](const Object* v) { return dynamic_cast<const Boxed<T>*>(v) != nullptr; };
    }
}

class DependencyObject : public Object {
public:
    DependencyObject();
    ~DependencyObject() override;

    // The effective value: the local value, else the property's default.
    std::shared_ptr<Object> GetValue(const DependencyPropertyPtr& property) const;
    // Stores a local value (after coercion); the change callbacks run when
    // the effective value changed. Wrong type: hresult_invalid_argument.
    void SetValue(const DependencyPropertyPtr& property, const std::shared_ptr<Object>& value);
    void ClearValue(const DependencyPropertyPtr& property);
    // The local value, or DependencyProperty::UnsetValue().
    std::shared_ptr<Object> ReadLocalValue(const DependencyPropertyPtr& property) const;
    bool HasLocalValue(const DependencyPropertyPtr& property) const noexcept;
    // Runs the property's coercion again on its current value.
    void CoerceValue(const DependencyPropertyPtr& property);

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.DependencyObject"; }

protected:
    // Called before anything is stored; throw to refuse the value (the
    // object stays as it was). Elements refuse a child that has a parent.
    virtual void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value);
    // Called after the value is stored and before the metadata's callback,
    // only when the effective value changed. Elements invalidate layout here.
    virtual void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args);

    // The local value or null without a shared_ptr copy of the default
    // (fast path for the layer's getters).
    const Object* PeekValue(const DependencyProperty& property) const noexcept;

    // What the layer's typed getters return: the handle for an object class
    // (T a shared_ptr), else the value unboxed in place. Only for values whose
    // type the property system has checked as they were stored.
    template <class T>
    T StoredValue(const DependencyPropertyPtr& property) const {
        if constexpr (detail::is_shared_ptr<T>::value) {
            return std::static_pointer_cast<typename T::element_type>(GetValue(property));
        } else {
            return static_cast<const Boxed<T>*>(PeekValue(*property))->Value();
        }
    }

private:
    void StoreValue(const DependencyPropertyPtr& property, std::shared_ptr<Object> value, bool clear);

    struct Entry {
        std::uint32_t id;
        std::shared_ptr<Object> value;
    };
    std::vector<Entry> values_;
};

// Typed read of a property (the default when the stored value has another type).
template <class T>
T GetValueAs(const DependencyObject& object, const DependencyPropertyPtr& property) {
    if constexpr (std::is_base_of_v<Object, T>) {
        return std::dynamic_pointer_cast<T>(object.GetValue(property));
    } else {
        auto value = object.GetValue(property);
        if (auto* box = dynamic_cast<const Boxed<T>*>(value.get())) return box->Value();
        return unbox_value_or<T>(property->GetMetadata().DefaultValue(), T{});
    }
}

namespace detail {
// How a property's setter takes its value: numbers and enumerations by
// value, everything else by const reference.
template <class T>
using property_param_t = std::conditional_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, T, const T&>;
}  // namespace detail

// Declares a dependency property of a class: the static accessor
// NameProperty(), the getter Name() and the setter Name(value). The source
// defines them (the layer's sources with the macros of their internal header).
#define XUI_PROPERTY(Type, Name)                                 \
    static const ::xui::DependencyPropertyPtr& Name##Property(); \
    Type Name() const;                                           \
    void Name(::xui::detail::property_param_t<Type> value);

// Declares an attached property that a class sets on elements of class
// Target: the static accessor NameProperty() and the static GetName(element)
// and SetName(element, value).
#define XUI_ATTACHED_PROPERTY(Type, Name, Target)                                       \
    static const ::xui::DependencyPropertyPtr& Name##Property();                        \
    static Type Get##Name(const std::shared_ptr<Target>& element);                      \
    static void Set##Name(const std::shared_ptr<Target>& element, ::xui::detail::property_param_t<Type> value);

// ---------------------------------------------------------------------------
// Runtime classes

// What the layer knows of a runtime class: its name, its base class's name
// (empty for the root), a C++ type test, and a factory for constructible
// classes. The markup loader may use the factory and the content property.
struct ClassInfo {
    hstring Name;
    hstring BaseName;
    std::function<bool(const Object&)> IsInstance;
    std::function<std::shared_ptr<Object>()> Activate;  // empty: not constructible
    hstring ContentProperty;                            // "Children", "Child", "Content" or empty
};

// Adds or replaces a class. Safe during static initialisation.
void RegisterClass(ClassInfo info);
// The class, or nullptr. The layer's own classes are always present.
const ClassInfo* FindClass(std::u16string_view name);
// Every known class (the layer's and those registered by the program).
std::vector<const ClassInfo*> RegisteredClasses();

template <class T>
std::function<bool(const Object&)> InstanceTest() {
    return [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
}

// ---------------------------------------------------------------------------
// Enumerations (and named constants of struct types such as FontWeight)

struct EnumInfo {
    TypeName Type;
    std::vector<std::pair<hstring, std::int64_t>> Values;
    std::function<std::shared_ptr<Object>(std::int64_t)> Box;
    std::function<std::optional<std::int64_t>(const Object*)> Unbox;

    // Case-insensitive (ASCII) lookup of a member name.
    std::optional<std::int64_t> ValueOf(std::u16string_view name) const;
    // The first member name of a value, or empty.
    hstring NameOf(std::int64_t value) const;
};

void RegisterEnumInfo(EnumInfo info);
const EnumInfo* FindEnum(std::u16string_view typeName);

template <class E>
void RegisterEnum(std::u16string_view typeName, std::initializer_list<std::pair<std::u16string_view, E>> values) {
    EnumInfo info;
    info.Type = TypeName{hstring(typeName), TypeKind::Metadata};
    for (const auto& [name, value] : values) info.Values.emplace_back(hstring(name), static_cast<std::int64_t>(value));
    info.Box = [](std::int64_t v) { return box_value(static_cast<E>(v)); };
    info.Unbox = [](const Object* o) -> std::optional<std::int64_t> {
        if (auto* box = dynamic_cast<const Boxed<E>*>(o)) return static_cast<std::int64_t>(box->Value());
        return std::nullopt;
    };
    RegisterEnumInfo(std::move(info));
}

// Makes sure every property, class and enumeration of the layer is in the
// registries (lookups call it; the markup loader need not).
void EnsureBuiltInTypesRegistered();

}  // namespace xui
