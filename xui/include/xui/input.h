#pragma once

// Who gets the pointer and the keys: hit testing by rectangles, pointer
// capture, hover, keyboard focus, and the routes of the routed input events.
//
// Hit testing walks the tree from the root, topmost child first (the last
// child drawn), and skips every element (with its subtree) that is collapsed,
// not hit-test visible or disabled; an element is hit where the point lies in
// its rectangle (0, 0, RenderSize). So input on a disabled, hidden or
// non-hit-testable element falls through to what lies under it.
//
// PointerPressed, PointerReleased, PointerMoved, PointerWheelChanged and
// KeyDown bubble from their source up to the root, each element's class hook
// first, then its handlers, until an element marks them Handled. While an
// element holds the pointer capture, the pointer's events go to it (and
// bubble from it); releasing the buttons ends the capture. Keys go to the
// focused element, else to the root.
//
// Keyboard and programmatic focus bring the focused element into view
// (UIElement::StartBringIntoView); a pointer's focus does not (the element is
// under the pointer already). Content that scrolls moves under a pointer
// that rests: its host then calls RefreshHover, so hover follows.

#include <cstdint>
#include <memory>
#include <vector>

#include "xui/backend.h"
#include "xui/element.h"

namespace xui {

// The topmost element under `pointInRoot` (root coordinates), or nullptr.
UIElement* HitTest(UIElement& root, Point pointInRoot);

class InputRouter {
public:
    InputRouter() = default;
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // The tree it routes for (nullptr: none); changing it drops capture,
    // hover and focus.
    void SetRoot(const std::shared_ptr<UIElement>& root);

    void OnPointer(const PointerInput& input);
    void OnKey(const KeyInput& input);
    // The window lost activation: the capture ends, hover is left.
    void OnDeactivated();

    bool Capture(UIElement& element, std::uint32_t pointerId);
    void ReleaseCapture(UIElement& element, std::uint32_t pointerId);
    bool SetFocus(UIElement& element, FocusState state);
    void OnElementRemoved(UIElement& element);
    // Hit tests again where the pointer last was (while it is over the tree
    // and nothing holds the capture) and updates hover from that.
    void RefreshHover();

    std::shared_ptr<UIElement> CapturedElement() const { return capture_.lock(); }
    std::shared_ptr<UIElement> FocusedElement() const { return focus_.lock(); }
    // The innermost element under the pointer, or nullptr.
    std::shared_ptr<UIElement> HoveredElement() const;

private:
    bool InTree(const UIElement& element) const;
    bool CanReceive(const UIElement& element) const;
    PointerPointProperties PropertiesOf(const PointerInput& input) const;
    void RouteBubbling(UIElement* source, PointerEventKind kind, const PointerRoutedEventArgs& args);
    void UpdateHover(UIElement* target, const PointerInput& input);
    void EndCapture(bool notify, const PointerInput* input);
    void ClearHover(const PointerInput* input);

    std::weak_ptr<UIElement> root_;
    std::weak_ptr<UIElement> capture_;
    std::uint32_t capturePointer_ = 0;
    std::weak_ptr<UIElement> focus_;
    std::vector<std::weak_ptr<UIElement>> hover_;  // from the innermost element outwards
    Point lastPosition_;
};

}  // namespace xui
