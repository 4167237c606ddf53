#pragma once

// How a control reports user input to the window.
//
// The window installs one callback per kind of report (setCallback,
// setValueChangedCallback, setMuteChangedCallback); each call replaces the
// one held before. A control with a callbacks-enabled flag calls its callback
// only while the flag is true, and applies every schema message with the flag
// off, so a value that came from the agent is never reported back to it:
//
//   class ToggleControl : public xui::UserControl, public CallbackFlag {
//   public:
//       void setCallback(ControlCallback<bool>::Function fn) { callback_.set(std::move(fn)); }
//       void update(const Control::Toggle& message) {
//           applyWithCallbacksOff([&] { ...set the texts and the switch... });
//       }
//   private:
//       void onToggled(...) { callback_.deliver(callbacksEnabled(), switch->IsOn()); }
//       ControlCallback<bool> callback_;
//   };
//
// A control whose flag does more than gate (ButtonControl also makes its
// button ignore the pointer) overrides setCallbackEnabled. Controls without a
// flag (IconButtonControl, ListItem) call `callback_.deliver(true, ...)`.
// Everything here runs on the UI thread.

#include <functional>
#include <utility>

namespace quor::system_tray {

// One stored callback of a control; empty until the window sets one.
template <class... Args>
class ControlCallback {
public:
    using Function = std::function<void(Args...)>;

    ControlCallback() = default;
    explicit ControlCallback(Function initial) : function_(std::move(initial)) {}

    // Replaces the stored callback (an empty function clears it).
    void set(Function function) { function_ = std::move(function); }
    bool empty() const noexcept { return !function_; }

    // Calls the stored callback, synchronously, when one is stored and
    // `enabled` holds; returns whether it was called. What the callback does
    // is the window's business: the control neither inspects nor keeps it.
    bool deliver(bool enabled, Args... args) const {
        if (!enabled || !function_) return false;
        // A copy, so a callback that replaces itself (the window re-installs
        // callbacks on every update) finishes running intact.
        Function function = function_;
        function(std::forward<Args>(args)...);
        return true;
    }

private:
    Function function_;
};

// The callbacks-enabled flag of a control that reports user input. False at
// construction: a control reports nothing until its first update has run or
// set-up code has enabled it.
class CallbackFlag {
public:
    virtual ~CallbackFlag() = default;

    // Stores the flag. Overridden by controls whose flag also switches an
    // inner element (they call this base version too).
    virtual void setCallbackEnabled(bool enabled) { callbacksEnabled_ = enabled; }
    bool callbacksEnabled() const noexcept { return callbacksEnabled_; }

protected:
    // "Apply a message with callbacks off": setCallbackEnabled(false), run
    // `apply`, setCallbackEnabled(true). Events that `apply` raises on inner
    // elements run their handlers, which find the flag false and report
    // nothing. The flag ends true however `apply` ends, so a failed update
    // never leaves a control deaf to the user.
    template <class F>
    void applyWithCallbacksOff(F&& apply) {
        setCallbackEnabled(false);
        try {
            std::forward<F>(apply)();
        } catch (...) {
            setCallbackEnabled(true);
            throw;
        }
        setCallbackEnabled(true);
    }

private:
    bool callbacksEnabled_ = false;
};

}  // namespace quor::system_tray
