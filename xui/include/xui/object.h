#pragma once

// The layer's object model: every element, brush, URI and boxed value is an
// xui::Object held by std::shared_ptr; errors carry the platform's HRESULT
// codes so that callers (and tests) can tell them apart.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace xui {

// UI text is UTF-16, as on the platform the window code was written for.
using hstring = std::u16string;

// ---------------------------------------------------------------------------
// Errors

using hresult = std::int32_t;

inline constexpr hresult S_OK_CODE = 0;
inline constexpr hresult E_NOINTERFACE = static_cast<hresult>(0x80004002u);
inline constexpr hresult E_NOTIMPL = static_cast<hresult>(0x80004001u);
inline constexpr hresult E_INVALIDARG = static_cast<hresult>(0x80070057u);
inline constexpr hresult E_BOUNDS = static_cast<hresult>(0x8000000Bu);
inline constexpr hresult E_ILLEGAL_STATE_CHANGE = static_cast<hresult>(0x8000000Du);
inline constexpr hresult E_ILLEGAL_METHOD_CALL = static_cast<hresult>(0x8000000Eu);
inline constexpr hresult E_FAIL = static_cast<hresult>(0x80004005u);
inline constexpr hresult E_POINTER = static_cast<hresult>(0x80004003u);
inline constexpr hresult CLASS_E_CLASSNOTAVAILABLE = static_cast<hresult>(0x80040111u);
inline constexpr hresult RPC_E_WRONG_THREAD = static_cast<hresult>(0x8001010Eu);
// What the platform reports when an element that already has a parent is
// given a second one.
inline constexpr hresult E_ELEMENT_ALREADY_CHILD = static_cast<hresult>(0x800F1000u);

class hresult_error : public std::exception {
public:
    explicit hresult_error(hresult code, hstring message = {});
    hresult code() const noexcept { return code_; }
    const hstring& message() const noexcept { return message_; }
    // "0x80070057: the message" in UTF-8.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    hresult code_;
    hstring message_;
    std::string what_;
};

#define XUI_DETAIL_HRESULT_CLASS(name, code_value, default_text)                        \
    class name : public hresult_error {                                                  \
    public:                                                                              \
        name() : hresult_error(code_value, default_text) {}                              \
        explicit name(hstring message) : hresult_error(code_value, std::move(message)) {} \
    };

XUI_DETAIL_HRESULT_CLASS(hresult_no_interface, E_NOINTERFACE, u"No such interface supported")
XUI_DETAIL_HRESULT_CLASS(hresult_invalid_argument, E_INVALIDARG, u"The parameter is incorrect.")
XUI_DETAIL_HRESULT_CLASS(hresult_out_of_bounds, E_BOUNDS, u"The operation attempted to access data outside the valid range")
XUI_DETAIL_HRESULT_CLASS(hresult_not_implemented, E_NOTIMPL, u"Not implemented")
XUI_DETAIL_HRESULT_CLASS(hresult_class_not_available, CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class")
XUI_DETAIL_HRESULT_CLASS(hresult_illegal_method_call, E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time.")
XUI_DETAIL_HRESULT_CLASS(hresult_illegal_state_change, E_ILLEGAL_STATE_CHANGE, u"An illegal state change was requested.")
XUI_DETAIL_HRESULT_CLASS(hresult_wrong_thread, RPC_E_WRONG_THREAD, u"The application called an interface that was marshalled for a different thread.")
XUI_DETAIL_HRESULT_CLASS(hresult_element_already_child, E_ELEMENT_ALREADY_CHILD, u"Element is already the child of another element.")

#undef XUI_DETAIL_HRESULT_CLASS

// ---------------------------------------------------------------------------
// Objects

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // The platform's runtime class name ("Microsoft.UI.Xaml.Controls.StackPanel");
    // for boxed values the name of the value's type ("Double", "String",
    // "Microsoft.UI.Xaml.Thickness").
    virtual hstring GetRuntimeClassName() const;

    // Whether two objects hold the same value: boxes compare by value,
    // everything else by identity.
    virtual bool ValueEquals(const Object& other) const noexcept { return this == &other; }
};

using IInspectable = std::shared_ptr<Object>;

// The shared handle of an object from inside one of its member functions
// (the object must be owned by a shared_ptr).
template <class T>
std::shared_ptr<T> get_strong(T* self) {
    return std::static_pointer_cast<T>(self->shared_from_this());
}
template <class T>
std::shared_ptr<const T> get_strong(const T* self) {
    return std::static_pointer_cast<const T>(self->shared_from_this());
}
template <class T>
std::weak_ptr<T> get_weak(T* self) {
    return std::static_pointer_cast<T>(self->weak_from_this().lock());
}

// Whether two objects are equal as property values: both empty, the same
// object, or equal boxes.
bool ValuesEqual(const Object* a, const Object* b) noexcept;
inline bool ValuesEqual(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) noexcept {
    return ValuesEqual(a.get(), b.get());
}

// ---------------------------------------------------------------------------
// Boxing

// The platform name of a value type; specialised (with XUI_VALUE_TYPE_NAME)
// for every type the layer boxes. Types without a name report "Object".
template <class T>
struct value_type_name {
    static constexpr std::u16string_view value = u"Object";
};

#define XUI_VALUE_TYPE_NAME(type, text)                       \
    template <>                                                \
    struct value_type_name<type> {                             \
        static constexpr std::u16string_view value = text;     \
    };

XUI_VALUE_TYPE_NAME(bool, u"Boolean")
XUI_VALUE_TYPE_NAME(std::int32_t, u"Int32")
XUI_VALUE_TYPE_NAME(std::uint32_t, u"UInt32")
XUI_VALUE_TYPE_NAME(std::int64_t, u"Int64")
XUI_VALUE_TYPE_NAME(std::uint64_t, u"UInt64")
XUI_VALUE_TYPE_NAME(std::uint8_t, u"UInt8")
XUI_VALUE_TYPE_NAME(std::int16_t, u"Int16")
XUI_VALUE_TYPE_NAME(float, u"Single")
XUI_VALUE_TYPE_NAME(double, u"Double")
XUI_VALUE_TYPE_NAME(char16_t, u"Char16")
XUI_VALUE_TYPE_NAME(hstring, u"String")

// A boxed value of a value type (number, bool, text, enum, struct).
class IPropertyValue : public Object {
public:
    virtual const std::type_info& ValueType() const noexcept = 0;
};

template <class T>
class Boxed final : public IPropertyValue {
public:
    explicit Boxed(T value) : value_(std::move(value)) {}
    const T& Value() const noexcept { return value_; }
    const std::type_info& ValueType() const noexcept override { return typeid(T); }
    hstring GetRuntimeClassName() const override { return hstring(value_type_name<T>::value); }
    bool ValueEquals(const Object& other) const noexcept override {
        if (this == &other) return true;
        auto* box = dynamic_cast<const Boxed<T>*>(&other);
        return box != nullptr && box->value_ == value_;
    }

private:
    T value_;
};

namespace detail {
template <class T>
inline constexpr bool is_object_class = std::is_base_of_v<Object, T>;
template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

// Boxes a value. Text literals become hstring; objects are passed through.
inline std::shared_ptr<Object> box_value(const char16_t* text) {
    return std::make_shared<Boxed<hstring>>(hstring(text));
}
inline std::shared_ptr<Object> box_value(std::u16string_view text) {
    return std::make_shared<Boxed<hstring>>(hstring(text));
}
template <class T>
std::shared_ptr<Object> box_value(T value) {
    if constexpr (detail::is_shared_ptr<T>::value) {
        return std::static_pointer_cast<Object>(value);
    } else {
        return std::make_shared<Boxed<T>>(std::move(value));
    }
}

// Unboxes a value; throws hresult_no_interface when the object is empty or of
// another type. For object classes (unbox_value<Uri>) the result is the cast
// handle, and an empty object gives an empty handle.
template <class T>
auto unbox_value(const std::shared_ptr<Object>& object) {
    if constexpr (detail::is_object_class<T>) {
        if (!object) return std::shared_ptr<T>();
        auto cast = std::dynamic_pointer_cast<T>(object);
        if (!cast) throw hresult_no_interface();
        return cast;
    } else {
        auto* box = dynamic_cast<const Boxed<T>*>(object.get());
        if (box == nullptr) throw hresult_no_interface();
        return T(box->Value());
    }
}

// Unboxes a value, or gives `fallback` when the object is empty or of
// another type.
template <class T>
T unbox_value_or(const std::shared_ptr<Object>& object, T fallback) {
    auto* box = dynamic_cast<const Boxed<T>*>(object.get());
    return box != nullptr ? box->Value() : fallback;
}

}  // namespace xui
