#pragma once

// Brushes, URIs, image sources and the application folder that
// "ms-appx:///" URIs resolve against.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xui/dependency.h"
#include "xui/event.h"
#include "xui/geometry.h"

namespace xui {

class DecodedImage;

enum class Stretch : std::int32_t { None = 0, Fill = 1, Uniform = 2, UniformToFill = 3 };
enum class StretchDirection : std::int32_t { UpOnly = 0, DownOnly = 1, Both = 2 };
XUI_VALUE_TYPE_NAME(Stretch, u"Microsoft.UI.Xaml.Media.Stretch")
XUI_VALUE_TYPE_NAME(StretchDirection, u"Microsoft.UI.Xaml.Controls.StretchDirection")

// The scale factors that fit `content` into `available` under a stretch
// mode and direction (an infinite side is unconstrained). Shared by Viewbox
// and Image.
Size ComputeStretchScale(Size available, Size content, Stretch stretch, StretchDirection direction) noexcept;

// ---------------------------------------------------------------------------
// Brushes

class Brush : public DependencyObject {
public:
    static const DependencyPropertyPtr& OpacityProperty();
    double Opacity() const;
    void Opacity(double value);
    // The colour to paint with (alpha includes Opacity), or nothing.
    virtual std::optional<Color> PaintColor() const { return std::nullopt; }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Media.Brush"; }

protected:
    // Any change repaints the hosted trees (brushes are shared).
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

class SolidColorBrush : public Brush {
public:
    SolidColorBrush();
    explicit SolidColorBrush(xui::Color color);
    static const DependencyPropertyPtr& ColorProperty();
    xui::Color Color() const;
    void Color(xui::Color value);
    std::optional<xui::Color> PaintColor() const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Media.SolidColorBrush"; }
};

// The paint colour of a brush, or nothing for an empty brush.
std::optional<Color> BrushColor(const std::shared_ptr<Brush>& brush);

// ---------------------------------------------------------------------------
// URIs

// An absolute URI ("ms-appx:///battery_0.png", "file:///tmp/a.png"). Shared
// and compared by identity, as the platform's URI objects are; Equals
// compares the text.
class Uri : public Object {
public:
    // Throws hresult_invalid_argument for text that is not an absolute URI
    // (empty text included).
    explicit Uri(std::u16string_view text);
    const hstring& RawUri() const noexcept { return raw_; }
    const hstring& AbsoluteUri() const noexcept { return raw_; }
    const hstring& SchemeName() const noexcept { return scheme_; }
    const hstring& Host() const noexcept { return host_; }
    const hstring& Path() const noexcept { return path_; }
    bool Equals(const std::shared_ptr<Uri>& other) const noexcept { return other && other->raw_ == raw_; }
    hstring ToString() const { return raw_; }
    hstring GetRuntimeClassName() const override { return u"Windows.Foundation.Uri"; }

private:
    hstring raw_;
    hstring scheme_;
    hstring host_;
    hstring path_;
};

// The folder "ms-appx:///" stands for (UTF-8 path, no trailing slash).
// Default: the folder of the running executable.
void SetAppFolder(std::string folder);
std::string AppFolder();

// The file a URI names: "ms-appx:///a/b.png" -> <app folder>/a/b.png,
// "file:///x" -> /x. Nothing for other schemes, for paths that climb out of
// the app folder ("..") and for malformed percent escapes.
std::optional<std::string> ResolveUriToPath(const Uri& uri);

// ---------------------------------------------------------------------------
// Image sources

class ImageSource : public DependencyObject {
public:
    // The decoded image, or nullptr (no source, or it could not be read).
    virtual std::shared_ptr<const DecodedImage> Decoded() const { return nullptr; }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Media.ImageSource"; }

    // Raised (internally) when what Decoded() returns may have changed;
    // elements showing the source re-measure.
    event_token Changed(const std::function<void()>& handler) { return changed_.add(handler); }
    void Changed(event_token token) noexcept { changed_.remove(token); }

protected:
    void RaiseChanged() const;

private:
    event<void()> changed_;
};

class BitmapImage : public ImageSource {
public:
    BitmapImage();
    explicit BitmapImage(const std::shared_ptr<Uri>& uriSource);
    static const DependencyPropertyPtr& UriSourceProperty();
    std::shared_ptr<Uri> UriSource() const;
    void UriSource(const std::shared_ptr<Uri>& value);
    // Sets the image from encoded bytes (PNG or BMP); clears UriSource. The
    // bytes are decoded here, by the decoder installed now, and not kept:
    // the source holds only the decoded image (nothing when they did not
    // decode).
    void SetSource(std::vector<std::uint8_t> bytes);
    // 0 until an image was decoded.
    int PixelWidth() const;
    int PixelHeight() const;
    std::shared_ptr<const DecodedImage> Decoded() const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Media.Imaging.BitmapImage"; }

protected:
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    void Reset();

    // Set from bytes: decoded_ is the image for good.
    bool fromBytes_ = false;
    mutable std::shared_ptr<const DecodedImage> decoded_;
    mutable std::uint64_t decodedGeneration_ = 0;
    mutable bool attempted_ = false;
};

// Decodes the file a URI names through the current decoder, sharing one
// decoded image among all users of the same file. Logs a failure once per call.
std::shared_ptr<const DecodedImage> DecodeUri(const Uri& uri);

}  // namespace xui
