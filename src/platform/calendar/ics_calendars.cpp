#include "platform/calendar/ics_calendars.h"

#include "base/log.h"
#include "platform/calendar/ical_event.h"
#include "platform/posix/atomic_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace platform::calendar {

namespace {

QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

bool isAddress(const QString& source)
{
    return source.startsWith(u"https://", Qt::CaseInsensitive) || source.startsWith(u"webcal://", Qt::CaseInsensitive)
           || source.startsWith(u"http://", Qt::CaseInsensitive);
}

// The root component of a text that holds at least one VCALENDAR, or none.
ical::Component parseCalendar(const QByteArray& bytes)
{
    static const bool quiet = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)quiet;
    ical::Component root(icalparser_parse_string(bytes.constData()));
    if (!root)
        return nullptr;
    const icalcomponent_kind kind = icalcomponent_isa(root.get());
    if (kind == ICAL_VCALENDAR_COMPONENT)
        return root;
    if (kind == ICAL_XROOT_COMPONENT && icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT))
        return root;
    return nullptr;
}

QList<icalcomponent*> vcalendars(icalcomponent* root)
{
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        return {root};
    QList<icalcomponent*> all;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
        all.append(c);
    return all;
}

// The ".ics" files of a folder, by name.
QStringList icsFiles(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

// On the disk before it takes the old file's place: a crash right after the rename must not leave an
// empty or half-written calendar where a whole one was.
bool writeReplacing(const QString& path, const QByteArray& bytes, QString* error)
{
    if (const int code = platform::posix::writeFileAtomically(path, bytes); code != 0) {
        *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    }
    return true;
}

// One event of a file: its main component and the occurrences it moved or changed.
struct Series {
    icalcomponent* calendar = nullptr;
    icalcomponent* master = nullptr;
    QList<icalcomponent*> overrides;
    bool tooRepetitive = false; // noted once per parse, then left out
};

} // namespace

struct IcsCalendars::Feed {
    QString written; // as the user wrote it
    QUrl url;        // https
    QString cachePath;
};

struct IcsCalendars::Sources {
    QString filesFolder;
    QStringList listed; // files, folders and addresses, as the user listed them
    QList<Feed> feeds;
    QStringList userAddresses;
};

struct IcsCalendars::Parsed {
    QDateTime modified;
    qint64 size = -1;
    bool usable = false;
    ical::Component root;
    CalendarInfo info;
    QString sourceID;
    QString shownName; // the file or address for the log
    std::vector<Series> series;
};

// The parsed files, by path; the worker thread's alone.
struct IcsCalendars::Files {
    QHash<QString, std::shared_ptr<Parsed>> parsed;

    // The files to read now; forgets the parsed files that are no longer among them.
    QStringList current(const Sources& sources);
    Parsed* read(const QString& path, const Sources& sources);
};

QStringList IcsCalendars::listedFiles(const Sources& sources)
{
    QStringList all = icsFiles(sources.filesFolder);
    for (const QString& source : sources.listed) {
        if (isAddress(source))
            continue;
        if (QFileInfo(source).isDir())
            all += icsFiles(source);
        else
            all.append(source);
    }
    for (const Feed& feed : sources.feeds)
        if (QFileInfo::exists(feed.cachePath))
            all.append(feed.cachePath);
    return all;
}

IcsCalendars::IcsCalendars(IcsOptions options, QStringList sources, QObject* parent)
    : CalendarStore(parent), m_options(std::move(options)), m_files(std::make_shared<Files>()),
      m_worker(QStringLiteral("app.nalto.calendar-files")), m_watcher(new QFileSystemWatcher(this)),
      m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        // A file replaced by a rename drops out of the watch: watch it again.
        if (QFileInfo::exists(path))
            m_watcher->addPath(path);
        emit changed();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watch(listedFiles(this->sources()));
        emit changed();
    });
    m_timer->setInterval(m_options.refreshInterval);
    connect(m_timer, &QTimer::timeout, this, &IcsCalendars::refresh);
    m_timer->start();
    setSources(sources);
    QTimer::singleShot(0, this, &IcsCalendars::refresh);
}

IcsCalendars::~IcsCalendars() = default;

void IcsCalendars::setSources(const QStringList& sources)
{
    m_sources = sources;
    m_feeds.clear();
    for (const QString& source : sources) {
        if (!isAddress(source))
            continue;
        QUrl url(source.trimmed());
        if (url.scheme().compare(u"http", Qt::CaseInsensitive) == 0) {
            qCWarning(Log::calendar(), "Calendar address %s is not https and is not fetched",
                      qUtf8Printable(shown(url)));
            continue;
        }
        url.setScheme(QStringLiteral("https"));
        const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
        m_feeds.append({source, url, QDir(m_options.cacheFolder).filePath(QString::fromLatin1(hash.left(32)) + ".ics")});
    }
    QStringList watched{m_options.filesFolder};
    for (const QString& source : sources)
        if (!isAddress(source))
            watched.append(source);
    watch(watched + listedFiles(this->sources()));
}

IcsCalendars::Sources IcsCalendars::sources() const
{
    return {m_options.filesFolder, m_sources, m_feeds, m_options.userAddresses};
}

void IcsCalendars::setUserAddresses(const QStringList& addresses)
{
    m_options.userAddresses = addresses;
}

void IcsCalendars::watch(const QStringList& paths)
{
    QStringList fresh;
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString& path : paths)
        if (!path.isEmpty() && !watched.contains(path) && QFileInfo::exists(path))
            fresh.append(path);
    if (!fresh.isEmpty())
        m_watcher->addPaths(fresh);
}

IcsCalendars::Parsed* IcsCalendars::Files::read(const QString& path, const Sources& sources)
{
    const QFileInfo info(path);
    std::shared_ptr<Parsed>& slot = parsed[path];
    if (slot && slot->size == info.size() && slot->modified == info.lastModified())
        return slot.get();

    slot = std::make_shared<Parsed>();
    Parsed& file = *slot;
    file.size = info.size();
    file.modified = info.lastModified();
    file.shownName = path;
    file.sourceID = info.absoluteFilePath();
    file.info = {info.fileName(), QStringLiteral("Files")};
    for (const Feed& feed : sources.feeds) {
        if (feed.cachePath != path)
            continue;
        file.shownName = shown(feed.url);
        file.sourceID = feed.url.toString(QUrl::RemoveUserInfo);
        file.info = {feed.url.fileName().isEmpty() ? feed.url.host() : feed.url.fileName(), feed.url.host()};
    }
    if (!info.exists()) {
        qCWarning(Log::calendar(), "Calendar file %s could not be read: it does not exist",
                  qUtf8Printable(file.shownName));
        return &file;
    }
    if (file.size > maxFileBytes) {
        qCWarning(Log::calendar(), "Calendar file %s is larger than 20 MB and is not read",
                  qUtf8Printable(file.shownName));
        return &file;
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        qCWarning(Log::calendar(), "Calendar file %s could not be read: %s", qUtf8Printable(file.shownName),
                  qUtf8Printable(input.errorString()));
        return &file;
    }
    file.root = parseCalendar(input.readAll());
    if (!file.root) {
        qCWarning(Log::calendar(), "Calendar file %s is not an iCalendar file", qUtf8Printable(file.shownName));
        return &file;
    }
    file.usable = true;

    int startless = 0;
    QHash<QString, size_t> byUID;
    for (icalcomponent* calendar : vcalendars(file.root.get())) {
        if (auto name = ical::extraText(calendar, "X-WR-CALNAME"); name && !name->trimmed().isEmpty())
            file.info.title = name->trimmed();
        for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            if (!icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
                ++startless;
                continue;
            }
            const char* rawUID = icalcomponent_get_uid(event);
            // An event without a UID cannot be moved by another: it stands alone.
            const QString uid = rawUID ? QString::fromUtf8(rawUID) : QString();
            const bool moved = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
            auto known = uid.isEmpty() ? byUID.end() : byUID.find(uid);
            if (known == byUID.end()) {
                file.series.push_back({calendar, nullptr, {}, false});
                if (!uid.isEmpty())
                    known = byUID.insert(uid, file.series.size() - 1);
            }
            Series& series = known == byUID.end() ? file.series.back() : file.series[*known];
            if (moved)
                series.overrides.append(event);
            else
                series.master = event;
        }
    }
    if (startless > 0)
        qCWarning(Log::calendar(), "Calendar file %s: %d events without a start are left out",
                  qUtf8Printable(file.shownName), startless);
    return &file;
}

QStringList IcsCalendars::Files::current(const Sources& sources)
{
    const QStringList paths = listedFiles(sources);
    // A file that is no longer listed leaves the memory too.
    const QSet<QString> listed(paths.begin(), paths.end());
    for (auto it = parsed.begin(); it != parsed.end();)
        it = listed.contains(it.key()) ? std::next(it) : parsed.erase(it);
    return paths;
}

void IcsCalendars::calendars(QObject* receiver, CalendarsAnswer answer)
{
    struct Read {
        QStringList paths;
        QList<CalendarInfo> calendars;
    };
    m_worker.run<Read>(
        [files = m_files, sources = sources()] {
            Read read;
            read.paths = files->current(sources);
            for (const QString& path : read.paths) {
                const Parsed* file = files->read(path, sources);
                if (file->usable)
                    read.calendars.append(file->info);
            }
            return read;
        },
        [this, receiver = QPointer<QObject>(receiver), answer = std::move(answer)](Read read) {
            watch(read.paths);
            if (receiver)
                answer(std::move(read.calendars));
        });
}

namespace {

struct Expansion {
    icalcomponent* calendar;
    const QString& sourceID;
    const QStringList& userAddresses;
    const QDateTime& from;
    const QDateTime& to;
    QList<StoreEvent>& out;

    void add(icalcomponent* event, const QDateTime& start, const QDateTime& end) const
    {
        if (!inSpan(start, end, from, to))
            return;
        StoreEvent record = ical::fields(event, sourceID, userAddresses);
        record.start = start;
        record.end = end;
        out.append(std::move(record));
    }

    void single(icalcomponent* event) const
    {
        const auto start = ical::propertyTime(event, ICAL_DTSTART_PROPERTY, calendar);
        if (start)
            add(event, *start, *ical::endOf(event, *start, calendar));
    }

    QSet<qint64> times(icalcomponent* event, icalproperty_kind kind) const
    {
        QSet<qint64> set;
        for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
             p = icalcomponent_get_next_property(event, kind)) {
            const icaltimetype time = kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p) : icalproperty_get_recurrenceid(p);
            if (!icaltime_is_null_time(time))
                set.insert(ical::dateTime(time, ical::tzidOf(p), calendar).toMSecsSinceEpoch());
        }
        return set;
    }

    // False when the rule needs more steps than allowed to pass the span.
    bool repeating(const Series& series) const
    {
        icalcomponent* master = series.master;
        icalproperty* dtstart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
        const char* tzid = ical::tzidOf(dtstart);
        const icaltimetype first = icalproperty_get_dtstart(dtstart);
        const QDateTime start = ical::dateTime(first, tzid, calendar);
        const qint64 length = start.msecsTo(*ical::endOf(master, start, calendar));

        QSet<qint64> skip = times(master, ICAL_EXDATE_PROPERTY);
        for (icalcomponent* moved : series.overrides)
            skip += times(moved, ICAL_RECURRENCEID_PROPERTY);
        QSet<qint64> seen;
        const auto occurrence = [&](const QDateTime& at) {
            const qint64 key = at.toMSecsSinceEpoch();
            if (skip.contains(key) || seen.contains(key))
                return;
            seen.insert(key);
            add(master, at, at.addMSecs(length));
        };
        occurrence(start);

        for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            if (!icaltime_is_null_time(time))
                occurrence(ical::dateTime(time, ical::tzidOf(p) ? ical::tzidOf(p) : tzid, calendar));
        }

        // A rule without a count starts at the day before the span's first occurrence could begin (a zone is
        // never more than a day away from UTC), so a long series is not walked from its first day.
        const QDateTime floor = from.toUTC().addMSecs(-length).addDays(-2);
        const icaltimetype skipTo =
            icaltime_from_timet_with_zone(static_cast<time_t>(floor.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
        int steps = 0;
        for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
            if (!it)
                continue;
            if (rule.count == 0 && floor > start)
                icalrecur_iterator_set_start(it, skipTo);
            for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
                 next = icalrecur_iterator_next(it)) {
                if (++steps > IcsCalendars::maxRecurrenceSteps) {
                    icalrecur_iterator_free(it);
                    return false;
                }
                const QDateTime at = ical::dateTime(next, tzid, calendar);
                if (at >= to)
                    break;
                occurrence(at);
            }
            icalrecur_iterator_free(it);
        }
        return true;
    }
};

} // namespace

void IcsCalendars::events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer)
{
    struct Read {
        QStringList paths;
        QList<StoreEvent> events;
    };
    m_worker.run<Read>(
        [files = m_files, sources = sources(), from, to] {
            Read read;
            read.paths = files->current(sources);
            read.events = expand(*files, read.paths, sources, from, to);
            return read;
        },
        [this, receiver = QPointer<QObject>(receiver), answer = std::move(answer)](Read read) {
            watch(read.paths);
            if (receiver)
                answer(std::move(read.events));
        });
}

void IcsCalendars::eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer)
{
    struct Read {
        QStringList paths;
        QList<StoreEvent> events;
    };
    m_worker.run<Read>(
        [files = m_files, sources = sources(), wanted = QSet<QString>(identifiers.begin(), identifiers.end())] {
            Read read;
            read.paths = files->current(sources);
            QSet<QString> found;
            for (const QString& path : read.paths) {
                Parsed* file = files->read(path, sources);
                if (!file->usable)
                    continue;
                for (const Series& series : file->series) {
                    icalcomponent* event = series.master ? series.master : series.overrides.value(0);
                    const char* uid = event ? icalcomponent_get_uid(event) : nullptr;
                    if (!uid)
                        continue;
                    const QString identifier = file->sourceID + u'/' + QString::fromUtf8(uid);
                    if (!wanted.contains(identifier) || found.contains(identifier))
                        continue;
                    StoreEvent record = ical::fields(event, file->sourceID, sources.userAddresses);
                    record.start = ical::propertyTime(event, ICAL_DTSTART_PROPERTY, series.calendar);
                    if (record.start)
                        record.end = ical::endOf(event, *record.start, series.calendar);
                    found.insert(identifier);
                    read.events.append(std::move(record));
                }
            }
            return read;
        },
        [this, receiver = QPointer<QObject>(receiver), answer = std::move(answer)](Read read) {
            watch(read.paths);
            if (receiver)
                answer(std::move(read.events));
        });
}

QList<StoreEvent> IcsCalendars::expand(Files& files, const QStringList& paths, const Sources& sources,
                                       const QDateTime& from, const QDateTime& to)
{
    QList<StoreEvent> all;
    for (const QString& path : paths) {
        Parsed* file = files.read(path, sources);
        if (!file->usable)
            continue;
        for (Series& series : file->series) {
            if (series.tooRepetitive)
                continue;
            const Expansion expansion{series.calendar, file->sourceID, sources.userAddresses, from, to, all};
            const qsizetype before = all.size();
            for (icalcomponent* moved : series.overrides)
                expansion.single(moved);
            if (!series.master)
                continue;
            const bool repeats = icalcomponent_get_first_property(series.master, ICAL_RRULE_PROPERTY)
                                 || icalcomponent_get_first_property(series.master, ICAL_RDATE_PROPERTY);
            if (!repeats) {
                expansion.single(series.master);
            } else if (!expansion.repeating(series)) {
                all.resize(before);
                series.tooRepetitive = true;
                const char* uid = icalcomponent_get_uid(series.master);
                qCWarning(Log::calendar(), "Calendar file %s: the event %s repeats too often to be read and is left out",
                          qUtf8Printable(file->shownName), uid ? uid : "without a UID");
            }
        }
    }
    return all;
}

void IcsCalendars::refresh()
{
    for (Feed& feed : m_feeds)
        fetch(feed);
    if (m_pending == 0)
        emit refreshed();
}

void IcsCalendars::fetch(Feed& feed)
{
    QNetworkRequest request(feed.url);
    request.setSslConfiguration(m_options.tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = m_network->get(request);
    ++m_pending;
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > maxFileBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    const QString name = shown(feed.url);
    const QString cachePath = feed.cachePath;
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge, name, cachePath] {
        reply->deleteLater();
        const auto done = [this] {
            if (--m_pending == 0)
                emit refreshed();
        };
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            qCWarning(Log::calendar(), "Calendar address %s answered more than 20 MB; its last copy stays in use",
                      qUtf8Printable(name));
            return done();
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            const QString why = status >= 400 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
            qCWarning(Log::calendar(), "Calendar address %s could not be fetched (%s); its last copy stays in use",
                      qUtf8Printable(name), qUtf8Printable(why));
            return done();
        }
        // Checking a large answer and writing it take time: the worker does both, after the reads
        // asked before, and the reads asked after see the new copy.
        enum class Kept { unusable, same, failed, written };
        struct Outcome {
            Kept kept;
            QString error;
        };
        m_worker.run<Outcome>(
            [body = reply->readAll(), cachePath, cacheFolder = m_options.cacheFolder] {
                if (!parseCalendar(body))
                    return Outcome{Kept::unusable, {}};
                QFile current(cachePath);
                if (current.open(QIODevice::ReadOnly) && current.readAll() == body)
                    return Outcome{Kept::same, {}};
                QString error;
                QDir().mkpath(cacheFolder);
                if (!writeReplacing(cachePath, body, &error))
                    return Outcome{Kept::failed, error};
                return Outcome{Kept::written, {}};
            },
            [this, name, done](Outcome outcome) {
                switch (outcome.kept) {
                case Kept::unusable:
                    qCWarning(Log::calendar(),
                              "Calendar address %s did not answer with an iCalendar file; its last copy stays in use",
                              qUtf8Printable(name));
                    break;
                case Kept::same:
                    break;
                case Kept::failed:
                    qCWarning(Log::calendar(), "Calendar address %s could not be kept: %s", qUtf8Printable(name),
                              qUtf8Printable(outcome.error));
                    break;
                case Kept::written:
                    emit changed();
                    break;
                }
                done();
            });
    });
}

} // namespace platform::calendar
