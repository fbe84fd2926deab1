#include "nalto/selftest/ax_probes.h"

#include "nalto/capture/audio_process.h"
#include "nalto/capture/meeting_app.h"
#include "nalto/selftest/tap_self_test.h"

#include "platform/text/unicode_text.h"

#include <QThread>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace TapSelfTest {

namespace AI = AccessibilityInspector;

namespace {

const QString defaultApp = QStringLiteral("zoom");

// The elements whose full attributes the dump lists, by the bus's role names: tab groups, outlines,
// rows, groups and lists.
const QSet<QString>& listedRoles()
{
    static const QSet<QString> roles{
        QStringLiteral("page tab list"),                                   // tab groups
        QStringLiteral("tree"),          QStringLiteral("tree table"),     // outlines
        QStringLiteral("table row"),     QStringLiteral("tree item"),      // rows
        QStringLiteral("panel"),         QStringLiteral("grouping"),       // groups
        QStringLiteral("list"),          QStringLiteral("list box"),       // lists
    };
    return roles;
}

constexpr int dumpNodes = 60000;
constexpr int dumpDepth = 60;
constexpr int watchNodes = 5000;
constexpr auto watchPause = std::chrono::milliseconds(250);
constexpr int chainLength = 25;
constexpr int textLimit = 150;
constexpr int textsWritten = 8;

QString hintText(const std::optional<QString>& hint)
{
    return hint ? *hint : QStringLiteral("*");
}

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

int writeAxReport(const AxReport& report, const QString& path)
{
    return writeReport(report.lines.join(u'\n') + (report.finalLineFeed ? QStringLiteral("\n") : QString()), path,
                       report.status);
}

// Runs a test on a worker over the accessibility bus and writes its report.
int runOverBus(const QString& path, const std::function<AxReport(AccessibilityTree& tree)>& test)
{
    return runOffMainThread([&path, &test] {
        AtspiTree tree;
        return writeAxReport(test(tree), path);
    });
}

std::optional<QString> argument(const QStringList& arguments, qsizetype at)
{
    return at < arguments.size() ? std::optional<QString>(arguments[at]) : std::nullopt;
}

} // namespace

AccessibilityTree::Hold publishForRun(AccessibilityTree& tree, const std::vector<AI::App>& apps)
{
    AccessibilityTree::Hold hold = tree.publishFullTrees();
    if (hold.turnedOn)
        for (const AI::App& app : apps)
            if (AI::applicationElement(tree, app, hold))
                break;
    return hold;
}

QSet<QString> watchReading(AccessibilityTree& tree, const AI::App& app)
{
    QSet<QString> set;
    for (const AI::RoleText& element : AI::texts(tree, app, watchNodes))
        set.insert(element.role + QStringLiteral(": ") + element.text);
    return set;
}

AI::App appIdentifiedBy(const QString& identifier, std::function<QString(int pid)> identityOf)
{
    if (!identityOf)
        identityOf = [](int pid) { return processIdentity(pid); };
    return {identifier, [identifier, identityOf](int pid) { return belongsTo(identityOf(pid), identifier); }};
}

QStringList watchStart(const QSet<QString>& current, const QString& stamp)
{
    QStringList lines{QStringLiteral("[%1] initial %2 described elements:").arg(stamp).arg(current.size())};
    for (const QString& element : sorted(current))
        lines << QStringLiteral("    ") + element;
    return lines;
}

QStringList watchChanges(const QSet<QString>& previous, const QSet<QString>& current, const QString& stamp)
{
    QStringList lines;
    for (const QString& gone : sorted(previous - current))
        lines << QStringLiteral("[%1] - %2").arg(stamp, gone);
    for (const QString& added : sorted(current - previous))
        lines << QStringLiteral("[%1] + %2").arg(stamp, added);
    return lines;
}

std::optional<size_t> chooseWindow(const std::vector<HitWindow>& windows, const std::optional<QString>& hint)
{
    std::optional<size_t> chosen;
    double largest = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (hint && !windows[i].title.contains(*hint, Qt::CaseInsensitive))
            continue;
        const double area = windows[i].frame ? windows[i].frame->width() * windows[i].frame->height() : 0;
        if (!chosen || area > largest) {
            chosen = i;
            largest = area;
        }
    }
    return chosen;
}

QPointF gridPoint(const QRectF& frame, int column, int row, int columns, int rows)
{
    return {frame.x() + (column + 0.5) * frame.width() / columns, frame.y() + (row + 0.5) * frame.height() / rows};
}

AxReport runAxDump(AccessibilityTree& tree, const AI::App& app)
{
    AxReport report;
    report.lines << QStringLiteral("AX dump ") + reportTime() + QStringLiteral(" of ") + app.identifier;
    const bool trusted = tree.trusted();
    report.lines << QStringLiteral("Accessibility trusted: ") + boolText(trusted);
    if (!trusted) {
        report.status = 1;
        return report;
    }
    const AccessibilityTree::Hold publishing = publishForRun(tree, {app});
    report.lines << AI::dump(tree, app, dumpNodes, dumpDepth);
    report.lines << QString() << QStringLiteral("=== full attributes of tiles, lists and rows ===");
    report.lines << AI::describeRoles(tree, listedRoles(), app);
    return report;
}

AxReport runAxWatch(AccessibilityTree& tree, const AI::App& app, double seconds)
{
    AxReport report;
    if (!tree.trusted()) {
        report.lines << QStringLiteral("Accessibility not trusted");
        report.status = 1;
        return report;
    }
    const AccessibilityTree::Hold publishing = publishForRun(tree, {app});
    report.lines << QStringLiteral("AX watch ") + reportTime() + QStringLiteral(" of ") + app.identifier +
                        QStringLiteral(" for ") + numberText(seconds) + QStringLiteral("s");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    QSet<QString> previous;
    int polls = 0;
    while (seconds > std::chrono::duration<double>(Clock::now() - start).count()) {
        const QSet<QString> current = watchReading(tree, app);
        const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        report.lines << (polls == 0 ? watchStart(current, stamp) : watchChanges(previous, current, stamp));
        previous = current;
        ++polls;
        QThread::msleep(static_cast<unsigned long>(watchPause.count()));
    }
    report.lines << QStringLiteral("Polls: %1").arg(polls);
    return report;
}

AxReport runAxHit(AccessibilityTree& tree, const AI::App& app, const std::optional<QString>& hint, int columns,
                  int rows)
{
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    AxReport report;
    report.lines << QStringLiteral("AX hit-test ") + reportTime() + u' ' + app.identifier + QStringLiteral(" hint=") +
                        hintText(hint) + QStringLiteral(" grid %1x%2").arg(columns).arg(rows);
    const auto failed = [&report](const QString& line) {
        report.lines << line;
        report.status = 1;
        report.finalLineFeed = false;
        return report;
    };
    std::optional<AI::Application> application;
    if (tree.trusted())
        application = AI::applicationElement(tree, app);
    if (!application)
        return failed(QStringLiteral("Accessibility not trusted or app not running"));

    const std::vector<AI::Element> windowElements = AI::windows(tree, application->element);
    std::vector<HitWindow> windows;
    for (const AI::Element& window : windowElements)
        windows.push_back({AI::stringAttribute(tree, AI::TextAttribute::title, window).value_or(QString()),
                           AI::frame(tree, window)});
    const std::optional<size_t> chosen = chooseWindow(windows, hint);
    if (!chosen || !windows[*chosen].frame)
        return failed(QStringLiteral("No window matching ") + hintText(hint));
    const AI::Element& window = windowElements[*chosen];
    const QRectF frame = *windows[*chosen].frame;
    report.lines << QStringLiteral("Window: ") + windows[*chosen].title + QStringLiteral(" @") + wholeText(frame.x()) +
                        u',' + wholeText(frame.y()) + u' ' + wholeText(frame.width()) + u'x' + wholeText(frame.height());

    QSet<AI::Element> seen;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QPointF point = gridPoint(frame, column, row, columns, rows);
            const QString at = wholeText(point.x()) + u',' + wholeText(point.y());
            const std::optional<AI::Element> hit = AI::elementAt(tree, window, point);
            if (!hit) {
                report.lines << u'(' + at + QStringLiteral("): nothing");
                continue;
            }
            if (seen.contains(*hit))
                continue;
            seen.insert(*hit);
            report.lines << QStringLiteral("== hit at (") + at + u')';

            std::vector<AI::Element> chain;
            AI::Element current = *hit;
            while (chain.size() < chainLength) {
                chain.push_back(current);
                if (AI::hasRole(tree, current, AI::Role::window))
                    break;
                const std::optional<AI::Element> up = AI::parent(tree, current);
                if (!up)
                    break;
                current = *up;
            }
            for (size_t j = 0; j < chain.size(); ++j) {
                const QString line = AI::Node::read(tree, chain[chain.size() - 1 - j], 0).line();
                report.lines << QString(static_cast<qsizetype>(2 * j), u' ') +
                                    platform::text::trimmedHorizontally(line, platform::text::Blanks::spaceAndTab)
                                        .toString();
            }
            QStringList texts;
            int count = 0;
            AI::collectText(tree, *hit, 0, count, textLimit, texts);
            if (!texts.isEmpty())
                report.lines << QStringLiteral("   texts under hit: ") + texts.mid(0, textsWritten).join(QStringLiteral(" | "));
        }
    }
    return report;
}

std::optional<int> axDumpIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--ax-dump"));
    if (!rest)
        return std::nullopt;
    const AI::App app = appIdentifiedBy(argument(*rest, 0).value_or(defaultApp));
    return runOverBus(reportLocation(QStringLiteral("ax-dump.txt")),
                      [&app](AccessibilityTree& tree) { return runAxDump(tree, app); });
}

std::optional<int> axWatchIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--ax-watch"));
    if (!rest)
        return std::nullopt;
    const double seconds = strictNumber(argument(*rest, 0).value_or(QString())).value_or(60.0);
    const AI::App app = appIdentifiedBy(argument(*rest, 1).value_or(defaultApp));
    return runOverBus(reportLocation(QStringLiteral("ax-watch.txt")),
                      [&app, seconds](AccessibilityTree& tree) { return runAxWatch(tree, app, seconds); });
}

std::optional<int> axHitIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--ax-hit"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const AI::App app = appIdentifiedBy(rest->at(0));
    // An empty hint (the shell's "" to reach the grid's counts) is no hint.
    std::optional<QString> hint = argument(*rest, 1);
    if (hint && hint->isEmpty())
        hint.reset();
    const int columns = strictInteger(argument(*rest, 2).value_or(QString())).value_or(6);
    const int rows = strictInteger(argument(*rest, 3).value_or(QString())).value_or(4);
    return runOverBus(reportLocation(QStringLiteral("ax-hit.txt")), [&](AccessibilityTree& tree) {
        return runAxHit(tree, app, hint, columns, rows);
    });
}

} // namespace TapSelfTest
