// The attachment viewer over plain copies laid out as the previewer makes them, offscreen: each kind
// it shows (a HEIC picture, a PDF's pages drawn as they come into view, HTML as its source, RTF as its
// text, a video's first frame, a .docx as its preview picture), zoom, the external opener only on
// request, and closing, which ends the preview and removes the copy.

#include "nalto/attachments/image_files.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/files/data_directory.h"

#include "attachment_fixtures.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

using nalto::ui::AttachmentPreviewer;
using nalto::ui::AttachmentViewer;
using Shown = AttachmentViewer::Shown;

namespace {

// A copy where the previewer would put it: Scratch/Attachments/<UUID>/<name>.
QString copyOf(const QString& name, const QByteArray& bytes)
{
    const QString folder = DataDirectory::scratchURL() + "/Attachments/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(QDir().mkpath(folder));
    QFile f(folder + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

class AttachmentViewerTest : public ::testing::Test {
protected:
    AttachmentPreviewer previewer{nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(AudioSeal::Key{}); }};
    QList<QUrl> opened;
    AttachmentViewer viewer{previewer, nullptr, [this](const QUrl& url) { opened << url; }};

    Shown showFile(const QString& name, const QByteArray& bytes)
    {
        previewer.setUrl(copyOf(name, bytes));
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.shown() != Shown::loading; }, 20000));
        return viewer.shown();
    }
};

TEST_F(AttachmentViewerTest, ShowsEachKindWithoutHandingItOn)
{
    const QImage picture = fixtures::smoothImage(64, 48);
    auto source = ImageFiles::makeSource(*ImageFiles::encode(picture, platform::UniformType::png()));
    auto heic = ImageFiles::encode(picture, platform::UniformType::heic());
    ASSERT_TRUE(heic);
    ASSERT_EQ(showFile("photo.heic", *heic), Shown::image);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), "photo.heic");
    EXPECT_EQ(viewer.image().size(), QSize(64, 48));
    (void)source;

    const QByteArray html = "<html><script>alert(1)</script><b>bold</b></html>";
    ASSERT_EQ(showFile("page.html", html), Shown::text);
    EXPECT_EQ(viewer.text(), QString::fromUtf8(html));

    ASSERT_EQ(showFile("note.rtf", "{\\rtf1\\ansi Hello {\\b world}\\par}"), Shown::text);
    EXPECT_EQ(viewer.text().trimmed(), "Hello world");

    const QByteArray video = fixtures::makeVideo(64, 48, 0, testsupport::freshDir() + "/clip.mp4");
    ASSERT_EQ(showFile("clip.mp4", video), Shown::image);
    EXPECT_EQ(viewer.image().size(), QSize(64, 48));
    EXPECT_EQ(QColor(viewer.image().pixel(32, 5)).red() > 200, true);

    const QByteArray docx = fixtures::makeZip(
        {{"[Content_Types].xml", "<Types/>"},
         {"word/document.xml",
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
          "<w:t>Quarterly plan</w:t></w:r></w:p></w:body></w:document>"}});
    ASSERT_EQ(showFile("plan.docx", docx), Shown::image);
    EXPECT_FALSE(viewer.image().isNull());

    ASSERT_EQ(showFile("broken.pdf", "not a pdf"), Shown::unavailable);
    EXPECT_TRUE(opened.isEmpty());
    viewer.openButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toLocalFile(), *previewer.url());
}

TEST_F(AttachmentViewerTest, PdfPagesAreDrawnAsTheyComeIntoView)
{
    viewer.resize(500, 400);
    std::vector<fixtures::PdfPage> pages(6);
    for (int i = 0; i < 6; ++i)
        pages[std::size_t(i)].text = "Page " + QByteArray::number(i + 1);
    ASSERT_EQ(showFile("deck.pdf", fixtures::makePdf(pages)), Shown::pages);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_EQ(viewer.pageCount(), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.pageDrawn(0); }, 20000));
    EXPECT_FALSE(viewer.pageDrawn(4));
    viewer.scrollToPage(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.pageDrawn(2); }, 20000));

    // Zoom steps, bounded, and back to fit.
    EXPECT_FALSE(viewer.fitButton()->isEnabled());
    viewer.zoomInButton()->click();
    EXPECT_GT(viewer.zoom(), 1.0);
    EXPECT_TRUE(viewer.fitButton()->isEnabled());
    for (int i = 0; i < 30; ++i)
        viewer.zoomOutButton()->click();
    EXPECT_EQ(viewer.zoom(), 0.25);
    EXPECT_FALSE(viewer.zoomOutButton()->isEnabled());
    viewer.fitButton()->click();
    EXPECT_EQ(viewer.zoom(), 1.0);
}

TEST_F(AttachmentViewerTest, ClosingEndsThePreviewAndRemovesTheCopy)
{
    ASSERT_EQ(showFile("a.txt", "hello"), Shown::text);
    const QString copy = *previewer.url();
    viewer.close();
    EXPECT_FALSE(previewer.url());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
    EXPECT_FALSE(viewer.isVisible());

    // The previewer moving on closes the window too.
    ASSERT_EQ(showFile("b.txt", "again"), Shown::text);
    EXPECT_TRUE(viewer.isVisible());
    previewer.setUrl(std::nullopt);
    EXPECT_FALSE(viewer.isVisible());
}

} // namespace
