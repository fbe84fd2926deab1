#include "nalto/onscreen/on_screen_reader.h"

#include <QBuffer>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace OnScreenReader;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

// A JPEG with an Exif segment right after its start marker whose only entry is the orientation.
QByteArray jpegWithOrientation(const QImage& image, quint8 orientation)
{
    const QByteArray jpeg = encoded(image, "jpeg");
    const char exif[] = {'\xFF', '\xE1', 0x00, 0x22, 'E', 'x', 'i', 'f', 0x00, 0x00,              // APP1, 34 bytes
                         'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                             // TIFF, big endian
                         0x00, 0x01,                                                               // one entry
                         0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, char(orientation), 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00};                                                  // no next IFD
    return jpeg.left(2) + QByteArray(exif, sizeof exif) + jpeg.mid(2);
}

QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A white frame with black text drawn at the given places (pixels).
QImage frame(int width, int height, const std::vector<std::pair<QPoint, QString>>& texts)
{
    QImage image = filled(width, height, Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const auto& [at, text] : texts)
        painter.drawText(at, text);
    return image;
}

QString words(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

TEST(OnScreenReader, DownscalesUpright)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QSize> size;
    };
    // Stored 40 × 20, left half red and right half blue; orientation 6 shows it turned a quarter
    // clockwise, so the red half ends up on top.
    QImage halves = filled(40, 20, Qt::blue);
    QPainter(&halves).fillRect(0, 0, 20, 20, Qt::red);
    const QByteArray turned = jpegWithOrientation(halves, 6);
    {
        QBuffer buffer(const_cast<QByteArray*>(&turned));
        QImageReader reader(&buffer);
        ASSERT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
        ASSERT_EQ(reader.size(), QSize(40, 20));
    }

    const Case cases[] = {
        {"a photo over the budget", encoded(filled(4000, 3000, Qt::gray), "png"), QSize(1632, 1224)},
        {"an image within the budget", encoded(filled(1000, 800, Qt::gray), "png"), QSize(1000, 800)},
        {"EXIF orientation 6", turned, QSize(20, 40)},
        {"bytes that are no image", QByteArray("no image at all, just words"), std::nullopt},
        {"no bytes", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto image = downscaled(c.bytes);
        EXPECT_EQ(image ? std::optional<QSize>(image->size()) : std::nullopt, c.size) << c.name;
    }
    const auto upright = downscaled(turned);
    ASSERT_TRUE(upright);
    EXPECT_GT(QColor(upright->pixel(10, 5)).red(), 200);
    EXPECT_GT(QColor(upright->pixel(10, 35)).blue(), 200);
}

TEST(OnScreenReader, SortsInReadingOrder)
{
    // Boxes from the lower left: y + height is the top edge.
    QList<TextPiece> pieces{
        {QStringLiteral("right of the line"), QRectF(0.6, 0.795, 0.2, 0.1)},
        {QStringLiteral("left of the line"), QRectF(0.1, 0.8, 0.2, 0.1)},
        {QStringLiteral("below"), QRectF(0.0, 0.5, 0.2, 0.1)},
        {QStringLiteral("higher"), QRectF(0.9, 0.82, 0.05, 0.1)},
    };
    sortInReadingOrder(pieces);
    QStringList order;
    for (const TextPiece& piece : pieces)
        order << piece.text;
    EXPECT_EQ(order, QStringList({QStringLiteral("higher"), QStringLiteral("left of the line"),
                                  QStringLiteral("right of the line"), QStringLiteral("below")}));
}

TEST(OnScreenReader, RecognisesTextInReadingOrder)
{
    auto reader = TextReader::start();
    ASSERT_TRUE(reader.ok()) << reader.error().message;

    const QImage columns = frame(1600, 900,
                                 {{{80, 150}, QStringLiteral("Quarterly plan")},
                                  {{900, 150}, QStringLiteral("Owner Dana")},
                                  {{80, 400}, QStringLiteral("Budget approved")},
                                  {{900, 400}, QStringLiteral("Due March")},
                                  {{80, 650}, QStringLiteral("Status Blocked")}});
    const auto text = reader->recognizeText(columns);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(words(*text), QStringLiteral("Quarterly plan Owner Dana Budget approved Due March Status Blocked")) << qPrintable(*text);

    // The same engine reads again, and a blank image shows no text.
    const auto blank = reader->recognizeText(filled(800, 600, Qt::white));
    ASSERT_TRUE(blank.ok()) << blank.error().message;
    EXPECT_EQ(*blank, QString());
}

TEST(OnScreenReader, TellsWhyRecognitionCannotStart)
{
    auto missing = platform::ocr::TextRecognizer::start("eng", "/nonexistent/tessdata");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, platform::ocr::Error::Kind::noLanguageData);
    EXPECT_FALSE(missing.error().message.empty());
}

TEST(OnScreenReader, RemovesClosedReasoningOnly)
{
    EXPECT_EQ(withoutReasoning(u"<think>plan</think>\n\nSlide 4: Q3 plan"), QStringLiteral("Slide 4: Q3 plan"));
    EXPECT_EQ(withoutReasoning(u" <think>a</think>Top<think>\nb\n</think> line\n"), QStringLiteral("Top line"));
    EXPECT_EQ(withoutReasoning(u"<think>plan\n\nSlide 4"), QStringLiteral("<think>plan\n\nSlide 4"));
}

TEST(OnScreenReader, KnowsOnlyItsOwnRawValues)
{
    EXPECT_EQ(rawValue(Engine::ocr), QStringLiteral("tesseract-ocr"));
    EXPECT_EQ(engineFromRaw(u"tesseract-ocr"), Engine::ocr);
    EXPECT_EQ(engineFromRaw(u"qwen3.5-9b-vision"), Engine::vision);
    EXPECT_EQ(engineFromRaw(u"gemma4-12b-vision"), std::nullopt);
    EXPECT_EQ(engineFromRaw(u"apple-vision-ocr"), std::nullopt);
    EXPECT_EQ(failureFromRaw(u"interrupted"), Failure::interrupted);
}
