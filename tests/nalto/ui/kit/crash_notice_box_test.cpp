// The crash notice as the user sees it, on the test's display: what it says and its buttons, answered
// with Return.

#include "nalto/ui/kit/crash_notice_box.h"

#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace nalto::ui;
using Answer = CrashNotice::Answer;

TEST(CrashNoticeBox, AnswersReturnWithSend)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        if (testsupport::inCi())
            FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    QStringList texts;
    // Answers once the box is up and modal, looked for at each turn of its event loop.
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&answer, &texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answer.stop();
        texts << box->text() << box->informativeText();
        for (QAbstractButton* button : box->buttons())
            texts << button->text();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
    answer.start();
    EXPECT_EQ(showCrashNotice(3), Answer::send);
    ASSERT_GE(texts.size(), 5);
    EXPECT_EQ(texts[0], "Nalto had 3 problems since it last ran");
    EXPECT_EQ(texts[1], CrashNotice::informativeText());
    QStringList buttons = texts.mid(2);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Always Send", "Don't Send", "Send"}));
}

} // namespace
