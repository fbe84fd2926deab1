#pragma once
// A SessionStore over a meeting store in the test's private root, with finished meetings to work
// on, a way to make every save fail, and a full description of a meeting to compare before and after.

#include "base/uuid_text.h"
#include "nalto/store/session_store.h"
#include "store_file_sql.h"
#include "store_fixture.h"

#include <QStringList>

class SessionStoreFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        store = std::make_unique<SessionStore>(context());
    }
    void TearDown() override { store.reset(); }

    // A done meeting of ten minutes with the given turns (start, track, speaker label, text).
    struct Turn {
        double start;
        AudioTrack track;
        QString speaker;
        QString text;
        std::optional<double> confidence = 0.9;
    };
    std::shared_ptr<MeetingSession> finishedMeeting(const QList<Turn>& turns = {})
    {
        auto meeting = newMeeting(QStringLiteral("Weekly sync"));
        meeting->setStateRaw(QStringLiteral("done"));
        meeting->setEndedAt(at(600));
        for (const Turn& t : turns) {
            auto segment = std::make_shared<TranscriptSegment>(t.start, t.start + 4, t.speaker, t.text, t.track,
                                                               t.confidence, std::vector<GlossaryMatcher::Repair>{});
            segment->setSession(meeting);
        }
        save();
        return meeting;
    }

    std::shared_ptr<TranscriptSegment> turnAt(const MeetingSession& meeting, double start)
    {
        for (const auto& t : meeting.segments())
            if (t->start() == start)
                return t;
        return nullptr;
    }

    std::vector<std::shared_ptr<TranscriptRevision>> revisions(const MeetingSession& meeting)
    {
        auto list = meeting.revisions();
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->at() < b->at(); });
        return list;
    }

    std::shared_ptr<MeetingAttachment> attach(const std::shared_ptr<MeetingSession>& meeting, AttachmentKind kind,
                                              std::optional<double> offset, qint64 addedSecond)
    {
        auto a = std::make_shared<MeetingAttachment>(QUuid::createUuid(), QStringLiteral("shot.png"),
                                                     QStringLiteral("public.png"), kind, 10, QString(64, u'a'),
                                                     at(addedSecond));
        a->setOffset(offset);
        a->setSession(meeting);
        return a;
    }

    // Every save fails from here until `allowSaves()`: a trigger on each table aborts any write.
    void failSaves()
    {
        runSql("CREATE TRIGGER IF NOT EXISTS %2_%1 BEFORE %1 ON \"%2\" BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    }
    void allowSaves() { runSql("DROP TRIGGER IF EXISTS %2_%1;"); }

    // All that a meeting holds, children included, as text: equal descriptions mean equal meetings.
    static QString describe(const MeetingSession& m)
    {
        QStringList out;
        const auto opt = [](const auto& v) { return v ? QVariant(*v).toString() : QStringLiteral("-"); };
        out << m.title() << m.stateRaw() << opt(m.errorMessage()) << m.localeIdentifier()
            << opt(m.resolvedLocaleIdentifier()) << opt(m.summaryMarkdown()) << opt(m.summaryEditedAt())
            << opt(m.summaryFingerprint()) << opt(m.onScreenMarkdown()) << opt(m.onScreenEditedAt())
            << opt(m.onScreenFingerprint()) << opt(m.onScreenError());
        for (auto it = m.speakerNames().cbegin(); it != m.speakerNames().cend(); ++it)
            out << it.key() + QLatin1Char('=') + it.value();
        for (auto it = m.onScreenTokens().cbegin(); it != m.onScreenTokens().cend(); ++it)
            out << it.key() + QLatin1Char('>') + it.value().join(QLatin1Char(','));
        for (const auto& t : m.sortedSegments())
            out << QStringLiteral("turn %1 %2 %3 %4 %5 %6 %7")
                       .arg(t->start())
                       .arg(t->text(), opt(t->originalText()), opt(t->confidence()), opt(t->editedAt()),
                            opt(t->editorRaw()), opt(t->dictionaryRepairsData()));
        QStringList revs;
        for (const auto& r : m.revisions())
            revs << r->fieldRaw() + QLatin1Char(':') + opt(r->oldValue()) + QLatin1Char('>') + opt(r->newValue());
        revs.sort();
        out << revs;
        QStringList atts;
        for (const auto& a : m.attachments())
            atts << a->id().toString() + opt(a->recordEngine()) + opt(a->recordError()) + opt(a->recordVersion());
        atts.sort();
        out << atts;
        return out.join(QLatin1Char('\n'));
    }

    // The meeting as the store file holds it, read through a new context.
    QString describeStored(const QUuid& id)
    {
        auto fresh = container->makeContext();
        objectstore::FetchRequest request;
        request.entity = entityIndex(MeetingEntity::session);
        request.predicate = objectstore::Predicate::equal({MeetingSession::Field::id}, id);
        auto rows = (*fresh)->fetch<MeetingSession>(request);
        return rows.ok() && !rows->empty() ? describe(*rows->front()) : QStringLiteral("(none)");
    }

    std::unique_ptr<SessionStore> store;

private:
    void runSql(const char* pattern)
    {
        for (const char* table :
             {"MeetingSession", "TranscriptSegment", "SpeakerEventRecord", "TranscriptRevision", "MeetingAttachment"})
            for (const char* op : {"INSERT", "UPDATE", "DELETE"})
                storetest::runSql(path, QString::fromLatin1(pattern).arg(QLatin1String(op), QLatin1String(table)).toUtf8());
    }
};
