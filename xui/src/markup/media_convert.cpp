// Markup text to brushes, images and URIs: new objects for every instance,
// since they are shared by reference and may be changed by code.

#include "markup_internal.h"
#include "xui/media.h"

namespace xui::markup {

namespace {

std::shared_ptr<Object> ToBrush(std::u16string_view text) {
    auto color = unbox_value<Color>(ConvertFromString(u"Windows.UI.Color", text));
    return std::make_shared<SolidColorBrush>(color);
}

std::shared_ptr<Object> ToUri(std::u16string_view text) { return std::make_shared<Uri>(text); }

std::shared_ptr<Object> ToBitmapImage(std::u16string_view text) {
    return std::make_shared<BitmapImage>(std::make_shared<Uri>(text));
}

const ValueConverter kMediaConverters[] = {
    {u"Microsoft.UI.Xaml.Media.Brush", &ToBrush, false},
    {u"Microsoft.UI.Xaml.Media.SolidColorBrush", &ToBrush, false},
    {u"Windows.Foundation.Uri", &ToUri, false},
    {u"Microsoft.UI.Xaml.Media.ImageSource", &ToBitmapImage, false},
    {u"Microsoft.UI.Xaml.Media.Imaging.BitmapSource", &ToBitmapImage, false},
    {u"Microsoft.UI.Xaml.Media.Imaging.BitmapImage", &ToBitmapImage, false},
};

}  // namespace

std::span<const ValueConverter> MediaConverters() { return kMediaConverters; }

}  // namespace xui::markup
