// Who gets the pointer and the keys: hit testing, the bubbling routes with
// Handled, pointer capture, hover and focus, through a window on the
// headless backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "xui/headless.h"
#include "xui/media.h"
#include "xui/text.h"
#include "xui/panels.h"
#include "xui/controls.h"
#include "xui/input.h"
#include "xui/window.h"

namespace {

using xui::Point;
using xui::Rect;
using Log = std::vector<std::string>;

// An element that places its children at fixed rectangles and records what
// input reaches it.
class Box : public xui::FrameworkElement {
public:
    // Keeps only a reference to the log, so the log must outlive the box; every box made through
    // the named Add shares this same log, which lets one test see the order across the whole tree.
    Box(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // Detaches every child still held in a slot, because the tests keep their own shared_ptrs to
    // children, which would otherwise stay attached to a parent that no longer exists.
    ~Box() override {
        for (auto& slot : slots_) DetachVisualChild(*slot.element);
    }

    // Creates a child box that writes to the same log and returns it, so a test can set its
    // switches and give it children of its own.
    std::shared_ptr<Box> Add(const std::string& name, Rect rect) {
        auto child = std::make_shared<Box>(name, log_);
        Add(child, rect);
        return child;
    }
    // Slots are kept in the order children are added, and that order is the visual child order, so
    // a later child lies on top of an earlier one for hit testing. Invalidating the measure makes
    // the next layout pass measure and arrange the new child at its rect.
    void Add(const std::shared_ptr<xui::UIElement>& child, Rect rect) {
        AttachVisualChild(*child);
        slots_.push_back({child, rect});
        InvalidateMeasure();
    }
    // A child that is not in this box is ignored. Detaching is what lets the capture tests see a
    // capture end when the capturing child is removed.
    void Remove(const std::shared_ptr<xui::UIElement>& child) {
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.element == child; });
        if (it == slots_.end()) return;
        slots_.erase(it);
        DetachVisualChild(*child);
        InvalidateMeasure();
    }

    // Switches read by the pointer and key hooks below. All start off, so by default a press and a
    // key bubble past the box.
    bool handlesPressed = false;
    bool capturesOnPress = false;
    bool focusesOnPress = false;
    bool handlesKeys = false;
    // One entry per press that reaches this box's hook, telling whether XButton1 was down at that
    // moment.
    std::vector<bool> xButtonOnPress;

    std::uint32_t VisualChildrenCount() const noexcept override { return static_cast<std::uint32_t>(slots_.size()); }
    // Children come back in slot order; an index past the end gives nullptr rather than failing.
    xui::UIElement* VisualChildAt(std::uint32_t index) const noexcept override {
        return index < slots_.size() ? slots_[index].element.get() : nullptr;
    }

protected:
    // Each child is measured with its own rect's size. The box itself asks for no space, because
    // its size comes only from what it is arranged into.
    xui::Size MeasureOverride(xui::Size) override {
        for (auto& slot : slots_) slot.element->Measure(xui::Size{slot.rect.Width, slot.rect.Height});
        return xui::Size{};
    }
    // Each child is placed at its fixed rect in the box's own coordinates, and the box claims all
    // of the final size so that its whole area can be hit.
    xui::Size ArrangeOverride(xui::Size finalSize) override {
        for (auto& slot : slots_) slot.element->Arrange(slot.rect);
        return finalSize;
    }
    // The steps run in a fixed order: log, record XButton1, capture, focus, and only then mark the
    // press handled. A handled press stops the route here: neither the hooks of ancestors nor the
    // PointerPressed handlers on this element or above it run.
    void OnPointerPressed(const xui::PointerRoutedEventArgs& args) override {
        log_.push_back(name_ + " pressed");
        xButtonOnPress.push_back(args.GetCurrentPoint(nullptr).Properties().IsXButton1Pressed());
        if (capturesOnPress) CapturePointer(args.Pointer());
        if (focusesOnPress) Focus(xui::FocusState::Pointer);
        if (handlesPressed) args.Handled(true);
    }
    // Moves and releases are always handled, so each one shows up only at the first box that
    // receives it, which is the deepest box under the pointer or else the capturing box.
    void OnPointerMoved(const xui::PointerRoutedEventArgs& args) override {
        log_.push_back(name_ + " moved");
        args.Handled(true);
    }
    void OnPointerReleased(const xui::PointerRoutedEventArgs& args) override {
        log_.push_back(name_ + " released");
        args.Handled(true);
    }
    // Capture lost, entered and exited are only logged; the capture and hover tests read their
    // order from the log.
    void OnPointerCaptureLost(const xui::PointerRoutedEventArgs&) override { log_.push_back(name_ + " capture lost"); }
    void OnPointerEntered(const xui::PointerRoutedEventArgs&) override { log_.push_back(name_ + " entered"); }
    void OnPointerExited(const xui::PointerRoutedEventArgs&) override { log_.push_back(name_ + " exited"); }
    // Logs the key's number. Setting handlesKeys stops the key from bubbling further up to the
    // ancestors' hooks and handlers.
    void OnKeyDown(const xui::KeyRoutedEventArgs& args) override {
        log_.push_back(name_ + " key " + std::to_string(static_cast<int>(args.Key())));
        if (handlesKeys) args.Handled(true);
    }
    void OnGotFocus(const xui::RoutedEventArgs&) override { log_.push_back(name_ + " got focus"); }
    void OnLostFocus(const xui::RoutedEventArgs&) override { log_.push_back(name_ + " lost focus"); }

private:
    // Pairs a child with its rectangle in the box's coordinates; the shared_ptr keeps the child
    // alive for as long as it stays in the box.
    struct Slot {
        std::shared_ptr<xui::UIElement> element;
        Rect rect;
    };
    std::string name_;
    Log& log_;
    std::vector<Slot> slots_;
};

// Each test gets a 200 x 200 window at the origin whose content is a root Box writing to the
// fixture's log.
class InputTest : public ::testing::Test {
protected:
    InputTest() {
        window = std::make_shared<xui::Window>();
        window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 200, 200});
        root = std::make_shared<Box>("root", log);
        window->Content(root);
    }

    // Updates the layout first, so the hit test works on the current rects. Any element not
    // registered in named comes back as "?", and a miss comes back as "none".
    std::string NameAt(Point p) {
        window->UpdateLayout();
        xui::UIElement* hit = xui::HitTest(*root, p);
        if (hit == nullptr) return "none";
        for (auto& [name, element] : named) {
            if (element.get() == hit) return name;
        }
        return "?";
    }

    Log log;
    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<Box> root;
    // The only elements NameAt can report by name; tests register them themselves.
    std::vector<std::pair<std::string, std::shared_ptr<xui::UIElement>>> named;
};

// Only elements that are visible, hit-test visible and enabled can be hit, and an excluded element
// takes its children with it.
TEST_F(InputTest, HitTestingFindsTheTopmostElementThatTakesInput) {
    named.emplace_back("root", root);
    auto a = root->Add("a", Rect(0, 0, 100, 100));
    auto b = root->Add("b", Rect(50, 50, 100, 100));  // drawn after a: on top
    auto collapsed = root->Add("collapsed", Rect(150, 150, 40, 40));
    collapsed->Visibility(xui::Visibility::Collapsed);
    auto ghost = root->Add("ghost", Rect(150, 0, 40, 40));
    ghost->IsHitTestVisible(false);
    auto ghostChild = ghost->Add("ghost child", Rect(0, 0, 40, 40));
    auto disabled = root->Add("disabled", Rect(0, 150, 40, 40));
    disabled->IsEnabled(false);
    auto disabledChild = disabled->Add("disabled child", Rect(0, 0, 20, 20));
    auto inner = b->Add("inner", Rect(10, 10, 20, 20));  // at (60,60) in the root
    // Registered after creation so that NameAt can map each hit pointer back to the name it was
    // given.
    for (auto& [name, element] : std::vector<std::pair<std::string, std::shared_ptr<xui::UIElement>>>{
             {"a", a}, {"b", b}, {"collapsed", collapsed}, {"ghost", ghost}, {"ghost child", ghostChild},
             {"disabled", disabled}, {"disabled child", disabledChild}, {"inner", inner}}) {
        named.emplace_back(name, element);
    }

    struct Case {
        Point at;
        const char* expected;
    };
    // The left and top edges belong to an element, but its right and bottom edges do not. For
    // example, (99.9, 49.9) is inside a but just above b, which starts at y 50, so it gives a.
    // (100, 49) is past a's right edge and above b, so it gives root. (150, 150) is past b's far
    // edge and falls on the collapsed box, so it gives root. (200, 10) lies outside the 200-wide
    // window, so it gives none.
    const Case cases[] = {
        {{10, 10}, "a"},       {{60, 60}, "inner"},     {{90, 90}, "b"},       {{99.9, 49.9}, "a"},
        {{100, 49}, "root"},   {{160, 160}, "root"},    {{160, 10}, "root"},   {{10, 160}, "root"},
        {{5, 155}, "root"},    {{150, 150}, "root"},       {{149.9, 149.9}, "b"}, {{200, 10}, "none"},
        {{-1, 10}, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(NameAt(c.at), c.expected) << "at " << c.at.X << "," << c.at.Y;

    // The same through real input: nothing under a hidden element hears it.
    session->click(*window, Point{160, 10});
    // A click at (160, 10) falls on the ghost area: the root's hook hears it exactly once, and
    // neither the ghost nor its child hears it.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ghost pressed"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ghost child pressed"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "root pressed"), 1);
}

// Containers that draw nothing in their empty area let the pointer through
// to what lies under them: a header row laid over a back button must not
// swallow its clicks. A background, even a transparent one, makes the area
// theirs; a button's face is always its own.
TEST(HitTestPassThroughTest, EmptyContainersLetThePointerThroughUnlessTheyHaveABackground) {
    xui::headless::HeadlessSession session;
    auto window = std::make_shared<xui::Window>();
    // With a 200 x 100 window, the point (100, 50) used below is the middle of the single cell.
    window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 200, 100});
    // Each call makes a new transparent brush, so no case shares a brush with another.
    auto transparent = [] { return std::make_shared<xui::SolidColorBrush>(xui::Colors::Transparent); };

    struct Case {
        const char* name;
        std::function<std::shared_ptr<xui::FrameworkElement>()> make;
        bool takesThePointer;
    };
    const std::vector<Case> cases = {
        {"grid", [] { return std::make_shared<xui::Grid>(); }, false},
        {"grid with background", [&] { auto g = std::make_shared<xui::Grid>(); g->Background(transparent()); return g; }, true},
        {"stack panel", [] { return std::make_shared<xui::StackPanel>(); }, false},
        {"border", [] { return std::make_shared<xui::Border>(); }, false},
        {"border with background", [&] { auto b = std::make_shared<xui::Border>(); b->Background(transparent()); return b; }, true},
        {"user control", [] { return std::make_shared<xui::UserControl>(); }, false},
        {"user control with background", [&] { auto u = std::make_shared<xui::UserControl>(); u->Background(transparent()); return u; }, true},
        {"content control", [] { return std::make_shared<xui::ContentControl>(); }, false},
        {"viewbox", [] { return std::make_shared<xui::Viewbox>(); }, false},
        {"button", [] { return std::make_shared<xui::Button>(); }, true},
        {"text", [] { auto t = std::make_shared<xui::TextBlock>(); t->Text(u"x"); return t; }, true},
    };
    // Each case builds a fresh grid in which a stretched button fills the cell and the element
    // under test, appended after it, lies on top of it in the same cell.
    for (const Case& c : cases) {
        // Under the element, in the same cell: a button that fills it.
        auto root = std::make_shared<xui::Grid>();
        auto under = std::make_shared<xui::Button>();
        under->HorizontalAlignment(xui::HorizontalAlignment::Stretch);
        under->VerticalAlignment(xui::VerticalAlignment::Stretch);
        auto over = c.make();
        over->HorizontalAlignment(xui::HorizontalAlignment::Stretch);
        over->VerticalAlignment(xui::VerticalAlignment::Stretch);
        root->Children().Append(under);
        root->Children().Append(over);
        window->Content(root);
        // Runs the loop until idle so that layout has happened before the hit test.
        session->runUntilIdle();
        int clicks = 0;
        under->Click([&](auto&&, auto&&) { ++clicks; });
        // The direct hit test and a real click must agree: when the element on top takes the
        // pointer, the button under it counts no click.
        xui::UIElement* hit = xui::HitTest(*root, Point{100, 50});
        EXPECT_EQ(hit == over.get(), c.takesThePointer) << c.name;
        session->click(*window, Point{100, 50});
        EXPECT_EQ(clicks, c.takesThePointer ? 0 : 1) << c.name;
    }
}

TEST_F(InputTest, PointerPressedBubblesUntilHandled) {
    auto middle = root->Add("middle", Rect(0, 0, 100, 100));
    auto leaf = middle->Add("leaf", Rect(10, 10, 50, 50));
    std::vector<std::shared_ptr<xui::Object>> sources;
    root->PointerPressed([&](auto&&, const xui::PointerRoutedEventArgs& args) {
        log.push_back("root handler");
        sources.push_back(args.OriginalSource());
    });
    middle->PointerPressed([&](auto&&, const xui::PointerRoutedEventArgs& args) {
        log.push_back("middle handler");
        sources.push_back(args.OriginalSource());
    });

    // The leaf does not handle the press, so it bubbles from leaf to middle to root. At each
    // element the hook runs before that element's own handler, and OriginalSource stays the leaf
    // all the way up.
    session->pointerDown(*window, Point{20, 20});
    session->pointerUp(*window, Point{20, 20});
    Log pressed;
    // Keeps only the press and handler lines, so lines added by the release do not enter the
    // comparison.
    for (auto& line : log) {
        if (line.find("pressed") != std::string::npos || line.find("handler") != std::string::npos) pressed.push_back(line);
    }
    EXPECT_EQ(pressed, (Log{"leaf pressed", "middle pressed", "middle handler", "root pressed", "root handler"}));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0], leaf);
    EXPECT_EQ(sources[1], leaf);

    log.clear();
    middle->handlesPressed = true;  // the class hook marks it: the handlers of middle and root stay out
    session->pointerDown(*window, Point{20, 20});
    pressed.clear();
    for (auto& line : log) {
        if (line.find("pressed") != std::string::npos || line.find("handler") != std::string::npos) pressed.push_back(line);
    }
    EXPECT_EQ(pressed, (Log{"leaf pressed", "middle pressed"}));
}

// The child under (10, 10) leaves the press unhandled, so it reaches the root, which records true
// for the XButton1 click and false for the left click.
TEST_F(InputTest, TheMouseBackButtonReachesTheRootAsXButton1) {
    root->Add("child", Rect(0, 0, 50, 50));
    session->click(*window, Point{10, 10}, xui::PointerButton::XButton1);
    session->click(*window, Point{10, 10}, xui::PointerButton::Left);
    EXPECT_EQ(root->xButtonOnPress, (std::vector<bool>{true, false}));
}

// Box a captures and handles the press. While captured, the move and release over b still go to a.
// Only after the release does the capture end and hover catch up, with a exited and then b
// entered; root is never exited, because the pointer stays inside it.
TEST_F(InputTest, TheCapturingElementGetsThePointerUntilTheButtonsAreUp) {
    auto a = root->Add("a", Rect(0, 0, 50, 50));
    auto b = root->Add("b", Rect(100, 0, 50, 50));
    a->capturesOnPress = true;
    a->handlesPressed = true;
    session->pointerDown(*window, Point{10, 10});
    log.clear();
    session->pointerMove(*window, Point{110, 10});
    session->pointerUp(*window, Point{110, 10});
    EXPECT_EQ(log, (Log{"a moved", "a released", "a capture lost", "a exited", "b entered"}))
        << "no hover changes while captured; after the release the pointer is over b";
    log.clear();
    session->pointerMove(*window, Point{120, 10});
    EXPECT_EQ(log, (Log{"b moved"}));
}

TEST_F(InputTest, RemovingTheCapturingElementEndsTheCapture) {
    auto a = root->Add("a", Rect(0, 0, 50, 50));
    auto b = root->Add("b", Rect(100, 0, 50, 50));
    a->capturesOnPress = true;
    a->handlesPressed = true;
    session->pointerDown(*window, Point{10, 10});
    // Removing a while the button is still down reports the capture lost; the next move then goes
    // to b, which is now under the pointer.
    root->Remove(a);
    EXPECT_NE(std::find(log.begin(), log.end(), "a capture lost"), log.end());
    log.clear();
    session->pointerMove(*window, Point{110, 10});
    EXPECT_EQ(std::count(log.begin(), log.end(), "a moved"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b moved"), 1);
    session->pointerUp(*window, Point{110, 10});
}

// The loss is logged during the next pointer move, ahead of anything else, and a receives no move.
TEST_F(InputTest, ACapturingElementThatIsDisabledLosesTheCapture) {
    auto a = root->Add("a", Rect(0, 0, 50, 50));
    a->capturesOnPress = true;
    a->handlesPressed = true;
    session->pointerDown(*window, Point{10, 10});
    a->IsEnabled(false);
    log.clear();
    session->pointerMove(*window, Point{20, 20});
    EXPECT_EQ(log.front(), "a capture lost");
    EXPECT_EQ(std::count(log.begin(), log.end(), "a moved"), 0);
}

// Box field takes the focus on the press and handles it, so the click at (10, 10) focuses field
// without the press reaching panel or root.
TEST_F(InputTest, KeysGoToTheFocusedElementAndBubbleUntilHandled) {
    auto panel = root->Add("panel", Rect(0, 0, 100, 100));
    auto field = panel->Add("field", Rect(0, 0, 50, 50));
    field->focusesOnPress = true;
    field->handlesPressed = true;

    session->keyDown(*window, 27);  // Escape with nothing focused: the root alone
    EXPECT_EQ(log, (Log{"root key 27"}));

    session->click(*window, Point{10, 10});
    EXPECT_NE(std::find(log.begin(), log.end(), "field got focus"), log.end());
    log.clear();
    session->keyDown(*window, 166);  // GoBack
    EXPECT_EQ(log, (Log{"field key 166", "panel key 166", "root key 166"}));

    log.clear();
    // With panel handling keys, neither root's hook nor its KeyDown handler hears a key, as the
    // two checks below show.
    panel->handlesKeys = true;
    std::vector<int> rootHandlerKeys;
    root->KeyDown([&](auto&&, const xui::KeyRoutedEventArgs& args) {
        rootHandlerKeys.push_back(static_cast<int>(args.Key()));
    });
    session->keyDown(*window, 37);
    EXPECT_EQ(log, (Log{"field key 37", "panel key 37"}));
    EXPECT_TRUE(rootHandlerKeys.empty());

    // A focused element that is hidden no longer takes keys.
    log.clear();
    // Once field is collapsed, the key falls back to the root alone, as it does when nothing is
    // focused.
    field->Visibility(xui::Visibility::Collapsed);
    session->keyDown(*window, 27);
    EXPECT_EQ(log, (Log{"root key 27"}));

    // Disabled elements cannot take the focus.
    auto other = root->Add("other", Rect(150, 150, 20, 20));
    other->IsEnabled(false);
    EXPECT_FALSE(other->Focus(xui::FocusState::Programmatic));
}

TEST_F(InputTest, HoverFollowsThePointerAndLeavesWithIt) {
    auto a = root->Add("a", Rect(0, 0, 50, 50));
    auto inner = a->Add("inner", Rect(0, 0, 20, 20));
    auto b = root->Add("b", Rect(100, 0, 50, 50));
    // The first move enters from the outside in (root, then a, then inner) and delivers the move
    // to the deepest box. Moving to (30, 30) leaves inner, which covers 0 to 20, but a is already
    // hovered, so it only exits inner and moves on a.
    session->pointerMove(*window, Point{10, 10});
    EXPECT_EQ(log, (Log{"root entered", "a entered", "inner entered", "inner moved"}));
    log.clear();
    session->pointerMove(*window, Point{30, 30});
    EXPECT_EQ(log, (Log{"inner exited", "a moved"}));
    log.clear();
    session->pointerMove(*window, Point{110, 10});
    EXPECT_EQ(log, (Log{"a exited", "b entered", "b moved"}));
    log.clear();
    // A Left input sent straight to the window's surface carries no position; hover then ends from
    // the inside out, with b exited before root.
    xui::PointerInput left;
    left.kind = xui::PointerInput::Kind::Left;
    session->surfaceOf(*window)->sendPointer(left);
    EXPECT_EQ(log, (Log{"b exited", "root exited"}));
}

}  // namespace
