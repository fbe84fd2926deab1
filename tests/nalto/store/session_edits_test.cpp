// Edits of what a meeting says, against a real store file: which revisions each edit writes, what a
// turn keeps from before its first edit, and that a failed save leaves the meeting as it was.
#include "session_store_fixture.h"

#include "nalto/store/transcript_segment.h"

namespace {

const RevisionAuthor claude = RevisionAuthor::assistant(QStringLiteral("Claude"));

class SessionEditsTest : public SessionStoreFixture {
protected:
    std::shared_ptr<MeetingSession> meeting;
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        meeting = finishedMeeting({{0, AudioTrack::Mic, QStringLiteral("Me"), QStringLiteral("Hello all")},
                                   {5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("We met Katie today")},
                                   {9, AudioTrack::Remote, QStringLiteral("Speaker 2"), QStringLiteral("Right")}});
    }
};

TEST_F(SessionEditsTest, EditingATurnTwiceThenRestoringIt)
{
    auto turn = turnAt(*meeting, 5);
    turn->setDictionaryRepairs({{QStringLiteral("Katie"), QStringLiteral("Kady"), 0}});
    save();
    const auto repairBytes = turn->dictionaryRepairsData();

    // Blank or unchanged text changes nothing.
    EXPECT_FALSE(*store->edits().correctText(turn, QStringLiteral(" \n\t"), RevisionAuthor::user()));
    EXPECT_FALSE(*store->edits().correctText(turn, QStringLiteral("  We met Katie today\n"), RevisionAuthor::user()));
    EXPECT_TRUE(meeting->revisions().empty());

    // The first word changes: the repair of Katie survives, the originals are kept.
    ASSERT_TRUE(*store->edits().correctText(turn, QStringLiteral("  They met Katie today "), RevisionAuthor::user()));
    EXPECT_EQ(turn->text(), QStringLiteral("They met Katie today"));
    EXPECT_EQ(turn->confidence(), std::nullopt);
    EXPECT_EQ(turn->originalText(), QStringLiteral("We met Katie today"));
    EXPECT_EQ(turn->originalConfidence(), 0.9);
    EXPECT_EQ(turn->originalDictionaryRepairsData(), repairBytes);
    EXPECT_EQ(turn->dictionaryRepairs(), (std::vector<GlossaryMatcher::Repair>{{"Katie", "Kady", 0}}));
    EXPECT_EQ(turn->editor(), RevisionAuthor::user());

    // The second edit, by an AI app, touches the repaired word: the repair goes, the originals stay.
    ASSERT_TRUE(*store->edits().correctText(turn, QStringLiteral("They met Kate today"), claude));
    EXPECT_EQ(turn->originalText(), QStringLiteral("We met Katie today"));
    EXPECT_TRUE(turn->dictionaryRepairs().empty());
    EXPECT_EQ(turn->editor(), claude);

    store->edits().restoreOriginal(turn);
    save();
    EXPECT_EQ(turn->text(), QStringLiteral("We met Katie today"));
    EXPECT_EQ(turn->confidence(), 0.9);
    EXPECT_EQ(turn->dictionaryRepairsData(), repairBytes);
    EXPECT_FALSE(turn->originalText() || turn->originalConfidence() || turn->originalDictionaryRepairsData()
                 || turn->editedAt() || turn->editorRaw() || turn->editorClient());

    const auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 3u);
    struct Expected {
        const char* oldValue;
        const char* newValue;
        RevisionAuthor author;
    };
    const Expected expected[] = {{"We met Katie today", "They met Katie today", RevisionAuthor::user()},
                                 {"They met Katie today", "They met Kate today", claude},
                                 {"They met Kate today", "We met Katie today", RevisionAuthor::user()}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(history[i]->field(), TranscriptRevision::Kind::text);
        EXPECT_EQ(history[i]->segmentStart(), 5.0);
        EXPECT_EQ(history[i]->oldValue(), QString::fromUtf8(expected[i].oldValue));
        EXPECT_EQ(history[i]->newValue(), QString::fromUtf8(expected[i].newValue));
        EXPECT_EQ(history[i]->author(), expected[i].author);
    }
    EXPECT_EQ(describeStored(meeting->id()), describe(*meeting));
}

TEST_F(SessionEditsTest, RestoringWritesARevisionOnlyWhenTheTextDiffers)
{
    auto turn = turnAt(*meeting, 9);
    store->edits().restoreOriginal(turn); // never edited: nothing
    EXPECT_FALSE(context().hasChanges());

    ASSERT_TRUE(*store->edits().correctText(turn, QStringLiteral("Wrong"), RevisionAuthor::user()));
    ASSERT_TRUE(*store->edits().correctText(turn, QStringLiteral("Right"), RevisionAuthor::user()));
    store->edits().restoreOriginal(turn);
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(meeting->revisions().size(), 2u);
    EXPECT_FALSE(turn->editedAt());

    // A whole transcript: every edited turn goes back, in one save.
    ASSERT_TRUE(*store->edits().correctText(turnAt(*meeting, 0), QStringLiteral("Hi"), RevisionAuthor::user()));
    ASSERT_TRUE(*store->edits().correctText(turnAt(*meeting, 5), QStringLiteral("Hm"), RevisionAuthor::user()));
    ASSERT_TRUE(store->edits().restoreOriginalTranscript(meeting).ok());
    EXPECT_FALSE(meeting->hasEditedSegments());
    EXPECT_EQ(turnAt(*meeting, 0)->text(), QStringLiteral("Hello all"));
    EXPECT_EQ(meeting->revisions().size(), 6u);
}

TEST_F(SessionEditsTest, RenamingSpeakers)
{
    ASSERT_TRUE(store->edits().renameSpeaker(QStringLiteral("  Dana "), {"Speaker 1", "Speaker 2"}, meeting, claude).ok());
    EXPECT_EQ(meeting->speakerNames(), (QMap<QString, QString>{{"Speaker 1", "Dana"}, {"Speaker 2", "Dana"}}));
    auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 2u);
    for (const auto& r : history) {
        EXPECT_EQ(r->field(), TranscriptRevision::Kind::speakerName);
        EXPECT_EQ(r->oldValue(), std::nullopt);
        EXPECT_EQ(r->newValue(), QStringLiteral("Dana"));
        EXPECT_EQ(r->author(), claude);
    }

    // The same call again changes nothing and does not save.
    const auto saves = store->saves();
    ASSERT_TRUE(store->edits().renameSpeaker(QStringLiteral("Dana"), {"Speaker 1", "Speaker 2"}, meeting, claude).ok());
    EXPECT_EQ(store->saves(), saves);
    EXPECT_EQ(meeting->revisions().size(), 2u);

    // Naming a label after itself, or with nothing, clears it; a label without a name stays as is.
    ASSERT_TRUE(store->edits().renameSpeaker(QStringLiteral("Speaker 1"), {"Speaker 1"}, meeting, RevisionAuthor::user()).ok());
    ASSERT_TRUE(store->edits().renameSpeaker(std::nullopt, {"Speaker 1", "Speaker 2"}, meeting, RevisionAuthor::user()).ok());
    EXPECT_TRUE(meeting->speakerNames().isEmpty());
    history = revisions(*meeting);
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2]->speakerLabel(), QStringLiteral("Speaker 1"));
    EXPECT_EQ(history[2]->oldValue(), QStringLiteral("Dana"));
    EXPECT_EQ(history[2]->newValue(), std::nullopt);
    EXPECT_EQ(history[3]->speakerLabel(), QStringLiteral("Speaker 2"));

    const auto before = store->saves();
    ASSERT_TRUE(store->edits().renameSpeaker(QString(), {"Speaker 9"}, meeting, RevisionAuthor::user()).ok());
    EXPECT_EQ(store->saves(), before);
}

TEST_F(SessionEditsTest, EditingTheSummary)
{
    // No summary yet: stored, with an empty old value.
    ASSERT_TRUE(*store->edits().updateSummary(meeting, QStringLiteral(" ## Overview\n- Plan "), QStringLiteral("Alex"), claude));
    EXPECT_EQ(meeting->summaryMarkdown(), QStringLiteral("## Overview\n- Plan"));
    EXPECT_TRUE(meeting->summaryEditedAt());
    auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->field(), TranscriptRevision::Kind::summary);
    EXPECT_EQ(history[0]->oldValue(), std::nullopt);

    // A summary with tokens: the text as shown (names for tokens) is no change.
    ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("- @ME asked @S1"), {{"@S1", {"Speaker 1"}}}, "fp", "m", meeting).ok());
    meeting->setSpeakerNames({{"Speaker 1", "Dana"}});
    save();
    EXPECT_FALSE(*store->edits().updateSummary(meeting, QStringLiteral("- Alex asked Dana"), QStringLiteral("Alex"), claude));
    ASSERT_TRUE(*store->edits().updateSummary(meeting, QStringLiteral("- Alex asked Dana twice"), QStringLiteral("Alex"), claude));
    history = revisions(*meeting);
    EXPECT_EQ(history.back()->oldValue(), QStringLiteral("- Alex asked Dana"));
    EXPECT_EQ(meeting->summaryFingerprint(), QStringLiteral("fp"));
}

TEST_F(SessionEditsTest, StoringAGeneratedSummaryOverAnEditedOne)
{
    ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("- @ME and @S1"), {{"@S1", {"Speaker 1"}}}, "fp1", "m1", meeting).ok());
    ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("- @ME and @S1 again"), {{"@S1", {"Speaker 1"}}}, "fp1", "m1", meeting).ok());
    EXPECT_TRUE(meeting->revisions().empty()) << "a never-edited summary is replaced without a revision";

    meeting->setSummaryEditedAt(at(700));
    save();
    ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("- new"), {}, "fp2", "m2", meeting).ok());
    const auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->field(), TranscriptRevision::Kind::summaryRewritten);
    EXPECT_EQ(history[0]->oldValue(), QStringLiteral("- Me and Speaker 1 again"));
    EXPECT_EQ(history[0]->newValue(), std::nullopt);
    EXPECT_EQ(history[0]->author(), RevisionAuthor::user());
    EXPECT_FALSE(meeting->summaryEditedAt());
    EXPECT_EQ(meeting->summaryMarkdown(), QStringLiteral("- new"));
    EXPECT_EQ(meeting->summaryFingerprint(), QStringLiteral("fp2"));
    EXPECT_EQ(meeting->summaryModel(), QStringLiteral("m2"));

    // The On screen text alike.
    ASSERT_TRUE(store->edits().storeOnScreen(QStringLiteral("- [00:05] @S1 shows a chart"), {{"@S1", {"Speaker 1"}}}, "o1", "v", meeting).ok());
    meeting->setOnScreenEditedAt(at(700));
    save();
    ASSERT_TRUE(store->edits().storeOnScreen(QStringLiteral("- [00:06] x"), {}, "o2", "v", meeting).ok());
    EXPECT_EQ(revisions(*meeting).back()->field(), TranscriptRevision::Kind::onScreenRewritten);
    EXPECT_EQ(revisions(*meeting).back()->oldValue(), QStringLiteral("- [00:05] Speaker 1 shows a chart"));
}

TEST_F(SessionEditsTest, EditingTheOnScreenText)
{
    QStringList fortyOne;
    for (int i = 0; i < 41; ++i)
        fortyOne << QStringLiteral("- fact %1").arg(i);
    const QString before = describe(*meeting);
    const auto refused = store->edits().updateOnScreen(meeting, fortyOne.join('\n'), QStringLiteral("Alex"), claude);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description(), QStringLiteral("On screen takes at most 40 lines."));
    const auto late = store->edits().updateOnScreen(meeting, QStringLiteral("- [11:01] too late"), QStringLiteral("Alex"), claude);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().description(), QStringLiteral("Line 1's time is past the end of the meeting."));
    EXPECT_EQ(describe(*meeting), before);

    attach(meeting, AttachmentKind::Image, 5, 1);
    meeting->setOnScreenError(QStringLiteral("Nalto couldn't read the files shown during the call."));
    save();
    ASSERT_TRUE(*store->edits().updateOnScreen(meeting, QStringLiteral("* [0:05] Dana shows the plan"), QStringLiteral("Alex"), claude));
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:05] Dana shows the plan"));
    EXPECT_EQ(meeting->onScreenFingerprint(), SessionReads::onScreenFingerprint(*meeting));
    EXPECT_TRUE(SessionReads::isOnScreenCurrent(*meeting));
    EXPECT_FALSE(meeting->onScreenError());
    EXPECT_FALSE(meeting->onScreenTokens().isEmpty()) << "the notes get the transcript's token map";
    const auto history = revisions(*meeting);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->field(), TranscriptRevision::Kind::onScreen);
    EXPECT_EQ(history[0]->oldValue(), std::nullopt);

    // The same text again is no change.
    EXPECT_FALSE(*store->edits().updateOnScreen(meeting, QStringLiteral("- [00:05] Dana shows the plan"), QStringLiteral("Alex"), claude));
}

TEST_F(SessionEditsTest, AFailedSaveLeavesTheMeetingAsItWas)
{
    ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("- @ME"), {}, "fp", "m", meeting).ok());
    ASSERT_TRUE(*store->edits().updateSummary(meeting, QStringLiteral("- edited"), QStringLiteral("Alex"), RevisionAuthor::user()));
    ASSERT_TRUE(*store->edits().correctText(turnAt(*meeting, 9), QStringLiteral("Fine"), RevisionAuthor::user()));
    const QString before = describe(*meeting);

    struct Edit {
        const char* name;
        std::function<bool()> fails;
    };
    const Edit edits[] = {
        {"correctText", [&] { return !store->edits().correctText(turnAt(*meeting, 5), "Other", claude).ok(); }},
        {"restoreOriginalTranscript", [&] { return !store->edits().restoreOriginalTranscript(meeting).ok(); }},
        {"renameSpeaker", [&] { return !store->edits().renameSpeaker("Dana", {"Speaker 1"}, meeting, claude).ok(); }},
        {"updateSummary", [&] { return !store->edits().updateSummary(meeting, "- new", "Alex", claude).ok(); }},
        {"updateOnScreen", [&] { return !store->edits().updateOnScreen(meeting, "- fact", "Alex", claude).ok(); }},
        {"storeSummary", [&] { return !store->edits().storeSummary("- gen", {}, "fp2", "m", meeting).ok(); }},
        {"storeOnScreen", [&] { return !store->edits().storeOnScreen("- gen", {}, "fp2", "m", meeting).ok(); }},
    };
    failSaves();
    for (const Edit& edit : edits) {
        EXPECT_TRUE(edit.fails()) << edit.name;
        EXPECT_EQ(describe(*meeting), before) << edit.name;
    }
    allowSaves();
    // Nothing of the failed edits lands with the next save.
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(describeStored(meeting->id()), before);
}

} // namespace
