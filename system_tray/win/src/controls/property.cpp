/*
 * Keeps a process-wide map from an owner class name and member name pair to its dependency
 * property. recordComponentProperty stores an entry and findComponentProperty looks one up,
 * returning null when there is none. Both hold the registry's mutex.
 */
#include "quor/system_tray/controls/property.h"

#include <map>
#include <mutex>
#include <utility>

namespace quor::system_tray {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::pair<xui::hstring, xui::hstring>, xui::DependencyPropertyPtr, std::less<>> properties;
};

// Built on first use: properties are declared during static initialisation.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

namespace detail {

void recordComponentProperty(xui::hstring ownerClassName, xui::hstring memberName, xui::DependencyPropertyPtr property) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A second record under the same pair of names replaces the earlier property.
    r.properties[{std::move(ownerClassName), std::move(memberName)}] = std::move(property);
}

}  // namespace detail

xui::DependencyPropertyPtr findComponentProperty(std::u16string_view ownerClassName, std::u16string_view memberName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.properties.find(std::pair{xui::hstring(ownerClassName), xui::hstring(memberName)});
    return it == r.properties.end() ? nullptr : it->second;
}

}  // namespace quor::system_tray
