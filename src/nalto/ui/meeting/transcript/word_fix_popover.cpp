#include "nalto/ui/meeting/transcript/word_fix_popover.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/store/user_display_name.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

using ui::Ink;

namespace {

} // namespace

void keyWindowOnAppear(QWidget* shown, std::function<void()> then)
{
    QPointer<QWidget> guard(shown);
    QMetaObject::invokeMethod(
        shown,
        [guard, then = std::move(then)] {
            if (!guard || !guard->isVisible())
                return;
            guard->activateWindow();
            if (then)
                then();
        },
        Qt::QueuedConnection);
}

WordFixPopover::WordFixPopover(PendingWordFix fix, OtherTurns otherTurns, Apply apply, Cancel cancel, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_fix(std::move(fix)), m_otherTurns(std::move(otherTurns)), m_apply(std::move(apply)),
      m_cancelAction(std::move(cancel))
{
    setObjectName(QStringLiteral("wordFixPopover"));
    setAccessibleName(QStringLiteral("Word fix"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);

    m_prompt = plainLabel(QStringLiteral("Replace “") + m_fix.selected + QStringLiteral("” with"), this);
    m_prompt->setWordWrap(true);
    ui::setInk(m_prompt, Ink::secondary);
    column->addWidget(m_prompt);

    m_field = new QLineEdit(m_fix.selected, this);
    m_field->setPlaceholderText(QStringLiteral("Replacement"));
    m_field->setAccessibleName(QStringLiteral("Replacement"));
    column->addWidget(m_field);

    m_dictionaryRow = new QWidget(this);
    auto* line = new QHBoxLayout(m_dictionaryRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    m_dictionaryIcon = new QLabel(m_dictionaryRow);
    line->addWidget(m_dictionaryIcon, 0, Qt::AlignTop);
    m_dictionaryLabel = plainLabel(QString(), m_dictionaryRow);
    m_dictionaryLabel->setWordWrap(true);
    m_dictionaryLabel->setFont(ui::smallerFont(font(), 1));
    ui::setInk(m_dictionaryLabel, Ink::secondary);
    line->addWidget(m_dictionaryLabel, 1);
    column->addWidget(m_dictionaryRow);

    m_alsoFix = new QCheckBox(this);
    m_alsoFix->setChecked(true);
    column->addWidget(m_alsoFix);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_primary = new QPushButton(m_fix.mode == WordFix::Mode::dictionary ? QStringLiteral("Fix and Add")
                                                                        : QStringLiteral("Reword"),
                                this);
    m_primary->setAutoDefault(false);
    m_primary->setDefault(true);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, &WordFixPopover::refresh);
    // Return submits even while the primary button is disabled.
    connect(m_field, &QLineEdit::returnPressed, this, &WordFixPopover::submit);
    connect(m_primary, &QPushButton::clicked, this, &WordFixPopover::submit);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cancelAction)
            m_cancelAction();
    });
    restyle();
    refresh();
}

QString WordFixPopover::trimmedReplacement() const
{
    return trimmingWhitespaceAndNewlines(m_field->text());
}

void WordFixPopover::submit()
{
    const QString replacement = trimmedReplacement();
    if (replacement.isEmpty() || !m_apply)
        return;
    // Only turns the offer counted for these words are fixed with them.
    m_apply(replacement, m_alsoFix->isChecked() && !countingOthers());
}

void WordFixPopover::refresh()
{
    const QString replacement = trimmedReplacement();
    const bool dictionary = m_fix.mode == WordFix::Mode::dictionary;
    m_primary->setEnabled(!replacement.isEmpty() && (dictionary || replacement != m_fix.selected));
    const auto line = dictionary ? WordFix::dictionaryLine(m_fix.selected, replacement) : std::nullopt;
    m_dictionaryRow->setVisible(bool(line));
    if (!line) {
        m_othersAnswered = ++m_othersAsked;
        m_alsoFix->setVisible(false);
        adjustSize();
        return;
    }
    QString term = replacement;
    QStringList heard{m_fix.selected};
    if (const auto entry = GlossaryMatcher::Entry::fromLine(line->line)) {
        term = entry->term;
        heard = entry->aliases;
    }
    m_dictionaryLabel->setText(line->namesHeard
                                   ? QStringLiteral("Adds ") + term + QStringLiteral(", heard as ") +
                                         heard.join(QStringLiteral(", "))
                                   : QStringLiteral("Adds ") + term + QStringLiteral(", without a heard form"));
    adjustSize();
    const quint64 asked = ++m_othersAsked;
    if (!m_otherTurns) {
        m_othersAnswered = asked;
        showOthers(0);
        return;
    }
    m_otherTurns(replacement, [self = QPointer<WordFixPopover>(this), asked](int others) {
        if (!self || asked != self->m_othersAsked)
            return;
        self->m_othersAnswered = asked;
        self->showOthers(others);
    });
}

void WordFixPopover::showOthers(int others)
{
    m_alsoFix->setVisible(others >= 1);
    m_alsoFix->setText(others == 1 ? QStringLiteral("Also fix 1 other turn in this meeting")
                                   : QStringLiteral("Also fix %1 other turns in this meeting").arg(others));
    adjustSize();
}

void WordFixPopover::restyle()
{
    m_dictionaryIcon->setPixmap(ui::symbolPixmap(QStringLiteral("character.book.closed"),
                                                        ui::inkColor(palette(), Ink::secondary), 12,
                                                        devicePixelRatioF()));
}

void WordFixPopover::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void WordFixPopover::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The field takes the keyboard with its words selected, to be typed over at once.
    keyWindowOnAppear(this, [this] {
        m_field->setFocus(Qt::PopupFocusReason);
        m_field->selectAll();
    });
}

void WordFixPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

void WordFixPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cancelAction)
            m_cancelAction();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nalto::ui
