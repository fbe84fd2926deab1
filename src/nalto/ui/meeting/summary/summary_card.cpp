#include "nalto/ui/meeting/summary/summary_card.h"

#include "nalto/ui/kit/card_footer.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/wrapping_label.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/store/meeting_session.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

using ui::cardCalloutFont;
using ui::cardCaptionFont;
using ui::cardTextLabel;
using Kind = MeetingPasses::PassStatus::Kind;
using Field = MeetingPasses::Field;

PassCard::Pass summaryPass()
{
    return {
        .name = QStringLiteral("summary"),
        .title = QStringLiteral("Summary"),
        .symbol = QStringLiteral("text.alignleft"),
        .copyHelp = QStringLiteral("Copy the summary as Markdown"),
        .editHelp = QStringLiteral("Edit the summary"),
        .editorHeight = 220,
        .runName = QStringLiteral("summaryAction"),
        .runTitle = QStringLiteral("Summarize"),
        .runAgainTitle = QStringLiteral("Regenerate"),
        .runNowName = QStringLiteral("summaryWriteNow"),
        .runNowTitle = QStringLiteral("Write Now"),
        .noneName = QString(),
        .noneText = QStringLiteral("No summary yet."),
        .noneTextUntilDone = QStringLiteral("Written once the transcript is ready."),
        .workingName = QStringLiteral("summaryWriting"),
        .workingText = QStringLiteral("Writing the summary on this computer…"),
        .staleName = QStringLiteral("summaryStaleNotice"),
        .staleText = QStringLiteral("The transcript or its speakers changed since this summary was written."),
        .sides = Qt::AlignTop,
        .noneSpacing = -1,
        .workFields = {Field::summaryQueue, Field::summarizingID, Field::summaryOnBattery, Field::summaryHeldSince},
        .status = &MeetingPasses::summaryStatus,
        .queue = &MeetingPasses::summaryQueue,
        .heldOnBattery = &MeetingPasses::isSummaryHeldOnBattery,
        .enqueue = &MeetingPasses::enqueueSummary,
        .runOnBattery = &MeetingPasses::summarizeOnBattery,
        .waitingText = &SummaryCardText::waitingReason,
        .confirmRun = &ui::confirmSummaryRegeneration,
        .copy = &ui::copySummary,
    };
}

} // namespace

SummaryCard::SummaryCard(Environment environment, QWidget* parent)
    : PassCard(std::move(environment), summaryPass(), parent)
{
    m_editNotice = cardTextLabel(QStringLiteral("A new summary was written meanwhile. Save replaces it (the history "
                                                "keeps it); Cancel shows it."),
                                 cardCaptionFont(font()), ui::Ink::secondary, m_editorArea);
    m_editNotice->setObjectName(QStringLiteral("summaryWrittenMeanwhile"));
    m_editorColumn->addWidget(m_editNotice);
    m_editorColumn->addWidget(editor());
    m_editorButtons->addWidget(cardTextLabel(QStringLiteral("Markdown: ## for a section, - for a point · Ctrl+↩ to save"),
                                             cardCaptionFont(font()), ui::Ink::tertiary, m_editorArea));
    m_editorColumn->addLayout(m_editorButtons);
    m_editErrorLabel = cardTextLabel(QString(), cardCalloutFont(font()), ui::Ink::primary, m_editorArea);
    m_editErrorLabel->setObjectName(QStringLiteral("summarySaveError"));
    QPalette warning = m_editErrorLabel->palette();
    warning.setColor(QPalette::WindowText, ui::systemRed());
    m_editErrorLabel->setPalette(warning);
    m_editorColumn->addWidget(m_editErrorLabel);
    refresh();
}

SummaryCard::~SummaryCard()
{
    // Sections put aside belong to no widget: the card takes them along.
    if (m_block && !m_block->parent())
        delete m_block.data();
}

void SummaryCard::meetingChanged()
{
    clearBody();
    dropSummaryBlock();
    m_writtenMeanwhile = false;
    m_generatedAt = m_meeting ? m_meeting->summaryGeneratedAt() : std::nullopt;
}

void SummaryCard::beforeRead()
{
    // A summary stored while the editor is open leaves the draft alone and says so.
    const std::optional<QDateTime> generatedAt = m_meeting->summaryGeneratedAt();
    if (generatedAt != m_generatedAt) {
        m_generatedAt = generatedAt;
        if (m_editing)
            m_writtenMeanwhile = true;
    }
}

QStringList SummaryCard::drawnFrom() const
{
    return {m_meeting->summaryWithNames(userLabel()).value_or(QStringLiteral("\x01")),
            m_meeting->summaryError().value_or(QString()),
            m_generatedAt ? m_generatedAt->toString(Qt::ISODateWithMs) : QString(),
            m_meeting->summaryEditedAt() ? m_meeting->summaryEditedAt()->toString(Qt::ISODateWithMs) : QString()};
}

QString SummaryCard::editableText() const
{
    return m_meeting->summaryWithNames(userLabel()).value_or(QString());
}

std::optional<QString> SummaryCard::storeEdit(const QString& draft)
{
    return m_env.edits.editSummary(draft, m_meeting);
}

std::optional<QString> SummaryCard::runUnavailable() const
{
    return SummaryCardText::actionUnavailable(m_env.orchestrator.summariesEnabled(), m_meeting->state());
}

void SummaryCard::drawEditor()
{
    m_editNotice->setVisible(m_writtenMeanwhile);
}

void SummaryCard::editorReset()
{
    m_writtenMeanwhile = false;
}

QWidget* SummaryCard::summaryBlock()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("summaryText"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString text = m_meeting->summaryWithNames(userLabel()).value_or(QString());
    m_marked.reset(query(), m_spot);
    const QFont callout = cardCalloutFont(font());
    QFont titleFont = callout;
    titleFont.setWeight(QFont::DemiBold);
    std::int64_t number = 0;
    const auto lineLabel = [&](const QString& line, QWidget* parent) {
        StyledText styled = SummaryText::attributed(line);
        auto* label = new WrappingLabel(parent);
        label->setAccessibleName(styled.text);
        m_marked.add(label, std::move(styled), number);
        label->setWordWrap(true);
        label->setFont(callout);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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

bool SummaryCard::keepsAside(const QWidget* widget) const
{
    return widget == m_block;
}

bool SummaryCard::remark()
{
    return m_block && m_marked.mark(query(), m_spot);
}

QWidget* SummaryCard::cachedSummaryBlock()
{
    // The inks and the font the labels took when they were made count too (dark mode, larger text): the
    // sections are made apart from the card, in the application's palette, and keep their inks.
    const QString shown = QStringList{m_meeting->id().toString(),
                                      m_meeting->summaryWithNames(userLabel()).value_or(QString()),
                                      QString::number(QApplication::palette().cacheKey()), font().key()}
                              .join(QChar(0x1f));
    if (!m_block || shown != m_blockShown || !m_marked.mark(query(), m_spot)) {
        dropSummaryBlock();
        m_block = summaryBlock();
        m_blockShown = shown;
    }
    return m_block;
}

void SummaryCard::dropSummaryBlock()
{
    if (m_block && !m_block->parent())
        m_block->deleteLater();
    m_block = nullptr;
    m_blockShown.clear();
}

void SummaryCard::addResult(Kind)
{
    const QFont callout = cardCalloutFont(font());
    // A later run that failed over this summary says so until a run succeeds.
    if (const auto error = m_meeting->summaryError())
        m_bodyLayout->addWidget(row({ui::symbolLabel(QStringLiteral("exclamationmark.triangle"), ui::systemOrange(),
                                                     callout, m_body),
                                     cardTextLabel(*error, callout, ui::Ink::primary), nullptr,
                                     QStringLiteral("summaryRunFailed"), Qt::AlignTop}));
    m_bodyLayout->addWidget(cachedSummaryBlock());
    const QString footer = ui::CardFooter::line(
        m_meeting->summaryGeneratedAt(), QStringLiteral("Written"), m_meeting->summaryEditedAt(),
        ui::CardFooter::changes(TranscriptRevision::Kind::summary, *m_meeting));
    auto* footerLabel = cardTextLabel(footer, cardCaptionFont(font()), ui::Ink::tertiary, nullptr);
    footerLabel->setObjectName(QStringLiteral("summaryFooter"));
    m_bodyLayout->addWidget(footerLabel);
}

} // namespace nalto::ui
