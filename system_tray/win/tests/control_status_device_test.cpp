// The device status badges (battery, connection, report rate, FKC): which
// image and text each value shows under each theme, the theme switch, the
// configured language, the text's visibility, the measure rule and the
// values an agent should not send.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "quor/localisation/localized_strings.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/image.h"
#include "xui/markup.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Status;
using testing::ControlTest;
using testing::utf8;

// The location an image element shows, or "" for none.
std::string shown(const std::shared_ptr<xui::BitmapIcon>& icon) {
    // UriSource may be null before a badge has rendered an image, so the null check is what lets
    // the comparisons use "" for that case instead of dereferencing nothing.
    auto uri = icon->UriSource();
    return uri ? utf8(uri->RawUri()) : std::string();
}

std::string png(const std::string& name) { return "ms-appx:///" + name + ".png"; }

// Builds a battery status message; the label defaults to empty, which
// BatteryLabelShowsOnlyWithText shows collapses the label element.
Status::Battery battery(std::int32_t percentage, bool charging, const std::string& label = {}) {
    Status::Battery message;
    message.set_percentage(percentage);
    message.set_is_charging(charging);
    message.set_label(label);
    return message;
}

// Takes a plain integer and casts it into the enum, so that values the enum may not name (such as
// 8 or -5 below) can still be sent the way an agent could send them.
Status::Connection connection(std::int32_t type) {
    Status::Connection message;
    message.set_connection_type(static_cast<protocol::devices::Device::DisplayConnection>(type));
    return message;
}

// The rate is unsigned in the message, so values above the int32 range can be sent to see how the
// badge reads them.
Status::ReportRate reportRate(std::uint32_t rate) {
    Status::ReportRate message;
    message.set_report_rate(rate);
    return message;
}

Status::FKC fkc(bool enabled) {
    Status::FKC message;
    message.set_fkc_enabled(enabled);
    return message;
}

// Each test gets its own configuration singleton, so a language set in one test cannot reach the
// next.
class DeviceStatusTest : public ControlTest {
protected:
    // Creates the configuration the badges read their language from; config keeps a pointer to it
    // for set_language calls.
    void SetUp() override { config = util::singleton<configuration>::create_instance(); }
    // Destroys the singleton, so any test that destroys it itself must create it again before
    // returning.
    void TearDown() override { util::singleton<configuration>::destroy_instance(); }

    // runUntilIdle lets the queued theme-change notifications reach the badges before the caller
    // reads their images.
    void setTheme(xui::ApplicationTheme theme) {
        xui::SetApplicationTheme(theme);
        session->runUntilIdle();
    }

    // Owned by the singleton, not by the fixture; it dangles after destroy_instance until it is
    // reassigned.
    configuration* config = nullptr;
};

// Walks the control's Connections() table and expects each row's Get to yield an element, so a
// named markup element that failed to bind is reported with its id.
template <class C>
void expectEveryElementBound(const C& control) {
    for (const auto& row : C::Connections()) EXPECT_TRUE(row.Get(control)) << "connection id " << row.Id();
}

// Checks what each badge shows before any update or property assignment: the battery renders level
// 0, the connection and report-rate badges render nothing yet.
TEST_F(DeviceStatusTest, AFreshBadgeShowsItsFirstRendering) {
    auto batteryBadge = BatteryStatus::Create();
    expectEveryElementBound(*batteryBadge);
    // battery_0_dark is the light-theme file, because the battery's suffixes are inverted as the
    // next test shows.
    EXPECT_EQ(shown(batteryBadge->image()), png("battery_0_dark"));
    EXPECT_EQ(batteryBadge->levelElement()->Text(), u"0%");
    EXPECT_EQ(batteryBadge->labelElement()->Visibility(), xui::Visibility::Collapsed);

    auto connectionBadge = ConnectionStatus::Create();
    expectEveryElementBound(*connectionBadge);
    EXPECT_EQ(shown(connectionBadge->image()), "");
    EXPECT_EQ(connectionBadge->textElement()->Text(), u"");
    EXPECT_FALSE(connectionBadge->TextVisible());
    // TextVisible reads false, yet the element is still visible: the default is not pushed to the
    // element until the property is assigned.
    EXPECT_EQ(connectionBadge->textElement()->Visibility(), xui::Visibility::Visible)
        << "until TextVisible is assigned the markup decides";

    auto fkcBadge = FKCStatus::Create();
    expectEveryElementBound(*fkcBadge);
    EXPECT_EQ(shown(fkcBadge->image()), png("fkc_off"));
    EXPECT_EQ(fkcBadge->textElement()->Text(), u"Off");

    auto rateBadge = ReportRateStatus::Create();
    expectEveryElementBound(*rateBadge);
    EXPECT_EQ(shown(rateBadge->image()), "") << "the markup's content until the first rate";
    EXPECT_EQ(rateBadge->textElement()->Text(), u"");
}

// Image thresholds are 25, 50, 75 and 100, and levels outside 0..100 take the nearest end image;
// the text truncates toward zero, so 99.9 shows 99% and -0.5 shows 0%, and charging picks the
// charging image whatever the level.
TEST_F(DeviceStatusTest, BatteryLevelsPickTheirImageAndTextUnderBothThemes) {
    const struct {
        double level;
        bool charging;
        const char* image;
        const char16_t* text;
    } cases[] = {
        {24, false, "battery_0", u"24%"},    {25, false, "battery_25", u"25%"},
        {49, false, "battery_25", u"49%"},   {50, false, "battery_50", u"50%"},
        {74, false, "battery_50", u"74%"},   {75, false, "battery_75", u"75%"},
        {99, false, "battery_75", u"99%"},   {100, false, "battery_100", u"100%"},
        {150, false, "battery_100", u"150%"}, {-3, false, "battery_0", u"-3%"},
        {99.9, false, "battery_75", u"99%"}, {-0.5, false, "battery_0", u"0%"},
        {10, true, "battery_charging", u"10%"}, {100, true, "battery_charging", u"100%"},
    };
    // The badge is placed, so the application theme set by setTheme reaches it.
    auto badge = place(BatteryStatus::Create());
    for (auto theme : {xui::ApplicationTheme::Light, xui::ApplicationTheme::Dark}) {
        setTheme(theme);
        // The battery's files are the other way round: no suffix on a dark theme.
        const std::string suffix = theme == xui::ApplicationTheme::Dark ? "" : "_dark";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.level) + (c.charging ? " charging" : "") + suffix);
            // Both properties are set for every case because the charging cases come last and the
            // Dark pass starts again with non-charging ones; without resetting IsCharging the
            // charging image would stay.
            badge->IsCharging(c.charging);
            badge->Value(c.level);
            EXPECT_EQ(shown(badge->image()), png(c.image + suffix));
            EXPECT_EQ(badge->levelElement()->Text(), c.text);
        }
    }
}

// Values no int32 can hold still yield a text: NaN reads as 0, and anything beyond the int32 range
// clamps, so 1e12 shows 2147483647% and -1e12 shows -2147483648%; the image follows the clamped
// value.
TEST_F(DeviceStatusTest, BatteryLevelsNoIntegerHoldsShowADefinedText) {
    // Value is a Double that markup or code may set to anything.
    const struct {
        double level;
        const char* image;
        const char16_t* text;
    } cases[] = {
        {std::nan(""), "battery_0", u"0%"},
        {1e12, "battery_100", u"2147483647%"},
        {-1e12, "battery_0", u"-2147483648%"},
        {std::numeric_limits<double>::infinity(), "battery_100", u"2147483647%"},
        {-std::numeric_limits<double>::infinity(), "battery_0", u"-2147483648%"},
    };
    // Not placed and no theme set, so the default light theme applies and every battery image
    // carries "_dark".
    auto badge = BatteryStatus::Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        badge->Value(c.level);
        EXPECT_EQ(shown(badge->image()), png(std::string(c.image) + "_dark"));
        EXPECT_EQ(badge->levelElement()->Text(), c.text);
    }
}

// update copies the message's percentage into Value and renders only when something differs from
// the last rendering.
TEST_F(DeviceStatusTest, BatteryUpdateRendersOnlyWhatChanged) {
    auto badge = BatteryStatus::Create();
    badge->update(battery(50, false));
    EXPECT_EQ(shown(badge->image()), png("battery_50_dark"));
    EXPECT_EQ(badge->Value(), 50.0);

    badge->update(battery(50, true));
    // The URI object itself is kept so the later check compares identity, not text.
    const auto chargingImage = badge->image()->UriSource();
    EXPECT_EQ(shown(badge->image()), png("battery_charging_dark"));
    EXPECT_EQ(badge->levelElement()->Text(), u"50%") << "the level shows also while charging";

    // Every rendering sets a new URI object: the same one means no rendering.
    badge->update(battery(50, true));
    // Pointer equality shows the identical message caused no new rendering, since any rendering
    // would have made a new URI object.
    EXPECT_EQ(badge->image()->UriSource(), chargingImage);
}

// The label element is visible exactly when the label text is non-empty; Label keeps the text that
// was set.
TEST_F(DeviceStatusTest, BatteryLabelShowsOnlyWithText) {
    auto badge = BatteryStatus::Create();
    badge->update(battery(80, false, "Your Battery"));
    EXPECT_EQ(badge->labelElement()->Text(), u"Your Battery");
    EXPECT_EQ(badge->labelElement()->Visibility(), xui::Visibility::Visible);
    EXPECT_EQ(badge->Label(), u"Your Battery");

    badge->update(battery(80, false, ""));
    EXPECT_EQ(badge->labelElement()->Text(), u"");
    EXPECT_EQ(badge->labelElement()->Visibility(), xui::Visibility::Collapsed);

    badge->update(battery(80, false, "\xc3\x28 broken"));  // malformed UTF-8 shows as no label
    EXPECT_EQ(badge->labelElement()->Visibility(), xui::Visibility::Collapsed);
}

// Types 4 and 5 share the stridelink image but differ in text, and types 6 and 7 share the
// bluetooth image; any other value clears both image and text.
TEST_F(DeviceStatusTest, ConnectionTypesPickTheirImageAndText) {
    const struct {
        std::int32_t type;
        const char* image;  // light theme; "" for none
        const char16_t* text;
    } cases[] = {
        {3, "connection_usb", u"USB"},
        {4, "connection_stridelink", u"WIRELESS"},
        {5, "connection_stridelink", u"STRIDELINK"},
        {6, "connection_bluetooth", u"BLUETOOTH"},
        {7, "connection_bluetooth", u"BLUETOOTH LOW ENERGY"},
        {0, "", u""},
        {1, "", u""},
        {2, "", u""},
        {8, "", u""},  // a newer agent's type
        {-5, "", u""},
    };
    // A fixed language so the expected texts can be the English literals in the table.
    config->set_language("en-US");
    auto badge = ConnectionStatus::Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Resetting to type 3 first means each case changes the value, so an unknown type must
        // actively clear the image and text type 3 left behind.
        badge->update(connection(3));  // from a type with an image and a text
        EXPECT_NO_THROW(badge->update(connection(c.type)));
        // ConnectionType keeps the raw value even when the badge shows nothing for it.
        EXPECT_EQ(badge->ConnectionType(), c.type);
        EXPECT_EQ(shown(badge->image()), *c.image ? png(c.image) : "");
        EXPECT_EQ(badge->textElement()->Text(), c.text);
    }
}

// The badges look up their text in the configured language each time they render, not once at
// creation.
TEST_F(DeviceStatusTest, TextsComeFromTheConfiguredLanguageAtEachRendering) {
    auto connectionBadge = ConnectionStatus::Create();
    auto fkcBadge = FKCStatus::Create();
    // Compares against the localisation tables themselves, so the expected texts do not depend on
    // any particular translation.
    const auto expectTexts = [&](const std::string& table) {
        EXPECT_EQ(utf8(connectionBadge->textElement()->Text()), getLocalizedString(StringKey::CONNECTION_WIRELESS, table));
        EXPECT_EQ(utf8(fkcBadge->textElement()->Text()), getLocalizedString(StringKey::ON, table));
    };
    // Each pair of updates changes the value, which forces a rendering; repeating the same value
    // would render nothing and leave the old language's text in place.
    const auto show = [&] {
        connectionBadge->update(connection(3));
        connectionBadge->update(connection(4));
        fkcBadge->update(fkc(false));
        fkcBadge->update(fkc(true));
    };

    config->set_language("de-DE");
    show();
    expectTexts("de-DE");
    // Guards the check above: if the German text equalled the English one, the comparison would
    // pass without proving a language switch.
    EXPECT_NE(getLocalizedString(StringKey::CONNECTION_WIRELESS, "de-DE"), "WIRELESS") << "a table that differs";

    config->set_language("xx-YY");  // no such table: English
    show();
    expectTexts("en");

    // A language change reaches the next rendering, a theme change included.
    config->set_language("fr-FR");
    // No update here: the theme change alone re-renders the loose badges, and that rendering
    // already uses fr-FR.
    setTheme(xui::ApplicationTheme::Dark);
    expectTexts("fr-FR");

    // Without a configuration (before the application made it): English.
    util::singleton<configuration>::destroy_instance();
    show();
    expectTexts("en");
    // Recreated so that TearDown has an instance to destroy and config is valid again.
    config = util::singleton<configuration>::create_instance();
}

// Rates under 1000 read as Hz; from 1000 up the rate is divided by 1000 and printed with trailing
// zeros dropped, so 1500 gives 1.5kHz; 4294967295 is read as the int32 -1 and so stays under 1000.
TEST_F(DeviceStatusTest, ReportRatesReadAsTheirText) {
    const struct {
        std::uint32_t rate;
        const char16_t* text;
    } cases[] = {
        {125, u"125Hz"},       {999, u"999Hz"},          {1000, u"1kHz"},    {1500, u"1.5kHz"},
        {1234, u"1.234kHz"},   {2000, u"2kHz"},          {8000, u"8kHz"},    {12500, u"12.5kHz"},
        {1, u"1Hz"},           {4294967295u, u"-1Hz"},   // arrives as -1
        {999999u, u"999.999kHz"},    {2147483647u, u"2.147483647e+06kHz"},  // a quotient from a million up: exponent form
    };
    auto badge = ReportRateStatus::Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        badge->update(reportRate(c.rate));
        EXPECT_EQ(shown(badge->image()), png("report_rate"));
        EXPECT_EQ(badge->textElement()->Text(), c.text);
    }
    // rateText can be called without a badge: 1000000000 divides to a quotient of one million,
    // which prints in exponent form.
    EXPECT_EQ(ReportRateStatus::rateText(1000000000), u"1e+06kHz");

    badge->update(reportRate(1000));
    // A zero rate is stored in ReportRate but does not re-render, so the last non-zero text and
    // image stay.
    badge->update(reportRate(0));
    EXPECT_EQ(badge->ReportRate(), 0);
    EXPECT_EQ(badge->textElement()->Text(), u"1kHz") << "a zero rate keeps what the badge shows";
    EXPECT_EQ(shown(badge->image()), png("report_rate"));

    // The rate it keeps still follows the theme; a badge that never had a
    // rate keeps showing nothing.
    auto fresh = ReportRateStatus::Create();
    setTheme(xui::ApplicationTheme::Dark);
    // The kept rate is re-rendered with the dark image when the theme changes.
    EXPECT_EQ(shown(badge->image()), png("report_rate_dark"));
    EXPECT_EQ(badge->textElement()->Text(), u"1kHz");
    EXPECT_EQ(shown(fresh->image()), "");
    EXPECT_EQ(fresh->textElement()->Text(), u"");
}

// FKC true shows fkc_on and On, false shows fkc_off and Off, in the light theme's unsuffixed
// files.
TEST_F(DeviceStatusTest, FKCStatesPickTheirImageAndText) {
    config->set_language("en-US");
    auto badge = FKCStatus::Create();
    badge->update(fkc(true));
    EXPECT_EQ(shown(badge->image()), png("fkc_on"));
    EXPECT_EQ(badge->textElement()->Text(), u"On");
    badge->update(fkc(false));
    EXPECT_EQ(shown(badge->image()), png("fkc_off"));
    EXPECT_EQ(badge->textElement()->Text(), u"Off");
}

// A theme change re-picks every badge's image from its current state with no new message; placed
// badges also follow a subtree's requested theme.
TEST_F(DeviceStatusTest, AThemeSwitchPicksEveryImageAgainWithoutAnUpdate) {
    auto batteryBadge = place(BatteryStatus::Create());
    auto connectionBadge = place(ConnectionStatus::Create());
    auto fkcBadge = place(FKCStatus::Create());
    auto rateBadge = place(ReportRateStatus::Create());
    auto loose = BatteryStatus::Create();  // in no window: follows the application's theme too
    batteryBadge->update(battery(50, false));
    loose->update(battery(50, false));
    connectionBadge->update(connection(3));
    fkcBadge->update(fkc(true));
    rateBadge->update(reportRate(1000));

    // Under the light theme the battery uses its "_dark" file while the connection uses the
    // unsuffixed one.
    EXPECT_EQ(shown(batteryBadge->image()), png("battery_50_dark"));
    EXPECT_EQ(shown(connectionBadge->image()), png("connection_usb"));

    // Under the dark theme every suffix flips, and the report-rate text survives the re-rendering.
    setTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(shown(batteryBadge->image()), png("battery_50"));
    EXPECT_EQ(shown(loose->image()), png("battery_50"));
    EXPECT_EQ(shown(connectionBadge->image()), png("connection_usb_dark"));
    EXPECT_EQ(shown(fkcBadge->image()), png("fkc_on_dark"));
    EXPECT_EQ(shown(rateBadge->image()), png("report_rate_dark"));
    EXPECT_EQ(rateBadge->textElement()->Text(), u"1kHz");

    // A subtree that asks for its own theme.
    root->RequestedTheme(xui::ElementTheme::Light);
    session->runUntilIdle();
    EXPECT_EQ(shown(batteryBadge->image()), png("battery_50_dark"));
    EXPECT_EQ(shown(connectionBadge->image()), png("connection_usb"));
    EXPECT_EQ(shown(loose->image()), png("battery_50"));

    // A badge without an image keeps none.
    auto empty = place(ConnectionStatus::Create());
    root->RequestedTheme(xui::ElementTheme::Dark);
    session->runUntilIdle();
    EXPECT_EQ(shown(empty->image()), "");
}

// Every TextVisible assignment is applied to the text element, even when it repeats the default or
// the current value, and rendering never changes that visibility.
TEST_F(DeviceStatusTest, TextVisibleHidesOnlyTheTextOnEveryAssignment) {
    auto connectionBadge = ConnectionStatus::Create();
    connectionBadge->update(connection(3));
    // The comma expression measures first and then reads the width, giving the reference width
    // with the text shown.
    const double withText = (connectionBadge->Measure({1000, 1000}), connectionBadge->DesiredSize().Width);

    connectionBadge->TextVisible(false);  // the default, assigned: takes effect
    EXPECT_EQ(connectionBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
    // Only the text collapses; the image stays visible.
    EXPECT_EQ(connectionBadge->image()->Visibility(), xui::Visibility::Visible);
    connectionBadge->Measure({1000, 1000});
    EXPECT_LT(connectionBadge->DesiredSize().Width, withText) << "a collapsed text takes no room";
    connectionBadge->TextVisible(true);
    EXPECT_EQ(connectionBadge->textElement()->Visibility(), xui::Visibility::Visible);

    auto fkcBadge = FKCStatus::Create();
    fkcBadge->TextVisible(false);
    EXPECT_EQ(fkcBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
    // The element is made visible behind the property's back, so the repeated false only collapses
    // it again if repeats are not skipped as unchanged.
    fkcBadge->textElement()->Visibility(xui::Visibility::Visible);
    fkcBadge->TextVisible(false);  // a repeat takes effect again
    EXPECT_EQ(fkcBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
    fkcBadge->update(fkc(true));
    EXPECT_EQ(fkcBadge->textElement()->Visibility(), xui::Visibility::Collapsed) << "rendering leaves it alone";

    auto rateBadge = ReportRateStatus::Create();
    // true is the report-rate badge's default, unlike the connection badge's false.
    rateBadge->TextVisible(true);  // the default, assigned
    rateBadge->TextVisible(false);
    EXPECT_EQ(rateBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
    EXPECT_EQ(rateBadge->image()->Visibility(), xui::Visibility::Visible);
}

// Loads the badges from markup so their properties are set through the type table rather than
// through update messages.
TEST_F(DeviceStatusTest, MarkupSetsTheBadgesThroughTheTypeTable) {
    // How a control's markup nests badges (the audio mixer carries two
    // connection badges): TextVisible="False" hides the text even though it
    // repeats the default.
    const char* text = R"(
        <StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:local="using:quor_system_tray">
            <local:ConnectionStatus ConnectionType="6" TextVisible="False"/>
            <local:BatteryStatus Value="75" IsCharging="False" Label="Left"/>
            <local:FKCStatus FKCEnable="True"/>
            <local:ReportRateStatus ReportRate="4000" TextVisible="False"/>
        </StackPanel>)";
    xui::MarkupLoadOptions options;
    // The provider gives the loader the type table it needs to resolve the local: prefix to the
    // badge classes.
    options.Provider = std::make_shared<XamlMetaDataProvider>();
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(xui::LoadMarkupFromString(text, nullptr, options));
    ASSERT_TRUE(panel);
    // The children are checked by position, so the markup's order matters.
    ASSERT_EQ(panel->Children().Size(), 4u);
    auto connectionBadge = std::dynamic_pointer_cast<ConnectionStatus>(panel->Children().GetAt(0));
    auto batteryBadge = std::dynamic_pointer_cast<BatteryStatus>(panel->Children().GetAt(1));
    auto fkcBadge = std::dynamic_pointer_cast<FKCStatus>(panel->Children().GetAt(2));
    auto rateBadge = std::dynamic_pointer_cast<ReportRateStatus>(panel->Children().GetAt(3));
    ASSERT_TRUE(connectionBadge && batteryBadge && fkcBadge && rateBadge);
    // ConnectionType 6 maps to the bluetooth image, unsuffixed under the default light theme.
    EXPECT_EQ(shown(connectionBadge->image()), png("connection_bluetooth"));
    EXPECT_EQ(connectionBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
    // Value 75 takes the battery_75 image, with "_dark" because the battery's light-theme files
    // carry that suffix.
    EXPECT_EQ(shown(batteryBadge->image()), png("battery_75_dark"));
    EXPECT_EQ(batteryBadge->labelElement()->Text(), u"Left");
    EXPECT_EQ(shown(fkcBadge->image()), png("fkc_on"));
    // ReportRate 4000 divides to 4 and shows 4kHz even while the text is collapsed.
    EXPECT_EQ(rateBadge->textElement()->Text(), u"4kHz");
    EXPECT_EQ(rateBadge->textElement()->Visibility(), xui::Visibility::Collapsed);
}

// A badge's desired size is its root's desired size, under a roomy and a cramped constraint alike,
// and its height is the image's 16 units.
TEST_F(DeviceStatusTest, ABadgeMeasuresAsItsRoot) {
    auto batteryBadge = BatteryStatus::Create();
    batteryBadge->update(battery(57, false, "Headset"));
    auto connectionBadge = ConnectionStatus::Create();
    connectionBadge->update(connection(7));
    auto fkcBadge = FKCStatus::Create();
    auto rateBadge = ReportRateStatus::Create();
    rateBadge->update(reportRate(8000));
    const std::vector<std::pair<std::shared_ptr<xui::UserControl>, std::shared_ptr<xui::UIElement>>> badges = {
        {batteryBadge, batteryBadge->root()},
        {connectionBadge, connectionBadge->root()},
        {fkcBadge, fkcBadge->root()},
        {rateBadge, rateBadge->root()},
    };
    for (const auto& [badge, badgeRoot] : badges) {
        SCOPED_TRACE(utf8(badge->GetRuntimeClassName()));
        // The 40 by 10 size is smaller than the image, checking that the rule holds even when the
        // root cannot fit.
        for (xui::Size available : {xui::Size{1000, 1000}, xui::Size{40, 10}}) {
            badge->Measure(available);
            EXPECT_EQ(badge->DesiredSize(), badgeRoot->DesiredSize());
        }
        badge->Measure({1000, 1000});
        EXPECT_GT(badge->DesiredSize().Width, 16.0);
        EXPECT_EQ(badge->DesiredSize().Height, 16.0) << "the image's height";
    }
}

// Each change callback must check that its object is the badge type before rendering; on a
// StackPanel the value is only stored, as the read-back of 3 shows.
TEST_F(DeviceStatusTest, ChangeCallbacksIgnoreObjectsOfOtherTypes) {
    // The properties are registered for their badge; set on another object
    // they are stored and nothing renders.
    auto panel = std::make_shared<xui::StackPanel>();
    EXPECT_NO_THROW(panel->SetValue(ConnectionStatus::ConnectionTypeProperty(), xui::box_value(std::int32_t{3})));
    EXPECT_NO_THROW(panel->SetValue(BatteryStatus::ValueProperty(), xui::box_value(50.0)));
    EXPECT_NO_THROW(panel->SetValue(BatteryStatus::LabelProperty(), xui::box_value(xui::hstring(u"x"))));
    EXPECT_NO_THROW(panel->SetValue(FKCStatus::FKCEnableProperty(), xui::box_value(true)));
    EXPECT_NO_THROW(panel->SetValue(ReportRateStatus::ReportRateProperty(), xui::box_value(std::int32_t{1000})));
    EXPECT_NO_THROW(panel->SetValue(ConnectionStatus::TextVisibleProperty(), xui::box_value(true)));
    EXPECT_EQ(xui::unbox_value<std::int32_t>(panel->GetValue(ConnectionStatus::ConnectionTypeProperty())), 3);
}

}  // namespace
}  // namespace quor::system_tray
