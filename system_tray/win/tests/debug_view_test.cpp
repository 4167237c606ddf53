// The debug gallery on the headless backend: its rows in order with their
// test values, the way in from the main view while "sys_tray_debug_enabled"
// is on (and none while it is off), the battery slider and charging toggle
// driving both battery badges through real pointer input, the test list
// built like any other list, and rebuilds that leave the registries where
// one build leaves them.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/fkc_status.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/list_item_render.h"
#include "quor/system_tray/controls/report_rate_status.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "utils/string.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/headless.h"
#include "xui/input.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::SystemTray;
using testing::Configuration;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::LogCapture;

constexpr const char* kListId = "debug_connection_list";
constexpr std::size_t kGalleryRows = 33;

std::string utf8(const std::u16string& text) { return utils::string::utf16ToUtf8(text); }

std::vector<std::shared_ptr<xui::UIElement>> children(const std::shared_ptr<xui::UIElement>& element) {
    std::vector<std::shared_ptr<xui::UIElement>> all;
    if (auto panel = std::dynamic_pointer_cast<xui::Panel>(element)) {
        for (const auto& child : panel->Children()) all.push_back(child);
    }
    return all;
}

// The single child of a presenter's area.
std::shared_ptr<xui::UIElement> areaChild(const std::shared_ptr<xui::Grid>& area) {
    if (!area || area->Children().Size() != 1) return nullptr;
    return area->Children().GetAt(0);
}

// Every element of type T under `root` (itself included), in tree order.
template <class T>
void collect(const std::shared_ptr<xui::UIElement>& root, std::vector<std::shared_ptr<T>>& found) {
    if (!root) return;
    if (auto match = std::dynamic_pointer_cast<T>(root)) found.push_back(match);
    for (std::uint32_t i = 0; i < root->VisualChildrenCount(); ++i) collect(root->VisualChild(i), found);
}

template <class T>
std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<xui::UIElement>& root) {
    std::vector<std::shared_ptr<T>> found;
    collect(root, found);
    return found;
}

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The one badge a label row holds in its badge panel, described; "" when the
// panel holds anything but exactly one badge, and a note when a badge went
// through the statuses block instead.
std::string badgeOf(const LabelControl& row) {
    if (row.statusesPanel() && row.statusesPanel()->Children().Size() != 0) return " <badge in the statuses block>";
    const auto panel = row.badgePanel();
    if (!panel || panel->Children().Size() == 0) return "";
    if (panel->Children().Size() != 1) return " <" + std::to_string(panel->Children().Size()) + " badges>";
    const auto badge = panel->Children().GetAt(0);
    if (auto c = std::dynamic_pointer_cast<ConnectionStatus>(badge)) {
        return " connection " + std::to_string(c->ConnectionType());
    }
    if (auto f = std::dynamic_pointer_cast<FKCStatus>(badge)) return f->FKCEnable() ? " fkc on" : " fkc off";
    if (auto r = std::dynamic_pointer_cast<ReportRateStatus>(badge)) {
        return " report rate " + std::to_string(r->ReportRate());
    }
    if (auto b = std::dynamic_pointer_cast<BatteryStatus>(badge)) {
        return " battery " + number(b->Value()) + (b->IsCharging() ? " charging" : "") +
               (b->Label().empty() ? "" : " '" + utf8(b->Label()) + "'");
    }
    return " <unexpected badge>";
}

// One gallery row as the table below writes it.
std::string describe(const std::shared_ptr<xui::UIElement>& row) {
    if (std::dynamic_pointer_cast<SeparatorControl>(row)) return "separator";
    if (auto b = std::dynamic_pointer_cast<ButtonControl>(row)) {
        std::string text = "button '" + utf8(b->Text()) + "'";
        for (const auto& entry : findAll<ListItemRender>(b)) text += " selected '" + utf8(entry->Text()) + "'";
        return text;
    }
    if (auto l = std::dynamic_pointer_cast<LabelControl>(row)) return "label '" + utf8(l->Label()) + "'" + badgeOf(*l);
    if (auto s = std::dynamic_pointer_cast<SliderControl>(row)) {
        return "slider '" + utf8(s->Text()) + "' " + number(s->Min()) + ".." + number(s->Max()) + " step " +
               number(s->Step()) + " value " + number(s->Value()) + " '" + utf8(s->Unit()) + "' limits " +
               number(s->lowerLimit()) + ".." + number(s->upperLimit()) + " shows " + utf8(s->valueText()->Text());
    }
    if (auto t = std::dynamic_pointer_cast<ToggleControl>(row)) {
        return "toggle '" + utf8(t->Text()) + "' " + (t->Value() ? "on" : "off");
    }
    if (auto m = std::dynamic_pointer_cast<AudioMixerControl>(row)) {
        return "mixer '" + utf8(m->Text()) + "' " + number(m->Value());
    }
    if (auto m = std::dynamic_pointer_cast<AudioBalanceMixerControl>(row)) {
        return "balance mixer '" + utf8(m->Text()) + "' " + number(m->Value());
    }
    if (auto m = std::dynamic_pointer_cast<AudioMatrixMixerControl>(row)) {
        return "matrix mixer '" + utf8(m->Text()) + "' " + number(m->Value()) + (m->Mute() ? " muted" : " unmuted");
    }
    return "<unexpected element>";
}

const std::vector<std::string>& expectedRows() {
    static const std::vector<std::string> rows = {
        "separator",
        "button 'Button Text Test'",
        "label 'Label Test'",
        "separator",
        "label 'USB Label Test' connection 3",
        "button 'Connection Type' selected 'USB'",
        "label 'FKC Enabled Label Test' fkc on",
        "label 'FKC Disabled Label Test' fkc off",
        "label 'Report Rate 125Hz Label Test' report rate 125",
        "label 'Report Rate 1kHz Label Test' report rate 1000",
        "label 'Report Rate 1.5kHz Label Test' report rate 1500",
        "label 'Report Rate 8kHz Label Test' report rate 8000",
        "label 'USB Label Test' connection 3",
        "label 'Wireless Label Test' connection 4",
        "label 'Bluetooth Label Test' connection 6",
        "label 'BLE Label Test' connection 7",
        "separator",
        "label 'Battery Test' battery 0",
        "label 'Battery Label Test' battery 0 'Your Battery'",
        "slider 'Battery percentage' 0..100 step 1 value 0 '%' limits 0..100 shows 0%",
        "toggle 'Battery charging' off",
        "separator",
        "slider 'Test percentage slider' 0..100 step 1 value 0 '%' limits 0..100 shows 0%",
        "slider 'Test temperature slider' 1000..3000 step 1 value 1234 'K' limits 1000..3000 shows 1234K",
        "slider 'Test limited slider' -100..100 step 1 value 0 'RB' limits -50..50 shows 0RB",
        "separator",
        "toggle 'Test off toggle' off",
        "toggle 'Test on toggle' on",
        "separator",
        "mixer 'Test Audio Mixer' 10",
        "balance mixer 'Test Audio Balance Mixer' 10",
        "matrix mixer 'Test Audio Matrix Mixer' 10 unmuted",
        "separator",
    };
    return rows;
}

class DebugViewTest : public ::testing::Test {
protected:
    DebugViewTest() {
        // A screen tall enough for the whole gallery, so that every row can
        // be reached with the pointer.
        shell().setFullScreenSize({1920, 3952});
        shell().setPanelRect(xui::EdgeRect{0, 3952, 1920, 4000});
        shell().setDpi(96);
        shell().setCurrentProcessId(kOwnPid);
        shell().setForegroundProcessId(kOwnPid);
    }
    ~DebugViewTest() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    static constexpr std::uint32_t kOwnPid = 4242;

    xui::headless::FakeShell& shell() { return world.session->fakeShell(); }

    void makeWindow() {
        window = testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
        world.session->runUntilIdle();
    }

    // A tray description without devices, as the agent sends it.
    void describeNoDevices() {
        window->applyComponentsList(SystemTray{});
        world.session->runUntilIdle();
    }

    // The navigation block's "Debug Gallery" button, or nullptr.
    std::shared_ptr<ButtonControl> galleryButton() {
        for (const auto& child : children(areaChild(window->mainView()->footerPanel()))) {
            auto button = std::dynamic_pointer_cast<ButtonControl>(child);
            if (button && button->Text() == u"Debug Gallery") return button;
        }
        return nullptr;
    }

    // What the window shows now.
    std::shared_ptr<xui::UIElement> shown() {
        const auto grid = window->contentGrid();
        if (!grid || grid->Children().Size() != 1) return nullptr;
        return grid->Children().GetAt(0);
    }

    xui::Rect clientArea() {
        const auto* surface = world.session->surfaceOf(*window);
        const double scale = surface->scale();
        return xui::Rect(0, 0, surface->bounds().Width / scale, surface->bounds().Height / scale);
    }

    // A left click in the middle of `element`, which must be on screen.
    void clickOn(const std::shared_ptr<xui::UIElement>& element) {
        ASSERT_TRUE(element);
        window->UpdateLayout();
        const xui::Rect bounds = element->BoundsInRoot();
        const xui::Rect client = clientArea();
        ASSERT_TRUE(bounds.Width > 0 && bounds.X >= client.X && bounds.Y >= client.Y &&
                    bounds.X + bounds.Width <= client.X + client.Width + 0.5 &&
                    bounds.Y + bounds.Height <= client.Y + client.Height + 0.5)
            << "not on screen\n"
            << xui::headless::DumpTree(*window->contentGrid());
        world.session->click(*window, xui::headless::CenterOf(*element));
    }

    // The mouse's back button (the first extra button) pressed over the
    // middle of what the window shows.
    void mouseBack() {
        window->UpdateLayout();
        const xui::Rect client = clientArea();
        world.session->click(*window, xui::Point{client.Width / 2, client.Height / 2}, xui::PointerButton::XButton1);
        world.session->runUntilIdle();
    }

    // The back chevron of a sub view.
    static std::shared_ptr<IconButtonControl> backButtonOf(const std::shared_ptr<xui::UIElement>& shownView) {
        auto view = std::dynamic_pointer_cast<ViewPresenter>(shownView);
        if (!view) return nullptr;
        auto header = std::dynamic_pointer_cast<xui::Grid>(areaChild(view->headerPanel()));
        if (!header || header->Children().Size() == 0) return nullptr;
        return std::dynamic_pointer_cast<IconButtonControl>(header->Children().GetAt(0));
    }

    // Shows the window on the main view and clicks "Debug Gallery"; the
    // gallery's view (its presenter) is on screen afterwards.
    std::shared_ptr<ViewPresenter> openGallery() {
        window->showWindow(true);
        world.session->runUntilIdle();
        const auto button = galleryButton();
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        clickOn(button);
        world.session->runUntilIdle();
        return std::dynamic_pointer_cast<ViewPresenter>(shown());
    }

    // The gallery panel of a gallery view.
    static std::vector<std::shared_ptr<xui::UIElement>> rowsOf(const std::shared_ptr<ViewPresenter>& view) {
        return children(areaChild(view->contentPanel()));
    }

    template <class T>
    static std::shared_ptr<T> row(const std::vector<std::shared_ptr<xui::UIElement>>& rows, std::size_t index) {
        return index < rows.size() ? std::dynamic_pointer_cast<T>(rows[index]) : nullptr;
    }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
    std::shared_ptr<MainWindow> window;
};

// ---------------------------------------------------------------------------
// What the gallery holds

TEST_F(DebugViewTest, GalleryHoldsEveryControlAndBadgeInOrderWithItsTestValues) {
    makeWindow();
    LogCapture log;
    const auto gallery = window->createDebugView();
    ASSERT_TRUE(gallery);
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(gallery);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Orientation(), xui::Orientation::Vertical);

    std::vector<std::string> rows;
    for (const auto& child : children(panel)) rows.push_back(describe(child));
    EXPECT_EQ(rows, expectedRows());

    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), testing::info("Creating debug view."));
    EXPECT_EQ(lines.back(), testing::info("Debug view created."));
}

TEST_F(DebugViewTest, OnlyTheTestListIsRegisteredAndItIsBuiltLikeAnyList) {
    makeWindow();
    const std::size_t before = window->controlManager().size();
    const auto gallery = window->createDebugView();
    ASSERT_TRUE(gallery);

    // Registered: the list button, the list view's header and its 4 items;
    // none of the gallery's own elements.
    EXPECT_EQ(window->controlManager().size(), before + 6);
    const auto rows = children(gallery);
    ASSERT_EQ(rows.size(), kGalleryRows);
    EXPECT_EQ(rows[5], window->controlManager().getControl(std::string(kListId) + "_button"));
    EXPECT_TRUE(window->controlManager().getControl(std::string(kListId) + "_header"));

    // The list view: its header names the list, its items the four kinds of
    // connection, each under the id of its value.
    ASSERT_TRUE(window->viewManager().hasView(kListId));
    auto view = std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView(kListId));
    ASSERT_TRUE(view);
    const auto items = children(areaChild(view->contentPanel()));
    const std::vector<std::string> values = {"USB", "WIRELESS", "BLUETOOTH", "BLE"};
    ASSERT_EQ(items.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(items[i], window->controlManager().getControl(views::listItemId(kListId, values[i]))) << values[i];
        auto item = std::dynamic_pointer_cast<ListItem>(items[i]);
        ASSERT_TRUE(item) << values[i];
        EXPECT_EQ(item->value(), values[i]);
        ASSERT_TRUE(item->render()) << values[i];
        EXPECT_EQ(utf8(item->render()->Text()), values[i]);
    }
    auto header = window->controlManager().getControl<LabelControl>(std::string(kListId) + "_header");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Label(), u"Connection Type");
}

// ---------------------------------------------------------------------------
// The way in from the main view

TEST_F(DebugViewTest, MainViewOffersTheGalleryOnlyWhileTheFlagIsOn) {
    for (const bool flag : {false, true}) {
        FeatureFlags flags({{"sys_tray_debug_enabled", flag}});
        LogCapture log;
        makeWindow();
        describeNoDevices();
        EXPECT_EQ(galleryButton() != nullptr, flag) << flag;
        EXPECT_EQ(log.contains(testing::info("Creating debug view.")), flag) << flag;
        EXPECT_EQ(window->viewManager().hasView(kListId), flag) << flag;
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }
}

TEST_F(DebugViewTest, TheGalleryButtonShowsTheGalleryBesideTheViewManagerAndBackReturnsToTheMainView) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    makeWindow();
    describeNoDevices();
    const auto view = openGallery();
    ASSERT_TRUE(view) << xui::headless::DumpTree(*window->contentGrid());
    EXPECT_EQ(rowsOf(view).size(), kGalleryRows);

    // Header: the back button, then a centred "Debug Gallery".
    auto header = std::dynamic_pointer_cast<xui::Grid>(areaChild(view->headerPanel()));
    ASSERT_TRUE(header);
    ASSERT_EQ(header->Children().Size(), 2u);
    const auto back = std::dynamic_pointer_cast<IconButtonControl>(header->Children().GetAt(0));
    ASSERT_TRUE(back);
    auto title = std::dynamic_pointer_cast<LabelControl>(header->Children().GetAt(1));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Label(), u"Debug Gallery");
    EXPECT_EQ(title->alignmentPanel()->HorizontalAlignment(), xui::HorizontalAlignment::Center);
    EXPECT_EQ(view->footerPanel()->Children().Size(), 0u);

    // The view manager still has the main view on screen.
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    EXPECT_TRUE(window->isShown());

    // Back (the mouse's back button) goes to the main view.
    mouseBack();
    EXPECT_EQ(shown(), window->mainView());
    EXPECT_TRUE(window->isShown());

    // Escape in the gallery hides the window: for the view manager the main
    // view is on screen.
    const auto again = openGallery();
    ASSERT_TRUE(again);
    world.session->keyDown(*window, static_cast<std::int32_t>(xui::VirtualKey::Escape));
    world.session->runUntilIdle();
    EXPECT_FALSE(window->isShown());
}

TEST_F(DebugViewTest, LeavingTheTestListGoesToTheMainViewNotTheGallery) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    makeWindow();
    describeNoDevices();
    ASSERT_TRUE(openGallery());

    // What the list button's click does: the list view goes onto the view
    // manager's history, above the main view.
    ASSERT_TRUE(window->viewManager().pushView(kListId));
    world.session->runUntilIdle();
    EXPECT_EQ(shown(), window->viewManager().getView(kListId));

    mouseBack();
    EXPECT_EQ(shown(), window->mainView());
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
}

// The back chevron of a sub view lies under the header, which shares its
// grid cell and spans the row: the header's empty area must let the click
// through to the chevron.
TEST_F(DebugViewTest, TheBackChevronTakesAClickAndReturnsToTheMainView) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    makeWindow();
    describeNoDevices();
    ASSERT_TRUE(openGallery());
    const auto back = backButtonOf(shown());
    ASSERT_TRUE(back);
    window->UpdateLayout();
    const xui::UIElement* hit = xui::HitTest(*window->contentGrid()->VisualRoot(), xui::headless::CenterOf(*back));
    EXPECT_TRUE(hit != nullptr && (hit == back.get() || back->IsAncestorOf(*hit)))
        << (hit ? utf8(hit->GetRuntimeClassName()) : std::string("nothing")) << " takes the click";
    clickOn(back);
    world.session->runUntilIdle();
    EXPECT_EQ(shown(), window->mainView());
}

// ---------------------------------------------------------------------------
// What the gallery's controls do

TEST_F(DebugViewTest, TheBatterySliderAndChargingToggleDriveBothBatteryBadges) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    makeWindow();
    describeNoDevices();
    const auto view = openGallery();
    ASSERT_TRUE(view);
    const auto rows = rowsOf(view);
    ASSERT_EQ(rows.size(), kGalleryRows);

    std::vector<std::shared_ptr<BatteryStatus>> batteries;
    for (const std::size_t index : {17u, 18u}) {
        auto label = row<LabelControl>(rows, index);
        ASSERT_TRUE(label) << index;
        ASSERT_EQ(label->badgePanel()->Children().Size(), 1u);
        batteries.push_back(std::dynamic_pointer_cast<BatteryStatus>(label->badgePanel()->Children().GetAt(0)));
        ASSERT_TRUE(batteries.back()) << index;
    }
    const auto percentage = row<SliderControl>(rows, 19);
    const auto charging = row<ToggleControl>(rows, 20);
    ASSERT_TRUE(percentage && charging);
    const auto expectBoth = [&](const char* when, double value, const std::u16string& text,
                                const std::u16string& image) {
        for (const auto& battery : batteries) {
            EXPECT_EQ(battery->Value(), value) << when;
            EXPECT_EQ(battery->levelElement()->Text(), text) << when;
            const auto uri = battery->image()->UriSource();
            ASSERT_TRUE(uri) << when;
            // The light theme shows the "_dark" files of the battery badge.
            EXPECT_EQ(uri->RawUri(), u"ms-appx:///" + image + u"_dark.png") << when;
        }
    };
    expectBoth("at first", 0, u"0%", u"battery_0");

    // The user drags the slider's thumb to three quarters of its track.
    window->UpdateLayout();
    const auto slider = percentage->slider();
    ASSERT_TRUE(slider);
    const xui::Rect track = slider->TrackRect();
    const xui::Point from = slider->ThumbCenter();
    const xui::Point to{track.X + track.Width * 0.76, from.Y};
    const xui::Matrix toRoot = slider->TransformToRoot();
    ASSERT_TRUE(clientArea().Contains(toRoot.Transform(from))) << xui::headless::DumpTree(*window->contentGrid());
    world.session->drag(*window, toRoot.Transform(from), toRoot.Transform(to), 6);
    const double dragged = percentage->Value();
    EXPECT_GE(dragged, 70);
    EXPECT_LE(dragged, 80);
    EXPECT_EQ(dragged, std::floor(dragged)) << "a step of 1 keeps the value whole";
    const std::u16string level = utils::string::utf8ToUtf16(std::to_string(static_cast<int>(dragged)) + "%");
    expectBoth("after the drag", dragged, level, dragged >= 75 ? u"battery_75" : u"battery_50");

    // The charging toggle switches both to the charging image and back.
    clickOn(charging->toggleSwitch());
    EXPECT_TRUE(charging->Value());
    for (const auto& battery : batteries) EXPECT_TRUE(battery->IsCharging());
    expectBoth("charging", dragged, level, u"battery_charging");
    clickOn(charging->toggleSwitch());
    EXPECT_FALSE(charging->Value());
    for (const auto& battery : batteries) EXPECT_FALSE(battery->IsCharging());
    expectBoth("no longer charging", dragged, level, dragged >= 75 ? u"battery_75" : u"battery_50");

    // The other sliders and toggles are not linked to the badges.
    const auto plain = row<SliderControl>(rows, 22);
    const auto off = row<ToggleControl>(rows, 26);
    ASSERT_TRUE(plain && off);
    plain->slider()->Value(12);
    clickOn(off->toggleSwitch());
    EXPECT_TRUE(off->Value());
    expectBoth("after the other controls", dragged, level, dragged >= 75 ? u"battery_75" : u"battery_50");
}

// ---------------------------------------------------------------------------
// Rebuilds

TEST_F(DebugViewTest, RebuildsAndReopeningsLeaveTheRegistriesAndTheWindowWhereOneLeavesThem) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    makeWindow();
    describeNoDevices();
    const std::size_t controls = window->controlManager().size();

    // Every full description builds a new gallery and a new button for it;
    // the ones before are let go.
    std::weak_ptr<ButtonControl> first = galleryButton();
    ASSERT_FALSE(first.expired());
    for (int i = 0; i < 50; ++i) describeNoDevices();
    EXPECT_EQ(window->controlManager().size(), controls);
    EXPECT_TRUE(window->viewManager().hasView(kListId));
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(galleryButton());

    // Opened, left and opened again, it shows the newest gallery each time,
    // in one piece.
    std::weak_ptr<ViewPresenter> previous;
    for (int i = 0; i < 3; ++i) {
        const auto view = openGallery();
        ASSERT_TRUE(view) << "opening " << i << "\n" << xui::headless::DumpTree(*window->contentGrid());
        EXPECT_EQ(rowsOf(view).size(), kGalleryRows);
        EXPECT_NE(view, previous.lock());
        previous = view;
        mouseBack();
        ASSERT_EQ(shown(), window->mainView());
    }
    // A gallery left behind is not kept alive by the window.
    EXPECT_TRUE(previous.expired());
}

}  // namespace
}  // namespace quor::system_tray
