#include "nalto/ui/meeting/summary/summary_card.h"

#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/card_footer.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/user_display_name.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_text.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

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

} // namespace

SummaryCard::SummaryCard(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("summaryCard"));
    if (!m_env.dialogs) {
        m_ownDialogs = std::make_unique<ui::MessageBoxDialogs>();
        m_env.dialogs = m_ownDialogs.get();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_accessory = new QWidget;
    auto* buttons = new QHBoxLayout(m_accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    m_copy = cardIconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy the summary as Markdown"),
                            QStringLiteral("summaryCopy"), m_accessory);
    m_edit = cardIconButton(QStringLiteral("pencil"), QStringLiteral("Edit the summary"), QStringLiteral("summaryEdit"),
                            m_accessory);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_edit);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (m_meeting)
            ui::copySummary(*m_meeting, userLabel(), m_env.dashboard);
    });
    connect(m_edit, &QToolButton::clicked, this, &SummaryCard::startEditing);

    const ui::EditableContent parts = ui::editableContent(QStringLiteral("summaryEditorArea"));
    QWidget* content = parts.content;
    m_body = parts.body;
    m_bodyLayout = parts.bodyLayout;
    m_editorArea = parts.editorArea;
    QVBoxLayout* editorColumn = parts.editorColumn;
    m_editNotice = cardTextLabel(QStringLiteral("A new summary was written meanwhile. Save replaces it (the history "
                                                "keeps it); Cancel shows it."),
                                 cardCaptionFont(font()), ui::Ink::secondary, m_editorArea);
    m_editNotice->setObjectName(QStringLiteral("summaryWrittenMeanwhile"));
    editorColumn->addWidget(m_editNotice);
    m_editor = ui::cardEditor(QStringLiteral("summaryEditor"), QStringLiteral("Summary"), cardCalloutFont(font()),
                                  220, m_editorArea, [this] { save(); }, [this] { closeEditor(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_draft = m_editor->toPlainText(); });
    editorColumn->addWidget(m_editor);
    QHBoxLayout* controls = ui::cardEditorButtons(QStringLiteral("summarySave"), QStringLiteral("summaryCancel"),
                                                      m_editorArea, [this] { save(); }, [this] { closeEditor(); });
    controls->addWidget(cardTextLabel(QStringLiteral("Markdown: ## for a section, - for a point · Ctrl+↩ to save"),
                                      cardCaptionFont(font()), ui::Ink::tertiary, m_editorArea));
    editorColumn->addLayout(controls);
    m_editError = cardTextLabel(QString(), cardCalloutFont(font()), ui::Ink::primary, m_editorArea);
    m_editError->setObjectName(QStringLiteral("summarySaveError"));
    QPalette warning = m_editError->palette();
    warning.setColor(QPalette::WindowText, ui::systemRed());
    m_editError->setPalette(warning);
    editorColumn->addWidget(m_editError);

    m_card = new ui::Card(QStringLiteral("Summary"), QStringLiteral("text.alignleft"), content, m_accessory, this);
    layout->addWidget(m_card);

    auto& o = m_env.orchestrator;
    ui::redrawOnPassInputs(this, o, [this] { refresh(); });
    connect(&o.work().passes(), &MeetingPasses::changed, this, [this](MeetingPasses::Field field) {
        using Work = MeetingPasses::Field;
        switch (field) {
        case Work::summaryQueue:
        case Work::summarizingID:
        case Work::summaryOnBattery:
        case Work::summaryHeldSince:
            refresh();
            break;
        default:
            break;
        }
    });
    ui::redrawOnCardInputs(this, m_env.store, m_env.dashboard, m_env.defaults, m_env.model, [this] { refresh(); });
    refresh();
}

SummaryCard::~SummaryCard() = default;

void SummaryCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    const bool another = !m_meeting || !meeting || m_meeting->id() != meeting->id();
    m_meeting = meeting;
    if (another) {
        m_editing = false;
        m_draft.clear();
        m_saveError.reset();
        m_writtenMeanwhile = false;
        m_spot.reset();
        m_generatedAt = m_meeting ? m_meeting->summaryGeneratedAt() : std::nullopt;
    }
    m_shown.clear();
    refresh();
}

void SummaryCard::setFindSpot(const std::optional<SearchHighlight::Spot>& spot)
{
    if (spot == m_spot)
        return;
    m_spot = spot;
    refresh();
}

QString SummaryCard::userLabel() const
{
    return userDisplayName(AppSettings::userName(m_env.defaults));
}

MeetingPasses::PassStatus SummaryCard::status() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return {};
    return m_env.orchestrator.work().passes().summaryStatus(m_meeting);
}

QString SummaryCard::query() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context() || m_meeting->state() != SessionState::done)
        return {};
    return m_env.dashboard.list().settledSearchQuery();
}

void SummaryCard::refresh()
{
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    m_card->setVisible(!gone);
    if (gone) {
        m_editing = false;
        m_editorArea->hide();
        m_shown.clear();
        return;
    }
    // A summary stored while the editor is open leaves the draft alone and says so.
    const std::optional<QDateTime> generatedAt = m_meeting->summaryGeneratedAt();
    if (generatedAt != m_generatedAt) {
        m_generatedAt = generatedAt;
        if (m_editing)
            m_writtenMeanwhile = true;
    }

    const auto s = status();
    const auto& o = m_env.orchestrator;
    const SummaryModel::State model = m_env.model ? m_env.model->state()
                                                  : SummaryModel::State{o.summaryModel().state(), 0, {}};
    const bool inQueue = std::ranges::any_of(o.work().passes().summaryQueue(), [&](const auto& m) { return m->id() == m_meeting->id(); });
    QStringList key{QString::number(int(s.kind)),
                    s.message,
                    QString::number(int(m_meeting->state())),
                    QString::number(o.summariesEnabled()),
                    QString::number(o.recording().phase().isRecording()),
                    QString::number(o.summaryModel().modelInUse().has_value()),
                    QString::number(o.work().passes().isSummaryHeldOnBattery(m_meeting)),
                    QString::number(int(model.kind)),
                    QString::number(model.fraction),
                    QString::number(inQueue),
                    m_meeting->summaryWithNames(userLabel()).value_or(QStringLiteral("\x01")),
                    m_meeting->summaryError().value_or(QString()),
                    query(),
                    m_spot ? QStringLiteral("%1/%2").arg(m_spot->block).arg(m_spot->occurrence) : QString(),
                    m_generatedAt ? m_generatedAt->toString(Qt::ISODateWithMs) : QString(),
                    m_meeting->summaryEditedAt() ? m_meeting->summaryEditedAt()->toString(Qt::ISODateWithMs) : QString(),
                    QString::number(m_meeting->revisions().size()),
                    QString::number(m_editing)};
    const QString shown = key.join(QChar(0x1f));
    if (shown == m_shown)
        return;
    m_shown = shown;
    build();
}

void SummaryCard::clearBody()
{
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the card at once, so no lookup by name finds it; deleted once its events are done.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QPushButton* SummaryCard::actionButton(const QString& title)
{
    auto* button = cardButton(title, QStringLiteral("summaryAction"), nullptr);
    const std::optional<QString> unavailable =
        SummaryCardText::actionUnavailable(m_env.orchestrator.summariesEnabled(), m_meeting->state());
    button->setEnabled(!unavailable);
    button->setToolTip(unavailable.value_or(QString()));
    button->setAccessibleDescription(unavailable.value_or(QString()));
    connect(button, &QPushButton::clicked, this, &SummaryCard::act);
    return button;
}

QWidget* SummaryCard::statusRow(const QString& text, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = cardTextLabel(text, cardCalloutFont(font()), ui::Ink::secondary, row);
    label->setObjectName(QStringLiteral("summaryStatus"));
    layout->addWidget(label, 1);
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* SummaryCard::noticeRow(const QString& symbol, const QColor& tint, const QString& text, QWidget* trailing,
                                const QString& name)
{
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont font =
        name == QStringLiteral("summaryStaleNotice") ? cardCaptionFont(this->font()) : cardCalloutFont(this->font());
    layout->addWidget(ui::symbolLabel(symbol, tint, font, row), 0, Qt::AlignTop);
    auto* label = cardTextLabel(
        text, font, name == QStringLiteral("summaryStaleNotice") ? ui::Ink::secondary : ui::Ink::primary,
        row);
    label->setObjectName(QStringLiteral("summaryStatus"));
    layout->addWidget(label, 1);
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* SummaryCard::waitingRow()
{
    const auto& o = m_env.orchestrator;
    const bool recording = o.recording().phase().isRecording();
    const bool modelInUse = o.summaryModel().modelInUse().has_value();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("summaryWaiting"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont callout = cardCalloutFont(font());
    QString text;
    QPushButton* writeNow = nullptr;
    if (!recording && modelInUse && o.work().passes().isSummaryHeldOnBattery(m_meeting)) {
        layout->addWidget(ui::symbolLabel(QStringLiteral("powerplug"),
                                                 ui::inkColor(palette(), ui::Ink::secondary), callout, row));
        text = QStringLiteral("Waiting until this computer is plugged in…");
        writeNow = cardButton(QStringLiteral("Write Now"), QStringLiteral("summaryWriteNow"), row);
        connect(writeNow, &QPushButton::clicked, this, [this] {
            if (m_meeting)
                m_env.orchestrator.work().passes().summarizeOnBattery(m_meeting);
        });
    } else {
        layout->addWidget(cardSpinner(row), 0, Qt::AlignVCenter);
        const SummaryModel::State model = m_env.model ? m_env.model->state()
                                                      : SummaryModel::State{o.summaryModel().state(), 0, {}};
        text = SummaryCardText::waitingReason(recording, modelInUse, model);
    }
    auto* label = cardTextLabel(text, callout, ui::Ink::secondary, row);
    label->setObjectName(QStringLiteral("summaryStatus"));
    layout->addWidget(label, 1);
    if (writeNow)
        layout->addWidget(writeNow);
    return row;
}

QWidget* SummaryCard::summaryBlock()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("summaryText"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString text = m_meeting->summaryWithNames(userLabel()).value_or(QString());
    const QString q = query();
    const QFont callout = cardCalloutFont(font());
    QFont titleFont = callout;
    titleFont.setWeight(QFont::DemiBold);
    std::int64_t number = 0;
    const auto lineLabel = [&](const QString& line, QWidget* parent) {
        const std::optional<std::int64_t> current =
            m_spot && m_spot->block == number ? std::optional<std::int64_t>(m_spot->occurrence) : std::nullopt;
        const StyledText styled = SummaryText::attributed(line);
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::RichText);
        label->setText(SummaryCardText::html(styled, SearchHighlight::highlighted(styled.text, q, current)));
        label->setWordWrap(true);
        label->setFont(callout);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setAccessibleName(styled.text);
        return label;
    };
    for (const SummaryText::Section& section : SummaryText::sections(text)) {
        auto* sectionBlock = new QWidget(block);
        auto* rows = new QVBoxLayout(sectionBlock);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        if (!section.title.isEmpty())
            rows->addWidget(cardTextLabel(section.title, titleFont, ui::Ink::primary, sectionBlock));
        for (const QString& paragraph : section.paragraphs) {
            QLabel* label = lineLabel(paragraph, sectionBlock);
            label->setObjectName(QStringLiteral("find-summary-%1").arg(number));
            rows->addWidget(label);
            ++number;
        }
        if (section.paragraphs.isEmpty() && section.bullets.isEmpty())
            rows->addWidget(cardTextLabel(QStringLiteral("None"), callout, ui::Ink::secondary, sectionBlock));
        for (const QString& bullet : section.bullets) {
            auto* row = new QWidget(sectionBlock);
            row->setObjectName(QStringLiteral("find-summary-%1").arg(number));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* dot = cardTextLabel(QStringLiteral("•"), callout, ui::Ink::secondary, row);
            dot->setAccessibleName(QString());
            line->addWidget(dot, 0, Qt::AlignTop);
            line->addWidget(lineLabel(bullet, row), 1);
            rows->addWidget(row);
            ++number;
        }
        column->addWidget(sectionBlock);
    }
    return block;
}

void SummaryCard::build()
{
    clearBody();
    const auto s = status();
    const bool shownText = s.kind == Kind::current || s.kind == Kind::outdated;
    m_accessory->setVisible(!m_editing && shownText);
    m_editorArea->setVisible(m_editing);
    if (m_editing) {
        m_editNotice->setVisible(m_writtenMeanwhile);
        m_editError->setVisible(m_saveError.has_value());
        m_editError->setText(m_saveError.value_or(QString()));
        m_body->hide();
        return;
    }
    m_body->show();
    const bool done = m_meeting->state() == SessionState::done;
    switch (s.kind) {
    case Kind::none: {
        QWidget* trailing = nullptr;
        if (m_env.orchestrator.summariesEnabled()) {
            trailing = actionButton(QStringLiteral("Summarize"));
        } else {
            trailing = ui::turnOnSummariesButton(m_env.dashboard, QStringLiteral("summaryTurnOn"));
        }
        m_bodyLayout->addWidget(statusRow(done ? QStringLiteral("No summary yet.")
                                               : QStringLiteral("Written once the transcript is ready."),
                                          trailing));
        break;
    }
    case Kind::failed:
        m_bodyLayout->addWidget(noticeRow(QStringLiteral("exclamationmark.triangle"), ui::systemOrange(), s.message,
                                          actionButton(QStringLiteral("Retry")), QStringLiteral("summaryFailed")));
        break;
    case Kind::queued:
        m_bodyLayout->addWidget(waitingRow());
        break;
    case Kind::working: {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("summaryWriting"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(cardSpinner(row), 0, Qt::AlignVCenter);
        auto* label = cardTextLabel(QStringLiteral("Writing the summary on this computer…"), cardCalloutFont(font()),
                                    ui::Ink::secondary, row);
        label->setObjectName(QStringLiteral("summaryStatus"));
        layout->addWidget(label, 1);
        m_bodyLayout->addWidget(row);
        break;
    }
    case Kind::current:
    case Kind::outdated: {
        if (s.kind == Kind::outdated) {
            const auto& queue = m_env.orchestrator.work().passes().summaryQueue();
            if (std::ranges::any_of(queue, [&](const auto& m) { return m->id() == m_meeting->id(); }))
                m_bodyLayout->addWidget(waitingRow());
            else
                m_bodyLayout->addWidget(noticeRow(
                    QStringLiteral("info.circle"), ui::inkColor(palette(), ui::Ink::secondary),
                    QStringLiteral("The transcript or its speakers changed since this summary was written."),
                    actionButton(QStringLiteral("Regenerate")), QStringLiteral("summaryStaleNotice")));
        }
        // A later run that failed over this summary says so until a run succeeds.
        if (const auto error = m_meeting->summaryError())
            m_bodyLayout->addWidget(noticeRow(QStringLiteral("exclamationmark.triangle"), ui::systemOrange(),
                                              *error, nullptr, QStringLiteral("summaryRunFailed")));
        m_bodyLayout->addWidget(summaryBlock());
        const QString footer = ui::CardFooter::line(
            m_meeting->summaryGeneratedAt(), QStringLiteral("Written"), m_meeting->summaryEditedAt(),
            ui::CardFooter::changes(TranscriptRevision::Kind::summary, *m_meeting));
        auto* footerLabel = cardTextLabel(footer, cardCaptionFont(font()), ui::Ink::tertiary, nullptr);
        footerLabel->setObjectName(QStringLiteral("summaryFooter"));
        m_bodyLayout->addWidget(footerLabel);
        break;
    }
    }
    ui::showLaidOutNow(m_bodyLayout);
}

void SummaryCard::act()
{
    if (!m_meeting)
        return;
    const QPointer<SummaryCard> self(this);
    const SessionStore::MeetingPtr meeting = m_meeting;
    ui::confirmSummaryRegeneration(*m_env.dialogs, *meeting, [self, meeting](bool yes) {
        if (yes && self && !meeting->isDeleted())
            self->m_env.orchestrator.work().passes().enqueueSummary(meeting, true);
    });
}

void SummaryCard::startEditing()
{
    if (!m_meeting)
        return;
    m_draft = m_meeting->summaryWithNames(userLabel()).value_or(QString());
    m_editor->setPlainText(m_draft);
    m_saveError.reset();
    m_writtenMeanwhile = false;
    m_editing = true;
    m_shown.clear();
    refresh();
    m_editor->setFocus();
}

void SummaryCard::save()
{
    if (!m_editing || !m_meeting)
        return;
    if (const auto error = m_env.orchestrator.edits().editSummary(m_draft, m_meeting)) {
        // The draft stays, with the store's sentence under it.
        m_saveError = *error;
        m_shown.clear();
        refresh();
        return;
    }
    closeEditor();
}

void SummaryCard::closeEditor()
{
    m_editing = false;
    m_saveError.reset();
    m_writtenMeanwhile = false;
    m_shown.clear();
    refresh();
}

} // namespace nalto::ui
