#include "quor/system_tray/control_manager.h"

#include <utility>

#include "utils/log.h"

namespace quor::system_tray::win {

void ControlManager::addControl(const std::string& id, Element element) {
    if (id.empty()) {
        QUOR_LOG_INFO("Cannot add control with no ID!");
        return;
    }
    controls_.insert_or_assign(id, std::move(element));
    if (describing_) {
        named_.insert(id);
    } else if (!isNamed(id)) {
        unnamed_.insert(id);
    }
    QUOR_LOG_INFO("Added control: %s.", id.c_str());
}

ControlManager::Element ControlManager::getControl(const std::string& id) const {
    if (id.empty()) {
        QUOR_LOG_INFO("Cannot get control with no ID!");
        return nullptr;
    }
    markNamed(id);
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void ControlManager::removeControl(const std::string& id) {
    if (id.empty()) {
        QUOR_LOG_INFO("Cannot remove control with no ID!");
        return;
    }
    controls_.erase(id);
    unnamed_.erase(id);
    QUOR_LOG_INFO("Control removed: %s.", id.c_str());
}

void ControlManager::removeIfAttached(const std::string& id) {
    const Element element = getControl(id);
    if (element && element->Parent()) removeControl(id);
}

void ControlManager::removeIfDetached(const std::string& id) {
    const auto found = controls_.find(id);
    if (found != controls_.end() && found->second && found->second->Parent() == nullptr) removeControl(id);
}

void ControlManager::beginDescription() {
    // A fresh set: the last description's may have been far larger.
    named_ = {};
    describing_ = true;
}

std::size_t ControlManager::endDescription() {
    finishDescription();
    // Freeing an element detaches what sat in it (a control's badges, a
    // device button's copies), so this is repeated until nothing more goes;
    // a few rounds, as deep as elements nest in each other.
    std::size_t forgotten = 0;
    for (;;) {
        const std::size_t taken = takeUnnamedDetached().size();  // and let go of here
        if (taken == 0) return forgotten;
        forgotten += taken;
    }
}

void ControlManager::finishDescription() {
    describing_ = false;
    unnamed_ = {};
}

template <class Kept>
std::vector<ControlManager::Element> ControlManager::takeDetached(const Kept& kept) {
    std::vector<Element> taken;
    for (auto it = controls_.begin(); it != controls_.end();) {
        if (kept(it->first) || (it->second && it->second->Parent() != nullptr)) {
            ++it;
            continue;
        }
        unnamed_.erase(it->first);
        taken.push_back(std::move(it->second));
        it = controls_.erase(it);
    }
    // The table shrinks back as well once a large description has gone.
    if (!taken.empty()) controls_.rehash(0);
    return taken;
}

std::vector<ControlManager::Element> ControlManager::takeUnnamedDetached() {
    return takeDetached([this](const std::string& id) { return isNamed(id); });
}

std::vector<ControlManager::Element> ControlManager::takeDetachedExcept(const std::unordered_set<std::string>& keep) {
    return takeDetached([&keep](const std::string& id) { return keep.count(id) != 0; });
}

void ControlManager::logCastError(std::string_view castError, const std::string& id) {
    // The caller's text names the place and the expected type; its "%s" is
    // filled here rather than used as a format, so no text can make the
    // formatter read an argument that is not there.
    std::string text;
    text.reserve(castError.size() + id.size());
    const std::size_t mark = castError.find("%s");
    if (mark == std::string_view::npos) {
        text.append(castError);
    } else {
        text.append(castError.substr(0, mark)).append(id).append(castError.substr(mark + 2));
    }
    QUOR_LOG_ERROR("%s", text.c_str());
}

}  // namespace quor::system_tray::win
