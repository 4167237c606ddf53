// The controls as the markup loader reaches them: made by name through the
// type table, their members read and written by the names markup uses.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control_test_support.h"
#include "quor/system_tray/activation.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/control_layout.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/markup.h"

namespace quor::system_tray {
namespace {

using testing::ControlTest;
using testing::utf8;

// Each test gets its own type-table provider from this member; it is shared by every case within
// that test.
class ControlMetadataTest : public ControlTest {
protected:
    std::shared_ptr<XamlMetaDataProvider> provider = std::make_shared<XamlMetaDataProvider>();
};

TEST_F(ControlMetadataTest, EveryControlIsMadeByItsName) {
    const struct {
        const char16_t* name;
        // Each case pairs a full type name with a check by dynamic_cast, because activation hands
        // back only a base xui::Object.
        bool (*isIt)(const xui::Object&);
    } cases[] = {
        {u"quor_system_tray.ButtonControl", [](const xui::Object& o) { return dynamic_cast<const ButtonControl*>(&o) != nullptr; }},
        {u"quor_system_tray.ColoredButtonControl",
         [](const xui::Object& o) { return dynamic_cast<const ColoredButtonControl*>(&o) != nullptr; }},
        {u"quor_system_tray.IconButtonControl",
         [](const xui::Object& o) { return dynamic_cast<const IconButtonControl*>(&o) != nullptr; }},
        {u"quor_system_tray.LabelControl", [](const xui::Object& o) { return dynamic_cast<const LabelControl*>(&o) != nullptr; }},
        {u"quor_system_tray.ToggleControl", [](const xui::Object& o) { return dynamic_cast<const ToggleControl*>(&o) != nullptr; }},
        {u"quor_system_tray.SeparatorControl",
         [](const xui::Object& o) { return dynamic_cast<const SeparatorControl*>(&o) != nullptr; }},
        {u"quor_system_tray.ViewPresenter", [](const xui::Object& o) { return dynamic_cast<const ViewPresenter*>(&o) != nullptr; }},
        {u"quor_system_tray.ControlLayout", [](const xui::Object& o) { return dynamic_cast<const ControlLayout*>(&o) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        // Types are looked up by their full "namespace.Type" name; a null result means the name is
        // not in the table.
        auto type = provider->GetXamlType(xui::hstring(c.name));
        ASSERT_TRUE(type);
        // ActivateInstance is only used once the type says it can be constructed.
        ASSERT_TRUE(type->IsConstructible());
        auto instance = type->ActivateInstance();
        ASSERT_TRUE(instance);
        EXPECT_TRUE(c.isIt(*instance));
        // The runtime class name must equal the lookup name exactly, so the name round-trips.
        EXPECT_EQ(instance->GetRuntimeClassName(), c.name);
        // ActivateComponent is a second way to create the same types by name; it must yield the
        // same class as the type table.
        auto byActivation = ActivateComponent(c.name);
        ASSERT_TRUE(byActivation);
        EXPECT_TRUE(c.isIt(*byActivation));
    }
}

TEST_F(ControlMetadataTest, MembersByTheNamesMarkupUses) {
    // Text of the two buttons is registered as "Label" but named "Text" in markup.
    const struct {
        const char16_t* type;
        const char16_t* member;
    } textMembers[] = {{u"quor_system_tray.ButtonControl", u"Text"},
                       {u"quor_system_tray.ColoredButtonControl", u"Text"},
                       {u"quor_system_tray.LabelControl", u"Label"},
                       {u"quor_system_tray.ToggleControl", u"Text"}};
    for (const auto& c : textMembers) {
        SCOPED_TRACE(utf8(c.type));
        auto type = provider->GetXamlType(xui::hstring(c.type));
        // The member is looked up by the name markup writes: "Text" for the buttons and the
        // toggle, "Label" for LabelControl.
        auto member = type->GetMember(xui::hstring(c.member));
        ASSERT_TRUE(member);
        EXPECT_TRUE(member->IsDependencyProperty());
        auto instance = type->ActivateInstance();
        member->SetValue(instance, xui::box_value(u"Headset"));
        EXPECT_EQ(xui::unbox_value<xui::hstring>(member->GetValue(instance)), u"Headset");
        // Finds the inner TextBlock by its markup name. Checking its text proves the member is
        // wired to what is shown, not only stored.
        auto text = std::dynamic_pointer_cast<xui::FrameworkElement>(instance)->FindName(u"textElement");
        auto block = std::dynamic_pointer_cast<xui::TextBlock>(text);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Text(), u"Headset");
    }

    // The toggle's Value is a plain property over its switch.
    auto toggleType = provider->GetXamlType(xui::hstring(u"quor_system_tray.ToggleControl"));
    auto value = toggleType->GetMember(u"Value");
    ASSERT_TRUE(value);
    // Value is not a dependency property, yet the type table still reads and writes it, and
    // writing it sets the switch's IsOn.
    EXPECT_FALSE(value->IsDependencyProperty());
    auto toggle = std::dynamic_pointer_cast<ToggleControl>(toggleType->ActivateInstance());
    value->SetValue(toggle, xui::box_value(true));
    EXPECT_TRUE(toggle->toggleSwitch()->IsOn());
    EXPECT_TRUE(xui::unbox_value<bool>(value->GetValue(toggle)));
}

TEST_F(ControlMetadataTest, MarkupMayNestTheControls) {
    // A view written in markup: the loader makes the program's controls by
    // name and sets their members by the names of the type table.
    const char* text = R"(
        <StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:local="using:quor_system_tray">
            <local:LabelControl Label="Mouse"/>
            <local:ButtonControl Text="Settings"/>
            <local:ToggleControl Text="Lighting" Value="True"/>
            <local:SeparatorControl/>
        </StackPanel>)";
    xui::MarkupLoadOptions options;
    options.Provider = provider;
    // The provider lets the loader create the program's controls and set their members by the
    // table's names.
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(xui::LoadMarkupFromString(text, nullptr, options));
    ASSERT_TRUE(panel);
    // One child per element in the markup; the separator counts as the fourth.
    ASSERT_EQ(panel->Children().Size(), 4u);
    auto label = std::dynamic_pointer_cast<LabelControl>(panel->Children().GetAt(0));
    auto button = std::dynamic_pointer_cast<ButtonControl>(panel->Children().GetAt(1));
    auto toggle = std::dynamic_pointer_cast<ToggleControl>(panel->Children().GetAt(2));
    ASSERT_TRUE(label && button && toggle);
    EXPECT_EQ(label->textElement()->Text(), u"Mouse");
    EXPECT_EQ(button->textElement()->Text(), u"Settings");
    EXPECT_EQ(toggle->textElement()->Text(), u"Lighting");
    EXPECT_TRUE(toggle->Value());
    // After markup has set Value, callbacks stay disabled, so a value from the load is never
    // reported as user input.
    EXPECT_FALSE(toggle->callbacksEnabled()) << "markup values are no user input";
}

}  // namespace
}  // namespace quor::system_tray
