#include "quor/system_tray/view_manager.h"

#include <utility>

#include "utils/log.h"

namespace quor::system_tray::win {

ViewManager::ViewManager(UpdateCallback callback) : updateCallback_(std::move(callback)) {
    QUOR_LOG_INFO("ViewManager::ViewManager() end");
}

void ViewManager::addDefaultView(const std::string& name, View view) {
    if (!defaultViewId_.empty()) {
        QUOR_LOG_ERROR("ViewManager::AddDefaultView(): Default view is already set!");
        return;
    }
    defaultViewId_ = name;
    updateView(defaultViewId_, std::move(view));
}

void ViewManager::updateView(const std::string& name, View view) {
    QUOR_LOG_INFO("Updating view: %s", name.c_str());
    views_.insert_or_assign(name, std::move(view));
    refreshView(name, false);
}

void ViewManager::refreshView(const std::string& name, bool hide) {
    if (viewStack_.empty() && name == defaultViewId_) {
        QUOR_LOG_INFO("Default view is currently displayed, update it.");
    } else if (!viewStack_.empty() && name == viewStack_.back()) {
        QUOR_LOG_INFO("This view is currently displayed, update it.");
    } else {
        // Stored, but not on screen: it shows when it is next set.
        return;
    }
    // The view on screen can be gone (the default view before it is set, or
    // a removed one). Handing the window an empty view would blank it, and
    // every later show with it, so the screen keeps its content instead.
    View view = getView(name);
    if (!view) {
        QUOR_LOG_ERROR("Could not set the view: %s.", name.c_str());
        return;
    }
    notify(view, hide);
}

void ViewManager::refreshCurrentView(bool hide) {
    // A copy: the window's callback may change the stack.
    const std::string name = currentViewName();
    refreshView(name, hide);
}

bool ViewManager::setView(const std::string& name) {
    if (name.empty()) return false;
    View view = getView(name);
    if (!view) {
        QUOR_LOG_ERROR("Could not set the view: %s.", name.c_str());
        return false;
    }
    notify(view, false);
    QUOR_LOG_INFO("Set new view: %s.", name.c_str());
    return true;
}

bool ViewManager::pushView(const std::string& name) {
    // Stacked before the window is called, so that the stack already names
    // the view on screen while the window takes it; a view that cannot be
    // shown is taken off again (a failed setView calls nobody).
    viewStack_.push_back(name);
    if (setView(name)) return true;
    viewStack_.pop_back();
    return false;
}

void ViewManager::setPreviousView(bool hide) {
    QUOR_LOG_INFO("PreviousView()");
    if (hide && viewStack_.empty()) {
        QUOR_LOG_INFO("Hiding window from PreviousView(true).");
        refreshCurrentView(true);
        return;
    }
    if (!viewStack_.empty()) viewStack_.pop_back();
    // A stacked name whose view has gone since is skipped (and dropped).
    while (!viewStack_.empty()) {
        if (setView(viewStack_.back())) return;
        viewStack_.pop_back();
    }
    setView(defaultViewId_);
}

void ViewManager::removeView(const std::string& name) {
    QUOR_LOG_INFO("Removing view: %s", name.c_str());
    std::deque<std::string> stack = viewStack_;
    bool found = false;
    while (!stack.empty() && !found) {
        found = stack.back() == name;
        stack.pop_back();
    }
    views_.erase(name);
    if (!found) return;
    // The shortened stack is in place before the window is called, as in
    // pushView; it stands also when the view below cannot be shown.
    viewStack_ = std::move(stack);
    const std::string below = currentViewName();
    setView(below);
}

void ViewManager::showDefaultView() {
    viewStack_.clear();
    refreshCurrentView(false);
}

bool ViewManager::hasView(const std::string& name) const { return views_.find(name) != views_.end(); }

ViewManager::View ViewManager::getView(const std::string& name) const {
    const auto found = views_.find(name);
    return found == views_.end() ? nullptr : found->second;
}

void ViewManager::notify(const View& view, bool hide) {
    if (updateCallback_) updateCallback_(view, hide);
}

const std::string& ViewManager::currentViewName() const {
    return viewStack_.empty() ? defaultViewId_ : viewStack_.back();
}

}  // namespace quor::system_tray::win
