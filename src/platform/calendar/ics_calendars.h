#pragma once
// Calendars kept as iCalendar files: every ".ics" file in the app's own calendars folder, and the
// files, folders and addresses the user listed. An address (https:// or webcal://, which is fetched
// over https) is fetched at start and every 30 minutes into the cache folder; a failed or unusable
// answer is logged and the last good copy stays in use. Parsed files stay in memory until their size
// or time changes. Repeating events are expanded here (RRULE, RDATE, EXDATE, moved occurrences),
// their times in the file's own zones, else the system's zone database; floating times are local.
// Bad input is logged once, naming the file or address, and the other calendars are still read.
//
// Threads: the object, its watch of the files and its fetches live on the main thread; the files are
// listed, parsed, expanded and the fetched answers checked and kept on a worker thread of its own,
// which alone holds the parsed files. A read takes a copy of the sources and addresses as they are
// when it is asked; the files it listed are watched once it answers.

#include "platform/calendar/calendar_store.h"
#include "platform/calendar/calendar_worker.h"

#include <QSslConfiguration>
#include <QStringList>

#include <chrono>
#include <memory>

class QFileSystemWatcher;
class QNetworkAccessManager;
class QTimer;

namespace platform::calendar {

struct IcsOptions {
    QString filesFolder;  // the app's own calendars folder; need not exist
    QString cacheFolder;  // where fetched addresses are kept
    QStringList userAddresses;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds refreshInterval = std::chrono::minutes(30);
};

class IcsCalendars : public CalendarStore {
    Q_OBJECT
public:
    // A file over this size is not read, and an address answering more is not kept.
    static constexpr qint64 maxFileBytes = 20 * 1024 * 1024;
    // A repeating event that needs more steps than this to reach a span is left out.
    static constexpr int maxRecurrenceSteps = 100000;

    // `sources`: files, folders and addresses, as the user listed them. Addresses are first fetched
    // once the event loop runs.
    IcsCalendars(IcsOptions options, QStringList sources, QObject* parent = nullptr);
    ~IcsCalendars() override;

    void setSources(const QStringList& sources);
    void setUserAddresses(const QStringList& addresses);
    // Fetches every address now; `refreshed` follows once all have answered and what they answered
    // is kept.
    void refresh();

    void calendars(QObject* receiver, CalendarsAnswer answer) override;
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) override;
    void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) override;

signals:
    void refreshed();

private:
    struct Feed;
    struct Sources;
    struct Parsed;
    struct Files;

    // The sources and addresses as they are now, for the worker.
    Sources sources() const;
    // The ".ics" files of the folder and the listed folders, the listed files, and the kept copies of
    // the addresses (the listing reads the disk).
    static QStringList listedFiles(const Sources& sources);
    // Worker thread: the occurrences in the files that overlap [from, to).
    static QList<StoreEvent> expand(Files& files, const QStringList& paths, const Sources& sources,
                                    const QDateTime& from, const QDateTime& to);
    void fetch(Feed& feed);
    void watch(const QStringList& paths);

    IcsOptions m_options;
    QStringList m_sources;
    QList<Feed> m_feeds;
    // Worker thread only, once made: the parsed files.
    std::shared_ptr<Files> m_files;
    CalendarWorker m_worker;
    QFileSystemWatcher* m_watcher;
    QNetworkAccessManager* m_network;
    QTimer* m_timer;
    int m_pending = 0;
};

} // namespace platform::calendar
