#pragma once

// Decides which view of the main window is on screen. It keeps the views by
// name, knows the default view (the window's main view, "MAIN_VIEW"), and
// keeps a back-stack of the views the user opened on top of it: the view on
// screen is the one named by the last stack entry, or the default view when
// the stack is empty.
//
// Whenever the view on screen changes or is refreshed, the manager calls the
// window's update callback with the view and a hide flag; the window hides
// itself when asked and then takes the view as its content. Apart from the
// debug gallery, the window changes its content only through this callback.
//
// Names are compared byte for byte. UI thread only; no locks.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "xui/element.h"

namespace quor::system_tray::win {

// The name of the window's default view.
inline constexpr const char* kMainViewName = "MAIN_VIEW";

class ViewManager {
public:
    using View = std::shared_ptr<xui::UIElement>;
    // How the manager makes the window show `view`; with `hide` set the
    // window hides itself first.
    using UpdateCallback = std::function<void(const View& view, bool hide)>;

    explicit ViewManager(UpdateCallback callback);

    // Makes `name` the default view and stores `view` under it (showing it,
    // since nothing is stacked). Only the first call counts; a second one
    // logs "ViewManager::AddDefaultView(): Default view is already set!" and
    // changes nothing.
    void addDefaultView(const std::string& name, View view);

    // Stores `view` under `name`, replacing what was stored there, and shows
    // it at once only when `name` is the view on screen.
    void updateView(const std::string& name, View view);

    // Calls the window with the view of `name` and `hide` when `name` is the
    // view on screen; otherwise nothing.
    void refreshView(const std::string& name, bool hide);

    // refreshView for the view on screen.
    void refreshCurrentView(bool hide);

    // Shows the view stored under `name` without touching the back-stack.
    // False for an empty name, and (with an error line) for a name that is
    // not stored.
    bool setView(const std::string& name);

    // Shows the view stored under `name` and puts it on the back-stack; false
    // (stack unchanged) when it cannot be shown.
    bool pushView(const std::string& name);

    // Goes back one view, skipping stacked names whose view is gone, down to
    // the default view. With the default view on screen and `hide` set, the
    // window is hidden instead (and given the default view again).
    void setPreviousView(bool hide);

    // Forgets the view `name`. When it is on the back-stack, its topmost
    // entry and every entry above it go, and the view below is shown.
    void removeView(const std::string& name);

    // Empties the back-stack and shows the default view.
    void showDefaultView();

    bool hasView(const std::string& name) const;
    // The view stored under `name`, or empty.
    View getView(const std::string& name) const;

    // Calls the update callback with `view` and `hide`, when there is one.
    void notify(const View& view, bool hide);

    // Observers, for the window and for tests.
    const std::string& defaultViewId() const { return defaultViewId_; }
    const std::deque<std::string>& viewStack() const { return viewStack_; }
    // The name of the view on screen: the last stack entry, or the default.
    const std::string& currentViewName() const;

private:
    UpdateCallback updateCallback_;
    std::string defaultViewId_;
    std::deque<std::string> viewStack_;
    std::unordered_map<std::string, View> views_;
};

}  // namespace quor::system_tray::win
