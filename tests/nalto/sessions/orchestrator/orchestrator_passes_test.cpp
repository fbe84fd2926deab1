// The summary and on-screen passes alone, with sealed slides read by Tesseract in the private keyring's
// data root for the on-screen pass; the passes' status and the requests. The work's idleness, which
// takes the passes' queues too, is the work's (session_orchestrator_work_test.cpp).
#include "elapsed_text.h"
#include "passes_fixture.h"

namespace {

using namespace orchestratortest;

class PassesTest : public PassesFixture {};

// --- the summary pass ---------------------------------------------------------------------------

TEST_F(PassesTest, StoresTheSummaryFromTheHeadingAfterTheThinkingAndMarksTheRunWhileItLasts)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    script->second = QStringLiteral("<think>draft\n## Overview\nnot this one</think>\nNotes\n## Overview\nPricing was agreed.");
    QSignalSpy spy(&p, &MeetingPasses::changed);
    LogCapture log;
    summarize(meeting);

    EXPECT_EQ(meeting->summaryMarkdown(), QStringLiteral("## Overview\nPricing was agreed."));
    EXPECT_EQ(meeting->summaryModel(), QStringLiteral("Scripted 9B"));
    EXPECT_EQ(meeting->summaryError(), std::nullopt);
    EXPECT_EQ(meeting->title(), QStringLiteral("Pricing review")) << "the automatic title gives way";
    EXPECT_TRUE(store->reads().isSummaryCurrent(meeting));
    EXPECT_EQ(p.summarizingID(), std::nullopt);
    int marks = 0;
    for (const auto& signal : spy)
        marks += signal.at(0).value<MeetingPasses::Field>() == MeetingPasses::Field::summarizingID ? 1 : 0;
    EXPECT_EQ(marks, 2) << "set for the run, then cleared";
    EXPECT_EQ(revision(), 2);
    EXPECT_EQ(withoutElapsed(log.messages()).count(QStringLiteral("Session %1 summarised in N s").arg(brisko::uuidText(meeting->id()))), 1);
    ASSERT_EQ(collected->steps.size(), 1u);
    EXPECT_EQ(collected->steps[0].step, QStringLiteral("summary"));
    EXPECT_EQ(collected->steps[0].engine, QStringLiteral("qwen3.5-9b"));
}

TEST_F(PassesTest, AFailedRunKeepsTheEarlierSummaryAndStoresTheSentence)
{
    const struct {
        const char* what;
        QString second;
        std::optional<SummarizerError> failure;
        QString stored;
    } cases[] = {
        {"no heading", QStringLiteral("Here are my notes.\n# Overview\nPricing."), std::nullopt,
         QStringLiteral("The model's reply wasn't a summary. Try Regenerate.")},
        {"the heading only inside thinking", QStringLiteral("<think>## Overview</think>\nNothing."), std::nullopt,
         QStringLiteral("The model's reply wasn't a summary. Try Regenerate.")},
        {"the model fails", {}, SummarizerError{SummarizerError::Kind::failed, QStringLiteral("The model stopped.")},
         QStringLiteral("The model stopped.")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto& p = make();
        auto meeting = spokenMeeting();
        ASSERT_TRUE(store->edits().storeSummary(QStringLiteral("## Overview\nEarlier."), {}, QStringLiteral("fp"), QStringLiteral("m"), meeting).ok());
        script->second = k.second;
        script->failWith = k.failure;
        LogCapture log;
        summarize(meeting);
        EXPECT_EQ(meeting->summaryMarkdown(), QStringLiteral("## Overview\nEarlier."));
        EXPECT_EQ(meeting->summaryError(), k.stored);
        EXPECT_EQ(log.count(QStringLiteral("Summary failed: ") + k.stored), 1);
        EXPECT_EQ(p.summarizingID(), std::nullopt);
        EXPECT_TRUE(collected->steps.empty()) << "no summary step for a failed pass";
        // What is stored reached the file.
        auto fresh = container->makeContext();
        ASSERT_TRUE(fresh.ok());
        SessionStore other(**fresh);
        auto reread = other.reads().session(meeting->id());
        ASSERT_TRUE(reread.ok() && *reread);
        EXPECT_EQ((*reread)->summaryError(), k.stored);
    }
}

TEST_F(PassesTest, TheTitleTheUserGivesMeanwhileWinsAndALinkedMeetingIsNotAskedForOne)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    Hold hold;
    script->hold = &hold;
    QObject context;
    bool done = false;
    QCoro::connect(p.summarizeSession(meeting), &context, [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    EXPECT_EQ(p.summarizingID(), meeting->id());
    EXPECT_EQ(p.summaryStatus(meeting), PassStatus::of(PassStatus::Kind::working));
    ASSERT_TRUE(store->edits().rename(meeting, QStringLiteral("Budget with Kim")).ok());
    hold.release.set_value();
    ASSERT_TRUE(serveUntil([&] { return done; }));
    EXPECT_TRUE(script->titlePrompt.has_value()) << "asked while the title was automatic";
    EXPECT_EQ(meeting->title(), QStringLiteral("Budget with Kim"));
    EXPECT_TRUE(meeting->summaryMarkdown().has_value());

    script->hold = nullptr;
    auto linked = spokenMeeting();
    linked->setCalendarEventID(QStringLiteral("event-1"));
    save();
    summarize(linked);
    EXPECT_FALSE(script->titlePrompt.has_value());
    EXPECT_EQ(linked->title(), QStringLiteral("Weekly sync"));
}

TEST_F(PassesTest, AMeetingDeletedDuringTheRunGetsNothingButTheLineIsLogged)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    const QUuid id = meeting->id();
    Hold hold;
    script->hold = &hold;
    LogCapture log;
    QObject context;
    bool done = false;
    QCoro::connect(p.summarizeSession(meeting), &context, [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    ASSERT_TRUE(store->edits().deleteSession(meeting).ok());
    hold.release.set_value();
    ASSERT_TRUE(serveUntil([&] { return done; }));
    EXPECT_EQ(withoutElapsed(log.messages()).count(QStringLiteral("Session %1 summarised in N s").arg(brisko::uuidText(id))), 1);
    EXPECT_EQ(p.summarizingID(), std::nullopt);
    auto gone = store->reads().session(id);
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, nullptr);
}

TEST_F(PassesTest, ReSummarisingAnEditedSummaryKeepsTheEditOnceInTheHistory)
{
    make();
    auto meeting = spokenMeeting();
    summarize(meeting);
    ASSERT_TRUE(store->edits().updateSummary(meeting, QStringLiteral("## Overview\nMy own words."), QStringLiteral("Ana"),
                                     RevisionAuthor::user())
                    .ok());
    summarize(meeting);
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("summaryRewritten")), 1);
    EXPECT_EQ(meeting->summaryEditedAt(), std::nullopt);
    summarize(meeting);
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("summaryRewritten")), 1) << "an unedited summary leaves no entry";
}

TEST_F(PassesTest, WithoutAModelOrTurnsThePassDoesNotRun)
{
    {
        auto& p = make(true, Kind::absent, false);
        auto meeting = spokenMeeting();
        QSignalSpy spy(&p, &MeetingPasses::changed);
        summarize(meeting);
        EXPECT_EQ(meeting->summaryError(),
                  QStringLiteral("The summary model isn't downloaded. Turn them on in Settings \u2192 Summaries."));
        EXPECT_EQ(revision(), 1);
        for (const auto& signal : spy)
            EXPECT_NE(signal.at(0).value<MeetingPasses::Field>(), MeetingPasses::Field::summarizingID)
                << "the running mark is never set";
    }
    {
        make();
        auto silent = finishedMeeting();
        summarize(silent);
        EXPECT_EQ(script->runs, 0);
        EXPECT_EQ(silent->summaryMarkdown(), std::nullopt);
        EXPECT_EQ(silent->summaryError(), std::nullopt);
        EXPECT_EQ(revision(), 0);
    }
    {
        make(false);
        auto meeting = spokenMeeting();
        summarize(meeting);
        EXPECT_EQ(script->runs, 0);
        EXPECT_EQ(revision(), 0);
    }
}

// --- status and requests ------------------------------------------------------------------------

TEST_F(PassesTest, TheSummaryStatusFollowsTheQueueTheTextAndTheBattery)
{
    auto& p = make();
    using K = PassStatus::Kind;
    auto blank = spokenMeeting();
    EXPECT_EQ(p.summaryStatus(blank), PassStatus::of(K::none));

    auto failed = spokenMeeting();
    failed->setSummaryError(QStringLiteral("The model stopped."));
    save();
    EXPECT_EQ(p.summaryStatus(failed), PassStatus::failed(QStringLiteral("The model stopped.")));
    p.enqueueSummary(failed, false);
    EXPECT_EQ(p.summaryStatus(failed), PassStatus::of(K::queued)) << "the queue wins over the stored error";

    auto written = spokenMeeting();
    summarize(written);
    EXPECT_EQ(p.summaryStatus(written), PassStatus::of(K::current));
    ASSERT_TRUE(store->edits().correctText(written->sortedSegments().front(), QStringLiteral("The price is not agreed."),
                                   RevisionAuthor::user())
                    .ok());
    EXPECT_EQ(p.summaryStatus(written), PassStatus::of(K::outdated)) << "the transcript changed";

    // On battery with the setting off and no permission: a queued meeting with a text shows it as
    // outdated, one without as queued.
    power->onBattery = true;
    p.enqueueSummary(written, false);
    p.enqueueSummary(blank, false);
    EXPECT_EQ(p.summaryStatus(written), PassStatus::of(K::outdated));
    EXPECT_EQ(p.summaryStatus(blank), PassStatus::of(K::queued));
    EXPECT_TRUE(p.isSummaryHeldOnBattery(written));
    power->hasBattery = false;
    EXPECT_FALSE(p.isSummaryHeldOnBattery(written)) << "a computer without a battery never holds work";
    EXPECT_FALSE(p.isOnScreenHeldOnBattery(written));
}

TEST_F(PassesTest, AUsersRequestForAQueuedSummaryLetsItRunOnBatteryWithoutASecondEntry)
{
    auto& p = make();
    power->onBattery = true;
    auto meeting = spokenMeeting();
    p.enqueueSummary(meeting, false);
    ASSERT_EQ(p.summaryQueue().size(), 1u);
    EXPECT_TRUE(p.isSummaryHeldOnBattery(meeting));
    trace->clear();
    const int before = revision();
    p.enqueueSummary(meeting, false);
    EXPECT_EQ(revision(), before) << "a repeated automatic request changes nothing";
    EXPECT_TRUE(trace->empty());

    p.enqueueSummary(meeting, true);
    EXPECT_EQ(p.summaryQueue().size(), 1u);
    EXPECT_TRUE(p.summaryOnBattery().contains(meeting->id()));
    EXPECT_FALSE(p.isSummaryHeldOnBattery(meeting));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(*trace, std::vector<std::string>{"drain"});

    // Not done, or summaries off: nothing.
    auto recording = newMeeting();
    save();
    p.enqueueSummary(recording, true);
    EXPECT_EQ(p.summaryQueue().size(), 1u);
    // The battery permission of a meeting that is no longer queued is not given.
    auto other = spokenMeeting();
    p.summarizeOnBattery(other);
    EXPECT_FALSE(p.summaryOnBattery().contains(other->id()));
}

TEST_F(PassesTest, OnScreenRequestsNeedAttachmentsAndARepeatedOneChangesNothing)
{
    auto& p = make();
    auto bare = spokenMeeting();
    p.enqueueOnScreen(bare, true);
    EXPECT_TRUE(p.onScreenQueue().empty()) << "no attachments, nothing to read";

    auto shown = spokenMeeting();
    attach(shown, AttachmentKind::Image, 4, 1);
    save();
    p.enqueueOnScreen(shown, false);
    ASSERT_EQ(p.onScreenQueue().size(), 1u);
    EXPECT_FALSE(p.onScreenAsked().contains(shown->id()));
    const int before = revision();
    p.enqueueOnScreen(shown, true);
    EXPECT_FALSE(p.onScreenAsked().contains(shown->id())) << "a queued meeting is not marked as asked";
    EXPECT_FALSE(p.onScreenOnBattery().contains(shown->id()));
    EXPECT_EQ(revision(), before);

    p.runOnScreenOnBattery(bare);
    EXPECT_FALSE(p.onScreenOnBattery().contains(bare->id()));
    p.runOnScreenOnBattery(shown);
    EXPECT_TRUE(p.onScreenOnBattery().contains(shown->id()));
    EXPECT_EQ(revision(), before);

    auto& off = make(false);
    off.enqueueOnScreen(shown, true);
    EXPECT_TRUE(off.onScreenQueue().empty());
}

// --- the on-screen pass -------------------------------------------------------------------------

class OnScreenPassTest : public PassesTest {
protected:
    void SetUp() override
    {
        PassesTest::SetUp();
        NALTO_NEED_SERVICE(testsupport::keyring());
        auto key = AudioKey::currentOrCreate();
        ASSERT_TRUE(key.ok()) << qPrintable(key.error().description());
        m_key = *key;
    }

    // A sealed slide attached at `offset` seconds.
    std::shared_ptr<MeetingAttachment> slideAt(const std::shared_ptr<MeetingSession>& meeting, double offset,
                                               const QStringList& lines)
    {
        return attachSlide(meeting, offset, at(qint64(offset)), lines, m_key);
    }

    AudioSeal::Key m_key;
};

TEST_F(OnScreenPassTest, ReadsTheFirstTenAttachmentsAndStoresTheirFacts)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    std::vector<std::shared_ptr<MeetingAttachment>> slides;
    slides.push_back(slideAt(meeting, 65, {QStringLiteral("Atlas roadmap"), QStringLiteral("Phase 2 owner Dana")}));
    for (int i = 2; i <= 12; ++i)
        slides.push_back(slideAt(meeting, 65 + i, {QStringLiteral("Slide %1").arg(i)}));
    save();
    const auto result = read(meeting);
    ASSERT_EQ(result, true);

    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [01:05] The Atlas roadmap lists Phase 2 with owner Dana."));
    EXPECT_EQ(meeting->onScreenError(), std::nullopt);
    EXPECT_EQ(meeting->onScreenModel(), LocalModel::model(QStringLiteral("qwen3.5-9b"))->displayName);
    for (std::size_t i = 0; i < slides.size(); ++i)
        EXPECT_EQ(slides[i]->recordVersion().has_value(), i < 10) << "slide " << i + 1;
    ASSERT_TRUE(collected->attachments.has_value());
    EXPECT_EQ(collected->attachments->images, brisko::diagnostics::countBand(12));
    EXPECT_EQ(collected->attachments->read, brisko::diagnostics::countBand(10));
    EXPECT_EQ(p.readingID(), std::nullopt);
    EXPECT_EQ(p.onScreenStatus(meeting).kind, PassStatus::Kind::current)
        << "the fingerprint covers every attachment the pass saw, read or not";
}

TEST_F(OnScreenPassTest, FailedFilesAreRetriedOnlyOnRequestAndARequestReplacesEditedText)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    auto a = slideAt(meeting, 10, {QStringLiteral("Billing migration"), QStringLiteral("In progress")});
    a->setRecordVersion(3);
    a->setRecordError(QStringLiteral("unreadable"));
    save();
    const QString unreadable = QStringLiteral("Nalto couldn't read the files shown during the call.");

    ASSERT_EQ(read(meeting), true);
    EXPECT_EQ(meeting->onScreenError(), unreadable);
    EXPECT_EQ(loader->textLoads, 0) << "the reader never started";

    ASSERT_TRUE(store->edits().storeOnScreen(QStringLiteral("- [00:10] Old."), {}, QStringLiteral("fp"), QStringLiteral("m"), meeting).ok());
    ASSERT_TRUE(store->edits().updateOnScreen(meeting, QStringLiteral("- [00:10] Mine."), QStringLiteral("Ana"), RevisionAuthor::user()).ok());
    ASSERT_EQ(read(meeting), true);
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:10] Mine.")) << "edited text stays without a request";

    p.enqueueOnScreen(meeting, true);
    ASSERT_TRUE(p.onScreenAsked().contains(meeting->id()));
    ASSERT_EQ(read(meeting), true);
    EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:10] The Billing migration is in progress."));
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("onScreenRewritten")), 1);
    EXPECT_EQ(a->recordError(), std::nullopt);
    EXPECT_FALSE(p.onScreenAsked().contains(meeting->id()));
}

TEST_F(OnScreenPassTest, ARecordingStartingDuringTheReadingStopsThePassAndKeepsTheRequest)
{
    auto& p = make();
    auto meeting = spokenMeeting();
    slideAt(meeting, 10, {QStringLiteral("Atlas roadmap")});
    slideAt(meeting, 20, {QStringLiteral("Billing migration")});
    save();
    p.enqueueOnScreen(meeting, true);
    Hold hold;
    loader->beforeEachPrompt = [&hold] {
        if (!hold.arrived)
            hold.wait();
    };
    LogCapture log;
    QObject context;
    std::optional<bool> result;
    QCoro::connect(p.readOnScreen(meeting), &context, [&](bool finished) { result = finished; });
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    EXPECT_EQ(p.onScreenStatus(meeting).kind, PassStatus::Kind::working);
    gate->setState(true); // a recording starts
    hold.release.set_value();
    ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    EXPECT_EQ(p.readingID(), std::nullopt);
    EXPECT_EQ(meeting->onScreenMarkdown(), std::nullopt);
    EXPECT_EQ(meeting->onScreenError(), std::nullopt);
    EXPECT_TRUE(p.onScreenAsked().contains(meeting->id()));
    EXPECT_EQ(p.onScreenQueue().size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("Session %1 On screen stopped for a recording").arg(brisko::uuidText(meeting->id()))), 1);
    int kept = 0;
    for (const auto& a : meeting->attachments())
        kept += a->recordVersion() ? 1 : 0;
    EXPECT_GE(kept, 1) << "what was read before the stop is kept";
}

TEST_F(OnScreenPassTest, WhatChangesDuringTheReadingWins)
{
    // An edit of the text: the result is dropped.
    {
        auto& p = make();
        auto meeting = spokenMeeting();
        slideAt(meeting, 10, {QStringLiteral("Atlas roadmap")});
        save();
        Hold hold;
        loader->beforeEachPrompt = [&hold] { hold.wait(); };
        QObject context;
        std::optional<bool> result;
        QCoro::connect(p.readOnScreen(meeting), &context, [&](bool finished) { result = finished; });
        ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
        ASSERT_TRUE(store->edits().updateOnScreen(meeting, QStringLiteral("- [00:10] Mine."), QStringLiteral("Ana"), RevisionAuthor::user()).ok());
        hold.release.set_value();
        ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result, true);
        EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:10] Mine."));
        loader->beforeEachPrompt = {};
    }
    // An attachment removed: its facts go and it is not part of the fingerprint.
    {
        auto& p = make();
        auto meeting = spokenMeeting();
        auto atlas = slideAt(meeting, 10, {QStringLiteral("Atlas roadmap")});
        auto billing = slideAt(meeting, 20, {QStringLiteral("Billing migration")});
        save();
        Hold hold;
        loader->beforeEachPrompt = [&hold] {
            if (!hold.arrived)
                hold.wait();
        };
        QObject context;
        std::optional<bool> result;
        QCoro::connect(p.readOnScreen(meeting), &context, [&](bool finished) { result = finished; });
        ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
        ASSERT_TRUE(store->edits().removeAttachment(atlas, DataDirectory::attachmentsURL()).ok());
        hold.release.set_value();
        ASSERT_TRUE(serveUntil([&] { return result.has_value(); }));
        EXPECT_EQ(meeting->onScreenMarkdown(), QStringLiteral("- [00:20] The Billing migration is in progress."));
        EXPECT_EQ(meeting->onScreenFingerprint(), OnScreenRun::fingerprint({billing->id()}));
        EXPECT_EQ(p.onScreenStatus(meeting).kind, PassStatus::Kind::current);
        loader->beforeEachPrompt = {};
    }
    // Nothing worth noting: an empty text and no error.
    {
        make();
        auto meeting = spokenMeeting();
        slideAt(meeting, 10, {QStringLiteral("Thank you")});
        meeting->setOnScreenError(QStringLiteral("Earlier trouble."));
        save();
        ASSERT_EQ(read(meeting), true);
        EXPECT_EQ(meeting->onScreenMarkdown(), QString());
        EXPECT_EQ(meeting->onScreenError(), std::nullopt);
    }
}

} // namespace
