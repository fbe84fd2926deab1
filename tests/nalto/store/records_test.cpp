// The rules of the five record types: defaults, raw-text fallbacks read back from a real file,
// display orders, the effective language, edit marks and dictionary-repair bytes.
#include "store_fixture.h"

#include <cmath>
#include <limits>

namespace {

using Repair = GlossaryMatcher::Repair;

class Records : public StoreFixture {};

TEST_F(Records, ANewMeetingStartsRecordingWithEmptyDefaultsAndKeepsThemThroughTheFile)
{
    const QUuid id = QUuid::createUuid();
    auto meeting = std::make_shared<MeetingSession>(id, Platform::Meet, at(0), TranscriptionLocale::deDE,
                                                    QStringLiteral("Google Chrome meeting"));
    context().insert(meeting);
    save();

    auto back = stored<MeetingSession>(MeetingEntity::session, *container);
    ASSERT_EQ(back.size(), 1u);
    for (const auto& m : {meeting, back.front()}) {
        EXPECT_EQ(m->id(), id);
        EXPECT_EQ(m->stateRaw(), u"recording");
        EXPECT_EQ(m->platformRaw(), u"meet");
        EXPECT_EQ(m->localeIdentifier(), u"de-DE");
        EXPECT_EQ(m->startedAt(), at(0));
        EXPECT_EQ(m->title(), u"Google Chrome meeting");
        for (int field : {MeetingSession::Field::endedAt, MeetingSession::Field::resolvedLocaleIdentifier,
                          MeetingSession::Field::errorMessage, MeetingSession::Field::audioDeletedAt,
                          MeetingSession::Field::renamedAt, MeetingSession::Field::calendarEventLink,
                          MeetingSession::Field::summaryMarkdown, MeetingSession::Field::onScreenError})
            EXPECT_FALSE(m->value(field).isValid()) << field;
        EXPECT_TRUE(m->attendeeNames().isEmpty());
        EXPECT_TRUE(m->participantNames().isEmpty());
        EXPECT_TRUE(m->pauseOffsets().isEmpty());
        EXPECT_TRUE(m->speakerNames().isEmpty());
        EXPECT_TRUE(m->summaryTokens().isEmpty());
        EXPECT_TRUE(m->onScreenTokens().isEmpty());
        EXPECT_TRUE(m->segments().empty());
        EXPECT_TRUE(m->speakerEvents().empty());
        EXPECT_TRUE(m->revisions().empty());
        EXPECT_TRUE(m->attachments().empty());
        EXPECT_TRUE(m->hasAudio());
        EXPECT_FALSE(m->hasEditedSegments());
        EXPECT_FALSE(m->duration().has_value());
    }
}

TEST_F(Records, ListsAndMapsRoundTripThroughTheFile)
{
    auto meeting = newMeeting();
    meeting->setAttendeeNames({QStringLiteral("Ana"), QStringLiteral("Łukasz")});
    meeting->setPauseOffsets({0.0, 12.25, 1e-9});
    meeting->setSpeakerNames({{QStringLiteral("Speaker 1"), QStringLiteral("Bea")}});
    meeting->setSummaryTokens({{QStringLiteral("@S1"), {QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}}});
    save();

    auto back = stored<MeetingSession>(MeetingEntity::session, *container).front();
    EXPECT_EQ(back->attendeeNames(), meeting->attendeeNames());
    EXPECT_EQ(back->pauseOffsets(), meeting->pauseOffsets());
    EXPECT_EQ(back->speakerNames(), meeting->speakerNames());
    EXPECT_EQ(back->summaryTokens(), meeting->summaryTokens());
}

struct Fallback {
    const char* what;
    MeetingEntity entity;
    int field;
    QString stored;
    QString expected; // the raw text of the case it reads as
};

class RawTextFallbacks : public StoreFixture, public ::testing::WithParamInterface<Fallback> {};

TEST_P(RawTextFallbacks, AnUnknownTextReadsAsTheFallbackCase)
{
    const Fallback& c = GetParam();
    auto meeting = newMeeting();
    auto segment = turn(meeting, 1, QStringLiteral("hello"));
    segment->setEditedAt(at(5));
    auto revision = std::make_shared<TranscriptRevision>(at(5), TranscriptRevision::Kind::summary, std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt,
                                                         RevisionAuthor::assistant(QStringLiteral("Claude")));
    revision->setSession(meeting);
    auto attachment = std::make_shared<MeetingAttachment>(QUuid::createUuid(), QStringLiteral("a.png"),
                                                          QStringLiteral("public.png"), AttachmentKind::Image, 10,
                                                          QString(64, u'0'), at(2));
    attachment->setSession(meeting);
    std::shared_ptr<objectstore::Record> target;
    switch (c.entity) {
    case MeetingEntity::session: target = meeting; break;
    case MeetingEntity::segment: target = segment; break;
    case MeetingEntity::revision: target = revision; break;
    default: target = attachment; break;
    }
    target->setValue(c.field, c.stored);
    save();

    auto fresh = container->makeContext();
    ASSERT_TRUE(fresh.ok());
    objectstore::FetchRequest request;
    request.entity = entityIndex(c.entity);
    auto rows = (*fresh)->fetch(request);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    const auto& back = rows->front();
    EXPECT_EQ(back->value(c.field).toString(), c.stored) << "the stored text itself is kept";
    QString read;
    switch (c.entity) {
    case MeetingEntity::session: {
        auto m = std::static_pointer_cast<MeetingSession>(back);
        if (c.field == MeetingSession::Field::stateRaw)
            read = rawValue(m->state());
        else if (c.field == MeetingSession::Field::platformRaw)
            read = rawValue(m->platform());
        else
            read = rawValue(m->locale());
        break;
    }
    case MeetingEntity::segment: {
        auto s = std::static_pointer_cast<TranscriptSegment>(back);
        read = c.field == TranscriptSegment::Field::trackRaw ? rawValue(s->track()) : s->editor()->rawValue();
        break;
    }
    case MeetingEntity::revision: {
        auto r = std::static_pointer_cast<TranscriptRevision>(back);
        read = c.field == TranscriptRevision::Field::fieldRaw ? TranscriptRevision::rawValue(r->field())
                                                              : r->author().rawValue();
        break;
    }
    default:
        read = AttachmentKinds::rawValue(std::static_pointer_cast<MeetingAttachment>(back)->kind());
        break;
    }
    EXPECT_EQ(read, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawTextFallbacks,
    ::testing::Values(
        Fallback{"empty state", MeetingEntity::session, MeetingSession::Field::stateRaw, "", "failed"},
        Fallback{"state in capitals", MeetingEntity::session, MeetingSession::Field::stateRaw, "DONE", "failed"},
        Fallback{"known state", MeetingEntity::session, MeetingSession::Field::stateRaw, "processing", "processing"},
        Fallback{"platform in capitals", MeetingEntity::session, MeetingSession::Field::platformRaw, "Zoom", "unknown"},
        Fallback{"unknown language", MeetingEntity::session, MeetingSession::Field::localeIdentifier, "en-GB", "auto"},
        Fallback{"track MIC", MeetingEntity::segment, TranscriptSegment::Field::trackRaw, "MIC", "remote"},
        Fallback{"empty track", MeetingEntity::segment, TranscriptSegment::Field::trackRaw, "", "remote"},
        Fallback{"track mic", MeetingEntity::segment, TranscriptSegment::Field::trackRaw, "mic", "mic"},
        Fallback{"editor Assistant", MeetingEntity::segment, TranscriptSegment::Field::editorRaw, "Assistant", "user"},
        Fallback{"editor empty", MeetingEntity::segment, TranscriptSegment::Field::editorRaw, "", "user"},
        Fallback{"field empty", MeetingEntity::revision, TranscriptRevision::Field::fieldRaw, "", "text"},
        Fallback{"field in capitals", MeetingEntity::revision, TranscriptRevision::Field::fieldRaw, "Summary", "text"},
        Fallback{"author Assistant", MeetingEntity::revision, TranscriptRevision::Field::authorRaw, "Assistant", "user"},
        Fallback{"kind empty", MeetingEntity::attachment, MeetingAttachment::Field::kindRaw, "", "document"},
        Fallback{"kind Image", MeetingEntity::attachment, MeetingAttachment::Field::kindRaw, "Image", "document"},
        Fallback{"kind audio", MeetingEntity::attachment, MeetingAttachment::Field::kindRaw, "audio", "document"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RawTexts, EveryCaseConvertsToItsRawTextAndBack)
{
    for (auto k : {TranscriptRevision::Kind::text, TranscriptRevision::Kind::speakerName,
                   TranscriptRevision::Kind::reprocess, TranscriptRevision::Kind::summary,
                   TranscriptRevision::Kind::summaryRewritten, TranscriptRevision::Kind::onScreen,
                   TranscriptRevision::Kind::onScreenRewritten})
        EXPECT_EQ(TranscriptRevision::kindFromRaw(TranscriptRevision::rawValue(k)), k);
    for (auto k : AttachmentKinds::allCases())
        EXPECT_EQ(AttachmentKinds::fromRaw(AttachmentKinds::rawValue(k)), k);
    for (auto l : allTranscriptionLocales)
        EXPECT_EQ(transcriptionLocaleFromRaw(rawValue(l)), l);
    EXPECT_EQ(rawValue(TranscriptionLocale::automatic), u"auto");
}

TEST_F(Records, TranscriptOrderIsStartThenMicThenEndThenCanonicalText)
{
    auto meeting = newMeeting();
    // Inserted out of order on purpose; the names say where each must end up.
    auto remoteEarlyEnd = std::make_shared<TranscriptSegment>(5, 5.5, "", "b-remote", AudioTrack::Remote, std::nullopt,
                                                              std::vector<Repair>{});
    auto micLateEnd = std::make_shared<TranscriptSegment>(5, 9, "", "a-mic", AudioTrack::Mic, std::nullopt,
                                                          std::vector<Repair>{});
    auto first = std::make_shared<TranscriptSegment>(1, 2, "", "z-first", AudioTrack::Remote, std::nullopt,
                                                     std::vector<Repair>{});
    auto composed = std::make_shared<TranscriptSegment>(7, 8, "", QString::fromUtf8("caf\u00e9"), AudioTrack::Remote,
                                                        std::nullopt, std::vector<Repair>{});
    auto decomposed = std::make_shared<TranscriptSegment>(7, 8, "", QString::fromUtf8("cafe\u0301"),
                                                          AudioTrack::Remote, std::nullopt, std::vector<Repair>{});
    auto byText = std::make_shared<TranscriptSegment>(7, 8, "", "apple", AudioTrack::Remote, std::nullopt,
                                                      std::vector<Repair>{});
    auto oddTrack = std::make_shared<TranscriptSegment>(5, 5.2, "", "odd", AudioTrack::Remote, std::nullopt,
                                                        std::vector<Repair>{});
    oddTrack->setTrackRaw(QStringLiteral("Mic")); // sorts like any non-mic turn
    for (const auto& t : {remoteEarlyEnd, micLateEnd, decomposed, composed, first, byText, oddTrack})
        t->setSession(meeting);

    const auto sorted = meeting->sortedSegments();
    const std::vector<std::shared_ptr<TranscriptSegment>> expected{first, micLateEnd, oddTrack, remoteEarlyEnd, byText,
                                                                   decomposed, composed};
    EXPECT_EQ(sorted, expected) << "canonically equal texts keep their list order";
}

TEST_F(Records, AttachmentsSortByAddedTimeAloneAndRevisionsNewestFirst)
{
    auto meeting = newMeeting();
    auto early = std::make_shared<MeetingAttachment>(QUuid::createUuid(), "a", "t", AttachmentKind::Image, 1, "", at(10));
    early->setOffset(50);
    auto late = std::make_shared<MeetingAttachment>(QUuid::createUuid(), "b", "t", AttachmentKind::Image, 1, "", at(20));
    late->setOffset(5);
    late->setSession(meeting);
    early->setSession(meeting);
    EXPECT_EQ(meeting->attachmentsSorted(), (std::vector{early, late}));

    const RevisionAuthor me = RevisionAuthor::user();
    auto older = std::make_shared<TranscriptRevision>(at(1), TranscriptRevision::Kind::text, 1.0, std::nullopt, "a", "b", me);
    auto newer = std::make_shared<TranscriptRevision>(at(2), TranscriptRevision::Kind::text, 1.0, std::nullopt, "b", "c", me);
    older->setSession(meeting);
    newer->setSession(meeting);
    EXPECT_EQ(meeting->sortedRevisions(), (std::vector{newer, older}));
}

TEST_F(Records, EffectiveLanguageDurationAndPlatform)
{
    auto meeting = newMeeting();
    struct Case {
        const char* chosen;
        std::optional<QString> resolved;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"auto", "de-DE", "de-DE"}, Case{"auto", std::nullopt, std::nullopt},
                          Case{"fr-FR", "de-DE", "fr-FR"}, Case{"auto", "auto", "auto"},
                          Case{"auto", "xx-XX", std::nullopt}, Case{"klingon", "pl-PL", "pl-PL"}}) {
        meeting->setLocaleIdentifier(QString::fromLatin1(c.chosen));
        meeting->setResolvedLocaleIdentifier(c.resolved);
        const auto effective = meeting->effectiveLocale();
        EXPECT_EQ(effective ? std::optional(rawValue(*effective)) : std::nullopt, c.expected) << c.chosen;
    }

    EXPECT_FALSE(meeting->duration().has_value());
    meeting->setEndedAt(at(-30));
    EXPECT_DOUBLE_EQ(*meeting->duration(), -30.0);

    meeting->setPlatform(Platform::Meet);
    EXPECT_EQ(meeting->platformRaw(), u"meet");
}

TEST(TurnEditor, FollowsTheEditTimeAndTheExactAssistantText)
{
    TranscriptSegment turn(0, 1, "S", "t", AudioTrack::Mic, 0.5, {});
    turn.setEditorRaw(QStringLiteral("assistant"));
    EXPECT_FALSE(turn.editor().has_value()) << "no edit time, no editor";

    turn.setEditedAt(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(turn.editor(), RevisionAuthor::assistant(std::nullopt));
    turn.setEditorClient(QStringLiteral("Claude"));
    EXPECT_EQ(turn.editor(), RevisionAuthor::assistant(QStringLiteral("Claude")));
    turn.setEditorRaw(std::nullopt);
    EXPECT_EQ(turn.editor(), RevisionAuthor::user());
}

TEST(RevisionAuthors, CompareByKindAndClient)
{
    EXPECT_EQ(RevisionAuthor::user(), RevisionAuthor::user());
    EXPECT_NE(RevisionAuthor::assistant(std::nullopt), RevisionAuthor::assistant(QStringLiteral("Claude")));
    EXPECT_NE(RevisionAuthor::assistant(std::nullopt), RevisionAuthor::user());
    EXPECT_EQ(RevisionAuthor::decode(QStringLiteral("user"), QStringLiteral("Claude")), RevisionAuthor::user())
        << "a client name beside the user is ignored";
}

TEST_F(Records, RepairBytesEncodeAbsentWhenEmptyAndUndecodableBytesStayStored)
{
    auto meeting = newMeeting();
    const std::vector<Repair> repairs{{QStringLiteral("Kubernetes"), QStringLiteral("cooper netties"), 0},
                                      {QStringLiteral("Łódź"), QStringLiteral("woods"), 2}};
    auto segment = std::make_shared<TranscriptSegment>(0, 1, "S", "t", AudioTrack::Mic, std::nullopt, repairs);
    EXPECT_EQ(segment->dictionaryRepairs(), repairs);
    segment->setDictionaryRepairs({});
    EXPECT_FALSE(segment->dictionaryRepairsData().has_value()) << "an empty list leaves the field empty";

    struct Bytes {
        QByteArray data;
        std::vector<Repair> expected;
    };
    for (const Bytes& b : {Bytes{"[]", {}}, Bytes{"not json", {}}, Bytes{R"({"term":"a","heard":"b","occurrence":0})", {}},
                           Bytes{R"([{"term":"a","heard":"b"}])", {}},
                           Bytes{R"([{"occurrence":1,"heard":"b","term":"a"}])", {{"a", "b", 1}}}}) {
        segment->setDictionaryRepairsData(b.data);
        EXPECT_EQ(segment->dictionaryRepairs(), b.expected) << b.data.constData();
        EXPECT_EQ(segment->dictionaryRepairsData(), b.data) << "reading never rewrites the bytes";
    }

    segment->setDictionaryRepairs(repairs);
    segment->setSession(meeting);
    save();
    auto back = stored<TranscriptSegment>(MeetingEntity::segment, *container).front();
    EXPECT_EQ(back->dictionaryRepairs(), repairs);
    EXPECT_TRUE(back->merged().repairs.empty()) << "the value form does not decode the bytes";
}

TEST(MergedSegments, CompareEveryFieldWithAbsentConfidenceAndNaNDistinct)
{
    MergedSegment a{0, 1, "S", "t", AudioTrack::Mic, std::nullopt, {}};
    MergedSegment b = a;
    EXPECT_EQ(a, b);
    b.confidence = 0.0;
    EXPECT_NE(a, b);
    b = a;
    b.repairs = {{"x", "y", 0}};
    EXPECT_NE(a, b);
    a.start = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, a);
}

TEST(Attachments, StartWithFlagsOffAndNoReading)
{
    MeetingAttachment attachment(QUuid::createUuid(), "a.pdf", "com.adobe.pdf", AttachmentKind::Pdf, 100,
                                 QString(64, u'a'), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(attachment.wasDownscaled());
    EXPECT_FALSE(attachment.hasMCPImage());
    for (int field : {MeetingAttachment::Field::offset, MeetingAttachment::Field::recordVersion,
                      MeetingAttachment::Field::recordHash, MeetingAttachment::Field::recordEngine,
                      MeetingAttachment::Field::recordReadAt, MeetingAttachment::Field::recordError,
                      MeetingAttachment::Field::pageCount, MeetingAttachment::Field::pixelWidth,
                      MeetingAttachment::Field::pixelHeight})
        EXPECT_FALSE(attachment.value(field).isValid()) << field;
    EXPECT_EQ(attachment.kind(), AttachmentKind::Pdf);
}

} // namespace
