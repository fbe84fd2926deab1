#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/meeting/page/speakers_card.h"

#include "base/log.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/files/audio_seal.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_people.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/speakers/person_names.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"
#include "nalto/ui/meeting/transcript/transcript_player.h"
#include "platform/posix/user_account.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

// Names in the file browser's order (digits by value, case ignored), equal ones as they came.
void sortNames(QStringList& names)
{
    const QCollator collator = AppSettings::fileBrowserCollator();
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

// A menu item's title shown as written: "&" is no mnemonic.
QString menuTitle(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Named or merged: the row stands for other labels than its own name.
bool renamed(const SpeakerRenames::Speaker& speaker)
{
    return speaker.labels != QStringList{speaker.displayName};
}

QIcon symbolIcon(const QString& symbol, const QColor& tint, int size, qreal ratio)
{
    return QIcon(ui::symbolPixmap(symbol, tint, size, ratio));
}

} // namespace

QString speakerDetailLine(const SpeakerRenames::Speaker& speaker)
{
    QStringList parts{formatDuration(speaker.talkTime), speaker.turns == 1 ? QStringLiteral("1 turn")
                                                                            : QStringLiteral("%1 turns").arg(speaker.turns)};
    if (renamed(speaker))
        parts << QStringLiteral("was ") + speaker.labels.join(QStringLiteral(" + "));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QStringList suggestedSpeakerNames(const MeetingSession& meeting, const QString& fullUserName)
{
    QSet<QString> taken{personNameKey(fullUserName)};
    const QMap<QString, QString> names = meeting.speakerNames();
    for (const QString& name : names)
        taken.insert(personNameKey(name));
    QStringList result;
    for (const QString& candidate : displayNames(meeting.attendeeNames(), meeting.participantNames()))
        if (!taken.contains(personNameKey(candidate)))
            result << candidate;
    sortNames(result);
    return result;
}

QString voiceSampleID(const QStringList& labels)
{
    return QStringLiteral("speaker:") + labels.join(QLatin1Char('+'));
}

QStringList mergeTargets(const std::vector<SpeakerRenames::Speaker>& speakers, const QString& displayName)
{
    QStringList targets;
    for (const auto& speaker : speakers)
        if (speaker.displayName != displayName)
            targets << speaker.displayName;
    sortNames(targets);
    return targets;
}

std::optional<QByteArray> loadVoiceSample(const QUuid& meeting, const QString& label, const SessionAudio::KeyProvider& key)
{
    const QString path = SessionAudio::voiceSampleURL(meeting, label);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const auto failed = [](const QString& why) {
        qCCritical(Log::storage(), "Opening the voice sample failed: %s", qUtf8Printable(why));
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    const QByteArray sealed = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    if (!key)
        return failed(KeyError::missing().description());
    const auto k = key();
    if (!k)
        return failed(k.error().description());
    auto plain = AudioSeal::open(sealed, *k);
    if (!plain)
        return failed(plain.error().description());
    return std::move(*plain);
}

SpeakersCard::SpeakersCard(Environment environment, QWidget* parent)
    : Card(QStringLiteral("Speakers"), QStringLiteral("person.2"), new QWidget, nullptr, parent),
      m_env(std::move(environment))
{
    setObjectName(QStringLiteral("speakersCard"));
    setAccessibleName(QStringLiteral("Speakers"));
    m_column = new QVBoxLayout(content());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(&m_env.orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        using F = SessionOrchestrator::Field;
        if (field == F::revision)
            refresh();
    });
    connect(&m_env.recording, &MeetingRecorder::changed, this, [this](MeetingRecorder::Field field) {
        using F = MeetingRecorder::Field;
        if (field == F::currentSession || field == F::speakersNeedAccessibility)
            refresh();
    });
    connect(&m_env.work, &AfterCallWork::changed, this, [this](AfterCallWork::Field field) {
        if (field == AfterCallWork::Field::reprocessNotes)
            refresh();
    });
    connect(&m_env.player, &ui::TranscriptPlayer::playingChanged, this, &SpeakersCard::refresh);
    refresh();
}

void SpeakersCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    m_meeting = meeting;
    refresh();
}

bool SpeakersCard::trusted() const
{
    return m_env.accessibilityTrusted ? m_env.accessibilityTrusted() : true;
}

void SpeakersCard::refresh()
{
    // The old body goes once control is back in the event loop: a menu of it may be the caller.
    if (m_body) {
        m_body->hide();
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = nullptr;
    m_accessibilityNotice = nullptr;
    m_reprocessNotice = nullptr;
    m_speakers.clear();
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    setVisible(!gone);
    if (gone)
        return;

    m_body = new QWidget(content());
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);
    const MeetingSession& meeting = *m_meeting;
    const MeetingRecorder& recording = m_env.recording;

    // 1. Speakers can't be named without Accessibility access: only for the meeting being recorded.
    const auto& current = recording.currentSession();
    if (current && current->id() == meeting.id() && recording.speakersNeedAccessibility() && !trusted()) {
        QWidget* actions = ui::permissionActions(PermissionHelp::accessibility, [this] {
            if (m_env.openAccessibilitySettings)
                m_env.openAccessibilitySettings();
            else
                openSettings(PermissionHelp::accessibility);
        });
        m_accessibilityNotice = new ui::CardNotice(
            QStringLiteral("person.2.slash"), ui::orangeColor(palette()),
            QStringLiteral("Speakers won't be named: Nalto doesn't have Accessibility access."), actions, m_body);
        m_accessibilityNotice->setObjectName(QStringLiteral("accessibilityNotice"));
        column->addWidget(m_accessibilityNotice);
    }

    // 2. The note about the speakers' names left after processing the meeting again (the page shows
    // a failed run's note with the meeting's processing state).
    if (const auto note = m_env.work.reprocessNotes().constFind(meeting.id());
        note != m_env.work.reprocessNotes().cend() && !AfterCallWork::isFailedRunNote(*note)) {
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
        connect(dismiss, &QPushButton::clicked, this, [this, meeting = m_meeting] {
            m_env.edits.dismissReprocessNote(meeting);
        });
        m_reprocessNotice = new ui::CardNotice(QStringLiteral("info.circle"),
                                                      ui::inkColor(palette(), ui::Ink::secondary),
                                                      *note, dismiss, m_body);
        m_reprocessNotice->setObjectName(QStringLiteral("reprocessNotice"));
        column->addWidget(m_reprocessNotice);
    }

    const std::vector<MergedSegment> segments = SessionReads::mergedSegments(meeting);
    m_speakers = SpeakerRenames::speakers(segments, meeting.speakerNames());

    // 3. Why the list is empty.
    if (m_speakers.empty()) {
        const SessionState state = meeting.state();
        QStringList people;
        if (state == SessionState::recording && !meeting.participantNames().isEmpty())
            people = MeetingGroups::people(
                meeting.attendeeNames(), meeting.participantNames(), {},
                {m_env.work.environment().fullUserName ? m_env.work.environment().fullUserName() : platform::posix::fullUserName(),
                 AppSettings::userName(m_env.defaults)});
        auto* empty = new QWidget(m_body);
        empty->setObjectName(QStringLiteral("emptySpeakers"));
        auto* lines = new QVBoxLayout(empty);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        if (!people.isEmpty()) {
            lines->addWidget(ui::cardTextLabel(QStringLiteral("In the call: ") + people.join(QStringLiteral(", ")), callout,
                                       ui::Ink::primary, empty));
            lines->addWidget(ui::cardTextLabel(QStringLiteral("Who spoke, and for how long, once the transcript is ready."),
                                       caption, ui::Ink::secondary, empty));
        } else {
            lines->addWidget(ui::cardTextLabel(state == SessionState::done
                                           ? QStringLiteral("Only your side was heard.")
                                           : QStringLiteral("Available once the transcript is ready."),
                                       callout, ui::Ink::secondary, empty));
        }
        column->addWidget(empty);
    }

    // 4. One row per speaker.
    for (const auto& speaker : m_speakers)
        column->addWidget(makeRow(speaker, segments));
    m_column->addWidget(m_body);
}

QWidget* SpeakersCard::makeRow(const SpeakerRenames::Speaker& speaker, const std::vector<MergedSegment>& segments)
{
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("speaker:") + speaker.displayName);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    // The sample button, while the audio and the label's sample file are there.
    const auto turn = m_meeting->hasAudio() ? SpeakerRenames::longestTurn(speaker.labels, segments) : std::nullopt;
    if (turn && QFileInfo::exists(SessionAudio::voiceSampleURL(m_meeting->id(), turn->speaker))) {
        const QString id = voiceSampleID(speaker.labels);
        const bool playing = m_env.player.playingID() == id;
        auto* play = new QToolButton(row);
        play->setObjectName(QStringLiteral("play"));
        play->setAutoRaise(true);
        const int size = QFontMetrics(ui::largerFont(font(), 3, QFont::Normal)).height();
        play->setIconSize(QSize(size, size));
        play->setIcon(playing ? symbolIcon(QStringLiteral("stop.circle.fill"), ui::accentColor(palette()), size,
                                           devicePixelRatioF())
                              : symbolIcon(QStringLiteral("play.circle.fill"),
                                           ui::inkColor(palette(), ui::Ink::secondary), size,
                                           devicePixelRatioF()));
        const QString help = playing ? QStringLiteral("Stop")
                                     : QStringLiteral("Hear a sample of ") + speaker.displayName + QStringLiteral("'s voice");
        play->setToolTip(help);
        play->setAccessibleName(help);
        connect(play, &QToolButton::clicked, this,
                [this, id, meeting = m_meeting->id(), label = turn->speaker] {
                    const SessionAudio::KeyProvider key = m_env.work.environment().openingKey;
                    m_env.player.toggle(id, [meeting, label, key]()
                                                -> brisko::Result<std::optional<QByteArray>, QString> {
                        return loadVoiceSample(meeting, label, key);
                    });
                });
        line->addWidget(play);
    }

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    auto* name = ui::cardTextLabel(speaker.displayName, callout, ui::Ink::primary, row);
    name->setObjectName(QStringLiteral("name"));
    names->addWidget(name);
    auto* detail = ui::cardTextLabel(speakerDetailLine(speaker), caption, ui::Ink::secondary, row);
    detail->setObjectName(QStringLiteral("detail"));
    names->addWidget(detail);
    line->addLayout(names, 1);

    auto* renameButton = new QToolButton(row);
    renameButton->setObjectName(QStringLiteral("rename"));
    renameButton->setAutoRaise(true);
    renameButton->setPopupMode(QToolButton::InstantPopup);
    renameButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    const int iconSize = QFontMetrics(callout).height();
    renameButton->setIconSize(QSize(iconSize, iconSize));
    renameButton->setIcon(symbolIcon(QStringLiteral("pencil"), ui::inkColor(palette(), ui::Ink::secondary),
                                     iconSize, devicePixelRatioF()));
    renameButton->setToolTip(QStringLiteral("Rename or merge this speaker"));
    renameButton->setAccessibleName(QStringLiteral("Rename or merge this speaker"));
    fillMenu(renameButton, speaker);
    line->addWidget(renameButton, 0, Qt::AlignVCenter);
    return row;
}

void SpeakersCard::fillMenu(QToolButton* button, const SpeakerRenames::Speaker& speaker)
{
    auto* menu = new QMenu(button);
    const QStringList labels = speaker.labels;
    const QString fullName = m_env.work.environment().fullUserName
                                 ? m_env.work.environment().fullUserName()
                                 : platform::posix::fullUserName();
    const QStringList suggested = suggestedSpeakerNames(*m_meeting, fullName);
    for (const QString& name : suggested)
        connect(menu->addAction(menuTitle(name)), &QAction::triggered, this, [this, labels, name] { rename(labels, name); });
    if (!suggested.isEmpty())
        menu->addSeparator();
    if (const QStringList targets = mergeTargets(m_speakers, speaker.displayName); !targets.isEmpty()) {
        QMenu* merge = menu->addMenu(QStringLiteral("Merge into"));
        for (const QString& target : targets)
            connect(merge->addAction(menuTitle(target)), &QAction::triggered, this,
                    [this, labels, target] { rename(labels, target); });
    }
    connect(menu->addAction(QStringLiteral("Other name…")), &QAction::triggered, this,
            [this, speaker] { askName(speaker); });
    if (renamed(speaker)) {
        menu->addSeparator();
        const QString title = labels.size() == 1
                                  ? QStringLiteral("Use \"") + labels.front() + QStringLiteral("\" again")
                                  : QStringLiteral("Split into ") + labels.join(QStringLiteral(", "));
        connect(menu->addAction(menuTitle(title)), &QAction::triggered, this,
                [this, labels] { rename(labels, std::nullopt); });
    }
    button->setMenu(menu);
}

void SpeakersCard::rename(const QStringList& labels, const std::optional<QString>& name)
{
    if (m_meeting && m_meeting->isLive())
        m_env.edits.renameSpeaker(labels, name, m_meeting);
}

void SpeakersCard::askName(const SpeakerRenames::Speaker& speaker)
{
    static ui::MessageBoxDialogs messageBoxes;
    ui::Dialogs& dialogs = m_env.dialogs ? *m_env.dialogs : messageBoxes;
    const ui::PromptText text{
        {QStringLiteral("Name this speaker"),
         QStringLiteral("Applies to every turn of ") + speaker.displayName +
             QStringLiteral(" in this meeting, in the transcript and the export."),
         {QStringLiteral("Rename"), QStringLiteral("Cancel")}},
        renamed(speaker) ? speaker.displayName : QString(),
        QStringLiteral("Name")};
    dialogs.prompt(text, [self = QPointer(this), labels = speaker.labels](std::optional<QString> answer) {
        if (!self || !answer)
            return;
        const QString name = answer->trimmed();
        if (!name.isEmpty())
            self->rename(labels, name);
    });
}

QStringList SpeakersCard::emptyTexts() const
{
    QStringList texts;
    if (!m_body)
        return texts;
    if (auto* empty = m_body->findChild<QWidget*>(QStringLiteral("emptySpeakers")))
        for (auto* label : empty->findChildren<QLabel*>())
            texts << label->text();
    return texts;
}

QWidget* SpeakersCard::row(const QString& displayName) const
{
    return m_body ? m_body->findChild<QWidget*>(QStringLiteral("speaker:") + displayName, Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QToolButton* SpeakersCard::playButton(const QString& displayName) const
{
    QWidget* r = row(displayName);
    return r ? r->findChild<QToolButton*>(QStringLiteral("play")) : nullptr;
}

QToolButton* SpeakersCard::renameButton(const QString& displayName) const
{
    QWidget* r = row(displayName);
    return r ? r->findChild<QToolButton*>(QStringLiteral("rename")) : nullptr;
}

QLabel* SpeakersCard::detailLabel(const QString& displayName) const
{
    QWidget* r = row(displayName);
    return r ? r->findChild<QLabel*>(QStringLiteral("detail")) : nullptr;
}

} // namespace nalto::ui
