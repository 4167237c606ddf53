#pragma once

// Images and icons drawn from image sources.

#include <memory>

#include "xui/element.h"
#include "xui/media.h"

namespace xui {

// An element showing an ImageSource. Its natural size is the image's pixel
// size (one pixel per device-independent pixel), fitted by Stretch.
class Image : public FrameworkElement {
public:
    Image();
    ~Image() override;
    static const DependencyPropertyPtr& SourceProperty();
    static const DependencyPropertyPtr& StretchProperty();
    std::shared_ptr<ImageSource> Source() const;
    void Source(const std::shared_ptr<ImageSource>& value);
    xui::Stretch Stretch() const;
    void Stretch(xui::Stretch value);
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Image"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    event_token sourceChanged_;
};

class IconElement : public FrameworkElement {
public:
    static const DependencyPropertyPtr& ForegroundProperty();
    std::shared_ptr<Brush> Foreground() const;
    void Foreground(const std::shared_ptr<Brush>& value);
    // The colour a monochrome icon is painted with.
    Color EffectiveForeground() const;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.IconElement"; }
};

// An icon from an image file. With ShowAsMonochrome (the default) the
// image's shape is painted in the foreground colour; otherwise in its own
// colours. It fills its layout slot, keeping the image's aspect.
class BitmapIcon : public IconElement {
public:
    BitmapIcon();
    static const DependencyPropertyPtr& UriSourceProperty();
    static const DependencyPropertyPtr& ShowAsMonochromeProperty();
    std::shared_ptr<Uri> UriSource() const;
    void UriSource(const std::shared_ptr<Uri>& value);
    bool ShowAsMonochrome() const;
    void ShowAsMonochrome(bool value);
    std::shared_ptr<const DecodedImage> Decoded() const;
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.BitmapIcon"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    mutable std::shared_ptr<const DecodedImage> decoded_;
    mutable std::uint64_t generation_ = 0;
    mutable bool attempted_ = false;
};

// An icon from an ImageSource, in the image's own colours.
class ImageIcon : public IconElement {
public:
    ImageIcon();
    ~ImageIcon() override;
    static const DependencyPropertyPtr& SourceProperty();
    std::shared_ptr<ImageSource> Source() const;
    void Source(const std::shared_ptr<ImageSource>& value);
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ImageIcon"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    event_token sourceChanged_;
};

}  // namespace xui
