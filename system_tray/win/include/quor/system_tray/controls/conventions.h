#pragma once

// What every control of the tray window shares, in one include.
//
// A control is a component (xaml_component.h): a class deriving from
// XamlComponent<Name, xui::UserControl>, runtime class
// "quor_system_tray.<Name>", markup "ms-appx:///components/<Name>.xaml"
// loaded by InitializeComponent() at the start of its constructor, its named
// elements bound through its Connections() table. On top of that:
//
//   property.h      declareProperty: a dependency property with its
//                   registered name, owner "quor_system_tray.<Name>", default
//                   and change callback (which ignores objects of other
//                   types); propertyValue to read it typed.
//   callbacks.h     ControlCallback<Args...>: the callback the window
//                   installs; CallbackFlag: the callbacks-enabled flag and
//                   applyWithCallbacksOff for `update`.
//   alignment.h     horizontalAlignmentFor: Control.Alignment to
//                   HorizontalAlignment (unknown values: Left).
//   statuses.h      clearStatusBlock, appendStatus, appendStatusInRows: the
//                   statuses block and its Viewbox wrappers.
//   themed_icon.h   ThemedIcon: a light/dark icon pair picked by the
//                   control's ActualTheme; themedImageUri for the badges.
//   number_text.h   shortestText (doubles) and integerText (integers).
//   message_text.h  messageText: a text of an agent's message made safe to
//                   show (invalid UTF-8 empty, over-long texts cut, logged).
//
// The shape of a control that shows a tray-schema control (see
// ToggleControl for a complete one):
//
//   class SliderControl final : public XamlComponent<SliderControl, xui::UserControl>, public CallbackFlag {
//   public:
//       static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.SliderControl";
//       static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SliderControl.xaml";
//       static const ConnectionTable<SliderControl>& Connections();
//
//       SliderControl() { InitializeComponent(); }
//
//       void update(const Control::Slider& m) { applyWithCallbacksOff([&] { ...fields in the Part's order... }); }
//       void setEnabled(bool on) { if (slider_) slider_->IsEnabled(on); }
//       void setAlignment(Control::Alignment a) { if (panel_) panel_->HorizontalAlignment(horizontalAlignmentFor(a)); }
//       void setValueChangedCallback(ControlCallback<double>::Function f) { valueChanged_.set(std::move(f)); }
//       void clearStatuses() { if (statuses_) clearStatusBlock(*statuses_); }
//       void addStatus(const std::shared_ptr<xui::UIElement>& s) { if (statuses_) appendStatus(*statuses_, s, 0.0); }
//
//   private:
//       void onValueChanged(const std::shared_ptr<xui::Object>&, const xui::RangeBaseValueChangedEventArgs& e) {
//           valueChanged_.deliver(callbacksEnabled(), e.NewValue());
//       }
//       ControlCallback<double> valueChanged_;
//       ...named element members...
//   };
//
// Rules the helpers do not enforce by themselves:
//   - Operations run on the UI thread and take no locks.
//   - A named element may be empty when the markup failed to load; the
//     operations check before touching it.
//   - Text from a schema message goes through messageText (malformed UTF-8
//     becomes an empty text, a huge one is cut; never an error).
//   - Handlers of the control's own events (ActualThemeChanged) are
//     subscribed with SubscribeWeak after InitializeComponent.

#include "quor/system_tray/controls/alignment.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/statuses.h"
#include "quor/system_tray/controls/themed_icon.h"
