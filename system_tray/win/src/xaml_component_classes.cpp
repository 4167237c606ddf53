// The component classes built into the program, and the main window: the
// type table's activators, its plain-property accessors and the activation
// function find them here.

#include <mutex>

#include "quor/system_tray/xaml_component.h"
#include "xui/dependency.h"

// Components (one include each):
#include "quor/system_tray/controls/analog_conflict_status.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/control_layout.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "quor/system_tray/controls/icon_status.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/list_item_render.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/controls/view_presenter.h"
// The main window (made by its default creation: hidden, connected to the
// agent; only on the UI thread, elsewhere its construction fails).
#include "quor/system_tray/main_window.h"

namespace quor::system_tray {

const std::vector<const XamlComponentClass*>& ComponentClasses() {
    static const std::vector<const XamlComponentClass*> classes = [] {
        std::vector<const XamlComponentClass*> list = {
            &AnalogConflictStatus::XamlClass(),
            &AudioBalanceMixerControl::XamlClass(),
            &AudioMatrixMixerControl::XamlClass(),
            &AudioMixerControl::XamlClass(),
            &BatteryStatus::XamlClass(),
            &ButtonControl::XamlClass(),
            &ColoredButtonControl::XamlClass(),
            &ConnectionStatus::XamlClass(),
            &ControlLayout::XamlClass(),
            &FKCStatus::XamlClass(),
            &IconButtonControl::XamlClass(),
            &IconStatus::XamlClass(),
            &LabelControl::XamlClass(),
            &ListItem::XamlClass(),
            &ListItemRender::XamlClass(),
            &MainWindow::XamlClass(),
            &ReportRateStatus::XamlClass(),
            &SeparatorControl::XamlClass(),
            &SliderControl::XamlClass(),
            &TextStatus::XamlClass(),
            &ToggleControl::XamlClass(),
            &ViewPresenter::XamlClass(),
        };
        // The layer's class registry learns them too, so that their
        // properties are found up to their bases.
        for (const XamlComponentClass* c : list) {
            xui::ClassInfo info;
            info.Name = xui::hstring(c->runtimeClassName);
            info.BaseName = xui::hstring(c->baseClassName);
            info.IsInstance = c->isInstance;
            info.Activate = c->activate;
            xui::RegisterClass(std::move(info));
        }
        return list;
    }();
    return classes;
}

const XamlComponentClass* FindComponentClass(std::u16string_view runtimeClassName) {
    for (const XamlComponentClass* c : ComponentClasses()) {
        if (c->runtimeClassName == runtimeClassName) return c;
    }
    return nullptr;
}

std::shared_ptr<xui::Object> ActivateComponent(std::u16string_view runtimeClassName) {
    const XamlComponentClass* c = FindComponentClass(runtimeClassName);
    if (c == nullptr) {
        throw xui::hresult_class_not_available(u"The program is built without " + xui::hstring(runtimeClassName) + u".");
    }
    return c->activate();
}

}  // namespace quor::system_tray
