#pragma once
// A meeting library for the tool tests and benchmarks: a store file filled from a small JSON
// description (meetings done and unfinished, turns on both tracks, renames, summaries, On screen
// texts, calendar events, attachments), plus generated meetings for libraries of any size.
//
// Description of one meeting (only "key", "title" and "start" are required):
//   key, id, title, platform ("zoom", …), state ("done" by default), start (RFC 3339), seconds (length),
//   locale, resolvedLocale, micWarning, calendar {title, start, end}, attendees [], participants [],
//   speakerNames {label: name}, turns [{start, end, track "mic"/"remote", speaker, text, confidence}],
//   summary / onScreen {text, tokens {token: [labels]}, model, generatedAt, editedAt} (a summary is
//   stored as current for the turns), summaryError, onScreenError,
//   attachments [{id, name, type, kind, bytes, addedAt, at, pages, width, height}].

#include "nalto/store/session_store.h"
#include "platform/objectstore/container.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>

namespace mcptest {

class MeetingLibrary {
public:
    // Opens (creating) the store file at `path`; the store's clock reads `now`.
    static std::unique_ptr<MeetingLibrary> open(const QString& path,
                                                const QDateTime& now = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC));

    SessionStore& store() { return *m_store; }
    objectstore::Container& container() { return *m_container; }

    // Adds the meetings of a description {"meetings": [...]} and saves; keys name them afterwards.
    void add(const QJsonObject& description);
    // The fixture description shipped with the tests (meeting_library.json).
    static QJsonObject standard();
    QUuid id(const QString& key) const { return m_ids.value(key); }

    // The description of a done meeting of `turns` turns spread evenly over `seconds`, alternating the
    // two tracks and three remote voices, with a summary and `attachments` files attached during the
    // call; many of them go to add() in one description, saved together.
    static QJsonObject generated(const QString& key, const QString& title, const QDateTime& start, double seconds,
                                 int turns, int attachments, int textLength = 80);

    // Adds `count` generated meetings keyed "0", "1", …: one an hour, the last an hour before `now`,
    // each 30 minutes long with `turns` turns and `attachments(i)` files (none when not given), saved
    // 500 at a time.
    void addGenerated(int count, const QDateTime& now, int turns, const std::function<int(int)>& attachments = {});

    std::shared_ptr<MeetingSession> meeting(const QUuid& id);

    // Told of the meetings each store save touched, as the app tells its search index.
    std::function<void(const QSet<QUuid>&)> onSave;

private:
    std::shared_ptr<MeetingSession> addMeeting(const QJsonObject& m);
    void save();

    std::unique_ptr<objectstore::Container> m_container;
    std::unique_ptr<SessionStore> m_store;
    QHash<QString, QUuid> m_ids;
};

} // namespace mcptest
