// Building the window's views from the tray description: the main view with
// its device buttons and navigation block, one view per device and per list,
// the elements of every control and status kind, and the senders through
// which the controls hand the user's actions back to the agent.
//
// Every element is registered in the control manager under its id; an
// element that already sits in a view is never moved into another one: a
// builder that finds it placed drops its registration and makes a new one.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/analog_conflict_status.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "quor/system_tray/controls/icon_status.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/shared/launchers.h"
#include "quor/util/feature_flags.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::system_tray {

using protocol::system_tray::Control;
using protocol::system_tray::Control_List;
using protocol::system_tray::Status;
using protocol::system_tray::SystemTray_Device;

namespace views {

// Hashes bytes in the FNV-1a manner: each byte is xored into the hash, then the hash is
// multiplied, with unsigned wrap-around modulo 2^64. Empty input returns the starting value
// unchanged.
std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // The cast to uint8_t keeps a char above 127 from being sign-extended into the high bits
        // before the xor.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Builds an item id from the list id, "_item_" and the decimal hash of the entry's value; for list
// "dpi" that gives "dpi_item_" followed by the hash digits. Two entries with the same value in one
// list get the same id.
std::string listItemId(const std::string& listId, std::string_view value) {
    return listId + "_item_" + std::to_string(fnv1a64(value));
}

// False when the feature store singleton does not exist; otherwise the store decides for the given
// name.
bool featureEnabled(std::string_view name) {
    const auto* store = util::singleton<util::feature_flags::features>::instance();
    return store != nullptr && store->is_enabled(name, false);
}

// Falls back to configuration::default_language when no configuration instance exists, and
// converts the looked-up UTF-8 text to the UTF-16 string the controls take.
xui::hstring localized(StringKey key) {
    const configuration* config = configuration::instance();
    const std::string language = config != nullptr ? config->get_language() : configuration::default_language;
    return utils::string::utf8ToUtf16(getLocalizedString(key, language));
}

// Returns nullptr when the button cannot be created. Icon key 1 is passed as the light variant and
// key 2 as the dark one. An empty map means no icon and no warning; a map lacking either key logs
// a warning and leaves the icon hidden.
std::shared_ptr<ColoredButtonControl> navigationEntry(StringKey key, std::vector<std::string> arguments,
                                                      const std::map<int, xui::hstring>& icons) {
    auto button = ColoredButtonControl::Create();
    if (!button) return nullptr;
    button->Text(localized(key));
    // The arguments are moved into the callback, so each click starts the UI with the same list.
    button->setCallback([arguments = std::move(arguments)] { shared::startUi(arguments); });
    button->setCallbackEnabled(true);
    if (!icons.empty()) {
        const auto light = icons.find(1);
        const auto dark = icons.find(2);
        if (light == icons.end() || dark == icons.end()) {
            // The button's text names the entry whose icon is incomplete.
            const std::string text = utils::string::utf16ToUtf8(button->Text());
            QUOR_LOG_WARN("Missing icon theme variant for button %s", text.c_str());
        } else {
            button->setIcon(light->second, dark->second);
            button->setIconVisible(true);
        }
    }
    return button;
}

}  // namespace views

namespace {

// The room kept free on each side of a device view's header control for the
// back chevron beside it.
constexpr double kHeaderSideMargin = 24;

// A null element counts as having no parent, so callers must test for null separately.
bool hasParent(const std::shared_ptr<xui::FrameworkElement>& element) {
    return element && element->Parent() != nullptr;
}

std::shared_ptr<xui::StackPanel> verticalPanel() {
    auto panel = std::make_shared<xui::StackPanel>();
    panel->Orientation(xui::Orientation::Vertical);
    return panel;
}

// The row title of a status kind in a device view; no key for the kinds
// whose row shows what the label's markup gives.
bool rowTitleKey(const Status& status, StringKey& key) {
    switch (status.status_types_case()) {
    case Status::kConnection: key = StringKey::CONNECTION; return true;
    case Status::kBattery: key = StringKey::BATTERY; return true;
    case Status::kFkc: key = StringKey::FKC; return true;
    case Status::kReportRate: key = StringKey::REPORT_RATE; return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Senders

std::function<void()> MainWindowSenders::click(MainWindow* window, std::string id) {
    // Sends an update carrying only the id. The window pointer is captured raw, so the sender must
    // not be called after the window is destroyed; this holds for every sender below that takes a
    // window.
    return [window, id = std::move(id)] {
        Control::Update update;
        update.set_id(id);
        window->pushUpdate(update);
    };
}

std::function<void(bool)> MainWindowSenders::boolean(MainWindow* window, std::string id) {
    // The toggled state travels as bool_value next to the control id.
    return [window, id = std::move(id)](bool value) {
        Control::Update update;
        update.set_id(id);
        update.set_bool_value(value);
        window->pushUpdate(update);
    };
}

std::function<void(double)> MainWindowSenders::value(MainWindow* window, std::string id) {
    return [window, id = std::move(id)](double value) {
        Control::Update update;
        update.set_id(id);
        // The control's double is sent as an integer through truncatedValue, so 42.9 goes out as
        // 42 and -3.7 as -3.
        update.set_int_value(views::truncatedValue(value));
        window->pushUpdate(update);
    };
}

std::function<void(std::string)> MainWindowSenders::entry(MainWindow* window, std::string id) {
    return [window, id = std::move(id)](std::string value) {
        Control::Update update;
        update.set_id(id);
        // Free text from the control is moved into string_value.
        update.set_string_value(std::move(value));
        window->pushUpdate(update);
    };
}

std::function<void()> MainWindowSenders::view(MainWindow* window, std::string id) {
    // Sends nothing to the agent; it only pushes the view stored under id, such as a list view
    // under its control id.
    return [window, id = std::move(id)] { window->viewManager().pushView(id); };
}

std::function<void()> MainWindowSenders::page(std::string id) {
    // "--page " and the id form one argument, e.g. "--page mouse1", next to "--notray".
    return [id = std::move(id)] { shared::startUi({"--notray", "--page " + id}); };
}

std::function<void()> MainWindowSenders::back(MainWindow* window) {
    // Same step as the mouse back button and GoBack key in the handlers below.
    return [window] { window->viewManager().setPreviousView(false); };
}

namespace views {

std::int32_t truncatedValue(double value) noexcept {
    // A NaN or a value beyond the 32-bit range from a control would make the
    // conversion undefined; such a value goes out as the nearest integer.
    if (!(value == value)) return 0;
    // Values at or above the top of the range clamp to INT32_MAX, e.g. 3e9; values at or below the
    // bottom clamp to INT32_MIN, e.g. -1e10.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    // Inside the range the cast truncates toward zero: 2147483646.5 becomes 2147483646 and -7.9
    // becomes -7.
    return static_cast<std::int32_t>(value);
}

namespace {

// Visits, device by device, the header control first and then the device's controls. Controls
// inside other controls and the devices' own statuses are not visited.
template <class F>
void forEachControl(const protocol::system_tray::SystemTray& tray, F&& f) {
    for (const SystemTray_Device& device : tray.devices()) {
        if (device.has_header_control()) f(device.header_control());
        for (const Control& control : device.controls()) f(control);
    }
}

}  // namespace

// Gathers every id that elements built for this tray can be registered under. That covers the
// device id, each status id with its "_mini" twin, each control id with its twin, and the statuses
// of controls. List controls add their "_button", "_header" and per-entry item ids. A list "dpi"
// with two entries yields "dpi", "dpi_mini", "dpi_button", "dpi_header" and two "dpi_item_" ids;
// the set drops repeats.
std::unordered_set<std::string> idsOf(const protocol::system_tray::SystemTray& tray) {
    std::unordered_set<std::string> ids;
    const auto status = [&](const Status& s) {
        ids.insert(s.id());
        ids.insert(s.id() + "_mini");
    };
    for (const SystemTray_Device& device : tray.devices()) {
        ids.insert(device.device_id());
        for (const Status& s : device.statuses()) status(s);
    }
    forEachControl(tray, [&](const Control& control) {
        ids.insert(control.id());
        ids.insert(control.id() + "_mini");
        for (const Status& s : control.statuses()) status(s);
        if (!control.has_list()) return;
        ids.insert(control.id() + "_button");
        ids.insert(control.id() + "_header");
        for (const Control_List::Entry& entry : control.list().entries()) ids.insert(listItemId(control.id(), entry.value()));
    });
    return ids;
}

// The ids of list-carrying controls, which are also the ids their list views are stored under.
std::unordered_set<std::string> listIdsOf(const protocol::system_tray::SystemTray& tray) {
    std::unordered_set<std::string> ids;
    forEachControl(tray, [&](const Control& control) {
        if (control.has_list()) ids.insert(control.id());
    });
    return ids;
}

}  // namespace views

// ---------------------------------------------------------------------------
// Main view

void MainWindow::createMainView() {
    beginMainView();
    // Begin, add and finish must run in this order: begin empties the panel that the adds fill,
    // and finish sets it as content.
    for (const SystemTray_Device& device : deviceList_) addDeviceToMainView(device);
    finishMainView();
}

void MainWindow::beginMainView() {
    QUOR_LOG_INFO("Creating main view.");
    // The device list is filled off screen (a long one over several jobs)
    // and shown again, whole, by finishMainView.
    mainView_->clearContent();
    // Only the panel's children are removed; the device buttons stay registered under their device
    // ids and are appended again by addDeviceToMainView.
    deviceListPanel_->Children().Clear();
    deviceListPanel_->Orientation(xui::Orientation::Vertical);
}

void MainWindow::addDeviceToMainView(const SystemTray_Device& device) {
    // A device view is built only the first time the device appears; later passes only update it.
    if (!viewManager_.hasView(device.device_id())) createDeviceView(device);
    updateDeviceView(device);
    // Drops the button registration if that button still sits in a panel, so the update step does
    // not work on an element that cannot be appended here.
    controlManager_.removeIfAttached(device.device_id());
    updateOrCreateDeviceButton(device);
    const auto button = controlManager_.getControl(device.device_id());
    // The parent check keeps an element that already sits somewhere from being appended a second
    // time.
    if (button && !hasParent(button)) deviceListPanel_->Children().Append(button);
}

void MainWindow::finishMainView() {
    // Header and footer are emptied before the navigation block is rebuilt, so each pass starts
    // without one.
    mainView_->clearHeader();
    mainView_->clearFooter();

    auto navigation = verticalPanel();
    // The leading separator divides the device buttons from the navigation and is left out when
    // there are no devices.
    if (!deviceList_.empty()) navigation->Children().Append(SeparatorControl::Create());

    if (views::featureEnabled("sys_tray_debug_enabled")) {
        auto gallery = createDebugView();
        auto button = ButtonControl::Create();
        button->Text(u"Debug Gallery");
        auto label = LabelControl::Create();
        label->Label(u"Debug Gallery");
        label->setAlignment(Control::CENTER);
        // Each click builds a new sub view from the same label and gallery, shown through
        // setContent rather than the view manager's stack.
        button->setCallback([this, label, gallery] { setContent(createSubView(label, gallery)); });
        button->setCallbackEnabled(true);
        navigation->Children().Append(button);
        navigation->Children().Append(SeparatorControl::Create());
    }

    const auto addEntry = [&](StringKey key, std::vector<std::string> arguments,
                              const std::map<int, xui::hstring>& icons) {
        // An entry whose button cannot be created is skipped without a log.
        if (auto button = views::navigationEntry(key, std::move(arguments), icons)) {
            navigation->Children().Append(button);
        }
    };

    const bool menuItems = views::featureEnabled("pylon_context_menu_items_enabled");
    // With the menu-items feature on, the block lists Devices, Games, Community and Profiles,
    // followed by a separator. Otherwise it has one Launch entry with no icon.
    if (menuItems) {
        addEntry(StringKey::DEVICES, {"qpylonapp://devices", "--notray"},
                 {{1, u"ms-appx:///devices_menu.png"}, {2, u"ms-appx:///devices_menu_dark.png"}});
        const configuration* config = configuration::instance();
        // Games is shown only when the feature is on, a configuration exists and it marks the tab
        // visible.
        if (zrFeatureEnabled() && config != nullptr && config->is_zr_tab_visible()) {
            addEntry(StringKey::GAMES, {"qpylonapp://zrlauncher", "--notray"},
                     {{1, u"ms-appx:///games_menu.png"}, {2, u"ms-appx:///games_menu_dark.png"}});
        }
        addEntry(StringKey::COMMUNITY, {"qpylonapp://community", "--notray"},
                 {{1, u"ms-appx:///community_menu.png"}, {2, u"ms-appx:///community_menu_dark.png"}});
        addEntry(StringKey::PROFILES, {"qpylonapp://profiles", "--notray"},
                 {{1, u"ms-appx:///profiles_menu.png"}, {2, u"ms-appx:///profiles_menu_dark.png"}});
        navigation->Children().Append(SeparatorControl::Create());
    } else {
        addEntry(StringKey::LAUNCH_APP, {"--notray"}, {});
    }

    auto quit = ButtonControl::Create();
    // The quit button is labelled Close app beside the menu entries and Quit otherwise; both shut
    // down through shutdown(true).
    quit->Text(views::localized(menuItems ? StringKey::CLOSE_APP : StringKey::QUIT));
    quit->setCallback([this] { shutdown(true); });
    quit->setCallbackEnabled(true);
    navigation->Children().Append(quit);

    mainView_->setContent(deviceListPanel_);
    mainView_->setFooter(navigation);
    QUOR_LOG_INFO("Main view created.");
}

// ---------------------------------------------------------------------------
// Device and list views

std::shared_ptr<xui::FrameworkElement> MainWindow::createDeviceView(const SystemTray_Device& device) {
    // Lays out a header and a content panel for one device, then stores them under the device id
    // as a sub view. The header holds either the agent's header control or a centred label with
    // the display name, and then a separator. The content holds a row per status, the controls and
    // an optional more-settings button. Returns the content panel, or nullptr when the id belongs
    // to the main view.
    const std::string& deviceId = device.device_id();
    QUOR_LOG_INFO("Creatind device view: %s.", deviceId.c_str());
    // The main view's name is taken: a view stored under it would replace
    // the main view, and with it the device buttons and the quit button.
    if (deviceId == defaultViewId_) {
        QUOR_LOG_ERROR("Cannot create device view: %s, the name belongs to the main view.", deviceId.c_str());
        return nullptr;
    }
    auto header = verticalPanel();
    auto content = verticalPanel();

    // The element to place here under `id`: the registered one when it sits
    // nowhere yet, else (its registration dropped when it sits in another
    // view) one that `make` makes. Empty when none can be had unplaced.
    const auto unplaced = [&](const std::string& id, const auto& make) {
        // The registration is dropped first if the element is attached, so getControl returns only
        // an unplaced element or nothing, and make then builds a fresh one.
        controlManager_.removeIfAttached(id);
        auto element = controlManager_.getControl(id);
        if (!element) element = make();
        // Even a freshly made element is refused when it already has a parent.
        return hasParent(element) ? nullptr : element;
    };

    if (device.has_header_control()) {
        const Control& headerControl = device.header_control();
        if (const auto element = unplaced(headerControl.id(), [&] { return createControl(headerControl); })) {
            // The header shares its row with the back chevron (30 wide at 5
            // from the left): the agent's control keeps clear of it on both
            // sides, so that a centred one stays centred.
            element->Margin(xui::Thickness{kHeaderSideMargin, 0, kHeaderSideMargin, 0});
            header->Children().Append(element);
        }
    } else {
        auto label = LabelControl::Create();
        if (!label) {
            QUOR_LOG_ERROR("Could not create header label control: %s, unable to cast to label.", deviceId.c_str());
        } else {
            label->setAlignment(Control::CENTER);
            label->Label(messageText(device.display_name()));
            header->Children().Append(label);
        }
    }
    header->Children().Append(SeparatorControl::Create());

    // Each status becomes a label row carrying its badge in the row's badge panel. A status whose
    // badge cannot be had unplaced gets no row.
    for (const Status& status : device.statuses()) {
        const auto badge = unplaced(status.id(), [&] { return createStatus(status); });
        if (!badge) continue;
        auto row = LabelControl::Create();
        if (!row) {
            QUOR_LOG_ERROR("Could not create label status control: %s, unable to cast to label.", status.id().c_str());
            continue;
        }
        // Read only when rowTitleKey returns true, so kinds without a title leave the row's label
        // unset.
        StringKey key{};
        if (rowTitleKey(status, key)) row->Label(views::localized(key));
        // A row whose label offers no badge panel is still appended, without its badge.
        if (const auto panel = row->badgePanel()) panel->Children().Append(badge);
        content->Children().Append(row);
    }

    // The separator comes only when controls follow the status rows.
    if (device.controls_size() > 0) content->Children().Append(SeparatorControl::Create());
    for (const Control& control : device.controls()) {
        if (const auto element = unplaced(control.id(), [&] { return createControl(control); })) {
            content->Children().Append(element);
        }
    }

    if (views::featureEnabled("sys_tray_more_settings_enabled")) {
        content->Children().Append(SeparatorControl::Create());
        auto more = ButtonControl::Create();
        if (!more) {
            QUOR_LOG_ERROR("Could not create more settings control: %s, unable to cast to button.", deviceId.c_str());
        } else {
            more->Text(views::localized(StringKey::MORE_SETTINGS));
            // Opens the device's settings page in the UI through the page sender, e.g. "--page"
            // with this device id.
            more->setCallback(MainWindowSenders::page(deviceId));
            more->setCallbackEnabled(true);
            content->Children().Append(more);
        }
    }

    // Stored under the device id; building the view again replaces the one stored before.
    viewManager_.updateView(deviceId, createSubView(header, content));
    QUOR_LOG_INFO("Device view created: %s.", deviceId.c_str());
    return content;
}

// Builds one view per list: a header label registered as "<list>_header", a separator, and a fresh
// ListItem per entry registered under its item id. The view is stored under the list id. Returns
// the content panel, or nullptr when the id belongs to the main view.
std::shared_ptr<xui::FrameworkElement> MainWindow::createListView(const std::string& listId, const Control_List& list) {
    QUOR_LOG_INFO("Creating list view: %s.", listId.c_str());
    if (listId == defaultViewId_) {
        QUOR_LOG_ERROR("Cannot create list view: %s, the name belongs to the main view.", listId.c_str());
        return nullptr;
    }
    auto content = verticalPanel();
    auto header = std::make_shared<xui::StackPanel>();

    auto label = LabelControl::Create();
    header->Children().Append(label);
    header->Children().Append(SeparatorControl::Create());
    const std::string headerId = listId + "_header";
    controlManager_.addControl(headerId, label);
    QUOR_LOG_INFO("Created list header control: %s.", headerId.c_str());

    // The items of the view built before this one go with it: those whose
    // ids the new entries do not take again are forgotten once it has been
    // replaced, so that a list rebuilt with new values again and again does
    // not pile up registrations of items no view shows.
    std::vector<std::string> previousItems = std::move(listItemIds_[listId]);
    std::vector<std::string>& itemIds = listItemIds_[listId];
    // The vector just moved from is valid but unspecified, so it is cleared before being filled
    // again.
    itemIds.clear();
    for (const Control_List::Entry& entry : list.entries()) {
        const std::string itemId = views::listItemId(listId, entry.value());
        // An older item registered under this id that still sits in the old view loses its
        // registration before the new item takes the id.
        controlManager_.removeIfAttached(itemId);
        auto item = ListItem::Create();
        content->Children().Append(item);
        controlManager_.addControl(itemId, item);
        itemIds.push_back(itemId);
        QUOR_LOG_INFO("Created list item control: %s.", itemId.c_str());
    }
    // The entry count is kept per list id, beside the item ids.
    listEntryCounts_[listId] = list.entries_size();

    viewManager_.updateView(listId, createSubView(header, content));
    // This must follow updateView: before the old view is replaced its items are still attached.
    // For values a,b rebuilt as b,c, the ids for a and b are checked; b's id now names the new,
    // attached item, so only a's is left with an element no view shows.
    for (const std::string& itemId : previousItems) controlManager_.removeIfDetached(itemId);
    QUOR_LOG_INFO("Created list view: %s.", listId.c_str());
    return content;
}

// ---------------------------------------------------------------------------
// Elements

std::shared_ptr<xui::FrameworkElement> MainWindow::createListButton(const Control& control) {
    if (control.control_types_case() != Control::kList) {
        QUOR_LOG_INFO("Unsupported protobuf.");
        return nullptr;
    }
    QUOR_LOG_INFO("Creating list button: %s.", control.id().c_str());
    createListView(control.id(), control.list());
    auto button = ButtonControl::Create();
    controlManager_.addControl(control.id() + "_button", button);
    return button;
}

std::shared_ptr<xui::FrameworkElement> MainWindow::createControl(const Control& control) {
    QUOR_LOG_INFO("Creating control: %s.", control.id().c_str());
    // The control's statuses are built and registered here but not placed; they are reachable only
    // through the control manager.
    for (const Status& status : control.statuses()) createStatus(status);

    std::shared_ptr<xui::FrameworkElement> element;
    switch (control.control_types_case()) {
    case Control::kButton: element = ButtonControl::Create(); break;
    case Control::kLabel: element = LabelControl::Create(); break;
    case Control::kSeparator: element = SeparatorControl::Create(); break;
    case Control::kSlider: element = SliderControl::Create(); break;
    case Control::kToggle: element = ToggleControl::Create(); break;
    case Control::kList: element = createListButton(control); break;
    case Control::kAudioMixer: element = AudioMixerControl::Create(); break;
    case Control::kAudioBalanceMixer: element = AudioBalanceMixerControl::Create(); break;
    case Control::kAudioMatrixMixer: element = AudioMatrixMixerControl::Create(); break;
    default: break;
    }
    // An unknown kind, or a failed Create, registers nothing under the control id, though its
    // statuses stay registered.
    if (!element) return nullptr;
    controlManager_.addControl(control.id(), element);
    return element;
}

// Builds the badge for one status kind and registers it under the status id. Returns nullptr and
// registers nothing for an unknown kind or a failed Create.
std::shared_ptr<xui::FrameworkElement> MainWindow::createStatus(const Status& status) {
    QUOR_LOG_INFO("Creating status: %s.", status.id().c_str());
    std::shared_ptr<xui::FrameworkElement> badge;
    switch (status.status_types_case()) {
    case Status::kText: badge = TextStatus::Create(); break;
    case Status::kConnection: badge = ConnectionStatus::Create(); break;
    case Status::kBattery: badge = BatteryStatus::Create(); break;
    case Status::kIcon: badge = IconStatus::Create(); break;
    case Status::kFkc: badge = FKCStatus::Create(); break;
    case Status::kReportRate: badge = ReportRateStatus::Create(); break;
    case Status::kAnalogConflict: badge = AnalogConflictStatus::Create(); break;
    default: break;
    }
    if (!badge) return nullptr;
    controlManager_.addControl(status.id(), badge);
    return badge;
}

// Registered under the bare device id, the id addDeviceToMainView looks the button up by.
std::shared_ptr<xui::FrameworkElement> MainWindow::createDeviceButton(const SystemTray_Device& device) {
    QUOR_LOG_INFO("Creating device button: %s.", device.device_id().c_str());
    auto button = ButtonControl::Create();
    controlManager_.addControl(device.device_id(), button);
    return button;
}

// Puts a back chevron, 30 by 30, top-left and 5 from the left edge, into a grid together with the
// header. Sub views get no footer, and the chevron's other margins keep the value Margin()
// returned.
std::shared_ptr<ViewPresenter> MainWindow::createSubView(const std::shared_ptr<xui::UIElement>& header,
                                                         const std::shared_ptr<xui::UIElement>& content) {
    QUOR_LOG_INFO("Creating sub view.");
    auto grid = std::make_shared<xui::Grid>();
    auto back = IconButtonControl::Create();
    back->setIcon(u"ms-appx:///chevron_left.png", u"ms-appx:///chevron_left_dark.png");
    xui::Thickness margin = back->Margin();
    margin.Left = 5;
    back->Margin(margin);
    back->Width(30);
    back->Height(30);
    back->VerticalAlignment(xui::VerticalAlignment::Top);
    back->HorizontalAlignment(xui::HorizontalAlignment::Left);
    // The chevron's click goes back through the view manager, like the mouse back button.
    back->setCallback(MainWindowSenders::back(this));
    grid->Children().Append(back);
    if (header) grid->Children().Append(header);
    return createView(grid, content, nullptr);
}

// Any null part is left unset on the new presenter.
std::shared_ptr<ViewPresenter> MainWindow::createView(const std::shared_ptr<xui::UIElement>& header,
                                                      const std::shared_ptr<xui::UIElement>& content,
                                                      const std::shared_ptr<xui::UIElement>& footer) {
    QUOR_LOG_INFO("Creating view.");
    auto view = ViewPresenter::Create();
    if (header) view->setHeader(header);
    if (content) view->setContent(content);
    if (footer) view->setFooter(footer);
    return view;
}


// ---------------------------------------------------------------------------
// Back navigation and size

void MainWindow::onKeyDown(const std::shared_ptr<xui::Object>&, const xui::KeyRoutedEventArgs& args) {
    switch (args.Key()) {
    case xui::VirtualKey::Escape:
        // Escape passes true to setPreviousView, while the back keys below pass false; only these
        // keys are marked handled unconditionally.
        viewManager_.setPreviousView(true);
        args.Handled(true);
        break;
    case xui::VirtualKey::XButton1:
    case xui::VirtualKey::GoBack:
        viewManager_.setPreviousView(false);
        args.Handled(true);
        break;
    case xui::VirtualKey::PageUp:
    case xui::VirtualKey::PageDown:
    case xui::VirtualKey::Home:
    case xui::VirtualKey::End:
        // With nothing focused the keys start here, outside the scroller:
        // they scroll the view all the same (only while it overflows).
        if (auto scroller = viewScroller(); scroller && scroller->ScrollForKey(args.Key())) args.Handled(true);
        break;
    default: break;
    }
}

void MainWindow::onPointerPressed(const std::shared_ptr<xui::Object>&, const xui::PointerRoutedEventArgs& args) {
    const xui::PointerPoint point = args.GetCurrentPoint(static_cast<const xui::UIElement*>(nullptr));
    // The mouse back button goes back like the GoBack key and is marked handled; other buttons
    // pass through.
    if (point.Properties().IsXButton1Pressed()) {
        viewManager_.setPreviousView(false);
        args.Handled(true);
    }
}

void MainWindow::contentGrid_SizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    QUOR_LOG_INFO("Content size changed.");
    // Every size change of the content grid resizes the window to fit it.
    resizeToContent();
}

}  // namespace quor::system_tray
