// GLib's headers come before Qt's: Qt's "signals" keyword would break them.
#include <libecal/libecal.h>

#include "platform/calendar/eds_calendars.h"

#include "base/log.h"
#include "platform/calendar/ical_event.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform::calendar {

namespace {

QString utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

template <typename T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// One read handed to the worker: what it has gathered so far and the calendar it is reading, shared
// by the worker and the main thread, which answers with it.
template <typename T>
struct Read {
    std::mutex mutex;
    T result;
    QString current;
    GCancellable* cancellable = g_cancellable_new();

    ~Read() { g_object_unref(cancellable); }
};

} // namespace

struct EdsCalendars::Worker {
    struct Client {
        Ref<ESource> source;
        Ref<ECalClient> client;
        Ref<ECalClientView> view;
        QString ownAddress;
    };

    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Cancelled when the owner goes: the server's calls while connecting (each calendar may wait
    // seconds for its backend) end at once, so that quitting never waits for them.
    GCancellable* closing = g_cancellable_new();
    std::thread thread;
    std::atomic<bool> isConnected = false;
    // Worker thread only. The server's synchronous calls may run queued jobs of this context while
    // they wait, so a job can come before the loop runs, and a change of calendars in the middle of
    // a read: the stop is remembered, and the calendars are brought up to date once no read runs.
    bool stopping = false;
    int reading = 0;
    bool syncPending = false;
    std::atomic<bool> unavailable = false;
    // Its destructor stops this thread before the object goes, and Qt drops the calls still queued.
    EdsCalendars* owner = nullptr;

    // Worker thread only.
    Ref<ESourceRegistry> registry;
    std::map<std::string, Client> clients;

    std::mutex addressMutex;
    QStringList userAddresses;

    // Main thread only: the reads handed over and not answered yet, by number. Each is answered once,
    // by the worker's end of it or by its time limit, whichever comes first.
    std::map<quint64, std::function<void(bool late)>> answers;
    quint64 lastRead = 0;

    void finishRead(quint64 id, bool late)
    {
        const auto found = answers.find(id);
        if (found == answers.end())
            return;
        std::function<void(bool)> answer = std::move(found->second);
        answers.erase(found);
        answer(late);
    }

    // Hands `job` to this thread and answers with its result once it is done, or at the read limit:
    // a late read is cancelled, logged with the calendar it was reading, and gives what had arrived.
    template <typename T>
    void handOver(std::function<void(Read<T>&)> job, QObject* receiver, std::function<void(T)> answer)
    {
        auto read = std::make_shared<Read<T>>();
        const quint64 id = ++lastRead;
        answers.emplace(id, [read, receiver = QPointer<QObject>(receiver), answer = std::move(answer)](bool late) {
            T result;
            {
                std::lock_guard guard(read->mutex);
                if (late) {
                    g_cancellable_cancel(read->cancellable);
                    if (read->current.isEmpty())
                        qCWarning(Log::calendar(),
                                  "The desktop's calendars did not answer within a second; their events are left out");
                    else
                        qCWarning(Log::calendar(), "Calendar %s did not answer within a second; its events are left out",
                                  qUtf8Printable(read->current));
                }
                result = read->result;
            }
            if (receiver)
                answer(std::move(result));
        });
        QTimer::singleShot(EdsCalendars::readLimit, owner, [this, id] { finishRead(id, true); });
        post([this, read, job = std::move(job), id] {
            job(*read);
            // The owner stops this thread before it goes, and Qt drops the calls still queued for it.
            QMetaObject::invokeMethod(owner, [this, id] { finishRead(id, false); }, Qt::QueuedConnection);
        });
    }

    ~Worker()
    {
        g_object_unref(closing);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `job` on the worker thread, always: an idle source of the worker's context (invoking on the
    // context would run the job on the calling thread whenever the worker is not iterating it).
    void post(std::function<void()> job)
    {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void notifySettled()
    {
        QMetaObject::invokeMethod(owner, [owner = owner] { emit owner->settledNow(); }, Qt::QueuedConnection);
    }

    void notifyChanged()
    {
        QMetaObject::invokeMethod(owner, [owner = owner] { emit owner->changed(); }, Qt::QueuedConnection);
    }

    void run()
    {
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        registry.reset(e_source_registry_new_sync(closing, &error));
        if (!registry) {
            qCInfo(Log::calendar(), "The desktop's calendars are not available: %s", error ? error->message : "no registry");
            g_clear_error(&error);
            unavailable = true;
            notifySettled();
        } else {
            for (const char* name : {"source-added", "source-removed", "source-enabled", "source-disabled", "source-changed"})
                g_signal_connect(registry.get(), name, G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer self) {
                                     static_cast<Worker*>(self)->calendarsChanged();
                                 }),
                                 this);
            sync();
            isConnected = true;
            notifyChanged();
            notifySettled();
        }
        if (!stopping)
            g_main_loop_run(loop);
        clients.clear();
        if (registry)
            g_signal_handlers_disconnect_by_data(registry.get(), this);
        registry.reset();
        // Let the last unrefs finish their work in this context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    void stop()
    {
        stopping = true;
        g_main_loop_quit(loop);
    }

    void calendarsChanged()
    {
        if (reading > 0) {
            syncPending = true;
            return;
        }
        sync();
        notifyChanged();
    }

    // Brackets a read: the clients stay as they are until it ends.
    void beginRead() { ++reading; }
    void endRead()
    {
        if (--reading == 0 && std::exchange(syncPending, false)) {
            sync();
            notifyChanged();
        }
    }

    // Connects the enabled calendars that are new and drops those that are gone.
    void sync()
    {
        std::map<std::string, Client> kept;
        GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item; item = item->next) {
            auto* source = static_cast<ESource*>(item->data);
            const std::string uid = e_source_get_uid(source);
            if (auto known = clients.find(uid); known != clients.end()) {
                kept.insert(clients.extract(known));
                continue;
            }
            if (g_cancellable_is_cancelled(closing))
                continue;
            if (auto client = connect(source))
                kept.emplace(uid, std::move(*client));
        }
        g_list_free_full(sources, g_object_unref);
        clients = std::move(kept);
    }

    std::optional<Client> connect(ESource* source)
    {
        GError* error = nullptr;
        Client client;
        client.source.reset(static_cast<ESource*>(g_object_ref(source)));
        qCInfo(Log::calendar(), "Opening calendar %s", e_source_get_display_name(source));
        client.client.reset(E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 10, closing, &error)));
        if (!client.client) {
            qCWarning(Log::calendar(), "Calendar %s could not be opened: %s", e_source_get_display_name(source),
                      error ? error->message : "no answer");
            g_clear_error(&error);
            return std::nullopt;
        }
        e_cal_client_set_default_timezone(client.client.get(), e_cal_util_get_system_timezone());
        gchar* address = nullptr;
        if (e_client_get_backend_property_sync(E_CLIENT(client.client.get()), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS,
                                               &address, closing, nullptr))
            client.ownAddress = utf8(address);
        g_free(address);

        ECalClientView* view = nullptr;
        if (e_cal_client_get_view_sync(client.client.get(), "#t", &view, closing, &error)) {
            client.view.reset(view);
            e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            for (const char* name : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, name, G_CALLBACK(+[](ECalClientView*, gpointer, gpointer self) {
                                     static_cast<Worker*>(self)->notifyChanged();
                                 }),
                                 this);
            // A change is seen only once the server runs the view: wait for it (a few seconds at most).
            bool complete = false;
            const gulong handler = g_signal_connect(view, "complete", G_CALLBACK(+[](ECalClientView*, const GError*, gpointer done) {
                                                        *static_cast<bool*>(done) = true;
                                                    }),
                                                    &complete);
            e_cal_client_view_start(view, &error);
            const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
            while (!error && !complete && !g_cancellable_is_cancelled(closing) && g_get_monotonic_time() < deadline)
                if (!g_main_context_iteration(context, FALSE))
                    g_usleep(2000);
            g_signal_handler_disconnect(view, handler);
        }
        if (error) {
            qCWarning(Log::calendar(), "Changes to calendar %s will not be seen: %s", e_source_get_display_name(source),
                      error->message);
            g_clear_error(&error);
        }
        return client;
    }

    QString title(ESource* source) const { return utf8(e_source_get_display_name(source)); }

    QString parentTitle(ESource* source) const
    {
        const char* parent = e_source_get_parent(source);
        Ref<ESource> account(parent ? e_source_registry_ref_source(registry.get(), parent) : nullptr);
        return account ? title(account.get()) : QStringLiteral("Other");
    }

    // The addresses of the mail identities, as the user's own.
    QStringList identityAddresses() const
    {
        QStringList addresses;
        GList* identities = e_source_registry_list_sources(registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* item = identities; item; item = item->next) {
            auto* identity = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            if (const char* address = e_source_mail_identity_get_address(identity))
                addresses.append(utf8(address));
            if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
                GHashTableIter iter;
                gpointer key = nullptr;
                g_hash_table_iter_init(&iter, aliases);
                while (g_hash_table_iter_next(&iter, &key, nullptr))
                    addresses.append(utf8(static_cast<const char*>(key)));
                g_hash_table_unref(aliases);
            }
        }
        g_list_free_full(identities, g_object_unref);
        return addresses;
    }

    void readEvents(Read<QList<StoreEvent>>& read, const QDateTime& from, const QDateTime& to);
    void readIdentified(Read<QList<StoreEvent>>& read, const QStringList& identifiers);

    QStringList addresses()
    {
        std::lock_guard guard(addressMutex);
        return userAddresses;
    }
};

EdsCalendars::EdsCalendars(QStringList userAddresses, QObject* parent)
    : CalendarStore(parent), m_worker(std::make_shared<Worker>())
{
    m_worker->owner = this;
    m_worker->userAddresses = std::move(userAddresses);
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->run(); });
}

EdsCalendars::~EdsCalendars()
{
    g_cancellable_cancel(m_worker->closing);
    m_worker->post([worker = m_worker.get()] { worker->stop(); });
    m_worker->thread.join();
}

void EdsCalendars::setUserAddresses(const QStringList& addresses)
{
    std::lock_guard guard(m_worker->addressMutex);
    m_worker->userAddresses = addresses;
}

bool EdsCalendars::connected() const
{
    return m_worker->isConnected;
}

bool EdsCalendars::settled() const
{
    return m_worker->isConnected || m_worker->unavailable;
}

void EdsCalendars::calendars(QObject* receiver, CalendarsAnswer answer)
{
    if (!m_worker->isConnected)
        return answerLater(receiver, std::move(answer), QList<CalendarInfo>());
    Worker* worker = m_worker.get();
    worker->handOver<QList<CalendarInfo>>([worker](Read<QList<CalendarInfo>>& read) {
                                      worker->beginRead();
                                      QList<CalendarInfo> all;
                                      for (const auto& [uid, client] : worker->clients)
                                          all.append({worker->title(client.source.get()),
                                                      worker->parentTitle(client.source.get())});
                                      worker->endRead();
                                      std::lock_guard guard(read.mutex);
                                      read.result = all;
                                  },
                                  receiver, std::move(answer));
}

void EdsCalendars::events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer)
{
    if (!m_worker->isConnected)
        return answerLater(receiver, std::move(answer), QList<StoreEvent>());
    Worker* worker = m_worker.get();
    const auto job = [worker, from, to](Read<QList<StoreEvent>>& read) {
        if (!worker->registry) // a read that comes after the worker has closed
            return;
        worker->beginRead();
        worker->readEvents(read, from, to);
        worker->endRead();
    };
    worker->handOver<QList<StoreEvent>>(job, receiver, std::move(answer));
}

void EdsCalendars::eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer)
{
    if (!m_worker->isConnected || identifiers.isEmpty())
        return answerLater(receiver, std::move(answer), QList<StoreEvent>());
    Worker* worker = m_worker.get();
    const auto job = [worker, identifiers](Read<QList<StoreEvent>>& read) {
        if (!worker->registry)
            return;
        worker->beginRead();
        worker->readIdentified(read, identifiers);
        worker->endRead();
    };
    worker->handOver<QList<StoreEvent>>(job, receiver, std::move(answer));
}

void EdsCalendars::Worker::readIdentified(Read<QList<StoreEvent>>& read, const QStringList& identifiers)
{
    const QStringList common = addresses() + identityAddresses();
    for (const auto& [sourceUid, client] : clients) {
        const QString sourceID = QString::fromStdString(sourceUid);
        const QString prefix = sourceID + u'/';
        QStringList addresses = common;
        if (!client.ownAddress.isEmpty())
            addresses.append(client.ownAddress);
        for (const QString& identifier : identifiers) {
            if (!identifier.startsWith(prefix))
                continue;
            if (g_cancellable_is_cancelled(read.cancellable))
                return;
            {
                std::lock_guard guard(read.mutex);
                read.current = title(client.source.get());
            }
            ICalComponent* found = nullptr;
            const QByteArray uid = identifier.sliced(prefix.size()).toUtf8();
            GError* error = nullptr;
            if (!e_cal_client_get_object_sync(client.client.get(), uid.constData(), nullptr, &found, read.cancellable,
                                              &error)) {
                // An event that is gone is no error of the read: it is simply not found.
                if (error)
                    g_error_free(error);
                continue;
            }
            auto* native = static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(found)));
            // A series with moved occurrences comes as a calendar holding them all; its first event serves.
            icalcomponent* event = icalcomponent_isa(native) == ICAL_VEVENT_COMPONENT
                                       ? native
                                       : icalcomponent_get_first_component(native, ICAL_VEVENT_COMPONENT);
            if (event) {
                StoreEvent record = ical::fields(event, sourceID, addresses);
                record.start = ical::propertyTime(event, ICAL_DTSTART_PROPERTY, nullptr);
                if (record.start)
                    record.end = ical::endOf(event, *record.start, nullptr);
                std::lock_guard guard(read.mutex);
                read.result.append(std::move(record));
            }
            g_object_unref(found);
        }
    }
    std::lock_guard guard(read.mutex);
    read.current.clear();
}

void EdsCalendars::Worker::readEvents(Read<QList<StoreEvent>>& read, const QDateTime& from, const QDateTime& to)
{
    struct Gather {
        QString sourceID;
        QStringList addresses;
        const QDateTime& from;
        const QDateTime& to;
        QList<StoreEvent> events;
    };
    const QStringList common = addresses() + identityAddresses();
    for (const auto& [uid, client] : clients) {
        if (g_cancellable_is_cancelled(read.cancellable))
            return;
        {
            std::lock_guard guard(read.mutex);
            read.current = title(client.source.get());
        }
        Gather gather{QString::fromStdString(uid), common, from, to, {}};
        if (!client.ownAddress.isEmpty())
            gather.addresses.append(client.ownAddress);
        // The server counts an event that touches the span; the exact rule is applied below.
        e_cal_client_generate_instances_sync(
            client.client.get(), from.toSecsSinceEpoch() - 1, to.toSecsSinceEpoch() + 1, read.cancellable,
            +[](ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) -> gboolean {
                auto& gather = *static_cast<Gather*>(data);
                auto* native = static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(component)));
                const auto* first = static_cast<icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(start)));
                const auto* last = static_cast<icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(end)));
                StoreEvent event = ical::fields(native, gather.sourceID, gather.addresses);
                event.start = ical::dateTime(*first, nullptr, nullptr);
                event.end = ical::dateTime(*last, nullptr, nullptr);
                if (inSpan(*event.start, *event.end, gather.from, gather.to))
                    gather.events.append(std::move(event));
                return TRUE;
            },
            &gather);
        if (g_cancellable_is_cancelled(read.cancellable))
            return;
        std::lock_guard guard(read.mutex);
        read.result += gather.events;
        read.current.clear();
    }
}

} // namespace platform::calendar
