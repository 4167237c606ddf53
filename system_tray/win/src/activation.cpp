/*
 * Maps an activatable class name to a factory that creates that class's objects, for the names in
 * a fixed table. GetActivationFactory looks the requested name up in the table. The metadata
 * provider gets a factory of its own that makes an XamlMetaDataProvider directly. Every other name
 * gets a ComponentFactory, which passes the name on to ActivateComponent each time an instance is
 * requested.
 */
#include "quor/system_tray/activation.h"

#include "quor/system_tray/xaml_component.h"
#include "quor/system_tray/xaml_type_info.h"

namespace quor::system_tray {

// The 23 class names this module can activate; a lookup matches a name exactly, with case and
// prefix counting.
const std::array<std::u16string_view, 23> kActivatableClassNames = {
    u"quor_system_tray.AnalogConflictStatus",     u"quor_system_tray.AudioBalanceMixerControl",
    u"quor_system_tray.AudioMatrixMixerControl",  u"quor_system_tray.AudioMixerControl",
    u"quor_system_tray.BatteryStatus",            u"quor_system_tray.ButtonControl",
    u"quor_system_tray.ColoredButtonControl",     u"quor_system_tray.ConnectionStatus",
    u"quor_system_tray.ControlLayout",            u"quor_system_tray.FKCStatus",
    u"quor_system_tray.IconButtonControl",        u"quor_system_tray.IconStatus",
    u"quor_system_tray.LabelControl",             u"quor_system_tray.ListItem",
    u"quor_system_tray.ListItemRender",           u"quor_system_tray.MainWindow",
    u"quor_system_tray.ReportRateStatus",         u"quor_system_tray.SeparatorControl",
    u"quor_system_tray.SliderControl",            u"quor_system_tray.TextStatus",
    u"quor_system_tray.ToggleControl",            u"quor_system_tray.ViewPresenter",
    u"quor_system_tray.XamlMetaDataProvider",
};

namespace {

constexpr std::u16string_view kProviderClass = u"quor_system_tray.XamlMetaDataProvider";

// Keeps only a view of the name, so the text it points at has to outlive the factory.
class ComponentFactory final : public IActivationFactory {
public:
    explicit ComponentFactory(std::u16string_view name) : name_(name) {}
    std::shared_ptr<xui::Object> ActivateInstance() override { return ActivateComponent(name_); }

private:
    std::u16string_view name_;
};

class ProviderFactory final : public IActivationFactory {
public:
    std::shared_ptr<xui::Object> ActivateInstance() override { return std::make_shared<XamlMetaDataProvider>(); }
};

}  // namespace

xui::hresult GetActivationFactory(std::u16string_view activatableClassId,
                                  std::shared_ptr<IActivationFactory>& factory) noexcept {
    // The factory is emptied first, so any failure below leaves the caller holding no factory.
    factory.reset();
    try {
        for (std::u16string_view name : kActivatableClassNames) {
            if (name != activatableClassId) continue;
            if (name == kProviderClass) {
                factory = std::make_shared<ProviderFactory>();
            } else {
                // Passes the table's own entry rather than the caller's text, so the stored view
                // points into static storage and stays valid after the call returns.
                factory = std::make_shared<ComponentFactory>(name);
            }
            return xui::S_OK_CODE;
        }
        // No entry matched, so the class is unknown and the factory stays empty.
        return xui::CLASS_E_CLASSNOTAVAILABLE;
    } catch (const xui::hresult_error& error) {
        return error.code();
    } catch (...) {
        return xui::E_FAIL;
    }
}

}  // namespace quor::system_tray
