// Storing transcripts, languages, attachment records and their readings, against a real store file
// and real attachment folders (the On screen material is session_reads_test.cpp's).
#include "session_store_fixture.h"

#include "nalto/files/data_directory.h"
#include "store_file_sql.h"

#include <QDir>
#include <QFile>

namespace {

MergedSegment merged(double start, AudioTrack track, const QString& speaker, const QString& text,
                     std::vector<GlossaryMatcher::Repair> repairs = {})
{
    return MergedSegment{start, start + 2, speaker, text, track, 0.8, std::move(repairs)};
}

class SessionStoreReadings : public SessionStoreFixture {
protected:
    // The four files an attachment keeps in its meeting's folder.
    QStringList writeFiles(const QUuid& meeting, const QUuid& attachment)
    {
        const QString folder = root + QLatin1Char('/') + brisko::uuidText(meeting);
        QDir().mkpath(folder);
        QStringList files;
        for (const char* suffix : {".nlta", ".thumb.nlta", ".mcp.nlta", ".record.nlta"}) {
            QFile file(folder + QLatin1Char('/') + brisko::uuidText(attachment) + QLatin1String(suffix));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            files << file.fileName();
        }
        return files;
    }
    static bool anyExists(const QStringList& files)
    {
        return std::any_of(files.begin(), files.end(), [](const QString& f) { return QFile::exists(f); });
    }

    QString root = testsupport::freshDir(QStringLiteral("Attachments"));
};

TEST_F(SessionStoreReadings, StoringTranscripts)
{
    auto meeting = newMeeting();
    meeting->setStateRaw(QStringLiteral("failed"));
    meeting->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    meeting->setSpeakerNames({{"Speaker 1", "Dana"}});
    save();

    // The first transcript: no revision, names kept when none are given.
    ASSERT_TRUE(store->reprocess(meeting,
                                 {merged(0, AudioTrack::Mic, "Me", "Hi"),
                                  merged(1, AudioTrack::Remote, "Speaker 1", "Katie here", {{"Katie", "Kady", 0}})},
                                 TranscriptionLocale::ptBR, std::nullopt)
                    .ok());
    EXPECT_EQ(meeting->stateRaw(), QStringLiteral("done"));
    EXPECT_EQ(meeting->errorMessage(), std::nullopt);
    EXPECT_EQ(meeting->resolvedLocaleIdentifier(), QStringLiteral("pt-BR"));
    EXPECT_EQ(meeting->speakerNames().value("Speaker 1"), QStringLiteral("Dana"));
    EXPECT_TRUE(meeting->revisions().empty());
    const auto turns = meeting->sortedSegments();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0]->trackRaw(), QStringLiteral("mic"));
    EXPECT_EQ(turns[0]->dictionaryRepairsData(), std::nullopt);
    EXPECT_EQ(turns[1]->trackRaw(), QStringLiteral("remote"));
    EXPECT_EQ(turns[1]->dictionaryRepairs(), (std::vector<GlossaryMatcher::Repair>{{"Katie", "Kady", 0}}));

    // A second transcript over a meeting with no history: still no revision; an empty name map clears.
    ASSERT_TRUE(store->reprocess(meeting, {merged(0, AudioTrack::Mic, "Me", "Hello")}, TranscriptionLocale::automatic,
                                 QMap<QString, QString>{})
                    .ok());
    EXPECT_TRUE(meeting->revisions().empty());
    EXPECT_TRUE(meeting->speakerNames().isEmpty());
    EXPECT_EQ(meeting->resolvedLocaleIdentifier(), QStringLiteral("auto"));

    // Over an edited meeting: exactly one "reprocess" revision by the user, and all turns fresh.
    ASSERT_TRUE(*store->edits().correctText(meeting->segments().front(), QStringLiteral("Hello there"), RevisionAuthor::user()));
    ASSERT_TRUE(store->reprocess(meeting, {merged(0, AudioTrack::Mic, "Me", "Hello"), merged(3, AudioTrack::Remote, "S", "Yes")},
                                 TranscriptionLocale::enUS, std::nullopt)
                    .ok());
    const auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1]->field(), TranscriptRevision::Kind::reprocess);
    EXPECT_EQ(history[1]->author(), RevisionAuthor::user());
    EXPECT_FALSE(history[1]->oldValue() || history[1]->newValue() || history[1]->segmentStart() || history[1]->speakerLabel());
    EXPECT_FALSE(meeting->hasEditedSegments());
    EXPECT_EQ(meeting->segments().size(), 2u);
    EXPECT_EQ(describeStored(meeting->id()), describe(*meeting));
}

TEST_F(SessionStoreReadings, StoringATranscriptFreezesOrStalesTheOnScreenText)
{
    auto meeting = finishedMeeting({{0, AudioTrack::Remote, "Speaker 1", "Look"}});
    meeting->setSpeakerNames({{"Speaker 1", "Dana"}});
    ASSERT_TRUE(store->edits().storeOnScreen("- [00:01] @S1 shows @ME a chart", {{"@S1", {"Speaker 1"}}}, "fp", "v", meeting).ok());

    // Generated notes lose their fingerprint: they were made from the old transcript.
    ASSERT_TRUE(store->reprocess(meeting, {merged(0, AudioTrack::Remote, "Speaker 1", "Look")}, TranscriptionLocale::enUS,
                                 QMap<QString, QString>{{"Speaker 1", "Lee"}})
                    .ok());
    EXPECT_EQ(meeting->onScreenFingerprint(), std::nullopt);
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:01] @S1 shows @ME a chart"));

    // Edited notes keep their fingerprint and the names they were written with; "@ME" stays.
    ASSERT_TRUE(store->edits().storeOnScreen("- [00:01] @S1 shows @ME a chart", {{"@S1", {"Speaker 1"}}}, "fp", "v", meeting).ok());
    meeting->setOnScreenEditedAt(at(700));
    save();
    ASSERT_TRUE(store->reprocess(meeting, {merged(0, AudioTrack::Remote, "Speaker 1", "Look")}, TranscriptionLocale::enUS,
                                 QMap<QString, QString>{{"Speaker 1", "Kim"}})
                    .ok());
    EXPECT_EQ(meeting->onScreenFingerprint(), QStringLiteral("fp"));
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:01] Lee shows @ME a chart"));
    EXPECT_TRUE(meeting->onScreenTokens().isEmpty());
}

TEST_F(SessionStoreReadings, LanguageChangesSaveOnlyWhenTheyChangeSomething)
{
    auto meeting = finishedMeeting();
    const auto saves = store->saves();
    ASSERT_TRUE(store->edits().setLanguage(TranscriptionLocale::automatic, meeting).ok());
    EXPECT_EQ(store->saves(), saves);
    ASSERT_TRUE(store->edits().setLanguage(TranscriptionLocale::plPL, meeting).ok());
    EXPECT_EQ(meeting->localeIdentifier(), QStringLiteral("pl-PL"));
    EXPECT_EQ(store->saves(), saves + 1);
}

TEST_F(SessionStoreReadings, RemovingAScreenshotKeepsCurrentNotesCurrent)
{
    auto meeting = finishedMeeting();
    auto shot = attach(meeting, AttachmentKind::Image, 65.2, 1);
    save();
    const QStringList files = writeFiles(meeting->id(), shot->id());
    ASSERT_TRUE(store->edits().storeOnScreen("- [01:05] from the slide\n- undated", {}, SessionReads::onScreenFingerprint(*meeting), "v",
                                     meeting).ok());

    ASSERT_TRUE(store->edits().removeAttachment(shot, root).ok());
    EXPECT_FALSE(anyExists(files));
    EXPECT_TRUE(meeting->attachments().empty());
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- undated"));
    EXPECT_TRUE(SessionReads::isOnScreenCurrent(*meeting)) << "the fingerprint of no attachments";

    // A screenshot that shares its clock time with another leaves the notes alone.
    auto a = attach(meeting, AttachmentKind::Image, 30.1, 2);
    attach(meeting, AttachmentKind::Image, 30.9, 3);
    meeting->setOnScreenMarkdown(QStringLiteral("- [00:30] both"));
    save();
    ASSERT_TRUE(store->edits().removeAttachment(a, root).ok());
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:30] both"));

    // A record without a meeting: only the record goes.
    auto loose = std::make_shared<MeetingAttachment>(QUuid::createUuid(), "x.png", "public.png", AttachmentKind::Image,
                                                     1, QString(64, u'b'), at(1));
    context().insert(loose);
    save();
    ASSERT_TRUE(store->edits().removeAttachment(loose, root).ok());
    EXPECT_TRUE(loose->isDeleted());
}

TEST_F(SessionStoreReadings, SavingReadings)
{
    auto meeting = finishedMeeting();
    auto kept = attach(meeting, AttachmentKind::Image, 1, 1);
    auto other = attach(meeting, AttachmentKind::Image, 2, 2);
    auto removed = attach(meeting, AttachmentKind::Image, 3, 3);
    save();
    const QUuid removedID = removed->id();
    const QStringList removedFiles = writeFiles(meeting->id(), removedID);
    const QStringList keptFiles = writeFiles(meeting->id(), kept->id());
    context().deleteRecord(removed);
    save();

    using OnScreenReader::Engine;
    using OnScreenReader::Failure;
    const auto saves = store->saves();
    ASSERT_TRUE(store->saveReadings({}, meeting, root).ok());
    EXPECT_EQ(store->saves(), saves);

    ASSERT_TRUE(store->saveReadings({{kept->id(), Engine::vision, std::nullopt, std::nullopt},
                                     {removedID, Engine::ocr, QStringLiteral("apple-vision-ocr"), std::nullopt},
                                     {other->id(), std::nullopt, std::nullopt, Failure::unreadable}},
                                    meeting, root)
                    .ok());
    EXPECT_FALSE(anyExists(removedFiles));
    EXPECT_TRUE(QFile::exists(keptFiles.first()));
    EXPECT_EQ(kept->recordVersion(), 3);
    EXPECT_EQ(kept->recordHash(), kept->sha256());
    EXPECT_EQ(kept->recordEngine(), QStringLiteral("qwen3.5-9b-vision"));
    EXPECT_TRUE(kept->recordReadAt());
    EXPECT_EQ(kept->recordError(), std::nullopt);
    EXPECT_EQ(other->recordEngine(), std::nullopt);
    EXPECT_EQ(other->recordError(), QStringLiteral("unreadable"));
    EXPECT_EQ(describeStored(meeting->id()), describe(*meeting));
}

TEST_F(SessionStoreReadings, AFailedSaveLeavesTheMeetingAndItsFilesAsTheyWere)
{
    auto meeting = finishedMeeting({{0, AudioTrack::Remote, "Speaker 1", "Look"}});
    ASSERT_TRUE(*store->edits().correctText(meeting->segments().front(), QStringLiteral("Looks"), RevisionAuthor::user()));
    auto shot = attach(meeting, AttachmentKind::Image, 5, 1);
    ASSERT_TRUE(store->edits().storeOnScreen("- [00:05] chart", {}, "fp", "v", meeting).ok());
    const QStringList files = writeFiles(meeting->id(), shot->id());
    const QString before = describe(*meeting);

    SessionAttachments::Stored file;
    file.id = QUuid::createUuid();
    file.fileName = QStringLiteral("b.png");
    file.typeIdentifier = QStringLiteral("public.png");
    file.kind = AttachmentKind::Image;
    file.byteCount = 3;
    file.sha256 = QString(64, u'c');

    struct Step {
        const char* name;
        std::function<bool()> fails;
    };
    const Step steps[] = {
        {"reprocess", [&] { return !store->reprocess(meeting, {merged(0, AudioTrack::Mic, "Me", "x")}, TranscriptionLocale::deDE, std::nullopt).ok(); }},
        {"setLanguage", [&] { return !store->edits().setLanguage(TranscriptionLocale::deDE, meeting).ok(); }},
        {"addAttachment", [&] { return !store->edits().addAttachment(file, 7.0, at(9), meeting).ok(); }},
        {"removeAttachment", [&] { return !store->edits().removeAttachment(shot, root).ok(); }},
        {"saveReadings", [&] { return !store->saveReadings({{shot->id(), OnScreenReader::Engine::ocr, std::nullopt, std::nullopt}}, meeting, root).ok(); }},
    };
    failSaves();
    for (const Step& step : steps) {
        EXPECT_TRUE(step.fails()) << step.name;
        EXPECT_EQ(describe(*meeting), before) << step.name;
        EXPECT_TRUE(QFile::exists(files.first())) << step.name << ": a failed removal keeps the files";
    }
    allowSaves();
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(describeStored(meeting->id()), before);
}

// A store over a context of its own, and the first stored record of a type read through it.
struct Fresh {
    std::unique_ptr<objectstore::Context> context;
    std::unique_ptr<SessionStore> store;

    template <typename T>
    std::shared_ptr<T> first(MeetingEntity entity)
    {
        auto rows = context->fetch<T>({entityIndex(entity), {}, {}, {}});
        EXPECT_TRUE(rows.ok() && !rows->empty());
        return rows.ok() && !rows->empty() ? rows->front() : nullptr;
    }
};

TEST_F(SessionStoreReadings, AListOrMeetingThatCannotBeReadFailsTheStepAndLeavesEverything)
{
    auto meeting = finishedMeeting({{0, AudioTrack::Remote, "Speaker 1", "Look"}});
    ASSERT_TRUE(*store->edits().correctText(meeting->segments().front(), QStringLiteral("Looks"), RevisionAuthor::user()));
    auto shot = attach(meeting, AttachmentKind::Image, 5, 1);
    save();
    const QStringList files = writeFiles(meeting->id(), shot->id());
    const QString before = describe(*meeting);

    // Each step runs in a context of its own that has read nothing of the meeting yet; `unreadable`
    // renames a table after the step has read its records and before it acts.
    QString renamed;
    const auto unreadable = [&](const char* table) {
        storetest::renameTable(path, table, "Unreadable");
        renamed = QString::fromLatin1(table);
    };
    struct Step {
        const char* name;
        std::function<bool(Fresh&)> fails;
    };
    const Step steps[] = {
        {"reprocess: the turns", [&](Fresh& f) {
             auto m = f.first<MeetingSession>(MeetingEntity::session);
             unreadable("TranscriptSegment");
             return !f.store->reprocess(m, {merged(0, AudioTrack::Mic, "Me", "x")}, TranscriptionLocale::deDE, std::nullopt).ok();
         }},
        {"reprocess: the history", [&](Fresh& f) {
             auto m = f.first<MeetingSession>(MeetingEntity::session);
             unreadable("TranscriptRevision");
             return !f.store->reprocess(m, {merged(0, AudioTrack::Mic, "Me", "x")}, TranscriptionLocale::deDE, std::nullopt).ok();
         }},
        {"restoreOriginalTranscript", [&](Fresh& f) {
             auto m = f.first<MeetingSession>(MeetingEntity::session);
             unreadable("TranscriptSegment");
             return !f.store->edits().restoreOriginalTranscript(m).ok();
         }},
        {"correctText: the meeting", [&](Fresh& f) {
             auto t = f.first<TranscriptSegment>(MeetingEntity::segment);
             unreadable("MeetingSession");
             return !f.store->edits().correctText(t, QStringLiteral("Changed"), RevisionAuthor::user()).ok();
         }},
        {"attachmentIDsByMeeting", [&](Fresh& f) {
             unreadable("MeetingAttachment");
             return !f.store->reads().attachmentIDsByMeeting().ok();
         }},
        {"saveReadings", [&](Fresh& f) {
             auto m = f.first<MeetingSession>(MeetingEntity::session);
             unreadable("MeetingAttachment");
             return !f.store->saveReadings({{shot->id(), OnScreenReader::Engine::ocr, std::nullopt, std::nullopt}}, m, root).ok();
         }},
        {"removeAttachment: the meeting", [&](Fresh& f) {
             auto a = f.first<MeetingAttachment>(MeetingEntity::attachment);
             unreadable("MeetingSession");
             return !f.store->edits().removeAttachment(a, root).ok();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto made = container->makeContext();
        ASSERT_TRUE(made.ok());
        Fresh fresh{std::move(*made), nullptr};
        fresh.store = std::make_unique<SessionStore>(*fresh.context);
        EXPECT_TRUE(step.fails(fresh));
        ASSERT_FALSE(renamed.isEmpty());
        storetest::renameTable(path, "Unreadable", renamed.toLatin1().constData());
        renamed.clear();
        EXPECT_EQ(describeStored(meeting->id()), before);
        EXPECT_EQ(describe(*meeting), before);
        for (const QString& file : files)
            EXPECT_TRUE(QFile::exists(file)) << qPrintable(file);
    }
}

} // namespace
