// The object store's operations against a real SQLite file: links kept in step before a save,
// cascade deletes, the save notices with their three sets, fetches with predicates over pending
// changes, record identity, contexts on other threads, what a failed save leaves behind, and lists
// and owners that cannot be read.
#include "store_file_sql.h"
#include "store_fixture.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSignalSpy>
#include <thread>
#include <utility>

namespace {

using objectstore::FetchRequest;
using objectstore::Predicate;
using objectstore::SortDescriptor;

class ObjectStore : public StoreFixture {
protected:
    std::shared_ptr<MeetingSession> meetingWithChildren()
    {
        auto meeting = newMeeting();
        for (int i = 0; i < 3; ++i)
            turn(meeting, i, QStringLiteral("turn %1").arg(i));
        for (bool speaking : {true, false}) {
            auto event = std::make_shared<SpeakerEventRecord>(1.5, QStringLiteral("Ana"), speaking);
            event->setSession(meeting);
        }
        auto revision = std::make_shared<TranscriptRevision>(at(3), TranscriptRevision::Kind::text, 0.0, std::nullopt,
                                                             "a", "b", RevisionAuthor::user());
        revision->setSession(meeting);
        auto attachment = std::make_shared<MeetingAttachment>(QUuid::createUuid(), "a.png", "public.png",
                                                              AttachmentKind::Image, 3, QString(64, u'f'), at(4));
        attachment->setSession(meeting);
        return meeting;
    }

    std::size_t storedCount(MeetingEntity entity)
    {
        return stored<objectstore::Record>(entity, *container).size();
    }
};

TEST_F(ObjectStore, LinkingAChildPutsItOnTheMeetingsListBeforeAnySave)
{
    auto a = newMeeting("A");
    auto b = newMeeting("B");
    auto t = turn(a, 0, "hello");
    EXPECT_EQ(t->context(), &context()) << "a child linked to a meeting in a context joins it";
    EXPECT_EQ(a->segments(), (std::vector{t}));

    t->setSession(b);
    EXPECT_TRUE(a->segments().empty());
    EXPECT_EQ(b->segments(), (std::vector{t}));
    save();

    // The move holds in the file, also for a list read afresh.
    t->setSession(a);
    save();
    auto turns = stored<TranscriptSegment>(MeetingEntity::segment, *container);
    ASSERT_EQ(turns.size(), 1u);
    auto fresh = container->makeContext();
    auto meetings = (*fresh)->fetch<MeetingSession>(
        {entityIndex(MeetingEntity::session), Predicate::equal({MeetingSession::Field::title}, QStringLiteral("A")), {}, {}});
    ASSERT_TRUE(meetings.ok());
    ASSERT_EQ(meetings->size(), 1u);
    EXPECT_EQ(meetings->front()->segments().size(), 1u);
    EXPECT_EQ(meetings->front()->segments().front()->session(), meetings->front());
}

TEST_F(ObjectStore, DeletingAMeetingTakesAllSevenChildrenWithIt)
{
    auto meeting = meetingWithChildren();
    auto other = newMeeting("Other");
    turn(other, 0, "stays");
    save();
    ASSERT_EQ(storedCount(MeetingEntity::segment), 4u);

    context().deleteRecord(meeting);
    EXPECT_TRUE(meeting->isDeleted());
    EXPECT_EQ(context().deletedRecords().size(), 8u) << "the meeting and its seven children";
    save();

    EXPECT_EQ(storedCount(MeetingEntity::session), 1u);
    EXPECT_EQ(storedCount(MeetingEntity::segment), 1u);
    EXPECT_EQ(storedCount(MeetingEntity::speakerEvent), 0u);
    EXPECT_EQ(storedCount(MeetingEntity::revision), 0u);
    EXPECT_EQ(storedCount(MeetingEntity::attachment), 0u);
    EXPECT_TRUE(meeting->isDeleted());
    EXPECT_EQ(meeting->context(), nullptr);
}

TEST_F(ObjectStore, DeletingOneTurnKeepsTheMeetingAndItsOtherTurns)
{
    auto meeting = meetingWithChildren();
    save();
    auto doomed = meeting->sortedSegments().at(1);
    context().deleteRecord(doomed);
    EXPECT_EQ(meeting->segments().size(), 2u) << "the list drops the turn before the save";
    save();

    EXPECT_EQ(storedCount(MeetingEntity::session), 1u);
    auto turns = stored<TranscriptSegment>(MeetingEntity::segment, *container);
    ASSERT_EQ(turns.size(), 2u);
    for (const auto& t : turns)
        EXPECT_NE(t->text(), doomed->text());
    EXPECT_EQ(storedCount(MeetingEntity::attachment), 1u);
}

TEST_F(ObjectStore, WillSaveSeesTheInsertedChangedAndDeletedRecords)
{
    auto meeting = meetingWithChildren();
    save();
    auto kept = meeting->sortedSegments().at(0);
    auto doomed = meeting->sortedSegments().at(2);

    meeting->setTitle(QStringLiteral("Renamed"));
    kept->setText(QStringLiteral("edited"));
    context().deleteRecord(doomed);
    auto added = turn(meeting, 10, "new");

    std::size_t inserted = 0, changed = 0, deleted = 0;
    int didSave = 0;
    QObject::connect(&context(), &objectstore::Context::willSave, [&] {
        inserted = context().insertedRecords().size();
        changed = context().changedRecords().size();
        deleted = context().deletedRecords().size();
        EXPECT_EQ(context().insertedRecords().front(), added);
        EXPECT_EQ(context().deletedRecords().front(), doomed);
        EXPECT_EQ(doomed->text(), u"turn 2") << "a deleted record stays readable";
    });
    QObject::connect(&context(), &objectstore::Context::didSave, [&] {
        ++didSave;
        EXPECT_FALSE(context().hasChanges());
    });
    save();
    EXPECT_EQ(inserted, 1u);
    EXPECT_EQ(changed, 2u);
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(didSave, 1);

    save(); // nothing pending: no notices
    EXPECT_EQ(didSave, 1);
}

TEST_F(ObjectStore, WhatOneContextSavedIsVisibleToAContextMadeAfterwardsOnAnotherThread)
{
    auto meeting = meetingWithChildren();
    meeting->setStateRaw(QStringLiteral("done"));
    save();
    const QUuid id = meeting->id();

    QString title;
    std::size_t turns = 0;
    bool ok = false;
    std::thread reader([&] {
        auto own = container->makeContext();
        if (!own.ok())
            return;
        auto found = (*own)->fetch<MeetingSession>(
            {entityIndex(MeetingEntity::session), Predicate::equal({MeetingSession::Field::id}, QVariant::fromValue(id)),
             {}, 1});
        if (!found.ok() || found->size() != 1)
            return;
        title = found->front()->title();
        turns = found->front()->segments().size();
        ok = true;
    });
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(title, meeting->title());
    EXPECT_EQ(turns, 3u);
}

// A context asks its reads again through the statements it prepared the first time: each run binds
// its own values and reads the file as it is then.
TEST_F(ObjectStore, AReadAskedAgainTakesItsNewValuesAndSeesWhatWasSavedMeanwhile)
{
    newMeeting(QStringLiteral("A"), 0);
    newMeeting(QStringLiteral("B"), 60);
    save();
    auto reader = container->makeContext();
    ASSERT_TRUE(reader.ok());
    const auto titled = [](const QString& title) {
        return FetchRequest{entityIndex(MeetingEntity::session),
                            Predicate::equal({MeetingSession::Field::title}, title), {}, std::nullopt};
    };
    const auto read = [&](const QString& title) {
        QStringList seen;
        auto found = (*reader)->fetch<MeetingSession>(titled(title));
        auto count = (*reader)->count(titled(title));
        auto values = (*reader)->fetchValues(titled(title), MeetingSession::Field::title);
        auto rows = (*reader)->fetchFields(titled(title), {MeetingSession::Field::title});
        if (!found.ok() || !count.ok() || !values.ok() || !rows.ok())
            return QStringList{QStringLiteral("failed")};
        for (const auto& meeting : *found)
            seen << meeting->title();
        seen << QString::number(*count) << QString::number(values->size()) << QString::number(rows->size());
        return seen;
    };
    EXPECT_EQ(read("A"), (QStringList{"A", "1", "1", "1"}));
    EXPECT_EQ(read("B"), (QStringList{"B", "1", "1", "1"}));
    EXPECT_EQ(read("C"), (QStringList{"0", "0", "0"}));
    newMeeting(QStringLiteral("C"), 120);
    newMeeting(QStringLiteral("A"), 180);
    save();
    EXPECT_EQ(read("C"), (QStringList{"C", "1", "1", "1"}));
    EXPECT_EQ(read("A"), (QStringList{"A", "A", "2", "2", "2"}));
}

TEST_F(ObjectStore, OneObjectPerStoredRowAndPersistentIdsBecomeStoredOnSave)
{
    auto meeting = newMeeting();
    const auto temporary = meeting->persistentId();
    EXPECT_TRUE(temporary.isTemporary());
    save();
    const auto permanent = meeting->persistentId();
    EXPECT_FALSE(permanent.isTemporary());

    auto fetched = context().fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, {}});
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front(), meeting);
    auto byId = context().existingRecord(permanent);
    ASSERT_TRUE(byId.ok());
    EXPECT_EQ(*byId, meeting);
}

TEST_F(ObjectStore, FetchesFilterSortAndLimitOverStoredAndPendingRecords)
{
    std::vector<std::shared_ptr<MeetingSession>> meetings;
    for (int i = 0; i < 5; ++i) {
        auto m = newMeeting(QStringLiteral("M%1").arg(i), i * 60);
        m->setStateRaw(i % 2 ? QStringLiteral("done") : QStringLiteral("failed"));
        meetings.push_back(m);
    }
    meetings[4]->setAudioDeletedAt(at(1000));
    save();

    // Unsaved: M1 leaves "done", M2 joins it, a new M5 arrives done.
    meetings[1]->setStateRaw(QStringLiteral("processing"));
    meetings[2]->setStateRaw(QStringLiteral("done"));
    auto m5 = newMeeting("M5", 300);
    m5->setStateRaw(QStringLiteral("done"));

    FetchRequest request{entityIndex(MeetingEntity::session),
                         Predicate::equal({MeetingSession::Field::stateRaw}, QStringLiteral("done")),
                         {SortDescriptor{{MeetingSession::Field::startedAt}, false}},
                         2};
    auto done = context().fetch<MeetingSession>(request);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, (std::vector{m5, meetings[3]}));

    request.limit.reset();
    request.predicate = request.predicate && Predicate::absent({MeetingSession::Field::audioDeletedAt});
    done = context().fetch<MeetingSession>(request);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, (std::vector{m5, meetings[3], meetings[2]}));

    request.predicate = Predicate::greaterOrEqual({MeetingSession::Field::startedAt}, at(120))
                        || Predicate::notEqual({MeetingSession::Field::stateRaw}, QStringLiteral("failed"));
    request.sort = {SortDescriptor{{MeetingSession::Field::startedAt}, true}};
    done = context().fetch<MeetingSession>(request);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, (std::vector{meetings[1], meetings[2], meetings[3], meetings[4], m5}));

    // A closed range holds both its ends, in the file and among the changed records.
    request.predicate = Predicate::greaterOrEqual({MeetingSession::Field::startedAt}, at(60))
                        && Predicate::lessOrEqual({MeetingSession::Field::startedAt}, at(180));
    done = context().fetch<MeetingSession>(request);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, (std::vector{meetings[1], meetings[2], meetings[3]}));
    request.predicate = Predicate::lessOrEqual({MeetingSession::Field::startedAt}, at(120))
                        && Predicate::equal({MeetingSession::Field::stateRaw}, QStringLiteral("done"));
    done = context().fetch<MeetingSession>(request);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, (std::vector{meetings[2]}));
}

// One field read without records answers exactly as fetch() does: the same records in the same order,
// whether the context has unsaved work (inserted, changed, deleted) or not.
TEST_F(ObjectStore, FieldValuesAnswerAsTheFetchDoes)
{
    std::vector<std::shared_ptr<MeetingSession>> meetings;
    for (int i = 0; i < 5; ++i) {
        auto m = newMeeting(QStringLiteral("M%1").arg(i), (5 - i) * 60);
        m->setStateRaw(i % 2 ? QStringLiteral("done") : QStringLiteral("failed"));
        turn(m, 0, QStringLiteral("t%1").arg(i));
        meetings.push_back(m);
    }
    save();

    const int session = entityIndex(MeetingEntity::session);
    const Predicate done = Predicate::equal({MeetingSession::Field::stateRaw}, QStringLiteral("done"));
    const std::vector<std::pair<const char*, FetchRequest>> requests{
        {"all", {session, Predicate(), {}, {}}},
        {"filtered", {session, done, {}, {}}},
        {"limited", {session, Predicate(), {}, 3}},
        {"sorted", {session, Predicate(), {SortDescriptor{{MeetingSession::Field::startedAt}, true}}, {}}},
    };
    const auto titles = [&](const FetchRequest& request) {
        QStringList out;
        auto fetched = context().fetch<MeetingSession>(request);
        EXPECT_TRUE(fetched.ok());
        for (const auto& m : *fetched)
            out << m->title();
        return out;
    };
    const auto values = [&](const FetchRequest& request) {
        QStringList out;
        auto read = context().fetchValues(request, MeetingSession::Field::title);
        EXPECT_TRUE(read.ok());
        for (const QVariant& v : *read)
            out << v.toString();
        return out;
    };
    const FetchRequest turns{entityIndex(MeetingEntity::segment),
                             Predicate::equal({MeetingSession::Field::title, TranscriptSegment::Field::session},
                                              QStringLiteral("M2")),
                             {}, {}};

    for (const bool pending : {false, true}) {
        if (pending) {
            meetings[1]->setStateRaw(QStringLiteral("processing"));
            meetings[2]->setStateRaw(QStringLiteral("done"));
            context().deleteRecord(meetings[3]);
            newMeeting("M5", 0)->setStateRaw(QStringLiteral("done"));
        }
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(std::string(name) + (pending ? ", unsaved work" : ", all saved"));
            const QStringList fetched = titles(request);
            EXPECT_FALSE(fetched.isEmpty());
            EXPECT_EQ(values(request), fetched);
        }
        // A predicate over the linked meeting: the turn of M2.
        SCOPED_TRACE(pending ? "linked, unsaved work" : "linked, all saved");
        auto read = context().fetchValues(turns, TranscriptSegment::Field::text);
        ASSERT_TRUE(read.ok());
        ASSERT_EQ(read->size(), 1u);
        EXPECT_EQ(read->front().toString(), u"t2");
    }
}

// A count without records is the number of records fetch() returns without a limit, with or without
// unsaved work, through a link too.
TEST_F(ObjectStore, CountsAnswerAsTheFetchDoes)
{
    std::vector<std::shared_ptr<MeetingSession>> meetings;
    for (int i = 0; i < 5; ++i) {
        auto m = newMeeting(QStringLiteral("M%1").arg(i), (5 - i) * 60);
        m->setStateRaw(i % 2 ? QStringLiteral("done") : QStringLiteral("failed"));
        turn(m, 0, QStringLiteral("t%1").arg(i));
        meetings.push_back(m);
    }
    save();

    const int session = entityIndex(MeetingEntity::session);
    const Predicate done = Predicate::equal({MeetingSession::Field::stateRaw}, QStringLiteral("done"));
    const Predicate late = Predicate::greaterOrEqual({MeetingSession::Field::startedAt}, at(120));
    const FetchRequest turns{entityIndex(MeetingEntity::segment),
                             Predicate::equal({MeetingSession::Field::title, TranscriptSegment::Field::session},
                                              QStringLiteral("M2")),
                             {}, {}};
    const std::vector<std::pair<const char*, FetchRequest>> requests{
        {"all", {session, Predicate(), {}, {}}},
        {"filtered", {session, done && late, {}, {}}},
        {"limited and sorted", {session, done, {SortDescriptor{{MeetingSession::Field::startedAt}, false}}, 1}},
        {"linked", turns},
    };
    for (const bool pending : {false, true}) {
        if (pending) {
            meetings[1]->setStateRaw(QStringLiteral("processing"));
            meetings[2]->setStateRaw(QStringLiteral("done"));
            context().deleteRecord(meetings[3]);
            newMeeting("M5", 0)->setStateRaw(QStringLiteral("done"));
        }
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(std::string(name) + (pending ? ", unsaved work" : ", all saved"));
            FetchRequest unlimited = request;
            unlimited.limit.reset();
            auto fetched = context().fetch(unlimited);
            auto counted = context().count(request);
            ASSERT_TRUE(fetched.ok());
            ASSERT_TRUE(counted.ok());
            EXPECT_EQ(*counted, qint64(fetched->size()));
        }
    }
    auto counted = context().count({session, done, {}, {}});
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(*counted, 2); // M2 and M5 (M1 processing, M3 deleted)
}

// Fields read without records are the fetched records' values and rows, in the fetch's order, with
// or without unsaved work, sorted, limited and through a link too; a context that forgot its records
// reads them afresh from the file.
TEST_F(ObjectStore, FieldRowsAnswerAsTheFetchDoes)
{
    std::vector<std::shared_ptr<MeetingSession>> meetings;
    for (int i = 0; i < 5; ++i) {
        auto m = newMeeting(QStringLiteral("M%1").arg(i), (i % 3) * 60);
        m->setStateRaw(i % 2 ? QStringLiteral("done") : QStringLiteral("failed"));
        if (i == 1)
            m->setSummaryMarkdown(QStringLiteral("## Overview"));
        turn(m, 0, QStringLiteral("t%1").arg(i));
        meetings.push_back(m);
    }
    save();

    using F = MeetingSession::Field;
    using T = TranscriptSegment::Field;
    const int session = entityIndex(MeetingEntity::session);
    const int segment = entityIndex(MeetingEntity::segment);
    const std::vector<int> meetingFields{F::title, F::startedAt, F::summaryMarkdown, F::stateRaw};
    const std::vector<int> turnFields{T::text, T::start, T::confidence};
    const Predicate done = Predicate::equal({F::stateRaw}, QStringLiteral("done"));
    struct Case {
        const char* name;
        FetchRequest request;
        std::vector<int> fields;
    };
    const std::vector<Case> cases{
        {"all", {session, Predicate(), {}, {}}, meetingFields},
        {"sorted both ways",
         {session, Predicate(), {SortDescriptor{{F::startedAt}, false}, SortDescriptor{{F::title}, true}}, {}},
         meetingFields},
        {"filtered and limited", {session, done, {SortDescriptor{{F::startedAt}, true}}, 1}, meetingFields},
        {"sorted through the link", {segment, Predicate(), {SortDescriptor{{F::title, T::session}, false}}, {}}, turnFields},
        {"of one meeting", {segment, Predicate::linkedTo(T::session, meetings[4]), {}, {}}, turnFields},
        {"of one meeting from one start to another, by start",
         {segment,
          Predicate::linkedTo(T::session, meetings[4]) && Predicate::greaterOrEqual({T::start}, 0.0)
              && Predicate::lessOrEqual({T::start}, 5.0),
          {SortDescriptor{{T::start}, false}},
          {}},
         turnFields},
    };
    for (const bool pending : {false, true}) {
        if (pending) {
            meetings[1]->setTitle(QStringLiteral("Renamed"));
            context().deleteRecord(meetings[3]);
            newMeeting("M5", 30)->setStateRaw(QStringLiteral("done"));
            turn(meetings[4], 5, QStringLiteral("unsaved"));
        }
        for (const auto& [name, request, fields] : cases) {
            SCOPED_TRACE(std::string(name) + (pending ? ", unsaved work" : ", all saved"));
            auto fetched = context().fetch(request);
            auto rows = context().fetchFields(request, fields);
            ASSERT_TRUE(fetched.ok());
            ASSERT_TRUE(rows.ok());
            ASSERT_EQ(rows->size(), fetched->size());
            for (std::size_t i = 0; i < rows->size(); ++i) {
                EXPECT_EQ((*rows)[i].row, (*fetched)[i]->persistentId().row);
                for (std::size_t f = 0; f < fields.size(); ++f)
                    EXPECT_EQ((*rows)[i].values[f], (*fetched)[i]->value(fields[f])) << "field " << fields[f];
            }
        }
    }

    // Saved elsewhere, the change reaches a reader that forgot its records, and its file version moved.
    context().rollback();
    auto reader = container->makeContext();
    ASSERT_TRUE(reader.ok());
    auto before = (*reader)->fileVersion();
    auto held = (*reader)->fetch<MeetingSession>({session, Predicate::equal({F::title}, QStringLiteral("M0")), {}, {}});
    ASSERT_TRUE(held.ok());
    ASSERT_EQ(held->size(), 1u);
    ASSERT_EQ((*held)[0]->segments().size(), 1u);
    turn(meetings[0], 10, QStringLiteral("later"));
    save();
    auto after = (*reader)->fileVersion();
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_NE(*before, *after);
    (*reader)->forgetRecords();
    EXPECT_EQ((*held)[0]->context(), nullptr);
    auto again = (*reader)->fetch<MeetingSession>({session, Predicate::equal({F::title}, QStringLiteral("M0")), {}, {}});
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again->size(), 1u);
    EXPECT_NE((*again)[0], (*held)[0]);
    EXPECT_EQ((*again)[0]->segments().size(), 2u);
    auto unchanged = (*reader)->fileVersion();
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, *after);
}

TEST_F(ObjectStore, FetchesFollowTheLinkToTheMeeting)
{
    auto a = newMeeting("A");
    auto b = newMeeting("B");
    turn(a, 2, "a2");
    turn(a, 1, "a1");
    turn(b, 1, "b1");
    save();
    auto pending = turn(a, 0, "a0");

    FetchRequest request{entityIndex(MeetingEntity::segment),
                         Predicate::equal({MeetingSession::Field::id, TranscriptSegment::Field::session},
                                          QVariant::fromValue(a->id())),
                         {SortDescriptor{{TranscriptSegment::Field::start}, true}},
                         {}};
    auto turns = context().fetch<TranscriptSegment>(request);
    ASSERT_TRUE(turns.ok());
    QStringList texts;
    for (const auto& t : *turns)
        texts << t->text();
    EXPECT_EQ(texts, (QStringList{"a0", "a1", "a2"}));

    request.predicate = Predicate::linkedTo(TranscriptSegment::Field::session, b);
    turns = context().fetch<TranscriptSegment>(request);
    ASSERT_TRUE(turns.ok());
    ASSERT_EQ(turns->size(), 1u);
    EXPECT_EQ(turns->front()->text(), u"b1");

    // Absent equals only absent through a link as well: a turn without a meeting, and no other,
    // has no meeting identifier; it never matches a present one.
    auto orphan = std::make_shared<TranscriptSegment>(9, 10, "S", "alone", AudioTrack::Remote, std::nullopt,
                                                      std::vector<GlossaryMatcher::Repair>{});
    context().insert(orphan);
    save();
    for (const bool absent : {true, false}) {
        request.predicate = Predicate::equal({MeetingSession::Field::id, TranscriptSegment::Field::session},
                                             absent ? QVariant() : QVariant::fromValue(b->id()));
        turns = context().fetch<TranscriptSegment>(request);
        ASSERT_TRUE(turns.ok());
        ASSERT_EQ(turns->size(), 1u);
        EXPECT_EQ(turns->front()->text(), absent ? u"alone" : u"b1");
    }
}

TEST_F(ObjectStore, AFieldWriteSendsOneNoticeAndAnEqualWriteNone)
{
    auto meeting = newMeeting();
    save();
    QSignalSpy spy(&context(), &objectstore::Context::recordChanged);
    meeting->setTitle(QStringLiteral("New"));
    meeting->setTitle(QStringLiteral("New"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), MeetingSession::Field::title);
    EXPECT_EQ(context().changedRecords().size(), 1u);

    spy.clear();
    meeting->setEndedAt(std::nullopt); // already absent
    EXPECT_EQ(spy.count(), 0);
}

// A view keeps what it drew from a record while its stamp stays, so every change moves the stamp and
// nothing else does.
TEST_F(ObjectStore, ARecordsStampMovesWithEachChangeAndOnlyThen)
{
    auto meeting = newMeeting();
    auto kept = turn(meeting, 0, "kept");
    auto edited = turn(meeting, 1, "edited");
    using objectstore::ListRevision;
    quint64 stamp = edited->revision();
    const auto moved = [&] { return std::exchange(stamp, edited->revision()) != edited->revision(); };

    save();
    EXPECT_TRUE(moved()) << "the first save gives the record its stored identity";
    const ListRevision saved = ListRevision::of(meeting->segments());
    edited->setText(QStringLiteral("edited"));
    save();
    EXPECT_FALSE(moved()) << "an equal write and a save of nothing";
    meeting->setTitle(QStringLiteral("Renamed"));
    save();
    EXPECT_EQ(ListRevision::of(meeting->segments()), saved) << "the meeting's own change leaves its turns";
    auto fetched = context().fetch<TranscriptSegment>({entityIndex(MeetingEntity::segment), {}, {}, {}});
    ASSERT_TRUE(fetched.ok());
    EXPECT_FALSE(moved()) << "a read of what the record holds";

    edited->setText(QStringLiteral("changed"));
    EXPECT_TRUE(moved()) << "an edit, before its save";
    EXPECT_NE(ListRevision::of(meeting->segments()), saved);
    save();
    EXPECT_FALSE(moved());

    // Another context writes the file; reading the row again brings the new text and a new stamp.
    {
        auto other = container->makeContext();
        ASSERT_TRUE(other.ok());
        auto turns = (*other)->fetch<TranscriptSegment>({entityIndex(MeetingEntity::segment), {}, {}, {}});
        ASSERT_TRUE(turns.ok());
        for (const auto& t : *turns)
            if (t->text() == u"changed")
                t->setText(QStringLiteral("from elsewhere"));
        ASSERT_TRUE((*other)->save().ok());
    }
    ASSERT_TRUE(context().fetch<TranscriptSegment>({entityIndex(MeetingEntity::segment), {}, {}, {}}).ok());
    EXPECT_EQ(edited->text(), u"from elsewhere");
    EXPECT_TRUE(moved());

    // A failed save puts the old text back, and the stamp moves again.
    edited->setText(QStringLiteral("lost"));
    moved();
    const QUuid duplicate = QUuid::createUuid();
    for (int i = 0; i < 2; ++i) {
        auto attachment = std::make_shared<MeetingAttachment>(duplicate, "a", "t", AttachmentKind::Image, 1, "", at(i));
        attachment->setSession(meeting);
    }
    ASSERT_FALSE(context().save().ok());
    EXPECT_EQ(edited->text(), u"from elsewhere");
    EXPECT_TRUE(moved());

    // A turn put in or taken out moves the list's revision, whatever stamps the others hold.
    const ListRevision two = ListRevision::of(meeting->segments());
    context().deleteRecord(kept);
    const ListRevision one = ListRevision::of(meeting->segments());
    EXPECT_NE(one, two);
    turn(meeting, 2, "added");
    EXPECT_NE(ListRevision::of(meeting->segments()), one);
    EXPECT_NE(ListRevision::of(meeting->segments()), two);
}

TEST_F(ObjectStore, TextsKeepEveryCharacterIncludingNul)
{
    auto meeting = newMeeting();
    const QString text = QStringLiteral("before") + QChar(0) + QStringLiteral("after \U0001F600 ł");
    turn(meeting, 0, text);
    meeting->setSummaryMarkdown(text);
    save();

    auto back = stored<TranscriptSegment>(MeetingEntity::segment, *container);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front()->text(), text);
    EXPECT_EQ(back.front()->text().size(), text.size());
    EXPECT_EQ(stored<MeetingSession>(MeetingEntity::session, *container).front()->summaryMarkdown(), text);
}

TEST_F(ObjectStore, AFailedSaveRollsTheContextBackSoNothingOfItLandsLater)
{
    auto meeting = newMeeting("Original");
    turn(meeting, 0, "kept");
    save();

    // One save that cannot succeed: two attachments with one identifier.
    const QUuid duplicate = QUuid::createUuid();
    meeting->setTitle(QStringLiteral("Edited"));
    meeting->sortedSegments().front()->setText(QStringLiteral("edited"));
    for (int i = 0; i < 2; ++i) {
        auto attachment = std::make_shared<MeetingAttachment>(duplicate, "a", "t", AttachmentKind::Image, 1, "", at(i));
        attachment->setSession(meeting);
    }
    auto failed = context().save();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, objectstore::StoreError::Kind::constraint);

    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(meeting->title(), u"Original");
    EXPECT_TRUE(meeting->attachments().empty());
    ASSERT_EQ(meeting->segments().size(), 1u);
    EXPECT_EQ(meeting->segments().front()->text(), u"kept");

    // A later, unrelated save writes only its own change.
    meeting->setMicWarning(QStringLiteral("quiet"));
    save();
    auto back = stored<MeetingSession>(MeetingEntity::session, *container).front();
    EXPECT_EQ(back->title(), u"Original");
    EXPECT_EQ(back->micWarning(), u"quiet");
    EXPECT_EQ(stored<TranscriptSegment>(MeetingEntity::segment, *container).front()->text(), u"kept");
    EXPECT_EQ(storedCount(MeetingEntity::attachment), 0u);
}

TEST_F(ObjectStore, AListThatCannotBeReadIsAnErrorAndFailsTheNextSave)
{
    auto meeting = meetingWithChildren();
    save();
    auto other = container->makeContext();
    ASSERT_TRUE(other.ok());
    objectstore::FetchRequest request{entityIndex(MeetingEntity::session), {}, {}, {}};
    auto fetched = (*other)->fetch<MeetingSession>(request);
    ASSERT_TRUE(fetched.ok());
    const auto mine = fetched->front();

    storetest::renameTable(path, "TranscriptSegment", "Unreadable");
    auto turns = mine->readSegments();
    ASSERT_FALSE(turns.ok()) << "not an empty list";
    EXPECT_TRUE(turns.error().description().contains(u"TranscriptSegment")) << qPrintable(turns.error().description());
    EXPECT_FALSE(mine->readSegments().ok()) << "it stays unread, and each use tries again";
    EXPECT_EQ(mine->readAttachments()->size(), 1u) << "other lists read as before";

    // A view reads what there is; the context keeps the failure for its next save, which writes
    // nothing, whatever was changed since.
    EXPECT_TRUE(mine->segments().empty());
    mine->setTitle(QStringLiteral("Edited after a partial read"));
    auto saved = (*other)->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().description(), turns.error().description());
    EXPECT_EQ(mine->title(), u"Meeting") << "the failed save rolls back";
    EXPECT_EQ(stored<MeetingSession>(MeetingEntity::session, *container).front()->title(), u"Meeting");

    // Readable again: the list loads, and the failure was reported once.
    storetest::renameTable(path, "Unreadable", "TranscriptSegment");
    ASSERT_TRUE(mine->readSegments().ok());
    EXPECT_EQ(mine->segments().size(), 3u);
    mine->setTitle(QStringLiteral("Edited"));
    ASSERT_TRUE((*other)->save().ok());
    EXPECT_EQ(stored<MeetingSession>(MeetingEntity::session, *container).front()->title(), u"Edited");
}

TEST_F(ObjectStore, AnOwnerThatCannotBeReadIsAnErrorNotNoOwner)
{
    auto meeting = meetingWithChildren();
    auto orphan = std::make_shared<TranscriptSegment>(9, 10, "S", "alone", AudioTrack::Remote, std::nullopt,
                                                      std::vector<GlossaryMatcher::Repair>{});
    context().insert(orphan);
    save();

    // A context that reads the turns but never their meeting.
    auto other = container->makeContext();
    ASSERT_TRUE(other.ok());
    objectstore::FetchRequest request{entityIndex(MeetingEntity::segment), {}, {}, {}};
    request.predicate = Predicate::equal({TranscriptSegment::Field::text}, QStringLiteral("turn 0"));
    auto linked = (*other)->fetch<TranscriptSegment>(request);
    request.predicate = Predicate::equal({TranscriptSegment::Field::text}, QStringLiteral("alone"));
    auto alone = (*other)->fetch<TranscriptSegment>(request);
    ASSERT_TRUE(linked.ok() && alone.ok());
    const auto mine = linked->front();

    storetest::renameTable(path, "MeetingSession", "Unreadable");
    auto owner = mine->readSession();
    ASSERT_FALSE(owner.ok()) << "not \"no meeting\"";
    EXPECT_TRUE(owner.error().description().contains(u"MeetingSession")) << qPrintable(owner.error().description());
    auto none = alone->front()->readSession();
    ASSERT_TRUE(none.ok()) << "a turn of no meeting still reads as none";
    EXPECT_EQ(*none, nullptr);

    // Read as null by a view, the failure fails the next save even when nothing changed.
    EXPECT_EQ(mine->session(), nullptr);
    auto saved = (*other)->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().description(), owner.error().description());

    storetest::renameTable(path, "Unreadable", "MeetingSession");
    owner = mine->readSession();
    ASSERT_TRUE(owner.ok());
    ASSERT_NE(*owner, nullptr);
    EXPECT_EQ((*owner)->id(), meeting->id());
    EXPECT_TRUE((*other)->save().ok()) << "the failure was reported once";
}

TEST_F(ObjectStore, ASaveAgainstALockedStoreReportsBusyAndLosesNothingStored)
{
    container.reset();
    container = open({.busyTimeoutMs = 50});
    auto meeting = newMeeting("Stored");
    save();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    meeting->setTitle(QStringLiteral("Lost edit"));
    auto inserted = newMeeting("Never stored");
    auto status = context().save();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, objectstore::StoreError::Kind::busy);
    EXPECT_TRUE(status.error().description().contains(u"in use")) << qPrintable(status.error().description());
    EXPECT_EQ(meeting->title(), u"Stored");
    EXPECT_EQ(inserted->context(), nullptr);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    meeting->setTitle(QStringLiteral("Second try"));
    save();
    auto back = stored<MeetingSession>(MeetingEntity::session, *container);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front()->title(), u"Second try");
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST_F(ObjectStore, AStoreOpenedForReadingOnlyNeverChangesItsFile)
{
    newMeeting("Stored");
    save();
    container.reset(); // everything is in the file itself now
    const QByteArray digest = fileDigest(path);

    auto reader = open({.readOnly = true});
    ASSERT_NE(reader, nullptr);
    auto meetings = stored<MeetingSession>(MeetingEntity::session, *reader);
    ASSERT_EQ(meetings.size(), 1u);
    objectstore::FetchRequest request;
    request.entity = entityIndex(MeetingEntity::session);
    auto fetched = reader->mainContext().fetch<MeetingSession>(request);
    ASSERT_TRUE(fetched.ok() && fetched->size() == 1u);
    fetched->front()->setTitle(QStringLiteral("Changed"));
    const auto saved = reader->mainContext().save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, objectstore::StoreError::Kind::permission) << qPrintable(saved.error().description());
    reader.reset();
    EXPECT_EQ(fileDigest(path), digest);

    // Nothing is made: not a missing file, and not a store out of an empty one.
    const QString missing = testsupport::freshDir() + QStringLiteral("/missing.store");
    auto opened = objectstore::Container::open(missing, makeMeetingSchema(), {.readOnly = true});
    EXPECT_FALSE(opened.ok());
    EXPECT_FALSE(QFileInfo::exists(missing));
    const QString empty = testsupport::freshDir() + QStringLiteral("/empty.store");
    QFile(empty).open(QIODevice::WriteOnly);
    opened = objectstore::Container::open(empty, makeMeetingSchema(), {.readOnly = true});
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().description(),
              "The file isn\u2019t a meeting store yet, and a store opened only for reading can\u2019t be made one.");
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

} // namespace
