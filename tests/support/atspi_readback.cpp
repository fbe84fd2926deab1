#include "atspi_readback.h"

#include "platform/accessibility/a11y.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEvent>
#include <QStringList>
#include <QTest>
#include <QUuid>

#include <functional>
#include <future>

#include <unistd.h>

namespace testsupport {

namespace {

using platform::accessibility::A11y;
using platform::accessibility::Element;

void walk(const Element& element, std::vector<BusElement>& out, int depth)
{
    if (depth > 40)
        return;
    out.push_back({A11y::roleName(element).value_or(QString()), A11y::name(element).value_or(QString()),
                   A11y::states(element).value_or(QStringList()), A11y::description(element).value_or(QString()),
                   A11y::actions(element).value_or(QStringList())});
    for (const Element& child : A11y::children(element).value_or(std::vector<Element>{}))
        walk(child, out, depth + 1);
}

std::optional<std::vector<BusElement>> readOnce()
{
    for (const Element& application : A11y::applications()) {
        if (A11y::processId(application) != int(::getpid()))
            continue;
        std::vector<BusElement> tree;
        walk(application, tree, 0);
        // The application appears before its windows do.
        if (tree.size() > 1)
            return tree;
    }
    return std::nullopt;
}

// This process's name on the accessibility bus; none before it is there.
std::optional<QString> ownBusName()
{
    for (const Element& application : A11y::applications())
        if (A11y::processId(application) == int(::getpid()))
            return application.busName();
    return std::nullopt;
}

// The accessibility bus itself, for plain calls to an element by its path (the reads above go through
// the layer, which knows elements only as the bus hands them out).
class PathReader {
public:
    PathReader() : m_name(QStringLiteral("atspi-readback-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
        if (address.isValid())
            m_bus = QDBusConnection::connectToBus(address.value(), m_name);
    }
    ~PathReader() { QDBusConnection::disconnectFromBus(m_name); }

    bool connected() const { return m_bus && m_bus->isConnected(); }
    // Whether a call of the last walk went unanswered or was refused.
    bool failed() const { return m_failed; }

    void walk(const QString& service, const QString& path, std::vector<BusElement>& out, int depth)
    {
        if (depth > 40)
            return;
        BusElement element;
        const QDBusMessage role = call(service, path, QStringLiteral("GetRoleName"));
        m_failed = m_failed || role.type() != QDBusMessage::ReplyMessage;
        element.role = role.arguments().value(0).toString();
        const QDBusMessage name = m_bus->call(QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
                                                  << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name"));
        element.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
        // Two 32-bit words of state bits, numbered as AT-SPI numbers its states.
        const QList<QVariant> stateReply = call(service, path, QStringLiteral("GetState")).arguments();
        QList<uint> words;
        if (!stateReply.isEmpty() && stateReply.front().canConvert<QDBusArgument>())
            stateReply.front().value<QDBusArgument>() >> words;
        else if (!stateReply.isEmpty())
            for (const QVariant& word : stateReply.front().toList())
                words << word.toUInt();
        const auto has = [&](int bit) { return words.size() > bit / 32 && (words[bit / 32] >> (bit % 32)) & 1u; };
        for (const auto& [bit, state] : {std::pair{9, "expandable"}, std::pair{10, "expanded"}, std::pair{5, "collapsed"},
                                         std::pair{22, "selectable"}, std::pair{23, "selected"},
                                         std::pair{8, "enabled"}, std::pair{4, "checked"},
                                         std::pair{39, "default"}})
            if (has(bit))
                element.states << QString::fromLatin1(state);
        out.push_back(element);
        // An element just published may not answer yet: the read is then incomplete, and tried again.
        const QDBusMessage childrenReply = call(service, path, QStringLiteral("GetChildren"));
        const QList<QVariant> children = childrenReply.arguments();
        if (childrenReply.type() != QDBusMessage::ReplyMessage || children.isEmpty() ||
            !children.front().canConvert<QDBusArgument>()) {
            m_failed = true;
            return;
        }
        std::vector<std::pair<QString, QString>> references;
        const QDBusArgument list = children.front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            references.emplace_back(childService, childPath.path());
        }
        list.endArray();
        for (const auto& [childService, childPath] : references)
            walk(childService, childPath, out, depth + 1);
    }

private:
    QDBusMessage call(const QString& service, const QString& path, const QString& method)
    {
        return m_bus->call(
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.atspi.Accessible"), method));
    }

    QString m_name;
    std::optional<QDBusConnection> m_bus;
    bool m_failed = false;
};

// Reads on a worker until a read gives a tree or `timeoutMs` have passed, a tenth of a second between
// tries. This process answers the reads: its event loop runs while the worker asks.
std::optional<std::vector<BusElement>> readRetried(const std::function<std::optional<std::vector<BusElement>>()>& read,
                                                     int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Widgets a view let go of with deleteLater() are still its hidden children until their
        // deferred delete runs, which a test's processEvents() need not do: the read is of what stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::future<std::optional<std::vector<BusElement>>> once = std::async(std::launch::async, read);
        while (once.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (auto tree = once.get())
            return tree;
        QTest::qWait(100);
    }
    return std::nullopt;
}

} // namespace

void publishOwnTree()
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

std::optional<std::vector<BusElement>> ownBusTree(int timeoutMs)
{
    return readRetried(readOnce, timeoutMs);
}

std::optional<std::vector<BusElement>> ownBusSubtree(QObject* root, int timeoutMs)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(root);
    if (!interface)
        return std::nullopt;
    // The path Qt's bridge gives every element it publishes.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(interface));
    return readRetried(
        [path]() -> std::optional<std::vector<BusElement>> {
            const std::optional<QString> service = ownBusName();
            if (!service)
                return std::nullopt;
            PathReader reader;
            if (!reader.connected())
                return std::nullopt;
            std::vector<BusElement> tree;
            reader.walk(*service, path, tree, 0);
            if (reader.failed() || tree.empty() || tree.front().role.isEmpty())
                return std::nullopt;
            return tree;
        },
        timeoutMs);
}

QStringList busNames(const std::vector<BusElement>& tree, const QString& role)
{
    QStringList names;
    for (const BusElement& element : tree)
        if (element.role == role)
            names << element.name;
    return names;
}

} // namespace testsupport
