#include "nalto/ui/meeting/pass_card.h"

#include "nalto/store/meeting_session.h"
#include "nalto/store/user_display_name.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/state/dashboard_state.h"
#include "platform/defaults/user_defaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

using Kind = MeetingPasses::PassStatus::Kind;

PassCard::PassCard(Environment environment, Pass pass, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_pass(std::move(pass))
{
    setObjectName(m_pass.name + QStringLiteral("Card"));
    if (!m_env.dialogs) {
        m_ownDialogs = std::make_unique<ui::MessageBoxDialogs>();
        m_env.dialogs = m_ownDialogs.get();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_accessory = new QWidget;
    m_accessoryButtons = new QHBoxLayout(m_accessory);
    m_accessoryButtons->setContentsMargins(0, 0, 0, 0);
    m_accessoryButtons->setSpacing(2);
    m_copy = cardIconButton(QStringLiteral("doc.on.doc"), m_pass.copyHelp, m_pass.name + QStringLiteral("Copy"),
                            m_accessory);
    m_edit = cardIconButton(QStringLiteral("pencil"), m_pass.editHelp, m_pass.name + QStringLiteral("Edit"),
                            m_accessory);
    m_accessoryButtons->addWidget(m_copy);
    m_accessoryButtons->addWidget(m_edit);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (m_meeting)
            m_pass.copy(*m_meeting, userLabel(), m_env.dashboard);
    });
    connect(m_edit, &QToolButton::clicked, this, &PassCard::startEditing);

    const ui::EditableContent parts = ui::editableContent(m_pass.name + QStringLiteral("EditorArea"));
    m_body = parts.body;
    m_bodyLayout = parts.bodyLayout;
    m_editorArea = parts.editorArea;
    m_editorColumn = parts.editorColumn;
    m_editor = ui::cardEditor(m_pass.name + QStringLiteral("Editor"), m_pass.title, cardCalloutFont(font()),
                              m_pass.editorHeight, m_editorArea, [this] { save(); }, [this] { cancelEditing(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_draft = m_editor->toPlainText(); });
    m_editorButtons = ui::cardEditorButtons(m_pass.name + QStringLiteral("Save"), m_pass.name + QStringLiteral("Cancel"),
                                            m_editorArea, [this] { save(); }, [this] { cancelEditing(); });

    m_card = new ui::Card(m_pass.title, m_pass.symbol, parts.content, m_accessory, this);
    layout->addWidget(m_card);

    ui::redrawOnPassInputs(this, m_env.orchestrator, m_env.recording, [this] { refresh(); });
    connect(&m_env.passes, &MeetingPasses::changed, this, [this](MeetingPasses::Field field) {
        if (std::ranges::find(m_pass.workFields, field) != m_pass.workFields.end())
            refresh();
    });
    ui::redrawOnCardInputs(this, m_env.store, m_env.dashboard, m_env.defaults, m_env.model, [this] { refresh(); });
}

PassCard::~PassCard() = default;

void PassCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    const bool another = !m_meeting || !meeting || m_meeting->id() != meeting->id();
    m_meeting = meeting;
    if (another) {
        m_editing = false;
        m_draft.clear();
        m_editError.reset();
        m_spot.reset();
        meetingChanged();
    }
    m_shown.clear();
    refresh();
}

void PassCard::setFindSpot(const std::optional<SearchHighlight::Spot>& spot)
{
    if (spot == m_spot)
        return;
    m_spot = spot;
    refresh();
}

QString PassCard::userLabel() const
{
    return userDisplayName(AppSettings::userName(m_env.defaults));
}

MeetingPasses::PassStatus PassCard::status() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return {};
    return (m_env.passes.*m_pass.status)(m_meeting);
}

QString PassCard::query() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context() || m_meeting->state() != SessionState::done)
        return {};
    return m_env.dashboard.list().settledSearchQuery();
}

bool PassCard::shows() const
{
    return !m_meeting->isDeleted() && m_meeting->context();
}

bool PassCard::keepsAside(const QWidget*) const
{
    return false;
}

SummaryModel::State PassCard::modelState() const
{
    const auto& o = m_env.orchestrator;
    return m_env.model ? m_env.model->state() : SummaryModel::State{o.summaryModel().state(), 0, {}};
}

bool PassCard::isQueued() const
{
    const auto& queue = (m_env.passes.*m_pass.queue)();
    return std::ranges::any_of(queue, [&](const auto& m) { return m->id() == m_meeting->id(); });
}

void PassCard::refresh()
{
    const bool visible = m_meeting && shows();
    m_card->setVisible(visible);
    if (!visible) {
        m_editing = false;
        m_editorArea->hide();
        m_shown.clear();
        return;
    }
    beforeRead();
    const auto s = status();
    const auto& o = m_env.orchestrator;
    const SummaryModel::State model = modelState();
    QStringList key{QString::number(int(s.kind)),
                    s.message,
                    QString::number(int(m_meeting->state())),
                    QString::number(o.summariesEnabled()),
                    QString::number(m_env.recording.phase().isRecording()),
                    QString::number(o.summaryModel().modelInUse().has_value()),
                    QString::number((m_env.passes.*m_pass.heldOnBattery)(m_meeting)),
                    QString::number(int(model.kind)),
                    QString::number(model.fraction),
                    QString::number(isQueued()),
                    QString::number(m_meeting->revisions().size()),
                    QString::number(m_editing),
                    m_editError.value_or(QString())};
    key << drawnFrom();
    const QString shown = key.join(QChar(0x1f));
    const QString marks =
        query() + QChar(0x1f) + (m_spot ? QStringLiteral("%1/%2").arg(m_spot->block).arg(m_spot->occurrence) : QString());
    if (shown == m_shown && marks == m_shownMarks)
        return;
    // A keystroke in the search or a step to the next match changes only the marks: the labels
    // are written again in place, without a new body to lay out.
    const bool showsResult = s.kind == Kind::current || s.kind == Kind::outdated;
    const bool remarked = shown == m_shown && !m_editing && showsResult && remark();
    m_shown = shown;
    m_shownMarks = marks;
    if (!remarked)
        build();
    emit redrawn();
}

void PassCard::clearBody()
{
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the card at once, so no lookup by name finds it; deleted once its events are done,
            // unless the card keeps it to show again.
            w->hide();
            w->setParent(nullptr);
            if (!keepsAside(w))
                w->deleteLater();
        }
        delete item;
    }
}

QWidget* PassCard::row(const Row& parts)
{
    auto* row = new QWidget;
    row->setObjectName(parts.name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(parts.spacing);
    if (parts.leading) {
        parts.leading->setParent(row);
        layout->addWidget(parts.leading, 0, parts.sides);
    }
    parts.text->setParent(row);
    parts.text->setObjectName(m_pass.name + QStringLiteral("Status"));
    layout->addWidget(parts.text, 1);
    if (parts.trailing) {
        parts.trailing->setParent(row);
        layout->addWidget(parts.trailing, 0, parts.sides);
    }
    return row;
}

QPushButton* PassCard::runButton(const QString& title)
{
    auto* button = cardButton(title, m_pass.runName, nullptr);
    const std::optional<QString> unavailable = runUnavailable();
    button->setEnabled(!unavailable);
    button->setToolTip(unavailable.value_or(QString()));
    button->setAccessibleDescription(unavailable.value_or(QString()));
    connect(button, &QPushButton::clicked, this, &PassCard::runPass);
    return button;
}

void PassCard::runPass()
{
    if (!m_meeting)
        return;
    const QPointer<PassCard> self(this);
    const SessionStore::MeetingPtr meeting = m_meeting;
    m_pass.confirmRun(*m_env.dialogs, *meeting, [self, meeting](bool yes) {
        if (yes && self && !meeting->isDeleted())
            (self->m_env.passes.*self->m_pass.enqueue)(meeting, true);
    });
}

void PassCard::runOnBattery()
{
    if (m_meeting)
        (m_env.passes.*m_pass.runOnBattery)(m_meeting);
}

QWidget* PassCard::waitingRow()
{
    const auto& o = m_env.orchestrator;
    const bool recording = m_env.recording.phase().isRecording();
    const bool modelInUse = o.summaryModel().modelInUse().has_value();
    const QFont callout = cardCalloutFont(font());
    const QString name = m_pass.name + QStringLiteral("Waiting");
    if (!recording && modelInUse && (m_env.passes.*m_pass.heldOnBattery)(m_meeting)) {
        auto* now = cardButton(m_pass.runNowTitle, m_pass.runNowName, nullptr);
        connect(now, &QPushButton::clicked, this, &PassCard::runOnBattery);
        return row({ui::symbolLabel(QStringLiteral("powerplug"), ui::inkColor(palette(), ui::Ink::secondary), callout,
                                    m_body),
                    cardTextLabel(QStringLiteral("Waiting until this computer is plugged in…"), callout,
                                  ui::Ink::secondary),
                    now, name});
    }
    return row({cardSpinner(nullptr),
                cardTextLabel(m_pass.waitingText(recording, modelInUse, modelState()), callout, ui::Ink::secondary),
                nullptr, name});
}

void PassCard::build()
{
    clearBody();
    const auto s = status();
    m_accessory->setVisible(!m_editing && (s.kind == Kind::current || s.kind == Kind::outdated));
    drawHeader();
    m_editorArea->setVisible(m_editing);
    if (m_editing) {
        drawEditor();
        m_editErrorLabel->setVisible(m_editError.has_value());
        m_editErrorLabel->setText(m_editError.value_or(QString()));
        m_body->hide();
        return;
    }
    // The rows go in while the body is hidden: each row shown inside a visible body would lay out
    // the whole page again, so a summary of many blocks took as many layouts of it. The body's show
    // at the end lays them out once.
    m_body->hide();
    const QFont callout = cardCalloutFont(font());
    switch (s.kind) {
    case Kind::none: {
        QWidget* trailing = m_env.orchestrator.summariesEnabled()
                                ? static_cast<QWidget*>(runButton(m_pass.runTitle))
                                : ui::turnOnSummariesButton(m_env.dashboard, m_pass.name + QStringLiteral("TurnOn"));
        const bool done = m_meeting->state() == SessionState::done;
        m_bodyLayout->addWidget(
            row({nullptr, cardTextLabel(done ? m_pass.noneText : m_pass.noneTextUntilDone, callout, ui::Ink::secondary),
                 trailing, m_pass.noneName, m_pass.sides, m_pass.noneSpacing}));
        break;
    }
    case Kind::failed:
        m_bodyLayout->addWidget(row({ui::symbolLabel(QStringLiteral("exclamationmark.triangle"), ui::systemOrange(),
                                                     callout, m_body),
                                     cardTextLabel(s.message, callout, ui::Ink::primary),
                                     runButton(QStringLiteral("Retry")), m_pass.name + QStringLiteral("Failed"),
                                     m_pass.sides}));
        break;
    case Kind::queued:
        m_bodyLayout->addWidget(waitingRow());
        break;
    case Kind::working:
        m_bodyLayout->addWidget(
            row({cardSpinner(nullptr), cardTextLabel(m_pass.workingText, callout, ui::Ink::secondary), nullptr,
                 m_pass.workingName}));
        break;
    case Kind::current:
    case Kind::outdated:
        if (s.kind == Kind::outdated) {
            const QFont caption = cardCaptionFont(font());
            if (isQueued())
                m_bodyLayout->addWidget(waitingRow());
            else
                m_bodyLayout->addWidget(row({ui::symbolLabel(QStringLiteral("info.circle"),
                                                             ui::inkColor(palette(), ui::Ink::secondary), caption, m_body),
                                             cardTextLabel(m_pass.staleText, caption, ui::Ink::secondary),
                                             runButton(m_pass.runAgainTitle), m_pass.staleName, m_pass.sides}));
        }
        addResult(s.kind);
        break;
    }
    ui::showLaidOutNow(m_bodyLayout);
    m_body->show();
}

void PassCard::startEditing()
{
    if (!m_meeting)
        return;
    m_draft = editableText();
    m_editor->setPlainText(m_draft);
    m_editError.reset();
    editorReset();
    m_editing = true;
    m_shown.clear();
    refresh();
    m_editor->setFocus();
}

void PassCard::save()
{
    if (!m_editing || !m_meeting)
        return;
    if (const auto error = storeEdit(m_draft)) {
        // The draft stays, with the store's sentence under it.
        m_editError = *error;
        m_shown.clear();
        refresh();
        return;
    }
    cancelEditing();
}

void PassCard::cancelEditing()
{
    m_editing = false;
    m_editError.reset();
    editorReset();
    m_shown.clear();
    refresh();
}

} // namespace nalto::ui
