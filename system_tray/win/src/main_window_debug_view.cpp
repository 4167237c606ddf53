// The debug gallery: every control and status badge of the tray in one
// column, filled with fixed test values, so that their look can be checked
// without a device. The main view offers it while the feature flag
// "sys_tray_debug_enabled" is on.
//
// Nothing in it talks to the agent. Its elements are set directly through
// their properties and none is registered in the control manager, except the
// test list: it is built like any list, so its button and view are
// registered and its view lives in the view manager. The battery slider and
// the charging toggle drive the two battery badges; the other callbacks do
// nothing.

#include <memory>
#include <string>

#include "quor/protocol/devices.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/main_window.h"
#include "utils/log.h"
#include "xui/panels.h"

namespace quor::system_tray {

namespace {

using protocol::devices::Device;
using protocol::system_tray::Control;

// A label with one badge appended straight to its badge panel, as a device
// view's status row has it.
std::shared_ptr<LabelControl> badgeRow(const xui::hstring& text, const std::shared_ptr<xui::UIElement>& badge) {
    auto row = LabelControl::Create();
    row->Label(text);
    if (const auto panel = row->badgePanel()) panel->Children().Append(badge);
    return row;
}

std::shared_ptr<LabelControl> connectionRow(const xui::hstring& text, Device::DisplayConnection type) {
    auto badge = ConnectionStatus::Create();
    badge->ConnectionType(static_cast<std::int32_t>(type));
    return badgeRow(text, badge);
}

std::shared_ptr<LabelControl> fkcRow(const xui::hstring& text, bool enabled) {
    auto badge = FKCStatus::Create();
    badge->FKCEnable(enabled);
    return badgeRow(text, badge);
}

std::shared_ptr<LabelControl> reportRateRow(const xui::hstring& text, std::int32_t rate) {
    auto badge = ReportRateStatus::Create();
    badge->ReportRate(rate);
    return badgeRow(text, badge);
}

std::shared_ptr<SliderControl> testSlider(const xui::hstring& text, double min, double max) {
    auto slider = SliderControl::Create();
    slider->Text(text);
    slider->Min(min);
    slider->Max(max);
    slider->Step(1);
    return slider;
}

// The list the gallery shows as its sixth row: the connection kinds a badge
// can show, "USB" selected.
Control connectionList() {
    Control control;
    control.set_id("debug_connection_list");
    Control::List* list = control.mutable_list();
    list->set_text("Connection Type");
    list->set_selected_value(Device::DisplayConnection_Name(Device::USB));
    for (const Device::DisplayConnection type : {Device::USB, Device::WIRELESS, Device::BLUETOOTH, Device::BLE}) {
        Control::List::Entry* entry = list->add_entries();
        entry->set_display_text(Device::DisplayConnection_Name(type));
        entry->set_value(Device::DisplayConnection_Name(type));
    }
    return control;
}

}  // namespace

std::shared_ptr<xui::FrameworkElement> MainWindow::createDebugView() {
    QUOR_LOG_INFO("Creating debug view.");
    auto gallery = std::make_shared<xui::StackPanel>();
    gallery->Orientation(xui::Orientation::Vertical);
    auto& rows = gallery->Children();

    rows.Append(SeparatorControl::Create());
    auto button = ButtonControl::Create();
    button->Text(u"Button Text Test");
    button->setCallback([] {});
    button->setCallbackEnabled(true);
    rows.Append(button);
    auto label = LabelControl::Create();
    label->Label(u"Label Test");
    rows.Append(label);
    rows.Append(SeparatorControl::Create());
    rows.Append(connectionRow(u"USB Label Test", Device::USB));

    // The test list is built and filled like a list the agent describes.
    const Control list = connectionList();
    const auto listButton = createListButton(list);
    updateOrCreateListButton(list);
    if (listButton && listButton->Parent() == nullptr) rows.Append(listButton);

    rows.Append(fkcRow(u"FKC Enabled Label Test", true));
    rows.Append(fkcRow(u"FKC Disabled Label Test", false));
    rows.Append(reportRateRow(u"Report Rate 125Hz Label Test", 125));
    rows.Append(reportRateRow(u"Report Rate 1kHz Label Test", 1000));
    rows.Append(reportRateRow(u"Report Rate 1.5kHz Label Test", 1500));
    rows.Append(reportRateRow(u"Report Rate 8kHz Label Test", 8000));
    rows.Append(connectionRow(u"USB Label Test", Device::USB));
    rows.Append(connectionRow(u"Wireless Label Test", Device::WIRELESS));
    rows.Append(connectionRow(u"Bluetooth Label Test", Device::BLUETOOTH));
    rows.Append(connectionRow(u"BLE Label Test", Device::BLE));
    rows.Append(SeparatorControl::Create());

    auto batteryA = BatteryStatus::Create();
    batteryA->Value(0);
    rows.Append(badgeRow(u"Battery Test", batteryA));
    auto batteryB = BatteryStatus::Create();
    batteryB->Value(0);
    batteryB->Label(u"Your Battery");
    rows.Append(badgeRow(u"Battery Label Test", batteryB));

    auto percentage = testSlider(u"Battery percentage", 0, 100);
    percentage->setValueChangedCallback([batteryA, batteryB](double value) {
        batteryA->Value(value);
        batteryB->Value(value);
    });
    percentage->setCallbackEnabled(true);
    rows.Append(percentage);
    auto charging = ToggleControl::Create();
    charging->Text(u"Battery charging");
    charging->setCallback([batteryA, batteryB](bool on) {
        batteryA->IsCharging(on);
        batteryB->IsCharging(on);
    });
    charging->setCallbackEnabled(true);
    rows.Append(charging);
    rows.Append(SeparatorControl::Create());

    auto plain = testSlider(u"Test percentage slider", 0, 100);
    plain->setValueChangedCallback([](double) {});
    plain->setCallbackEnabled(true);
    rows.Append(plain);

    auto temperature = testSlider(u"Test temperature slider", 1000, 3000);
    temperature->Unit(u"K");
    temperature->setLimits(1000, 3000);
    temperature->Value(1234);
    temperature->setValueChangedCallback([](double) {});
    temperature->setCallbackEnabled(true);
    rows.Append(temperature);

    auto limited = testSlider(u"Test limited slider", -100, 100);
    limited->Unit(u"RB");
    limited->Value(0);
    limited->setLimits(50, -50);
    limited->setValueChangedCallback([](double) {});
    limited->setCallbackEnabled(true);
    rows.Append(limited);
    rows.Append(SeparatorControl::Create());

    auto off = ToggleControl::Create();
    off->Text(u"Test off toggle");
    off->setCallback([](bool) {});
    off->setCallbackEnabled(true);
    rows.Append(off);
    auto on = ToggleControl::Create();
    on->Text(u"Test on toggle");
    on->Value(true);
    on->setCallback([](bool) {});
    on->setCallbackEnabled(true);
    rows.Append(on);
    rows.Append(SeparatorControl::Create());

    auto mixer = AudioMixerControl::Create();
    mixer->Text(u"Test Audio Mixer");
    mixer->Value(10);
    mixer->setValueChangedCallback([](double) {});
    mixer->setCallbackEnabled(true);
    rows.Append(mixer);
    auto balance = AudioBalanceMixerControl::Create();
    balance->Text(u"Test Audio Balance Mixer");
    balance->Value(10);
    balance->setValueChangedCallback([](double) {});
    balance->setCallbackEnabled(true);
    rows.Append(balance);
    auto matrix = AudioMatrixMixerControl::Create();
    matrix->Text(u"Test Audio Matrix Mixer");
    matrix->Value(10);
    matrix->Mute(false);
    matrix->setValueChangedCallback([](double) {});
    matrix->setMuteChangedCallback([](bool) {});
    matrix->setCallbackEnabled(true);
    rows.Append(matrix);
    rows.Append(SeparatorControl::Create());

    QUOR_LOG_INFO("Debug view created.");
    return gallery;
}

}  // namespace quor::system_tray
