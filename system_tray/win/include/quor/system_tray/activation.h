#pragma once

// Activation of the program's runtime classes by name: the module's
// activation factory, as a plain function (there is no module export on
// Linux).
//
//   std::shared_ptr<IActivationFactory> factory;
//   if (GetActivationFactory(u"quor_system_tray.MainWindow", factory) == xui::S_OK_CODE)
//       auto window = factory->ActivateInstance();

#include <array>
#include <memory>
#include <string_view>

#include "xui/object.h"

namespace quor::system_tray {

class IActivationFactory {
public:
    virtual ~IActivationFactory() = default;
    // A new object of the class: a component or window by its default
    // creation, a new metadata provider. Errors of the construction pass out.
    virtual std::shared_ptr<xui::Object> ActivateInstance() = 0;
};

// The 23 names served, in the order they are tried.
extern const std::array<std::u16string_view, 23> kActivatableClassNames;

// Looks the name up among kActivatableClassNames (exact, case included) and
// gives that class's factory: S_OK_CODE, or CLASS_E_CLASSNOTAVAILABLE (and no
// factory) for any other name; an error while making the factory gives its
// code.
xui::hresult GetActivationFactory(std::u16string_view activatableClassId,
                                  std::shared_ptr<IActivationFactory>& factory) noexcept;

}  // namespace quor::system_tray
