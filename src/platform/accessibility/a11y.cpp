#include "platform/accessibility/a11y.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QThread>

#include <atspi/atspi.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::accessibility {

struct Element::Object {
    AtspiAccessible* accessible = nullptr;
    // A child named in a batched read of its parent's children has no library object yet: it is asked
    // of the parent, by the child's place among them, when a read first needs it. Until then the
    // object keeps its parent's, its bus name and path, and the connection requests to it go out on.
    std::shared_ptr<Object> parent;
    int index = -1;
    QByteArray busName;
    QByteArray path;
    DBusConnection* connection = nullptr; // one reference held
};

namespace {

// The library keeps global state (its bus connection, its table of known objects) that no two
// threads may touch at once; objects are released under the same lock.
std::recursive_mutex& libraryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");

// The library connects once per process and aborts the process when a later call finds no bus, so
// it is started only after the session bus has handed out the accessibility bus's address.
bool busAddressAnswers()
{
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, requestTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           !reply.arguments().first().toString().isEmpty();
}

enum class LibraryState { unstarted, ready, failed };

// Starts the library and moves its bus connection to a context of its own that nobody runs, which keeps
// its handlers on the reading threads. 0: started now; 1: started before (someone else in this process
// started it); else it could not start.
int startAndMove()
{
    const int result = atspi_init();
    if (result == 0 || result == 1) {
        atspi_set_timeout(requestTimeoutMs, requestTimeoutMs);
        atspi_set_main_context(g_main_context_new());
    }
    return result;
}

// The library's start, done where nothing handles its bus connection meanwhile. atspi_init() hooks the
// connection into the default main context, which Qt's event loop runs on the main thread, and only
// then can it move. Were the main thread to handle the connection between the two steps, it would read
// it while its watches are being moved, and libdbus ends the process when it then finds a watch gone.
// So both steps are one job of the default context: run by the main thread between two of its events,
// or here when no thread runs that context now. A main thread that holds its loop for seconds without
// taking the job is waiting inside one of its events (for this thread, it may be) and handles nothing
// meanwhile: the job is then done here. The connection itself is made first, here, so that the main
// thread never waits for the bus. Gives atspi_init()'s result.
int startLibrary()
{
    if (!atspi_get_a11y_bus())
        return 2; // as atspi_init() gives for no bus
    struct Job {
        std::mutex lock;
        std::condition_variable done;
        std::optional<int> result;
        bool givenUp = false; // by this thread, which then starts the library itself
    };
    const auto job = std::make_shared<Job>();
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            Job& job = **static_cast<std::shared_ptr<Job>*>(data);
            std::lock_guard guard(job.lock);
            if (job.givenUp)
                return G_SOURCE_REMOVE;
            job.result = startAndMove();
            job.done.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Job>(job), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    std::unique_lock guard(job->lock);
    if (job->done.wait_for(guard, std::chrono::seconds(2), [&] { return job->result.has_value(); }))
        return *job->result;
    // Not begun, or the wait would have lasted until it ended (it holds the lock).
    job->givenUp = true;
    guard.unlock();
    return startAndMove();
}

// Call with the lock held.
bool libraryReady()
{
    static LibraryState state = LibraryState::unstarted;
    if (state == LibraryState::unstarted) {
        if (!busAddressAnswers())
            return false; // asked again next time: the bus may come up later
        const int result = startLibrary();
        state = result == 0 || result == 1 ? LibraryState::ready : LibraryState::failed;
    }
    return state == LibraryState::ready;
}

// Holds the lock for one read; `ok` is false when the read may not run at all.
class Call {
public:
    Call() : m_guard(libraryLock())
    {
        Q_ASSERT_X(!onMainThread(), "A11y", "accessibility reads wait for other applications: never on the main thread");
        m_ready = libraryReady();
    }
    bool ok() const { return m_ready; }

private:
    std::lock_guard<std::recursive_mutex> m_guard;
    bool m_ready = false;
};

// True when the library reported an error; the error is released.
bool failed(GError*& error)
{
    if (!error)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

QString takeString(gchar* text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

const char* const accessibleInterface = "org.a11y.atspi.Accessible";
// The path of "no element" in answers that name elements.
const char* const nullPath = "/org/a11y/atspi/null";

std::shared_ptr<Element::Object> own(Element::Object* object)
{
    return std::shared_ptr<Element::Object>(object, [](Element::Object* o) {
        std::lock_guard<std::recursive_mutex> guard(libraryLock());
        if (o->accessible)
            g_object_unref(o->accessible);
        if (o->connection)
            dbus_connection_unref(o->connection);
        delete o;
    });
}

// Where a request to an element goes: the connection, the bus name and the path.
struct Address {
    DBusConnection* connection = nullptr;
    const char* busName = nullptr;
    const char* path = nullptr;
};

// The connection the library itself talks to an object's application on: one of its own straight to
// the application when the application offers it, else the accessibility bus.
DBusConnection* connectionOf(AtspiAccessible* accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus ? object->app->bus : atspi_get_a11y_bus();
}

std::optional<Address> addressOf(AtspiAccessible* accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (!object->app || !object->app->bus_name || !object->path)
        return std::nullopt;
    return Address{connectionOf(accessible), object->app->bus_name, object->path};
}

std::optional<Address> addressOf(const Element::Object& o)
{
    if (o.accessible)
        return addressOf(o.accessible);
    if (!o.connection)
        return std::nullopt;
    return Address{o.connection, o.busName.constData(), o.path.constData()};
}

// A request on its way; nothing when it could not be sent. It goes out when answers are awaited.
DBusPendingCall* send(const Address& to, const char* method)
{
    // libdbus ends the process on a missing connection or a malformed name or path.
    if (!to.connection || !dbus_validate_bus_name(to.busName, nullptr) || !dbus_validate_path(to.path, nullptr))
        return nullptr;
    DBusMessage* message = dbus_message_new_method_call(to.busName, to.path, accessibleInterface, method);
    if (!message)
        return nullptr;
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(to.connection, message, &pending, requestTimeoutMs))
        pending = nullptr;
    dbus_message_unref(message);
    return pending;
}

// A request on its way and the connection its answer comes in on.
struct Sent {
    DBusConnection* connection = nullptr;
    DBusPendingCall* pending = nullptr;
};

// The answers to requests sent together (the caller's to release), in their order; nothing for a
// request never sent or given up on. Each answer is waited for at most one request time-out after
// the one before it came, so that an application that stopped answering costs one time-out for all
// of them, not one each. What comes in meanwhile is handed to the library, as its own calls do.
std::vector<DBusMessage*> awaitAll(const std::vector<Sent>& sent)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs);
    std::vector<DBusMessage*> replies;
    replies.reserve(sent.size());
    for (const auto& [connection, pending] : sent) {
        if (!pending) {
            replies.push_back(nullptr);
            continue;
        }
        while (!dbus_pending_call_get_completed(pending)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !dbus_connection_read_write_dispatch(connection, static_cast<int>(left)))
                break;
        }
        if (dbus_pending_call_get_completed(pending)) {
            replies.push_back(dbus_pending_call_steal_reply(pending));
            deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs);
        } else {
            dbus_pending_call_cancel(pending);
            replies.push_back(nullptr);
        }
        dbus_pending_call_unref(pending);
    }
    return replies;
}

bool isAnswer(DBusMessage* reply, const char* signature)
{
    return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
           std::strcmp(dbus_message_get_signature(reply), signature) == 0;
}

std::optional<QHash<QString, QString>> attributesFrom(DBusMessage* reply)
{
    if (!isAnswer(reply, "a{ss}"))
        return std::nullopt;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    QHash<QString, QString> result;
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_get_basic(&entry, &value);
        result.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return result;
}

// The (bus name, path) pairs of an answer naming elements, in their order; "no element" included.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> namedElements(DBusMessage* reply)
{
    if (!isAnswer(reply, "a(so)"))
        return std::nullopt;
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &array);
    std::vector<std::pair<QByteArray, QByteArray>> result;
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        DBusMessageIter item;
        dbus_message_iter_recurse(&array, &item);
        const char* busName = nullptr;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&item, &busName);
        dbus_message_iter_next(&item);
        dbus_message_iter_get_basic(&item, &path);
        result.emplace_back(busName, path);
    }
    return result;
}

} // namespace

class A11yAccess {
public:
    // Takes over one reference of the library's object.
    static Element wrap(AtspiAccessible* accessible)
    {
        if (!accessible)
            return {};
        const AtspiObject* object = ATSPI_OBJECT(accessible);
        Element e(object->app && object->app->bus_name ? QString::fromUtf8(object->app->bus_name) : QString(),
                  QString::fromUtf8(object->path));
        auto* held = new Element::Object;
        held->accessible = accessible;
        e.m_object = own(held);
        return e;
    }
    static AtspiAccessible* accessible(const Element& e) { return e.m_object ? resolve(*e.m_object) : nullptr; }
    static const Element::Object* object(const Element& e) { return e.m_object.get(); }

    // The children a batched read names, each to be asked of `parent` when first read.
    static std::vector<Element> children(const Element& parent, const Address& parentAddress,
                                         const std::vector<std::pair<QByteArray, QByteArray>>& named)
    {
        std::vector<Element> result;
        result.reserve(named.size());
        for (size_t i = 0; i < named.size(); ++i) {
            const auto& [busName, path] = named[i];
            if (path == nullPath)
                continue;
            // An element of another application (one embedded in this one) is asked for over the bus.
            const bool sameApplication = busName == parentAddress.busName;
            auto* object = new Element::Object{nullptr, parent.m_object, static_cast<int>(i), busName, path,
                                               sameApplication ? parentAddress.connection : atspi_get_a11y_bus()};
            if (object->connection)
                dbus_connection_ref(object->connection);
            Element child(QString::fromUtf8(busName), QString::fromUtf8(path));
            child.m_object = own(object);
            result.push_back(std::move(child));
        }
        return result;
    }

private:
    static bool names(AtspiAccessible* accessible, const Element::Object& o)
    {
        const AtspiObject* object = ATSPI_OBJECT(accessible);
        return object->path && o.path == object->path && object->app && object->app->bus_name &&
               o.busName == object->app->bus_name;
    }

    // The library's object of an element named in a batched read, asked of its parent: at its place
    // among the parent's children, or where it is among them now when they changed since. Call with
    // the lock held.
    static AtspiAccessible* resolve(Element::Object& o)
    {
        if (o.accessible || !o.parent)
            return o.accessible;
        AtspiAccessible* up = resolve(*o.parent);
        if (!up)
            return nullptr;
        const auto childAt = [&](int index) -> AtspiAccessible* {
            GError* error = nullptr;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(up, index, &error);
            if (!failed(error) && child && names(child, o))
                return child;
            if (child)
                g_object_unref(child);
            return nullptr;
        };
        AtspiAccessible* found = childAt(o.index);
        const auto upAddress = addressOf(up);
        if (!found && upAddress) {
            DBusMessage* reply = awaitAll({{upAddress->connection, send(*upAddress, "GetChildren")}}).front();
            const auto named = namedElements(reply);
            if (reply)
                dbus_message_unref(reply);
            for (size_t i = 0; named && i < named->size() && !found; ++i)
                if ((*named)[i] == std::pair{o.busName, o.path} && static_cast<int>(i) != o.index)
                    found = childAt(static_cast<int>(i));
        }
        if (!found)
            return nullptr;
        o.accessible = found;
        o.parent.reset();
        return found;
    }
};

void A11y::requestBus()
{
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
}

bool A11y::trusted()
{
    Call call;
    if (!call.ok())
        return false;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return false;
    GError* error = nullptr;
    atspi_accessible_get_child_count(desktop, &error);
    g_object_unref(desktop);
    return !failed(error);
}

std::vector<Element> A11y::applications()
{
    Call call;
    if (!call.ok())
        return {};
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return {};
    const Element wrapped = A11yAccess::wrap(desktop);
    return children(wrapped).value_or(std::vector<Element>{});
}

namespace {

// Runs one read on the element's library object with the lock held; nothing when the library is
// not ready or the handle has no object.
template <typename F>
auto onObject(const Element& element, F read) -> decltype(read(static_cast<AtspiAccessible*>(nullptr)))
{
    Call call;
    AtspiAccessible* a = A11yAccess::accessible(element);
    if (!call.ok() || !a)
        return std::nullopt;
    return read(a);
}

// A text the library handed over, or nothing when it reported an error.
std::optional<QString> takeText(gchar* text, GError*& error)
{
    QString result = takeString(text);
    if (failed(error))
        return std::nullopt;
    return result;
}

// One interface of the object (released after `read`), or nothing when the object lacks it.
template <typename Interface, typename F>
auto withInterface(Interface* iface, F read) -> decltype(read(iface))
{
    if (!iface)
        return std::nullopt;
    auto result = read(iface);
    g_object_unref(iface);
    return result;
}

} // namespace

std::optional<int> A11y::processId(const Element& application)
{
    return onObject(application, [](AtspiAccessible* a) -> std::optional<int> {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(a, &error);
        if (failed(error) || pid == 0)
            return std::nullopt;
        return static_cast<int>(pid);
    });
}

std::optional<QString> A11y::name(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) {
        GError* error = nullptr;
        return takeText(atspi_accessible_get_name(a, &error), error);
    });
}

std::optional<QString> A11y::description(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) {
        GError* error = nullptr;
        return takeText(atspi_accessible_get_description(a, &error), error);
    });
}

std::optional<QString> A11y::roleName(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<QString> {
        GError* error = nullptr;
        const auto text = takeText(atspi_accessible_get_role_name(a, &error), error);
        if (!text || text->isEmpty())
            return std::nullopt;
        return text;
    });
}

std::optional<QStringList> A11y::states(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<QStringList> {
        AtspiStateSet* set = atspi_accessible_get_state_set(a);
        if (!set)
            return std::nullopt;
        static const std::pair<AtspiStateType, const char*> known[] = {
            {ATSPI_STATE_EXPANDABLE, "expandable"}, {ATSPI_STATE_EXPANDED, "expanded"},
            {ATSPI_STATE_COLLAPSED, "collapsed"},   {ATSPI_STATE_SELECTABLE, "selectable"},
            {ATSPI_STATE_SELECTED, "selected"},     {ATSPI_STATE_ENABLED, "enabled"},
            {ATSPI_STATE_CHECKED, "checked"},
            {ATSPI_STATE_IS_DEFAULT, "default"},
        };
        QStringList states;
        for (const auto& [state, name] : known)
            if (atspi_state_set_contains(set, state))
                states << QString::fromLatin1(name);
        g_object_unref(set);
        return states;
    });
}

std::optional<QHash<QString, QString>> A11y::attributes(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<QHash<QString, QString>> {
        GError* error = nullptr;
        GHashTable* table = atspi_accessible_get_attributes(a, &error);
        const bool ok = !failed(error) && table;
        QHash<QString, QString> result;
        if (ok) {
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, table);
            while (g_hash_table_iter_next(&it, &key, &value))
                result.insert(QString::fromUtf8(static_cast<const char*>(key)),
                              QString::fromUtf8(static_cast<const char*>(value)));
        }
        if (table)
            g_hash_table_unref(table);
        if (!ok)
            return std::nullopt;
        return result;
    });
}

std::optional<Extents> A11y::extents(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) {
        return withInterface(atspi_accessible_get_component_iface(a), [](AtspiComponent* c) -> std::optional<Extents> {
            GError* error = nullptr;
            AtspiRect* rect = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &error);
            std::optional<Extents> result;
            if (!failed(error) && rect)
                result = Extents{rect->x, rect->y, rect->width, rect->height};
            g_free(rect);
            return result;
        });
    });
}

std::optional<QString> A11y::text(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) {
        return withInterface(atspi_accessible_get_text_iface(a), [](AtspiText* t) {
            GError* error = nullptr;
            return takeText(atspi_text_get_text(t, 0, -1, &error), error);
        });
    });
}

std::optional<double> A11y::value(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) {
        return withInterface(atspi_accessible_get_value_iface(a), [](AtspiValue* v) -> std::optional<double> {
            GError* error = nullptr;
            const double result = atspi_value_get_current_value(v, &error);
            if (failed(error))
                return std::nullopt;
            return result;
        });
    });
}

std::optional<QStringList> A11y::interfaces(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<QStringList> {
        GArray* names = atspi_accessible_get_interfaces(a);
        if (!names)
            return std::nullopt;
        QStringList result;
        for (guint i = 0; i < names->len; ++i)
            result << takeString(g_array_index(names, gchar*, i));
        g_array_free(names, TRUE);
        return result;
    });
}

std::optional<QStringList> A11y::actions(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<QStringList> {
        AtspiAction* action = atspi_accessible_get_action_iface(a);
        if (!action)
            return QStringList{};
        return withInterface(action, [](AtspiAction* act) -> std::optional<QStringList> {
            GError* error = nullptr;
            const gint count = atspi_action_get_n_actions(act, &error);
            QStringList result;
            for (gint i = 0; !error && i < count; ++i)
                if (const auto name = takeText(atspi_action_get_action_name(act, i, &error), error))
                    result << *name;
                else
                    return std::nullopt;
            if (failed(error))
                return std::nullopt;
            return result;
        });
    });
}

std::optional<std::vector<Element>> A11y::children(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<std::vector<Element>> {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(a, &error);
        if (failed(error))
            return std::nullopt;
        std::vector<Element> result;
        result.reserve(static_cast<size_t>(std::max(count, 0)));
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &error);
            if (failed(error)) {
                if (child)
                    g_object_unref(child);
                return std::nullopt;
            }
            if (child)
                result.push_back(A11yAccess::wrap(child));
        }
        return result;
    });
}

std::vector<AttributesAndChildren> A11y::attributesAndChildren(const std::vector<Element>& elements)
{
    std::vector<AttributesAndChildren> result(elements.size());
    Call call;
    if (!call.ok())
        return result;
    // Two requests an element, its attributes' and its children's.
    std::vector<std::optional<Address>> addresses(elements.size());
    std::vector<Sent> sent(2 * elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element::Object* object = A11yAccess::object(elements[i]);
        if (!object || !(addresses[i] = addressOf(*object)))
            continue;
        sent[2 * i] = {addresses[i]->connection, send(*addresses[i], "GetAttributes")};
        sent[2 * i + 1] = {addresses[i]->connection, send(*addresses[i], "GetChildren")};
    }
    const std::vector<DBusMessage*> replies = awaitAll(sent);
    for (size_t i = 0; i < elements.size(); ++i) {
        DBusMessage* attributes = replies[2 * i];
        DBusMessage* children = replies[2 * i + 1];
        result[i].attributes = attributesFrom(attributes);
        if (const auto named = namedElements(children))
            result[i].children = A11yAccess::children(elements[i], *addresses[i], *named);
        else if (children && dbus_message_is_error(children, DBUS_ERROR_UNKNOWN_METHOD))
            result[i].children = A11y::children(elements[i]); // an application without the call: one by one
    }
    for (DBusMessage* reply : replies)
        if (reply)
            dbus_message_unref(reply);
    return result;
}

std::optional<Element> A11y::parent(const Element& element)
{
    return onObject(element, [](AtspiAccessible* a) -> std::optional<Element> {
        GError* error = nullptr;
        AtspiAccessible* up = atspi_accessible_get_parent(a, &error);
        if (failed(error)) {
            if (up)
                g_object_unref(up);
            return std::nullopt;
        }
        return A11yAccess::wrap(up);
    });
}

std::optional<Element> A11y::childAtPoint(const Element& element, int x, int y)
{
    return onObject(element, [x, y](AtspiAccessible* a) {
        return withInterface(atspi_accessible_get_component_iface(a), [x, y](AtspiComponent* c) -> std::optional<Element> {
            GError* error = nullptr;
            AtspiAccessible* hit = atspi_component_get_accessible_at_point(c, x, y, ATSPI_COORD_TYPE_SCREEN, &error);
            if (failed(error)) {
                if (hit)
                    g_object_unref(hit);
                return std::nullopt;
            }
            return A11yAccess::wrap(hit);
        });
    });
}

namespace {

const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool setEnabled(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    call << statusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, requestTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

struct SwitchState {
    std::mutex lock;
    std::weak_ptr<const void> current;
};

SwitchState& switchState()
{
    static SwitchState state;
    return state;
}

} // namespace

std::optional<bool> TreeSwitch::isEnabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    call << statusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, requestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

TreeSwitch::Hold TreeSwitch::hold()
{
    SwitchState& state = switchState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (std::shared_ptr<const void> live = state.current.lock())
        return {live, false};
    // Off (or unreadable) and switched on by us: ours to switch back. Already on: someone else's
    // (a screen reader, the desktop), left as it is.
    const bool turnOn = isEnabled() == false && setEnabled(true);
    std::shared_ptr<const void> keep(new int(0), [turnOn](const int* p) {
        delete p;
        // Under the lock, so that a new hold never reads the status while it is being set back.
        std::lock_guard<std::mutex> guard(switchState().lock);
        if (turnOn)
            setEnabled(false);
    });
    state.current = keep;
    return {keep, turnOn};
}

} // namespace platform::accessibility
