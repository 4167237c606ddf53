#pragma once

// Helpers of the window's view code (main_window_views*.cpp), public for the
// debug gallery and for tests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quor/localisation/localized_strings.h"
#include "quor/protocol/system_tray.pb.h"
#include "xui/element.h"

namespace quor::system_tray {

class ColoredButtonControl;
class MainWindow;

// The callbacks the window installs on its controls. Each holds the window
// and a copy of one id; those that push a Control.Update hand it to the
// window's update compressor (which drops it while not started, when full or
// when it equals the last one queued).
struct MainWindowSenders {
    // Control.Update with the id only (buttons).
    static std::function<void()> click(MainWindow* window, std::string id);
    // Control.Update with bool_value (toggles, a matrix mixer's mute).
    static std::function<void(bool)> boolean(MainWindow* window, std::string id);
    // Control.Update with int_value = the value truncated toward zero
    // (sliders and mixers: 37.9 goes out as 37, -0.5 as 0).
    static std::function<void(double)> value(MainWindow* window, std::string id);
    // Control.Update with string_value (list items).
    static std::function<void(std::string)> entry(MainWindow* window, std::string id);
    // Shows the view named `id`.
    static std::function<void()> view(MainWindow* window, std::string id);
    // Starts the main application on the page of device `id`:
    // "--notray" and "--page <id>".
    static std::function<void()> page(std::string id);
    // Back to the previous view, without hiding the window.
    static std::function<void()> back(MainWindow* window);
};

namespace views {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes) noexcept;
// A list item's id: list id + "_item_" + the decimal hash of its value.
std::string listItemId(const std::string& listId, std::string_view value);
// A feature flag that is off unless the flag store says otherwise.
bool featureEnabled(std::string_view name);
// A localised text in the configured language.
xui::hstring localized(StringKey key);
// A navigation entry of the main view: a ColoredButtonControl with the
// localised text of `key` whose click starts the main application with
// `arguments`. `icons` maps theme 1 (light) and 2 (dark) to image paths; an
// empty map sets no icon, one without both themes logs "Missing icon theme
// variant for button <text>" (warning) and sets none.
std::shared_ptr<ColoredButtonControl> navigationEntry(StringKey key, std::vector<std::string> arguments,
                                                      const std::map<int, xui::hstring>& icons);
// A control's value as the integer sent to the agent: truncated toward zero;
// NaN gives 0 and values beyond the 32-bit range the nearest limit.
std::int32_t truncatedValue(double value) noexcept;
// Every element id that building and updating the views of `tray` can use:
// its devices, controls and statuses, the device buttons' "_mini" copies,
// and each list's button, header and items.
std::unordered_set<std::string> idsOf(const protocol::system_tray::SystemTray& tray);
// The ids of its list controls (the names of their list views).
std::unordered_set<std::string> listIdsOf(const protocol::system_tray::SystemTray& tray);

}  // namespace views

}  // namespace quor::system_tray
