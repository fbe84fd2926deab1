#include "nalto/attachments/image_files.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

using platform::UniformType;

namespace {

// A picture whose top-left quarter is red and the rest blue, so its orientation shows.
QImage marked(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// Puts an EXIF block with the given orientation tag right after the JPEG start marker.
QByteArray withOrientation(const QByteArray& jpeg, uint16_t orientation)
{
    QByteArray tiff("II*\0", 4);
    auto le32 = [](uint32_t v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](uint16_t v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    tiff += le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0) + le32(0);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    QByteArray len(2, 0);
    qToBigEndian(uint16_t(app1.size() + 2), len.data());
    segment += len + app1;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool isRed(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }

} // namespace

TEST(ImageFiles, OrientationTurnsPixelSizeAndThumbnail)
{
    const QByteArray plain = encoded(marked(400, 300), "jpeg");
    struct Case {
        uint16_t orientation;
        QSize size;
    } cases[] = {{1, {400, 300}}, {3, {400, 300}}, {6, {300, 400}}, {8, {300, 400}}, {9, {400, 300}}, {0, {400, 300}}};
    for (const Case& c : cases) {
        auto source = ImageFiles::makeSource(withOrientation(plain, c.orientation));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type, UniformType::jpeg());
        EXPECT_EQ(ImageFiles::pixelSize(*source), c.size) << c.orientation;
    }

    // Orientation 6 turns the picture a quarter clockwise: the red corner moves to the top right.
    auto turned = ImageFiles::makeSource(withOrientation(plain, 6));
    auto thumb = ImageFiles::thumbnail(*turned, 128);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(96, 128));
    EXPECT_TRUE(isRed(thumb->pixel(90, 5)));
    EXPECT_FALSE(isRed(thumb->pixel(5, 5)));

    // Never enlarged.
    EXPECT_EQ(ImageFiles::thumbnail(*turned, 5000)->size(), QSize(300, 400));
}

TEST(ImageFiles, SourcesAndTypes)
{
    EXPECT_FALSE(ImageFiles::makeSource("this is not an image at all"));
    EXPECT_FALSE(ImageFiles::makeSource({}));
    const std::pair<const char*, UniformType> formats[] = {
        {"png", UniformType::png()}, {"webp", UniformType::webp()},
        {"tiff", UniformType::tiff()}, {"bmp", *UniformType::forExtension("bmp")}};
    for (const auto& [format, type] : formats) {
        auto source = ImageFiles::makeSource(encoded(marked(40, 20), format));
        ASSERT_TRUE(source) << format;
        EXPECT_EQ(source->type, type) << format;
        EXPECT_EQ(ImageFiles::pixelSize(*source), QSize(40, 20)) << format;
    }
    // Qt writes no GIF: a hand-made one-pixel picture.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
                         "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35);
    auto gifSource = ImageFiles::makeSource(gif);
    ASSERT_TRUE(gifSource);
    EXPECT_EQ(gifSource->type, UniformType::gif());
    EXPECT_EQ(ImageFiles::pixelSize(*gifSource), QSize(1, 1));
    const QSet<QString> expected{"public.png", "public.jpeg", "com.compuserve.gif", "org.webmproject.webp"};
    EXPECT_EQ(ImageFiles::acceptedTypes(), expected);
}

TEST(ImageFiles, EncodesPngJpegAndHeic)
{
    const QImage image = marked(64, 48);
    auto png = ImageFiles::encode(image, UniformType::png());
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    auto low = ImageFiles::encode(image, UniformType::jpeg(), 0.6);
    ASSERT_TRUE(low);
    EXPECT_TRUE(low->startsWith("\xFF\xD8"));

    auto heic = ImageFiles::encode(image, UniformType::heic(), 0.85);
    ASSERT_TRUE(heic);
    auto source = ImageFiles::makeSource(*heic);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type, UniformType::heic());
    EXPECT_EQ(ImageFiles::pixelSize(*source), QSize(64, 48));
    auto decoded = ImageFiles::thumbnail(*source, 32);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(32, 24));
    EXPECT_TRUE(isRed(decoded->pixel(4, 4)));

    EXPECT_FALSE(ImageFiles::encode(image, UniformType::pdf()));
    EXPECT_FALSE(ImageFiles::encode(QImage(), UniformType::png()));
}

TEST(ImageFiles, AQuickPngDecodesToTheSamePixelsWithAndWithoutAlpha)
{
    QImage opaque = marked(37, 21); // an odd width: rows that are no multiple of four bytes
    opaque.setPixel(36, 20, qRgb(10, 200, 30));
    QImage clear(5, 3, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    clear.setPixel(1, 1, qRgba(200, 100, 50, 128));
    clear.setPixel(4, 2, qRgba(1, 2, 3, 255));
    for (const QImage& image : {opaque, clear, opaque.convertToFormat(QImage::Format_RGB888),
                                clear.convertToFormat(QImage::Format_ARGB32_Premultiplied)}) {
        SCOPED_TRACE(int(image.format()));
        const auto png = ImageFiles::encodeQuickPng(image);
        ASSERT_TRUE(png);
        QImage back;
        ASSERT_TRUE(back.loadFromData(*png, "PNG"));
        EXPECT_EQ(back.hasAlphaChannel(), image.hasAlphaChannel());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_FALSE(ImageFiles::encodeQuickPng(QImage()));
}

TEST(ImageFiles, FittedSizes)
{
    struct Case {
        QSize in;
        double edge, pixels;
        QSize out;
    } cases[] = {
        {{4000, 3000}, 2576, 3'750'000, {2236, 1677}},
        {{3000, 1000}, 2576, 3'750'000, {2576, 858}},
        {{800, 600}, 2576, 3'750'000, {800, 600}},
        {{12000, 8000}, 1e300, 40'000'000, {7745, 5163}},
        {{100000, 1}, 2576, 3'750'000, {2576, 1}},
        {{0, 10}, 2576, 3'750'000, {0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageFiles::fittedSize(c.in, c.edge, c.pixels), c.out) << c.in.width() << "x" << c.in.height();
}
