#pragma once

// What every component (the 21 controls) and the main window share: loading
// their markup once, receiving their named elements through Connect, and
// subscribing their handlers through delegates that hold only a weak
// reference to them.
//
// A component is written as
//
//   class SliderControl final : public XamlComponent<SliderControl, xui::UserControl> {
//   public:
//       static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.SliderControl";
//       static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SliderControl.xaml";
//       static const ConnectionTable<SliderControl>& Connections();
//       // Plain (non-dependency) properties the type table lists, if any:
//       static std::vector<XamlPlainMember> XamlPlainMembers();
//
//       SliderControl() { InitializeComponent(); /* more set-up */ }
//       std::shared_ptr<xui::Slider> slider() const { return slider_; }   // named-element accessor
//
//   private:
//       void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
//       std::shared_ptr<xui::Grid> root_;
//       std::shared_ptr<xui::Slider> slider_;
//   };
//
//   const ConnectionTable<SliderControl>& SliderControl::Connections() {
//       static const ConnectionTable<SliderControl> table{
//           {2, &SliderControl::root_},
//           {8, &SliderControl::slider_, On(u"ValueChanged", &xui::RangeBase::ValueChanged, &SliderControl::onValueChanged)},
//       };
//       return table;
//   }
//
// and gets its line in xaml_component_classes.cpp so that the type table's
// activator and the activation function can make it. Components are made
// with Create() (make_shared, then the creator's InitializeComponent, which
// does nothing when the constructor already loaded).
//
// The delegates stay on the elements for their whole life; once the
// component is gone (or is being destroyed) an event calls nothing. A
// handler's error is caught at the delegate and handed back to the event's
// source as a failure code (the source's boundary logs it). The delegates
// also work while the component is still in its constructor (the markup is
// loaded there), when no shared_ptr owns it yet.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quor/system_tray/xaml_type_info.h"
#include "xui/event.h"
#include "xui/markup.h"
#include "xui/object.h"

namespace quor::system_tray {

// ---------------------------------------------------------------------------
// The component classes the program is built with

// A property of a component that is not a dependency property (it reads and
// writes an inner element): how the type table's member rows reach it.
struct XamlPlainMember {
    std::u16string_view name;
    std::function<std::shared_ptr<xui::Object>(xui::Object& instance)> get;
    std::function<void(xui::Object& instance, const std::shared_ptr<xui::Object>& value)> set;
};

struct XamlComponentClass {
    std::u16string_view runtimeClassName;  // "quor_system_tray.SliderControl"
    std::u16string_view baseClassName;     // "Microsoft.UI.Xaml.Controls.UserControl"
    std::function<std::shared_ptr<xui::Object>()> activate;
    std::function<bool(const xui::Object&)> isInstance;
    std::vector<XamlPlainMember> plainMembers;

    const XamlPlainMember* FindPlainMember(std::u16string_view name) const {
        for (const auto& m : plainMembers) {
            if (m.name == name) return &m;
        }
        return nullptr;
    }
};

// Every component class built into the program, and the main window
// (xaml_component_classes.cpp). On first use each is also entered in the
// layer's class registry.
const std::vector<const XamlComponentClass*>& ComponentClasses();
const XamlComponentClass* FindComponentClass(std::u16string_view runtimeClassName);
// A new component or main window by its runtime class name, made by its
// default creation (a window only on the UI thread, else
// hresult_illegal_method_call); a name without a built class:
// hresult_class_not_available.
std::shared_ptr<xui::Object> ActivateComponent(std::u16string_view runtimeClassName);

namespace detail {
template <class C>
C& ViewAs(xui::Object& instance) {
    auto* cast = dynamic_cast<C*>(&instance);
    if (cast == nullptr) throw xui::hresult_no_interface(u"The instance is a " + instance.GetRuntimeClassName() + u".");
    return *cast;
}
}  // namespace detail

// A plain property from its getter and setter:
//   PlainMember(u"Value", &SliderControl::Value, &SliderControl::Value)
template <class C, class G, class S>
XamlPlainMember PlainMember(std::u16string_view name, G (C::*get)() const, void (C::*set)(S)) {
    using Value = std::remove_cvref_t<S>;
    return XamlPlainMember{
        name,
        [get](xui::Object& o) -> std::shared_ptr<xui::Object> { return xui::box_value((detail::ViewAs<C>(o).*get)()); },
        [set](xui::Object& o, const std::shared_ptr<xui::Object>& v) {
            (detail::ViewAs<C>(o).*set)(xui::unbox_value<Value>(v));
        }};
}

// ---------------------------------------------------------------------------
// Weak references to a component and the event delegates

namespace detail {
inline bool IsEmptyWeak(const std::weak_ptr<xui::Object>& w) noexcept {
    const std::weak_ptr<xui::Object> empty;
    return !w.owner_before(empty) && !empty.owner_before(w);
}
}  // namespace detail

// A weak reference to a component that also works while it is being
// constructed. The component keeps a small anchor for its whole life; the
// reference watches the anchor.
template <class Derived>
class ComponentRef {
public:
    ComponentRef() = default;
    explicit ComponentRef(const std::shared_ptr<Derived*>& anchor) : anchor_(anchor) {}

    // The component and a strong reference that keeps it alive during a
    // call (empty while it is under construction), or nothing when it is
    // gone or being destroyed.
    struct Lease {
        Derived* target = nullptr;
        std::shared_ptr<xui::Object> strong;
        explicit operator bool() const noexcept { return target != nullptr; }
        Derived* operator->() const noexcept { return target; }
    };

    Lease Acquire() const {
        auto anchor = anchor_.lock();
        if (!anchor || *anchor == nullptr) return {};
        Derived* self = *anchor;
        std::weak_ptr<xui::Object> weak = self->weak_from_this();
        if (auto strong = weak.lock()) return {self, std::move(strong)};
        if (detail::IsEmptyWeak(weak)) return {self, nullptr};  // not owned yet: in its constructor
        return {};                                              // its last owner let go: being destroyed
    }

private:
    std::weak_ptr<Derived*> anchor_;
};

// The body of every delegate: resolve the weak reference, call the
// component's handler with the event's arguments as delivered, and turn an
// error into a failure code.
template <class Derived, class F>
class EventDelegate {
public:
    EventDelegate(ComponentRef<Derived> target, F handler) : target_(std::move(target)), handler_(handler) {}

    template <class... A>
    xui::hresult Invoke(A&&... args) const noexcept {
        return Call(nullptr, std::forward<A>(args)...);
    }

    // The handler as the event's handler type: a failure code goes back to
    // the event's source as an error (with the handler's message), which its
    // boundary logs.
    template <class Handler>
    Handler As() const {
        EventDelegate self = *this;
        return [self](const auto&... args) {
            xui::hstring message;
            if (xui::hresult code = self.Call(&message, args...); code < 0) throw xui::hresult_error(code, message);
        };
    }

private:
    template <class... A>
    xui::hresult Call(xui::hstring* message, A&&... args) const noexcept {
        try {
            auto lease = target_.Acquire();
            if (!lease) return xui::S_OK_CODE;
            std::invoke(handler_, lease.target, std::forward<A>(args)...);
            return xui::S_OK_CODE;
        } catch (const xui::hresult_error& error) {
            if (message != nullptr) *message = error.message();
            return error.code() < 0 ? error.code() : xui::E_FAIL;
        } catch (const std::exception& error) {
            if (message != nullptr) *message = xui::hstring(u"A component's handler failed: ") + Widen(error.what());
            return xui::E_FAIL;
        } catch (...) {
            if (message != nullptr) *message = u"A component's handler failed.";
            return xui::E_FAIL;
        }
    }

    // ASCII-safe widening of an exception text (other bytes become '?').
    static xui::hstring Widen(const char* text) {
        xui::hstring out;
        for (const char* p = text; p != nullptr && *p != 0; ++p) {
            auto c = static_cast<unsigned char>(*p);
            out.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'?');
        }
        return out;
    }

    ComponentRef<Derived> target_;
    F handler_;
};

// One subscription of a connection row: an event of the element and the
// component's handler.
//   On(u"Click", &xui::ButtonBase::Click, &ButtonControl::onClick)
template <class Owner, class Handler, class F>
struct EventHook {
    std::u16string_view name;
    xui::event_token (Owner::*subscribe)(const Handler&);
    F handler;

    template <class Derived>
    void Subscribe(const ComponentRef<Derived>& target, Owner& element) const {
        (element.*subscribe)(EventDelegate<Derived, F>(target, handler).template As<Handler>());
    }
};

template <class Owner, class Handler, class F>
EventHook<Owner, Handler, F> On(std::u16string_view name, xui::event_token (Owner::*subscribe)(const Handler&), F handler) {
    return EventHook<Owner, Handler, F>{name, subscribe, handler};
}

// ---------------------------------------------------------------------------
// Connection tables

// One named element: its connection id, the member that stores it (its type
// is the element's kind) and the events subscribed on it, in order.
template <class Derived>
class ConnectionRow {
public:
    template <class C, class T, class... Hooks>
    ConnectionRow(std::int32_t id, std::shared_ptr<T> C::*member, Hooks... hooks) : id_(id) {
        static_assert(std::is_base_of_v<C, Derived>, "the member must belong to the component");
        static_assert(std::is_base_of_v<xui::Object, T>, "a named element is an object");
        (events_.push_back(hooks.name), ...);
        connect_ = [member, hooks...](Derived& self, const ComponentRef<Derived>& ref,
                                      const std::shared_ptr<xui::Object>& target) {
            auto element = std::dynamic_pointer_cast<T>(target);
            if (!element) {
                throw xui::hresult_no_interface(u"The element is a " +
                                                (target ? target->GetRuntimeClassName() : xui::hstring(u"null")) +
                                                u", not of the kind its connection id needs.");
            }
            static_cast<C&>(self).*member = element;
            (hooks.Subscribe(ref, *element), ...);
        };
        get_ = [member](const Derived& self) -> std::shared_ptr<xui::Object> { return static_cast<const C&>(self).*member; };
        reset_ = [member](Derived& self) { (static_cast<C&>(self).*member).reset(); };
        accepts_ = [](const xui::Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
    }

    std::int32_t Id() const noexcept { return id_; }
    // The event names subscribed, in order.
    const std::vector<std::u16string_view>& Events() const noexcept { return events_; }
    // Whether an element is of the row's kind.
    bool Accepts(const xui::Object& element) const { return accepts_(element); }

    void Connect(Derived& self, const ComponentRef<Derived>& ref, const std::shared_ptr<xui::Object>& target) const {
        connect_(self, ref, target);
    }
    std::shared_ptr<xui::Object> Get(const Derived& self) const { return get_(self); }
    void Reset(Derived& self) const { reset_(self); }

private:
    std::int32_t id_;
    std::vector<std::u16string_view> events_;
    std::function<void(Derived&, const ComponentRef<Derived>&, const std::shared_ptr<xui::Object>&)> connect_;
    std::function<std::shared_ptr<xui::Object>(const Derived&)> get_;
    std::function<void(Derived&)> reset_;
    std::function<bool(const xui::Object&)> accepts_;
};

template <class Derived>
using ConnectionTable = std::vector<ConnectionRow<Derived>>;

// ---------------------------------------------------------------------------
// The component base

template <class Derived, class Base>
class XamlComponent : public Base, public xui::IComponentConnector {
public:
    ~XamlComponent() override { *anchor_ = nullptr; }

    // Loads the markup the first time; later calls do nothing. The flag is
    // set before the load, so a load that failed is never tried again; the
    // failure passes to the caller and leaves no named element stored.
    void InitializeComponent() {
        if (contentLoaded_) return;
        contentLoaded_ = true;
        Derived& self = static_cast<Derived&>(*this);
        try {
            xui::MarkupLoadOptions options;
            options.Provider = ProgramMetadataProvider();
            xui::LoadComponent(self, Derived::kMarkup, xui::ComponentResourceLocation::Application, options);
        } catch (...) {
            // Nothing of the failed load stays reachable from the component.
            for (const auto& row : Derived::Connections()) row.Reset(self);
            if constexpr (requires { self.Content(nullptr); }) {
                try {
                    self.Content(nullptr);
                } catch (...) {
                }
            }
            throw;
        }
    }

    // Stores the element of a listed id (viewed as its row's kind, else
    // hresult_no_interface) and subscribes the row's events; an unlisted id
    // stores nothing. Either way the content counts as loaded.
    void Connect(std::int32_t connectionId, const std::shared_ptr<xui::Object>& target) override {
        Derived& self = static_cast<Derived&>(*this);
        for (const auto& row : Derived::Connections()) {
            if (row.Id() == connectionId) {
                row.Connect(self, WeakRef(), target);
                break;
            }
        }
        contentLoaded_ = true;
    }

    std::shared_ptr<xui::IComponentConnector> GetBindingConnector(std::int32_t,
                                                                  const std::shared_ptr<xui::Object>&) override {
        return nullptr;
    }

    bool IsContentLoaded() const noexcept { return contentLoaded_; }

    xui::hstring GetRuntimeClassName() const override { return xui::hstring(Derived::kRuntimeClassName); }

    // The default creation: construct, then the creator's InitializeComponent.
    static std::shared_ptr<Derived> Create() {
        auto component = std::make_shared<Derived>();
        component->InitializeComponent();
        return component;
    }

    // The component's entry in ComponentClasses().
    static const XamlComponentClass& XamlClass() {
        static const XamlComponentClass info = [] {
            XamlComponentClass c;
            c.runtimeClassName = Derived::kRuntimeClassName;
            c.baseClassName = BaseClassName();
            c.activate = [] { return std::static_pointer_cast<xui::Object>(Create()); };
            c.isInstance = [](const xui::Object& o) { return dynamic_cast<const Derived*>(&o) != nullptr; };
            if constexpr (requires { Derived::XamlPlainMembers(); }) c.plainMembers = Derived::XamlPlainMembers();
            return c;
        }();
        return info;
    }

protected:
    XamlComponent() = default;

    // A weak reference to this component for handlers it subscribes itself
    // (its own ActualThemeChanged, say); usable in the constructor.
    ComponentRef<Derived> WeakRef() const {
        // The anchor learns the component's address on first use: by then the
        // component's own constructor has begun, so the view as `Derived` is
        // sound (while only this base was being built it was not).
        if (*anchor_ == nullptr) *anchor_ = static_cast<Derived*>(const_cast<XamlComponent*>(this));
        return ComponentRef<Derived>(anchor_);
    }

    // Subscribes `handler` (a member function of the component) to an event
    // of `element` through a weak delegate:
    //   SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &ButtonControl::onThemeChanged);
    template <class Element, class Owner, class Handler, class F>
    void SubscribeWeak(Element& element, xui::event_token (Owner::*subscribe)(const Handler&), F handler) {
        static_assert(std::is_base_of_v<Owner, Element>, "the event must belong to the element");
        EventHook<Owner, Handler, F>{u"", subscribe, handler}.Subscribe(WeakRef(), static_cast<Owner&>(element));
    }

private:
    static constexpr std::u16string_view BaseClassName() {
        if constexpr (requires { Derived::kBaseClassName; }) {
            return Derived::kBaseClassName;
        } else {
            return u"Microsoft.UI.Xaml.Controls.UserControl";
        }
    }

    bool contentLoaded_ = false;
    // Empty until WeakRef binds it; emptied again by the destructor.
    std::shared_ptr<Derived*> anchor_ = std::make_shared<Derived*>(nullptr);
};

}  // namespace quor::system_tray
