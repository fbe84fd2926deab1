// The app's cold start on a library of 10,000 meetings: from spawning the built `nalto` to its tray item
// registered with the watcher and its first icon served to a host, as a desktop's tray sees the app
// come up after login. It runs on a private session bus with the real StatusNotifierWatcher
// (status-notifier-watcher), this bench registered as the tray's host, and a private Xvfb display.
//
// Every start has a fresh copy of one data root, made once through the store's own API: 10,000 done
// meetings of 20 turns with summaries (a few with attached files), a meeting folder each, their audio
// gone by retention as a library of that age has it, and the settings of a returning user. The search
// index is left to the app, as after an update that rebuilds it: the heaviest start the index has
// (index_build_bench measures that build on its own). The app
// then runs all its start-up work on that root (the index's start, the last run's lock and scratch
// files, leftover attached files, recovery, retention), none of which may keep the item from showing.
//
// Goal: p50 under 300 ms over 10 starts; "p50_ms" and "p90_ms" are reported, and "work_ms", when the
// app's log said its start-up work was done (p50; polled, so coarse). Each start then ends as a
// session's logout ends it (SIGTERM) while the app still builds its search index over the library:
// "quit_p50_ms" and "quit_max_ms" time that, to the end of the process; goal: under 500 ms. NALTO_BENCH_MEETINGS makes the
// library smaller and NALTO_COLD_START_RUNS changes the number of starts (the smoke run in the test
// suite makes both small); NALTO_COLD_START_PROGRAM starts another build of the app instead.
#include "bench_env.h"
#include "main_thread_probe.h"
#include "meeting_library.h"
#include "nalto/files/data_directory.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using mcptest::MeetingLibrary;

namespace {

using orchestratorbench::runUntil;

constexpr char watcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char watcherPath[] = "/StatusNotifierWatcher";

// Hears the watcher announce each item that registers.
class ItemRegistrations : public QObject {
    Q_OBJECT
public:
    QStringList items;
signals:
    void heard();
public slots:
    void itemRegistered(const QString& service)
    {
        items.append(service);
        emit heard();
    }
};

// The private folders of one world (the bench's template or one start): the app reads its data from
// data/, its settings from config/ and keeps its single-instance socket in run/.
struct World {
    QString root;
    QString data() const { return root + "/data"; }
    QString config() const { return root + "/config"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", root + "/home");
        env.insert("NALTO_DATA_HOME", data());
        env.insert("XDG_DATA_HOME", root + "/share");
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_STATE_HOME", root + "/state");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        // The log goes to the file the bench reads, never to the journal.
        env.insert("QT_FORCE_STDERR_LOGGING", "1");
        env.insert("QT_MESSAGE_PATTERN", "%{time process} %{category}: %{message}");
        return env;
    }

    void makeFolders() const
    {
        for (const char* name : {"home", "data", "share", "config", "cache", "state", "run"})
            QDir().mkpath(root + "/" + name);
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Points this process's data root and settings at `world` while it lives.
class InWorld {
public:
    explicit InWorld(const World& world)
        : m_data(qgetenv("NALTO_DATA_HOME")), m_config(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("NALTO_DATA_HOME", world.data().toUtf8());
        qputenv("XDG_CONFIG_HOME", world.config().toUtf8());
    }
    ~InWorld()
    {
        qputenv("NALTO_DATA_HOME", m_data);
        qputenv("XDG_CONFIG_HOME", m_config);
    }
    InWorld(const InWorld&) = delete;
    InWorld& operator=(const InWorld&) = delete;

private:
    QByteArray m_data;
    QByteArray m_config;
};

// The library every start copies: made once per bench process. Empty on failure, with the reason in
// `error`.
struct Template {
    World world;
    QString error;
    int meetings = 0;
};

constexpr int turnsPerMeeting = 20;

Template makeTemplate(int count)
{
    QElapsedTimer took;
    took.start();
    Template made;
    made.world.root = testsupport::freshDir("template");
    made.world.makeFolders();
    made.meetings = count;
    const InWorld inside(made.world);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        auto library = MeetingLibrary::open(DataDirectory::storeURL(), now);
        // One meeting an hour, the newest an hour ago: the last dozen still within retention.
        library->addGenerated(count, now, turnsPerMeeting, [](int i) { return i % 100 == 0 ? 2 : 0; });
        for (int i = 0; i < count; ++i)
            if (const auto folder = DataDirectory::createSessionFolder(library->id(QString::number(i))); !folder) {
                made.error = "a meeting folder could not be made: " + folder.error().description();
                return made;
            }
        // The app's retention pass, its removal on this thread.
        auto plan = library->store().planRetention(now, DataDirectory::root());
        const auto marked = plan ? library->store().markAudioRemoved(
                                       plan->due, plan->removal.run([](const QUuid&) { return true; }), now)
                                 : SessionStore::Result<int>(brisko::fail(plan.error()));
        if (!marked) {
            made.error = "retention failed: " + marked.error().description();
            return made;
        }
    }
    platform::UserDefaults defaults;
    defaults.set("firstRunDone", true);
    defaults.set("setupShown", true);
    defaults.sync();
    std::fprintf(stderr, "cold_start_bench: a library of %d meetings made in %.1f s\n", count,
                 double(took.elapsed()) / 1000);
    return made;
}

// The watcher on the bench's bus with this process registered as the tray's host.
struct Tray {
    std::unique_ptr<QProcess> watcher;
    ItemRegistrations registrations;
    QString error;

    Tray()
    {
        if (QStandardPaths::findExecutable("status-notifier-watcher").isEmpty()) {
            error = "status-notifier-watcher is missing (haskell-status-notifier-item-utils)";
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        watcher = std::make_unique<QProcess>();
        watcher->setStandardErrorFile(testsupport::testRoot() + "/status-notifier-watcher.log");
        watcher->start("status-notifier-watcher", {});
        if (!watcher->waitForStarted()) {
            error = "status-notifier-watcher did not start";
            return;
        }
        const QString host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        bus.registerService(host);
        QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                           "RegisterStatusNotifierHost");
        call << host;
        // The watcher takes its name a moment before it serves its object: ask until it answers.
        const bool answered = runUntil(
            [&] { return bus.call(call).type() == QDBusMessage::ReplyMessage; }, 30'000);
        if (!answered) {
            error = "the watcher did not take the bench as its host";
            return;
        }
        bus.connect(watcherService, watcherPath, watcherService, "StatusNotifierItemRegistered", &registrations,
                    SLOT(itemRegistered(QString)));
    }

    ~Tray()
    {
        if (watcher) {
            watcher->terminate();
            watcher->waitForFinished(3000);
        }
    }
};

// How many pictures of the icon a Get of "IconPixmap" answered with (a(iiay)), counting only those
// with pixels.
int pictureCount(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariant value = reply.arguments().at(0).value<QDBusVariant>().variant();
    const auto argument = value.value<QDBusArgument>();
    int pictures = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width > 0 && height > 0 && bytes.size() == width * height * 4)
            ++pictures;
    }
    argument.endArray();
    return pictures;
}

struct Start {
    std::optional<double> shownMs; // the item registered and its icon served
    std::optional<double> workMs;  // the start-up work ended
    std::optional<double> quitMs;  // from SIGTERM to the end of the process
    QString error;
};

// Spawns the app in `world` and times it until the watcher has announced its item and the item has
// served its icon; then ends it (SIGTERM, as the session does at logout) and waits for it.
Start coldStart(Tray& tray, const World& world)
{
    Start start;
    const QString log = world.root + "/nalto.log";
    QProcess app;
    app.setProgram(QString::fromStdString(benchenv::text("NALTO_COLD_START_PROGRAM", NALTO_PROGRAM)));
    app.setProcessEnvironment(world.environment());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(log);
    tray.registrations.items.clear();

    QElapsedTimer clock;
    clock.start();
    app.start();
    if (!app.waitForStarted()) {
        start.error = "nalto did not start: " + app.errorString();
        return start;
    }
    const QString item = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(app.processId());
    const auto isOurs = [&](const QString& service) { return service.contains(item); };
    const auto ours = [&] {
        return std::any_of(tray.registrations.items.cbegin(), tray.registrations.items.cend(), isOurs);
    };
    if (!runUntil(ours, 30'000)) {
        start.error = "the watcher never announced the item";
    } else {
        // Ask as a host asks once it hears of an item; the service may carry the item's path.
        QString service = *std::find_if(tray.registrations.items.cbegin(), tray.registrations.items.cend(), isOurs);
        QString path = QStringLiteral("/StatusNotifierItem");
        if (const qsizetype slash = service.indexOf(u'/'); slash > 0) {
            path = service.mid(slash);
            service.truncate(slash);
        }
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
        QDBusPendingCallWatcher pending(QDBusConnection::sessionBus().asyncCall(get, 30'000));
        runUntil([&] { return pending.isFinished(); }, 31'000);
        if (pictureCount(pending.reply()) > 0)
            start.shownMs = double(clock.nsecsElapsed()) / 1e6;
        else
            start.error = "the item served no icon: " + pending.reply().errorMessage();
    }
    // The start-up work's end as the app logs it (a coarse moment: the log is polled, each look
    // reading only what was added since the last).
    QFile logFile(log);
    QByteArray logged;
    const auto workEnded = [&] {
        if (!logFile.isOpen() && !logFile.open(QIODevice::ReadOnly))
            return false;
        logged += logFile.readAll();
        return logged.contains("Start-up work done");
    };
    if (runUntil(workEnded, 10'000))
        start.workMs = double(clock.nsecsElapsed()) / 1e6;

    QElapsedTimer quitting;
    quitting.start();
    app.terminate();
    if (app.waitForFinished(20'000)) {
        start.quitMs = double(quitting.nsecsElapsed()) / 1e6;
    } else {
        app.kill();
        app.waitForFinished(5'000);
    }
    return start;
}

void ColdStart(benchmark::State& state)
{
    static Template library = makeTemplate(benchenv::number("NALTO_BENCH_MEETINGS", 10'000));
    if (!library.error.isEmpty()) {
        state.SkipWithError(qPrintable("the library: " + library.error));
        return;
    }
    static Tray tray;
    if (!tray.error.isEmpty()) {
        state.SkipWithError(qPrintable(tray.error));
        return;
    }
    std::vector<double> shown;
    std::vector<double> work;
    std::vector<double> quits;
    for (auto _ : state) {
        World world{testsupport::freshDir("start")};
        QDir().rmdir(world.root);
        if (!benchenv::runQuietly({"cp", "-a", library.world.root.toStdString(), world.root.toStdString()})) {
            state.SkipWithError("the library could not be copied");
            return;
        }
        const Start start = coldStart(tray, world);
        if (!start.shownMs) {
            state.SkipWithError(qPrintable(start.error + " (log: " + world.root + "/nalto.log)"));
            return;
        }
        state.SetIterationTime(*start.shownMs / 1000);
        shown.push_back(*start.shownMs);
        if (start.workMs)
            work.push_back(*start.workMs);
        if (!start.quitMs) {
            state.SkipWithError(qPrintable("the app did not end within 20 s of SIGTERM (log: " + world.root + "/nalto.log)"));
            return;
        }
        quits.push_back(*start.quitMs);
        if (qEnvironmentVariableIsEmpty("NALTO_KEEP_TEST_ROOT"))
            QDir(world.root).removeRecursively();
    }
    state.counters["p50_ms"] = benchenv::percentile(shown, 0.5);
    state.counters["p90_ms"] = benchenv::percentile(shown, 0.9);
    state.counters["work_ms"] = benchenv::percentile(work, 0.5);
    state.counters["quit_p50_ms"] = benchenv::percentile(quits, 0.5);
    state.counters["quit_max_ms"] = quits.empty() ? 0.0 : *std::max_element(quits.begin(), quits.end());
    state.counters["meetings"] = library.meetings;
}
BENCHMARK(ColdStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchenv::number("NALTO_COLD_START_RUNS", 10));

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    int result = 1;
    if (!testsupport::sessionBus().ready) {
        std::fprintf(stderr, "cold_start_bench: no bus: %s\n", qPrintable(testsupport::sessionBus().message));
    } else if (!testsupport::display().ready) {
        std::fprintf(stderr, "cold_start_bench: no display: %s\n", qPrintable(testsupport::display().message));
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        result = 0;
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}

#include "cold_start_bench.moc"
