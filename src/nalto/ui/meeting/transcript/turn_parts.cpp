#include "nalto/ui/meeting/transcript/turn_parts.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/store/transcript_segment.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace nalto::ui {

using ui::Ink;

namespace {

constexpr int editorPadding = 6;
constexpr int bodySpacing = 3;

// Ctrl+Return and Ctrl+Enter (the keypad's).
bool isSaveKey(const QKeyEvent& key)
{
    Qt::KeyboardModifiers modifiers = key.modifiers();
    modifiers.setFlag(Qt::KeypadModifier, false);
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::ControlModifier;
}

bool isCancelKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
}

} // namespace

QString correctionText(const TranscriptSegment& segment)
{
    const auto editor = segment.editor();
    if (!segment.editedAt() || !editor)
        return {};
    if (editor->kind == RevisionAuthor::Kind::user)
        return QStringLiteral("Edited");
    const QString client = editor->client.value_or(QString());
    return QStringLiteral("Corrected by ") + (client.isEmpty() ? QStringLiteral("An AI app") : client);
}

QString correctionToolTip(const TranscriptSegment& segment)
{
    if (const auto original = segment.originalText())
        return QStringLiteral("Transcribed as: ") + *original;
    return QStringLiteral("Corrected before Nalto kept the original text");
}

bool correctedByAssistant(const TranscriptSegment& segment)
{
    const auto editor = segment.editor();
    return editor && editor->kind == RevisionAuthor::Kind::assistant;
}

QString suggestionLabel(const QString& line)
{
    const auto entry = GlossaryMatcher::Entry::fromLine(line);
    if (!entry || entry->aliases.isEmpty())
        return line;
    return entry->aliases.front() + QStringLiteral(" \u2192 ") + entry->term;
}

QString fixTitle(int count)
{
    if (count == 1)
        return QStringLiteral("Fix 1 more turn in this meeting");
    return QStringLiteral("Fix %1 more turns in this meeting").arg(count);
}

// --- The editor.

CorrectionEditor::CorrectionEditor(const QString& initial, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("correctionEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(bodySpacing);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("correctionText"));
    m_text->setAccessibleName(QStringLiteral("Turn text"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setTabChangesFocus(true);
    m_text->document()->setDocumentMargin(editorPadding);
    QColor fill = ui::inkColor(palette(), Ink::quaternary);
    fill.setAlphaF(fill.alphaF() * 0.5);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 6px; }")
                              .arg(fill.name(QColor::HexArgb)));
    m_text->setPlainText(initial);
    m_text->moveCursor(QTextCursor::End);
    m_text->installEventFilter(this);
    column->addWidget(m_text);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QFont small = ui::smallerFont(font(), 1);
    m_save = new QPushButton(QStringLiteral("Save"), buttons);
    m_save->setFont(small);
    m_save->setDefault(false);
    m_save->setAutoDefault(false);
    row->addWidget(m_save);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    m_cancel->setFont(small);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    row->addStretch(1);
    auto* caption = plainLabel(QStringLiteral("Ctrl+\u21a9 to save"), ui::smallerFont(font(), 2), buttons);
    ui::setInk(caption, Ink::tertiary);
    row->addWidget(caption);
    column->addWidget(buttons);

    m_error = plainLabel(QString(), ui::smallerFont(font(), 1), this);
    m_error->setObjectName(QStringLiteral("correctionError"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, ui::systemRed());
    m_error->setPalette(red);
    m_error->setVisible(false);
    column->addWidget(m_error);

    // Saving and cancelling by key wherever the focus is inside the editor.
    for (QWidget* child : {static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_cancel)})
        child->installEventFilter(this);
    connect(m_save, &QPushButton::clicked, this, &CorrectionEditor::saveRequested);
    connect(m_cancel, &QPushButton::clicked, this, &CorrectionEditor::cancelRequested);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        emit draftChanged(draft());
        if (width() > 0 && textHeight() != m_lastTextHeight)
            emit heightChanged();
    });
}

QString CorrectionEditor::draft() const
{
    return m_text->toPlainText();
}

void CorrectionEditor::setError(const std::optional<QString>& sentence)
{
    m_error->setText(sentence.value_or(QString()));
    m_error->setVisible(sentence.has_value());
    emit heightChanged();
}

int CorrectionEditor::textHeight() const
{
    // The draft's lines at the editor's width, as the text edit wraps them.
    const QFont font = m_text->font();
    const QFontMetricsF metrics(font);
    const double available = std::max(1.0, double(width()) - 2 * editorPadding - 4);
    double height = 0;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(available);
            ++lines;
        }
        layout.endLayout();
        height += std::max(1, lines) * metrics.lineSpacing();
    }
    return std::max(minimumTextHeight, int(std::ceil(height + 2 * editorPadding)) + 2);
}

void CorrectionEditor::fitText()
{
    m_lastTextHeight = textHeight();
    m_text->setFixedHeight(m_lastTextHeight);
}

int CorrectionEditor::heightAt(int width)
{
    if (this->width() != width)
        resize(width, height());
    fitText();
    return layout()->sizeHint().height();
}

void CorrectionEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (textHeight() != m_lastTextHeight)
        emit heightChanged();
}

bool CorrectionEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool save = isSaveKey(*key);
        const bool cancel = isCancelKey(*key);
        if (save || cancel) {
            // Ours before any of the window's shortcuts.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (save)
                    emit saveRequested();
                else
                    emit cancelRequested();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- The footer.

TurnFooter::Content TurnFooter::contentOf(const TranscriptSegment& segment, bool editing,
                                          const std::optional<QStringList>& suggestions, std::optional<int> fixCount)
{
    Content content;
    content.corrected = !editing && segment.editedAt().has_value();
    if (content.corrected) {
        content.byAssistant = correctedByAssistant(segment);
        content.correction = correctionText(segment);
        content.toolTip = correctionToolTip(segment);
        content.restorable = segment.originalText().has_value();
    }
    content.suggestions = suggestions;
    content.fixCount = fixCount;
    return content;
}

QWidget* TurnFooter::dismissButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Dismiss"));
    button->setFocusPolicy(Qt::StrongFocus);
    const int size = QFontMetrics(ui::smallerFont(font(), 3)).height();
    button->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("xmark"), ui::inkColor(palette(), Ink::tertiary),
                                                  size, devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"));
    return button;
}

TurnFooter::TurnFooter(const Content& content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("turnFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(bodySpacing);
    const QFont caption = ui::smallerFont(font(), 2);
    const QFont small = ui::smallerFont(font(), 1);

    if (content.corrected) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("correctionLine"));
        line->setToolTip(content.toolTip);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        const QColor tint = content.byAssistant ? ui::purpleColor(palette())
                                                : ui::inkColor(palette(), Ink::tertiary);
        auto* symbol = ui::symbolLabel(content.byAssistant ? QStringLiteral("sparkles") : QStringLiteral("pencil"),
                                              tint, caption, line);
        symbol->setObjectName(content.byAssistant ? QStringLiteral("sparkles") : QStringLiteral("pencil"));
        row->addWidget(symbol);
        auto* text = plainLabel(content.correction, caption, line);
        text->setObjectName(QStringLiteral("correctionText"));
        QPalette ink = text->palette();
        ink.setColor(QPalette::WindowText, tint);
        text->setPalette(ink);
        row->addWidget(text);
        if (content.restorable) {
            auto* restore = new ui::LinkButton(QStringLiteral("Restore original"), line);
            restore->setFont(caption);
            connect(restore, &QPushButton::clicked, this, &TurnFooter::restoreClicked);
            row->addWidget(restore);
        }
        row->addStretch(1);
        column->addWidget(line);
    }

    const auto offerRow = [&](const char* name) {
        auto* offer = new QWidget(this);
        offer->setObjectName(QLatin1String(name));
        auto* row = new QHBoxLayout(offer);
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(6);
        column->addWidget(offer);
        return std::pair{offer, row};
    };
    if (content.suggestions) {
        auto [offer, row] = offerRow("suggestionRow");
        auto* title = plainLabel(QStringLiteral("Add to dictionary:"), caption, offer);
        ui::setInk(title, Ink::secondary);
        row->addWidget(title);
        for (const QString& line : *content.suggestions) {
            auto* button = new QPushButton(suggestionLabel(line), offer);
            button->setFont(small);
            button->setAutoDefault(false);
            button->setToolTip(QStringLiteral("Nalto writes this term wherever it hears it, in this meeting's other "
                                              "turns if you choose, and in later meetings"));
            connect(button, &QPushButton::clicked, this, [this, line] { emit suggestionClicked(line); });
            row->addWidget(button);
        }
        auto* dismiss = static_cast<QToolButton*>(dismissButton(offer));
        connect(dismiss, &QToolButton::clicked, this, &TurnFooter::suggestionsDismissed);
        row->addWidget(dismiss);
        row->addStretch(1);
    }
    if (content.fixCount) {
        auto [offer, row] = offerRow("fixRow");
        auto* button = new QPushButton(fixTitle(*content.fixCount), offer);
        button->setFont(small);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, &TurnFooter::fixClicked);
        row->addWidget(button);
        auto* dismiss = static_cast<QToolButton*>(dismissButton(offer));
        connect(dismiss, &QToolButton::clicked, this, &TurnFooter::fixDismissed);
        row->addWidget(dismiss);
        row->addStretch(1);
    }
}

int TurnFooter::heightAt(int) const
{
    return layout()->sizeHint().height();
}

} // namespace nalto::ui
