/*
 * Routes pointer and key input into a tree of UIElements and keeps track of the root, the
 * pointer-captured element, the focused element and the hovered chain, all held weakly. Pointer
 * events go to the captured element if there is one, or else to the element that HitTest finds.
 * They then bubble up the visual parents until a handler marks them handled. Whenever the hovered
 * chain changes, Exited events are raised on the elements left and Entered events on the new ones.
 * Key presses bubble from the focused element, or from the root. Capture, focus and hover are each
 * ended, with their notification events, when the root changes, when an element is removed, when
 * the window is deactivated, or when the captured element can no longer receive input.
 */
#include "xui/input.h"

#include <algorithm>

namespace xui {

namespace {

// Turns a raw tree pointer back into an owning pointer through shared_from_this, so the element
// must already be owned by a shared_ptr. Null maps to null.
std::shared_ptr<UIElement> StrongOf(UIElement* element) {
    if (element == nullptr) return nullptr;
    return std::static_pointer_cast<UIElement>(element->shared_from_this());
}

// The point stays in root coordinates through the recursion, and each element converts it to its
// own space. Children are tried from last to first, so the later, topmost sibling wins where
// siblings overlap.
UIElement* HitTestIn(UIElement& element, Point pointInRoot) {
    if (element.Visibility() == Visibility::Collapsed || !element.IsHitTestVisible() || !element.IsEnabled()) {
        return nullptr;  // the element and its whole subtree take no input
    }
    Point local = element.PointFromRoot(pointInRoot);
    Size size = element.RenderSize();
    bool inside = local.X >= 0 && local.Y >= 0 && local.X < size.Width && local.Y < size.Height;
    // Outside a clipping element nothing can be hit, so its children are skipped. A non-clipping
    // element's children can still be hit outside its own bounds.
    if (!inside && element.ClipsChildren()) return nullptr;
    for (std::uint32_t i = element.VisualChildrenCount(); i-- > 0;) {
        if (UIElement* child = element.VisualChildAt(i)) {
            if (UIElement* hit = HitTestIn(*child, pointInRoot)) return hit;
        }
    }
    // The element itself is returned only when the point is inside it and it hit-tests its own
    // area. Otherwise the point falls through to whatever lies beneath.
    return inside && element.HitTestsOwnArea() ? &element : nullptr;
}

}  // namespace

UIElement* HitTest(UIElement& root, Point pointInRoot) { return HitTestIn(root, pointInRoot); }

void InputRouter::SetRoot(const std::shared_ptr<UIElement>& root) {
    // Setting the same root does nothing, so repeated calls do not drop capture, hover or focus.
    if (root_.lock() == root) return;
    EndCapture(true, nullptr);
    ClearHover(nullptr);
    if (auto focused = focus_.lock()) {
        // focus_ is cleared before the LostFocus dispatch, so a handler that calls back into the
        // router finds nothing focused.
        focus_.reset();
        focused->DispatchFocusEvent(false, RoutedEventArgs(focused));
    }
    root_ = root;
}

bool InputRouter::InTree(const UIElement& element) const {
    auto root = root_.lock();
    // True for the root itself and for any descendant of it. With no live root, nothing is in the
    // tree.
    return root && (root.get() == &element || root->IsAncestorOf(element));
}

bool InputRouter::CanReceive(const UIElement& element) const {
    // Input goes only to an element that is in the current tree, effectively enabled, effectively
    // visible and hit-test visible.
    return InTree(element) && element.IsEffectivelyEnabled() && element.IsEffectivelyVisible() &&
           element.IsHitTestVisible();
}

// Each button flag is a bit test on input.buttons; a mask of 0 reports every button released.
PointerPointProperties InputRouter::PropertiesOf(const PointerInput& input) const {
    PointerPointProperties properties;
    properties.IsLeftButtonPressed((input.buttons & kPointerLeft) != 0);
    properties.IsRightButtonPressed((input.buttons & kPointerRight) != 0);
    properties.IsMiddleButtonPressed((input.buttons & kPointerMiddle) != 0);
    properties.IsXButton1Pressed((input.buttons & kPointerXButton1) != 0);
    properties.IsXButton2Pressed((input.buttons & kPointerXButton2) != 0);
    properties.MouseWheelDelta(input.wheelDelta);
    return properties;
}

std::shared_ptr<UIElement> InputRouter::HoveredElement() const {
    // The hover chain is stored innermost first, so its front is the deepest hovered element. It
    // returns null if that element has died.
    return hover_.empty() ? nullptr : hover_.front().lock();
}

void InputRouter::RouteBubbling(UIElement* source, PointerEventKind kind, const PointerRoutedEventArgs& args) {
    // The whole route is taken as owning pointers before any dispatch. That way, a handler that
    // removes or reparents elements changes neither the walk nor the lifetime of elements still to
    // be notified.
    std::vector<std::shared_ptr<UIElement>> route;
    for (UIElement* e = source; e != nullptr; e = e->VisualParentPointer()) route.push_back(StrongOf(e));
    for (auto& element : route) {
        element->DispatchPointerEvent(kind, args);
        if (args.Handled()) break;
    }
}

void InputRouter::OnPointer(const PointerInput& input) {
    auto root = root_.lock();
    if (!root) return;
    Point at{input.x, input.y};
    // Recorded before anything else, because capture-lost and hover events built later use
    // lastPosition_.
    lastPosition_ = at;
    PointerPoint point(at, PropertiesOf(input), input.pointerId);

    auto captured = capture_.lock();
    // A captured element that has left the tree or become disabled or hidden loses capture, with
    // CaptureLost, and the event is then routed as if nothing were captured.
    if (captured && !CanReceive(*captured)) {
        EndCapture(true, &input);
        captured.reset();
    }

    switch (input.kind) {
    case PointerInput::Kind::Pressed: {
        // A press goes straight to the captured element when there is one. The hover chain is only
        // updated when nothing is captured.
        UIElement* target = captured ? captured.get() : HitTest(*root, at);
        if (!captured) UpdateHover(target, input);
        if (target == nullptr) return;
        PointerRoutedEventArgs args(StrongOf(target), point);
        RouteBubbling(target, PointerEventKind::Pressed, args);
        return;
    }
    case PointerInput::Kind::Moved: {
        // While captured, moves go only to the captured element's route, and the hover chain stays
        // frozen.
        if (captured) {
            PointerRoutedEventArgs args(captured, point);
            RouteBubbling(captured.get(), PointerEventKind::Moved, args);
            return;
        }
        UIElement* target = HitTest(*root, at);
        UpdateHover(target, input);
        if (target == nullptr) return;
        PointerRoutedEventArgs args(StrongOf(target), point);
        RouteBubbling(target, PointerEventKind::Moved, args);
        return;
    }
    case PointerInput::Kind::Released: {
        UIElement* target = captured ? captured.get() : HitTest(*root, at);
        if (target != nullptr) {
            PointerRoutedEventArgs args(StrongOf(target), point);
            RouteBubbling(target, PointerEventKind::Released, args);
        }
        // Capture ends on release only when no button is still down; for example, releasing left
        // while right is held keeps capture. Hover is then recomputed, and the root is locked
        // again because handlers may have replaced it.
        if (!capture_.expired() && input.buttons == 0) EndCapture(true, &input);
        if (auto r = root_.lock()) UpdateHover(HitTest(*r, at), input);
        return;
    }
    case PointerInput::Kind::Left:
        // A pointer leaving clears the hover chain, unless something is captured.
        if (!captured) ClearHover(&input);
        return;
    case PointerInput::Kind::Wheel: {
        UIElement* target = captured ? captured.get() : HitTest(*root, at);
        if (target == nullptr) return;
        PointerRoutedEventArgs args(StrongOf(target), point);
        RouteBubbling(target, PointerEventKind::WheelChanged, args);
        return;
    }
    }
}

void InputRouter::OnKey(const KeyInput& input) {
    auto root = root_.lock();
    if (!root) return;
    auto focused = focus_.lock();
    // The focused element is the key source only while it can still receive input; otherwise key
    // events start at the root.
    std::shared_ptr<UIElement> source = (focused && CanReceive(*focused)) ? focused : root;
    KeyRoutedEventArgs args(source, static_cast<VirtualKey>(input.key));
    std::vector<std::shared_ptr<UIElement>> route;
    for (UIElement* e = source.get(); e != nullptr; e = e->VisualParentPointer()) route.push_back(StrongOf(e));
    for (auto& element : route) {
        element->DispatchKeyEvent(KeyEventKind::Down, args);
        if (args.Handled()) break;
    }
}

void InputRouter::RefreshHover() {
    auto root = root_.lock();
    // Re-runs the hit test at the last known position, so Entered and Exited fire when elements
    // move under a still pointer. It skips this while captured or when nothing is hovered.
    if (!root || hover_.empty() || !capture_.expired()) return;
    PointerInput input;
    input.kind = PointerInput::Kind::Moved;
    input.x = lastPosition_.X;
    input.y = lastPosition_.Y;
    UpdateHover(HitTest(*root, lastPosition_), input);
}

void InputRouter::OnDeactivated() {
    EndCapture(true, nullptr);
    ClearHover(nullptr);
}

// Fails for elements that cannot receive input. Capturing the holder again succeeds without
// events, while a different holder first gets CaptureLost.
bool InputRouter::Capture(UIElement& element, std::uint32_t pointerId) {
    if (!CanReceive(element)) return false;
    auto current = capture_.lock();
    if (current.get() == &element) return true;
    if (current) EndCapture(true, nullptr);
    capture_ = StrongOf(&element);
    capturePointer_ = pointerId;
    return true;
}

void InputRouter::ReleaseCapture(UIElement& element, std::uint32_t) {
    // The pointer id is ignored; only the current holder can release capture, and it gets
    // CaptureLost.
    if (capture_.lock().get() == &element) EndCapture(true, nullptr);
}

bool InputRouter::SetFocus(UIElement& element, FocusState state) {
    if (!CanReceive(element)) return false;
    auto now = StrongOf(&element);
    auto old = focus_.lock();
    // focus_ is switched before either event, then LostFocus goes to the old element before
    // GotFocus reaches the new one.
    if (old != now) {
        focus_ = now;
        if (old) old->DispatchFocusEvent(false, RoutedEventArgs(old));
        now->DispatchFocusEvent(true, RoutedEventArgs(now));
    }
    // Only keyboard and programmatic focus scroll the element into view. InTree is checked again
    // because focus handlers may have detached it.
    if ((state == FocusState::Keyboard || state == FocusState::Programmatic) && InTree(*now)) {
        now->StartBringIntoView();
    }
    return true;
}

// Drops every reference the router holds into the removed element's subtree. Capture and focus get
// their lost notifications, but hover entries are pruned silently, with no Exited, and dead
// entries are dropped too.
void InputRouter::OnElementRemoved(UIElement& element) {
    auto inSubtree = [&](const std::shared_ptr<UIElement>& e) {
        return e && (e.get() == &element || element.IsAncestorOf(*e));
    };
    if (inSubtree(capture_.lock())) EndCapture(true, nullptr);
    if (auto focused = focus_.lock(); inSubtree(focused)) {
        focus_.reset();
        focused->DispatchFocusEvent(false, RoutedEventArgs(focused));
    }
    hover_.erase(std::remove_if(hover_.begin(), hover_.end(),
                                [&](const std::weak_ptr<UIElement>& w) {
                                    auto e = w.lock();
                                    return !e || inSubtree(e);
                                }),
                 hover_.end());
}

// capture_ is cleared before CaptureLost is dispatched, so a handler can capture again. With
// notify false, or nothing captured, no event is raised. The event carries the captured pointer id
// and the last position.
void InputRouter::EndCapture(bool notify, const PointerInput* input) {
    auto old = capture_.lock();
    capture_.reset();
    if (!notify || !old) return;
    PointerPointProperties properties = input != nullptr ? PropertiesOf(*input) : PointerPointProperties();
    PointerRoutedEventArgs args(old, PointerPoint(lastPosition_, properties, capturePointer_));
    old->DispatchPointerEvent(PointerEventKind::CaptureLost, args);
}

// Both chains run innermost first, and hover_ is replaced before any dispatch. Example: from
// [Button, Panel, Root] to [Text, Panel, Root], Button gets Exited, then Text gets Entered, while
// Panel and Root get nothing.
void InputRouter::UpdateHover(UIElement* target, const PointerInput& input) {
    std::vector<std::shared_ptr<UIElement>> now;
    for (UIElement* e = target; e != nullptr; e = e->VisualParentPointer()) now.push_back(StrongOf(e));
    std::vector<std::shared_ptr<UIElement>> before;
    for (auto& w : hover_) {
        if (auto e = w.lock()) before.push_back(e);
    }
    auto contains = [](const std::vector<std::shared_ptr<UIElement>>& list, const std::shared_ptr<UIElement>& e) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    hover_.assign(now.begin(), now.end());
    PointerPoint point(lastPosition_, PropertiesOf(input), input.pointerId);
    for (auto& e : before) {  // innermost first
        if (!contains(now, e)) e->DispatchPointerEvent(PointerEventKind::Exited, PointerRoutedEventArgs(e, point));
    }
    for (auto it = now.rbegin(); it != now.rend(); ++it) {  // outermost first
        if (!contains(before, *it)) {
            (*it)->DispatchPointerEvent(PointerEventKind::Entered, PointerRoutedEventArgs(*it, point));
        }
    }
}

void InputRouter::ClearHover(const PointerInput* input) {
    std::vector<std::shared_ptr<UIElement>> before;
    for (auto& w : hover_) {
        if (auto e = w.lock()) before.push_back(e);
    }
    hover_.clear();
    PointerPointProperties properties = input != nullptr ? PropertiesOf(*input) : PointerPointProperties();
    // Without an input, the Exited events use pointer id 1 and default button properties.
    PointerPoint point(lastPosition_, properties, input != nullptr ? input->pointerId : 1);
    for (auto& e : before) e->DispatchPointerEvent(PointerEventKind::Exited, PointerRoutedEventArgs(e, point));
}

}  // namespace xui
