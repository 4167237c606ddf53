// Images through QImage: PNG files decoded once per path, BMP bytes from
// memory in the layout the screen capture makes (bottom-up BGR rows), and
// files that are missing, broken or absurdly large shown as nothing and
// logged once.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstring>
#include <functional>

#include "image_decoder.h"
#include "support/log_capture.h"

namespace xui::qt {
namespace {

using testing::LogCapture;

// Downcasts to the Qt image so tests can read its QImage. The reference form of dynamic_cast
// throws std::bad_cast on any other type, and a null pointer must never reach it, so callers
// assert the image first.
const QtDecodedImage& AsQt(const std::shared_ptr<const DecodedImage>& image) {
    return dynamic_cast<const QtDecodedImage&>(*image);
}

// A 24-bit bitmap file as the window's capture code writes it.
std::vector<std::uint8_t> Bmp(int width, int height, const std::function<QColor(int x, int y)>& pixel) {
    // Rows are padded to a multiple of four bytes: bits per row are rounded up to 32 and turned
    // into bytes. For width 5: 120 bits, (120+31)/32 = 4 words, so 16 bytes, one of them padding.
    const std::size_t stride = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
    const std::size_t imageSize = stride * static_cast<std::size_t>(height);
    // 54 bytes of headers, a 14-byte file header plus a 40-byte info header, come before the
    // pixels. Zero-filling leaves the fields not written below, and every padding byte, at zero.
    std::vector<std::uint8_t> bytes(54 + imageSize, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    // File header: signature, total file size, and the offset where the pixel data starts.
    put16(0, 0x4D42);
    put32(2, static_cast<std::uint32_t>(imageSize + 54));
    put32(10, 54);
    // Info header: its own size, the width, a positive height (which makes the rows bottom-up),
    // one plane and 24 bits per pixel.
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < height; ++y) {
        // Picture row y goes to stored row height-1-y. With height 3, the top row y=0 is written
        // last, at stored row 2.
        std::uint8_t* row = &bytes[54 + stride * static_cast<std::size_t>(height - 1 - y)];  // bottom-up
        for (int x = 0; x < width; ++x) {
            const QColor c = pixel(x, y);
            // Each pixel is stored blue, green, red, the reverse of QColor's order.
            row[x * 3 + 0] = static_cast<std::uint8_t>(c.blue());
            row[x * 3 + 1] = static_cast<std::uint8_t>(c.green());
            row[x * 3 + 2] = static_cast<std::uint8_t>(c.red());
        }
    }
    return bytes;
}

// A PNG is saved to a temporary folder, decoded, then deleted, so the second decode can only
// succeed from the decoder's cache.
TEST(QtImageDecoder, DecodesPngFilesOncePerPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage source(24, 12, QImage::Format_ARGB32);
    source.fill(QColor(10, 200, 30));
    // Pixel (0,0) is made fully transparent so the test can check that alpha survives the decode,
    // not only colour.
    source.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    const QString path = dir.filePath("battery_50.png");
    ASSERT_TRUE(source.save(path));

    QtImageDecoder decoder;
    auto image = decoder.DecodeFile(path.toStdString());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->PixelWidth(), 24);
    EXPECT_EQ(image->PixelHeight(), 12);
    EXPECT_EQ(AsQt(image).image().pixelColor(5, 5), QColor(10, 200, 30));
    EXPECT_EQ(AsQt(image).image().pixelColor(0, 0).alpha(), 0);

    // The same path gives the same decode, even after the file changed.
    QFile::remove(path);
    // This compares pointers, not pixels: the cached object itself comes back, since the file is
    // gone and a fresh decode would fail.
    EXPECT_EQ(decoder.DecodeFile(path.toStdString()), image);
    EXPECT_EQ(decoder.cachedLocations(), 1u);
}

// A PNG file of one colour, written here rather than by Qt (whose writer
// loads the image plugins).
QByteArray Png(int width, int height, QColor colour) {
    // Raw scanlines for 8-bit RGB are one filter byte followed by three bytes per pixel. For 6x4
    // that is (1+18)*4 = 76 bytes before compression.
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows.append('\0');  // no filter
        for (int x = 0; x < width; ++x) {
            rows.append(static_cast<char>(colour.red()));
            rows.append(static_cast<char>(colour.green()));
            rows.append(static_cast<char>(colour.blue()));
        }
    }
    // compressBound gives zlib's worst-case output size. compress writes the real length back into
    // packedSize, and the buffer is then cut to that length.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
             static_cast<uLong>(rows.size()));
    packed.resize(static_cast<qsizetype>(packedSize));
    // Writes a 32-bit value most significant byte first, as PNG stores lengths, dimensions and
    // checksums.
    auto be32 = [](std::uint32_t v) {
        const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
        return QByteArray(b, 4);
    };
    // The eight-byte signature every PNG file begins with.
    QByteArray png("\x89PNG\r\n\x1a\n");
    // Each chunk is the big-endian length of the data alone, then type and data, then a CRC-32
    // over type plus data; the length is not covered by the CRC.
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        png += be32(static_cast<std::uint32_t>(data.size())) + body +
               be32(static_cast<std::uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()))));
    };
    // IHDR data: width, height, bit depth 8, colour type 2 (truecolour), and compression, filter
    // and interlace methods all 0.
    chunk("IHDR", be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                      QByteArray("\x08\x02\x00\x00\x00", 5));  // 8-bit RGB
    chunk("IDAT", packed);
    // IEND has no data, so its length is 0 and its CRC covers only the four type letters.
    chunk("IEND", {});
    return png;
}

// Whether any of Qt's image format plugins is loaded in this process.
bool ImagePluginLoaded() {
    // Reads the process's memory map, a Linux file. Any mapped path under an imageformats folder
    // means a plugin is loaded. If the map cannot be opened, the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

TEST(QtImageDecoder, ReadsPngAndBmpWithoutLoadingImagePluginsAndOtherFormatsStill) {
    const QByteArray png = Png(6, 4, QColor(200, 20, 40));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("icon.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
    file.close();
    // Checked before any decode, so the same check after decoding shows that the PNG and BMP reads
    // loaded no plugin.
    ASSERT_FALSE(ImagePluginLoaded());

    QtImageDecoder decoder;
    auto fromFile = decoder.DecodeFile(path.toStdString());
    auto fromBytes = decoder.DecodeBytes(std::vector<std::uint8_t>(png.begin(), png.end()));
    auto bitmap = decoder.DecodeBytes(Bmp(3, 2, [](int, int) { return QColor(1, 2, 3); }));
    ASSERT_TRUE(fromFile && fromBytes && bitmap);
    // (5,3) is the bottom-right pixel of the 6x4 image.
    EXPECT_EQ(AsQt(fromFile).image().pixelColor(5, 3), QColor(200, 20, 40));
    EXPECT_EQ(AsQt(fromBytes).image().pixelColor(0, 0), QColor(200, 20, 40));
    EXPECT_EQ(AsQt(bitmap).image().pixelColor(2, 1), QColor(1, 2, 3));
    EXPECT_FALSE(ImagePluginLoaded());

    // Data of a format only a plugin reads is still recognised by Qt.
    QImage source(6, 4, QImage::Format_RGB32);
    source.fill(QColor(200, 20, 40));
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    // Saving as JPEG goes through Qt's writer, so this part runs only after the plugin checks. The
    // decoder then has to handle bytes outside its PNG and BMP readers.
    ASSERT_TRUE(jpegBuffer.open(QIODevice::WriteOnly) && source.save(&jpegBuffer, "JPG"));
    auto fromJpeg = decoder.DecodeBytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(fromJpeg->PixelWidth(), 6);
    EXPECT_EQ(fromJpeg->PixelHeight(), 4);
}

TEST(QtImageDecoder, DecodesBottomUpBitmapsFromMemory) {
    QtDecodedImage const* decoded = nullptr;
    QtImageDecoder decoder;
    // 5 wide: each row is padded from 15 to 16 bytes.
    const auto bytes = Bmp(5, 3, [](int x, int y) { return y == 0 ? QColor(255, 0, 0) : QColor(0, 0, 10 * x); });
    auto image = decoder.DecodeBytes(bytes);
    ASSERT_TRUE(image);
    decoded = &AsQt(image);
    EXPECT_EQ(decoded->PixelWidth(), 5);
    EXPECT_EQ(decoded->PixelHeight(), 3);
    // The first row of the file is the bottom of the picture.
    EXPECT_EQ(decoded->image().pixelColor(2, 0), QColor(255, 0, 0));
    EXPECT_EQ(decoded->image().pixelColor(4, 2), QColor(0, 0, 40));
}

TEST(QtImageDecoder, MissingBrokenAndHugeImagesGiveNothingAndAreLoggedOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath("nothing_here.png").toStdString();
    const QString broken = dir.filePath("broken.png");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A correct signature followed by text: the file is recognised as a PNG but cannot be
        // decoded.
        file.write("\x89PNG\r\n\x1a\nthis is no image at all");
    }
    // A valid PNG header announcing 100000 x 100000 pixels.
    const QString huge = dir.filePath("huge.png");
    {
        QImage small(1, 1, QImage::Format_RGB32);
        small.fill(Qt::black);
        ASSERT_TRUE(small.save(huge));
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray data = file.readAll();
        const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};  // 100000, big-endian
        // Offsets 16 and 20 hold IHDR's width and height: 8 signature bytes, 4 length bytes and 4
        // type bytes come first.
        std::memcpy(data.data() + 16, side, 4);
        std::memcpy(data.data() + 20, side, 4);
        // The header's checksum matches, so only its size can refuse it.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.constData() + 12), 17);
        const unsigned char sum[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                      static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
        std::memcpy(data.data() + 29, sum, 4);
        // The rewritten data has the same length, so writing from the start overwrites the file in
        // place.
        file.seek(0);
        file.write(data);
    }

    LogCapture log;
    QtImageDecoder decoder;
    // Three rounds per file. A log count of one per name shows only the first failure is logged.
    // Three cached locations show failed paths are remembered, and later rounds return the cached
    // failure.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(decoder.DecodeFile(missing));
        EXPECT_FALSE(decoder.DecodeFile(broken.toStdString()));
        EXPECT_FALSE(decoder.DecodeFile(huge.toStdString()));
    }
    EXPECT_EQ(log.count("nothing_here.png"), 1u);
    EXPECT_EQ(log.count("broken.png"), 1u);
    EXPECT_EQ(log.count("huge.png"), 1u);
    EXPECT_EQ(decoder.cachedLocations(), 3u);

    // Empty input and two truncated bitmaps all fail, and together they produce one "from memory"
    // line: failures from memory are logged once across calls, not once per input.
    EXPECT_FALSE(decoder.DecodeBytes({}));
    EXPECT_FALSE(decoder.DecodeBytes({'B', 'M', 1, 2, 3}));
    EXPECT_FALSE(decoder.DecodeBytes({'B', 'M', 1, 2, 3, 4}));
    EXPECT_EQ(log.count("from memory"), 1u);
}

}  // namespace
}  // namespace xui::qt
