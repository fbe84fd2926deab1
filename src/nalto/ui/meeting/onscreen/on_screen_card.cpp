#include "nalto/ui/meeting/onscreen/on_screen_card.h"

#include "base/app_version.h"
#include "nalto/ui/kit/card_footer.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/files/data_directory.h"
#include "nalto/model/time_format.h"
#include "nalto/ui/meeting/onscreen/on_screen_card_text.h"
#include "nalto/ui/meeting/onscreen/on_screen_thumbnail.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/user_display_name.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_text.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace nalto::ui {

namespace {

using ui::cardButton;
using ui::cardCalloutFont;
using ui::cardCaptionFont;
using ui::cardIconButton;
using ui::cardSpinner;
using ui::cardTextLabel;
using Kind = MeetingPasses::PassStatus::Kind;

void setOrange(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ui::systemOrange());
    palette.setColor(QPalette::Text, ui::systemOrange());
    widget->setPalette(palette);
}

bool inQueue(const std::vector<SessionStore::MeetingPtr>& queue, const SessionStore::MeetingPtr& meeting)
{
    return std::ranges::any_of(queue, [&](const auto& m) { return m->id() == meeting->id(); });
}

} // namespace

OnScreenCard::OnScreenCard(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("onScreenCard"));
    if (!m_env.dialogs) {
        m_ownDialogs = std::make_unique<ui::MessageBoxDialogs>();
        m_env.dialogs = m_ownDialogs.get();
    }
    if (!m_env.key)
        m_env.key = &AudioKey::current;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_accessory = new QWidget;
    auto* buttons = new QHBoxLayout(m_accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    m_readings = cardIconButton(QStringLiteral("text.viewfinder"),
                                QStringLiteral("Copy what the reader wrote for each file (dev builds only)"),
                                QStringLiteral("onScreenReadings"), m_accessory);
    m_copy = cardIconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy On screen as Markdown"),
                            QStringLiteral("onScreenCopy"), m_accessory);
    m_edit = cardIconButton(QStringLiteral("pencil"), QStringLiteral("Edit On screen"), QStringLiteral("onScreenEdit"),
                            m_accessory);
    buttons->addWidget(m_readings);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_edit);
    connect(m_readings, &QToolButton::clicked, this, [this] { copyReadings(); });
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (m_meeting)
            ui::copyOnScreen(*m_meeting, userLabel(), m_env.dashboard);
    });
    connect(m_edit, &QToolButton::clicked, this, &OnScreenCard::startEditing);

    const ui::EditableContent parts = ui::editableContent(QStringLiteral("onScreenEditorArea"));
    QWidget* content = parts.content;
    m_body = parts.body;
    m_bodyLayout = parts.bodyLayout;
    m_editorArea = parts.editorArea;
    QVBoxLayout* editorColumn = parts.editorColumn;
    m_editor = ui::cardEditor(QStringLiteral("onScreenEditor"), QStringLiteral("On screen"),
                                  cardCalloutFont(font()), 120, m_editorArea, [this] { save(); },
                                  [this] { cancelEditing(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_draft = m_editor->toPlainText(); });
    editorColumn->addWidget(m_editor);
    m_editErrorLabel = cardTextLabel(QString(), cardCaptionFont(font()), ui::Ink::primary, m_editorArea);
    m_editErrorLabel->setObjectName(QStringLiteral("onScreenSaveError"));
    setOrange(m_editErrorLabel);
    editorColumn->addWidget(m_editErrorLabel);
    QHBoxLayout* controls = ui::cardEditorButtons(QStringLiteral("onScreenSave"), QStringLiteral("onScreenCancel"),
                                                      m_editorArea, [this] { save(); }, [this] { cancelEditing(); });
    auto* hint = cardTextLabel(QStringLiteral("One \"- [mm:ss] fact\" per line · Ctrl+↩ to save"),
                               cardCaptionFont(font()), ui::Ink::tertiary, m_editorArea);
    hint->setWordWrap(false);
    controls->addWidget(hint);
    editorColumn->addLayout(controls);

    m_card = new ui::Card(QStringLiteral("On screen"), QStringLiteral("rectangle.on.rectangle"), content, m_accessory,
                              this);
    layout->addWidget(m_card);

    auto& o = m_env.orchestrator;
    ui::redrawOnPassInputs(this, o, [this] { refresh(); });
    connect(&o.work().passes(), &MeetingPasses::changed, this, [this](MeetingPasses::Field field) {
        using Work = MeetingPasses::Field;
        switch (field) {
        case Work::onScreenQueue:
        case Work::readingID:
        case Work::onScreenOnBattery:
        case Work::onScreenHeldSince:
        case Work::onScreenAsked:
            refresh();
            break;
        default:
            break;
        }
    });
    ui::redrawOnCardInputs(this, m_env.store, m_env.dashboard, m_env.defaults, m_env.model, [this] { refresh(); });
    refresh();
}

OnScreenCard::~OnScreenCard()
{
    // Rows put aside belong to no widget: the card takes them along.
    if (m_facts && !m_facts->parent())
        delete m_facts.data();
}

void OnScreenCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    const bool another = !m_meeting || !meeting || m_meeting->id() != meeting->id();
    m_meeting = meeting;
    if (another) {
        m_editing = false;
        m_draft.clear();
        m_editError.reset();
        m_spot.reset();
        clearBody();
        dropFactList();
    }
    m_shown.clear();
    refresh();
}

void OnScreenCard::setFindSpot(const std::optional<SearchHighlight::Spot>& spot)
{
    if (spot == m_spot)
        return;
    m_spot = spot;
    refresh();
}

QString OnScreenCard::userLabel() const
{
    return userDisplayName(AppSettings::userName(m_env.defaults));
}

bool OnScreenCard::hasContent() const
{
    return m_meeting && m_meeting->isLive() && SessionStore::hasOnScreenMaterial(*m_meeting);
}

MeetingPasses::PassStatus OnScreenCard::status() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return {};
    return m_env.orchestrator.work().passes().onScreenStatus(m_meeting);
}

std::optional<QString> OnScreenCard::displayText() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return std::nullopt;
    return m_meeting->onScreenWithNames(userLabel());
}

QString OnScreenCard::query() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context() || m_meeting->state() != SessionState::done)
        return {};
    return m_env.dashboard.list().settledSearchQuery();
}

void OnScreenCard::refresh()
{
    const bool shows = hasContent();
    m_card->setVisible(shows);
    if (!shows) {
        m_editing = false;
        m_editorArea->hide();
        m_shown.clear();
        return;
    }
    const auto s = status();
    const auto& o = m_env.orchestrator;
    const SummaryModel::State model =
        m_env.model ? m_env.model->state() : SummaryModel::State{o.summaryModel().state(), 0, {}};
    QStringList attachments;
    for (const auto& a : SessionStore::orderedAttachments(*m_meeting))
        attachments << a->id().toString() + a->fileName() + QString::number(a->offset().value_or(-1));
    const QStringList key{QString::number(int(s.kind)),
                          s.message,
                          QString::number(int(m_meeting->state())),
                          QString::number(o.summariesEnabled()),
                          QString::number(o.recording().phase().isRecording()),
                          QString::number(o.summaryModel().modelInUse().has_value()),
                          QString::number(o.work().passes().isOnScreenHeldOnBattery(m_meeting)),
                          QString::number(int(model.kind)),
                          QString::number(model.fraction),
                          QString::number(inQueue(o.work().passes().onScreenQueue(), m_meeting)),
                          displayText().value_or(QStringLiteral("\x01")),
                          attachments.join(QChar(0x1e)),
                          query(),
                          m_spot ? QStringLiteral("%1/%2").arg(m_spot->block).arg(m_spot->occurrence) : QString(),
                          m_meeting->onScreenGeneratedAt() ? m_meeting->onScreenGeneratedAt()->toString(Qt::ISODateWithMs)
                                                           : QString(),
                          m_meeting->onScreenEditedAt() ? m_meeting->onScreenEditedAt()->toString(Qt::ISODateWithMs)
                                                        : QString(),
                          QString::number(m_meeting->revisions().size()),
                          QString::number(m_editing),
                          m_editError.value_or(QString())};
    const QString shown = key.join(QChar(0x1f));
    if (shown == m_shown)
        return;
    m_shown = shown;
    build();
    emit redrawn();
}

void OnScreenCard::clearBody()
{
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the card at once, so no lookup by name finds it; deleted once its events are done,
            // except the fact rows, which wait to be shown again.
            w->hide();
            w->setParent(nullptr);
            if (w != m_facts)
                w->deleteLater();
        }
        delete item;
    }
}

QPushButton* OnScreenCard::readButton(const QString& title)
{
    auto* button = cardButton(title, QStringLiteral("onScreenRead"), nullptr);
    const std::optional<QString> unavailable = OnScreenCardText::readUnavailable(
        m_env.orchestrator.summariesEnabled(), m_meeting->state(), !m_meeting->attachmentsSorted().empty());
    button->setEnabled(!unavailable);
    button->setToolTip(unavailable.value_or(QString()));
    button->setAccessibleDescription(unavailable.value_or(QString()));
    connect(button, &QPushButton::clicked, this, &OnScreenCard::readFiles);
    return button;
}

QWidget* OnScreenCard::row(QWidget* leading, QLabel* text, QWidget* trailing, const QString& name)
{
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (leading) {
        leading->setParent(row);
        layout->addWidget(leading, 0, Qt::AlignVCenter);
    }
    text->setParent(row);
    text->setObjectName(QStringLiteral("onScreenStatus"));
    layout->addWidget(text, 1);
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return row;
}

QWidget* OnScreenCard::waitingRow()
{
    const auto& o = m_env.orchestrator;
    const bool recording = o.recording().phase().isRecording();
    const bool modelInUse = o.summaryModel().modelInUse().has_value();
    const QFont callout = cardCalloutFont(font());
    if (!recording && modelInUse && o.work().passes().isOnScreenHeldOnBattery(m_meeting)) {
        auto* readNow = cardButton(QStringLiteral("Read Now"), QStringLiteral("onScreenReadNow"), nullptr);
        connect(readNow, &QPushButton::clicked, this, &OnScreenCard::readNow);
        return row(ui::symbolLabel(QStringLiteral("powerplug"),
                                          ui::inkColor(palette(), ui::Ink::secondary), callout, m_body),
                   cardTextLabel(QStringLiteral("Waiting until this computer is plugged in…"), callout,
                                 ui::Ink::secondary),
                   readNow, QStringLiteral("onScreenWaiting"));
    }
    const SummaryModel::State model =
        m_env.model ? m_env.model->state() : SummaryModel::State{o.summaryModel().state(), 0, {}};
    return row(cardSpinner(nullptr),
               cardTextLabel(OnScreenCardText::waitingText(recording, modelInUse, model), callout,
                             ui::Ink::secondary),
               nullptr, QStringLiteral("onScreenWaiting"));
}

QWidget* OnScreenCard::factList()
{
    const QString text = displayText().value_or(QString());
    const QList<OnScreenText::Line> lines = OnScreenText::lines(text);
    const QFont callout = cardCalloutFont(font());
    if (lines.isEmpty())
        return cardTextLabel(QStringLiteral("The files shown during the call add nothing the transcript doesn't say."),
                             callout, ui::Ink::secondary);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("onScreenFacts"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto ordered = SessionStore::orderedAttachments(*m_meeting);
    const QString q = query();
    const QUuid meetingId = m_meeting->id();
    const auto key = m_env.key;
    const OnScreenThumbnail::Reader reader = [key](const QUuid& attachment, const QUuid& meeting) {
        return SessionAttachments::readThumbnail(attachment, meeting, DataDirectory::attachmentsURL(), key);
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const OnScreenText::Line& line = lines[n];
        auto* factRow = new QWidget(list);
        factRow->setObjectName(QStringLiteral("find-onscreen-%1").arg(n));
        auto* layout = new QHBoxLayout(factRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const auto attachment = OnScreenCardText::matchingAttachment(line.offset, ordered);
        if (line.offset) {
            const QString clock = formatClock(*line.offset);
            if (attachment) {
                auto* time = new QToolButton(factRow);
                time->setObjectName(QStringLiteral("onScreenTime"));
                time->setText(clock);
                time->setAutoRaise(true);
                time->setFont(callout);
                time->setCursor(Qt::PointingHandCursor);
                time->setToolTip(QStringLiteral("Show in the transcript"));
                time->setAccessibleName(clock);
                time->setAccessibleDescription(QStringLiteral("Show in the transcript"));
                QPalette link = time->palette();
                link.setColor(QPalette::ButtonText, ui::accentColor(palette()));
                time->setPalette(link);
                connect(time, &QToolButton::clicked, this, [this, attachment] {
                    if (m_env.showInTranscript && !attachment->isDeleted())
                        m_env.showInTranscript(attachment);
                });
                layout->addWidget(time, 0, Qt::AlignTop);
            } else {
                auto* time = cardTextLabel(clock, callout, ui::Ink::secondary, factRow);
                time->setObjectName(QStringLiteral("onScreenTime"));
                time->setWordWrap(false);
                layout->addWidget(time, 0, Qt::AlignTop);
            }
        }
        if (attachment) {
            auto* thumbnail = new OnScreenThumbnail(attachment->id(), meetingId, attachment->fileName(), reader, factRow);
            connect(thumbnail, &OnScreenThumbnail::clicked, this, [this, attachment] {
                if (!attachment->isDeleted())
                    m_env.previewer.open(attachment);
            });
            layout->addWidget(thumbnail, 0, Qt::AlignTop);
        }
        if (line.isWarning) {
            auto* mark = ui::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), ui::systemOrange(),
                                                callout, factRow);
            mark->setToolTip(QStringLiteral("A screen and what was said disagree"));
            mark->setAccessibleName(QStringLiteral("A screen and what was said disagree"));
            layout->addWidget(mark, 0, Qt::AlignTop);
        }
        const std::optional<std::int64_t> current =
            m_spot && m_spot->block == n ? std::optional<std::int64_t>(m_spot->occurrence) : std::nullopt;
        const StyledText styled = SummaryText::attributed(line.text);
        auto* fact = new QLabel(factRow);
        fact->setObjectName(QStringLiteral("onScreenFact"));
        const auto highlights = SearchHighlight::highlighted(styled.text, q, current);
        // Rich text only where there is a style or a mark to draw: plain text lays out much faster.
        if (styled.runs.empty() && highlights.empty()) {
            fact->setTextFormat(Qt::PlainText);
            fact->setText(styled.text);
        } else {
            fact->setTextFormat(Qt::RichText);
            fact->setText(ui::SummaryCardText::html(styled, highlights));
        }
        fact->setWordWrap(true);
        fact->setFont(callout);
        fact->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        fact->setAccessibleName(styled.text);
        if (line.isWarning)
            setOrange(fact);
        layout->addWidget(fact, 1, Qt::AlignTop);
        column->addWidget(factRow);
    }
    return list;
}

QWidget* OnScreenCard::cachedFactList()
{
    QStringList attachments;
    for (const auto& a : SessionStore::orderedAttachments(*m_meeting))
        attachments << a->id().toString() + a->fileName() + QString::number(a->offset().value_or(-1));
    const QString shown = QStringList{m_meeting->id().toString(), displayText().value_or(QString()),
                                      attachments.join(QChar(0x1e)), query(),
                                      m_spot ? QStringLiteral("%1/%2").arg(m_spot->block).arg(m_spot->occurrence)
                                             : QString()}
                              .join(QChar(0x1f));
    if (!m_facts || shown != m_factsShown) {
        dropFactList();
        m_facts = factList();
        m_factsShown = shown;
    }
    return m_facts;
}

void OnScreenCard::dropFactList()
{
    if (m_facts && !m_facts->parent())
        m_facts->deleteLater();
    m_facts = nullptr;
    m_factsShown.clear();
}

QWidget* OnScreenCard::footer(bool withReadAgain)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("onScreenFooterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString text = ui::CardFooter::line(
        m_meeting->onScreenGeneratedAt(), QStringLiteral("Read on this computer"), m_meeting->onScreenEditedAt(),
        ui::CardFooter::changes(TranscriptRevision::Kind::onScreen, *m_meeting));
    auto* label = cardTextLabel(text, cardCaptionFont(font()), ui::Ink::tertiary, row);
    label->setObjectName(QStringLiteral("onScreenFooter"));
    layout->addWidget(label, 1);
    if (withReadAgain) {
        QPushButton* again = readButton(QStringLiteral("Read Again…"));
        again->setParent(row);
        layout->addWidget(again);
    }
    return row;
}

void OnScreenCard::build()
{
    clearBody();
    const auto s = status();
    const bool facts = s.kind == Kind::current || s.kind == Kind::outdated;
    const std::optional<QString> text = displayText();
    m_accessory->setVisible(!m_editing && facts);
    m_readings->setVisible(m_env.developerCopy.value_or(isDevBuild()));
    m_copy->setVisible(text && !text->isEmpty());
    m_editorArea->setVisible(m_editing);
    if (m_editing) {
        m_editErrorLabel->setVisible(m_editError.has_value());
        m_editErrorLabel->setText(m_editError.value_or(QString()));
        m_body->hide();
        return;
    }
    m_body->show();
    const QFont callout = cardCalloutFont(font());
    switch (s.kind) {
    case Kind::none: {
        QWidget* trailing = nullptr;
        if (m_env.orchestrator.summariesEnabled()) {
            trailing = readButton(QStringLiteral("Read Files"));
        } else {
            trailing = ui::turnOnSummariesButton(m_env.dashboard, QStringLiteral("onScreenTurnOn"));
        }
        m_bodyLayout->addWidget(row(nullptr,
                                    cardTextLabel(QStringLiteral("Nalto can read the files shown during the call on "
                                                                 "this computer and note what they add."),
                                                  callout, ui::Ink::secondary),
                                    trailing, QStringLiteral("onScreenNotRead")));
        break;
    }
    case Kind::queued:
        m_bodyLayout->addWidget(waitingRow());
        break;
    case Kind::working:
        m_bodyLayout->addWidget(row(cardSpinner(nullptr),
                                    cardTextLabel(QStringLiteral("Reading the files on this computer…"), callout,
                                                  ui::Ink::secondary),
                                    nullptr, QStringLiteral("onScreenReading")));
        break;
    case Kind::failed: {
        auto* message = cardTextLabel(s.message, callout, ui::Ink::primary);
        m_bodyLayout->addWidget(row(ui::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                                           ui::systemOrange(), callout, m_body),
                                    message, readButton(QStringLiteral("Retry")), QStringLiteral("onScreenFailed")));
        break;
    }
    case Kind::current:
    case Kind::outdated:
        if (s.kind == Kind::outdated) {
            if (inQueue(m_env.orchestrator.work().passes().onScreenQueue(), m_meeting))
                m_bodyLayout->addWidget(waitingRow());
            else
                m_bodyLayout->addWidget(row(ui::symbolLabel(QStringLiteral("info.circle"),
                                                                   ui::inkColor(palette(), ui::Ink::secondary),
                                                                   cardCaptionFont(font()), m_body),
                                            cardTextLabel(QStringLiteral("Files were attached or removed since this "
                                                                         "was written."),
                                                          cardCaptionFont(font()), ui::Ink::secondary),
                                            readButton(QStringLiteral("Read Again")), QStringLiteral("onScreenStale")));
        }
        m_bodyLayout->addWidget(cachedFactList());
        m_bodyLayout->addWidget(footer(s.kind == Kind::current));
        break;
    }
    ui::showLaidOutNow(m_bodyLayout);
}

void OnScreenCard::readFiles()
{
    if (!m_meeting)
        return;
    const QPointer<OnScreenCard> self(this);
    const SessionStore::MeetingPtr meeting = m_meeting;
    ui::confirmReadFilesAgain(*m_env.dialogs, *meeting, [self, meeting](bool yes) {
        if (yes && self && !meeting->isDeleted())
            self->m_env.orchestrator.work().passes().enqueueOnScreen(meeting, true);
    });
}

void OnScreenCard::readNow()
{
    if (m_meeting)
        m_env.orchestrator.work().passes().runOnScreenOnBattery(m_meeting);
}

void OnScreenCard::copyReadings(std::function<void()> done)
{
    if (!m_meeting)
        return;
    // Plain values only leave the main thread: ids, labels and names.
    struct Entry {
        QUuid attachment;
        QString label;
        QString fileName;
    };
    std::vector<Entry> entries;
    for (const auto& a : SessionStore::orderedAttachments(*m_meeting))
        entries.push_back({a->id(), formatClock(a->offset().value_or(0)), a->fileName()});
    const QUuid meeting = m_meeting->id();
    const auto key = m_env.key;
    const QString folder = DataDirectory::attachmentsURL();
    (void)QtConcurrent::run([entries = std::move(entries), meeting, key, folder, done = std::move(done)] {
        QList<OnScreenText::Reading> readings;
        for (const Entry& e : entries) {
            auto record = SessionAttachments::readRecord(e.attachment, meeting, folder, key);
            readings.append({e.label, e.fileName, record ? *record : std::nullopt});
        }
        const QString document = OnScreenText::readingsDocument(readings);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [document, done] {
                QClipboard* clipboard = QApplication::clipboard();
                clipboard->clear();
                clipboard->setText(document);
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void OnScreenCard::startEditing()
{
    if (!m_meeting)
        return;
    m_draft = displayText().value_or(QString());
    m_editor->setPlainText(m_draft);
    m_editError.reset();
    m_editing = true;
    m_shown.clear();
    refresh();
    m_editor->setFocus();
}

void OnScreenCard::save()
{
    if (!m_editing || !m_meeting)
        return;
    m_editError = m_env.orchestrator.edits().editOnScreen(m_draft, m_meeting);
    // With a sentence the editor stays open with the user's text under it.
    if (!m_editError)
        m_editing = false;
    m_shown.clear();
    refresh();
}

void OnScreenCard::cancelEditing()
{
    m_editing = false;
    m_editError.reset();
    m_shown.clear();
    refresh();
}

} // namespace nalto::ui
