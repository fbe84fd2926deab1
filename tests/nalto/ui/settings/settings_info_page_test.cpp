// The Info page offscreen over a real dashboard state and setup state: the version line, "Show Setup
// Again" choosing the setup's step, the lists opening by a click on their title, the notices split
// into paragraphs; and the acknowledgements checked against what the built app really links.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/settings_info_page.h"
#include "nalto/ui/settings/third_party_component.h"
#include "nalto/system/first_run.h"

#include "../state/manual_state_clock.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>

#include <set>

using FirstRun::Step;
using nalto::ui::DashboardState;
using nalto::ui::InfoPageEnvironment;
using nalto::ui::SettingsInfoPage;
using nalto::ui::ThirdPartyComponent;

namespace {

class InfoPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + QStringLiteral("/Nalto.conf"));
        DashboardState::Environment environment{*defaults, clock, QStringLiteral("1.2.0"), [] {}, std::nullopt,
                                                std::nullopt};
        state = std::make_unique<DashboardState>(std::move(environment));
        setup = std::make_unique<SetupState>(*defaults);
    }

    std::unique_ptr<SettingsInfoPage> makePage(std::optional<QString> label = QStringLiteral("1.2.0"))
    {
        InfoPageEnvironment environment{*state};
        environment.setup = setup.get();
        environment.isSignedIn = [this] { return signedIn; };
        environment.openSetupWindow = [this] { ++setupOpened; };
        environment.versionLabel = std::move(label);
        environment.author = QStringLiteral("The Nalto developers");
        environment.contact = QStringLiteral("hello@nalto.app");
        environment.openUrl = [this](const QUrl& url) { opened << url; };
        environment.animation = std::chrono::milliseconds(0);
        environment.noticesPath = noticesPath;
        return std::make_unique<SettingsInfoPage>(std::move(environment));
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<SetupState> setup;
    bool signedIn = false;
    int setupOpened = 0;
    QList<QUrl> opened;
    QString noticesPath = ThirdPartyComponent::noticesPath;
};

} // namespace

TEST_F(InfoPageTest, TheVersionLineCarriesTheBuildLabel)
{
    EXPECT_EQ(SettingsInfoPage::versionLine(QStringLiteral("1.2.0")), QStringLiteral("Version 1.2.0"));
    EXPECT_EQ(SettingsInfoPage::versionLine(QStringLiteral("1.2.0+dev")), QStringLiteral("Version 1.2.0+dev"));
    auto page = makePage(QStringLiteral("1.2.0+dev"));
    ASSERT_NE(page->versionLabel(), nullptr);
    EXPECT_EQ(page->versionLabel()->text(), QStringLiteral("Version 1.2.0+dev"));
    EXPECT_TRUE(page->versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(makePage(std::nullopt)->versionLabel(), nullptr);
}

TEST_F(InfoPageTest, TheOwlShowsWhereNoIconThemeHasIt)
{
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("app.nalto")).isNull()) << "the app's icon is installed here";
    auto page = makePage();
    const QLabel* owl = nullptr;
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (label->accessibleName() == u"Nalto" && !label->pixmap().isNull())
            owl = label;
    ASSERT_TRUE(owl);
    EXPECT_EQ(owl->pixmap().deviceIndependentSize().toSize(), QSize(64, 64));
}

TEST_F(InfoPageTest, ShowSetupAgainOpensAtTheFirstUnfinishedStepAndKeepsTheRecord)
{
    struct Case {
        std::set<Step> finished;
        bool signedIn;
        Step shownBefore;
        Step expected;
    };
    const std::vector<Case> cases{
        {{}, false, Step::welcome, Step::welcome},
        {{Step::welcome}, true, Step::welcome, Step::choices},
        {{Step::welcome, Step::signIn, Step::choices, Step::diagnostics, Step::ready}, false, Step::ready, Step::welcome},
        // The wizard already open at another step: moved, and raised again.
        {{Step::welcome}, false, Step::diagnostics, Step::signIn},
    };
    for (const Case& c : cases) {
        FirstRun::saveFinishedSteps(*defaults, c.finished);
        setup->setStep(c.shownBefore);
        signedIn = c.signedIn;
        setupOpened = 0;
        auto page = makePage();
        QTest::mouseClick(page->showSetupButton(), Qt::LeftButton);
        EXPECT_EQ(setup->step(), c.expected);
        EXPECT_EQ(setupOpened, 1);
        EXPECT_EQ(FirstRun::finishedSteps(*defaults), c.finished);
    }
}

TEST_F(InfoPageTest, AClickOnTheTitleOpensAndClosesTheList)
{
    auto page = makePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    auto* models = page->modelsList();
    EXPECT_FALSE(models->isExpanded());
    EXPECT_EQ(models->content(), nullptr);
    EXPECT_EQ(models->titleButton()->text(), QStringLiteral("Models"));
    // Far right on the title's row, away from the arrow and the text.
    const QRect row = models->titleButton()->rect();
    QTest::mouseClick(models->titleButton(), Qt::LeftButton, {}, QPoint(row.width() - 5, row.height() / 2));
    EXPECT_TRUE(models->isExpanded());
    ASSERT_NE(models->content(), nullptr);
    EXPECT_TRUE(models->content()->isVisible());
    EXPECT_EQ(page->thirdPartyRows().size(), ThirdPartyComponent::models().size());
    QTest::mouseClick(models->titleButton(), Qt::LeftButton);
    EXPECT_FALSE(models->isExpanded());
    EXPECT_FALSE(models->content()->isVisible());
    EXPECT_FALSE(page->softwareList()->isExpanded());
    EXPECT_FALSE(page->changelogList()->isExpanded());
}

TEST_F(InfoPageTest, LinksOpenOnlyWebAndMailAddresses)
{
    auto page = makePage();
    emit page->contactLink()->linkActivated(QStringLiteral("mailto:hello@nalto.app"));
    SettingsInfoPage::openLink(QUrl(QStringLiteral("file:///etc/passwd")), [this](const QUrl& url) { opened << url; });
    SettingsInfoPage::openLink(QUrl(QStringLiteral("https://www.qt.io/")), [this](const QUrl& url) { opened << url; });
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:hello@nalto.app")), QUrl(QStringLiteral("https://www.qt.io/"))}));
}

TEST(NoticeParagraphs, SplitAtEveryBlankLineExactly)
{
    EXPECT_EQ(ThirdPartyComponent::paragraphs(QStringLiteral("a\n\n\nb")), (QStringList{"a", "\nb"}));
    EXPECT_EQ(ThirdPartyComponent::paragraphs(QStringLiteral("a\nb")), (QStringList{"a\nb"}));
    EXPECT_EQ(ThirdPartyComponent::paragraphs(QStringLiteral("a\n\n\n\nb")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(ThirdPartyComponent::paragraphs(std::nullopt), (QStringList{QString()}));
}

TEST_F(InfoPageTest, AMissingNoticesResourceOpensOneEmptyParagraph)
{
    noticesPath = testsupport::freshDir() + QStringLiteral("/missing.md");
    auto page = makePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QTest::mouseClick(page->softwareList()->titleButton(), Qt::LeftButton);
    ASSERT_NE(page->noticesButton(), nullptr);
    EXPECT_EQ(page->noticesButton()->text(), QStringLiteral("Show Licenses and Notices\u2026"));
    // Below the page's first screen: pressed as a screen reader would.
    page->noticesButton()->click();
    ASSERT_NE(page->noticesSheet(), nullptr);
    EXPECT_EQ(page->noticesSheet()->paragraphs(), QStringList{QString()});
    EXPECT_EQ(page->noticesSheet()->size(), QSize(640, 560));
    EXPECT_EQ(page->noticesSheet()->titleLabel()->text(), QStringLiteral("Licenses and Notices"));
    page->noticesSheet()->doneButton()->click();
}

TEST_F(InfoPageTest, TheBuiltNoticesOpenAsOneBlockPerParagraph)
{
    auto page = makePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->showNotices();
    ASSERT_NE(page->noticesSheet(), nullptr);
    const QStringList paragraphs = page->noticesSheet()->paragraphs();
    ASSERT_GT(paragraphs.size(), 50);
    EXPECT_EQ(paragraphs.front(), QStringLiteral("# Third-Party Notices"));
    EXPECT_EQ(page->noticesSheet()->textView()->document()->blockCount(), paragraphs.size());
    EXPECT_TRUE(page->noticesSheet()->textView()->isReadOnly());
}

// --- The acknowledgements against the build.

namespace {

// The runtimes every C++ program of this toolchain loads; not third-party components of the app.
const QSet<QString> runtimePackages{QStringLiteral("libc6"), QStringLiteral("libstdc++6"), QStringLiteral("libgcc-s1")};

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The Debian packages that own the files, asked of dpkg at once; the merged /usr is tried both ways.
QHash<QString, QString> owningPackages(const QStringList& paths)
{
    QHash<QString, QStringList> candidates;
    QStringList asked;
    for (const QString& path : paths) {
        const QString real = QFileInfo(path).canonicalFilePath();
        QStringList forms{path, real, QString(real).replace(QStringLiteral("/usr/lib/"), QStringLiteral("/lib/"))};
        forms.removeDuplicates();
        candidates.insert(path, forms);
        asked << forms;
    }
    asked.removeDuplicates();
    QHash<QString, QString> owners; // file as dpkg knows it → package
    for (const QString& line : run(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + asked).split(u'\n')) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            owners.insert(line.mid(colon + 2).trimmed(), line.left(colon).section(u':', 0, 0).trimmed());
    }
    QHash<QString, QString> packages;
    for (const QString& path : paths)
        for (const QString& form : candidates.value(path))
            if (owners.contains(form)) {
                packages.insert(path, owners.value(form));
                break;
            }
    return packages;
}

// The libraries the app and its own shared libraries name as needed, with the paths they load from.
QSet<QString> linkedPackages(QStringList* unowned)
{
    const QString binary = QStringLiteral(NALTO_APP_BINARY);
    QHash<QString, QString> paths;
    static const QRegularExpression mapped(QStringLiteral(R"(^\s*(\S+) => (\S+) )"));
    for (const QString& line : run(QStringLiteral("ldd"), {binary}).split(u'\n'))
        if (const auto match = mapped.match(line); match.hasMatch())
            paths.insert(match.captured(1), match.captured(2));
    QStringList objects{binary};
    for (const QString& path : paths)
        if (path.startsWith(QFileInfo(binary).absolutePath().section(u'/', 0, -2)))
            objects << path;
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[(.+)\])"));
    QStringList loaded;
    for (const QString& object : objects)
        for (const QString& line : run(QStringLiteral("readelf"), {QStringLiteral("-d"), object}).split(u'\n'))
            if (const auto match = needed.match(line); match.hasMatch()) {
                const QString path = paths.value(match.captured(1));
                if (!path.isEmpty() && !objects.contains(path))
                    loaded << path;
            }
    loaded.removeDuplicates();
    const QHash<QString, QString> owners = owningPackages(loaded);
    QSet<QString> packages;
    for (const QString& path : loaded) {
        if (owners.contains(path))
            packages.insert(owners.value(path));
        else
            *unowned << path;
    }
    return packages - runtimePackages;
}

QStringList unlisted(const QSet<QString>& packages, const std::vector<ThirdPartyComponent>& rows)
{
    QStringList missing;
    for (const QString& package : packages) {
        const bool listed = std::any_of(rows.begin(), rows.end(),
                                        [&](const ThirdPartyComponent& row) { return row.packages.contains(package); });
        if (!listed)
            missing << package;
    }
    missing.sort();
    return missing;
}

} // namespace

TEST(Acknowledgements, EveryPackageTheAppLinksHasARowAndANotice)
{
    if (!QFileInfo::exists(QStringLiteral(NALTO_APP_BINARY)))
        GTEST_SKIP() << "the app is not built";
    QStringList unowned;
    const QSet<QString> packages = linkedPackages(&unowned);
    ASSERT_GT(packages.size(), 10) << "ldd, readelf or dpkg gave nothing";
    EXPECT_TRUE(packages.contains(QStringLiteral("libqt6core6")));
    EXPECT_EQ(unowned, QStringList()) << "libraries no package owns";
    const auto& software = ThirdPartyComponent::software();
    EXPECT_EQ(unlisted(packages, software), QStringList());

    // A component left out of the manifest is found.
    std::vector<ThirdPartyComponent> withoutQt;
    std::copy_if(software.begin(), software.end(), std::back_inserter(withoutQt),
                 [](const ThirdPartyComponent& row) { return row.name != u"Qt"; });
    EXPECT_TRUE(unlisted(packages, withoutQt).contains(QStringLiteral("libqt6core6")));

    // A notice for each row, the fetched sources' included.
    const QString notices = ThirdPartyComponent::noticesText().value_or(QString());
    for (const auto* table : {&software, &ThirdPartyComponent::models()})
        for (const ThirdPartyComponent& row : *table)
            EXPECT_TRUE(notices.contains(QStringLiteral("\n\n## ") + row.name + QStringLiteral("\n\n"))) << qPrintable(row.name);
    for (const char* fetched : {"SQLite", "whisper.cpp", "llama.cpp", "ggml"})
        EXPECT_TRUE(std::any_of(software.begin(), software.end(),
                                [&](const ThirdPartyComponent& row) { return row.name == QLatin1String(fetched); }))
            << fetched;
    EXPECT_TRUE(notices.contains(QStringLiteral("May you do good and not evil")));
}

TEST(Acknowledgements, EveryRowLinksOverHttps)
{
    for (const auto* table : {&ThirdPartyComponent::software(), &ThirdPartyComponent::models()})
        for (const ThirdPartyComponent& row : *table) {
            const QUrl url(row.url);
            EXPECT_EQ(url.scheme(), QStringLiteral("https")) << qPrintable(row.name);
            EXPECT_FALSE(url.host().isEmpty()) << qPrintable(row.name);
            EXPECT_FALSE(row.holder.isEmpty()) << qPrintable(row.name);
            EXPECT_FALSE(row.license.isEmpty()) << qPrintable(row.name);
        }
    EXPECT_GE(ThirdPartyComponent::models().size(), 10u);
}
