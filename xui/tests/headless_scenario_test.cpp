// A small window driven end to end on the headless backend: a panel with a
// title, a slider and a button, used by injected pointer and key input as a
// user would, with a ValueChanged handler that corrects values the way the
// tray's slider does.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/image.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/window.h"

namespace {

using xui::Point;

class ScenarioTest : public ::testing::Test {
protected:
    ScenarioTest() {
        window = std::make_shared<xui::Window>();
        window->Title(u"Scenario");
        window->AppWindow()->MoveAndResize(xui::RectInt32{1570, 900, 350, 140});

        panel = std::make_shared<xui::StackPanel>();
        panel->Name(u"panel");
        panel->Padding(xui::Thickness{10, 10, 10, 10});
        panel->Spacing(8);
        title = std::make_shared<xui::TextBlock>();
        title->Text(u"Volume");
        slider = std::make_shared<xui::Slider>();
        slider->Name(u"volume");
        button = std::make_shared<xui::Button>();
        button->Name(u"apply");
        button->Content(xui::box_value(u"Apply"));
        panel->Children().Append(title);
        panel->Children().Append(slider);
        panel->Children().Append(button);
        window->Content(panel);

        // The user may leave the slider between 20 and 80, on steps of 10.
        slider->ValueChanged([this](auto&&, const xui::RangeBaseValueChangedEventArgs& args) {
            double v = args.NewValue();
            double settled = std::clamp(std::round(v / 10) * 10, 20.0, 80.0);
            if (settled != v) {
                slider->Value(settled);
                return;
            }
            reported.push_back(v);
        });
        button->Click([this](auto&&, auto&&) { applied.push_back(slider->Value()); });
        window->Activate();
        session->runUntilIdle();
    }

    Point AlongTrack(double fraction) {
        xui::Rect bounds = slider->BoundsInRoot();
        xui::Rect track = slider->TrackRect();
        return Point{bounds.X + track.X + fraction * track.Width, bounds.Y + track.Y};
    }

    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::StackPanel> panel;
    std::shared_ptr<xui::TextBlock> title;
    std::shared_ptr<xui::Slider> slider;
    std::shared_ptr<xui::Button> button;
    std::vector<double> reported;
    std::vector<double> applied;
};

TEST_F(ScenarioTest, TheUserDragsTheSliderAndClicksTheButton) {
    EXPECT_EQ(xui::headless::DumpTree(*panel),
              "StackPanel #panel [0,0 350x140]\n"
              "  TextBlock [10,10 330x17.5] Text=\"Volume\"\n"
              "  Slider #volume [10,35.5 330x32] Value=0 Minimum=0 Maximum=100\n"
              "  Button #apply [10,75.5 59x30.5] Content=\"Apply\"\n"
              "    TextBlock [22,81.5 35x17.5] Text=\"Apply\"\n");

    // A press at a third of the track asks for 33 (on the slider's steps of
    // 1); the handler settles it on 30.
    session->pointerDown(*window, AlongTrack(0.333));
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(slider->Value(), 30);
    // Dragging on to 95 % ends at the upper limit 80.
    for (double f : {0.5, 0.71, 0.95}) session->pointerMove(*window, AlongTrack(f));
    session->pointerUp(*window, AlongTrack(0.95));
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_EQ(slider->Value(), 80);
    EXPECT_EQ(reported, (std::vector<double>{30, 50, 70, 80}));

    // The slider has the focus from the drag; Left steps down by 1 and the
    // handler settles 79 back on 80; Home asks for 0 and gets 20.
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Left));
    EXPECT_EQ(slider->Value(), 80);
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Home));
    EXPECT_EQ(slider->Value(), 20);

    session->click(*window, xui::headless::CenterOf(*button));
    EXPECT_EQ(applied, (std::vector<double>{20}));
    // The button has the focus now: Space clicks it again.
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Space));
    EXPECT_EQ(applied, (std::vector<double>{20, 20}));

    // A click while the button takes no input reaches nothing. The panel
    // has no background, so the press passes through its empty area too;
    // once it has one (even a transparent one) the panel takes it.
    std::vector<std::string> panelPresses;
    panel->PointerPressed([&](auto&&, const xui::PointerRoutedEventArgs& args) {
        panelPresses.push_back(args.OriginalSource() == panel ? "panel" : "other");
    });
    button->IsHitTestVisible(false);
    session->click(*window, xui::headless::CenterOf(*button));
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_TRUE(panelPresses.empty());
    panel->Background(std::make_shared<xui::SolidColorBrush>(xui::Colors::Transparent));
    session->click(*window, xui::headless::CenterOf(*button));
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(panelPresses, (std::vector<std::string>{"panel"}));

    EXPECT_EQ(xui::headless::DumpTree(*panel),
              "StackPanel #panel [0,0 350x140]\n"
              "  TextBlock [10,10 330x17.5] Text=\"Volume\"\n"
              "  Slider #volume [10,35.5 330x32] Value=20 Minimum=0 Maximum=100\n"
              "  Button #apply [10,75.5 59x30.5] Content=\"Apply\" no-hit-test\n"
              "    TextBlock [22,81.5 35x17.5] Text=\"Apply\"\n");
}

TEST_F(ScenarioTest, TheDumpNamesIconsAndStates) {
    auto icon = std::make_shared<xui::BitmapIcon>();
    icon->UriSource(std::make_shared<xui::Uri>(u"ms-appx:///chevron_left.png"));
    auto toggle = std::make_shared<xui::ToggleSwitch>();
    toggle->IsOn(true);
    toggle->IsEnabled(false);
    auto row = std::make_shared<xui::StackPanel>();
    row->Orientation(xui::Orientation::Horizontal);
    row->Visibility(xui::Visibility::Collapsed);
    row->Children().Append(icon);
    row->Children().Append(toggle);
    std::string dump = xui::headless::DumpTree(*row);
    EXPECT_NE(dump.find("BitmapIcon [0,0 0x0] UriSource=\"ms-appx:///chevron_left.png\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("ToggleSwitch [0,0 0x0] IsOn=true disabled"), std::string::npos) << dump;
    EXPECT_EQ(dump.rfind("StackPanel [0,0 0x0] collapsed\n", 0), 0u) << dump;
}

TEST_F(ScenarioTest, AChangeOfTheSliderRepaintsOnlyItsArea) {
    auto* surface = session->surfaceOf(*window);
    xui::RecordingDrawingContext context;
    surface->paint(context);
    surface->takeInvalidated();

    slider->Value(50);
    session->runUntilIdle();
    auto areas = surface->takeInvalidated();
    ASSERT_FALSE(areas.empty());
    xui::Rect sliderBounds = slider->BoundsInRoot();
    for (const xui::Rect& area : areas) {
        EXPECT_GE(area.X, sliderBounds.X - 0.01);
        EXPECT_GE(area.Y, sliderBounds.Y - 0.01);
        EXPECT_LE(area.Right(), sliderBounds.Right() + 0.01);
        EXPECT_LE(area.Bottom(), sliderBounds.Bottom() + 0.01);
    }
}

TEST_F(ScenarioTest, TheWindowFollowsTheDesktopsDpi) {
    session->fakeShell().setDpi(192);  // twice as many pixels per DIP
    session->surfaceOf(*window)->moveByDesktop(xui::RectInt32{1220, 760, 700, 280});
    session->runUntilIdle();
    EXPECT_DOUBLE_EQ(panel->ActualWidth(), 350);
    EXPECT_DOUBLE_EQ(slider->ActualWidth(), 330);
    session->click(*window, xui::headless::CenterOf(*button));
    EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
