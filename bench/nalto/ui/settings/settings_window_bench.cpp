// The settings window on a private Xvfb display (xcb), over a real dashboard state and diagnostics hub
// with a few reports waiting:
//   FirstPaint: the window made, shown at General and painted on the display, in a process that has
//     drawn a window before (as the app has when settings are opened: fonts and style loaded). Goal:
//     ≤ 150 ms.
//   PageSwitch: a tab picked (the state's page written, the tab and the height changed at once, no
//     animation) to the next painted frame. Goal: ≤ 16 ms.
//   SetupFirstPaint: the setup window made at welcome (the app's icon from the icon theme), shown and
//     painted, in a process that has drawn a window before. Goal: ≤ 100 ms.
//   NoticesFirstPaint: the notices sheet made over the notices the build wrote, shown and painted.
//     Goal: ≤ 100 ms.
//   WhatsNewFirstPaint: the What's New sheet over a changelog of 200 sections (all in the range), made,
//     shown and painted. Goal: ≤ 100 ms.
// Later settings pages add their screens here.

#include "brisko/diagnostics/diagnostics.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/state_clock.h"
#include "nalto/ui/settings/settings_window.h"
#include "nalto/ui/settings/settings_info_page.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/ui/settings/third_party_component.h"
#include "nalto/ui/settings/whats_new_sheet.h"
#include "nalto/system/first_run.h"
#include "platform/defaults/user_defaults.h"

#include "services.h"
#include "test_env.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using nalto::ui::SettingsPage;
using nalto::ui::SettingsWindow;

class FixedClock final : public nalto::ui::StateClock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 10), QTime(13, 0), Qt::UTC); }
    std::unique_ptr<nalto::ui::PendingCall> after(std::chrono::milliseconds, std::function<void()>) override
    {
        return nullptr;
    }
};

struct Fixture {
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + QStringLiteral("/Nalto.conf")};
    FixedClock clock;
    nalto::ui::DashboardState dashboard{
        {defaults, clock, QStringLiteral("1.4.0"), [] {}, std::nullopt, std::nullopt}};
    brisko::diagnostics::Diagnostics hub{{QUrl(QStringLiteral("https://127.0.0.1/")),
                                          folder.path() + QStringLiteral("/Diagnostics"), QStringLiteral("diagnostics"),
                                          QStringLiteral("1.4.0"), false, QStringLiteral("app.nalto")},
                                         defaults};

    SetupState setup{defaults};

    std::unique_ptr<SettingsWindow> makeWindow()
    {
        nalto::ui::SettingsEnvironment environment{dashboard};
        environment.diagnostics = &hub;
        environment.resizeDuration = std::chrono::milliseconds(0);
        return std::make_unique<SettingsWindow>(std::move(environment));
    }
};

Fixture& fixture()
{
    static Fixture* made = new Fixture;
    return *made;
}

// Shows the window and waits until the display has drawn it.
void showPainted(QWidget& window)
{
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    window.repaint();
    QApplication::sync();
}

void FirstPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    {
        QLabel warm(QStringLiteral("Nalto"));
        showPainted(warm);
    }
    for (auto _ : state) {
        f.dashboard.setSettingsPage(SettingsPage::general);
        const auto start = Clock::now();
        std::unique_ptr<SettingsWindow> window = f.makeWindow();
        showPainted(*window);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void PageSwitch(benchmark::State& state)
{
    Fixture& f = fixture();
    f.dashboard.setSettingsPage(SettingsPage::general);
    std::unique_ptr<SettingsWindow> window = f.makeWindow();
    showPainted(*window);
    int next = 0;
    for (auto _ : state) {
        next = (next + 1) % window->tabs()->count();
        const auto start = Clock::now();
        window->tabs()->tabBar()->setCurrentIndex(next);
        window->repaint();
        QApplication::sync();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (window->height() != SettingsWindow::heightFor(SettingsPage(next)))
            state.SkipWithError("the window did not take the page's height");
    }
}
BENCHMARK(PageSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);

void SetupFirstPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    {
        QLabel warm(QStringLiteral("Nalto"));
        showPainted(warm);
    }
    for (auto _ : state) {
        f.setup.setStep(FirstRun::Step::welcome);
        const auto start = Clock::now();
        auto window = std::make_unique<nalto::ui::SetupView>(nalto::ui::SetupEnvironment{f.setup});
        showPainted(*window);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(SetupFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void NoticesFirstPaint(benchmark::State& state)
{
    {
        QLabel warm(QStringLiteral("Nalto"));
        showPainted(warm);
    }
    using nalto::ui::ThirdPartyComponent;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto sheet = std::make_unique<nalto::ui::ThirdPartyNoticesSheet>(
            ThirdPartyComponent::paragraphs(ThirdPartyComponent::noticesText()), nullptr);
        showPainted(*sheet);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (sheet->paragraphs().size() < 50)
            state.SkipWithError("the build's notices are missing");
        sheet.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(NoticesFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void WhatsNewFirstPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    {
        QLabel warm(QStringLiteral("Nalto"));
        showPainted(warm);
    }
    std::vector<nalto::ui::ChangelogSection> changelog;
    for (int i = 200; i > 0; --i)
        changelog.push_back({QStringLiteral("1.%1.0").arg(i), QDateTime(QDate(2026, 1, 1).addDays(i), QTime(10, 0), Qt::UTC),
                             {QStringLiteral("**Faster** search with `Ctrl+F`, see [the guide](https://nalto.app/guide)"),
                              QStringLiteral("Summaries name the speakers they quote"),
                              QStringLiteral("# 1 fix: recordings keep going when the headset changes")}});
    nalto::ui::ChangelogLook look;
    look.versionLabel = QStringLiteral("1.200.0");
    for (auto _ : state) {
        const auto start = Clock::now();
        auto sheet = std::make_unique<nalto::ui::WhatsNewSheet>(
            nalto::ui::WhatsNewRange{QStringLiteral("1.0.0"), QStringLiteral("1.200.0")}, f.dashboard, changelog,
            look, nullptr);
        showPainted(*sheet);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (sheet->changelogView()->sections().size() != 200)
            state.SkipWithError("the sheet did not list the 200 sections");
        sheet.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(WhatsNewFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    if (!testsupport::display().ready) {
        std::fprintf(stderr, "settings_window_bench: no display: %s\n", qPrintable(testsupport::display().message));
        testsupport::tearDownPrivateEnvironment();
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto* app = new QApplication(argc, argv);
    // The icon the build installs into the icon theme, where the installed app finds it.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral(NALTO_ICON_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &fixture();
    delete app;
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return 0;
}
