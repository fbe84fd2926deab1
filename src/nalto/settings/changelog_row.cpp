#include "nalto/settings/changelog_row.h"

#include "nalto/dashboard/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

namespace nalto::settings {
namespace {

constexpr Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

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

ChangelogRow::ChangelogRow(const dashboard::ChangelogSection& section, const ChangelogLook& look, QWidget* parent)
    : QWidget(parent), m_section(section)
{
    setAccessibleName(section.version);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(6);
    const QFont callout = dashboard::smallerFont(font(), 1);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(releaseTitle(section.version, look.versionLabel, look.isDevBuild), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(dashboard::largerFont(font(), 0, QFont::DemiBold));
    m_title->setTextInteractionFlags(selectable);
    header->addWidget(m_title, 0, Qt::AlignBaseline);
    if (section.releasedAt) {
        m_date = new QLabel(formatAbbreviatedDate(*section.releasedAt, look.locale), this);
        m_date->setTextFormat(Qt::PlainText);
        m_date->setFont(callout);
        m_date->setTextInteractionFlags(selectable);
        dashboard::setInk(m_date, dashboard::Ink::secondary);
        header->addWidget(m_date, 0, Qt::AlignBaseline);
    }
    header->addStretch(1);
    layout->addLayout(header);

    auto open = look.openLink ? look.openLink : [](const QString& url) { system::openURLString(url); };
    for (const QString& entry : section.entries) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* bullet = new QLabel(QStringLiteral("\u2022"), this);
        bullet->setFont(callout);
        dashboard::setInk(bullet, dashboard::Ink::tertiary);
        bullet->setAccessibleName(QString());
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = new QLabel(this);
        text->setFont(callout);
        text->setWordWrap(true);
        dashboard::setInk(text, dashboard::Ink::secondary);
        if (const auto document = entryDocument(entry)) {
            document->setDefaultFont(callout);
            text->setTextFormat(Qt::RichText);
            text->setText(document->toHtml());
            text->setTextInteractionFlags(selectable | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            text->setOpenExternalLinks(false);
            connect(text, &QLabel::linkActivated, this, open);
        } else {
            text->setTextFormat(Qt::PlainText);
            text->setText(entry);
            text->setTextInteractionFlags(selectable);
        }
        text->setAccessibleName(entry);
        m_entries << text;
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
}

} // namespace nalto::settings
