// Bringing existing elements into line with a newer description: each
// operation finds its element by id (creating it when missing), then applies
// the message through the control's own operations. Nothing here removes an
// element or places a newly created control in a view; the one exception is
// a list view whose entries no longer match, which is rebuilt once.

#include <string>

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

bool hasParent(const Element& element) { return element && element->Parent() != nullptr; }

// An error text of the table with its "%s" filled in by `id`.
void logWithId(std::string_view text, const std::string& id) {
    std::string line(text);
    if (const auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, id);
    QUOR_LOG_ERROR("%s", line.c_str());
}

// Applies a status message to its badge; false (after the error line) when
// the element is of another type.
template <class Badge, class Message>
bool applyStatus(const Element& element, const Message& message, const char* error, const std::string& id) {
    auto badge = std::dynamic_pointer_cast<Badge>(element);
    if (!badge) {
        logWithId(error, id);
        return false;
    }
    badge->update(message);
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

// The row of badges of a control, rebuilt from scratch. A badge that already
// sits somewhere (another control listed the same status id) is left where it
// is rather than moved or added twice.
template <class Target>
static void placeStatuses(MainWindow& window, Target& target, const Control& control) {
    for (const Status& status : control.statuses()) {
        window.updateOrCreateStatus(status);
        const auto badge = window.controlManager().getControl(status.id());
        if (!badge) continue;
        if (hasParent(badge)) {
            QUOR_LOG_ERROR("Status control already has a parent: %s.", status.id().c_str());
            continue;
        }
        target.addStatus(badge);
    }
}

void MainWindow::updateOrCreateStatus(const Status& status) {
    const std::string& id = status.id();
    QUOR_LOG_INFO("Updating status: %s.", id.c_str());
    auto element = controlManager_.getControl(id);
    if (!element) {
        QUOR_LOG_ERROR("Control not found: %s.", id.c_str());
        if (!mayMakeElements(id, 1)) return;
        element = createStatus(status);
    }
    if (!element) {
        QUOR_LOG_ERROR("Could not update status. Control could not be created: %s.", id.c_str());
        return;
    }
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
    auto element = controlManager_.getControl(id);
    if (!element) {
        QUOR_LOG_ERROR("Control not found: %s.", id.c_str());
        if (!mayMakeElements(id, elementsOf(control))) return;
        element = createControl(control);
    }
    if (!element) {
        QUOR_LOG_ERROR("Could not update control. Control could not be created: %s.", id.c_str());
        return;
    }

    // Casts to the control of the kind; false after the kind's error line.
    const auto as = [&]<class C>(std::shared_ptr<C>& out, const char* error) {
        out = std::dynamic_pointer_cast<C>(element);
        if (!out) logWithId(error, id);
        return out != nullptr;
    };

    switch (control.control_types_case()) {
    case Control::kButton: {
        std::shared_ptr<ButtonControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to button.")) return;
        c->update(control.button());
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setCallback(MainWindowSenders::click(this, id));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kLabel: {
        std::shared_ptr<LabelControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to label.")) return;
        c->update(control.label());
        c->setAlignment(control.alignment());
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kSeparator: break;
    case Control::kToggle: {
        std::shared_ptr<ToggleControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to toggle.")) return;
        c->update(control.toggle());
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setCallback(MainWindowSenders::boolean(this, id));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kSlider: {
        std::shared_ptr<SliderControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to slider.")) return;
        c->update(control.slider());
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setValueChangedCallback(MainWindowSenders::value(this, id));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kList: updateOrCreateListButton(control); break;
    case Control::kAudioMixer: {
        std::shared_ptr<AudioMixerControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to audio mixer.")) return;
        c->update(control.audio_mixer());
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setValueChangedCallback(MainWindowSenders::value(this, id));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kAudioBalanceMixer: {
        std::shared_ptr<AudioBalanceMixerControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to audio balance mixer.")) return;
        c->update(control.audio_balance_mixer());
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setValueChangedCallback(MainWindowSenders::value(this, id));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    case Control::kAudioMatrixMixer: {
        std::shared_ptr<AudioMatrixMixerControl> c;
        if (!as(c, "Could not update control: %s, unable to cast to audio matrix mixer.")) return;
        const auto& matrix = control.audio_matrix_mixer();
        c->update(matrix);
        c->setEnabled(control.enabled());
        c->setAlignment(control.alignment());
        c->setValueChangedCallback(MainWindowSenders::value(this, matrix.mixer().id()));
        c->setMuteChangedCallback(MainWindowSenders::boolean(this, matrix.mute().id()));
        c->clearStatuses();
        placeStatuses(*this, *c, control);
        break;
    }
    default: break;
    }
    QUOR_LOG_INFO("Updated control: %s.", id.c_str());
}

void MainWindow::updateOrCreateListButton(const Control& control) {
    if (control.control_types_case() != Control::kList) {
        QUOR_LOG_INFO("Unsupported protobuf.");
        return;
    }
    const std::string& id = control.id();
    QUOR_LOG_INFO("Updating list button control: %s.", id.c_str());
    auto element = controlManager_.getControl(id + "_button");
    if (!element) {
        QUOR_LOG_ERROR("List button with id (%s) does not exist!", id.c_str());
        if (!mayMakeElements(id, elementsOf(control))) return;
        element = createListButton(control);
    }
    if (!element) {
        QUOR_LOG_ERROR("Could not update list button. Control could not be created: %s.", id.c_str());
        return;
    }
    const Control_List& list = control.list();
    updateListView(id, list);

    auto button = std::dynamic_pointer_cast<ButtonControl>(element);
    if (!button) {
        QUOR_LOG_ERROR("Could not update list button control: %s, unable to cast to button.", id.c_str());
        return;
    }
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
                auto label = std::dynamic_pointer_cast<LabelControl>(header);
                if (!label) {
                    QUOR_LOG_ERROR("Could not update list view header control: %s, unable to cast to label.",
                                   headerId.c_str());
                    return;
                }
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
                auto item = std::dynamic_pointer_cast<ListItem>(element);
                if (!item) {
                    QUOR_LOG_ERROR("Could not update list item control: %s, unable to cast to list item.",
                                   itemId.c_str());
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
    auto element = controlManager_.getControl(deviceId);
    if (!element) {
        QUOR_LOG_ERROR("Device button with id (%s) does not exist!", deviceId.c_str());
        element = createDeviceButton(device);
    }
    if (!element) {
        QUOR_LOG_ERROR("Could not update device button. Control could not be created: %s.", deviceId.c_str());
        return;
    }
    const bool hasControls = device.controls_size() > 0;
    auto button = std::dynamic_pointer_cast<ButtonControl>(element);
    if (!button) {
        QUOR_LOG_ERROR("Could not update device button control: %s, unable to cast to button.", deviceId.c_str());
        return;
    }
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

    const auto placeMini = [&](const Status& mini) {
        controlManager_.removeIfAttached(mini.id());
        updateOrCreateStatus(mini);
        const auto badge = controlManager_.getControl(mini.id());
        if (!badge) return;
        if (hasParent(badge)) {
            QUOR_LOG_ERROR("Status control already has a parent: %s.", mini.id().c_str());
            return;
        }
        button->addStatus(badge);
    };
    if (device.has_header_control()) {
        if (const auto mini = toggleMiniStatus(device.header_control())) placeMini(*mini);
    }
    for (const Status& status : device.statuses()) placeMini(miniStatus(status));
    QUOR_LOG_INFO("Updated device button control: %s.", deviceId.c_str());
}

}  // namespace quor::system_tray
