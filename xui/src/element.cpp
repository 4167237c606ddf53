/*
 * Implements the element tree, layout, repaint requests and input dispatch for UI elements, plus
 * the sized, aligned and themed FrameworkElement layer. Property setters go through SetValue into
 * OnPropertyChanged, which copies the value into a field and then, according to the property's
 * declared effects, dirties measure, arrange or render. Dirty flags are raised on the element and
 * on every ancestor, and the host hears OnLayoutNeeded only when the whole tree turns from clean
 * to dirty. UpdateLayout then measures and arranges the root until nothing is dirty, and
 * SizeChanged events are queued during Arrange and raised only when the outermost Arrange returns.
 * The file-scope counters, depth counts and queue have no lock; only the registry of live
 * FrameworkElements, used for app-wide theme and measure refreshes, is guarded by a mutex.
 */
#include "xui/element.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "utils/log.h"
#include "xui/render.h"

namespace xui {

namespace {

// Owner type names passed to LayerProperty when each property below is registered.
constexpr std::u16string_view kUIElement = u"Microsoft.UI.Xaml.UIElement";
constexpr std::u16string_view kFrameworkElement = u"Microsoft.UI.Xaml.FrameworkElement";
// Upper bound on measure/arrange rounds in UpdateLayout; past it a warning is logged and the
// remaining dirty flags wait for a later call.
constexpr int kMaxLayoutPasses = 32;

// Counters bumped by MeasureSelf, Arrange and FlushSizeChanged, handed out by reference and zeroed
// by ResetLayoutStatistics; unsynchronised.
LayoutStatistics statistics;

// SizeChanged is raised after the outermost Arrange returns, once per
// element whose size differs from the size last reported.
int arrangeDepth = 0;
// Measure calls in progress (nested), to tell a measure by a parent from one
// by anyone else.
int measureDepth = 0;
// Elements whose size may need reporting; held weakly, so an element destroyed before the flush is
// skipped. sizeQueued_ keeps an element from being queued twice.
std::vector<std::weak_ptr<FrameworkElement>> pendingSizeChanged;
// Re-entrancy guard: a flush reached from an Arrange inside a SizeChanged handler returns at once,
// and the outer loop raises whatever that Arrange queued.
bool flushingSizeChanged = false;

// NaN means unconstrained and becomes infinity; a negative extent becomes 0; infinity passes
// through. Example: {NaN, -5} becomes {kInfinity, 0}.
Size Sanitize(Size s) {
    if (std::isnan(s.Width) || s.Width < 0) s.Width = std::isnan(s.Width) ? kInfinity : 0;
    if (std::isnan(s.Height) || s.Height < 0) s.Height = std::isnan(s.Height) ? kInfinity : 0;
    return s;
}

// Non-finite positions become 0; NaN, negative or infinite extents become 0 (the !(x >= 0) form is
// true for NaN). Example: {inf, 3, -2, NaN} becomes {0, 3, 0, 0}.
Rect Sanitize(Rect r) {
    auto fix = [](double& v) {
        if (!std::isfinite(v)) v = 0;
    };
    fix(r.X);
    fix(r.Y);
    if (!(r.Width >= 0) || std::isinf(r.Width)) r.Width = 0;
    if (!(r.Height >= 0) || std::isinf(r.Height)) r.Height = 0;
    return r;
}

}  // namespace

LayoutStatistics& GetLayoutStatistics() noexcept { return statistics; }
void ResetLayoutStatistics() noexcept { statistics = LayoutStatistics{}; }

namespace detail {

// Every live FrameworkElement, so a theme switch or a change of the text
// engine reaches the trees nobody hosts yet. UI thread in practice; locked
// because an element may be released on another thread.
class FrameworkElementRegistry {
public:
    // Created on first use and never deleted, so elements destroyed late in program exit can still
    // call Remove on it.
    static FrameworkElementRegistry& Instance() {
        static auto* instance = new FrameworkElementRegistry();
        return *instance;
    }
    // Called from the FrameworkElement constructor, before any shared_ptr can own the element,
    // hence a raw pointer.
    void Add(FrameworkElement* e) {
        std::lock_guard lock(mutex_);
        elements_.insert(e);
    }
    // Called from the FrameworkElement destructor; erasing an absent pointer is a no-op.
    void Remove(FrameworkElement* e) {
        std::lock_guard lock(mutex_);
        elements_.erase(e);
    }
    // Handles of the elements that are roots (no parent) and are owned by
    // a shared_ptr.
    std::vector<std::shared_ptr<FrameworkElement>> Roots() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<FrameworkElement>> roots;
        for (FrameworkElement* e : elements_) {
            if (e->VisualParentPointer() != nullptr) continue;
            // lock() fails for an element never owned by a shared_ptr or whose last owner is gone
            // while its destructor has not yet reached Remove; such elements are left out.
            auto strong = std::static_pointer_cast<FrameworkElement>(e->weak_from_this().lock());
            if (strong) roots.push_back(std::move(strong));
        }
        return roots;
    }
    // Same as Roots but for every registered element, parented or not.
    std::vector<std::shared_ptr<FrameworkElement>> All() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<FrameworkElement>> all;
        for (FrameworkElement* e : elements_) {
            auto strong = std::static_pointer_cast<FrameworkElement>(e->weak_from_this().lock());
            if (strong) all.push_back(std::move(strong));
        }
        return all;
    }

private:
    // Guards elements_ only; the element pointers it holds are used without it once the handles
    // are returned.
    std::mutex mutex_;
    // Non-owning set; membership lasts from constructor to destructor.
    std::unordered_set<FrameworkElement*> elements_;
};

// Works on strong handles taken under the lock, so the mutex is released before InvalidateMeasure
// runs and each element stays alive for its call.
void InvalidateAllMeasures() {
    for (auto& e : FrameworkElementRegistry::Instance().All()) e->InvalidateMeasure();
}

// Only roots: RefreshActualTheme walks each root's whole subtree, and InvalidateRender does
// nothing for a tree without a host.
void RefreshAllThemes() {
    for (auto& root : FrameworkElementRegistry::Instance().Roots()) {
        root->RefreshActualTheme();
        root->InvalidateRender();
    }
}

// Asks each hosted root's host to redraw the union of where the root is now and where it was last
// painted; roots without a host are skipped.
void RepaintAllHostedTrees() {
    for (auto& root : FrameworkElementRegistry::Instance().Roots()) {
        if (IElementHost* host = root->ElementHost()) {
            host->OnRenderInvalidated(root->BoundsInRoot().Union(root->LastPaintedBounds()));
        }
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Event arguments

PointerPoint PointerRoutedEventArgs::GetCurrentPoint(const std::shared_ptr<UIElement>& relativeTo) const {
    return GetCurrentPoint(relativeTo.get());
}

// Null returns the point in root coordinates unchanged; otherwise the position is mapped through
// the inverse of relativeTo's root transform, keeping properties and pointer id.
PointerPoint PointerRoutedEventArgs::GetCurrentPoint(const UIElement* relativeTo) const {
    if (relativeTo == nullptr) return point_;
    return PointerPoint(relativeTo->PointFromRoot(point_.Position()), point_.Properties(), point_.PointerId());
}

// ---------------------------------------------------------------------------
// UIElement: properties

const DependencyPropertyPtr& UIElement::VisibilityProperty() {
    // Visibility dirties this element's measure, its parent's measure (a collapsed child drops out
    // of the parent's layout) and its render.
    static const auto p = detail::LayerProperty<xui::Visibility>(
        u"Visibility", u"Microsoft.UI.Xaml.Visibility", kUIElement, box_value(Visibility::Visible),
        PropertyEffects::Measure | PropertyEffects::ParentMeasure | PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& UIElement::OpacityProperty() {
    static const auto p =
        detail::LayerProperty<double>(u"Opacity", u"Double", kUIElement, box_value(1.0), PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& UIElement::IsHitTestVisibleProperty() {
    static const auto p = detail::LayerProperty<bool>(u"IsHitTestVisible", u"Boolean", kUIElement, box_value(true),
                                                      PropertyEffects::None);
    return p;
}
const DependencyPropertyPtr& UIElement::IsEnabledProperty() {
    static const auto p =
        detail::LayerProperty<bool>(u"IsEnabled", u"Boolean", kUIElement, box_value(true), PropertyEffects::Render);
    return p;
}

UIElement::UIElement() = default;

UIElement::~UIElement() = default;

void UIElement::Visibility(xui::Visibility value) { SetValue(VisibilityProperty(), box_value(value)); }
void UIElement::Opacity(double value) { SetValue(OpacityProperty(), box_value(value)); }
void UIElement::IsHitTestVisible(bool value) { SetValue(IsHitTestVisibleProperty(), box_value(value)); }
void UIElement::IsEnabled(bool value) { SetValue(IsEnabledProperty(), box_value(value)); }

// Walks from this element to the root; any disabled element on the way makes the answer false, so
// the cost grows with depth.
bool UIElement::IsEffectivelyEnabled() const noexcept {
    for (const UIElement* e = this; e != nullptr; e = e->parent_) {
        if (!e->enabled_) return false;
    }
    return true;
}

// False if this element or any ancestor is not Visible, including Collapsed.
bool UIElement::IsEffectivelyVisible() const noexcept {
    for (const UIElement* e = this; e != nullptr; e = e->parent_) {
        if (e->visibility_ != xui::Visibility::Visible) return false;
    }
    return true;
}

void UIElement::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    const auto& property = args.Property();
    if (property == VisibilityProperty()) {
        // Repaint where it was before it goes.
        if (args.NewValue() && detail::Unchecked<xui::Visibility>(args.NewValue()) != xui::Visibility::Visible) {
            InvalidateRender();
        }
        visibility_ = detail::Unchecked<xui::Visibility>(args.NewValue());
    } else if (property == OpacityProperty()) {
        opacity_ = detail::Unchecked<double>(args.NewValue());
    } else if (property == IsHitTestVisibleProperty()) {
        hitTestVisible_ = detail::Unchecked<bool>(args.NewValue());
    } else if (property == IsEnabledProperty()) {
        enabled_ = detail::Unchecked<bool>(args.NewValue());
        // The flag is stored first so OnEffectiveEnabledChanged hooks in the subtree see the new
        // state.
        NotifyEnabledChangedInSubtree();
    }
    PropertyEffects effects = property->GetMetadata().GetEffects();
    // Properties with no declared effect stop here after updating their field.
    if (effects == PropertyEffects::None) return;
    if (HasEffect(effects, PropertyEffects::Measure)) InvalidateMeasure();
    if (HasEffect(effects, PropertyEffects::Arrange)) InvalidateArrange();
    // ParentMeasure re-measures the parent even when this element's own desired size would not
    // change.
    if (HasEffect(effects, PropertyEffects::ParentMeasure) && parent_ != nullptr) parent_->InvalidateMeasure();
    if (HasEffect(effects, PropertyEffects::Inherits)) {
        // Descendants read the value while measuring and drawing.
        std::vector<UIElement*> stack{this};
        while (!stack.empty()) {
            UIElement* e = stack.back();
            stack.pop_back();
            e->InvalidateMeasure();
            for (std::uint32_t i = 0, n = e->VisualChildrenCount(); i < n; ++i) {
                if (UIElement* c = e->VisualChildAt(i)) stack.push_back(c);
            }
        }
    }
    // Inheriting properties also repaint, since descendants draw with the inherited value.
    if (HasEffect(effects, PropertyEffects::Render) || HasEffect(effects, PropertyEffects::Inherits)) InvalidateRender();
}

// Collects strong handles for the whole subtree first and calls hooks afterwards, so a handler
// that edits the tree cannot disturb the walk and each element stays alive for its call. Elements
// not owned by a shared_ptr are walked through but not notified.
void UIElement::NotifyEnabledChangedInSubtree() {
    std::vector<std::shared_ptr<UIElement>> all;
    std::vector<UIElement*> stack{this};
    while (!stack.empty()) {
        UIElement* e = stack.back();
        stack.pop_back();
        if (auto strong = std::static_pointer_cast<UIElement>(e->weak_from_this().lock())) all.push_back(strong);
        for (std::uint32_t i = 0, n = e->VisualChildrenCount(); i < n; ++i) {
            if (UIElement* c = e->VisualChildAt(i)) stack.push_back(c);
        }
    }
    for (auto& e : all) {
        // Each element's hook runs through InvokeGuarded under this label, then that element is
        // repainted.
        InvokeGuarded("enabled state change", [&] { e->OnEffectiveEnabledChanged(); });
        e->InvalidateRender();
    }
}

// ---------------------------------------------------------------------------
// UIElement: visual tree

UIElement* UIElement::VisualChildAt(std::uint32_t) const noexcept { return nullptr; }

// Null when the index has no child or the child is not owned by a shared_ptr.
std::shared_ptr<UIElement> UIElement::VisualChild(std::uint32_t index) const {
    UIElement* child = VisualChildAt(index);
    if (child == nullptr) return nullptr;
    return std::static_pointer_cast<UIElement>(child->weak_from_this().lock());
}

// Null for a root or a parent not owned by a shared_ptr.
std::shared_ptr<UIElement> UIElement::VisualParent() const {
    if (parent_ == nullptr) return nullptr;
    return std::static_pointer_cast<UIElement>(parent_->weak_from_this().lock());
}

// Returns this element itself when it has no parent.
UIElement* UIElement::VisualRoot() noexcept {
    UIElement* e = this;
    while (e->parent_ != nullptr) e = e->parent_;
    return e;
}

// Strict: starts at other's parent, so an element is never its own ancestor.
bool UIElement::IsAncestorOf(const UIElement& other) const noexcept {
    for (const UIElement* e = other.parent_; e != nullptr; e = e->parent_) {
        if (e == this) return true;
    }
    return false;
}

// The clean-to-dirty notice may already have happened with no host to hear it, so a tree that
// still needs layout asks the new host at once.
void UIElement::SetElementHost(IElementHost* host) noexcept {
    host_ = host;
    if (host_ != nullptr && NeedsLayout()) host_->OnLayoutNeeded();
}

// Only the root's host_ counts; a child's own host_ is ignored (AttachVisualChild clears it).
IElementHost* UIElement::ElementHost() const noexcept {
    const UIElement* e = this;
    while (e->parent_ != nullptr) e = e->parent_;
    return e->host_;
}

// Rejects a child that already has a parent, and any cycle. Example: A contains B;
// B.CheckCanAdopt(A) finds A.IsAncestorOf(B) true and throws.
void UIElement::CheckCanAdopt(const UIElement& child) const {
    if (child.parent_ != nullptr) throw hresult_element_already_child();
    if (&child == this || child.IsAncestorOf(*this)) {
        throw hresult_invalid_argument(u"An element cannot be its own descendant.");
    }
}

void UIElement::AttachVisualChild(UIElement& child) {
    InvalidateMeasure();  // first: it tells the host when the tree was clean
    child.parent_ = this;
    // Clears a host the child held as a former root; from now on ElementHost resolves through the
    // new root.
    child.host_ = nullptr;
    // The old painted area was in the old root's coordinates and means nothing to the new tree.
    child.lastPainted_ = Rect();
    // Placed anew: it must be arranged (and painted) in its new slot.
    child.arrangeDirty_ = true;
    child.MarkAncestorsArrangeDirty();
    // The child's pending measure was flagged under no parent; raising the subtree flags lets the
    // next pass reach it.
    if (child.measureDirty_ || child.subtreeMeasureDirty_) child.MarkAncestorsMeasureDirty();
    child.OnAncestryChanged();
    // A child placed under a disabled ancestor becomes effectively disabled, so its subtree is
    // told.
    if (!IsEffectivelyEnabled()) child.NotifyEnabledChangedInSubtree();
}

void UIElement::DetachVisualChild(UIElement& child) noexcept {
    // No-op unless this element is the child's parent.
    if (child.parent_ != this) return;
    IElementHost* host = ElementHost();
    if (host != nullptr) {
        // The host is looked up while the child is still attached and asked to redraw where the
        // child was last painted, then told of the removal.
        if (!child.lastPainted_.IsEmpty()) host->OnRenderInvalidated(child.lastPainted_);
        host->OnElementRemoved(child);
    }
    // Taken before unparenting: once removed from a disabled ancestor, the child may become
    // effectively enabled.
    bool wasDisabled = !IsEffectivelyEnabled();
    child.parent_ = nullptr;
    child.lastPainted_ = Rect();
    // After unparenting, so only this element and its ancestors are marked dirty, not the
    // departing child's chain.
    InvalidateMeasure();
    // Destructors detach too: no events then, nobody can observe them.
    if (weak_from_this().expired()) return;
    InvokeGuarded("ancestry change", [&] { child.OnAncestryChanged(); });
    if (wasDisabled) InvokeGuarded("enabled state change", [&] { child.NotifyEnabledChangedInSubtree(); });
}

// ---------------------------------------------------------------------------
// UIElement: layout

bool UIElement::NeedsLayout() const noexcept {
    // True if this element or anything below it awaits measure or arrange.
    return measureDirty_ || arrangeDirty_ || subtreeMeasureDirty_ || subtreeArrangeDirty_;
}

void UIElement::NotifyHostLayoutNeeded() noexcept {
    if (IElementHost* host = ElementHost()) host->OnLayoutNeeded();
}

// Sets the flag on every ancestor up to the root without stopping early.
void UIElement::MarkAncestorsMeasureDirty() noexcept {
    for (UIElement* e = parent_; e != nullptr; e = e->parent_) e->subtreeMeasureDirty_ = true;
}

void UIElement::MarkAncestorsArrangeDirty() noexcept {
    for (UIElement* e = parent_; e != nullptr; e = e->parent_) e->subtreeArrangeDirty_ = true;
}

// wasClean is read before any flag changes, so the host hears only the tree's clean-to-dirty
// transition: ten invalidations in one frame send one notice. An element invalidating itself
// inside its own MeasureCore sends none, as the pass in progress is already running.
void UIElement::InvalidateMeasure() noexcept {
    UIElement* root = VisualRoot();
    bool wasClean = !root->NeedsLayout();
    measureDirty_ = true;
    arrangeDirty_ = true;
    // Always to the root: a parent may have cleared its flag while skipping
    // a collapsed child.
    for (UIElement* e = parent_; e != nullptr; e = e->parent_) {
        e->subtreeMeasureDirty_ = true;
        e->subtreeArrangeDirty_ = true;
    }
    if (wasClean && !inMeasure_) NotifyHostLayoutNeeded();
}

// Touches only arrange flags; measure results are kept.
void UIElement::InvalidateArrange() noexcept {
    UIElement* root = VisualRoot();
    bool wasClean = !root->NeedsLayout();
    arrangeDirty_ = true;
    MarkAncestorsArrangeDirty();
    if (wasClean) NotifyHostLayoutNeeded();
}

void UIElement::Measure(Size availableSize) {
    // Measured by someone else than its parent, outside any layout pass (a
    // window measuring its content to size itself): the parent laid this
    // element out with its old size, so the parent measures again.
    const bool fromOutside = measureDepth == 0 && arrangeDepth == 0 && parent_ != nullptr;
    const Size before = desired_;
    // The guard decrements measureDepth on every exit, including an exception thrown by
    // MeasureSelf.
    ++measureDepth;
    struct DepthGuard {
        ~DepthGuard() { --measureDepth; }
    } guard;
    (void)guard;
    MeasureSelf(availableSize);
    // MeasureSelf leaves arrange dirty, so the tree is no longer clean and the parent's
    // InvalidateMeasure sends no notice; the host is therefore told directly.
    if (fromOutside && desired_ != before) {
        parent_->InvalidateMeasure();
        NotifyHostLayoutNeeded();
    }
}

// Cache hit when not dirty, measured before and given the same sanitized constraint: only dirty
// children are re-measured, and if one changes its desired size measureDirty_ is set and the code
// falls through to a full measure.
void UIElement::MeasureSelf(Size availableSize) {
    ++statistics.MeasureVisits;
    availableSize = Sanitize(availableSize);
    if (!measureDirty_ && measuredOnce_ && availableSize == previousAvailable_) {
        if (subtreeMeasureDirty_) ProcessDirtyMeasure();
        if (!measureDirty_) return;
    }
    ++statistics.MeasureOverrides;
    // A root measured outside a layout pass (a window sizing itself to its
    // content) leaves its arrange to do: the host must hear of it.
    bool rootWasClean = parent_ == nullptr && !NeedsLayout();
    previousAvailable_ = availableSize;
    // Cleared before MeasureCore measures the children; a child invalidated during it sets the
    // flag again.
    subtreeMeasureDirty_ = false;
    // A collapsed element desires nothing and MeasureCore is not called, so its children are not
    // measured.
    if (visibility_ == xui::Visibility::Collapsed) {
        desired_ = Size();
    } else {
        inMeasure_ = true;
        // inMeasure_ is reset before rethrowing; measureDirty_ stays set, so a later pass measures
        // again.
        try {
            desired_ = Sanitize(MeasureCore(availableSize));
        } catch (...) {
            inMeasure_ = false;
            throw;
        }
        inMeasure_ = false;
        // Sanitize keeps infinity, but a desired size must be finite; an infinite extent becomes
        // 0.
        if (std::isinf(desired_.Width)) desired_.Width = 0;
        if (std::isinf(desired_.Height)) desired_.Height = 0;
    }
    measureDirty_ = false;
    measuredOnce_ = true;
    // Every fresh measurement needs an arrange, on this element and up its ancestors.
    arrangeDirty_ = true;
    MarkAncestorsArrangeDirty();
    if (rootWasClean) NotifyHostLayoutNeeded();
}

// Re-measures each dirty child with the constraint it last received. A child never measured has no
// stored constraint, so this element is marked dirty to measure it properly.
void UIElement::ProcessDirtyMeasure() {
    subtreeMeasureDirty_ = false;
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* c = VisualChildAt(i);
        if (c == nullptr || !(c->measureDirty_ || c->subtreeMeasureDirty_)) continue;
        if (!c->measuredOnce_) {
            measureDirty_ = true;  // never measured: only this element knows its constraint
            continue;
        }
        Size before = c->desired_;
        // Goes through Measure, but measureDepth is already above zero here, so the child is not
        // treated as measured from outside.
        c->Measure(c->previousAvailable_);
        // A child whose desired size changed forces this element's own measure, since its layout
        // depended on that size.
        if (c->desired_ != before) measureDirty_ = true;
    }
}

void UIElement::Arrange(Rect finalRect) {
    ++statistics.ArrangeVisits;
    finalRect = Sanitize(finalRect);
    ++arrangeDepth;
    // Decrements arrangeDepth on every exit; when the outermost Arrange leaves, queued SizeChanged
    // events are raised.
    struct DepthGuard {
        UIElement* self;
        ~DepthGuard() {
            if (--arrangeDepth == 0) FrameworkElement::FlushSizeChanged();
        }
    } guard{this};
    (void)guard;

    // Arrange needs a current measure: the previous constraint is reused, or for a never-measured
    // element the final rect's size. Example: never measured, finalRect 0,0,300,200 measures with
    // 300x200.
    if (measureDirty_ || subtreeMeasureDirty_) {
        Measure(measuredOnce_ ? previousAvailable_ : Size{finalRect.Width, finalRect.Height});
    }
    // Cache hit: same rect and not dirty, so only dirty children are arranged; OnArrangeCompleted
    // is not called in this case.
    if (!arrangeDirty_ && arrangedOnce_ && finalRect == previousFinal_) {
        if (subtreeArrangeDirty_) ProcessDirtyArrange();
        return;
    }
    ++statistics.ArrangeOverrides;
    previousFinal_ = finalRect;
    Size oldSize = renderSize_;
    Point oldOffset = layoutOffset_;
    // A collapsed element gets zero size at the rect's origin, and ArrangeCore is skipped.
    if (visibility_ == xui::Visibility::Collapsed) {
        renderSize_ = Size();
        layoutOffset_ = Point{finalRect.X, finalRect.Y};
    } else {
        ArrangeCore(finalRect);
    }
    arrangeDirty_ = false;
    subtreeArrangeDirty_ = false;
    // Moved or resized: repaint where it was and where it is. Content that
    // changed in place has asked for its repaint when it changed; children
    // that moved inside ask for theirs.
    if (!arrangedOnce_ || oldSize != renderSize_ || oldOffset != layoutOffset_) InvalidateRender();
    // Set after the repaint check, so the first arrange always repaints.
    arrangedOnce_ = true;
    // Runs after flags are cleared; FrameworkElement queues its SizeChanged check here.
    OnArrangeCompleted();
}

// Children arranged before keep their last slot; one never arranged gets its desired size at the
// origin.
void UIElement::ProcessDirtyArrange() {
    subtreeArrangeDirty_ = false;
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* c = VisualChildAt(i);
        if (c == nullptr || !(c->arrangeDirty_ || c->subtreeArrangeDirty_)) continue;
        c->Arrange(c->arrangedOnce_ ? c->previousFinal_ : Rect(0, 0, c->desired_.Width, c->desired_.Height));
    }
}

// Measures and arranges from the root until nothing is dirty, as SizeChanged handlers may dirty
// the tree again. The root is measured with its last constraint, or infinite space the first time.
void UIElement::UpdateLayout() {
    UIElement* root = VisualRoot();
    for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
        if (!root->NeedsLayout()) return;
        Size available = root->measuredOnce_ ? root->previousAvailable_ : Size{kInfinity, kInfinity};
        root->Measure(available);
        Rect final;
        // A root laid out by this method the first time is auto-sized from then on and gets its
        // desired size each pass. Example: desired 200x100 arranges at 0,0,200,100; after desired
        // becomes 250x100, the next pass uses 250x100.
        if (root->arrangedOnce_ && !root->autoSizedRoot_) {
            final = root->previousFinal_;
        } else {
            final = Rect(0, 0, root->desired_.Width, root->desired_.Height);
            root->autoSizedRoot_ = true;
        }
        root->Arrange(final);
    }
    if (root->NeedsLayout()) {
        QUOR_LOG_WARN("Layout did not settle after %d passes; the rest is left for the next pass", kMaxLayoutPasses);
    }
}

// A bare UIElement desires nothing.
Size UIElement::MeasureCore(Size) { return Size(); }

// The base arrange takes the whole rect as size and offset.
void UIElement::ArrangeCore(Rect finalRect) {
    renderSize_ = Size{finalRect.Width, finalRect.Height};
    layoutOffset_ = Point{finalRect.X, finalRect.Y};
}

// ---------------------------------------------------------------------------
// UIElement: coordinates and rendering

Matrix UIElement::TransformToParent() const noexcept {
    Matrix offset = Matrix::Translation(layoutOffset_.X, layoutOffset_.Y);
    if (parent_ == nullptr) return offset;
    return parent_->ChildTransform().Compose(offset);
}

// Composes each ancestor's own TransformToParent onto the element's, one level at a time, up to
// the root.
Matrix UIElement::TransformToRoot() const noexcept {
    Matrix m = TransformToParent();
    for (const UIElement* e = parent_; e != nullptr; e = e->parent_) m = e->TransformToParent().Compose(m);
    return m;
}

// Bounding box, in root coordinates, of the render-size rectangle at the element's origin.
Rect UIElement::BoundsInRoot() const noexcept {
    return TransformToRoot().TransformBounds(Rect(0, 0, renderSize_.Width, renderSize_.Height));
}

Point UIElement::PointFromRoot(Point pointInRoot) const noexcept {
    return TransformToRoot().Inverse().Transform(pointInRoot);
}

void UIElement::OnRender(DrawingContext&) const {}

void UIElement::OnArrangeCompleted() {}

// Repaints both the last painted area and, if visible, the current bounds, so a moved element
// clears its old spot. Nothing happens without a host or when the area is empty.
void UIElement::InvalidateRender() noexcept {
    IElementHost* host = ElementHost();
    if (host == nullptr) return;
    Rect area = lastPainted_;
    if (IsEffectivelyVisible()) area = area.Union(BoundsInRoot());
    if (!area.IsEmpty()) host->OnRenderInvalidated(area);
}

// ---------------------------------------------------------------------------
// UIElement: input

bool UIElement::CapturePointer(const xui::Pointer& pointer) {
    // False when the element is not in a hosted tree; otherwise the host decides.
    IElementHost* host = ElementHost();
    return host != nullptr && host->CapturePointer(*this, pointer.PointerId());
}

void UIElement::ReleasePointerCapture(const xui::Pointer& pointer) {
    if (IElementHost* host = ElementHost()) host->ReleasePointerCapture(*this, pointer.PointerId());
}

bool UIElement::Focus(FocusState state) {
    // False when unhosted; the host decides whether focus moves.
    IElementHost* host = ElementHost();
    return host != nullptr && host->FocusElement(*this, state);
}

void UIElement::StartBringIntoView() {
    // Innermost first: an outer scroller then sees where the inner one put it.
    for (UIElement* e = parent_; e != nullptr; e = e->parent_) {
        InvokeGuarded("bringing into view", [&] { e->BringDescendantIntoView(*this); });
    }
}

// The sender handle is null if the element is not owned by a shared_ptr. For each kind, the
// virtual hook runs first and the public event is raised only if the hook left the args unhandled.
void UIElement::DispatchPointerEvent(PointerEventKind kind, const PointerRoutedEventArgs& args) {
    auto self = std::static_pointer_cast<Object>(weak_from_this().lock());
    auto run = [&](const char* what, auto hook, auto& evt) {
        InvokeGuarded(what, [&] { (this->*hook)(args); });
        if (!args.Handled()) evt.raise(what, self, args);
    };
    switch (kind) {
        case PointerEventKind::Pressed: run("PointerPressed handler", &UIElement::OnPointerPressed, m_PointerPressed); break;
        case PointerEventKind::Moved: run("PointerMoved handler", &UIElement::OnPointerMoved, m_PointerMoved); break;
        case PointerEventKind::Released: run("PointerReleased handler", &UIElement::OnPointerReleased, m_PointerReleased); break;
        case PointerEventKind::Entered: run("PointerEntered handler", &UIElement::OnPointerEntered, m_PointerEntered); break;
        case PointerEventKind::Exited: run("PointerExited handler", &UIElement::OnPointerExited, m_PointerExited); break;
        case PointerEventKind::CaptureLost:
            run("PointerCaptureLost handler", &UIElement::OnPointerCaptureLost, m_PointerCaptureLost);
            break;
        case PointerEventKind::WheelChanged:
            run("PointerWheelChanged handler", &UIElement::OnPointerWheelChanged, m_PointerWheelChanged);
            break;
    }
}

void UIElement::DispatchKeyEvent(KeyEventKind kind, const KeyRoutedEventArgs& args) {
    auto self = std::static_pointer_cast<Object>(weak_from_this().lock());
    if (kind == KeyEventKind::Down) {
        InvokeGuarded("KeyDown handler", [&] { OnKeyDown(args); });
        if (!args.Handled()) m_KeyDown.raise("KeyDown handler", self, args);
    } else {
        InvokeGuarded("KeyUp handler", [&] { OnKeyUp(args); });
        if (!args.Handled()) m_KeyUp.raise("KeyUp handler", self, args);
    }
}

// Unlike pointer and key events, focus events are raised whether or not the hook handled them.
void UIElement::DispatchFocusEvent(bool gotFocus, const RoutedEventArgs& args) {
    auto self = std::static_pointer_cast<Object>(weak_from_this().lock());
    if (gotFocus) {
        InvokeGuarded("GotFocus handler", [&] { OnGotFocus(args); });
        m_GotFocus.raise("GotFocus handler", self, args);
    } else {
        InvokeGuarded("LostFocus handler", [&] { OnLostFocus(args); });
        m_LostFocus.raise("LostFocus handler", self, args);
    }
}

// ---------------------------------------------------------------------------
// FrameworkElement

namespace {
// Size, min/max and margin dirty measure, which also dirties arrange; alignment dirties arrange
// only.
constexpr auto kLayout = PropertyEffects::Measure;
}

const DependencyPropertyPtr& FrameworkElement::WidthProperty() {
    // NaN default means no explicit width; ComputeMinMax treats it as unset.
    static const auto p = detail::LayerProperty<double>(u"Width", u"Double", kFrameworkElement,
                                                        box_value(std::numeric_limits<double>::quiet_NaN()), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::HeightProperty() {
    static const auto p = detail::LayerProperty<double>(u"Height", u"Double", kFrameworkElement,
                                                        box_value(std::numeric_limits<double>::quiet_NaN()), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::MinWidthProperty() {
    static const auto p = detail::LayerProperty<double>(u"MinWidth", u"Double", kFrameworkElement, box_value(0.0), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::MinHeightProperty() {
    static const auto p = detail::LayerProperty<double>(u"MinHeight", u"Double", kFrameworkElement, box_value(0.0), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::MaxWidthProperty() {
    static const auto p =
        detail::LayerProperty<double>(u"MaxWidth", u"Double", kFrameworkElement, box_value(kInfinity), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::MaxHeightProperty() {
    static const auto p =
        detail::LayerProperty<double>(u"MaxHeight", u"Double", kFrameworkElement, box_value(kInfinity), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::MarginProperty() {
    static const auto p = detail::LayerProperty<Thickness>(u"Margin", u"Microsoft.UI.Xaml.Thickness", kFrameworkElement,
                                                           box_value(Thickness{}), kLayout);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::HorizontalAlignmentProperty() {
    static const auto p = detail::LayerProperty<xui::HorizontalAlignment>(
        u"HorizontalAlignment", u"Microsoft.UI.Xaml.HorizontalAlignment", kFrameworkElement,
        box_value(HorizontalAlignment::Stretch), PropertyEffects::Arrange);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::VerticalAlignmentProperty() {
    static const auto p = detail::LayerProperty<xui::VerticalAlignment>(
        u"VerticalAlignment", u"Microsoft.UI.Xaml.VerticalAlignment", kFrameworkElement,
        box_value(VerticalAlignment::Stretch), PropertyEffects::Arrange);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::NameProperty() {
    static const auto p = detail::LayerProperty<hstring>(u"Name", u"String", kFrameworkElement, box_value(hstring()),
                                                         PropertyEffects::None);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::RequestedThemeProperty() {
    static const auto p = detail::LayerProperty<ElementTheme>(u"RequestedTheme", u"Microsoft.UI.Xaml.ElementTheme",
                                                              kFrameworkElement, box_value(ElementTheme::Default),
                                                              PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& FrameworkElement::TagProperty() {
    static const auto p =
        detail::LayerProperty<Object>(u"Tag", u"Object", kFrameworkElement, nullptr, PropertyEffects::None);
    return p;
}

// Starts with the application theme until RefreshActualTheme sees ancestors; registered so global
// theme and measure refreshes reach it.
FrameworkElement::FrameworkElement() : actualTheme_(ApplicationElementTheme()) {
    detail::FrameworkElementRegistry::Instance().Add(this);
}

// Leaves the registry before the element is gone, so Roots and All stop seeing it.
FrameworkElement::~FrameworkElement() { detail::FrameworkElementRegistry::Instance().Remove(this); }

void FrameworkElement::Width(double value) { SetValue(WidthProperty(), box_value(value)); }
void FrameworkElement::Height(double value) { SetValue(HeightProperty(), box_value(value)); }
void FrameworkElement::MinWidth(double value) { SetValue(MinWidthProperty(), box_value(value)); }
void FrameworkElement::MinHeight(double value) { SetValue(MinHeightProperty(), box_value(value)); }
void FrameworkElement::MaxWidth(double value) { SetValue(MaxWidthProperty(), box_value(value)); }
void FrameworkElement::MaxHeight(double value) { SetValue(MaxHeightProperty(), box_value(value)); }
void FrameworkElement::Margin(const Thickness& value) { SetValue(MarginProperty(), box_value(value)); }
void FrameworkElement::HorizontalAlignment(xui::HorizontalAlignment value) {
    SetValue(HorizontalAlignmentProperty(), box_value(value));
}
void FrameworkElement::VerticalAlignment(xui::VerticalAlignment value) {
    SetValue(VerticalAlignmentProperty(), box_value(value));
}
hstring FrameworkElement::Name() const { return detail::Unchecked<hstring>(PeekValue(*NameProperty())); }
void FrameworkElement::Name(const hstring& value) { SetValue(NameProperty(), box_value(value)); }
std::shared_ptr<Object> FrameworkElement::Tag() const { return GetValue(TagProperty()); }
void FrameworkElement::Tag(const std::shared_ptr<Object>& value) { SetValue(TagProperty(), value); }
void FrameworkElement::RequestedTheme(ElementTheme value) { SetValue(RequestedThemeProperty(), box_value(value)); }

std::shared_ptr<DependencyObject> FrameworkElement::Parent() const {
    return std::static_pointer_cast<DependencyObject>(VisualParent());
}

void FrameworkElement::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    const auto& p = args.Property();
    const auto& v = args.NewValue();
    if (p == WidthProperty()) {
        width_ = detail::Unchecked<double>(v);
    } else if (p == HeightProperty()) {
        height_ = detail::Unchecked<double>(v);
    } else if (p == MinWidthProperty()) {
        minWidth_ = detail::Unchecked<double>(v);
    } else if (p == MinHeightProperty()) {
        minHeight_ = detail::Unchecked<double>(v);
    } else if (p == MaxWidthProperty()) {
        maxWidth_ = detail::Unchecked<double>(v);
    } else if (p == MaxHeightProperty()) {
        maxHeight_ = detail::Unchecked<double>(v);
    } else if (p == MarginProperty()) {
        margin_ = detail::Unchecked<Thickness>(v);
    } else if (p == HorizontalAlignmentProperty()) {
        hAlign_ = detail::Unchecked<xui::HorizontalAlignment>(v);
    } else if (p == VerticalAlignmentProperty()) {
        vAlign_ = detail::Unchecked<xui::VerticalAlignment>(v);
    } else if (p == RequestedThemeProperty()) {
        requestedTheme_ = detail::Unchecked<ElementTheme>(v);
        // Base handling first (repaint), then the subtree's theme is recomputed; the early return
        // keeps the base handler from running twice.
        UIElement::OnPropertyChanged(args);
        RefreshActualTheme();
        return;
    }
    UIElement::OnPropertyChanged(args);
}

namespace {

struct MinMax {
    double minWidth, maxWidth, minHeight, maxHeight;
};

// Explicit size is clamped by max, then min wins over max. Example: width NaN, minW 50, maxW 30:
// maxWidth = max(min(inf,30),50) = 50, minWidth = max(min(50,0),50) = 50. Height 100, maxH 80,
// minH 0: both become 80.
MinMax ComputeMinMax(double width, double height, double minW, double maxW, double minH, double maxH) {
    MinMax mm{};
    double h = std::isnan(height) ? kInfinity : height;
    mm.maxHeight = std::max(std::min(h, maxH), minH);
    h = std::isnan(height) ? 0 : height;
    mm.minHeight = std::max(std::min(mm.maxHeight, h), minH);
    double w = std::isnan(width) ? kInfinity : width;
    mm.maxWidth = std::max(std::min(w, maxW), minW);
    w = std::isnan(width) ? 0 : width;
    mm.minWidth = std::max(std::min(mm.maxWidth, w), minW);
    return mm;
}

}  // namespace

// Removes the margin, clamps the space to min/max, measures content, then clamps and adds the
// margin back. Example: available 300x200, margin 10 each side, Width 100: frame 100x180; content
// 40x50 gives desired 100x50, result 120x70.
Size FrameworkElement::MeasureCore(Size availableSize) {
    const Thickness& m = margin_;
    double marginW = m.Left + m.Right, marginH = m.Top + m.Bottom;
    Size frame{std::max(availableSize.Width - marginW, 0.0), std::max(availableSize.Height - marginH, 0.0)};
    MinMax mm = ComputeMinMax(width_, height_, minWidth_, maxWidth_, minHeight_, maxHeight_);
    frame.Width = std::max(mm.minWidth, std::min(frame.Width, mm.maxWidth));
    frame.Height = std::max(mm.minHeight, std::min(frame.Height, mm.maxHeight));

    Size desired = MeasureOverride(frame);
    // NaN, negative or infinite content sizes become 0 before min/max apply.
    if (!(desired.Width >= 0) || std::isinf(desired.Width)) desired.Width = 0;
    if (!(desired.Height >= 0) || std::isinf(desired.Height)) desired.Height = 0;
    desired.Width = std::max(desired.Width, mm.minWidth);
    desired.Height = std::max(desired.Height, mm.minHeight);
    // Kept before the max clip; ArrangeCore uses it so content larger than max still gets its full
    // size.
    unclippedDesired_ = desired;
    desired.Width = std::min(desired.Width, mm.maxWidth);
    desired.Height = std::min(desired.Height, mm.maxHeight);

    Size result{desired.Width + marginW, desired.Height + marginH};
    // Never more than offered; with infinite space this clip has no effect.
    result.Width = std::max(0.0, std::min(result.Width, availableSize.Width));
    result.Height = std::max(0.0, std::min(result.Height, availableSize.Height));
    return result;
}

// Removes the margin to get the client slot; non-stretched axes shrink to the desired size, and no
// axis goes below the unclipped desired size or above the larger of that and the max.
void FrameworkElement::ArrangeCore(Rect finalRect) {
    const Thickness& m = margin_;
    double marginW = m.Left + m.Right, marginH = m.Top + m.Bottom;
    Size client{std::max(finalRect.Width - marginW, 0.0), std::max(finalRect.Height - marginH, 0.0)};
    Size arrange = client;
    if (hAlign_ != xui::HorizontalAlignment::Stretch) arrange.Width = std::min(arrange.Width, unclippedDesired_.Width);
    if (vAlign_ != xui::VerticalAlignment::Stretch) arrange.Height = std::min(arrange.Height, unclippedDesired_.Height);
    // An element is never given less than it asked for (it overflows its slot).
    arrange.Width = std::max(arrange.Width, unclippedDesired_.Width);
    arrange.Height = std::max(arrange.Height, unclippedDesired_.Height);

    MinMax mm = ComputeMinMax(width_, height_, minWidth_, maxWidth_, minHeight_, maxHeight_);
    double effectiveMaxW = std::max(unclippedDesired_.Width, mm.maxWidth);
    double effectiveMaxH = std::max(unclippedDesired_.Height, mm.maxHeight);
    arrange.Width = std::min(arrange.Width, effectiveMaxW);
    arrange.Height = std::min(arrange.Height, effectiveMaxH);

    Size used = ArrangeOverride(arrange);
    // An invalid size from ArrangeOverride falls back to the size it was given.
    if (!(used.Width >= 0) || std::isinf(used.Width)) used.Width = arrange.Width;
    if (!(used.Height >= 0) || std::isinf(used.Height)) used.Height = arrange.Height;
    SetRenderSize(used);

    // What is positioned within the slot: the used size capped by the max.
    Size shown{std::min(used.Width, mm.maxWidth), std::min(used.Height, mm.maxHeight)};
    double x = finalRect.X + m.Left, y = finalRect.Y + m.Top;
    // A stretched element smaller than its slot (fixed or maximum size) is centred.
    auto h = hAlign_;
    // Example: client 300 wide, Width 100, Stretch: shown 100 < 300, so Center applies and x moves
    // by 100.
    if (h == xui::HorizontalAlignment::Stretch && shown.Width < client.Width) h = xui::HorizontalAlignment::Center;
    auto v = vAlign_;
    if (v == xui::VerticalAlignment::Stretch && shown.Height < client.Height) v = xui::VerticalAlignment::Center;
    if (h == xui::HorizontalAlignment::Center) x += (client.Width - shown.Width) / 2;
    if (h == xui::HorizontalAlignment::Right) x += client.Width - shown.Width;
    if (v == xui::VerticalAlignment::Center) y += (client.Height - shown.Height) / 2;
    if (v == xui::VerticalAlignment::Bottom) y += client.Height - shown.Height;
    SetLayoutOffset(Point{x, y});
}

// Every child gets the full constraint; the desired size is the largest child extent on each axis,
// or 0x0 with no children.
Size FrameworkElement::MeasureOverride(Size availableSize) {
    Size desired;
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* c = VisualChildAt(i);
        if (c == nullptr) continue;
        c->Measure(availableSize);
        desired.Width = std::max(desired.Width, c->DesiredSize().Width);
        desired.Height = std::max(desired.Height, c->DesiredSize().Height);
    }
    return desired;
}

// Every child is placed over the whole final size at the origin, and all of it is reported as
// used.
Size FrameworkElement::ArrangeOverride(Size finalSize) {
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        if (UIElement* c = VisualChildAt(i)) c->Arrange(Rect(0, 0, finalSize.Width, finalSize.Height));
    }
    return finalSize;
}

void FrameworkElement::OnArrangeCompleted() { QueueSizeChanged(); }

// Skips a size equal to the last one reported or an element already queued. An element not owned
// by a shared_ptr records the size without an event.
void FrameworkElement::QueueSizeChanged() {
    Size now = RenderSize();
    if (sizeReportedOnce_ && now == lastReportedSize_) return;
    if (sizeQueued_) return;
    auto self = std::static_pointer_cast<FrameworkElement>(weak_from_this().lock());
    if (!self) {
        // Not owned by a shared_ptr: nobody can have subscribed through a handle.
        lastReportedSize_ = now;
        sizeReportedOnce_ = true;
        return;
    }
    sizeQueued_ = true;
    pendingSizeChanged.push_back(self);
}

// Iterates by index because handlers may append while the loop runs. The size is re-checked at
// raise time, so a size that returned to its reported value raises nothing.
void FrameworkElement::FlushSizeChanged() {
    if (flushingSizeChanged) return;
    flushingSizeChanged = true;
    // Handlers may change layout and cause further arranges (which queue
    // more); those are raised in this same loop.
    // A handler that changes sizes on every call (and lays out again from
    // inside) would keep this loop going; a bound keeps the UI thread free.
    constexpr std::size_t kMaxEventsPerFlush = 4096;
    for (std::size_t i = 0; i < pendingSizeChanged.size(); ++i) {
        if (i == kMaxEventsPerFlush) {
            QUOR_LOG_WARN("SizeChanged raised %zu times in one layout; the remaining %zu notices are dropped", i,
                          pendingSizeChanged.size() - i);
            for (std::size_t j = i; j < pendingSizeChanged.size(); ++j) {
                // Dropped elements are unmarked so a later arrange can queue them again; their
                // last reported size stays as it was.
                if (auto e = pendingSizeChanged[j].lock()) e->sizeQueued_ = false;
            }
            break;
        }
        auto element = pendingSizeChanged[i].lock();
        if (!element) continue;
        element->sizeQueued_ = false;
        Size now = element->RenderSize();
        Size previous = element->lastReportedSize_;
        if (element->sizeReportedOnce_ && now == previous) continue;
        element->lastReportedSize_ = now;
        element->sizeReportedOnce_ = true;
        ++statistics.SizeChangedRaised;
        SizeChangedEventArgs args(element, previous, now);
        element->m_SizeChanged.raise("SizeChanged handler", std::static_pointer_cast<Object>(element), args);
    }
    // Cleared only after every handler has run, so nothing queued during the loop is lost.
    pendingSizeChanged.clear();
    flushingSizeChanged = false;
}

// --- theme

void FrameworkElement::OnAncestryChanged() { RefreshActualTheme(); }

// Takes the nearest ancestor's non-default RequestedTheme, else the application theme, then walks
// the subtree depth-first. Children are pushed in reverse so they are visited in order; a
// non-FrameworkElement passes its inherited theme through.
void FrameworkElement::RefreshActualTheme() {
    ElementTheme inherited = ApplicationElementTheme();
    for (UIElement* e = VisualParentPointer(); e != nullptr; e = e->VisualParentPointer()) {
        auto* fe = dynamic_cast<FrameworkElement*>(e);
        if (fe != nullptr && fe->requestedTheme_ != ElementTheme::Default) {
            inherited = fe->requestedTheme_;
            break;
        }
    }
    // Work out every element's new theme first and raise the events after,
    // so handlers that change the tree do not disturb the walk.
    std::vector<std::shared_ptr<FrameworkElement>> changed;
    struct Item {
        UIElement* element;
        ElementTheme inherited;
    };
    std::vector<Item> stack{{this, inherited}};
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        ElementTheme own = item.inherited;
        if (auto* fe = dynamic_cast<FrameworkElement*>(item.element)) {
            if (fe->requestedTheme_ != ElementTheme::Default) own = fe->requestedTheme_;
            if (fe->actualTheme_ != own) {
                fe->actualTheme_ = own;
                if (auto strong = std::static_pointer_cast<FrameworkElement>(fe->weak_from_this().lock())) {
                    changed.push_back(std::move(strong));
                }
            }
        }
        for (std::uint32_t i = item.element->VisualChildrenCount(); i > 0; --i) {
            if (UIElement* c = item.element->VisualChildAt(i - 1)) stack.push_back({c, own});
        }
    }
    // Only elements whose theme changed and that are shared-owned are repainted and notified;
    // others change silently.
    for (auto& fe : changed) {
        fe->InvalidateRender();
        fe->m_ActualThemeChanged.raise("ActualThemeChanged handler", fe, std::shared_ptr<Object>());
    }
}

// Pre-order depth-first search in child order, starting with this element; elements whose Name was
// never set are skipped. The first match ends the search, and yields null if that element is not
// owned by a shared_ptr.
std::shared_ptr<FrameworkElement> FrameworkElement::FindName(std::u16string_view name) {
    std::vector<UIElement*> stack{this};
    while (!stack.empty()) {
        UIElement* e = stack.back();
        stack.pop_back();
        if (auto* fe = dynamic_cast<FrameworkElement*>(e)) {
            const Object* value = fe->PeekValue(*NameProperty());
            if (value != nullptr && detail::Unchecked<hstring>(value) == name) {
                return std::static_pointer_cast<FrameworkElement>(fe->weak_from_this().lock());
            }
        }
        for (std::uint32_t i = e->VisualChildrenCount(); i > 0; --i) {
            if (UIElement* c = e->VisualChildAt(i - 1)) stack.push_back(c);
        }
    }
    return nullptr;
}

}  // namespace xui
