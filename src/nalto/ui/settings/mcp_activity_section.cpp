#include "nalto/ui/settings/mcp_activity_section.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/ui/kit/view_style.h"
#include "platform/text/unicode_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace nalto::ui {

namespace {

using Entry = brisko::MCPActivityEntry;

constexpr int rowSpacing = 8;
constexpr int lineSpacing = 2;
constexpr int firstLineSpacing = 6;
constexpr int symbolWidth = 16;

UDate toUDate(const QDateTime& date)
{
    return static_cast<UDate>(date.toMSecsSinceEpoch());
}

QString format(icu::DateFormat& format, const QDateTime& date)
{
    icu::UnicodeString text;
    format.format(toUDate(date), text);
    return platform::text::fromIcu(text);
}

bool isFailed(const Entry& entry)
{
    return std::holds_alternative<Entry::Failed>(entry.outcome);
}

} // namespace

bool showsMCPActivity(bool mcpEnabled, const brisko::MCPActivityLog& log)
{
    return mcpEnabled || !log.entries().isEmpty();
}

// MiddleElidedLabel -----------------------------------------------------------------------------------

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
}

QSize MiddleElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 3, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// MCPActivityRow --------------------------------------------------------------------------------------

MCPActivityRow::MCPActivityRow(const Entry& entry, const QString& relayHost, const icu::Locale& locale,
                               QWidget* parent)
    : QWidget(parent), m_id(entry.id)
{
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);
    const QFont caption2 = ui::smallerFont(font(), 3);
    const bool failed = isFailed(entry);

    setToolTip(MCPActivitySection::toolTipText(entry.date, locale));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(rowSpacing);

    auto* symbol = ui::symbolLabel(MCPActivitySection::transportSymbol(entry.transport),
                                          ui::inkColor(palette(), ui::Ink::secondary), caption, this);
    auto* symbolFrame = new QWidget(this);
    symbolFrame->setFixedWidth(symbolWidth);
    auto* symbolBox = new QHBoxLayout(symbolFrame);
    symbolBox->setContentsMargins(0, 0, 0, 0);
    symbolBox->addWidget(symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
    symbol->setParent(symbolFrame);
    row->addWidget(symbolFrame, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(lineSpacing);
    row->addLayout(column, 1);

    auto* first = new QHBoxLayout;
    first->setSpacing(firstLineSpacing);
    column->addLayout(first);
    m_time = plainLabel(MCPActivitySection::timeText(entry.date, locale), callout, this);
    first->addWidget(m_time);
    m_title = new MiddleElidedLabel(this);
    m_title->setFont(callout);
    m_title->setText(MCPActivitySection::titleText(entry));
    first->addWidget(m_title, 1);
    if (failed) {
        QFont bold = caption2;
        bold.setWeight(QFont::Medium);
        m_failed = plainLabel(tr("failed"), bold, this);
        QPalette red = m_failed->palette();
        red.setColor(QPalette::WindowText, ui::systemRed());
        m_failed->setPalette(red);
        first->addWidget(m_failed);
    }
    first->addSpacing(4);
    if (const std::optional<QString> duration = MCPActivitySection::durationText(entry.duration)) {
        m_duration = plainLabel(*duration, caption2, this);
        ui::setInk(m_duration, ui::Ink::tertiary);
        first->addWidget(m_duration);
    }

    const bool withMessage = failed && std::get<Entry::Failed>(entry.outcome).reason.has_value();
    m_detailLines = failed ? 4 : 1;
    m_detail = plainLabel(MCPActivitySection::detailText(entry, relayHost), caption2, this);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setInk(m_detail, failed ? ui::Ink::secondary : ui::Ink::tertiary);
    m_detail->setWordWrap(withMessage);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One line for most entries; a failure's message wraps onto up to four.
    if (withMessage) {
        QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
        wrapping.setHeightForWidth(true);
        m_detail->setSizePolicy(wrapping);
        m_detail->setMinimumWidth(1);
    } else {
        m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_detail->setMaximumHeight(m_detail->fontMetrics().lineSpacing() * m_detailLines);
    column->addWidget(m_detail);
}

// MCPActivitySection ----------------------------------------------------------------------------------

MCPActivitySection::MCPActivitySection(brisko::MCPActivityLog& log, const icu::Locale& locale, QWidget* parent)
    : QGroupBox(tr("Activity"), parent), m_log(&log), m_locale(locale)
{
    auto* layout = new QVBoxLayout(this);
    m_empty = plainLabel(tr("No MCP activity since Nalto started"), font(), this);
    ui::setInk(m_empty, ui::Ink::secondary);
    layout->addWidget(m_empty);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(4);
    layout->addLayout(m_rowsLayout);
    m_footer = plainLabel(tr("Only the method, tool name, outcome and timing are kept, in memory until Nalto quits "
                             "\u2014 never meeting titles, transcripts, names or arguments."),
                          ui::smallerFont(font(), 2), this);
    m_footer->setWordWrap(true);
    ui::setInk(m_footer, ui::Ink::secondary);
    layout->addWidget(m_footer);
    layout->addStretch(1);

    connect(&log, &brisko::MCPActivityLog::entriesChanged, this, &MCPActivitySection::follow);
    follow();
}

QList<MCPActivityRow*> MCPActivitySection::rows() const
{
    QList<MCPActivityRow*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<MCPActivityRow*>(m_rowsLayout->itemAt(i)->widget()))
            rows << row;
    return rows;
}

void MCPActivitySection::follow()
{
    const QList<Entry> entries = m_log ? m_log->entries() : QList<Entry>();
    const QString host = m_log ? m_log->texts().host : QString();

    QHash<QUuid, MCPActivityRow*> kept;
    QList<MCPActivityRow*> ordered;
    for (const Entry& entry : entries) {
        MCPActivityRow* row = m_rows.take(entry.id);
        if (!row)
            row = new MCPActivityRow(entry, host, m_locale, this);
        kept.insert(entry.id, row);
        ordered << row;
    }
    for (MCPActivityRow* gone : std::as_const(m_rows))
        delete gone;
    m_rows = std::move(kept);

    // Only rows out of place are moved; a row already at its place stays in the layout untouched.
    for (int i = 0; i < ordered.size(); ++i) {
        QLayoutItem* item = m_rowsLayout->itemAt(i);
        if (item && item->widget() == ordered[i])
            continue;
        m_rowsLayout->removeWidget(ordered[i]);
        m_rowsLayout->insertWidget(i, ordered[i]);
    }
    m_empty->setVisible(entries.isEmpty());
}

QString MCPActivitySection::timeText(const QDateTime& date, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return date.toLocalTime().time().toString(Qt::ISODate);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"jms"), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return date.toLocalTime().time().toString(Qt::ISODate);
    return format(formatter, date);
}

QString MCPActivitySection::toolTipText(const QDateTime& date, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    if (!formatter)
        return date.toLocalTime().toString(Qt::ISODate);
    return format(*formatter, date);
}

std::optional<QString> MCPActivitySection::durationText(const std::optional<brisko::Seconds>& duration)
{
    if (!duration)
        return std::nullopt;
    const long long ms = std::llround(std::chrono::duration<double, std::milli>(*duration).count());
    return QString::number(ms) + QStringLiteral(" ms");
}

QString MCPActivitySection::titleText(const Entry& entry)
{
    // An AI app names the method and the tool: what it sent may hide what it called behind line breaks
    // or direction overrides.
    if (const auto* call = std::get_if<Entry::Call>(&entry.kind)) {
        const QString method = brisko::TextSanitizer::clean(call->method, brisko::TextSanitizer::noLimit);
        if (!call->tool)
            return method;
        return method + u' ' + brisko::TextSanitizer::clean(*call->tool, brisko::TextSanitizer::noLimit);
    }
    return brisko::TextSanitizer::clean(entry.title(), brisko::TextSanitizer::noLimit);
}

QString MCPActivitySection::transportSymbol(Entry::Transport transport)
{
    switch (transport) {
    case Entry::Transport::local:
        return QStringLiteral("laptopcomputer");
    case Entry::Transport::remote:
        return QStringLiteral("cloud");
    case Entry::Transport::queued:
        break;
    }
    return QStringLiteral("tray.and.arrow.down");
}

QString MCPActivitySection::detailText(const Entry& entry, const QString& relayHost)
{
    QStringList parts;
    switch (entry.transport) {
    case Entry::Transport::local:
        parts << tr("Local");
        break;
    case Entry::Transport::remote:
        parts << relayHost;
        break;
    case Entry::Transport::queued:
        parts << tr("Queued");
        break;
    }
    if (entry.client)
        parts << *entry.client;
    if (const auto* failed = std::get_if<Entry::Failed>(&entry.outcome); failed && failed->reason)
        parts << *failed->reason;
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace nalto::ui
