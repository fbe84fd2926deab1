// The attachments on a meeting's page as the desktop draws them, under Xvfb with the real coordinator
// and the private keyring: the viewer on a picture, a PDF and a text opened from their tiles, the
// overlay of a drag over a page that records, and a card of twelve tiles under its notices, in the
// light and the dark scheme, each fitting (the pictures saved in <build>/screenshots/detail); and the
// tiles, "Attach" and the viewer's controls read back over the accessibility bus.

#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/page/attachment_drop_overlay.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/store/meeting_attachment.h"

#include "attachment_fixtures.h"
#include "attachments_page_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QIcon>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

using namespace attachmentstest;
using nalto::ui::AttachmentViewer;
using Shown = AttachmentViewer::Shown;

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture with something to see in it: the smooth test gradient under a dark band.
QByteArray photoBytes()
{
    QImage image = fixtures::smoothImage(1200, 800);
    for (int y = 300; y < 420; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40, 60, 90));
    return pngOf(image);
}

QByteArray thumbnailBytes()
{
    return pngOf(fixtures::smoothImage(240, 160));
}

QByteArray deckBytes()
{
    std::vector<fixtures::PdfPage> pages(4);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].text = "Quarterly plan, page " + QByteArray::number(int(i) + 1);
    return fixtures::makePdf(pages);
}

QByteArray notesBytes()
{
    QByteArray text = "Road map review\n\n";
    for (int i = 1; i <= 40; ++i)
        text += "- Item " + QByteArray::number(i) + ": the budget for the second quarter needs another look\n";
    return text;
}

class AttachmentsShots : public OnDisplayOver<AttachmentsPageFixture> {
protected:
    void TearDown() override
    {
        if (page)
            page->viewer()->close();
        AttachmentsPageFixture::TearDown();
    }

    // A fresh page in the scheme: the views take their inks from the palette they are made in.
    MeetingPage& showAfresh(const char* key)
    {
        page.reset();
        MeetingPage& shown = show(key);
        // The window shows the header's actions in its toolbar; a page on its own has no toolbar.
        shown.toolbarSlot()->hide();
        return shown;
    }

    std::shared_ptr<MeetingAttachment> attachmentNamed(const QString& name)
    {
        for (const auto& a : card().attachments())
            if (a->fileName() == name)
                return a;
        return nullptr;
    }

    // Opens the tile's file in the viewer and waits until it shows (a PDF: its first page drawn).
    AttachmentViewer& openInViewer(const QString& name, Shown expected)
    {
        AttachmentViewer& viewer = *page->viewer();
        const auto attachment = attachmentNamed(name);
        EXPECT_NE(attachment, nullptr) << qPrintable(name);
        if (!attachment)
            return viewer;
        card().open(attachment);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return page->previewer().url() && viewer.path() == *page->previewer().url() && viewer.shown() == expected
                       && (expected != Shown::pages || viewer.pageDrawn(0));
            },
            20000))
            << qPrintable(name) << " "
            << (page->previewer().error() ? qPrintable(*page->previewer().error()) : "no error");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        settleLayout();
        return viewer;
    }

    // Twelve files of every kind, some with a time into the call and a thumbnail, two of them
    // missing their stored copy.
    void addTwelve(const char* key)
    {
        struct Tile {
            const char* name;
            const char* kind;
            std::optional<double> at;
            bool stored;
            bool thumb;
        };
        const Tile tiles[] = {
            {"Screenshot 2026-03-26 at 09.14.png", "image", 75, true, true},
            {"whiteboard.jpg", "image", 340, true, true},
            {"Quarterly plan with the Northwind procurement figures.pdf", "pdf", 615, true, true},
            {"notes.txt", "text", std::nullopt, true, false},
            {"demo recording.mp4", "video", 3725, true, true},
            {"budget.xlsx", "spreadsheet", std::nullopt, true, false},
            {"proposal.docx", "document", std::nullopt, false, false},
            {"kick-off.pptx", "presentation", 1800, true, false},
            {"agenda.md", "text", std::nullopt, true, false},
            {"diagram.heic", "image", 2400, false, false},
            {"data.csv", "text", std::nullopt, true, false},
            {"photo.png", "image", std::nullopt, true, true},
        };
        QJsonArray files;
        std::vector<std::pair<QUuid, const Tile*>> made;
        for (const Tile& t : tiles) {
            const QUuid id = QUuid::createUuid();
            files.append(file(id, t.name, t.kind, t.at, 180'000));
            made.emplace_back(id, &t);
        }
        add(key, files);
        for (const auto& [id, t] : made)
            if (t->stored)
                storeSealed(key, id, "stored", t->thumb ? std::optional<QByteArray>(thumbnailBytes()) : std::nullopt);
    }

    // Scrolls the page until the attachments section is at the top.
    void scrollToCard()
    {
        QWidget* section = page->attachmentsSection();
        page->scrollArea()->verticalScrollBar()->setValue(section->mapTo(page->scrollArea()->widget(), QPoint()).y());
        settleLayout();
    }

    static QStringList viewerControls()
    {
        return {"Zoom Out", "Fit to Window", "Zoom In", "Open in Default App"};
    }
};

TEST_F(AttachmentsShots, TheViewerOnAPictureAPdfAndATextFitsInBothSchemes)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const QUuid photo = QUuid::createUuid(), deck = QUuid::createUuid(), notes = QUuid::createUuid();
    add("m", {file(photo, "whiteboard.png", "image", 75), file(deck, "deck.pdf", "pdf", 120),
              file(notes, "notes.txt", "text", std::nullopt)});
    storeSealed("m", photo, photoBytes());
    storeSealed("m", deck, deckBytes());
    storeSealed("m", notes, notesBytes());

    struct Opened {
        const char* name;
        Shown shown;
        const char* shot;
    };
    const Opened opened[] = {{"whiteboard.png", Shown::image, "image"},
                             {"deck.pdf", Shown::pages, "pdf"},
                             {"notes.txt", Shown::text, "text"}};
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        showAfresh("m");
        ASSERT_TRUE(QTest::qWaitFor([&] { return card().pending() == 0; }, 10000));
        for (const Opened& o : opened) {
            SCOPED_TRACE(std::string(o.shot) + " " + qPrintable(schemeName(scheme)));
            AttachmentViewer& viewer = openInViewer(o.name, o.shown);
            EXPECT_EQ(viewer.windowTitle(), o.name);
            // At the fitting zoom nothing needs a sideways scroll.
            for (QScrollArea* area : viewer.findChildren<QScrollArea*>())
                if (area->isVisible())
                    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
            const QStringList problems = layoutProblems(viewer, viewerControls());
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
            saveScreenshot(viewer, QStringLiteral("attachment-viewer-%1-%2").arg(o.shot, schemeName(scheme)));
        }
        page->viewer()->close();
        EXPECT_FALSE(page->previewer().url());
    }
}

TEST_F(AttachmentsShots, TheDropOverlayOfARecordingPageFitsInBothSchemes)
{
    add("live", {}, "recording");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(writeFile(testsupport::freshDir(), "a.png", pngBytes(8)))});
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        MeetingPage& p = showAfresh("live");
        QDragEnterEvent enter(p.rect().center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&p, &enter);
        ASSERT_TRUE(enter.isAccepted());
        auto* overlay = p.dropTarget()->overlay();
        ASSERT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->lines().size(), 2);
        settleLayout();
        // The overlay covers the whole page, whatever it shows below.
        EXPECT_EQ(QRect(overlay->mapTo(&p, QPoint()), overlay->size()), p.rect());
        saveScreenshot(p, QStringLiteral("attachment-drop-overlay-%1").arg(schemeName(scheme)));
        QDragLeaveEvent leave;
        QApplication::sendEvent(&p, &leave);
        EXPECT_FALSE(overlay->isVisible());
    }
}

TEST_F(AttachmentsShots, ACardOfTwelveTilesUnderItsNoticesFitsInBothSchemes)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    addTwelve("m");
    const auto meeting = stored("m");
    for (const char* name : {"a.png", "b.pdf", "c.txt"})
        coordinator->edits().addAttachmentNote(
            meeting, QStringLiteral("Nalto couldn't save \u201C%1\u201D: The disk is full.").arg(QString::fromLatin1(name)));
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        MeetingPage& p = showAfresh("m");
        p.previewer().setError(
            QStringLiteral("Nalto couldn't open \u201Cproposal.docx\u201D: The stored copy of this file is missing."));
        ASSERT_EQ(card().attachments().size(), 12u);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& a : card().attachments())
                    if (!card().tileState(a->id()).read)
                        return false;
                return true;
            },
            20000));
        card().setSelection(card().attachments()[1]->id());
        ASSERT_NE(card().notesNotice(), nullptr);
        ASSERT_NE(card().errorNotice(), nullptr);
        scrollToCard();
        // Two rows of six at the page's width.
        // Two rows of six at the page's width, every tile inside the grid.
        const QListView* grid = card().grid();
        EXPECT_EQ(grid->visualRect(grid->model()->index(6, 0)).top(), grid->visualRect(grid->model()->index(0, 0)).top()
                                                                          + grid->gridSize().height());
        for (int row = 0; row < 12; ++row)
            EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 0)))) << row;
        // "Attach" is a symbol only: it must have one on a desktop without an icon theme too.
        EXPECT_FALSE(card().attachButton()->icon().isNull());
        const QStringList problems = layoutProblems(p, {"Attach", "Dismiss"});
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(p, QStringLiteral("attachments-card-%1").arg(schemeName(scheme)));
    }
}

TEST_F(AttachmentsShots, TilesAttachAndTheViewersControlsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    NALTO_NEED_SERVICE(testsupport::atspi());
    const QUuid deck = QUuid::createUuid(), missing = QUuid::createUuid();
    add("m", {file(deck, "deck.pdf", "pdf", 75), file(missing, "gone.png", "image", std::nullopt)});
    storeSealed("m", deck, deckBytes());
    showAfresh("m");
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().tileState(missing).read && card().tileState(deck).read; }, 10000));

    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    EXPECT_TRUE(buttons.contains("Attach")) << qPrintable(buttons.join(", "));
    for (const testsupport::BusElement& element : *tree)
        if (element.name == "Attach")
            EXPECT_EQ(element.description, "Attach files to this meeting");
    // Each tile by its file name and state.
    const QStringList tiles = testsupport::busNames(*tree, QStringLiteral("list item"));
    EXPECT_EQ(tiles, (QStringList{"deck.pdf, 1 KB", "gone.png, Can't be opened"})) << qPrintable(tiles.join(" | "));

    // The viewer is a window of its own: read from its own element.
    AttachmentViewer& viewer = openInViewer("deck.pdf", Shown::pages);
    const auto controls = testsupport::ownBusSubtree(&viewer);
    ASSERT_TRUE(controls) << "the viewer did not reach the accessibility bus";
    const QStringList viewerButtons = testsupport::busNames(*controls, QStringLiteral("push button"));
    for (const QString& name : viewerControls())
        EXPECT_TRUE(viewerButtons.contains(name)) << qPrintable(name) << " among " << qPrintable(viewerButtons.join(", "));
    const QStringList labels = testsupport::busNames(*controls, QStringLiteral("label"));
    EXPECT_TRUE(labels.contains("deck.pdf")) << qPrintable(labels.join(", "));
}

} // namespace
