/*
 * Decodes images into premultiplied ARGB QImages for drawing: files by path, cached per path, and
 * bytes from memory, which are not cached. Both paths name PNG or BMP to the reader from the
 * data's first bytes, then go through readImage, which checks the header's size before reading and
 * the image's size after. The mutex guards only the cache lookup and store, not decoding, so two
 * threads may decode the same path at once.
 */
#include "image_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "utils/log.h"

namespace xui::qt {

namespace {

// Reads one image through `reader`, refusing sizes no window needs before any
// pixel is allocated; the error text is set when nothing came.
QImage readImage(QImageReader& reader, QString& error) {
    // reader.size() reads only the header. Example: 10000 x 8000 passes the per-side limit of
    // 16384 but is 80,000,000 pixels, above 67,108,864, so it is refused. An unknown size skips
    // this check.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
                           static_cast<qint64>(size.width()) * size.height() > kMaxImagePixels)) {
        error = QStringLiteral("image of %1 x %2 pixels is too large").arg(size.width()).arg(size.height());
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        error = reader.errorString();
        return {};
    }
    // The header may have reported no size, so the decoded image's sides are checked again.
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide) {
        error = QStringLiteral("image is too large");
        return {};
    }
    // The format QPainter draws fastest.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

void NameBuiltinFormat(QImageReader& reader) {
    QIODevice* device = reader.device();
    // A device that does not open is left to the reader, which says why.
    if (device == nullptr || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return;
    // peek leaves the bytes unread, so the reader still decodes from the start.
    const QByteArray head = device->peek(8);
    QByteArray format;
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        format = "png";
    } else if (head.startsWith("BM")) {
        format = "bmp";
    } else {
        return;
    }
    reader.setFormat(format);
    // Without this the reader would still ask the plugins despite the named format.
    reader.setAutoDetectImageFormat(false);
}

std::shared_ptr<const DecodedImage> QtImageDecoder::DecodeFile(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        auto found = cache_.find(path);
        // A cached null means the file failed before and is not retried.
        if (found != cache_.end()) return found->second;
    }
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    NameBuiltinFormat(reader);
    QString error;
    QImage image = readImage(reader, error);
    std::shared_ptr<const DecodedImage> decoded;
    if (!image.isNull()) {
        decoded = std::make_shared<QtDecodedImage>(std::move(image));
    } else if (logged_.first(path)) {
        QUOR_LOG_WARN("Cannot load image %s: %s", path.c_str(), error.toStdString().c_str());
    }
    // emplace keeps an entry another thread stored meanwhile, and both callers get that one.
    std::lock_guard lock(mutex_);
    // A file is decoded once, also when it failed: no retry on every frame.
    return cache_.emplace(path, decoded).first->second;
}

std::shared_ptr<const DecodedImage> QtImageDecoder::DecodeBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    NameBuiltinFormat(reader);
    QString error;
    QImage image = readImage(reader, error);
    if (image.isNull()) {
        // One shared key, so only the first failed memory decode is logged.
        if (logged_.first("<memory>")) {
            QUOR_LOG_WARN("Cannot decode an image from memory (%zu bytes): %s", bytes.size(),
                          error.toStdString().c_str());
        }
        return nullptr;
    }
    return std::make_shared<QtDecodedImage>(std::move(image));
}

std::size_t QtImageDecoder::cachedLocations() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

}  // namespace xui::qt
