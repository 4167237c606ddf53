// Views taller than the window on the headless backend, on a 1920 x 1080
// screen (the window may take 540 px of it): the sample headset's view and
// the debug gallery scroll, each of their controls can be scrolled into view
// by the wheel and clicked, and the clicks reach a real test agent; the wheel
// over a slider scrolls and sends nothing; the page keys scroll from the
// window's root; the window keeps its size and place; another view starts at
// the top while the same view, updated or rebuilt, keeps its place; the bar
// at rest stays clear of every control. A view that fits is left as it was.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "support/agent_process.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/input.h"
#include "xui/scrolling.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using protocol::system_tray::Control_QueuedUpdate;
using protocol::system_tray::SystemTray;
using testing::Configuration;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::ParseText;

constexpr const char* kHeadset = "headset-7f3a21";
constexpr const char* kMouse = "mouse-19c2e0";
constexpr double kWindowHeight = 540;  // half of 1080

std::string sampleText() {
    std::ifstream file(QUOR_TRAY_SOURCE_DIR "/../../tests/e2e_window/data/three_devices.txtpb");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool within(const xui::UIElement* hit, const xui::UIElement& element) {
    return hit != nullptr && (hit == &element || element.IsAncestorOf(*hit));
}

// Every element under `root` (itself included) that takes a user's click or
// drag, in tree order.
void collectInteractive(xui::UIElement& root, std::vector<xui::UIElement*>& found) {
    if (dynamic_cast<xui::Slider*>(&root) != nullptr || dynamic_cast<xui::ToggleSwitch*>(&root) != nullptr ||
        dynamic_cast<xui::ButtonBase*>(&root) != nullptr) {
        found.push_back(&root);
        return;
    }
    for (std::uint32_t i = 0; i < root.VisualChildrenCount(); ++i) {
        if (xui::UIElement* child = root.VisualChildAt(i)) collectInteractive(*child, found);
    }
}

class ViewsScrollTest : public ::testing::Test {
protected:
    ViewsScrollTest() {
        // As Xvfb's screen: no panel, the whole height available.
        world.session->fakeShell().setFullScreenSize({1920, 1080});
        world.session->fakeShell().setPanelRect(xui::EdgeRect{0, 1080, 1920, 1080});
    }
    void TearDown() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    void makeWindow() { window = testing::MakeLoadedWindow(testing::AgentWindowOptions(sessions)); }

    // The window connected to the agent, described by the sample, shown.
    void open() {
        makeWindow();
        ASSERT_TRUE(agent.ready());
        ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
        agent.waitReceived(7, 1);  // the start sequence
        window->applyComponentsList(ParseText<SystemTray>(sampleText()));
        window->showWindow(true);
        settle();
    }

    void settle() {
        world.session->runUntilIdle();
        window->UpdateLayout();
    }
    xui::ScrollViewer& scroller() { return *window->viewScroller(); }
    double offset() { return scroller().VerticalOffset(); }
    double viewportHeight() { return window->ClientSize().Height; }
    void wheel(xui::Point at, int delta) { world.session->wheel(*window, at, delta); }
    void key(xui::VirtualKey k) { world.session->keyDown(*window, static_cast<std::int32_t>(k)); }
    void click(xui::Point at) {
        world.session->click(*window, at);
        settle();
    }
    xui::UIElement* hit(xui::Point at) { return xui::HitTest(*window->Content(), at); }

    bool shown(const xui::UIElement& element) {
        const xui::Rect r = element.BoundsInRoot();
        return r.Y >= 0 && r.Bottom() <= viewportHeight() + 0.01;
    }
    // Wheel notches over the window's left margin (where no control is)
    // until `element` is wholly in sight.
    bool scrollIntoView(const xui::UIElement& element) {
        for (int i = 0; i < 200; ++i) {
            settle();
            if (shown(element)) return true;
            wheel(xui::Point{2, viewportHeight() / 2}, element.BoundsInRoot().Y < 0 ? 120 : -120);
        }
        return false;
    }
    // Where a click works the element: a slider at 15 % of its track (no
    // control of the samples rests there), anything else at its centre.
    static xui::Point clickPoint(const xui::UIElement& element) {
        if (dynamic_cast<const xui::Slider*>(&element) != nullptr) return xui::headless::PointIn(element, 0.15, 0.5);
        return xui::headless::CenterOf(element);
    }

    // The ids of every update the agent has received, once `count` have come.
    std::set<std::string> idsReceived(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::set<std::string> ids;
        world.pumpUntil(
            [&] {
                ids.clear();
                for (const auto& r : agent.received()) {
                    if (r.route() != "SET /system_tray/update") continue;
                    const auto queued = r.payload<Control_QueuedUpdate>();
                    for (const auto& [id, update] : queued.updates()) ids.insert(id);
                }
                return ids.size() >= count;
            },
            limit);
        return ids;
    }

    // The content of the view on screen, whose rows the user scrolls through.
    std::shared_ptr<xui::Grid> contentArea() {
        auto presenter = std::dynamic_pointer_cast<ViewPresenter>(window->contentGrid()->Children().GetAt(0));
        return presenter ? presenter->contentPanel() : nullptr;
    }

    // Every element of the view on screen that takes input lies left of the
    // bar's strip at rest.
    void expectBarClearOfControls() {
        const xui::Rect strip = scroller().VerticalScrollBar()->BoundsInRoot();
        ASSERT_FALSE(strip.IsEmpty());
        ASSERT_FALSE(scroller().VerticalScrollBar()->IsExpanded());
        std::vector<xui::UIElement*> all;
        collectInteractive(*window->contentGrid(), all);
        for (const xui::UIElement* element : all) {
            EXPECT_LE(element->BoundsInRoot().Right(), strip.X) << xui::headless::DumpTree(*element);
        }
    }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
    e2e::AgentProcess agent;
    std::shared_ptr<MainWindow> window;
};

// The headset's view is taller than the window: its last control starts
// out of sight. The wheel brings each control in, and a click on each
// reaches the agent under the control's id; the list's button opens its view
// and an entry there is sent too. The window stays where it was.
TEST_F(ViewsScrollTest, EveryControlOfTheHeadsetCanBeScrolledIntoViewAndClicked) {
    open();
    ASSERT_TRUE(window->viewManager().pushView(kHeadset));
    settle();
    const xui::RectInt32 placed = world.session->surfaceOf(*window)->bounds();
    EXPECT_EQ(placed.Height, kWindowHeight);
    EXPECT_EQ(placed.Width, 350);
    EXPECT_GT(scroller().ExtentHeight(), kWindowHeight);
    EXPECT_DOUBLE_EQ(offset(), 0);
    auto list = window->controlManager().getControl<ButtonControl>(std::string(kHeadset) + "/eq");
    ASSERT_TRUE(list);
    EXPECT_FALSE(shown(*list)) << "the last control is out of sight at first";
    expectBarClearOfControls();

    const std::vector<std::string> controls = {"/power", "/volume", "/balance", "/mic", "/sidetone", "/anc"};
    std::size_t clicks = 0;
    for (const std::string& suffix : controls) {
        auto control = window->controlManager().getControl(kHeadset + suffix);
        ASSERT_TRUE(control) << suffix;
        std::vector<xui::UIElement*> parts;
        collectInteractive(*control, parts);
        ASSERT_FALSE(parts.empty()) << suffix;
        for (xui::UIElement* part : parts) {
            ASSERT_TRUE(scrollIntoView(*part)) << suffix;
            const xui::Point at = clickPoint(*part);
            ASSERT_TRUE(within(hit(at), *part)) << suffix << " is not under the pointer at " << at.Y;
            click(at);
            ++clicks;
        }
    }
    // The audio matrix mixer reports its level and its mute under their ids.
    const std::set<std::string> expected = {"headset-7f3a21/power",     "headset-7f3a21/volume",
                                            "headset-7f3a21/balance",   "headset-7f3a21/mic/level",
                                            "headset-7f3a21/mic/mute",  "headset-7f3a21/sidetone",
                                            "headset-7f3a21/anc"};
    EXPECT_EQ(clicks, expected.size());
    EXPECT_EQ(idsReceived(expected.size()), expected);

    // The last control: scrolled in, it opens its list; an entry is sent.
    ASSERT_TRUE(scrollIntoView(*list->button()));
    EXPECT_GT(offset(), 0);
    EXPECT_EQ(world.session->surfaceOf(*window)->bounds(), placed) << "scrolling moved or resized the window";
    click(xui::headless::CenterOf(*list->button()));
    ASSERT_EQ(window->viewManager().currentViewName(), std::string(kHeadset) + "/eq");
    EXPECT_DOUBLE_EQ(offset(), 0) << "another view starts at its top";
    auto voice = window->controlManager().getControl(views::listItemId(std::string(kHeadset) + "/eq", "voice"));
    ASSERT_TRUE(voice);
    click(xui::headless::CenterOf(*voice));
    std::set<std::string> all = expected;
    all.insert("headset-7f3a21/eq");
    EXPECT_EQ(idsReceived(all.size()), all);
}

// Scrolling past the sliders of an overflowing view changes none of them and
// sends nothing; in a view that fits the wheel still sets a slider, as ever.
TEST_F(ViewsScrollTest, TheWheelOverASliderScrollsAnOverflowingViewAndSendsNothing) {
    open();
    ASSERT_TRUE(window->viewManager().pushView(kHeadset));
    settle();
    std::vector<xui::UIElement*> sliders;
    collectInteractive(*window->contentGrid(), sliders);
    std::erase_if(sliders, [](xui::UIElement* e) { return dynamic_cast<xui::Slider*>(e) == nullptr; });
    ASSERT_EQ(sliders.size(), 4u);  // volume, balance, microphone, sidetone
    std::vector<double> before;
    for (xui::UIElement* slider : sliders) before.push_back(static_cast<xui::Slider*>(slider)->Value());

    int scrolled = 0;
    for (int direction : {-1, 1}) {
        for (int notch = 0; notch < 12; ++notch) {
            // Over whichever slider is in sight.
            for (xui::UIElement* slider : sliders) {
                if (!shown(*slider)) continue;
                const double was = offset();
                wheel(xui::headless::CenterOf(*slider), 120 * direction);
                settle();
                if (offset() != was) ++scrolled;
                break;
            }
        }
    }
    EXPECT_GT(scrolled, 1);
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        EXPECT_EQ(static_cast<xui::Slider*>(sliders[i])->Value(), before[i]) << i;
    }
    world.pumpFor(600ms);
    for (const auto& r : agent.received()) EXPECT_NE(r.route(), "SET /system_tray/update") << r.text;

    // The mouse's view fits: no scrolling, no bar, the wheel sets its slider.
    window->viewManager().setPreviousView(false);
    ASSERT_TRUE(window->viewManager().pushView(kMouse));
    settle();
    EXPECT_DOUBLE_EQ(scroller().ScrollableHeight(), 0);
    EXPECT_TRUE(scroller().VerticalScrollBar()->BoundsInRoot().IsEmpty());
    auto dpi = window->controlManager().getControl<SliderControl>(std::string(kMouse) + "/dpi");
    ASSERT_TRUE(dpi);
    const double value = dpi->Value();
    wheel(xui::headless::CenterOf(*dpi->slider()), 120);
    EXPECT_GT(dpi->Value(), value);
    EXPECT_DOUBLE_EQ(offset(), 0);
    EXPECT_EQ(idsReceived(1), (std::set<std::string>{std::string(kMouse) + "/dpi"}));
}

// Every row of the debug gallery (about three windows of it) comes into view
// by the wheel and takes a click where it is: buttons click, switches flip,
// sliders move. A row without a control that takes input (a label, a badge,
// a separator, the test list's button, which the gallery leaves disabled)
// takes the click without effect, and the gallery stays on screen.
TEST_F(ViewsScrollTest, EveryRowOfTheDebugGalleryCanBeScrolledIntoViewAndClicked) {
    FeatureFlags flags({{"sys_tray_debug_enabled", true}});
    open();
    std::shared_ptr<ButtonControl> entry;
    if (auto footer = window->mainView()->footerPanel(); footer && footer->Children().Size() == 1) {
        auto navigation = std::dynamic_pointer_cast<xui::Panel>(footer->Children().GetAt(0));
        for (const auto& child : navigation->Children()) {
            auto button = std::dynamic_pointer_cast<ButtonControl>(child);
            if (button && button->Text() == u"Debug Gallery") entry = button;
        }
    }
    ASSERT_TRUE(entry) << "no way into the gallery";
    click(xui::headless::CenterOf(*entry->button()));
    auto area = contentArea();
    ASSERT_TRUE(area && area->Children().Size() == 1);
    auto gallery = std::dynamic_pointer_cast<xui::Panel>(area->Children().GetAt(0));
    ASSERT_TRUE(gallery);
    EXPECT_GT(scroller().ExtentHeight(), 2 * kWindowHeight);
    EXPECT_DOUBLE_EQ(offset(), 0);
    expectBarClearOfControls();

    std::size_t rows = 0, worked = 0;
    for (const auto& row : gallery->Children()) {
        ++rows;
        std::vector<xui::UIElement*> parts;
        collectInteractive(*row, parts);
        std::erase_if(parts, [](xui::UIElement* e) { return !xui::detail::AcceptsUserInput(*e); });
        xui::UIElement& target = parts.empty() ? *row : *parts.front();
        ASSERT_TRUE(scrollIntoView(target)) << "row " << rows;
        const xui::Point at = clickPoint(target);
        if (!parts.empty()) {
            ASSERT_TRUE(within(hit(at), target)) << "row " << rows << " is not under the pointer";
        }
        int clicked = 0;
        auto* button = dynamic_cast<xui::ButtonBase*>(&target);
        xui::event_token token{};
        if (button != nullptr) token = button->Click([&](auto&&, auto&&) { ++clicked; });
        auto* slider = dynamic_cast<xui::Slider*>(&target);
        auto* toggle = dynamic_cast<xui::ToggleSwitch*>(&target);
        const double value = slider != nullptr ? slider->Value() : 0;
        const bool on = toggle != nullptr && toggle->IsOn();
        click(at);
        if (button != nullptr) {
            EXPECT_EQ(clicked, 1) << "row " << rows;
            button->Click(token);
        }
        if (slider != nullptr) {
            EXPECT_NE(slider->Value(), value) << "row " << rows;
        }
        if (toggle != nullptr) {
            EXPECT_NE(toggle->IsOn(), on) << "row " << rows;
        }
        if (!parts.empty()) ++worked;
        ASSERT_EQ(contentArea(), area) << "row " << rows << " left the gallery";
    }
    EXPECT_EQ(rows, 33u);
    EXPECT_GE(worked, 11u);
}

// Where a view is scrolled to: the page keys move it from the window's root
// (nothing focused); a partial update and a description that keeps the view
// keep the place (clamped); another view, going back, and showing the
// window again start at the top; a list rebuilt on screen keeps its place.
TEST_F(ViewsScrollTest, ANewViewStartsAtTheTopAndAnUpdatedOneKeepsItsPlace) {
    open();
    ASSERT_TRUE(window->viewManager().pushView(kHeadset));
    settle();
    ASSERT_EQ(window->Input().FocusedElement(), nullptr);
    // End stops at the whole pixel that shows the last line whole.
    key(xui::VirtualKey::End);
    const double end = offset();
    EXPECT_DOUBLE_EQ(end, std::ceil(scroller().ScrollableHeight()));
    key(xui::VirtualKey::Home);
    EXPECT_DOUBLE_EQ(offset(), 0);
    key(xui::VirtualKey::PageDown);
    EXPECT_DOUBLE_EQ(offset(), std::min(end, scroller().PageLength()));
    key(xui::VirtualKey::End);

    // A partial update of a control and of a status: the place stays.
    window->applyPartialUpdate(ParseText<protocol::system_tray::SystemTray_Updates>(
        "controls { id: 'headset-7f3a21/sidetone' enabled: true slider { min: 0 max: 100 value: 55 step: 5 steps: 21 "
        "unit: '%' text: 'Sidetone' min_limit: 0 max_limit: 100 } } "
        "statuses { id: 'headset-7f3a21/battery' battery { percentage: 12 } }"));
    settle();
    EXPECT_DOUBLE_EQ(offset(), end);
    // The whole description again (the view is kept): the place stays.
    window->applyComponentsList(ParseText<SystemTray>(sampleText()));
    settle();
    EXPECT_EQ(window->viewManager().currentViewName(), kHeadset);
    EXPECT_DOUBLE_EQ(offset(), end);
    // The same view grown shorter (its list emptied, so its button goes):
    // pulled back to its new end.
    const double extent = scroller().ExtentHeight();
    window->applyPartialUpdate(ParseText<protocol::system_tray::SystemTray_Updates>(
        "controls { id: 'headset-7f3a21/eq' enabled: true list { text: 'Equalizer' } }"));
    settle();
    ASSERT_LT(scroller().ExtentHeight(), extent);
    EXPECT_DOUBLE_EQ(offset(), std::ceil(scroller().ScrollableHeight()));
    window->applyComponentsList(ParseText<SystemTray>(sampleText()));
    settle();

    // Back to the main view and into the headset again: at the top.
    key(xui::VirtualKey::Escape);
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    EXPECT_DOUBLE_EQ(offset(), 0);
    ASSERT_TRUE(window->viewManager().pushView(kHeadset));
    settle();
    EXPECT_DOUBLE_EQ(offset(), 0);
    key(xui::VirtualKey::End);
    EXPECT_GT(offset(), 0);
    // Hidden and shown again: the default view, at the top.
    window->hideWindow();
    window->showWindow(true);
    settle();
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    EXPECT_DOUBLE_EQ(offset(), 0);

    // A long list's view: scrolled, then rebuilt with one entry more while on
    // screen, it stays where it was.
    std::string longList = "devices { device_id: 'dev' display_name: 'Device' controls { id: 'modes' enabled: true "
                           "list { text: 'Modes' selected_value: 'm0' ";
    for (int i = 0; i < 30; ++i) {
        longList += "entries { display_text: 'Mode " + std::to_string(i) + "' value: 'm" + std::to_string(i) + "' } ";
    }
    window->applyComponentsList(ParseText<SystemTray>(longList + "} } }"));
    ASSERT_TRUE(window->viewManager().pushView("modes"));
    settle();
    ASSERT_GT(scroller().ScrollableHeight(), 0);
    key(xui::VirtualKey::PageDown);
    const double page = offset();
    ASSERT_GT(page, 0);
    const auto before = window->viewManager().getView("modes");
    window->applyComponentsList(
        ParseText<SystemTray>(longList + "entries { display_text: 'Mode 30' value: 'm30' } } } }"));
    settle();
    ASSERT_NE(window->viewManager().getView("modes"), before) << "the list was not rebuilt";
    EXPECT_EQ(window->viewManager().currentViewName(), "modes");
    EXPECT_DOUBLE_EQ(offset(), page);
}

}  // namespace
}  // namespace quor::system_tray
