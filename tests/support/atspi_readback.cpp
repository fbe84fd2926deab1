#include "atspi_readback.h"

#include "platform/accessibility/a11y.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>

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
                   A11y::states(element).value_or(QStringList())});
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

} // namespace

void publishOwnTree()
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

std::optional<std::vector<BusElement>> ownBusTree(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // This process answers the reads: its event loop runs while a worker asks.
        std::future<std::optional<std::vector<BusElement>>> read = std::async(std::launch::async, readOnce);
        while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (auto tree = read.get())
            return tree;
        QTest::qWait(100);
    }
    return std::nullopt;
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
