// Windows on the headless backend: the close a Closed handler may refuse,
// activation, the app window's placement in physical pixels and its flags,
// and the content's layout in device-independent pixels.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xui/application.h"
#include "xui/dispatcher.h"
#include "xui/headless.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/window.h"

namespace {

using xui::RectInt32;
using xui::WindowActivationState;

// Each test runs while a HeadlessSession exists on the test's thread. Without one, constructing a
// Window throws, as the last tests show.
class WindowTest : public ::testing::Test {
protected:
    xui::headless::HeadlessSession session;
};

// A Closed handler that sets Handled refuses the close. The window, its surface and its handle
// lookup all stay until a close goes unrefused.
TEST_F(WindowTest, AHandledCloseKeepsTheWindowAndTheNextCloseEndsIt) {
    auto window = std::make_shared<xui::Window>();
    auto handle = window->WindowHandle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(xui::Window::FromHandle(handle), window);
    EXPECT_EQ(xui::detail::OpenWindowCount(), 1u);

    int closedEvents = 0;
    bool hold = true;
    // hold decides refusal. While it is true, every close is handled and the window stays open.
    window->Closed([&](const std::shared_ptr<xui::Object>& sender, const xui::WindowEventArgs& args) {
        EXPECT_EQ(sender, window);
        ++closedEvents;
        if (hold) args.Handled(true);
        window->Close();  // closing again from inside the handler does nothing
    });
    window->Close();
    EXPECT_EQ(closedEvents, 1);
    EXPECT_FALSE(window->IsClosed());
    EXPECT_NE(session->surfaceOf(*window), nullptr);

    hold = false;
    // With hold false, the close completes. The surface goes away, the handle no longer resolves
    // and the open-window count drops to 0.
    window->Close();
    EXPECT_EQ(closedEvents, 2);
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(session->surfaceOf(*window), nullptr);
    EXPECT_EQ(xui::Window::FromHandle(handle), nullptr);
    EXPECT_EQ(xui::detail::OpenWindowCount(), 0u);

    // Once the window is closed for good, both calls are ignored and Closed is not raised a third
    // time.
    window->Close();
    window->Activate();  // logged, nothing happens
    EXPECT_EQ(closedEvents, 2);
}

// The handler refuses only the first desktop request, since closedEvents is 1 only then. The
// second request closes the window.
TEST_F(WindowTest, ACloseRequestOfTheDesktopGoesThroughClosed) {
    auto window = std::make_shared<xui::Window>();
    int closedEvents = 0;
    window->Closed([&](auto&&, const xui::WindowEventArgs& args) {
        ++closedEvents;
        args.Handled(closedEvents == 1);
    });
    session->surfaceOf(*window)->sendCloseRequest();
    EXPECT_FALSE(window->IsClosed());
    // The surface pointer is taken before the closing request. After a close, surfaceOf returns
    // null, but this object lives on until the loop runs.
    auto* surface = session->surfaceOf(*window);
    surface->sendCloseRequest();
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedEvents, 2);
    // Closed for good inside the surface's own call: the surface is hidden
    // at once and destroyed from the loop.
    ASSERT_EQ(session->surfaces().size(), 1u);
    EXPECT_FALSE(surface->isVisible());
    session->runUntilIdle();
    EXPECT_TRUE(session->surfaces().empty());
}

// Activation events are queued and delivered by runUntilIdle. A desktop activation sent straight
// to the surface is delivered at once, which is why no loop run precedes the EXPECT.
TEST_F(WindowTest, ActivationIsReportedAfterTheCallAndMovesBetweenWindows) {
    auto first = std::make_shared<xui::Window>();
    auto second = std::make_shared<xui::Window>();
    std::vector<std::pair<int, WindowActivationState>> events;
    first->Activated([&](auto&&, const xui::WindowActivatedEventArgs& args) {
        events.emplace_back(1, args.WindowActivationState());
    });
    second->Activated([&](auto&&, const xui::WindowActivatedEventArgs& args) {
        events.emplace_back(2, args.WindowActivationState());
    });
    EXPECT_FALSE(first->Visible());
    first->Activate();
    EXPECT_TRUE(first->Visible());
    EXPECT_TRUE(events.empty()) << "activation arrives later, as from a desktop";
    session->runUntilIdle();
    second->Activate();
    session->runUntilIdle();
    session->surfaceOf(*second)->sendActivation(WindowActivationState::PointerActivated);
    // Activating second deactivates first before second reports CodeActivated.
    EXPECT_EQ(events, (std::vector<std::pair<int, WindowActivationState>>{
                          {1, WindowActivationState::CodeActivated},
                          {1, WindowActivationState::Deactivated},
                          {2, WindowActivationState::CodeActivated},
                          {2, WindowActivationState::PointerActivated}}));
    second->AppWindow()->Hide();
    session->runUntilIdle();
    EXPECT_EQ(events.back(), std::make_pair(2, WindowActivationState::Deactivated));
}

// The same AppWindow object is returned on every call and through the window-id lookup. Its
// geometry is in physical pixels and is mirrored by the headless surface.
TEST_F(WindowTest, TheAppWindowPlacesInPhysicalPixelsAndSetsTheSurfacesFlags) {
    auto window = std::make_shared<xui::Window>();
    window->Title(u"Tray");
    auto appWindow = window->AppWindow();
    ASSERT_NE(appWindow, nullptr);
    EXPECT_EQ(appWindow, window->AppWindow());
    EXPECT_EQ(xui::AppWindow::GetFromWindowId(xui::GetWindowIdFromWindow(window->WindowHandle())), appWindow);
    auto* surface = session->surfaceOf(*window);
    EXPECT_EQ(surface->title(), u"Tray");

    appWindow->MoveAndResize(RectInt32{1570, 632, 350, 400});
    EXPECT_EQ(appWindow->Position(), (xui::PointInt32{1570, 632}));
    EXPECT_EQ(appWindow->Size(), (xui::SizeInt32{350, 400}));
    EXPECT_EQ(surface->bounds(), (RectInt32{1570, 632, 350, 400}));
    // Negative width and height are clamped, so {-5, -1} becomes a size of {0, 0}.
    appWindow->MoveAndResize(RectInt32{0, 0, -5, -1});
    EXPECT_EQ(appWindow->Size(), (xui::SizeInt32{0, 0}));

    auto presenter = std::dynamic_pointer_cast<xui::OverlappedPresenter>(appWindow->Presenter());
    ASSERT_NE(presenter, nullptr);
    presenter->IsResizable(false);
    presenter->SetBorderAndTitleBar(true, false);
    presenter->IsAlwaysOnTop(true);
    // A tool window is expected to be left out of switchers, which is what IsShownInSwitchers
    // reports next.
    appWindow->IsToolWindow(true);
    EXPECT_FALSE(surface->isResizable());
    EXPECT_TRUE(surface->hasBorder());
    EXPECT_FALSE(surface->hasTitleBar());
    EXPECT_TRUE(surface->isAlwaysOnTop());
    EXPECT_TRUE(surface->isToolWindow());
    EXPECT_FALSE(appWindow->IsShownInSwitchers());

    // Show(false) makes the window visible without activating its surface.
    appWindow->Show(false);
    EXPECT_TRUE(appWindow->IsVisible());
    EXPECT_FALSE(surface->isActive());
    appWindow->Hide();
    EXPECT_FALSE(appWindow->IsVisible());

    // Once the window has closed for good the app window keeps its last
    // state and does nothing.
    appWindow->MoveAndResize(RectInt32{10, 20, 300, 200});
    window->Close();
    appWindow->MoveAndResize(RectInt32{0, 0, 1, 1});
    appWindow->Show();
    EXPECT_FALSE(appWindow->IsVisible());
    EXPECT_EQ(appWindow->Position(), (xui::PointInt32{10, 20}));
    EXPECT_EQ(appWindow->Size(), (xui::SizeInt32{300, 200}));
    EXPECT_EQ(xui::AppWindow::GetFromWindowId(appWindow->Id()), nullptr);
}

// A DPI of 144 gives a scale of 144/96 = 1.5. The physical client sizes 300x150, 450x150 and
// 150x75 then lay out at 200x100, 300 wide and 100x50 device-independent pixels.
TEST_F(WindowTest, TheContentIsLaidOutToTheClientAreaInDeviceIndependentPixels) {
    session->fakeShell().setDpi(144);  // a scale of 1.5
    auto window = std::make_shared<xui::Window>();
    auto content = std::make_shared<xui::FrameworkElement>();
    int sizeChanges = 0;
    content->SizeChanged([&](auto&&, const xui::SizeChangedEventArgs&) { ++sizeChanges; });
    // The size is set before the content arrives, so the first layout already uses 300x150.
    // SizeChanged fires once per actual size.
    window->AppWindow()->MoveAndResize(RectInt32{0, 0, 300, 150});
    window->Content(content);
    EXPECT_EQ(window->Content(), content);
    session->runUntilIdle();
    EXPECT_DOUBLE_EQ(window->RasterizationScale(), 1.5);
    EXPECT_DOUBLE_EQ(content->ActualWidth(), 200);
    EXPECT_DOUBLE_EQ(content->ActualHeight(), 100);
    EXPECT_EQ(sizeChanges, 1);

    window->AppWindow()->MoveAndResize(RectInt32{0, 0, 450, 150});
    session->runUntilIdle();
    EXPECT_DOUBLE_EQ(content->ActualWidth(), 300);
    EXPECT_EQ(sizeChanges, 2);

    session->surfaceOf(*window)->moveByDesktop(RectInt32{5, 5, 150, 75});
    session->runUntilIdle();
    EXPECT_DOUBLE_EQ(content->ActualWidth(), 100);
    EXPECT_DOUBLE_EQ(content->ActualHeight(), 50);
}

// The observer is called only for passes that did work. The first pass lays out a window that has
// never been sized, at the 800 the test expects, and the resize gives 300.
TEST_F(WindowTest, TheLayoutPassObserverSeesEachPassThatDidWork) {
    auto window = std::make_shared<xui::Window>();
    auto content = std::make_shared<xui::FrameworkElement>();
    std::vector<double> widths;
    xui::SetLayoutPassObserver([&](xui::Window& w) {
        EXPECT_EQ(&w, window.get());
        widths.push_back(content->ActualWidth());
    });
    window->Content(content);
    session->runUntilIdle();
    session->runUntilIdle();  // nothing to lay out: no call
    window->AppWindow()->MoveAndResize(RectInt32{0, 0, 300, 100});
    session->runUntilIdle();
    // The observer is global and captures this test's locals by reference, so it must be cleared
    // before they go.
    xui::SetLayoutPassObserver(nullptr);
    EXPECT_EQ(widths, (std::vector<double>{800, 300}));
}

// What a window shows can change without a layout pass; the change observer
// hears of each such change, and of nothing while nothing changes.
TEST_F(WindowTest, TheChangeObserverHearsOfChangesOutsideLayoutAndOfNothingElse) {
    // The steps run in order against one window, which is shown and laid out first. The last step
    // closes it.
    auto window = std::make_shared<xui::Window>();
    auto content = std::make_shared<xui::TextBlock>();
    content->Text(u"before");
    window->Content(content);
    window->Activate();
    session->runUntilIdle();
    int changes = 0;
    xui::SetWindowChangeObserver([&](xui::Window& w) {
        EXPECT_EQ(&w, window.get());
        ++changes;
    });
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // "after!" has the same six characters as "before".
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"a text of the same length", [&] { content->Text(u"after!"); }},
        {"a move by the program", [&] { window->AppWindow()->Move({40, 50}); }},
        {"a move by the desktop", [&] { session->surfaceOf(*window)->moveByDesktop(RectInt32{60, 70, 800, 600}); }},
        {"hidden", [&] { window->AppWindow()->Hide(); }},
        {"shown", [&] { window->AppWindow()->Show(false); }},
        {"a title", [&] { window->Title(u"other"); }},
        {"deactivated", [&] { session->surfaceOf(*window)->sendActivation(WindowActivationState::Deactivated); }},
        {"closed", [&] { window->Close(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The count is reset before each step and the loop is run afterwards, so each step's
        // notices are counted alone, including those delivered from the loop.
        changes = 0;
        step.change();
        session->runUntilIdle();
        if (std::string(step.name) == "nothing") {
            EXPECT_EQ(changes, 0);
        } else {
            EXPECT_GT(changes, 0);
        }
    }
    // The observer is cleared for the same reason as the layout pass observer: it refers to this
    // test's locals.
    xui::SetWindowChangeObserver(nullptr);
}

// Content may have only one window. Setting null frees it for another window, and before that the
// attempt throws hresult_element_already_child.
TEST_F(WindowTest, ContentMustBeAFreeRoot) {
    auto window = std::make_shared<xui::Window>();
    auto other = std::make_shared<xui::Window>();
    auto content = std::make_shared<xui::FrameworkElement>();
    window->Content(content);
    EXPECT_THROW(other->Content(content), xui::hresult_element_already_child);
    window->Content(nullptr);
    other->Content(content);
    EXPECT_EQ(other->Content(), content);
}

TEST_F(WindowTest, ContentChangesInvalidateTheSurface) {
    auto window = std::make_shared<xui::Window>();
    window->AppWindow()->MoveAndResize(RectInt32{0, 0, 200, 100});
    auto* surface = session->surfaceOf(*window);
    // This drains the areas invalidated by creation and resizing, so the next take holds only what
    // the new content caused.
    surface->takeInvalidated();
    auto content = std::make_shared<xui::FrameworkElement>();
    window->Content(content);
    session->runUntilIdle();
    auto areas = surface->takeInvalidated();
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.front(), xui::Rect(0, 0, 200, 100));

    // Painting lays out first and fills the window with the theme's surface.
    xui::RecordingDrawingContext context;
    // paint lays out before drawing. The first recorded command fills the window with the light
    // palette's WindowBackground.
    surface->paint(context);
    ASSERT_FALSE(context.Commands().empty());
    EXPECT_EQ(context.Commands().front().Kind, "fill-rect");
    EXPECT_EQ(context.Commands().front().Color, xui::Palette(xui::ElementTheme::Light).WindowBackground);
}

// Dropping the last reference to an open window destroys its surface without raising Closed.
TEST_F(WindowTest, AWindowLetGoOfWhileOpenClosesWithoutClosed) {
    int closedEvents = 0;
    {
        auto window = std::make_shared<xui::Window>();
        window->Closed([&](auto&&, auto&&) { ++closedEvents; });
        EXPECT_EQ(session->surfaces().size(), 1u);
    }
    EXPECT_EQ(closedEvents, 0);
    EXPECT_TRUE(session->surfaces().empty());
    EXPECT_EQ(xui::detail::OpenWindowCount(), 0u);
}

// Window construction throws when no HeadlessSession exists. It also throws on a thread other than
// the one that holds the session.
TEST(WindowWithoutBackendTest, AWindowNeedsTheUiThreadOfABackend) {
    EXPECT_THROW(std::make_shared<xui::Window>(), xui::hresult_illegal_method_call);
    xui::headless::HeadlessSession session;
    bool refused = false;
    std::thread([&] {
        try {
            std::make_shared<xui::Window>();
        } catch (const xui::hresult_illegal_method_call&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
}

// Ending the session closes its windows for good, and drops their content and surface, while the
// window object itself lives on.
TEST(WindowWithoutBackendTest, TheEndOfABackendClosesItsWindowsForGood) {
    std::shared_ptr<xui::Window> window;
    {
        xui::headless::HeadlessSession session;
        window = std::make_shared<xui::Window>();
        window->Content(std::make_shared<xui::FrameworkElement>());
    }
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(window->Content(), nullptr);
    EXPECT_EQ(window->Surface(), nullptr);

    // A window closed inside its surface's call keeps the surface until the
    // loop runs; when the backend ends first, the window outlives both.
    {
        xui::headless::HeadlessSession session;
        window = std::make_shared<xui::Window>();
        session->surfaceOf(*window)->sendCloseRequest();
        EXPECT_TRUE(window->IsClosed());
    }
    // The window is released only after its session has ended, which is the order the comment
    // above describes.
    window.reset();
}

}  // namespace
