#pragma once
// The transcript pane over a real store file and the real recording coordinator, shown offscreen in a
// window of its own, with helpers to add meetings, find rows and turns, and send the mouse events a
// pointer would (positions in fractions of a pixel, time stamps that never make a double click).

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "platform/defaults/user_defaults.h"

#include "../../state/manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace transcripttest {

using namespace nalto::ui;

inline const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

inline QJsonObject turn(double start, const char* track, const char* speaker, const QString& text, double length = 4)
{
    return QJsonObject{{"start", start}, {"end", start + length}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storePath = testsupport::freshDir() + QStringLiteral("/t.store");
        library = mcptest::MeetingLibrary::open(storePath, now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }
    void TearDown() override
    {
        view.reset();
        coordinator.reset();
    }

    std::shared_ptr<MeetingSession> add(const char* key, const char* state, QJsonArray turns, QJsonObject extra = {})
    {
        QJsonObject m{{"key", key},      {"title", key},   {"state", state}, {"start", now.addDays(-1).toString(Qt::ISODate)},
                      {"seconds", 3600}, {"turns", turns}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            m.insert(it.key(), it.value());
        library->add(QJsonObject{{"meetings", QJsonArray{m}}});
        return library->meeting(library->id(key));
    }

    TranscriptView& show(const std::shared_ptr<MeetingSession>& meeting)
    {
        if (!view) {
            view = std::make_unique<TranscriptView>(TranscriptView::Environment{
                library->store(), coordinator.get(), &coordinator->recording(), &coordinator->edits(), &dashboard, &defaults,
                [this] { return AppSettings::userName(defaults); }, {}});
            view->resize(700, 500);
            view->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            view->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        view->setMeeting(meeting);
        view->list()->settle();
        return *view;
    }

    int rowOf(const RowID& id) const { return view->model()->rowOf(id); }
    std::shared_ptr<TranscriptSegment> turnAt(const std::shared_ptr<MeetingSession>& meeting, int index) const
    {
        return meeting->sortedSegments()[std::size_t(index)];
    }
    TurnId idOf(const std::shared_ptr<MeetingSession>& meeting, int index) const
    {
        return turnAt(meeting, index)->persistentId();
    }
    int turnRow(const TurnId& id) const { return rowOf(RowID::turnOf(id)); }
    // A point inside a turn's text, on its first line.
    QPointF textPoint(const TurnId& id, double dx = 4) const
    {
        const int row = turnRow(id);
        const QPointF origin = view->list()->textOrigin(row);
        return origin + QPointF(dx, 6);
    }

    // One mouse event as the window system would send it, through the application's filters.
    void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::NoButton)
    {
        timestamp += 1000; // far apart: Qt makes no double click of them
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        event.setTimestamp(timestamp);
        QSpontaneKeyEvent::setSpontaneous(&event); // as from the window system: presses give focus by policy
        QApplication::sendEvent(widget, &event);
    }
    void hover(QPointF at) { mouse(view->list(), QEvent::MouseMove, at); }
    void press(QWidget* widget, QPointF at) { mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void release(QWidget* widget, QPointF at) { mouse(widget, QEvent::MouseButtonRelease, at); }
    // What was queued after the release (the click's focus) has run.
    static void settle()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    QString storePath;
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<TranscriptView> view;
    quint64 timestamp = 1'000'000;
};

} // namespace transcripttest
