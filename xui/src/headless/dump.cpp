/*
 * Turns an element tree into indented text and gives points inside elements for tests to aim input
 * at. DumpTree walks visual children depth first and writes one line per element: two spaces per
 * level, the short type name, an optional #Name, bounds in root coordinates, then properties
 * chosen by which control types the element casts to. Numbers are rounded to one decimal place so
 * small layout noise does not change the text.
 */
#include <cmath>
#include <string>

#include "utils/string.h"
#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/image.h"
#include "xui/text.h"

namespace xui::headless {

namespace {

std::string Number(double value) {
    // Finite values are rounded to one decimal place and printed with %g, so 12.34 gives "12.3"
    // and 5.0 gives "5"; NaN and infinity pass through unrounded, and %g keeps six significant
    // digits, so 1234567 prints as "1.23457e+06".
    if (std::isfinite(value)) value = std::round(value * 10) / 10;
    if (value == 0) value = 0;  // no "-0"
    return utils::string::format("%g", value);
}

std::string Quoted(const hstring& text) { return "\"" + utils::string::utf16ToUtf8(text) + "\""; }

std::string TypeName(const UIElement& element) {
    std::string name = utils::string::utf16ToUtf8(element.GetRuntimeClassName());
    // Only the part after the last dot is kept, or the whole name when there is no dot.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The checks are separate ifs, so an element that casts to several of these types gets every
// matching part, in this order. Button content is shown only when it is a boxed string, and a null
// IsChecked prints as false.
void Describe(const UIElement& element, std::string& line) {
    if (auto* text = dynamic_cast<const TextBlock*>(&element)) {
        line += " Text=" + Quoted(text->Text());
    }
    if (auto* icon = dynamic_cast<const BitmapIcon*>(&element)) {
        if (auto uri = icon->UriSource()) line += " UriSource=" + Quoted(uri->ToString());
    }
    if (auto* image = dynamic_cast<const Image*>(&element)) {
        auto bitmap = std::dynamic_pointer_cast<BitmapImage>(image->Source());
        if (bitmap && bitmap->UriSource()) line += " Source=" + Quoted(bitmap->UriSource()->ToString());
    }
    if (auto* button = dynamic_cast<const ButtonBase*>(&element)) {
        auto content = button->Content();
        if (auto* box = dynamic_cast<const Boxed<hstring>*>(content.get())) line += " Content=" + Quoted(box->Value());
        if (button->IsPressed()) line += " pressed";
    }
    if (auto* toggle = dynamic_cast<const ToggleButton*>(&element)) {
        line += toggle->IsChecked().value_or(false) ? " IsChecked=true" : " IsChecked=false";
    }
    if (auto* toggle = dynamic_cast<const ToggleSwitch*>(&element)) {
        line += toggle->IsOn() ? " IsOn=true" : " IsOn=false";
    }
    if (auto* range = dynamic_cast<const RangeBase*>(&element)) {
        line += " Value=" + Number(range->Value()) + " Minimum=" + Number(range->Minimum()) +
                " Maximum=" + Number(range->Maximum());
    }
    if (element.Visibility() == Visibility::Collapsed) line += " collapsed";
    if (!element.IsEnabled()) line += " disabled";
    if (!element.IsHitTestVisible()) line += " no-hit-test";
}

// Children that come back null at some index are skipped; recursion depth equals tree depth.
void Dump(const UIElement& element, int depth, std::string& out) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += TypeName(element);
    if (auto* framework = dynamic_cast<const FrameworkElement*>(&element)) {
        hstring name = framework->Name();
        if (!name.empty()) line += " #" + utils::string::utf16ToUtf8(name);
    }
    Rect bounds = element.BoundsInRoot();
    line += " [" + Number(bounds.X) + "," + Number(bounds.Y) + " " + Number(bounds.Width) + "x" +
            Number(bounds.Height) + "]";
    Describe(element, line);
    out += line;
    out += '\n';
    for (std::uint32_t i = 0; i < element.VisualChildrenCount(); ++i) {
        if (const UIElement* child = element.VisualChildAt(i)) Dump(*child, depth + 1, out);
    }
}

}  // namespace

std::string DumpTree(const UIElement& root) {
    std::string out;
    Dump(root, 0, out);
    return out;
}

Point CenterOf(const UIElement& element) { return PointIn(element, 0.5, 0.5); }

// The fractions scale the bounds: 0.5, 0.5 on a box at (10,20) sized 100x40 gives (60,40);
// fractions outside 0..1 give points outside the element.
Point PointIn(const UIElement& element, double fx, double fy) {
    Rect bounds = element.BoundsInRoot();
    return Point{bounds.X + bounds.Width * fx, bounds.Y + bounds.Height * fy};
}

}  // namespace xui::headless
