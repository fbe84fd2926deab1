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
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    const auto dropBody = [this] {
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
        m_shown.clear();
    };
    setVisible(!gone);
    if (gone) {
        dropBody();
        m_read.reset();
        return;
    }

    const MeetingSession& meeting = *m_meeting;
    const MeetingRecorder& recording = m_env.recording;
    const auto& current = recording.currentSession();
    const bool needsAccess =
        current && current->id() == meeting.id() && recording.speakersNeedAccessibility() && !trusted();
    std::optional<QString> note;
    if (const auto found = m_env.work.reprocessNotes().constFind(meeting.id());
        found != m_env.work.reprocessNotes().cend() && !AfterCallWork::isFailedRunNote(*found))
        note = *found;

    // The speakers, read again from the turns only when a turn or a speaker's name changed.
    const objectstore::ListRevision turns = meeting.turnsRevision();
    const QMap<QString, QString> names = meeting.speakerNames();
    if (!m_read || m_read->meeting != meeting.id() || m_read->turns != turns || m_read->names != names) {
        const std::vector<MergedSegment> segments = SessionReads::mergedSegments(meeting);
        Read read{meeting.id(), turns, names, SpeakerRenames::speakers(segments, names), {}};
        for (const auto& speaker : read.speakers) {
            const auto turn = SpeakerRenames::longestTurn(speaker.labels, segments);
            read.longest.push_back(turn ? std::optional<QString>(turn->speaker) : std::nullopt);
        }
        m_read = std::move(read);
    }
    const SessionState state = meeting.state();
    QStringList people;
    if (m_read->speakers.empty() && state == SessionState::recording && !meeting.participantNames().isEmpty())
        people = MeetingGroups::people(
            meeting.attendeeNames(), meeting.participantNames(), {},
            {m_env.work.environment().fullUserName ? m_env.work.environment().fullUserName() : platform::posix::fullUserName(),
             AppSettings::userName(m_env.defaults)});
    // The names every row's menu offers.
    QStringList suggested;
    if (!m_read->speakers.empty())
        suggested = suggestedSpeakerNames(meeting, m_env.work.environment().fullUserName
                                                       ? m_env.work.environment().fullUserName()
                                                       : platform::posix::fullUserName());
    std::vector<std::optional<QString>> samples;
    for (const auto& label : m_read->longest)
        samples.push_back(meeting.hasAudio() && label && QFileInfo::exists(SessionAudio::voiceSampleURL(meeting.id(), *label))
                              ? label
                              : std::nullopt);

    // What the body shows; an unchanged one stays as it is.
    QStringList shown{meeting.id().toString(), needsAccess ? QStringLiteral("access") : QString(),
                      note ? QStringLiteral("note:") + *note : QString(), meeting.stateRaw(),
                      people.join(QChar(0x1e)), suggested.join(QChar(0x1e)), m_env.player.playingID(), QString::number(palette().cacheKey()),
                      font().key(), QString::number(devicePixelRatioF())};
    for (std::size_t i = 0; i < m_read->speakers.size(); ++i) {
        const auto& speaker = m_read->speakers[i];
        shown << speaker.labels.join(QChar(0x1e)) << speaker.displayName << QString::number(speaker.talkTime, 'g', 17)
              << QString::number(speaker.turns) << samples[i].value_or(QString());
    }
    const QString key = shown.join(QChar(0x1f));
    if (m_body && key == m_shown)
        return;
    dropBody();
    m_shown = key;
    m_suggested = suggested;
    ++m_builds;

    m_body = new QWidget(content());
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);

    // 1. Speakers can't be named without Accessibility access: only for the meeting being recorded.
    if (needsAccess) {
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
    if (note) {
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

    m_speakers = m_read->speakers;

    // 3. Why the list is empty.
    if (m_speakers.empty()) {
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
    for (std::size_t i = 0; i < m_speakers.size(); ++i)
        column->addWidget(makeRow(m_speakers[i], samples[i]));
    m_column->addWidget(m_body);
}

QWidget* SpeakersCard::makeRow(const SpeakerRenames::Speaker& speaker, const std::optional<QString>& sample)
{
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("speaker:") + speaker.displayName);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    // The sample button, while the audio and the label's sample file are there.
    if (sample) {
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
                [this, id, meeting = m_meeting->id(), label = *sample] {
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
    const QStringList& suggested = m_suggested;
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
