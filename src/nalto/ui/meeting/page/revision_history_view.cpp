#include "nalto/ui/meeting/page/revision_history_view.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/store/meeting_session.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace nalto::ui {

namespace {

using Kind = TranscriptRevision::Kind;

QColor purple()
{
    return QColor(175, 82, 222);
}

} // namespace

QString authorWord(const RevisionAuthor& author)
{
    if (author.kind == RevisionAuthor::Kind::user)
        return QStringLiteral("You");
    const QString name = author.client ? brisko::TextSanitizer::clean(*author.client) : QString();
    if (name.isEmpty())
        return QStringLiteral("An AI app");
    if (name == QLatin1String("You"))
        return QStringLiteral("AI app “You”");
    return name;
}

RevisionRowText revisionRowText(const TranscriptRevision& revision)
{
    const RevisionAuthor author = revision.author();
    const bool byUser = author.kind == RevisionAuthor::Kind::user;
    const QString word = authorWord(author);
    RevisionRowText row;
    row.byAIApp = !byUser;
    row.symbol = byUser ? QStringLiteral("person") : QStringLiteral("sparkles");
    const QString speaker = revision.speakerLabel().value_or(QStringLiteral("a speaker"));
    switch (revision.field()) {
    case Kind::text:
        row.sentence = byUser ? QStringLiteral("You changed a line") : word + QStringLiteral(" changed a line");
        if (const std::optional<double> start = revision.segmentStart())
            row.sentence += QStringLiteral(" at ") + formatClock(*start);
        row.before = revision.oldValue();
        row.after = revision.newValue();
        break;
    case Kind::speakerName:
        row.sentence = revision.newValue() ? word + QStringLiteral(" named ") + speaker
                                           : word + QStringLiteral(" cleared the name of ") + speaker;
        row.before = revision.oldValue() ? revision.oldValue() : revision.speakerLabel();
        row.after = revision.newValue() ? revision.newValue() : revision.speakerLabel();
        break;
    case Kind::reprocess:
        row.symbol = QStringLiteral("arrow.clockwise");
        row.sentence = QStringLiteral("Transcribed again");
        row.note = QStringLiteral(
            "Changes listed below this were made to the earlier transcript and are no longer in the text.");
        break;
    case Kind::summary:
        row.sentence = byUser ? QStringLiteral("You edited the summary") : word + QStringLiteral(" edited the summary");
        row.before = revision.oldValue();
        row.after = revision.newValue();
        break;
    case Kind::summaryRewritten:
    case Kind::onScreenRewritten:
        row.symbol = QStringLiteral("arrow.clockwise");
        row.sentence = revision.field() == Kind::summaryRewritten ? QStringLiteral("Summary written again")
                                                                  : QStringLiteral("On screen written again");
        row.note = QStringLiteral("This edit was replaced:");
        row.before = revision.oldValue();
        break;
    case Kind::onScreen:
        row.sentence = byUser ? QStringLiteral("You edited On screen") : word + QStringLiteral(" edited On screen");
        row.before = revision.oldValue();
        row.after = revision.newValue();
        break;
    }
    return row;
}

std::vector<std::shared_ptr<TranscriptRevision>> newestFirst(std::vector<std::shared_ptr<TranscriptRevision>> revisions)
{
    std::vector<std::size_t> order(revisions.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The store keeps whole seconds: a reprocess marker and its edits may share one. The record
    // stored later (higher row, else later in the list) comes first.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = *revisions[a];
        const auto& y = *revisions[b];
        if (x.at() != y.at())
            return x.at() > y.at();
        if (x.persistentId().row != y.persistentId().row)
            return x.persistentId().row > y.persistentId().row;
        return a > b;
    });
    std::vector<std::shared_ptr<TranscriptRevision>> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order)
        sorted.push_back(revisions[i]);
    return sorted;
}

RevisionHistoryView::RevisionHistoryView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("revisionHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_empty = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(ui::symbolPixmap(QStringLiteral("clock.arrow.circlepath"),
                                              ui::inkColor(palette(), ui::Ink::secondary), 40,
                                              devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("No changes yet"), m_empty);
    title->setObjectName(QStringLiteral("historyEmptyTitle"));
    title->setFont(ui::largerFont(font(), 4, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    m_browser = new QTextBrowser(m_stack);
    m_browser->setObjectName(QStringLiteral("historyRows"));
    m_browser->setFrameShape(QFrame::NoFrame);
    m_browser->setOpenLinks(false);
    m_browser->setReadOnly(true);
    // Selectable and copyable, but never a place to type: selecting by keyboard would bring the
    // text caret with it.
    m_browser->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_browser->setAccessibleName(QStringLiteral("History"));
    m_stack->addWidget(m_browser);
}

void RevisionHistoryView::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    m_meeting = meeting;
    refresh();
}

bool RevisionHistoryView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void RevisionHistoryView::refresh()
{
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    m_stack->setVisible(!gone);
    if (gone)
        return;
    const auto revisions = newestFirst(m_meeting->revisions());
    if (revisions.empty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_browser);

    auto* doc = new QTextDocument(m_browser);
    doc->setDefaultFont(m_browser->font());
    doc->setDocumentMargin(20);
    const QPalette pal = palette();
    const QColor secondary = ui::inkColor(pal, ui::Ink::secondary);
    const QColor tertiary = ui::inkColor(pal, ui::Ink::tertiary);
    const qreal ratio = devicePixelRatioF();
    for (const char* symbol : {"person", "sparkles", "arrow.clockwise"}) {
        for (bool ai : {false, true}) {
            QPixmap icon = ui::symbolPixmap(QString::fromLatin1(symbol), ai ? purple() : secondary, 16, ratio);
            doc->addResource(QTextDocument::ImageResource,
                             QUrl(QStringLiteral("symbol:%1-%2").arg(QString::fromLatin1(symbol), ai ? "ai" : "own")),
                             icon.toImage());
        }
    }
    const QFont callout = ui::smallerFont(m_browser->font(), 1);
    const QFont caption = ui::smallerFont(m_browser->font(), 2);

    QTextCursor cursor(doc);
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellPadding(4);
    tableFormat.setCellSpacing(0);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 28),
                                           QTextLength(QTextLength::VariableLength, 0),
                                           QTextLength(QTextLength::VariableLength, 0)});
    QTextTable* table = cursor.insertTable(int(revisions.size()), 3, tableFormat);

    QTextCharFormat plain;
    plain.setFont(callout);
    plain.setForeground(pal.color(QPalette::Text));
    QTextCharFormat sentence = plain;
    sentence.setFontWeight(QFont::Medium);
    QTextCharFormat time;
    time.setFont(caption);
    time.setForeground(tertiary);
    QTextCharFormat note;
    note.setFont(caption);
    note.setForeground(secondary);
    QTextCharFormat struck = plain;
    struck.setFontStrikeOut(true);
    struck.setForeground(secondary);

    for (int i = 0; i < int(revisions.size()); ++i) {
        const TranscriptRevision& revision = *revisions[std::size_t(i)];
        const RevisionRowText row = revisionRowText(revision);
        QTextCursor icon = table->cellAt(i, 0).firstCursorPosition();
        QTextImageFormat image;
        image.setName(QStringLiteral("symbol:%1-%2").arg(row.symbol, row.byAIApp ? "ai" : "own"));
        image.setWidth(16);
        image.setHeight(16);
        icon.insertImage(image);

        QTextCursor text = table->cellAt(i, 1).firstCursorPosition();
        text.insertText(row.sentence, sentence);
        if (row.note) {
            text.insertBlock();
            text.insertText(*row.note, note);
        }
        // Stored texts stay plain text: insertText() never reads markup.
        if (row.before) {
            text.insertBlock();
            text.insertText(*row.before, struck);
        }
        if (row.after) {
            text.insertBlock();
            text.insertText(*row.after, plain);
        }

        QTextCursor at = table->cellAt(i, 2).firstCursorPosition();
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        at.setBlockFormat(right);
        at.insertText(formatAbbreviatedDateTime(revision.at(), icu::Locale::getDefault()), time);
    }
    // The browser deletes only the document it made itself; the ones made here go when replaced.
    m_browser->setDocument(doc);
    delete m_document;
    m_document = doc;
}

ui::SheetLayout* makeHistorySheet(const SessionStore::MeetingPtr& meeting, QWidget* parent)
{
    auto* view = new RevisionHistoryView;
    view->setMeeting(meeting);
    auto* sheet = new ui::SheetLayout(QStringLiteral("History"),
                                             meeting ? std::optional<QString>(meeting->title()) : std::nullopt, view,
                                             parent);
    sheet->setFixedSize(560, 480);
    sheet->setObjectName(QStringLiteral("historySheet"));
    return sheet;
}

} // namespace nalto::ui
