#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/image_files.h"

#include "attachment_fixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace AttachmentReader;

namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return out;
}

QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// A smooth picture: dark top tenth, light elsewhere, with a gentle gradient so it compresses like a photo.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = y < h / 10 ? qRgb(10, 10, 10) : qRgb(200 + x * 50 / w, 200, 180 + y * 60 / h);
    }
    return image;
}

Request imageRequest(AttachmentKind kind, int maxEdge, std::optional<QRectF> region = std::nullopt, int page = 1)
{
    Request r;
    r.attachment = Attachment{QUuid::createUuid(), "file", kind, std::nullopt, std::nullopt, false};
    r.format = AttachmentFormats::Format::Image;
    r.maxEdge = maxEdge;
    r.region = region;
    r.page = page;
    return r;
}

double meanGrey(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
}

} // namespace

TEST(AttachmentImages, LargePhotoIsFittedToThePixelBudget)
{
    const QByteArray jpeg = encoded(photo(4000, 3000), "jpeg", 90);
    auto result = imageOfImage(imageRequest(AttachmentKind::Image, 2576), jpeg);
    ASSERT_TRUE(result.ok()) << result.error().reason.toStdString();
    EXPECT_EQ(result->width, 2236);
    EXPECT_EQ(result->height, 1677);
    EXPECT_EQ(result->sourceWidth, 4000);
    EXPECT_EQ(result->sourceHeight, 3000);
    EXPECT_LE(result->data.size(), imageByteBudget);
    EXPECT_FALSE(result->note);
    EXPECT_EQ(decoded(result->data).size(), QSize(2236, 1677));
}

TEST(AttachmentImages, NoisyImagesFallBackToJpegAndHalve)
{
    QImage noise(1400, 1000, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = rng->generate();
    }
    auto result = encodeImage(noise, 2576, 1400, 1000, QString("n"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->mimeType, "image/jpeg");
    EXPECT_LE(result->data.size(), imageByteBudget);
    EXPECT_LE(result->width, 1400);
    EXPECT_EQ(result->note, "n");

    // A small image is sent as it is, not refused for being under the halving floor.
    auto tiny = encodeImage(photo(50, 40), 2576, 50, 40, std::nullopt);
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny->mimeType, "image/png");
    EXPECT_EQ(QSize(tiny->width, tiny->height), QSize(50, 40));
    EXPECT_EQ(encodeImage(QImage(), 2576, 0, 0, std::nullopt).error(),
              ReadError::unreadable("the image can't be made small enough to send"));
}

TEST(AttachmentImages, RegionsAndOrientation)
{
    const QByteArray png = encoded(photo(1000, 800), "png");
    // The top strip is the dark band.
    auto top = imageOfImage(imageRequest(AttachmentKind::Image, 500, QRectF(0, 0, 1, 0.05)), png);
    ASSERT_TRUE(top.ok());
    EXPECT_LT(meanGrey(decoded(top->data)), 40);
    auto bottom = imageOfImage(imageRequest(AttachmentKind::Image, 500, QRectF(0, 0.5, 1, 0.5)), png);
    ASSERT_TRUE(bottom.ok());
    EXPECT_GT(meanGrey(decoded(bottom->data)), 150);
    EXPECT_EQ(bottom->sourceWidth, 1000);

    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::white);
    EXPECT_EQ(crop(wide, QRectF(0.1, 0.1, 0.5, 0.25)).size(), QSize(150, 25));
    EXPECT_EQ(crop(wide, QRectF(0.101, 0.1, 0.5, 0.25)).size(), QSize(151, 25));
    EXPECT_EQ(crop(wide, std::nullopt).size(), QSize(300, 100));

    EXPECT_EQ(imageOfImage(imageRequest(AttachmentKind::Image, 500), "not an image").error(),
              ReadError::unreadable("the image can't be decoded"));
}

TEST(AttachmentImages, StoredAiImageIsSentUnchanged)
{
    const QByteArray ai = encoded(photo(2236, 1677), "jpeg", 80);
    Request request = imageRequest(AttachmentKind::Image, 2576);
    request.attachment.width = 4000;
    request.attachment.height = 3000;
    auto result = storedAiImage(request, ai);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->data, ai);
    EXPECT_EQ(result->mimeType, "image/jpeg");
    EXPECT_EQ(result->width, 2236);
    EXPECT_EQ(result->sourceWidth, 4000);
    EXPECT_EQ(result->note, QString::fromUtf8("Scaled down from 4000×3000; ask for a `region` to see small text at full detail."));

    request.attachment.height.reset();
    auto withoutSize = storedAiImage(request, ai);
    EXPECT_FALSE(withoutSize->note);
    EXPECT_EQ(withoutSize->sourceHeight, 1677);
    EXPECT_EQ(storedAiImage(request, "garbage").error(), ReadError::unreadable("the image can't be decoded"));
}

TEST(AttachmentImages, PdfPagesDrawnAfresh)
{
    fixtures::PdfPage first{"First page"};
    fixtures::PdfPage rotated{"Rotated page", 612, 792, 90};
    fixtures::PdfPage barred{"", 600, 800, 0, true};
    const QByteArray pdf = fixtures::makePdf({first, rotated, barred});

    auto page2 = imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 1024, std::nullopt, 2), pdf);
    ASSERT_TRUE(page2.ok()) << page2.error().reason.toStdString();
    EXPECT_EQ(page2->note, "Page 2 of 3.");
    EXPECT_EQ(page2->sourceWidth, 792);
    EXPECT_EQ(page2->sourceHeight, 612);
    EXPECT_EQ(page2->width, 1024);
    EXPECT_EQ(page2->height, 791);
    EXPECT_LE(page2->data.size(), imageByteBudget);

    // A region along the top edge shows the top of the page.
    auto top = imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800, QRectF(0, 0, 1, 0.05), 3), pdf);
    ASSERT_TRUE(top.ok());
    EXPECT_LT(meanGrey(decoded(top->data)), 40);
    EXPECT_EQ(top->width, 800);
    auto lower = imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800, QRectF(0, 0.5, 1, 0.5), 3), pdf);
    ASSERT_TRUE(lower.ok());
    EXPECT_GT(meanGrey(decoded(lower->data)), 240);

    EXPECT_EQ(imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800, std::nullopt, 0), pdf).error(), ReadError::badPage(0));
    EXPECT_EQ(imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800, std::nullopt, 4), pdf).error(), ReadError::badPage(4));
    EXPECT_EQ(imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800), "garbage").error(),
              ReadError::unreadable("the PDF can't be opened"));
    const QByteArray endless = fixtures::makePdf({fixtures::PdfPage{"", 300'000, 10}});
    EXPECT_EQ(imageOfPdfPage(imageRequest(AttachmentKind::Pdf, 800), endless).error(),
              ReadError::unreadable("its page size is invalid"));
}

TEST(AttachmentImages, PreviewNotes)
{
    auto video = imageOfPreview(imageRequest(AttachmentKind::Video, 512), photo(640, 360));
    ASSERT_TRUE(video.ok());
    EXPECT_EQ(video->note, "A single frame of the video.");
    EXPECT_EQ(video->sourceWidth, 640);
    EXPECT_EQ(video->width, 512);
    auto doc = imageOfPreview(imageRequest(AttachmentKind::Document, 512), photo(612, 792));
    EXPECT_EQ(doc->note, "Only the first page or slide: Nalto can't render the rest of this kind of file. Exporting it "
                         "as PDF and attaching that shows every page.");
}
