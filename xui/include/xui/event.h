#pragma once

// Events with tokens and RAII revokers, the weak-delegate helper, and the
// catch-all boundary every handler and job of the layer runs inside.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "xui/object.h"

namespace xui {

// Runs `fn` inside a catch-all boundary: an exception is logged at error
// level with `what` ("SizeChanged handler", "dispatcher job") and swallowed,
// so it never leaves the UI thread's loop. Returns whether `fn` completed.
namespace detail {
void LogGuardedFailure(const char* what, const char* message) noexcept;
}
template <class F>
bool InvokeGuarded(const char* what, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (const std::exception& e) {
        detail::LogGuardedFailure(what, e.what());
    } catch (...) {
        detail::LogGuardedFailure(what, "unknown exception");
    }
    return false;
}

struct event_token {
    std::int64_t value = 0;
    explicit operator bool() const noexcept { return value != 0; }
    friend bool operator==(const event_token&, const event_token&) = default;
};

struct auto_revoke_t {};
inline constexpr auto_revoke_t auto_revoke{};

// Removes one handler when it goes out of scope (or on revoke()). Holds no
// reference to the event's owner: revoking after the owner is gone does
// nothing.
class event_revoker {
public:
    event_revoker() = default;
    explicit event_revoker(std::function<void()> revoke) : revoke_(std::move(revoke)) {}
    event_revoker(event_revoker&& other) noexcept : revoke_(std::exchange(other.revoke_, nullptr)) {}
    event_revoker& operator=(event_revoker&& other) noexcept {
        if (this != &other) {
            revoke();
            revoke_ = std::exchange(other.revoke_, nullptr);
        }
        return *this;
    }
    event_revoker(const event_revoker&) = delete;
    event_revoker& operator=(const event_revoker&) = delete;
    ~event_revoker() { revoke(); }

    void revoke() noexcept {
        if (auto fn = std::exchange(revoke_, nullptr)) {
            InvokeGuarded("event revoker", fn);
        }
    }
    explicit operator bool() const noexcept { return static_cast<bool>(revoke_); }

private:
    std::function<void()> revoke_;
};

// A multicast event. Raising it calls a snapshot of the handlers in the order
// they were added, each inside InvokeGuarded; handlers may add or remove
// handlers (also their own) while it is being raised.
// `Signature` is a function type (void(int)) or a std::function handler type.
namespace detail {
template <class Signature>
struct event_handler {
    using type = std::function<Signature>;
};
template <class R, class... A>
struct event_handler<std::function<R(A...)>> {
    using type = std::function<R(A...)>;
};
}  // namespace detail

template <class Signature>
class event {
public:
    using handler_type = typename detail::event_handler<Signature>::type;

    event_token add(handler_type handler) {
        if (!handler) return {};
        if (!state_) state_ = std::make_shared<State>();
        event_token token{state_->next++};
        auto handlers = std::make_shared<std::vector<Entry>>(state_->handlers ? *state_->handlers : std::vector<Entry>{});
        handlers->push_back(Entry{token.value, std::make_shared<handler_type>(std::move(handler))});
        state_->handlers = std::move(handlers);
        return token;
    }

    void remove(event_token token) noexcept { Remove(state_, token); }

    event_revoker add_revoker(handler_type handler) {
        event_token token = add(std::move(handler));
        if (!token) return {};
        std::weak_ptr<State> weak = state_;
        return event_revoker([weak, token] {
            if (auto state = weak.lock()) Remove(state, token);
        });
    }

    // Raises the event; `what` names it in the log when a handler throws.
    template <class... A>
    void raise(const char* what, A&&... args) const {
        if (!state_ || !state_->handlers) return;
        auto snapshot = state_->handlers;  // a copy-on-write list: safe against changes while raising
        for (const Entry& entry : *snapshot) {
            InvokeGuarded(what, [&] { (*entry.handler)(args...); });
        }
    }
    template <class... A>
    void operator()(A&&... args) const {
        raise("event handler", std::forward<A>(args)...);
    }

    bool empty() const noexcept { return !state_ || !state_->handlers || state_->handlers->empty(); }
    std::size_t size() const noexcept { return empty() ? 0 : state_->handlers->size(); }

private:
    struct Entry {
        std::int64_t token;
        std::shared_ptr<handler_type> handler;
    };
    struct State {
        std::shared_ptr<std::vector<Entry>> handlers;
        std::int64_t next = 1;
    };

    static void Remove(const std::shared_ptr<State>& state, event_token token) noexcept {
        if (!state || !state->handlers || !token) return;
        auto handlers = std::make_shared<std::vector<Entry>>();
        handlers->reserve(state->handlers->size());
        for (const Entry& e : *state->handlers) {
            if (e.token != token.value) handlers->push_back(e);
        }
        state->handlers = std::move(handlers);
    }

    std::shared_ptr<State> state_;
};

// A handler that holds only a weak reference to `target` and does nothing
// once the target is gone. `fn` is a member function pointer of T or a
// callable taking (T*, args...).
template <class T, class F>
auto weak_handler(const std::shared_ptr<T>& target, F fn) {
    return [weak = std::weak_ptr<T>(target), fn](auto&&... args) {
        if (auto strong = weak.lock()) {
            std::invoke(fn, strong.get(), std::forward<decltype(args)>(args)...);
        }
    };
}
template <class T, class F>
auto weak_handler(const std::weak_ptr<T>& target, F fn) {
    return [weak = target, fn](auto&&... args) {
        if (auto strong = weak.lock()) {
            std::invoke(fn, strong.get(), std::forward<decltype(args)>(args)...);
        }
    };
}

// Declares the C++/WinRT-shaped trio of an event member:
//   event_token Name(handler); void Name(event_token); event_revoker Name(auto_revoke, handler);
// and the event object m_Name that the class raises.
#define XUI_EVENT(Name, HandlerType)                                                                       \
public:                                                                                                    \
    ::xui::event_token Name(const HandlerType& handler) { return m_##Name.add(handler); }                  \
    void Name(const ::xui::event_token& token) noexcept { m_##Name.remove(token); }                        \
    ::xui::event_revoker Name(::xui::auto_revoke_t, const HandlerType& handler) {                          \
        return m_##Name.add_revoker(handler);                                                              \
    }                                                                                                      \
                                                                                                           \
protected:                                                                                                 \
    ::xui::event<HandlerType> m_##Name;                                                                    \
                                                                                                           \
public:

}  // namespace xui
