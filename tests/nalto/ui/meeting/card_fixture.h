#pragma once
// What the tests of the meeting page's cards share: the real coordinator over a store file in the
// test's data root, the dashboard state on a manual clock, dialogs that answer as the test says and
// remember what they asked, and the widget of a name the card shows now, found and clicked.

#include "../state/manual_state_clock.h"
#include "../../sessions/orchestrator/orchestrator_fixture.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace cardtest {

using namespace orchestratortest;

class AnsweringDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    bool yes = false;
    QStringList asked;
};

template <typename Card>
class CardFixture : public OrchestratorFixture {
protected:
    void TearDown() override
    {
        card.reset();
        dashboard.reset();
        OrchestratorFixture::TearDown();
    }

    // The coordinator with these settings and model, and a dashboard state for the card to read.
    Coordinator& makeWithDashboard(const QByteArray& settings, Kind model, bool installed)
    {
        card.reset();
        dashboard.reset();
        auto& c = make(settings, model, installed);
        dashboard = std::make_unique<nalto::ui::DashboardState>(nalto::ui::DashboardState::Environment{
            *defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt});
        return c;
    }

    // Shows the card at the width of the page's column.
    void show(std::unique_ptr<Card> made)
    {
        card = std::move(made);
        card->resize(640, 600);
        card->show();
    }

    // The widget of that name the card shows now (drawn-over ones are hidden until they go).
    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        for (T* w : card->template findChildren<T*>(name))
            if (w->isVisibleTo(card.get()))
                return w;
        return nullptr;
    }
    void click(const QString& name)
    {
        auto* button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << qPrintable(name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC)};
    AnsweringDialogs dialogs;
    std::unique_ptr<nalto::ui::DashboardState> dashboard;
    std::unique_ptr<Card> card;
};

} // namespace cardtest
