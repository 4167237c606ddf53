// Bringing existing elements into line with a newer description: each
// operation finds its element by id (creating it when missing), then applies
// the message through the control's own operations. Nothing here removes an
// element or places a newly created control in a view; the one exception is
// a list view whose entries no longer match, which is rebuilt once.

#include <string>
#include <string_view>
#include <type_traits>

#include "quor/system_tray/controls/analog_conflict_status.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/icon_status.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/list_item_render.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "utils/log.h"

namespace quor::system_tray {

using protocol::system_tray::Control;
using protocol::system_tray::Control_List;
using protocol::system_tray::Status;
using protocol::system_tray::SystemTray_Device;

namespace {

using Element = std::shared_ptr<xui::FrameworkElement>;
using win::ControlManager;

bool hasParent(const Element& element) { return element && element->Parent() != nullptr; }

// An error line with its "%s" filled in by `id`.
void logError(std::string_view text, const std::string& id) {
    std::string line(text);
    if (const auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, id);
    QUOR_LOG_ERROR("%s", line.c_str());
}

// The element an update applies to: the one registered under `key`, else,
// after `missing`, one that `make` makes if `mayMake` lets it (the bound on
// what partial updates make, which counts what it refuses). Empty when there
// is none: refused, or after `failed` when making it failed. "%s" in both
// texts stands for `id`.
template <class MayMake, class Make>
Element elementToUpdate(const ControlManager& controls, const std::string& key, const std::string& id,
                        std::string_view missing, std::string_view failed, MayMake&& mayMake, Make&& make) {
    Element element = controls.getControl(key);
    if (element) return element;
    logError(missing, id);
    if (!mayMake()) return nullptr;
    element = make();
    if (!element) logError(failed, id);
    return element;
}

// Applies a status message to its badge; false (after the error line) when
// the element is of another type.
template <class Badge, class Message>
bool applyStatus(const Element& element, const Message& message, std::string_view castError, const std::string& id) {
    const auto badge = ControlManager::cast<Badge>(element, id, castError);
    if (badge) badge->update(message);
    return badge != nullptr;
}

// One badge of a row (a control's, or a device button's copy): the status is
// brought up to date, made when missing, and its element appended. A badge
// that already sits somewhere (another control listed the same status id) is
// left where it is rather than moved or added twice.
template <class Target>
void placeStatus(MainWindow& window, Target& target, const Status& status) {
    window.updateOrCreateStatus(status);
    const auto badge = window.controlManager().getControl(status.id());
    if (!badge) return;
    if (hasParent(badge)) {
        QUOR_LOG_ERROR("Status control already has a parent: %s.", status.id().c_str());
        return;
    }
    target.addStatus(badge);
}

// The steps every kind of control takes on an update, in this order: the
// kind's message, the enabled flag (a label has none: it reads the same
// either way), the alignment, the kind's callbacks (`wire`), then the row of
// badges rebuilt from scratch. The callbacks come only after the values they
// report are set. False, after the kind's error line, when the element is of
// another kind.
template <class Kind, class Message, class Wire>
bool applyControl(MainWindow& window, const Element& element, const Control& control, const Message& message,
                  std::string_view castError, Wire&& wire) {
    const auto target = ControlManager::cast<Kind>(element, control.id(), castError);
    if (!target) return false;
    target->update(message);
    if constexpr (!std::is_same_v<Kind, LabelControl>) target->setEnabled(control.enabled());
    target->setAlignment(control.alignment());
    wire(*target);
    target->clearStatuses();
    for (const Status& status : control.statuses()) placeStatus(window, *target, status);
    return true;
}

}  // namespace

std::size_t MainWindow::elementsOf(const Control& control) {
    // The control's element and its badges; a list also has its button,
    // its view's header and one item per entry.
    std::size_t count = 1 + static_cast<std::size_t>(control.statuses_size());
    if (control.has_list()) count += 2 + static_cast<std::size_t>(control.list().entries_size());
    return count;
}

bool MainWindow::mayMakeElements(const std::string& id, std::size_t count) {
    // What the description names is built and updated as it asks; what a
    // partial update makes beside it is placed nowhere until a description
    // names it, and is bounded so that an agent sending only partial
    // updates (a bug on its side, a race before its first description)
    // cannot grow the tray for as long as it runs.
    if (controlManager_.describing() || controlManager_.isNamed(id)) return true;
    if (controlManager_.unnamedCount() + count <= kMaxUnnamedElements) return true;
    ++droppedUpdates_;
    return false;
}

void MainWindow::updateOrCreateStatus(const Status& status) {
    const std::string& id = status.id();
    QUOR_LOG_INFO("Updating status: %s.", id.c_str());
    const auto element = elementToUpdate(
        controlManager_, id, id, "Control not found: %s.", "Could not update status. Control could not be created: %s.",
        [&] { return mayMakeElements(id, 1); }, [&] { return createStatus(status); });
    if (!element) return;
    bool applied = true;
    if (status.has_battery()) {
        applied = applyStatus<BatteryStatus>(
            element, status.battery(), "Could not update status control: %s, unable to cast to battery status.", id);
    } else if (status.has_connection()) {
        applied = applyStatus<ConnectionStatus>(
            element, status.connection(), "Could not update status control: %s, unable to cast to connection status.",
            id);
    } else if (status.has_text()) {
        applied = applyStatus<TextStatus>(element, status.text(),
                                          "Could not update status control: %s, unable to cast to text status.", id);
    } else if (status.has_icon()) {
        applied = applyStatus<IconStatus>(element, status.icon(),
                                          "Could not update status control: %s, unable to cast to icon status.", id);
    } else if (status.has_fkc()) {
        applied = applyStatus<FKCStatus>(element, status.fkc(),
                                         "Could not update status control: %s, unable to cast to FKC status.", id);
    } else if (status.has_report_rate()) {
        applied = applyStatus<ReportRateStatus>(
            element, status.report_rate(), "Could not update status control: %s, unable to cast to report rate status.",
            id);
    } else if (status.has_analog_conflict()) {
        applied = applyStatus<AnalogConflictStatus>(
            element, status.analog_conflict(),
            "Could not update status control: %s, unable to cast to analog conflict status.", id);
    }
    if (!applied) return;
    QUOR_LOG_INFO("Updated status: %s.", id.c_str());
}

void MainWindow::updateOrCreateControl(const Control& control) {
    const std::string& id = control.id();
    QUOR_LOG_INFO("Updating control: %s.", id.c_str());
    const auto element = elementToUpdate(
        controlManager_, id, id, "Control not found: %s.", "Could not update control. Control could not be created: %s.",
        [&] { return mayMakeElements(id, elementsOf(control)); }, [&] { return createControl(control); });
    if (!element) return;

    // What each kind hands back to the agent: nothing (a label), a click, a
    // state, or a value under the control's id; the matrix mixer sends its
    // value and its mute under the ids of its two parts.
    const auto noCallbacks = [](auto&) {};
    const auto sendsValue = [&](auto& c) { c.setValueChangedCallback(MainWindowSenders::value(this, id)); };
    bool applied = true;
    switch (control.control_types_case()) {
    case Control::kButton:
        applied = applyControl<ButtonControl>(
            *this, element, control, control.button(), "Could not update control: %s, unable to cast to button.",
            [&](ButtonControl& c) { c.setCallback(MainWindowSenders::click(this, id)); });
        break;
    case Control::kLabel:
        applied = applyControl<LabelControl>(*this, element, control, control.label(),
                                             "Could not update control: %s, unable to cast to label.", noCallbacks);
        break;
    case Control::kSeparator: break;
    case Control::kToggle:
        applied = applyControl<ToggleControl>(
            *this, element, control, control.toggle(), "Could not update control: %s, unable to cast to toggle.",
            [&](ToggleControl& c) { c.setCallback(MainWindowSenders::boolean(this, id)); });
        break;
    case Control::kSlider:
        applied = applyControl<SliderControl>(*this, element, control, control.slider(),
                                              "Could not update control: %s, unable to cast to slider.", sendsValue);
        break;
    case Control::kList: updateOrCreateListButton(control); break;
    case Control::kAudioMixer:
        applied = applyControl<AudioMixerControl>(*this, element, control, control.audio_mixer(),
                                                  "Could not update control: %s, unable to cast to audio mixer.",
                                                  sendsValue);
        break;
    case Control::kAudioBalanceMixer:
        applied = applyControl<AudioBalanceMixerControl>(
            *this, element, control, control.audio_balance_mixer(),
            "Could not update control: %s, unable to cast to audio balance mixer.", sendsValue);
        break;
    case Control::kAudioMatrixMixer: {
        const auto& matrix = control.audio_matrix_mixer();
        applied = applyControl<AudioMatrixMixerControl>(
            *this, element, control, matrix, "Could not update control: %s, unable to cast to audio matrix mixer.",
            [&](AudioMatrixMixerControl& c) {
                c.setValueChangedCallback(MainWindowSenders::value(this, matrix.mixer().id()));
                c.setMuteChangedCallback(MainWindowSenders::boolean(this, matrix.mute().id()));
            });
        break;
    }
    default: break;
    }
    if (!applied) return;
    QUOR_LOG_INFO("Updated control: %s.", id.c_str());
}

void MainWindow::updateOrCreateListButton(const Control& control) {
    if (control.control_types_case() != Control::kList) {
        QUOR_LOG_INFO("Unsupported protobuf.");
        return;
    }
    const std::string& id = control.id();
    QUOR_LOG_INFO("Updating list button control: %s.", id.c_str());
    const auto element = elementToUpdate(
        controlManager_, id + "_button", id, "List button with id (%s) does not exist!",
        "Could not update list button. Control could not be created: %s.",
        [&] { return mayMakeElements(id, elementsOf(control)); }, [&] { return createListButton(control); });
    if (!element) return;
    const Control_List& list = control.list();
    updateListView(id, list);

    const auto button = ControlManager::cast<ButtonControl>(
        element, id, "Could not update list button control: %s, unable to cast to button.");
    if (!button) return;
    button->Text(messageText(list.text()));
    button->setEnabled(control.enabled());
    button->setAlignment(control.alignment());
    button->setIconVisible(false);
    button->setCallback(MainWindowSenders::view(this, id));
    button->setCallbackEnabled(true);
    button->clearStatuses();
    for (const Control_List::Entry& entry : list.entries()) {
        if (entry.value() != list.selected_value()) continue;
        auto render = ListItemRender::Create();
        if (!render) {
            QUOR_LOG_ERROR("Could not update list item control: %s, unable to cast to list item render.", id.c_str());
        } else {
            render->setEntry(entry);
            button->addStatus(render);
        }
        break;
    }
    button->Visibility(list.entries_size() > 0 ? xui::Visibility::Visible : xui::Visibility::Collapsed);
    QUOR_LOG_INFO("Updated list button control: %s.", id.c_str());
}

void MainWindow::updateListView(const std::string& listId, const Control_List& list) {
    // At most one rebuild per call: the second pass runs on what the rebuild
    // registered and never asks for another, whatever it finds.
    for (int pass = 0; pass < 2; ++pass) {
        QUOR_LOG_INFO("Updating list view: %s.", listId.c_str());
        if (!viewManager_.hasView(listId)) {
            QUOR_LOG_ERROR("List view not found: %s.", listId.c_str());
            return;
        }
        bool rebuild = listEntryCounts_[listId] != list.entries_size();
        if (!rebuild) {
            const std::string headerId = listId + "_header";
            const auto header = controlManager_.getControl(headerId);
            if (!header) {
                QUOR_LOG_ERROR("Control not found: %s.", headerId.c_str());
                rebuild = true;
            } else {
                const auto label = ControlManager::cast<LabelControl>(
                    header, headerId, "Could not update list view header control: %s, unable to cast to label.");
                if (!label) return;
                label->setAlignment(Control::CENTER);
                label->Label(messageText(list.text()));
                QUOR_LOG_INFO("Updated list header control: %s.", headerId.c_str());
            }
        }
        if (!rebuild) {
            for (const Control_List::Entry& entry : list.entries()) {
                const std::string itemId = views::listItemId(listId, entry.value());
                const auto element = controlManager_.getControl(itemId);
                if (!element) {
                    QUOR_LOG_ERROR("Control not found: %s.", itemId.c_str());
                    rebuild = true;
                    break;
                }
                const auto item = ControlManager::cast<ListItem>(
                    element, itemId, "Could not update list item control: %s, unable to cast to list item.");
                if (!item) {
                    rebuild = true;
                    break;
                }
                item->setEntry(entry);
                item->setSelected(entry.value() == list.selected_value());
                item->setCallback(MainWindowSenders::entry(this, listId));
                QUOR_LOG_INFO("Updated list item control: %s.", itemId.c_str());
            }
        }
        if (!rebuild || pass == 1) return;
        // The items are made anew: for a list that the description does not
        // name that is as many new elements as it has entries.
        if (!mayMakeElements(listId, static_cast<std::size_t>(list.entries_size()))) return;
        createListView(listId, list);
    }
}

void MainWindow::updateDeviceView(const SystemTray_Device& device) {
    const std::string& deviceId = device.device_id();
    QUOR_LOG_INFO("Updating device view: %s.", deviceId.c_str());
    if (!viewManager_.hasView(deviceId)) {
        QUOR_LOG_ERROR("Device view not found: %s.", deviceId.c_str());
        return;
    }
    if (device.has_header_control()) updateOrCreateControl(device.header_control());
    for (const Status& status : device.statuses()) updateOrCreateStatus(status);
    for (const Control& control : device.controls()) updateOrCreateControl(control);
    QUOR_LOG_INFO("Updated device view: %s.", deviceId.c_str());
}

void MainWindow::updateOrCreateDeviceButton(const SystemTray_Device& device) {
    const std::string& deviceId = device.device_id();
    QUOR_LOG_INFO("Updating device button control: %s.", deviceId.c_str());
    // The main view's buttons are made as the description lists its devices,
    // never by a partial update: no bound applies.
    const auto element = elementToUpdate(
        controlManager_, deviceId, deviceId, "Device button with id (%s) does not exist!",
        "Could not update device button. Control could not be created: %s.", [] { return true; },
        [&] { return createDeviceButton(device); });
    if (!element) return;
    const bool hasControls = device.controls_size() > 0;
    const auto button = ControlManager::cast<ButtonControl>(
        element, deviceId, "Could not update device button control: %s, unable to cast to button.");
    if (!button) return;
    button->setCallbackEnabled(false);
    button->Text(messageText(device.display_name()));
    button->setIcon(u"ms-appx:///chevron_right.png", u"ms-appx:///chevron_right_dark.png");
    button->setIconVisible(hasControls);
    if (hasControls) {
        button->setCallback(MainWindowSenders::view(this, deviceId));
        button->setCallbackEnabled(true);
    } else if (views::featureEnabled("sys_tray_more_settings_enabled")) {
        button->setCallback(MainWindowSenders::page(deviceId));
        button->setCallbackEnabled(true);
    }
    button->clearStatuses();

    // A copy placed elsewhere is dropped from the registry first, so that the
    // button gets a fresh one rather than none.
    const auto placeMini = [&](const Status& mini) {
        controlManager_.removeIfAttached(mini.id());
        placeStatus(*this, *button, mini);
    };
    if (device.has_header_control()) {
        if (const auto mini = toggleMiniStatus(device.header_control())) placeMini(*mini);
    }
    for (const Status& status : device.statuses()) placeMini(miniStatus(status));
    QUOR_LOG_INFO("Updated device button control: %s.", deviceId.c_str());
}

}  // namespace quor::system_tray
