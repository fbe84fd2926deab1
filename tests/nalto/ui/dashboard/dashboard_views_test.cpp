#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/symbol_icons.h"

#include "../state/manual_state_clock.h"
#include "platform/defaults/user_defaults.h"
#include "queued_work.h"
#include "services.h"
#include "test_env.h"
#include "view_shots.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace std::chrono_literals;

namespace {

using Views = OnDisplay;

// A stand-in for the menu-bar panel: a column of rows the toast lies over.
class Panel : public QWidget {
public:
    Panel()
    {
        resize(360, 220);
        auto* column = new QVBoxLayout(this);
        for (const char* row : {"Standup", "Design review", "1:1 with Anna", "Budget planning"})
            column->addWidget(new QLabel(QString::fromUtf8(row), this));
        column->addStretch();
    }
};

class ToastTest : public Views {
protected:
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    DashboardState state{{defaults, clock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
};

TEST_F(ToastTest, ShowsTheCopiedTextAboveThePanelsBottomEdge)
{
    Panel panel;
    auto* toast = new CopiedToast(state, &panel);
    showAndWait(panel);
    EXPECT_FALSE(toast->isVisible());

    state.showCopied(QStringLiteral("Message"));
    EXPECT_EQ(toast->label(), QStringLiteral("Message copied"));
    EXPECT_TRUE(toast->isVisible());
    QTRY_VERIFY(toast->isSettled());
    const QRect capsule = toast->geometry();
    // Centred, its capsule 12 px above the bottom edge (the shadow may reach below that).
    EXPECT_NEAR(capsule.center().x(), panel.width() / 2, 1);
    EXPECT_LT(capsule.bottom(), panel.height());
    EXPECT_GE(capsule.bottom(), panel.height() - CopiedToast::bottomMargin);
    saveScreenshot(panel, QStringLiteral("copied-toast-over-panel"));

    // A newer text replaces it at once.
    state.showCopied(QStringLiteral("Link"));
    EXPECT_EQ(toast->label(), QStringLiteral("Link copied"));
}

TEST_F(ToastTest, LeavesNothingOverThePanelOnceCleared)
{
    Panel panel;
    auto* toast = new CopiedToast(state, &panel);
    showAndWait(panel);
    const QImage before = panel.grab().toImage();

    state.showCopied(QStringLiteral("Summary"));
    QTRY_VERIFY(toast->isSettled());
    EXPECT_NE(panel.grab().toImage(), before);

    clock.advance(1500ms);
    QTRY_VERIFY(toast->isSettled() && !toast->isVisible());
    EXPECT_TRUE(toast->label().isEmpty());
    EXPECT_EQ(panel.grab().toImage(), before);
}

TEST_F(ToastTest, FollowsAResizedHost)
{
    Panel panel;
    auto* toast = new CopiedToast(state, &panel);
    showAndWait(panel);
    state.showCopied(QStringLiteral("Transcript"));
    QTRY_VERIFY(toast->isSettled());
    panel.resize(500, 300);
    QTRY_COMPARE(panel.height(), 300);
    EXPECT_NEAR(toast->geometry().center().x(), 250, 1);
    EXPECT_GE(toast->geometry().bottom(), 300 - CopiedToast::bottomMargin);
}

TEST_F(Views, BannerAndCardNoticeWithALongMessage)
{
    QWidget card;
    card.resize(420, 10);
    auto* column = new QVBoxLayout(&card);
    auto* bannerActions = new QPushButton(QStringLiteral("Open Settings"));
    auto* banner = new Banner(QStringLiteral("exclamationmark.triangle.fill"), QColor(0xE6, 0x9A, 0x00),
                              QStringLiteral("Summaries are off while the computer runs on battery."), bannerActions);
    column->addWidget(banner);
    auto* why = new QPushButton(QStringLiteral("Why?"));
    why->setFlat(true);
    const QString longMessage = QStringLiteral(
        "Speakers are not named for this meeting because the meeting app's window could not be read while "
        "it was recorded; turn on accessibility for Nalto to name them next time.");
    auto* notice = new CardNotice(QStringLiteral("info.circle"), QColor(0x3B, 0x82, 0xF6), longMessage, why);
    column->addWidget(notice);
    column->addWidget(new CardNotice(QStringLiteral("info.circle"), QColor(0x3B, 0x82, 0xF6),
                                     QStringLiteral("No actions here.")));
    column->addStretch();
    showAndWait(card);
    card.adjustSize();

    // The long message wraps over several lines, whole, beside the control on its first line. The
    // layouts settle through posted requests: wait for the wrap, then for what it queued.
    const QFontMetrics metrics(notice->messageLabel()->font());
    (void)QTest::qWaitFor([&] { return notice->messageLabel()->height() > 2 * metrics.lineSpacing(); }, 20000);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_GT(notice->messageLabel()->height(), 2 * metrics.lineSpacing());
    EXPECT_EQ(notice->message(), longMessage);
    EXPECT_LE(std::abs(why->geometry().top() - notice->messageLabel()->geometry().top()), metrics.height());
    EXPECT_LE(notice->geometry().right(), card.width());
    EXPECT_EQ(banner->message(), QStringLiteral("Summaries are off while the computer runs on battery."));
    saveScreenshot(card, QStringLiteral("banner-and-card-notice"));
}

TEST(SymbolTable, DrawsEverySymbolInItsTint)
{
    const QColor tint(0x20, 0xA0, 0x40);
    for (const char* symbol : {"checkmark", "info.circle", "exclamationmark.triangle",
                               "exclamationmark.triangle.fill", "xmark", "calendar"}) {
        SCOPED_TRACE(symbol);
        ASSERT_TRUE(hasSymbol(QString::fromUtf8(symbol)));
        const QImage image = symbolPixmap(QString::fromUtf8(symbol), tint, 16, 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Edge pixels lose a little precision to premultiplied alpha.
                if (pixel.alpha() < 192)
                    continue;
                ++drawn;
                EXPECT_NEAR(pixel.red(), tint.red(), 2);
                EXPECT_NEAR(pixel.green(), tint.green(), 2);
                EXPECT_NEAR(pixel.blue(), tint.blue(), 2);
            }
        EXPECT_GT(drawn, 20);
    }
    EXPECT_FALSE(hasSymbol(QStringLiteral("owl.fill")));
    EXPECT_TRUE(symbolPixmap(QStringLiteral("owl.fill"), tint, 16).isNull());
}

} // namespace
