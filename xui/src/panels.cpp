/*
 * Lays out and draws panels, a border, a viewbox and content controls. Each measures its children
 * in MeasureOverride and positions them in ArrangeOverride. UIElementCollection keeps a Panel's
 * children and attaches or detaches each one as a visual child of the panel. Border, Viewbox,
 * ContentControl and UserControl hold a single child through a property and do the same attach and
 * detach in OnPropertyChanged, after adoption is checked in ValidatePropertyValue. Grid builds row
 * and column tracks during measure and keeps them as state that arrange reuses, so a grid lays out
 * its children only after it has been measured.
 */
#include "xui/panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "internal.h"
#include "utils/string.h"
#include "xui/text.h"
#include "xui/theme.h"

namespace xui {

namespace {

// Platform class names that own the properties registered in this file.
constexpr std::u16string_view kPanel = u"Microsoft.UI.Xaml.Controls.Panel";
constexpr std::u16string_view kStackPanel = u"Microsoft.UI.Xaml.Controls.StackPanel";
constexpr std::u16string_view kGrid = u"Microsoft.UI.Xaml.Controls.Grid";
constexpr std::u16string_view kBorder = u"Microsoft.UI.Xaml.Controls.Border";
constexpr std::u16string_view kViewbox = u"Microsoft.UI.Xaml.Controls.Viewbox";
constexpr std::u16string_view kControl = u"Microsoft.UI.Xaml.Controls.Control";
constexpr std::u16string_view kContentControl = u"Microsoft.UI.Xaml.Controls.ContentControl";
constexpr std::u16string_view kUserControl = u"Microsoft.UI.Xaml.Controls.UserControl";
constexpr std::u16string_view kRowDefinition = u"Microsoft.UI.Xaml.Controls.RowDefinition";
constexpr std::u16string_view kColumnDefinition = u"Microsoft.UI.Xaml.Controls.ColumnDefinition";
constexpr std::u16string_view kBrushType = u"Microsoft.UI.Xaml.Media.Brush";
constexpr std::u16string_view kThicknessType = u"Microsoft.UI.Xaml.Thickness";
constexpr std::u16string_view kCornerRadiusType = u"Microsoft.UI.Xaml.CornerRadius";
constexpr std::u16string_view kUIElementType = u"Microsoft.UI.Xaml.UIElement";

constexpr auto kMeasure = PropertyEffects::Measure;
constexpr auto kRender = PropertyEffects::Render;

// The properties of XUI_CHROME_PROPERTIES, owned by the class of platform
// name `owner`: the brushes and the corner only repaint, the thickness and
// the padding measure again.
#define XUI_CHROME_PROPERTY_DEFINITIONS(Class, owner)                                                             \
    XUI_LAYER_PROPERTY(Class, std::shared_ptr<Brush>, Background, kBrushType, owner, nullptr, kRender)            \
    XUI_LAYER_PROPERTY(Class, std::shared_ptr<Brush>, BorderBrush, kBrushType, owner, nullptr, kRender)           \
    XUI_LAYER_PROPERTY(Class, Thickness, BorderThickness, kThicknessType, owner, box_value(Thickness{}), kMeasure) \
    XUI_LAYER_PROPERTY(Class, xui::CornerRadius, CornerRadius, kCornerRadiusType, owner,                          \
                       box_value(xui::CornerRadius{}), kRender)                                                    \
    XUI_LAYER_PROPERTY(Class, Thickness, Padding, kThicknessType, owner, box_value(Thickness{}), kMeasure)

// Removes a thickness from a size, never going below 0. Width 100 with left 10 and right 20 gives
// 70; width 20 gives 0. An infinite width stays infinite.
Size Deflate(Size s, const Thickness& t) {
    return Size{std::max(0.0, s.Width - t.Left - t.Right), std::max(0.0, s.Height - t.Top - t.Bottom)};
}

// Adds two thicknesses side by side; the border plus the padding gives the inset of a panel,
// border or control.
Thickness Add(const Thickness& a, const Thickness& b) {
    return Thickness{a.Left + b.Left, a.Top + b.Top, a.Right + b.Right, a.Bottom + b.Bottom};
}

// Background and border of a panel, border or control.
void DrawChrome(DrawingContext& context, Size size, const std::shared_ptr<Brush>& background,
                const std::shared_ptr<Brush>& border, const Thickness& thickness, const CornerRadius& radius) {
    Rect r(0, 0, size.Width, size.Height);
    // A zero-sized or empty element draws no chrome.
    if (r.IsEmpty()) return;
    // A fully transparent brush is skipped rather than drawn.
    if (auto c = BrushColor(background); c && c->A != 0) context.FillRectangle(r, radius, *c);
    // The stroke uses the largest side as one uniform width: thickness {1,2,3,4} draws a 4-pixel
    // border on every side.
    double t = std::max({thickness.Left, thickness.Top, thickness.Right, thickness.Bottom});
    if (t > 0) {
        if (auto c = BrushColor(border); c && c->A != 0) context.StrokeRectangle(r, radius, *c, t);
    }
}

// Gives the text shown for non-element content: strings as they are, numbers and booleans
// formatted, and anything else as its runtime class name.
hstring ContentText(const Object& content) {
    if (auto* s = dynamic_cast<const Boxed<hstring>*>(&content)) return s->Value();
    char buffer[64];
    if (auto* i = dynamic_cast<const Boxed<std::int32_t>*>(&content)) {
        std::snprintf(buffer, sizeof buffer, "%d", i->Value());
        return utils::string::utf8ToUtf16(buffer);
    }
    if (auto* d = dynamic_cast<const Boxed<double>*>(&content)) {
        // %.17g keeps enough digits to read the double back exactly, so 0.1 shows as
        // "0.10000000000000001".
        std::snprintf(buffer, sizeof buffer, "%.17g", d->Value());
        return utils::string::utf8ToUtf16(buffer);
    }
    if (auto* b = dynamic_cast<const Boxed<bool>*>(&content)) return b->Value() ? u"True" : u"False";
    return content.GetRuntimeClassName();
}


// Whether a background brush is set; an unreadable one counts as set, so
// that the element keeps taking the pointer as it did.
template <typename Element>
bool HasBackground(const Element& element) noexcept {
    try {
        return element.Background() != nullptr;
    } catch (...) {
        return true;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// UIElementCollection

std::shared_ptr<UIElement> UIElementCollection::GetAt(std::uint32_t index) const {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    return items_[index];
}

// On a miss the index is set to 0 and false is returned. A null element never matches, because
// children are never null.
bool UIElementCollection::IndexOf(const std::shared_ptr<UIElement>& element, std::uint32_t& index) const noexcept {
    auto it = std::find(items_.begin(), items_.end(), element);
    if (it == items_.end() || !element) {
        index = 0;
        return false;
    }
    index = static_cast<std::uint32_t>(it - items_.begin());
    return true;
}

// Appending is inserting at the end, so it goes through the same checks.
void UIElementCollection::Append(const std::shared_ptr<UIElement>& element) { InsertAt(Size(), element); }

void UIElementCollection::InsertAt(std::uint32_t index, const std::shared_ptr<UIElement>& element) {
    if (!element) throw hresult_invalid_argument(u"A panel's child cannot be empty.");
    if (index > items_.size()) throw hresult_out_of_bounds();
    // Adoption is checked before inserting, so an element that cannot be adopted leaves the
    // collection unchanged.
    owner_.CheckCanAdopt(*element);
    items_.insert(items_.begin() + index, element);
    owner_.AttachVisualChild(*element);
}

void UIElementCollection::SetAt(std::uint32_t index, const std::shared_ptr<UIElement>& element) {
    if (!element) throw hresult_invalid_argument(u"A panel's child cannot be empty.");
    if (index >= items_.size()) throw hresult_out_of_bounds();
    // Setting the element already at that index does nothing and does not detach and reattach it.
    if (items_[index] == element) return;
    owner_.CheckCanAdopt(*element);
    // The old element is moved out so that it stays alive through DetachVisualChild, even when the
    // collection held its last reference.
    std::shared_ptr<UIElement> old = std::move(items_[index]);
    items_[index] = element;
    owner_.DetachVisualChild(*old);
    owner_.AttachVisualChild(*element);
}

void UIElementCollection::RemoveAt(std::uint32_t index) {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    std::shared_ptr<UIElement> old = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    owner_.DetachVisualChild(*old);
}

void UIElementCollection::RemoveAtEnd() {
    if (items_.empty()) throw hresult_out_of_bounds();
    RemoveAt(Size() - 1);
}

void UIElementCollection::Clear() {
    // items_ is emptied by the swap before any detach, so detach callbacks see an empty
    // collection. The measure is invalidated only when something was removed.
    std::vector<std::shared_ptr<UIElement>> old;
    old.swap(items_);
    for (auto& e : old) owner_.DetachVisualChild(*e);
    if (old.empty()) return;
    owner_.InvalidateMeasure();
}

// Children that already belong to this panel skip the adoption check, because Clear detaches them
// before they are appended again. This lets [a, b] be reordered to [b, a].
void UIElementCollection::ReplaceAll(const std::vector<std::shared_ptr<UIElement>>& elements) {
    // Check everything first, so a bad element leaves the collection as it was.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& e = elements[i];
        if (!e) throw hresult_invalid_argument(u"A panel's child cannot be empty.");
        for (std::size_t j = 0; j < i; ++j) {
            // The same element listed twice is refused up front; otherwise the second Append would
            // fail after Clear had already run.
            if (elements[j] == e) throw hresult_element_already_child();
        }
        bool mine = e->VisualParentPointer() == &owner_;
        if (!mine) owner_.CheckCanAdopt(*e);
    }
    Clear();
    for (const auto& e : elements) Append(e);
}

// ---------------------------------------------------------------------------
// Panel

XUI_CHROME_PROPERTY_DEFINITIONS(Panel, kPanel)

Panel::Panel() : children_(*this) {}

Panel::~Panel() {
    // Each remaining child goes through DetachVisualChild while this panel still exists.
    for (auto& child : children_.items_) DetachVisualChild(*child);
}

UIElement* Panel::VisualChildAt(std::uint32_t index) const noexcept {
    // Out-of-range indexes give nullptr instead of throwing.
    return index < children_.items_.size() ? children_.items_[index].get() : nullptr;
}

// The panel's own area takes hits only when it has a background; without one, only its children
// are hit.
bool Panel::HitTestsOwnArea() const noexcept { return HasBackground(*this); }
// Example: border thickness 1 and padding 4 on every side give an inset of 5 on every side.
Thickness Panel::Inset() const { return Add(BorderThickness(), Padding()); }

void Panel::OnRender(DrawingContext& context) const {
    DrawChrome(context, RenderSize(), Background(), BorderBrush(), BorderThickness(), CornerRadius());
}

// ---------------------------------------------------------------------------
// StackPanel

XUI_LAYER_PROPERTY(StackPanel, xui::Orientation, Orientation, u"Microsoft.UI.Xaml.Controls.Orientation", kStackPanel,
                   box_value(Orientation::Vertical), kMeasure)
XUI_LAYER_PROPERTY(StackPanel, double, Spacing, u"Double", kStackPanel, box_value(0.0), kMeasure)

Size StackPanel::MeasureOverride(Size availableSize) {
    Thickness inset = Inset();
    Size inner = Deflate(availableSize, inset);
    bool vertical = Orientation() == xui::Orientation::Vertical;
    double spacing = Spacing();
    if (!std::isfinite(spacing)) spacing = 0;
    // Children get unbounded space along the stacking axis and the panel's inner size across it,
    // so each reports its natural length.
    Size childAvailable = vertical ? Size{inner.Width, kInfinity} : Size{kInfinity, inner.Height};
    double along = 0, across = 0;
    int visible = 0;
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* child = VisualChildAt(i);
        // Every child is measured, even a hidden one, but only visible children add to the panel's
        // size.
        child->Measure(childAvailable);
        if (child->Visibility() != xui::Visibility::Visible) continue;
        Size d = child->DesiredSize();
        // Spacing goes only between visible children: heights 10, 20 and 30 with spacing 5 give a
        // length of 70.
        if (visible++ > 0) along += spacing;
        along += vertical ? d.Height : d.Width;
        across = std::max(across, vertical ? d.Width : d.Height);
    }
    double insetW = inset.Left + inset.Right, insetH = inset.Top + inset.Bottom;
    // A negative spacing can make the length negative; for example, two 10-pixel children with
    // spacing -30 sum to -10, which is raised to 0.
    return vertical ? Size{across + insetW, std::max(0.0, along) + insetH}
                    : Size{std::max(0.0, along) + insetW, across + insetH};
}

Size StackPanel::ArrangeOverride(Size finalSize) {
    Thickness inset = Inset();
    Size inner = Deflate(finalSize, inset);
    bool vertical = Orientation() == xui::Orientation::Vertical;
    double spacing = Spacing();
    if (!std::isfinite(spacing)) spacing = 0;
    double offset = vertical ? inset.Top : inset.Left;
    int visible = 0;
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* child = VisualChildAt(i);
        Size d = child->DesiredSize();
        if (child->Visibility() != xui::Visibility::Visible) {
            // Hidden children are arranged at zero size at the current offset and do not advance
            // it.
            child->Arrange(vertical ? Rect(inset.Left, offset, 0, 0) : Rect(offset, inset.Top, 0, 0));
            continue;
        }
        if (visible++ > 0) offset += spacing;
        if (vertical) {
            // Across the stack, a child gets at least the panel's inner width, or its desired
            // width when that is wider.
            child->Arrange(Rect(inset.Left, offset, std::max(inner.Width, d.Width), d.Height));
            offset += d.Height;
        } else {
            child->Arrange(Rect(offset, inset.Top, d.Width, std::max(inner.Height, d.Height)));
            offset += d.Width;
        }
    }
    return finalSize;
}

// ---------------------------------------------------------------------------
// Grid definitions

void GridDefinition::OnPropertyChanged(const DependencyPropertyChangedEventArgs&) {
    // Definitions register their properties without layout effects, so a change reaches the grid
    // only through this owner pointer.
    if (owner_ != nullptr) owner_->InvalidateMeasure();
}

// A row defaults to one star with no minimum and an infinite maximum; columns below use the same
// defaults.
XUI_LAYER_PROPERTY(RowDefinition, GridLength, Height, u"Microsoft.UI.Xaml.GridLength", kRowDefinition,
                   box_value(GridLength{1, GridUnitType::Star}), PropertyEffects::None)
XUI_LAYER_PROPERTY(RowDefinition, double, MinHeight, u"Double", kRowDefinition, box_value(0.0), PropertyEffects::None)
XUI_LAYER_PROPERTY(RowDefinition, double, MaxHeight, u"Double", kRowDefinition, box_value(kInfinity),
                   PropertyEffects::None)

XUI_LAYER_PROPERTY(ColumnDefinition, GridLength, Width, u"Microsoft.UI.Xaml.GridLength", kColumnDefinition,
                   box_value(GridLength{1, GridUnitType::Star}), PropertyEffects::None)
XUI_LAYER_PROPERTY(ColumnDefinition, double, MinWidth, u"Double", kColumnDefinition, box_value(0.0),
                   PropertyEffects::None)
XUI_LAYER_PROPERTY(ColumnDefinition, double, MaxWidth, u"Double", kColumnDefinition, box_value(kInfinity),
                   PropertyEffects::None)

template <class T>
DefinitionCollection<T>::~DefinitionCollection() {
    // Definitions may outlive the collection, so their back pointer is cleared before the grid
    // goes away.
    for (auto& d : items_) d->owner_ = nullptr;
}

template <class T>
std::shared_ptr<T> DefinitionCollection<T>::GetAt(std::uint32_t index) const {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    return items_[index];
}

template <class T>
void DefinitionCollection<T>::Append(const std::shared_ptr<T>& definition) {
    InsertAt(Size(), definition);
}

template <class T>
void DefinitionCollection<T>::InsertAt(std::uint32_t index, const std::shared_ptr<T>& definition) {
    if (!definition) throw hresult_invalid_argument(u"A grid definition cannot be empty.");
    if (index > items_.size()) throw hresult_out_of_bounds();
    // A definition belongs to at most one grid at a time; a definition that is already owned
    // throws.
    if (definition->owner_ != nullptr) throw hresult_element_already_child();
    items_.insert(items_.begin() + index, definition);
    // Each insert or removal invalidates the grid's measure, because the track list is rebuilt
    // there.
    definition->owner_ = &owner_;
    owner_.InvalidateMeasure();
}

template <class T>
void DefinitionCollection<T>::RemoveAt(std::uint32_t index) {
    if (index >= items_.size()) throw hresult_out_of_bounds();
    items_[index]->owner_ = nullptr;
    items_.erase(items_.begin() + index);
    owner_.InvalidateMeasure();
}

template <class T>
void DefinitionCollection<T>::Clear() {
    for (auto& d : items_) d->owner_ = nullptr;
    items_.clear();
    owner_.InvalidateMeasure();
}

// The template members are defined only in this file, so both collection types are instantiated
// here.
template class DefinitionCollection<RowDefinition>;
template class DefinitionCollection<ColumnDefinition>;

// ---------------------------------------------------------------------------
// Grid

namespace {
// Reads and writes a grid cell property on a given element; a null element throws instead of being
// ignored.
std::int32_t AttachedInt(const std::shared_ptr<FrameworkElement>& e, const DependencyPropertyPtr& p) {
    if (!e) throw hresult_invalid_argument(u"No element given.");
    return unbox_value<std::int32_t>(e->GetValue(p));
}
void SetAttachedInt(const std::shared_ptr<FrameworkElement>& e, const DependencyPropertyPtr& p, std::int32_t v) {
    if (!e) throw hresult_invalid_argument(u"No element given.");
    e->SetValue(p, box_value(v));
}
}  // namespace

// A cell number that the grid reads from an element it holds (0 for the row
// and the column, 1 for the spans); a change measures the grid again.
#define XUI_GRID_CELL_PROPERTY(Name, defaultValue)                                                               \
    const DependencyPropertyPtr& Grid::Name##Property() {                                                       \
        static const auto p = detail::LayerAttachedProperty<std::int32_t>(                                      \
            u"" #Name, u"Int32", kGrid, box_value(std::int32_t{defaultValue}), PropertyEffects::ParentMeasure); \
        return p;                                                                                                \
    }                                                                                                            \
    std::int32_t Grid::Get##Name(const std::shared_ptr<FrameworkElement>& e) {                                  \
        return AttachedInt(e, Name##Property());                                                                 \
    }                                                                                                            \
    void Grid::Set##Name(const std::shared_ptr<FrameworkElement>& e, std::int32_t v) {                          \
        SetAttachedInt(e, Name##Property(), v);                                                                  \
    }

// Row and Column default to 0 and the spans to 1; ParentMeasure makes a change remeasure the grid
// holding the element.
XUI_GRID_CELL_PROPERTY(Row, 0)
XUI_GRID_CELL_PROPERTY(Column, 0)
XUI_GRID_CELL_PROPERTY(RowSpan, 1)
XUI_GRID_CELL_PROPERTY(ColumnSpan, 1)
#undef XUI_GRID_CELL_PROPERTY
XUI_LAYER_PROPERTY(Grid, double, RowSpacing, u"Double", kGrid, box_value(0.0), kMeasure)
XUI_LAYER_PROPERTY(Grid, double, ColumnSpacing, u"Double", kGrid, box_value(0.0), kMeasure)

Grid::Grid() : rows_(*this), columns_(*this) {}
Grid::~Grid() = default;

// Clamps each child's cell into the grid. With 3 rows, Row 5 becomes 2 and Row -1 becomes 0;
// RowSpan 4 starting at row 2 becomes 1. The counts must be at least 1, which MeasureOverride
// ensures.
std::vector<Grid::Cell> Grid::Cells(std::uint32_t rowCount, std::uint32_t columnCount) const {
    std::vector<Cell> cells;
    cells.reserve(VisualChildrenCount());
    auto read = [](const UIElement& e, const DependencyPropertyPtr& p) {
        return detail::Unchecked<std::int32_t>(e.GetValue(p));
    };
    for (std::uint32_t i = 0, n = VisualChildrenCount(); i < n; ++i) {
        UIElement* child = VisualChildAt(i);
        auto clampIndex = [](std::int32_t v, std::uint32_t count) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(count) - 1));
        };
        std::uint32_t r = clampIndex(read(*child, RowProperty()), rowCount);
        std::uint32_t c = clampIndex(read(*child, ColumnProperty()), columnCount);
        auto clampSpan = [](std::int32_t v, std::uint32_t start, std::uint32_t count) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, static_cast<std::int64_t>(count - start)));
        };
        cells.push_back(Cell{child, r, c, clampSpan(read(*child, RowSpanProperty()), r, rowCount),
                             clampSpan(read(*child, ColumnSpanProperty()), c, columnCount)});
    }
    return cells;
}

// Shares the available length among star tracks by weight. Example: 300 over three 1* tracks where
// the first has min 150: its share of 100 is below the minimum, so it is pinned at 150. The other
// two then split the remaining 150 as 75 each in the next round.
void Grid::ResolveStars(std::vector<Track>& tracks, double available) {
    // Unbounded or negative space counts as 0, so every star collapses to its minimum.
    if (!std::isfinite(available)) available = 0;
    available = std::max(0.0, available);
    std::vector<Track*> active;
    for (auto& t : tracks) {
        if (t.length.GridUnitType == GridUnitType::Star) active.push_back(&t);
    }
    // Stars share what is left in proportion; a star pinned by its minimum
    // or maximum leaves the sharing and the rest is shared again.
    for (int round = 0; round < 16 && !active.empty(); ++round) {
        double weights = 0;
        // Non-finite or negative star values weigh 0 and get no share.
        for (Track* t : active) weights += std::max(0.0, std::isfinite(t->length.Value) ? t->length.Value : 0.0);
        bool pinned = false;
        std::vector<Track*> next;
        for (Track* t : active) {
            double w = std::max(0.0, std::isfinite(t->length.Value) ? t->length.Value : 0.0);
            double share = weights > 0 ? available * w / weights : 0;
            if (share < t->min || share > t->max) {
                // The upper bound is at least the minimum, which keeps std::clamp's requirement
                // that low is not above high.
                t->size = std::clamp(share, t->min, std::max(t->min, t->max));
                available = std::max(0.0, available - t->size);
                pinned = true;
            } else {
                next.push_back(t);
            }
        }
        // When no track was pinned this round, every remaining star takes its proportional share
        // and sharing ends.
        if (!pinned) {
            for (Track* t : active) {
                double w = std::max(0.0, std::isfinite(t->length.Value) ? t->length.Value : 0.0);
                t->size = weights > 0 ? available * w / weights : 0;
            }
            return;
        }
        active.swap(next);
    }
    // After 16 rounds, the stars still unresolved fall back to their minimums.
    for (Track* t : active) t->size = t->min;
}

Size Grid::MeasureOverride(Size availableSize) {
    Thickness inset = Inset();
    Size inner{std::max(0.0, availableSize.Width - inset.Left - inset.Right),
               std::max(0.0, availableSize.Height - inset.Top - inset.Bottom)};
    // std::max(0.0, NaN) yields 0.0, so a NaN spacing becomes 0 here, and the checks below catch
    // infinity.
    double rowSpacing = std::max(0.0, RowSpacing()), columnSpacing = std::max(0.0, ColumnSpacing());
    if (!std::isfinite(rowSpacing)) rowSpacing = 0;
    if (!std::isfinite(columnSpacing)) columnSpacing = 0;

    // Tracks are rebuilt on every measure, and ArrangeOverride reuses them. A grid with no
    // definitions gets one default track on each axis, so every child has a cell.
    columnTracks_.clear();
    for (const auto& d : columns_) columnTracks_.push_back(Track{d->Width(), d->MinWidth(), d->MaxWidth()});
    if (columnTracks_.empty()) columnTracks_.push_back(Track{});
    rowTracks_.clear();
    for (const auto& d : rows_) rowTracks_.push_back(Track{d->Height(), d->MinHeight(), d->MaxHeight()});
    if (rowTracks_.empty()) rowTracks_.push_back(Track{});
    auto nR = static_cast<std::uint32_t>(rowTracks_.size()), nC = static_cast<std::uint32_t>(columnTracks_.size());
    // When an axis is unbounded, there is nothing for stars to share, so star tracks are sized by
    // their content as auto tracks are.
    bool columnStarsAsAuto = !std::isfinite(inner.Width), rowStarsAsAuto = !std::isfinite(inner.Height);

    for (auto* tracks : {&columnTracks_, &rowTracks_}) {
        for (auto& t : *tracks) {
            // A bad minimum becomes 0, and a NaN or too small maximum is raised. Pixel tracks take
            // their value clamped, so 50 with min 60 gives 60; other tracks start at their
            // minimum.
            if (!std::isfinite(t.min) || t.min < 0) t.min = 0;
            if (std::isnan(t.max) || t.max < t.min) t.max = std::max(t.min, std::isnan(t.max) ? kInfinity : t.max);
            if (t.length.GridUnitType == GridUnitType::Pixel) {
                double v = std::isfinite(t.length.Value) ? std::max(0.0, t.length.Value) : 0;
                t.size = std::clamp(v, t.min, t.max);
            } else {
                t.size = t.min;
            }
        }
    }
    auto autoLike = [](const Track& t, bool starsAsAuto) {
        return t.length.GridUnitType == GridUnitType::Auto || (starsAsAuto && t.length.GridUnitType == GridUnitType::Star);
    };
    // Sums the sizes of the spanned tracks plus the gaps between them: tracks 40 and 60 with
    // spacing 10 give 110.
    auto spanSize = [](const std::vector<Track>& tracks, std::uint32_t start, std::uint32_t span, double spacing) {
        double s = 0;
        for (std::uint32_t i = start; i < start + span; ++i) s += tracks[i].size;
        return s + spacing * (span - 1);
    };
    auto allPixel = [](const std::vector<Track>& tracks, std::uint32_t start, std::uint32_t span) {
        for (std::uint32_t i = start; i < start + span; ++i) {
            if (tracks[i].length.GridUnitType != GridUnitType::Pixel) return false;
        }
        return true;
    };
    auto anyStar = [](const std::vector<Track>& tracks, std::uint32_t start, std::uint32_t span) {
        for (std::uint32_t i = start; i < start + span; ++i) {
            if (tracks[i].length.GridUnitType == GridUnitType::Star) return true;
        }
        return false;
    };
    // Grows auto-like tracks to hold `size` over a span: single spans set
    // the track; wider spans add what is missing to their last auto track.
    auto grow = [&](std::vector<Track>& tracks, std::uint32_t start, std::uint32_t span, double size, double spacing,
                    bool starsAsAuto) {
        // A single-span cell always records its content size, even in a pixel or star track,
        // because the desired size reads it later. Only auto-like tracks grow.
        if (span == 1) {
            Track& t = tracks[start];
            t.content = std::max(t.content, size);
            if (autoLike(t, starsAsAuto)) t.size = std::clamp(std::max(t.size, size), t.min, t.max);
            return;
        }
        double have = spanSize(tracks, start, span, spacing);
        if (size <= have) return;
        // A wider span adds the shortfall to its last auto-like track: two auto tracks of 30 with
        // spacing 0 that must hold 100 become 30 and 70.
        for (std::uint32_t i = start + span; i > start; --i) {
            Track& t = tracks[i - 1];
            if (autoLike(t, starsAsAuto)) {
                t.size = std::clamp(t.size + (size - have), t.min, t.max);
                return;
            }
        }
    };

    std::vector<Cell> cells = Cells(nR, nC);

    // 1. Widths of auto-like columns from the content placed in them.
    for (const Cell& c : cells) {
        bool touchesAuto = false;
        for (std::uint32_t i = c.column; i < c.column + c.columnSpan; ++i) {
            touchesAuto |= autoLike(columnTracks_[i], columnStarsAsAuto);
        }
        if (!touchesAuto) continue;
        bool starColumn = !columnStarsAsAuto && anyStar(columnTracks_, c.column, c.columnSpan);
        if (starColumn) continue;  // measured once the star widths are known
        double w = allPixel(columnTracks_, c.column, c.columnSpan) ? spanSize(columnTracks_, c.column, c.columnSpan, columnSpacing)
                                                                   : kInfinity;
        double h = allPixel(rowTracks_, c.row, c.rowSpan) ? spanSize(rowTracks_, c.row, c.rowSpan, rowSpacing) : kInfinity;
        c.element->Measure(Size{w, h});
    }
    // Single-span cells grow the columns first, in pass 0; multi-span cells then add only what is
    // still missing, in pass 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Cell& c : cells) {
            if ((c.columnSpan == 1) != (pass == 0)) continue;
            bool starColumn = !columnStarsAsAuto && anyStar(columnTracks_, c.column, c.columnSpan);
            if (starColumn || !c.element->IsMeasureValid()) continue;
            bool touchesAuto = false;
            for (std::uint32_t i = c.column; i < c.column + c.columnSpan; ++i) {
                touchesAuto |= autoLike(columnTracks_[i], columnStarsAsAuto);
            }
            if (touchesAuto) grow(columnTracks_, c.column, c.columnSpan, c.element->DesiredSize().Width, columnSpacing, columnStarsAsAuto);
        }
    }
    if (!columnStarsAsAuto) {
        // Stars share what fixed tracks and gaps leave. Example: width 300 with columns Auto (80),
        // 1* and 1*, spacing 10, gives fixed 20 + 80 = 100, and each star gets 100.
        double fixed = columnSpacing * (nC - 1);
        for (const auto& t : columnTracks_) {
            if (t.length.GridUnitType != GridUnitType::Star) fixed += t.size;
        }
        ResolveStars(columnTracks_, inner.Width - fixed);
    }

    // 2. Every child at its column width (unbounded in auto columns, so a
    //    child that grows later can say so); heights of auto-like rows.
    for (const Cell& c : cells) {
        bool autoColumn = false;
        for (std::uint32_t i = c.column; i < c.column + c.columnSpan; ++i) {
            autoColumn |= autoLike(columnTracks_[i], columnStarsAsAuto);
        }
        bool starColumn = !columnStarsAsAuto && anyStar(columnTracks_, c.column, c.columnSpan);
        // A child in an auto column, with no star column, is measured at unbounded width so that
        // its full width shows. Otherwise it gets the width of the columns it spans.
        double w = autoColumn && !starColumn ? kInfinity : spanSize(columnTracks_, c.column, c.columnSpan, columnSpacing);
        bool starRow = !rowStarsAsAuto && anyStar(rowTracks_, c.row, c.rowSpan);
        double h = allPixel(rowTracks_, c.row, c.rowSpan) ? spanSize(rowTracks_, c.row, c.rowSpan, rowSpacing) : kInfinity;
        // Children in star rows are skipped here and measured in step 3, once the row heights are
        // resolved.
        if (starRow) continue;
        c.element->Measure(Size{w, h});
    }
    // Row heights grow in the same two passes as the columns: single spans first, then wider
    // spans.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Cell& c : cells) {
            if ((c.rowSpan == 1) != (pass == 0)) continue;
            bool starRow = !rowStarsAsAuto && anyStar(rowTracks_, c.row, c.rowSpan);
            if (starRow) continue;
            grow(rowTracks_, c.row, c.rowSpan, c.element->DesiredSize().Height, rowSpacing, rowStarsAsAuto);
        }
    }
    if (!rowStarsAsAuto) {
        double fixed = rowSpacing * (nR - 1);
        for (const auto& t : rowTracks_) {
            if (t.length.GridUnitType != GridUnitType::Star) fixed += t.size;
        }
        ResolveStars(rowTracks_, inner.Height - fixed);
    }

    // 3. Children in star rows, now that their heights are known.
    for (const Cell& c : cells) {
        // When rows are sized as auto, no row is treated as a star and this step measures nothing.
        if (rowStarsAsAuto || !anyStar(rowTracks_, c.row, c.rowSpan)) continue;
        bool autoColumn = false;
        for (std::uint32_t i = c.column; i < c.column + c.columnSpan; ++i) {
            autoColumn |= autoLike(columnTracks_[i], columnStarsAsAuto);
        }
        bool starColumn = !columnStarsAsAuto && anyStar(columnTracks_, c.column, c.columnSpan);
        double w = autoColumn && !starColumn ? kInfinity : spanSize(columnTracks_, c.column, c.columnSpan, columnSpacing);
        c.element->Measure(Size{w, spanSize(rowTracks_, c.row, c.rowSpan, rowSpacing)});
    }

    // The desired size: fixed and auto tracks as they are, star tracks as
    // much as their content needs.
    for (const Cell& c : cells) {
        // Only single-span cells record content, which the desired size uses for star tracks.
        if (c.columnSpan == 1) columnTracks_[c.column].content = std::max(columnTracks_[c.column].content, c.element->DesiredSize().Width);
        if (c.rowSpan == 1) rowTracks_[c.row].content = std::max(rowTracks_[c.row].content, c.element->DesiredSize().Height);
    }
    // A star track adds its content clamped to min and max rather than its share: a star column
    // that resolved to 300 but holds a 50-wide child adds 50. The -1 never wraps, because each
    // axis has at least one track.
    auto desired = [](const std::vector<Track>& tracks, double spacing) {
        double sum = spacing * static_cast<double>(tracks.size() - 1);
        for (const auto& t : tracks) {
            if (t.length.GridUnitType == GridUnitType::Star) {
                sum += std::clamp(t.content, t.min, t.max);
            } else {
                sum += t.size;
            }
        }
        return sum;
    };
    return Size{desired(columnTracks_, columnSpacing) + inset.Left + inset.Right,
                desired(rowTracks_, rowSpacing) + inset.Top + inset.Bottom};
}

Size Grid::ArrangeOverride(Size finalSize) {
    Thickness inset = Inset();
    Size inner = Deflate(finalSize, inset);
    double rowSpacing = std::max(0.0, RowSpacing()), columnSpacing = std::max(0.0, ColumnSpacing());
    if (!std::isfinite(rowSpacing)) rowSpacing = 0;
    if (!std::isfinite(columnSpacing)) columnSpacing = 0;
    // Empty tracks mean the grid has not been measured yet; it then returns without arranging any
    // child.
    if (columnTracks_.empty() || rowTracks_.empty()) return finalSize;
    auto nR = static_cast<std::uint32_t>(rowTracks_.size()), nC = static_cast<std::uint32_t>(columnTracks_.size());

    // Star tracks are shared again against the final size; non-star tracks keep their measured
    // sizes.
    auto settle = [](std::vector<Track>& tracks, double available, double spacing) {
        double fixed = spacing * static_cast<double>(tracks.size() - 1);
        for (auto& t : tracks) {
            if (t.length.GridUnitType == GridUnitType::Star) continue;
            fixed += t.size;
        }
        ResolveStars(tracks, available - fixed);
    };
    settle(columnTracks_, inner.Width, columnSpacing);
    settle(rowTracks_, inner.Height, rowSpacing);

    // Each edge includes the gap after its track. For columns 100 and 50 with spacing 10, the
    // edges are 0, 110 and 170, so a cell spanning both is 170 - 0 - 10 = 160 wide.
    std::vector<double> x(nC + 1), y(nR + 1);
    x[0] = inset.Left;
    for (std::uint32_t i = 0; i < nC; ++i) x[i + 1] = x[i] + columnTracks_[i].size + columnSpacing;
    y[0] = inset.Top;
    for (std::uint32_t i = 0; i < nR; ++i) y[i + 1] = y[i] + rowTracks_[i].size + rowSpacing;
    // Cells are read again, in case a child's cell changed since the measure.
    for (const Cell& c : Cells(nR, nC)) {
        double left = x[c.column], top = y[c.row];
        double width = x[c.column + c.columnSpan] - left - columnSpacing;
        double height = y[c.row + c.rowSpan] - top - rowSpacing;
        c.element->Arrange(Rect(left, top, std::max(0.0, width), std::max(0.0, height)));
    }
    // The ActualWidth and ActualHeight values are written back only for definitions that still
    // have a matching track.
    for (std::uint32_t i = 0; i < columns_.Size() && i < nC; ++i) columns_.GetAt(i)->actual_ = columnTracks_[i].size;
    for (std::uint32_t i = 0; i < rows_.Size() && i < nR; ++i) rows_.GetAt(i)->actual_ = rowTracks_[i].size;
    return finalSize;
}

// ---------------------------------------------------------------------------
// Border

XUI_LAYER_PROPERTY(Border, std::shared_ptr<UIElement>, Child, kUIElementType, kBorder, nullptr, kMeasure)
XUI_CHROME_PROPERTY_DEFINITIONS(Border, kBorder)

Border::Border() = default;
Border::~Border() {
    // A child still held is detached before the border goes away.
    if (child_ != nullptr) DetachVisualChild(*child_);
}

bool Border::HitTestsOwnArea() const noexcept { return HasBackground(*this); }

void Border::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    // Adoption is checked before the value is stored, so a child that cannot be adopted throws and
    // leaves the old child in place. Setting the current child again skips the check.
    if (&property == ChildProperty().get() && value && value.get() != child_) {
        CheckCanAdopt(static_cast<const UIElement&>(*value));
    }
    FrameworkElement::ValidatePropertyValue(property, value);
}

void Border::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    if (args.Property() == ChildProperty()) {
        // The old child is detached and the new one attached before the base class applies the
        // property's measure effect.
        if (child_ != nullptr) DetachVisualChild(*child_);
        child_ = static_cast<UIElement*>(args.NewValue().get());
        if (child_ != nullptr) AttachVisualChild(*child_);
    }
    FrameworkElement::OnPropertyChanged(args);
}

Size Border::MeasureOverride(Size availableSize) {
    Thickness inset = Add(BorderThickness(), Padding());
    // Without a child, the border's desired size is just its border plus padding.
    Size child;
    if (child_ != nullptr) {
        child_->Measure(Deflate(availableSize, inset));
        child = child_->DesiredSize();
    }
    return Size{child.Width + inset.Left + inset.Right, child.Height + inset.Top + inset.Bottom};
}

Size Border::ArrangeOverride(Size finalSize) {
    Thickness inset = Add(BorderThickness(), Padding());
    if (child_ != nullptr) {
        Size inner = Deflate(finalSize, inset);
        // The child fills everything inside the border and padding, whatever its desired size.
        child_->Arrange(Rect(inset.Left, inset.Top, inner.Width, inner.Height));
    }
    return finalSize;
}

void Border::OnRender(DrawingContext& context) const {
    DrawChrome(context, RenderSize(), Background(), BorderBrush(), BorderThickness(), CornerRadius());
}

// ---------------------------------------------------------------------------
// Viewbox

XUI_LAYER_PROPERTY(Viewbox, std::shared_ptr<UIElement>, Child, kUIElementType, kViewbox, nullptr, kMeasure)
XUI_LAYER_PROPERTY(Viewbox, xui::Stretch, Stretch, u"Microsoft.UI.Xaml.Media.Stretch", kViewbox,
                   box_value(Stretch::Uniform), kMeasure)
XUI_LAYER_PROPERTY(Viewbox, xui::StretchDirection, StretchDirection, u"Microsoft.UI.Xaml.Controls.StretchDirection",
                   kViewbox, box_value(StretchDirection::Both), kMeasure)

Viewbox::Viewbox() = default;
Viewbox::~Viewbox() {
    if (child_ != nullptr) DetachVisualChild(*child_);
}

void Viewbox::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    if (&property == ChildProperty().get() && value && value.get() != child_) {
        CheckCanAdopt(static_cast<const UIElement&>(*value));
    }
    FrameworkElement::ValidatePropertyValue(property, value);
}

void Viewbox::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    if (args.Property() == ChildProperty()) {
        if (child_ != nullptr) DetachVisualChild(*child_);
        child_ = static_cast<UIElement*>(args.NewValue().get());
        if (child_ != nullptr) AttachVisualChild(*child_);
    }
    FrameworkElement::OnPropertyChanged(args);
}

Size Viewbox::MeasureOverride(Size availableSize) {
    if (child_ == nullptr) return Size();
    // The child is measured with no limit, to learn its natural size before scaling.
    child_->Measure(Size{kInfinity, kInfinity});
    Size content = child_->DesiredSize();
    Size scale = ComputeStretchScale(availableSize, content, Stretch(), StretchDirection());
    // Example: content 50x20 in 200x200 with Uniform gives scale 4, and a desired size of 200x80.
    return Size{content.Width * scale.Width, content.Height * scale.Height};
}

Size Viewbox::ArrangeOverride(Size finalSize) {
    if (child_ == nullptr) return finalSize;
    Size content = child_->DesiredSize();
    // The child is always arranged at its natural size; scale_ is applied when the child is drawn.
    child_->Arrange(Rect(0, 0, content.Width, content.Height));
    Size scale = ComputeStretchScale(finalSize, content, Stretch(), StretchDirection());
    if (scale != scale_) {
        // InvalidateRender is called once with the old scale still in place and once with the new
        // one.
        InvalidateRender();  // the child is drawn at another size
        scale_ = scale;
        InvalidateRender();
    }
    return Size{content.Width * scale_.Width, content.Height * scale_.Height};
}

// ---------------------------------------------------------------------------
// Control

XUI_LAYER_PROPERTY(Control, std::shared_ptr<Brush>, Foreground, kBrushType, kControl, nullptr,
                   kRender | PropertyEffects::Inherits)
XUI_CHROME_PROPERTY_DEFINITIONS(Control, kControl)
XUI_LAYER_PROPERTY(Control, double, FontSize, u"Double", kControl, box_value(kDefaultFontSize),
                   kMeasure | PropertyEffects::Inherits)
XUI_LAYER_PROPERTY(Control, xui::FontWeight, FontWeight, u"Windows.UI.Text.FontWeight", kControl,
                   box_value(FontWeights::Normal()), kMeasure | PropertyEffects::Inherits)
XUI_LAYER_PROPERTY(Control, hstring, FontFamily, u"String", kControl, box_value(hstring()),
                   kMeasure | PropertyEffects::Inherits)
XUI_LAYER_PROPERTY(Control, xui::HorizontalAlignment, HorizontalContentAlignment,
                   u"Microsoft.UI.Xaml.HorizontalAlignment", kControl, box_value(HorizontalAlignment::Center),
                   PropertyEffects::Arrange)
XUI_LAYER_PROPERTY(Control, xui::VerticalAlignment, VerticalContentAlignment, u"Microsoft.UI.Xaml.VerticalAlignment",
                   kControl, box_value(VerticalAlignment::Center), PropertyEffects::Arrange)
XUI_LAYER_PROPERTY(Control, bool, IsTabStop, u"Boolean", kControl, box_value(true), PropertyEffects::None)

Thickness Control::Inset() const { return Add(BorderThickness(), Padding()); }

// Controls draw the same background and border as panels and borders.
void Control::OnRender(DrawingContext& context) const {
    DrawChrome(context, RenderSize(), Background(), BorderBrush(), BorderThickness(), CornerRadius());
}

// Shared by ContentControl and UserControl: the child is measured inside the inset, which is then
// added back around its desired size.
Size Control::MeasureChildInset(UIElement* child, Size availableSize) {
    Thickness inset = Inset();
    Size content;
    if (child != nullptr) {
        child->Measure(Deflate(availableSize, inset));
        content = child->DesiredSize();
    }
    return Size{content.Width + inset.Left + inset.Right, content.Height + inset.Top + inset.Bottom};
}

// Example with Center: an inner width of 100 and a desired width of 40 give a slot 40 wide, moved
// right by 30. Stretch keeps the full inner slot, and a child wider than the inner area is cut to
// it.
void Control::ArrangeChildInset(UIElement* child, Size finalSize, bool useContentAlignment) {
    if (child == nullptr) return;
    Thickness inset = Inset();
    Size inner = Deflate(finalSize, inset);
    Rect slot(inset.Left, inset.Top, inner.Width, inner.Height);
    if (useContentAlignment) {
        Size d = child->DesiredSize();
        switch (HorizontalContentAlignment()) {
            case xui::HorizontalAlignment::Left: slot.Width = std::min(d.Width, inner.Width); break;
            case xui::HorizontalAlignment::Center:
                slot.Width = std::min(d.Width, inner.Width);
                slot.X += (inner.Width - slot.Width) / 2;
                break;
            case xui::HorizontalAlignment::Right:
                slot.Width = std::min(d.Width, inner.Width);
                slot.X += inner.Width - slot.Width;
                break;
            case xui::HorizontalAlignment::Stretch: break;
        }
        switch (VerticalContentAlignment()) {
            case xui::VerticalAlignment::Top: slot.Height = std::min(d.Height, inner.Height); break;
            case xui::VerticalAlignment::Center:
                slot.Height = std::min(d.Height, inner.Height);
                slot.Y += (inner.Height - slot.Height) / 2;
                break;
            case xui::VerticalAlignment::Bottom:
                slot.Height = std::min(d.Height, inner.Height);
                slot.Y += inner.Height - slot.Height;
                break;
            case xui::VerticalAlignment::Stretch: break;
        }
    }
    child->Arrange(slot);
}

// ---------------------------------------------------------------------------
// ContentControl

XUI_LAYER_PROPERTY(ContentControl, std::shared_ptr<Object>, Content, u"Object", kContentControl, nullptr, kMeasure)

ContentControl::ContentControl() = default;
bool ContentControl::HitTestsOwnArea() const noexcept { return HasBackground(*this); }

ContentControl::~ContentControl() {
    if (presented_) DetachVisualChild(*presented_);
}

std::shared_ptr<UIElement> ContentControl::ContentElement() const { return presented_; }

void ContentControl::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    // Only element content needs the adoption check; other values are shown through a new
    // TextBlock.
    if (&property == ContentProperty().get()) {
        if (auto* element = dynamic_cast<const UIElement*>(value.get()); element != nullptr && element != presented_.get()) {
            CheckCanAdopt(*element);
        }
    }
    Control::ValidatePropertyValue(property, value);
}

void ContentControl::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    if (args.Property() == ContentProperty()) {
        // The previous presented element, whether the content itself or a generated TextBlock, is
        // detached before new content is presented.
        if (presented_) DetachVisualChild(*presented_);
        presented_.reset();
        const auto& content = args.NewValue();
        if (auto element = std::dynamic_pointer_cast<UIElement>(content)) {
            presented_ = element;
        } else if (content) {
            auto text = std::make_shared<TextBlock>();
            text->Text(ContentText(*content));
            presented_ = text;
        }
        if (presented_) AttachVisualChild(*presented_);
        // The base class handles the change first, so OnContentChanged runs after the new child is
        // attached.
        Control::OnPropertyChanged(args);
        OnContentChanged(args.OldValue(), args.NewValue());
        return;
    }
    Control::OnPropertyChanged(args);
}

// This hook does nothing here; it runs after each Content change.
void ContentControl::OnContentChanged(const std::shared_ptr<Object>&, const std::shared_ptr<Object>&) {}

Size ContentControl::MeasureOverride(Size availableSize) { return MeasureChildInset(presented_.get(), availableSize); }

Size ContentControl::ArrangeOverride(Size finalSize) {
    // Content is placed by HorizontalContentAlignment and VerticalContentAlignment, which default
    // to centered.
    ArrangeChildInset(presented_.get(), finalSize, true);
    return finalSize;
}

// ---------------------------------------------------------------------------
// UserControl

XUI_LAYER_PROPERTY(UserControl, std::shared_ptr<UIElement>, Content, kUIElementType, kUserControl, nullptr, kMeasure)

UserControl::UserControl() = default;
bool UserControl::HitTestsOwnArea() const noexcept { return HasBackground(*this); }

UserControl::~UserControl() {
    if (content_ != nullptr) DetachVisualChild(*content_);
}


void UserControl::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    // Content is typed as UIElement, so any non-null value is checked for adoption as an element,
    // except the current content.
    if (&property == ContentProperty().get() && value && value.get() != content_) {
        CheckCanAdopt(static_cast<const UIElement&>(*value));
    }
    Control::ValidatePropertyValue(property, value);
}

void UserControl::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    if (args.Property() == ContentProperty()) {
        if (content_ != nullptr) DetachVisualChild(*content_);
        // content_ is a plain pointer to the element now stored in the Content property.
        content_ = static_cast<UIElement*>(args.NewValue().get());
        if (content_ != nullptr) AttachVisualChild(*content_);
    }
    Control::OnPropertyChanged(args);
}

Size UserControl::MeasureOverride(Size availableSize) { return MeasureChildInset(content_, availableSize); }

Size UserControl::ArrangeOverride(Size finalSize) {
    // Unlike ContentControl, the content ignores content alignment and fills the whole area inside
    // the inset.
    ArrangeChildInset(content_, finalSize, false);
    return finalSize;
}

}  // namespace xui
