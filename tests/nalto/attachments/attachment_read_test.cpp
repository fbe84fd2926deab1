#include "nalto/attachments/attachment_reader.h"
#include "nalto/files/data_directory.h"
#include "nalto/attachments/session_attachments.h"

#include "attachment_fixtures.h"
#include "test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <gtest/gtest.h>

using namespace AttachmentReader;
namespace SA = SessionAttachments;

namespace {

AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    key.bytes.fill(3);
    return key;
}

class AttachmentRead : public ::testing::Test {
protected:
    QUuid session = QUuid::createUuid();
    int keyCalls = 0;
    KeyProvider key = [this] {
        ++keyCalls;
        return brisko::Result<AudioSeal::Key, KeyError>(testKey());
    };

    Attachment stored(const QString& name, const QByteArray& bytes)
    {
        const QString path = testsupport::freshDir() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        auto c = SA::candidate(path);
        EXPECT_TRUE(std::holds_alternative<SA::Candidate>(c)) << name.toStdString();
        auto s = SA::store(std::get<SA::Candidate>(c), bytes, QUuid::createUuid(), session,
                           DataDirectory::attachmentsURL(), testKey());
        EXPECT_TRUE(s.ok()) << name.toStdString();
        return Attachment{s->id, s->fileName, s->kind, s->pixelWidth, s->pixelHeight, s->hasMCPImage};
    }

    Request request(const Attachment& a, AttachmentFormats::Format format, int maxEdge = 1024)
    {
        Request r;
        r.attachment = a;
        r.session = session;
        r.format = format;
        r.maxEdge = maxEdge;
        return r;
    }

    ImageContent image(const Request& r)
    {
        auto result = read(r, key);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().reason.toStdString());
        if (!result.ok() || !std::holds_alternative<ImageContent>(*result))
            return {};
        return std::get<ImageContent>(*result);
    }
};

QByteArray jpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 90);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return out;
}

} // namespace

TEST_F(AttachmentRead, TextAndMissingCopies)
{
    const Attachment notes = stored("notes.txt", "first line\nsecond line");
    auto page = read(request(notes, AttachmentFormats::Format::Text), key);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(std::get<TextContent>(*page).text, "first line\nsecond line");

    SA::deleteFiles(notes.id, session, DataDirectory::attachmentsURL());
    keyCalls = 0;
    EXPECT_EQ(read(request(notes, AttachmentFormats::Format::Text), key).error(), ReadError::missing());
    EXPECT_EQ(keyCalls, 0);

    const Attachment other = stored("other.txt", "x");
    auto noKey = read(request(other, AttachmentFormats::Format::Text),
                      [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing())); });
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error(), ReadError::other(KeyError::missing().description()));
}

TEST_F(AttachmentRead, ImagesUseTheAiImageOnlyForWholeLargeRequests)
{
    const Attachment photo = stored("photo.jpg", jpeg(4000, 3000));
    ASSERT_TRUE(photo.hasMCPImage);
    const QByteArray ai = [&] {
        QFile f(SA::fileURL(photo.id, session, DataDirectory::attachmentsURL(), SA::FileRole::Mcp));
        f.open(QIODevice::ReadOnly);
        return *AudioSeal::open(f.readAll(), testKey());
    }();
    const ImageContent whole = image(request(photo, AttachmentFormats::Format::Image, 2576));
    EXPECT_EQ(whole.data, ai);
    EXPECT_EQ(whole.sourceWidth, 4000);
    EXPECT_TRUE(whole.note && whole.note->startsWith(QString::fromUtf8("Scaled down from 4000×3000")));

    const ImageContent smaller = image(request(photo, AttachmentFormats::Format::Image, 2000));
    EXPECT_NE(smaller.data, ai);
    EXPECT_EQ(smaller.width, 2000);
    EXPECT_FALSE(smaller.note);
    Request region = request(photo, AttachmentFormats::Format::Image, 2576);
    region.region = QRectF(0, 0, 0.5, 0.5);
    EXPECT_NE(image(region).data, ai);

    // An AI image that no longer opens sends the read down the normal path.
    QFile::remove(SA::fileURL(photo.id, session, DataDirectory::attachmentsURL(), SA::FileRole::Mcp));
    const ImageContent fallback = image(request(photo, AttachmentFormats::Format::Image, 2576));
    EXPECT_EQ(fallback.width, 2236);
    EXPECT_FALSE(fallback.note);
}

TEST_F(AttachmentRead, RotatedPdfPageWithinBudget)
{
    const Attachment pdf = stored("deck.pdf", fixtures::makePdf({{"One"}, {"Two", 612, 792, 90}, {"Three"}}));
    Request r = request(pdf, AttachmentFormats::Format::Image, 1024);
    r.page = 2;
    const ImageContent page = image(r);
    EXPECT_EQ(page.note, "Page 2 of 3.");
    EXPECT_EQ(QSize(page.sourceWidth, page.sourceHeight), QSize(792, 612));
    EXPECT_EQ(std::max(page.width, page.height), 1024);
    EXPECT_LE(page.data.size(), imageByteBudget);
}

TEST_F(AttachmentRead, PreviewsOfOtherKinds)
{
    const Attachment clip = stored("clip.mp4", fixtures::makeVideo(320, 180, 0, testsupport::freshDir() + "/clip.mp4"));
    const ImageContent frame = image(request(clip, AttachmentFormats::Format::Image, 512));
    EXPECT_EQ(frame.note, "A single frame of the video.");
    EXPECT_EQ(QSize(frame.sourceWidth, frame.sourceHeight), QSize(320, 180));

    const QByteArray docx = fixtures::makeZip(
        {{"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                               "<w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>"}});
    const Attachment doc = stored("letter.docx", docx);
    const ImageContent first = image(request(doc, AttachmentFormats::Format::Image, 500));
    EXPECT_TRUE(first.note && first.note->startsWith("Only the first page or slide"));
    EXPECT_EQ(std::max(first.width, first.height), 500);

    const QByteArray pptx = fixtures::makeZip({{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p>"
                                                                            "<a:r><a:t>Roadmap</a:t></a:r></a:p></p:sld>"}});
    const ImageContent slide = image(request(stored("plan.pptx", pptx), AttachmentFormats::Format::Image, 600));
    EXPECT_GT(slide.width, slide.height);
    EXPECT_TRUE(slide.note && slide.note->startsWith("Only the first page or slide"));

    const Attachment sheet = stored("budget.xlsx", "PK not much");
    EXPECT_EQ(read(request(sheet, AttachmentFormats::Format::Image, 500), key).error(),
              ReadError::unreadable("Quick Look can't draw a preview of it"));
}
