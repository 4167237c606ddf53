#pragma once

// Images with QImage: PNG files (the application's images, by path) and
// BMP bytes from memory (the screen capture behind the window). Files are
// decoded once per path; a file that is missing or does not decode is
// remembered as such, logged once and never retried.

#include <QImage>
#include <QImageReader>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "log_once.h"
#include "xui/render.h"

namespace xui::qt {

// Names the format to `reader` when the data's first bytes show one that Qt
// reads itself (PNG, BMP), so that it does not load every image plugin to ask
// each whether it knows the data; any other data is left to Qt to recognise.
void NameBuiltinFormat(QImageReader& reader);

class QtDecodedImage final : public DecodedImage {
public:
    explicit QtDecodedImage(QImage image)
        : DecodedImage(image.width(), image.height()), image_(std::move(image)) {}
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

class QtImageDecoder final : public IImageDecoder {
public:
    std::shared_ptr<const DecodedImage> DecodeFile(const std::string& path) override;
    std::shared_ptr<const DecodedImage> DecodeBytes(const std::vector<std::uint8_t>& bytes) override;

    // Paths decoded so far (whether they decoded or not).
    std::size_t cachedLocations() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const DecodedImage>> cache_;
    LogOnce logged_;
};

// The largest image the decoder accepts, per side and in pixels; anything
// larger is refused before its pixels are allocated.
inline constexpr int kMaxImageSide = 16384;
inline constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

}  // namespace xui::qt
