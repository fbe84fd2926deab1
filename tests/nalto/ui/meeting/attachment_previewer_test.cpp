// Looking at stored attachments through plain copies, over a real store file and the private keyring:
// where the copy goes and with which permissions, what replaces and removes it, the sentence and log
// line of a failed open; and the question that chooses files to attach, through a scripted stand-in.

#include "nalto/attachments/attachment_kind.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/attachment_choice.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

#include "log_capture.h"
#include "meeting_library.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using nalto::ui::AttachmentPreviewer;
namespace SA = SessionAttachments;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AttachmentPreviewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/default.store"), now);
        QJsonArray files;
        for (const auto& [id, name] : {std::pair{picture, "x.png"}, std::pair{notes, "notes.txt"}})
            files.append(QJsonObject{{"id", id.toString(QUuid::WithoutBraces)},
                                     {"name", name},
                                     {"type", "public.png"},
                                     {"kind", "image"},
                                     {"bytes", 8},
                                     {"addedAt", now.toString(Qt::ISODate)}});
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "m"},
                                                                     {"title", "M"},
                                                                     {"state", "done"},
                                                                     {"start", now.toString(Qt::ISODate)},
                                                                     {"seconds", 600},
                                                                     {"turns", QJsonArray{}},
                                                                     {"attachments", files}}}}});
        meeting = library->meeting(library->id("m"));
    }

    std::shared_ptr<MeetingAttachment> attachment(const QUuid& id) const
    {
        for (const auto& a : meeting->attachmentsSorted())
            if (a->id() == id)
                return a;
        return nullptr;
    }

    // Seals the bytes as the attachment's stored copy with the given key.
    void store(const QUuid& id, const QByteArray& plain, const AudioSeal::Key& key)
    {
        auto sealed = AudioSeal::seal(plain, key, AudioSeal::standardChunkSize);
        ASSERT_TRUE(sealed.ok());
        ASSERT_TRUE(SA::writeSealed(*sealed, SA::fileURL(id, meeting->id(), DataDirectory::attachmentsURL(),
                                                         SA::FileRole::Copy),
                                    true)
                        .ok());
    }

    // Opens and waits until the previewer has nothing in flight.
    static void openAndWait(AttachmentPreviewer& previewer, const std::shared_ptr<MeetingAttachment>& a)
    {
        previewer.open(a);
        EXPECT_TRUE(QTest::qWaitFor([&] { return previewer.pending() == 0; }, 10000));
    }

    const QUuid picture = QUuid::createUuid();
    const QUuid notes = QUuid::createUuid();
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::shared_ptr<MeetingSession> meeting;
};

TEST_F(AttachmentPreviewerTest, CopiesAreOwnerOnlyAndGoWhenTheURLMovesOn)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    auto key = AudioKey::currentOrCreate();
    ASSERT_TRUE(key.ok());
    const QByteArray png("\x89PNG\r\n\x1a\n fixture", 17);
    store(picture, png, *key);
    store(notes, "some notes", *key);

    auto previewer = std::make_unique<AttachmentPreviewer>(nullptr, KeySource::keyring().opening);
    QSignalSpy changes(previewer.get(), &AttachmentPreviewer::changed);
    openAndWait(*previewer, attachment(picture));
    ASSERT_TRUE(previewer->url());
    const QString first = *previewer->url();
    EXPECT_EQ(QFileInfo(first).fileName(), "x.png");
    EXPECT_EQ(QFileInfo(QFileInfo(first).absolutePath()).absolutePath(),
              QDir::cleanPath(DataDirectory::scratchURL() + "/Attachments"));
    EXPECT_EQ(contents(first), png);
    EXPECT_EQ(modeOf(first), 0400u);
    EXPECT_EQ(modeOf(QFileInfo(first).absolutePath()), 0700u);
    EXPECT_FALSE(previewer->error());
    EXPECT_GE(changes.count(), 1);

    // Another attachment replaces the copy on show; the same one again makes a fresh copy.
    openAndWait(*previewer, attachment(notes));
    ASSERT_TRUE(previewer->url());
    const QString second = *previewer->url();
    EXPECT_EQ(contents(second), "some notes");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));
    openAndWait(*previewer, attachment(notes));
    ASSERT_TRUE(previewer->url());
    EXPECT_NE(*previewer->url(), second);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).absolutePath()));

    // Closing the viewer (the URL set to none) removes the folder; an equal value says nothing.
    const QString third = *previewer->url();
    changes.clear();
    previewer->setUrl(third);
    EXPECT_EQ(changes.count(), 0);
    previewer->setUrl(std::nullopt);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(third).absolutePath()));

    // A copy still on show goes with the previewer.
    openAndWait(*previewer, attachment(picture));
    ASSERT_TRUE(previewer->url());
    const QString last = *previewer->url();
    previewer.reset();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(last).absolutePath()));
}

TEST_F(AttachmentPreviewerTest, AFailedOpenSaysSoAndKeepsWhatIsOnShow)
{
    AudioSeal::Key key;
    key.bytes.fill(7);
    AudioSeal::Key wrong;
    wrong.bytes.fill(9);
    store(picture, "picture bytes", key);
    const AudioSeal::Key* current = &key;
    AttachmentPreviewer previewer(nullptr, [&] { return brisko::Result<AudioSeal::Key, KeyError>(*current); });

    openAndWait(previewer, attachment(picture));
    ASSERT_TRUE(previewer.url());
    const QString shown = *previewer.url();

    // The stored copy of "notes.txt" was never written; then one sealed with another key.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "undecryptable");
        if (!missing) {
            store(notes, "notes", wrong);
        }
        LogCapture log;
        openAndWait(previewer, attachment(notes));
        ASSERT_TRUE(previewer.error());
        EXPECT_TRUE(previewer.error()->startsWith(QStringLiteral("Nalto couldn't open \u201Cnotes.txt\u201D: ")))
            << previewer.error()->toStdString();
        EXPECT_GT(previewer.error()->size(), QStringLiteral("Nalto couldn't open \u201Cnotes.txt\u201D: ").size());
        const QString description = previewer.error()->section(QStringLiteral("\u201D: "), 1);
        EXPECT_EQ(log.count(QStringLiteral("Opening an attachment failed: ") + description), 1);
        EXPECT_EQ(previewer.url(), shown);
        EXPECT_TRUE(QFile::exists(shown));
    }

    // A good open clears the sentence; "Dismiss" clears it too.
    openAndWait(previewer, attachment(picture));
    EXPECT_FALSE(previewer.error());
    EXPECT_NE(previewer.url(), shown);
    previewer.setError(QStringLiteral("x"));
    previewer.setError(std::nullopt);
    EXPECT_FALSE(previewer.error());

    // Without the key nothing is made and the folder of the attempt is gone.
    const auto before = QDir(DataDirectory::scratchURL() + "/Attachments").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    AttachmentPreviewer keyless(nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing())); });
    openAndWait(keyless, attachment(picture));
    EXPECT_TRUE(keyless.error());
    EXPECT_FALSE(keyless.url());
    EXPECT_EQ(QDir(DataDirectory::scratchURL() + "/Attachments").entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

TEST_F(AttachmentPreviewerTest, ADeletedAttachmentOrNoneOpensNothing)
{
    AttachmentPreviewer previewer(nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(AudioSeal::Key{}); });
    previewer.open(nullptr);
    auto gone = attachment(picture);
    library->store().context().deleteRecord(gone);
    previewer.open(gone);
    EXPECT_EQ(previewer.pending(), 0);
    EXPECT_FALSE(previewer.url());
    EXPECT_FALSE(previewer.error());
}

// Answers the open question with a fixed list and keeps what it was asked.
class ChoosingDialogs : public nalto::ui::Dialogs {
public:
    QStringList chosen;
    std::optional<nalto::ui::OpenRequest> asked;
    void confirm(const nalto::ui::DialogText&, std::function<void(bool)> answer) override { answer(false); }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    void openFiles(const nalto::ui::OpenRequest& request, std::function<void(QStringList)> answer) override
    {
        asked = request;
        answer(chosen);
    }
};

TEST(AttachmentChoice, ChosenFilesBecomeSourcesInTheDialogsOrder)
{
    ChoosingDialogs dialogs;
    dialogs.chosen = {"/home/u/b slides.pdf", "/home/u/a.PNG"};
    std::optional<nalto::ui::AttachmentSources> got;
    nalto::ui::chooseFiles(dialogs, [&](nalto::ui::AttachmentSources sources) { got = std::move(sources); });
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].path, "/home/u/b slides.pdf");
    EXPECT_EQ((*got)[0].name, "b slides.pdf");
    EXPECT_EQ((*got)[1].name, "a.PNG");
    EXPECT_FALSE((*got)[0].isTemporary || (*got)[1].isTemporary);

    ASSERT_TRUE(dialogs.asked);
    EXPECT_EQ(dialogs.asked->title, "Images, videos, PDFs, text and office documents up to 25 MB each");
    EXPECT_EQ(dialogs.asked->acceptLabel, "Attach");
    ASSERT_EQ(dialogs.asked->nameFilters.size(), 1);
    for (const auto& [extension, kind] : AttachmentKinds::extensionTable()) {
        (void)kind;
        EXPECT_TRUE(dialogs.asked->nameFilters.first().contains(" *." + extension + " ")
                    || dialogs.asked->nameFilters.first().contains("(*." + extension + " "))
            << extension.toStdString();
    }

    // Cancelled: an empty list, still answered once.
    dialogs.chosen.clear();
    int answers = 0;
    nalto::ui::chooseFiles(dialogs, [&](nalto::ui::AttachmentSources sources) {
        ++answers;
        EXPECT_TRUE(sources.empty());
    });
    EXPECT_EQ(answers, 1);
}

} // namespace
