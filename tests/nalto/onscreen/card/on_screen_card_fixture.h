#pragma once
// What the On screen card's tests share: the card over a real store file in the test's data root and
// the real coordinator (its model and power scripted), scripted questions, a fixed recordings key for
// thumbnails and stored readings, pictures attached at a time in the call, and facts stored as a
// reading would store them.

#include "../../dashboard/manual_state_clock.h"
#include "../../sessions/orchestrator_fixture.h"
#include "nalto/dashboard/dashboard_state.h"
#include "nalto/dashboard/dialogs.h"
#include "nalto/detail/attachment_previewer.h"
#include "nalto/onscreen/card/on_screen_card.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace onscreencardtest {

using namespace orchestratortest;
using nalto::onscreen::OnScreenCard;

class AnsweringDialogs : public nalto::dashboard::Dialogs {
public:
    void confirm(const nalto::dashboard::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::dashboard::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    bool yes = false;
    QStringList asked;
};

inline AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    key.bytes.fill(7);
    return key;
}

class OnScreenCardFixture : public OrchestratorFixture {
protected:
    void TearDown() override
    {
        card.reset();
        dashboard.reset();
        OrchestratorFixture::TearDown();
    }

    Coordinator& start(const QByteArray& settings = "summariesEnabled=true\nuserName=Ana", Kind model = Kind::ready,
                       bool installed = true)
    {
        card.reset();
        dashboard.reset();
        auto& c = make(settings, model, installed);
        dashboard = std::make_unique<nalto::dashboard::DashboardState>(nalto::dashboard::DashboardState::Environment{
            *defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt});
        OnScreenCard::Environment env{c,
                                      *dashboard,
                                      *store,
                                      *defaults,
                                      previewer,
                                      [this](const std::shared_ptr<MeetingAttachment>& a) { shownInTranscript << a->id(); },
                                      &dialogs};
        env.key = [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); };
        env.developerCopy = true;
        card = std::make_unique<OnScreenCard>(std::move(env));
        card->resize(640, 600);
        card->show();
        return c;
    }

    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        for (T* w : card->findChildren<T*>(name))
            if (w->isVisibleTo(card.get()))
                return w;
        return nullptr;
    }
    QString statusText() const
    {
        auto* label = shown<QLabel>(QStringLiteral("onScreenStatus"));
        return label ? label->text() : QString();
    }
    QString readButtonText() const
    {
        auto* button = shown<QPushButton>(QStringLiteral("onScreenRead"));
        return button ? button->text() : QString();
    }
    bool readButtonEnabled() const
    {
        auto* button = shown<QPushButton>(QStringLiteral("onScreenRead"));
        return button && button->isEnabled();
    }
    QWidget* factRow(int n) const { return shown(QStringLiteral("find-onscreen-%1").arg(n)); }
    QString factHtml(int n) const
    {
        QWidget* row = factRow(n);
        auto* label = row ? row->findChild<QLabel*>(QStringLiteral("onScreenFact")) : nullptr;
        return label ? label->text() : QString();
    }
    void click(const QString& name)
    {
        auto* button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << qPrintable(name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // An attachment at `offset` seconds (none: no time), its thumbnail sealed when given.
    std::shared_ptr<MeetingAttachment> attach(const std::shared_ptr<MeetingSession>& meeting, std::optional<double> offset,
                                              const QString& name, std::optional<QByteArray> thumbnail = {})
    {
        auto a = attachSlide(meeting, offset.value_or(0), meeting->startedAt().addSecs(qint64(offset.value_or(0))),
                             {QStringLiteral("Slide")}, testKey());
        a->setFileName(name);
        a->setOffset(offset);
        if (thumbnail) {
            auto sealed = AudioSeal::seal(*thumbnail, testKey(), 65536);
            EXPECT_TRUE(SA::writeSealed(*sealed,
                                        SA::fileURL(a->id(), meeting->id(), DataDirectory::attachmentsURL(),
                                                    SA::FileRole::Thumb),
                                        true)
                            .ok());
        }
        save();
        return a;
    }

    // Stores the facts as the reading would: current for the meeting's attachments.
    void storeFacts(const std::shared_ptr<MeetingSession>& meeting, const QString& text)
    {
        meeting->setOnScreenMarkdown(text);
        meeting->setOnScreenFingerprint(SessionStore::onScreenFingerprint(*meeting));
        meeting->setOnScreenGeneratedAt(at(700));
        save();
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC)};
    AnsweringDialogs dialogs;
    nalto::detail::AttachmentPreviewer previewer{nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }};
    QList<QUuid> shownInTranscript;
    std::unique_ptr<nalto::dashboard::DashboardState> dashboard;
    std::unique_ptr<OnScreenCard> card;
};

} // namespace onscreencardtest
