#pragma once
// What the accessibility benchmarks share: the fixture app playing Zoom on the private display, found on
// the bus by its executable's name, and the questions the inspector asks of each element, asked of
// libatspi directly, so that a benchmark can set the inspector's reads beside the bare ones on one tree
// in one run.

#include "nalto/speakers/accessibility_reads.h"
#include "platform/accessibility/a11y.h"
#include "platform/process/process_info.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace atspibench {

// The fixture, known by its executable's name (finding apps by their identity is the tests' part).
inline const AccessibilityInspector::App zoom{QStringLiteral("zoom"), [](int pid) {
                                                 const auto path = platform::process::executablePath(pid);
                                                 return path && QFileInfo(*path).fileName() == u"zoom";
                                             }};

// The seconds a call takes on a thread of its own (the bus refuses the main thread).
template <typename F>
double secondsOf(F call)
{
    const auto start = std::chrono::steady_clock::now();
    std::async(std::launch::async, call).get();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void dropError(GError*& error)
{
    g_clear_error(&error);
}

inline QString takeText(gchar* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// The Text interface's text, else the Value interface's number: the value the inspector reads.
inline void askValue(AtspiAccessible* element)
{
    GError* error = nullptr;
    if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
        g_free(atspi_text_get_text(text, 0, -1, &error));
        dropError(error);
        g_object_unref(text);
    } else if (AtspiValue* value = atspi_accessible_get_value_iface(element)) {
        atspi_value_get_current_value(value, &error);
        dropError(error);
        g_object_unref(value);
    }
}

// What the reports' node line asks of an element: role, attributes, name, description, value, extents.
inline void askNode(AtspiAccessible* element)
{
    GError* error = nullptr;
    g_free(atspi_accessible_get_role_name(element, &error));
    dropError(error);
    if (GHashTable* attributes = atspi_accessible_get_attributes(element, &error))
        g_hash_table_unref(attributes);
    dropError(error);
    g_free(atspi_accessible_get_name(element, &error));
    dropError(error);
    g_free(atspi_accessible_get_description(element, &error));
    dropError(error);
    askValue(element);
    if (AtspiComponent* component = atspi_accessible_get_component_iface(element)) {
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error));
        dropError(error);
        g_object_unref(component);
    }
}

// What the texts of a tree ask of an element: role, name, description, value.
inline void askTexts(AtspiAccessible* element)
{
    GError* error = nullptr;
    g_free(atspi_accessible_get_role_name(element, &error));
    dropError(error);
    g_free(atspi_accessible_get_name(element, &error));
    dropError(error);
    g_free(atspi_accessible_get_description(element, &error));
    dropError(error);
    askValue(element);
}

// Walks the element's subtree asking `ask` of each element; the number of elements visited.
template <typename Ask>
int bareWalk(AtspiAccessible* element, Ask ask)
{
    ask(element);
    int visited = 1;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(element, &error);
    dropError(error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, &error);
        dropError(error);
        if (child) {
            visited += bareWalk(child, ask);
            g_object_unref(child);
        }
    }
    return visited;
}

// The fixture's application on the bus (a reference the caller lets go), or none.
inline AtspiAccessible* bareApplication()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && zoom.owns(static_cast<int>(atspi_accessible_get_process_id(app, nullptr))))
            found = app;
        else if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// Walks every window of the fixture asking `ask` of each element; the number of elements visited.
template <typename Ask>
int bareWindowWalk(Ask ask)
{
    AtspiAccessible* app = bareApplication();
    if (!app)
        return 0;
    int visited = 0;
    GError* error = nullptr;
    const int windows = atspi_accessible_get_child_count(app, &error);
    dropError(error);
    for (int i = 0; i < windows; ++i)
        if (AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr)) {
            g_free(atspi_accessible_get_role_name(window, nullptr));
            visited += bareWalk(window, ask);
            g_object_unref(window);
        }
    g_object_unref(app);
    return visited;
}

// The fixture app showing `window`, running for as long as the object lives. `ready()` once its window
// is on the bus, its elements made (Qt makes each when first asked for: one walk first, so that no
// measurement pays for that).
class FixtureApp {
public:
    explicit FixtureApp(const QJsonObject& window)
    {
        const QDir dir(testsupport::freshDir());
        QFile::copy(NALTO_ATSPI_FIXTURE, dir.filePath("zoom"));
        QFile description(dir.filePath("tree.json"));
        description.open(QIODevice::WriteOnly);
        description.write(QJsonDocument(window).toJson());
        description.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); // Qt reads the bus's status only at start
        m_process.setProcessEnvironment(env);
        m_process.start(dir.filePath("zoom"), {description.fileName()});
        m_process.waitForReadyRead(30000);
        AtspiTree tree;
        for (int tries = 0; tries < 200 && !m_ready; ++tries) {
            m_ready = std::async(std::launch::async, [&] {
                          return AccessibilityInspector::dump(tree, zoom, 1, 0).value(0);
                      }).get() == u"zoom: 1 windows";
            if (!m_ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::async(std::launch::async, [&] { return AccessibilityInspector::dump(tree, zoom, 60000, 60); }).get();
    }
    ~FixtureApp()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    FixtureApp(const FixtureApp&) = delete;
    FixtureApp& operator=(const FixtureApp&) = delete;
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// A benchmark program's whole run: the private display and accessibility bus, the trees kept published
// throughout (so every walk finds the same registered app), the fixture app showing `window`, then the
// registered benchmarks. Ends 1, saying why, when any of it is missing.
inline int runBenchmarks(const char* program, int argc, char** argv, QJsonObject (*window)())
{
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    int result = 1;
    if (!testsupport::display().ready || !testsupport::atspi().ready) {
        std::fprintf(stderr, "%s: no display or accessibility bus: %s%s\n", program,
                     qPrintable(testsupport::display().message), qPrintable(testsupport::atspi().message));
    } else {
        const auto hold = std::async(std::launch::async, [] { return platform::accessibility::TreeSwitch::hold(); }).get();
        const FixtureApp fixture(window());
        if (fixture.ready()) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            result = 0;
        } else {
            std::fprintf(stderr, "%s: the fixture window did not come up on the bus\n", program);
        }
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}

} // namespace atspibench
