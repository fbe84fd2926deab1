#pragma once
// What the On screen card's tests share: the card over a real store file in the test's data root and
// the real coordinator (its model and power scripted), scripted questions, a fixed recordings key for
// thumbnails and stored readings, pictures attached at a time in the call, and facts stored as a
// reading would store them.

#include "../card_fixture.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/onscreen/on_screen_card.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace onscreencardtest {

using namespace cardtest;
using nalto::ui::OnScreenCard;

inline AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    key.bytes.fill(7);
    return key;
}

class OnScreenCardFixture : public CardFixture<OnScreenCard> {
protected:
    Coordinator& start(const QByteArray& settings = "summariesEnabled=true\nuserName=Ana", Kind model = Kind::ready,
                       bool installed = true)
    {
        auto& c = makeWithDashboard(settings, model, installed);
        OnScreenCard::Environment env{c,
                                      c.recording(),
                                      c.work().passes(),
                                      c.edits(),
                                      *dashboard,
                                      *store,
                                      *defaults,
                                      previewer,
                                      [this](const std::shared_ptr<MeetingAttachment>& a) { shownInTranscript << a->id(); },
                                      &dialogs};
        env.key = [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); };
        env.developerCopy = true;
        show(std::make_unique<OnScreenCard>(std::move(env)));
        return c;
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
    QString readButtonHelp() const
    {
        auto* button = shown<QPushButton>(QStringLiteral("onScreenRead"));
        return button ? button->toolTip() : QString();
    }
    QWidget* factRow(int n) const { return shown(QStringLiteral("find-onscreen-%1").arg(n)); }
    QString factHtml(int n) const
    {
        QWidget* row = factRow(n);
        auto* label = row ? row->findChild<QLabel*>(QStringLiteral("onScreenFact")) : nullptr;
        return label ? label->text() : QString();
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
        meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
        meeting->setOnScreenGeneratedAt(at(700));
        save();
    }

    nalto::ui::AttachmentPreviewer previewer{nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }};
    QList<QUuid> shownInTranscript;
};

} // namespace onscreencardtest
