/*
 * Lays out status badges in a stack-panel block. wrapStatus puts each badge in a Viewbox that only
 * shrinks it, caps its height and sets its right and top margins. Wrappers go straight into the
 * block, or into horizontal rows that break at a width limit. clearStatusBlock detaches badges
 * before emptying the block, and fitStatusLine picks the block's orientation from the width left
 * inside the control.
 */
#include "quor/system_tray/controls/statuses.h"

#include <limits>

namespace quor::system_tray {
namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Takes the badge out of one wrapper made by wrapStatus.
void releaseWrapped(const std::shared_ptr<xui::UIElement>& element) {
    if (auto wrapper = std::dynamic_pointer_cast<xui::Viewbox>(element)) wrapper->Child(nullptr);
}

}  // namespace

std::shared_ptr<xui::Viewbox> wrapStatus(const std::shared_ptr<xui::UIElement>& status, double topMargin) {
    auto wrapper = std::make_shared<xui::Viewbox>();
    wrapper->Stretch(xui::Stretch::Uniform);
    wrapper->StretchDirection(xui::StretchDirection::DownOnly);
    wrapper->MaxHeight(kStatusMaxHeight);
    wrapper->Child(status);
    xui::Thickness margin = wrapper->Margin();
    margin.Right = kStatusRightMargin;
    margin.Top = topMargin;
    wrapper->Margin(margin);
    return wrapper;
}

void clearStatusBlock(xui::StackPanel& block) {
    // The wrappers normally die with the block's children and free their
    // badges; letting go explicitly keeps a badge reusable even while
    // something else (a pending repaint, a test) still holds its old wrapper.
    for (const auto& child : block.Children()) {
        // Children are either row panels made by appendStatusInRows or wrappers added directly, so
        // both levels are released.
        if (auto row = std::dynamic_pointer_cast<xui::StackPanel>(child)) {
            for (const auto& wrapped : row->Children()) releaseWrapped(wrapped);
        } else {
            releaseWrapped(child);
        }
    }
    block.Children().Clear();
}

void appendStatus(xui::StackPanel& block, const std::shared_ptr<xui::UIElement>& status, double topMargin) {
    if (!status) return;
    block.Children().Append(wrapStatus(status, topMargin));
}

void appendStatusInRows(xui::StackPanel& block, const std::shared_ptr<xui::UIElement>& status, double topMargin,
                        float rowLimit) {
    if (!status) return;
    auto wrapper = wrapStatus(status, topMargin);
    wrapper->Measure(xui::Size{kUnbounded, kUnbounded});
    const float wrapperWidth = static_cast<float>(wrapper->DesiredSize().Width);

    std::shared_ptr<xui::StackPanel> row;
    // Only a last child that is a StackPanel counts as an open row; a wrapper in that place, or an
    // empty block, makes a new row.
    if (const auto count = block.Children().Size(); count > 0) {
        row = std::dynamic_pointer_cast<xui::StackPanel>(block.Children().GetAt(count - 1));
    }
    bool newRow = !row;
    if (row) {
        row->Measure(xui::Size{kUnbounded, kUnbounded});
        // Example: a row 80 wide and a 30-wide wrapper with a limit of 110 give 110 >= 110, so the
        // wrapper starts a new row; reaching the limit exactly counts as too wide.
        newRow = static_cast<float>(row->DesiredSize().Width) + wrapperWidth >= rowLimit;
    }
    if (newRow) {
        row = std::make_shared<xui::StackPanel>();
        row->Orientation(xui::Orientation::Horizontal);
        row->Children().Append(wrapper);
        block.Children().Append(row);
    } else {
        row->Children().Append(wrapper);
    }
}

void fitStatusLine(xui::StackPanel& block, const xui::UIElement& control, double controlWidth) {
    double room = controlWidth;
    // Walks from the block up its visual parents to the control, subtracting each element's
    // horizontal margins and each panel's padding; the loop stops at the control, so the control's
    // own margins are not subtracted.
    for (const xui::UIElement* e = &block; e != nullptr && e != &control; e = e->VisualParentPointer()) {
        if (const auto* framework = dynamic_cast<const xui::FrameworkElement*>(e)) {
            room -= framework->Margin().Left + framework->Margin().Right;
        }
        if (const auto* panel = dynamic_cast<const xui::Panel*>(e)) room -= panel->Padding().Left + panel->Padding().Right;
    }
    double line = 0;
    for (const auto& child : block.Children()) {
        if (!child || child->Visibility() == xui::Visibility::Collapsed) continue;
        child->Measure(xui::Size{kUnbounded, kUnbounded});
        line += child->DesiredSize().Width;
    }
    // Trailing gap of the last badge does not need room of its own.
    const bool fits = !(room < kUnbounded) || line - kStatusRightMargin <= room;
    const auto orientation = fits ? xui::Orientation::Horizontal : xui::Orientation::Vertical;
    if (block.Orientation() != orientation) block.Orientation(orientation);
}

}  // namespace quor::system_tray
