#include "nalto/ui/settings/changelog_row.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <algorithm>

namespace nalto::ui {
namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A thematic break: three or more of one of "-", "*", "_" and nothing else but blanks.
bool isBreakLine(QStringView text)
{
    const QChar mark = text.front();
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    int count = 0;
    for (QChar c : text) {
        if (c == mark)
            ++count;
        else if (!isBlank(c))
            return false;
    }
    return count >= 3;
}

// The bullet's hanging indent and the gap after it.
constexpr qreal bulletIndent = 14;

} // namespace

QString ChangelogRow::escapedBlockStart(const QString& entry)
{
    if (entry.isEmpty())
        return entry;
    const QChar first = entry.front();
    const bool followedByBlank = entry.size() == 1 || isBlank(entry[1]);
    // Headings, quotes, fences and breaks: the first mark escaped is text.
    if (first == u'#' || first == u'>' || entry.startsWith(QStringLiteral("```")) || entry.startsWith(QStringLiteral("~~~"))
        || isBreakLine(entry))
        return u'\\' + entry;
    // Bullets.
    if ((first == u'-' || first == u'+' || first == u'*') && followedByBlank)
        return u'\\' + entry;
    // Numbered items: up to nine digits, then "." or ")".
    static const QRegularExpression numbered(QStringLiteral(R"(^(\d{1,9})([.)])([ \t]|$))"));
    if (const QRegularExpressionMatch match = numbered.match(entry); match.hasMatch())
        return match.captured(1) + u'\\' + entry.mid(match.capturedLength(1));
    return entry;
}

std::unique_ptr<QTextDocument> ChangelogRow::entryDocument(const QString& entry)
{
    qsizetype indent = 0;
    while (indent < entry.size() && isBlank(entry[indent]))
        ++indent;
    auto document = std::make_unique<QTextDocument>();
    document->setMarkdown(escapedBlockStart(entry.mid(indent)), QTextDocument::MarkdownNoHTML);
    const QTextBlock block = document->firstBlock();
    if (document->blockCount() != 1 || !document->rootFrame()->childFrames().isEmpty() || block.textList()
        || block.blockFormat().headingLevel() != 0 || block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)
        || block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel))
        return nullptr;
    if (indent > 0) {
        QTextCursor cursor(document.get());
        cursor.insertText(entry.left(indent), QTextCharFormat());
    }
    return document;
}

QString ChangelogRow::title(const ui::ChangelogSection& section, const ChangelogLook& look)
{
    return releaseTitle(section.version, look.versionLabel, look.isDevBuild);
}

std::optional<QString> ChangelogRow::dateText(const ui::ChangelogSection& section, const ChangelogLook& look)
{
    if (!section.releasedAt)
        return std::nullopt;
    return formatAbbreviatedDate(*section.releasedAt, look.locale);
}

void ChangelogRow::write(QTextCursor& cursor, const ui::ChangelogSection& section, const ChangelogLook& look,
                         bool first, const QColor& primary, const QColor& tertiary)
{
    const QFont base = cursor.document()->defaultFont();
    QTextBlockFormat lineFormat;
    if (!first) {
        // The divider: an empty line drawn as a rule, 12 px from the sections on either side.
        QTextBlockFormat rule;
        rule.setTopMargin(6);
        rule.setBottomMargin(6);
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        cursor.insertBlock(rule, QTextCharFormat());
        lineFormat.setTopMargin(6);
    }
    lineFormat.setBottomMargin(6);
    if (first)
        cursor.setBlockFormat(lineFormat);
    else
        cursor.insertBlock(lineFormat);
    QTextCharFormat headline;
    headline.setFontWeight(QFont::DemiBold);
    headline.setForeground(primary);
    cursor.insertText(title(section, look), headline);
    if (const auto date = dateText(section, look)) {
        QTextCharFormat callout;
        callout.setFontPointSize(ui::smallerFont(base, 1).pointSizeF());
        cursor.insertText(QStringLiteral("\u2002"), QTextCharFormat());
        cursor.insertText(*date, callout);
    }
    QTextBlockFormat entryFormat;
    entryFormat.setLeftMargin(bulletIndent);
    entryFormat.setTextIndent(-bulletIndent);
    entryFormat.setBottomMargin(6);
    QTextCharFormat bullet;
    bullet.setForeground(tertiary);
    for (const QString& entry : section.entries) {
        cursor.insertBlock(entryFormat, QTextCharFormat());
        cursor.insertText(QStringLiteral("\u2022\u2002"), bullet);
        // Text without any inline mark reads as itself: the Markdown reader is spared.
        static const QRegularExpression inlineMark(QStringLiteral(R"([*_`\[\]<>\\&!~])"));
        if (!entry.contains(inlineMark))
            cursor.insertText(entry, QTextCharFormat());
        else if (const auto document = entryDocument(entry))
            cursor.insertFragment(QTextDocumentFragment(document.get()));
        else
            cursor.insertText(entry, QTextCharFormat());
        cursor.setBlockFormat(entryFormat);
    }
}

ChangelogView::ChangelogView(const std::vector<ui::ChangelogSection>& sections, const ChangelogLook& look,
                             bool fitsContent, QWidget* parent)
    : QTextBrowser(parent), m_sections(sections), m_look(look), m_fitsContent(fitsContent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(fitsContent ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    // Entries are in the secondary ink; the titles and bullets carry their own.
    QPalette inks = palette();
    inks.setColor(QPalette::Text, ui::inkColor(palette(), ui::Ink::secondary));
    inks.setColor(QPalette::Base, Qt::transparent);
    setPalette(inks);
    const QFont callout = ui::smallerFont(font(), 1);
    document()->setDefaultFont(callout);
    document()->setDocumentMargin(fitsContent ? 4 : 20);
    if (fitsContent)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    document()->setUndoRedoEnabled(false);
    m_end = QTextCursor(document());
    writeSections(m_sections.size());
    moveCursor(QTextCursor::Start);

    auto open = m_look.openLink ? m_look.openLink : [](const QString& url) { openURLString(url); };
    connect(this, &QTextBrowser::anchorClicked, this, [open](const QUrl& url) { open(url.toString()); });
}

void ChangelogView::writeSections(size_t count)
{
    const QColor primary = ui::inkColor(palette(), ui::Ink::primary);
    const QColor tertiary = ui::inkColor(palette(), ui::Ink::tertiary);
    m_end.beginEditBlock();
    const size_t end = std::min(m_sections.size(), m_written + count);
    for (; m_written < end; ++m_written)
        ChangelogRow::write(m_end, m_sections[m_written], m_look, m_written == 0, primary, tertiary);
    m_end.endEditBlock();
}

QStringList ChangelogView::titles() const
{
    QStringList shown;
    for (const auto& section : m_sections)
        shown << ChangelogRow::title(section, m_look);
    return shown;
}

int ChangelogView::heightForWidth(int width) const
{
    QTextDocument* text = document();
    const qreal before = text->textWidth();
    text->setTextWidth(width);
    const int height = int(std::ceil(text->size().height()));
    text->setTextWidth(before);
    return height + 2 * frameWidth();
}

QSize ChangelogView::sizeHint() const
{
    if (!m_fitsContent)
        return QTextBrowser::sizeHint();
    const int width = this->width() > 0 ? this->width() : 520;
    return {width, heightForWidth(width)};
}

void ChangelogView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    if (m_fitsContent && heightForWidth(width()) != height())
        updateGeometry();
}

} // namespace nalto::ui
