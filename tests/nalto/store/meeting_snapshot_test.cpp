// Snapshots of stored meetings: what each flag turns on, the names on turns and in texts, the
// participants' spelling, and fields that were not checked reading as unknown.
#include "session_store_fixture.h"

#include "nalto/files/data_directory.h"
#include "nalto/store/meeting_snapshot.h"

#include <QDir>
#include <QFile>

namespace {

class Snapshot : public SessionStoreFixture {
protected:
    std::shared_ptr<MeetingSession> meeting;
    std::shared_ptr<MeetingAttachment> onDisk;
    std::shared_ptr<MeetingAttachment> missing;

    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        meeting = finishedMeeting({{0, AudioTrack::Mic, "Me", "Hello"},
                                   {3, AudioTrack::Remote, "Speaker 2", "Hi there"},
                                   {9, AudioTrack::Remote, "Speaker 3", "Morning", std::nullopt}});
        meeting->setSpeakerNames({{"Speaker 2", "Dana"}});
        meeting->setAttendeeNames({"dana.lee@example.com", "Bob Stone"});
        meeting->setParticipantNames({"DANA LEE", "Dana Lee, Host", "bob stone", "Eve"});
        meeting->setCalendarEventTitle(QStringLiteral("Weekly"));
        meeting->setSummaryMarkdown(QStringLiteral("- @ME thanked @S1"));
        meeting->setSummaryTokens({{"@S1", {"Speaker 2"}}});
        meeting->setSummaryFingerprint(QStringLiteral("stale"));
        meeting->setOnScreenMarkdown(QStringLiteral("- [00:05] @S1 shows a chart"));
        meeting->setOnScreenTokens({{"@S1", {"Speaker 2"}}});
        onDisk = attach(meeting, AttachmentKind::Image, 5, 2);
        missing = attach(meeting, AttachmentKind::Pdf, std::nullopt, 1);
        meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
        save();
        ASSERT_TRUE(*store->edits().correctText(turnAt(*meeting, 3), QStringLiteral("Hi there!"), RevisionAuthor::user()));

        const QString folder = DataDirectory::attachmentsURL() + QLatin1Char('/') + brisko::uuidText(meeting->id());
        QDir().mkpath(folder);
        QFile sealed(folder + QLatin1Char('/') + brisko::uuidText(onDisk->id()) + QStringLiteral(".nlta"));
        ASSERT_TRUE(sealed.open(QIODevice::WriteOnly));
    }
};

TEST_F(Snapshot, OnlyFinishedMeetingsHaveOne)
{
    for (const char* state : {"processing", "failed", "recording"}) {
        meeting->setStateRaw(QString::fromLatin1(state));
        EXPECT_EQ(MeetingSnapshot::make(meeting, *store, true, true), std::nullopt) << state;
    }
    meeting->setStateRaw(QStringLiteral("done"));
    meeting->setEndedAt(std::nullopt);
    EXPECT_EQ(MeetingSnapshot::make(meeting, *store, true, true), std::nullopt);
}

TEST_F(Snapshot, WithTurnsAndTexts)
{
    const auto s = MeetingSnapshot::make(meeting, *store, true, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, meeting->id());
    EXPECT_EQ(s->endedAt, at(600));
    EXPECT_EQ(s->calendarTitle, QStringLiteral("Weekly"));
    EXPECT_EQ(s->participants, (QStringList{"Dana Lee", "Bob Stone", "Eve"}));

    ASSERT_EQ(s->segments.size(), 3);
    EXPECT_EQ(s->segments[0].speaker, QStringLiteral("Me"));
    EXPECT_EQ(s->segments[1].speaker, QStringLiteral("Dana"));
    EXPECT_EQ(s->segments[1].label, QStringLiteral("Speaker 2"));
    EXPECT_EQ(s->segments[1].text, QStringLiteral("Hi there!"));
    EXPECT_EQ(s->segments[1].editor, RevisionAuthor::user());
    EXPECT_TRUE(s->segments[1].editedAt);
    EXPECT_EQ(s->segments[1].confidence, std::nullopt);
    EXPECT_EQ(s->segments[2].speaker, QStringLiteral("Speaker 3"));
    EXPECT_TRUE(s->hasCorrections());

    ASSERT_TRUE(s->summary);
    EXPECT_EQ(s->summary->text, QStringLiteral("- @ME thanked Dana"));
    EXPECT_EQ(s->summary->isCurrent, false);
    ASSERT_TRUE(s->onScreen);
    EXPECT_EQ(s->onScreen->text, QStringLiteral("- [00:05] Dana shows a chart"));
    EXPECT_EQ(s->onScreen->isCurrent, true);
    EXPECT_TRUE(s->hasStoredSummary);

    ASSERT_EQ(s->attachments.size(), 2);
    EXPECT_EQ(s->attachments[0].id, missing->id()) << "by time added";
    EXPECT_EQ(s->attachments[0].available, false);
    EXPECT_EQ(s->attachments[1].available, true);
}

TEST_F(Snapshot, WithoutTurnsNothingUncheckedIsClaimed)
{
    const auto s = MeetingSnapshot::make(meeting, *store, false, true);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->segments.isEmpty());
    EXPECT_FALSE(s->hasCorrections());
    ASSERT_TRUE(s->summary);
    EXPECT_EQ(s->summary->isCurrent, std::nullopt) << "not checked: unknown, not current";
    EXPECT_EQ(s->onScreen->isCurrent, true) << "the On screen text is checked regardless";
    for (const auto& a : s->attachments)
        EXPECT_EQ(a.available, std::nullopt);

    const auto bare = MeetingSnapshot::make(meeting, *store, false, false);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->summary || bare->onScreen);
    EXPECT_TRUE(bare->hasStoredSummary);
}

TEST_F(Snapshot, IsAValueThatOutlivesTheStore)
{
    const auto s = MeetingSnapshot::make(meeting, *store, true, true);
    ASSERT_TRUE(s);
    const MeetingSnapshot copy = *s;
    store.reset();
    container.reset();
    EXPECT_EQ(copy, *s);
    EXPECT_EQ(copy.segments[1].speaker, QStringLiteral("Dana"));
}

TEST_F(Snapshot, UserNames)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"  Alex\n", "Alex"}, Case{"", "Me"}, Case{" \t\n", "Me"}, Case{"\u3000Zoë\u2029", "Zoë"}})
        EXPECT_EQ(userDisplayName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected));

    const QList<MergedSegment> turns{{0, 1, "Me", "a", AudioTrack::Mic, std::nullopt, {}},
                                     {1, 2, "Dana", "b", AudioTrack::Remote, std::nullopt, {}}};
    const auto speakers = [&](const QString& name, bool marking) {
        const auto named = MeetingSnapshot::displaySpeakers(turns, name, marking);
        return named[0].speaker + QLatin1Char('|') + named[1].speaker;
    };
    EXPECT_EQ(speakers("Alex", true), QStringLiteral("Alex (me)|Dana"));
    EXPECT_EQ(speakers("Alex", false), QStringLiteral("Alex|Dana"));
    EXPECT_EQ(speakers("", true), QStringLiteral("Me|Dana"));
    EXPECT_EQ(speakers("Me", true), QStringLiteral("Me|Dana"));
}

TEST_F(Snapshot, MarkdownForAIApps)
{
    // Two turns of Dana within a second join; the user's turns are named and marked.
    ASSERT_TRUE(store->reprocess(meeting,
                                 {{0, 2, "Me", "Hello", AudioTrack::Mic, std::nullopt, {}},
                                  {3, 5, "Speaker 2", "Hi", AudioTrack::Remote, 0.9, {}},
                                  {5.8, 7, "Speaker 2", "there", AudioTrack::Remote, 0.9, {}}},
                                 TranscriptionLocale::enUS, std::nullopt)
                    .ok());
    const auto s = MeetingSnapshot::make(meeting, *store, true, true);
    ASSERT_TRUE(s);
    const auto turns = s->markdownSegments(QStringLiteral("Alex"));
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].speaker, QStringLiteral("Alex (me)"));
    EXPECT_EQ(turns[1].text, QStringLiteral("Hi there"));

    const auto header = s->markdownMetadata();
    EXPECT_EQ(header.endedAt, at(600));
    EXPECT_EQ(header.attachments[1].reference, brisko::uuidText(onDisk->id()));
    EXPECT_EQ(header.attachments[1].at, 5.0);
    const QString doc = MarkdownExporter::markdown(header, turns, QStringLiteral("Alex"), true, QTimeZone::utc());
    EXPECT_TRUE(doc.contains(QStringLiteral("- **Speakers:** Alex (me, microphone), Dana (meeting audio)\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("_[00:05] Attached: shot.png (attachment ") + brisko::uuidText(onDisk->id())
                             + QStringLiteral(")_")));
}

TEST_F(Snapshot, MeetingPageHeaderNamesFilesOnly)
{
    const auto forAIApps = MeetingSnapshot::make(meeting, *store, true, true)->markdownMetadata();
    MarkdownExporter::Metadata page = SessionReads::markdownMetadata(*meeting);
    EXPECT_EQ(page.title, forAIApps.title);
    EXPECT_EQ(page.startedAt, forAIApps.startedAt);
    EXPECT_EQ(page.endedAt, at(600));
    EXPECT_EQ(page.attendees, forAIApps.attendees);
    QList<MarkdownExporter::AttachedFile> namesOnly = forAIApps.attachments;
    for (auto& file : namesOnly)
        file.reference = std::nullopt;
    EXPECT_EQ(page.attachments, namesOnly);
    EXPECT_TRUE(MarkdownExporter::markdown(page, {}, std::nullopt, false, QTimeZone::utc()).contains(u"Duration"));

    // A meeting still recording has no end, so its header has no duration line.
    meeting->setEndedAt(std::nullopt);
    page = SessionReads::markdownMetadata(*meeting);
    EXPECT_EQ(page.endedAt, std::nullopt);
    EXPECT_FALSE(MarkdownExporter::markdown(page, {}, std::nullopt, false, QTimeZone::utc()).contains(u"Duration"));
}

} // namespace
