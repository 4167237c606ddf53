// The layer's runtime classes, enumerations and properties, registered on
// first lookup so the markup loader finds all of them by name.

#include "xui/dependency.h"
#include "xui/element.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/scrolling.h"
#include "xui/shapes.h"
#include "xui/text.h"
#include "xui/tooltip.h"

namespace xui::detail {

namespace {

// Registers one class under its markup name with its base name, instance test and content
// property. Activate is set only when constructible is true, so classes passed without it, such as
// Panel or Control, are registered without a factory.
template <class T>
void Class(std::u16string_view name, std::u16string_view base, bool constructible = false,
           std::u16string_view content = {}) {
    ClassInfo info;
    info.Name = hstring(name);
    info.BaseName = hstring(base);
    info.IsInstance = InstanceTest<T>();
    // if constexpr keeps make_shared<T> from being instantiated for abstract or
    // non-default-constructible types, where it would not compile.
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        if (constructible) info.Activate = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    }
    // When no content name is given, the empty view gives an empty content property name.
    info.ContentProperty = hstring(content);
    RegisterClass(std::move(info));
}

}  // namespace

void RegisterControlTypes();  // controls.cpp: buttons, switch, slider

// Registers enums first, then classes, then the property accessors, and last the control and
// scrolling types. Each RegisterEnum maps the markup names to the enum's values.
void RegisterBuiltInTypes() {
    RegisterEnum<Visibility>(u"Microsoft.UI.Xaml.Visibility", {{u"Visible", Visibility::Visible}, {u"Collapsed", Visibility::Collapsed}});
    RegisterEnum<HorizontalAlignment>(u"Microsoft.UI.Xaml.HorizontalAlignment",
                                      {{u"Left", HorizontalAlignment::Left},
                                       {u"Center", HorizontalAlignment::Center},
                                       {u"Right", HorizontalAlignment::Right},
                                       {u"Stretch", HorizontalAlignment::Stretch}});
    RegisterEnum<VerticalAlignment>(u"Microsoft.UI.Xaml.VerticalAlignment",
                                    {{u"Top", VerticalAlignment::Top},
                                     {u"Center", VerticalAlignment::Center},
                                     {u"Bottom", VerticalAlignment::Bottom},
                                     {u"Stretch", VerticalAlignment::Stretch}});
    RegisterEnum<ElementTheme>(u"Microsoft.UI.Xaml.ElementTheme",
                               {{u"Default", ElementTheme::Default}, {u"Light", ElementTheme::Light}, {u"Dark", ElementTheme::Dark}});
    RegisterEnum<ApplicationTheme>(u"Microsoft.UI.Xaml.ApplicationTheme",
                                   {{u"Light", ApplicationTheme::Light}, {u"Dark", ApplicationTheme::Dark}});
    RegisterEnum<TextWrapping>(u"Microsoft.UI.Xaml.TextWrapping",
                               {{u"NoWrap", TextWrapping::NoWrap}, {u"Wrap", TextWrapping::Wrap}, {u"WrapWholeWords", TextWrapping::WrapWholeWords}});
    RegisterEnum<TextTrimming>(u"Microsoft.UI.Xaml.TextTrimming",
                               {{u"None", TextTrimming::None},
                                {u"CharacterEllipsis", TextTrimming::CharacterEllipsis},
                                {u"WordEllipsis", TextTrimming::WordEllipsis},
                                {u"Clip", TextTrimming::Clip}});
    // Left and Start, and Right and End, are registered as separate values, not as aliases of one
    // another.
    RegisterEnum<TextAlignment>(u"Microsoft.UI.Xaml.TextAlignment",
                                {{u"Center", TextAlignment::Center},
                                 {u"Left", TextAlignment::Left},
                                 {u"Start", TextAlignment::Start},
                                 {u"Right", TextAlignment::Right},
                                 {u"End", TextAlignment::End},
                                 {u"Justify", TextAlignment::Justify},
                                 {u"DetectFromContent", TextAlignment::DetectFromContent}});
    RegisterEnum<GridUnitType>(u"Microsoft.UI.Xaml.GridUnitType",
                               {{u"Auto", GridUnitType::Auto}, {u"Pixel", GridUnitType::Pixel}, {u"Star", GridUnitType::Star}});
    {
        // Named weights of the struct FontWeight, boxed as FontWeight.
        EnumInfo weights;
        // The weights are registered under the struct's own type name, so the named values box to
        // FontWeight rather than to an integer enum.
        weights.Type = TypeName{u"Windows.UI.Text.FontWeight", TypeKind::Metadata};
        // Several names share a weight and lookups by name are many to one; for example, SemiBold
        // and DemiBold both give 600, and Black and Heavy both give 900.
        weights.Values = {{u"Thin", 100},   {u"ExtraLight", 200}, {u"UltraLight", 200}, {u"Light", 300},
                          {u"SemiLight", 350}, {u"Normal", 400},  {u"Regular", 400},    {u"Medium", 500},
                          {u"SemiBold", 600}, {u"DemiBold", 600}, {u"Bold", 700},       {u"ExtraBold", 800},
                          {u"UltraBold", 800}, {u"Black", 900},   {u"Heavy", 900},      {u"ExtraBlack", 950},
                          {u"UltraBlack", 950}};
        // Narrows the value to the struct's 16-bit weight; every listed value fits, the largest
        // being 950.
        weights.Box = [](std::int64_t v) { return box_value(FontWeight{static_cast<std::uint16_t>(v)}); };
        // Gives nullopt for anything other than a boxed FontWeight, including a boxed integer; a
        // boxed Bold gives 700.
        weights.Unbox = [](const Object* o) -> std::optional<std::int64_t> {
            if (auto* b = dynamic_cast<const Boxed<FontWeight>*>(o)) return b->Value().Weight;
            return std::nullopt;
        };
        RegisterEnumInfo(std::move(weights));
    }

    // Root classes pass an empty base name, as Uri does below.
    Class<DependencyObject>(u"Microsoft.UI.Xaml.DependencyObject", u"");
    Class<UIElement>(u"Microsoft.UI.Xaml.UIElement", u"Microsoft.UI.Xaml.DependencyObject");
    Class<FrameworkElement>(u"Microsoft.UI.Xaml.FrameworkElement", u"Microsoft.UI.Xaml.UIElement");
    // Panel is registered with a content property but no factory; its derived panels StackPanel
    // and Grid get both.
    Class<Panel>(u"Microsoft.UI.Xaml.Controls.Panel", u"Microsoft.UI.Xaml.FrameworkElement", false, u"Children");
    Class<StackPanel>(u"Microsoft.UI.Xaml.Controls.StackPanel", u"Microsoft.UI.Xaml.Controls.Panel", true, u"Children");
    Class<Grid>(u"Microsoft.UI.Xaml.Controls.Grid", u"Microsoft.UI.Xaml.Controls.Panel", true, u"Children");
    // The row and column definitions can be created but have no content property.
    Class<RowDefinition>(u"Microsoft.UI.Xaml.Controls.RowDefinition", u"Microsoft.UI.Xaml.DependencyObject", true);
    Class<ColumnDefinition>(u"Microsoft.UI.Xaml.Controls.ColumnDefinition", u"Microsoft.UI.Xaml.DependencyObject", true);
    // Border and Viewbox name Child as their content property; ContentControl, UserControl and
    // ToolTip name Content; TextBlock names Text; SolidColorBrush names Color.
    Class<Border>(u"Microsoft.UI.Xaml.Controls.Border", u"Microsoft.UI.Xaml.FrameworkElement", true, u"Child");
    Class<Viewbox>(u"Microsoft.UI.Xaml.Controls.Viewbox", u"Microsoft.UI.Xaml.FrameworkElement", true, u"Child");
    Class<Control>(u"Microsoft.UI.Xaml.Controls.Control", u"Microsoft.UI.Xaml.FrameworkElement");
    Class<ContentControl>(u"Microsoft.UI.Xaml.Controls.ContentControl", u"Microsoft.UI.Xaml.Controls.Control", true, u"Content");
    Class<UserControl>(u"Microsoft.UI.Xaml.Controls.UserControl", u"Microsoft.UI.Xaml.Controls.Control", true, u"Content");
    Class<TextBlock>(u"Microsoft.UI.Xaml.Controls.TextBlock", u"Microsoft.UI.Xaml.FrameworkElement", true, u"Text");
    Class<Image>(u"Microsoft.UI.Xaml.Controls.Image", u"Microsoft.UI.Xaml.FrameworkElement", true);
    // IconElement, Shape, Brush and ImageSource are bases registered without a factory; their
    // derived classes below pass true.
    Class<IconElement>(u"Microsoft.UI.Xaml.Controls.IconElement", u"Microsoft.UI.Xaml.FrameworkElement");
    Class<BitmapIcon>(u"Microsoft.UI.Xaml.Controls.BitmapIcon", u"Microsoft.UI.Xaml.Controls.IconElement", true);
    Class<ImageIcon>(u"Microsoft.UI.Xaml.Controls.ImageIcon", u"Microsoft.UI.Xaml.Controls.IconElement", true);
    Class<Shape>(u"Microsoft.UI.Xaml.Shapes.Shape", u"Microsoft.UI.Xaml.FrameworkElement");
    Class<Rectangle>(u"Microsoft.UI.Xaml.Shapes.Rectangle", u"Microsoft.UI.Xaml.Shapes.Shape", true);
    Class<Ellipse>(u"Microsoft.UI.Xaml.Shapes.Ellipse", u"Microsoft.UI.Xaml.Shapes.Shape", true);
    Class<ToolTip>(u"Microsoft.UI.Xaml.Controls.ToolTip", u"Microsoft.UI.Xaml.Controls.ContentControl", true, u"Content");
    Class<Brush>(u"Microsoft.UI.Xaml.Media.Brush", u"Microsoft.UI.Xaml.DependencyObject");
    Class<SolidColorBrush>(u"Microsoft.UI.Xaml.Media.SolidColorBrush", u"Microsoft.UI.Xaml.Media.Brush", true, u"Color");
    Class<ImageSource>(u"Microsoft.UI.Xaml.Media.ImageSource", u"Microsoft.UI.Xaml.DependencyObject");
    Class<BitmapImage>(u"Microsoft.UI.Xaml.Media.Imaging.BitmapImage", u"Microsoft.UI.Xaml.Media.ImageSource", true);
    Class<Uri>(u"Windows.Foundation.Uri", u"");
    // These enums are registered after the classes, in the same way as the ones at the top.
    RegisterEnum<Orientation>(u"Microsoft.UI.Xaml.Controls.Orientation",
                              {{u"Vertical", Orientation::Vertical}, {u"Horizontal", Orientation::Horizontal}});
    RegisterEnum<Stretch>(u"Microsoft.UI.Xaml.Media.Stretch", {{u"None", Stretch::None},
                                                                {u"Fill", Stretch::Fill},
                                                                {u"Uniform", Stretch::Uniform},
                                                                {u"UniformToFill", Stretch::UniformToFill}});
    RegisterEnum<StretchDirection>(u"Microsoft.UI.Xaml.Controls.StretchDirection",
                                   {{u"UpOnly", StretchDirection::UpOnly},
                                    {u"DownOnly", StretchDirection::DownOnly},
                                    {u"Both", StretchDirection::Both}});

    // Touch every property accessor so each one is registered.
    UIElement::VisibilityProperty();
    UIElement::OpacityProperty();
    UIElement::IsHitTestVisibleProperty();
    UIElement::IsEnabledProperty();
    FrameworkElement::WidthProperty();
    FrameworkElement::HeightProperty();
    FrameworkElement::MinWidthProperty();
    FrameworkElement::MinHeightProperty();
    FrameworkElement::MaxWidthProperty();
    FrameworkElement::MaxHeightProperty();
    FrameworkElement::MarginProperty();
    FrameworkElement::HorizontalAlignmentProperty();
    FrameworkElement::VerticalAlignmentProperty();
    FrameworkElement::NameProperty();
    FrameworkElement::RequestedThemeProperty();
    FrameworkElement::TagProperty();
    Panel::BackgroundProperty();
    Panel::BorderBrushProperty();
    Panel::BorderThicknessProperty();
    Panel::CornerRadiusProperty();
    Panel::PaddingProperty();
    StackPanel::OrientationProperty();
    StackPanel::SpacingProperty();
    Grid::RowProperty();
    Grid::ColumnProperty();
    Grid::RowSpanProperty();
    Grid::ColumnSpanProperty();
    Grid::RowSpacingProperty();
    Grid::ColumnSpacingProperty();
    RowDefinition::HeightProperty();
    RowDefinition::MinHeightProperty();
    RowDefinition::MaxHeightProperty();
    ColumnDefinition::WidthProperty();
    ColumnDefinition::MinWidthProperty();
    ColumnDefinition::MaxWidthProperty();
    Border::ChildProperty();
    Border::BackgroundProperty();
    Border::BorderBrushProperty();
    Border::BorderThicknessProperty();
    Border::CornerRadiusProperty();
    Border::PaddingProperty();
    Viewbox::ChildProperty();
    Viewbox::StretchProperty();
    Viewbox::StretchDirectionProperty();
    Control::ForegroundProperty();
    Control::BackgroundProperty();
    Control::BorderBrushProperty();
    Control::BorderThicknessProperty();
    Control::PaddingProperty();
    Control::CornerRadiusProperty();
    Control::FontSizeProperty();
    Control::FontWeightProperty();
    Control::FontFamilyProperty();
    Control::HorizontalContentAlignmentProperty();
    Control::VerticalContentAlignmentProperty();
    Control::IsTabStopProperty();
    ContentControl::ContentProperty();
    UserControl::ContentProperty();
    // TextBlock registers its own font, foreground and padding properties apart from Control's,
    // since it derives from FrameworkElement in this registration.
    TextBlock::TextProperty();
    TextBlock::FontSizeProperty();
    TextBlock::FontWeightProperty();
    TextBlock::FontFamilyProperty();
    TextBlock::ForegroundProperty();
    TextBlock::TextWrappingProperty();
    TextBlock::TextTrimmingProperty();
    TextBlock::TextAlignmentProperty();
    TextBlock::PaddingProperty();
    Image::SourceProperty();
    Image::StretchProperty();
    IconElement::ForegroundProperty();
    BitmapIcon::UriSourceProperty();
    BitmapIcon::ShowAsMonochromeProperty();
    ImageIcon::SourceProperty();
    Shape::FillProperty();
    Shape::StrokeProperty();
    Shape::StrokeThicknessProperty();
    Rectangle::RadiusXProperty();
    Rectangle::RadiusYProperty();
    ToolTip::IsOpenProperty();
    // ToolTipService is not registered as a class here; only its ToolTip property is registered.
    ToolTipService::ToolTipProperty();
    Brush::OpacityProperty();
    SolidColorBrush::ColorProperty();
    BitmapImage::UriSourceProperty();
    // Control and scrolling types are registered after the classes they name as bases, such as
    // ContentControl and Control.
    RegisterControlTypes();
    RegisterScrollingTypes();
}

}  // namespace xui::detail
