#include "nalto/ui/kit/sheet_layout.h"

#include "nalto/ui/kit/view_style.h"

#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

ClampedText::ClampedText(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
    resizeEvent(nullptr);
}

QStringList ClampedText::linesFor(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font());
    QString text = m_text;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed: the rest of the text, cut to the width with "…" when it does not fit.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            const bool more = line.textStart() + line.textLength() < text.size();
            QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            if (more && !shown.endsWith(QChar(0x2026)))
                shown = metrics.elidedText(rest.left(line.textLength()) + QChar(0x2026), Qt::ElideRight, width);
            lines << shown;
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ClampedText::shownLines() const
{
    return linesFor(width());
}

int ClampedText::heightForWidth(int width) const
{
    const int count = int(linesFor(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(m_text.left(80)), heightForWidth(width() > 0 ? width() : 400)};
}

QSize ClampedText::minimumSizeHint() const
{
    return {0, heightForWidth(width() > 0 ? width() : 400)};
}

void ClampedText::resizeEvent(QResizeEvent*)
{
    const QStringList lines = shownLines();
    const bool cut = !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !m_text.endsWith(QChar(0x2026));
    setToolTip(cut ? m_text : QString());
    updateGeometry();
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    int y = metrics.ascent();
    for (const QString& line : shownLines()) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

namespace {

// The room between the dividers: all the height left. A content that may grow fills it (up to its
// largest size); one that may not sits at the top-leading corner at its own size, and the rest stays
// empty. Layouts would centre such a content in its cell, hence the placing by hand.
class SheetRoom : public QWidget {
public:
    SheetRoom(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        content->setParent(this);
    }

    QSize sizeHint() const override { return m_content->sizeHint().expandedTo(m_content->minimumSize()); }
    QSize minimumSizeHint() const override
    {
        return m_content->minimumSizeHint().expandedTo(m_content->minimumSize());
    }

protected:
    bool event(QEvent* event) override
    {
        // A content whose size hints changed asks its parent to lay it out again.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        const QSizePolicy policy = m_content->sizePolicy();
        const QSize hint = m_content->sizeHint();
        const auto length = [](bool grows, int room, int wanted, int least, int most) {
            const int chosen = grows ? room : (wanted >= 0 ? wanted : least);
            return std::min(room, std::clamp(chosen, least, std::max(least, most)));
        };
        const int width = length(policy.horizontalPolicy() & QSizePolicy::GrowFlag, this->width(), hint.width(),
                                 m_content->minimumWidth(), m_content->maximumWidth());
        const int height = length(policy.verticalPolicy() & QSizePolicy::GrowFlag, this->height(), hint.height(),
                                  m_content->minimumHeight(), m_content->maximumHeight());
        m_content->setGeometry(0, 0, width, height);
    }

    QWidget* m_content;
};

} // namespace

SheetLayout::SheetLayout(const QString& title, const std::optional<QString>& subtitle, QWidget* content,
                         QWidget* parent, QWidget* accessory)
    : QDialog(parent), m_content(content), m_accessory(accessory)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 16, 20, 16);
    headerColumn->setSpacing(2);
    m_title = new QLabel(title, header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(largerFont(font(), 3, QFont::DemiBold));
    headerColumn->addWidget(m_title);
    m_subtitle = new ClampedText(3, header);
    m_subtitle->setFont(smallerFont(font(), 1));
    setInk(m_subtitle, Ink::secondary);
    headerColumn->addWidget(m_subtitle);
    column->addWidget(header);
    column->addWidget(divider(this));

    column->addWidget(new SheetRoom(content, this), 1);
    column->addWidget(divider(this));

    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 14, 20, 14);
    if (accessory)
        row->addWidget(accessory);
    row->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), footer);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    if (accessory) {
        // Only "Done" answers Return: no button of the accessory may become the default on focus.
        if (auto* button = qobject_cast<QPushButton*>(accessory))
            button->setAutoDefault(false);
        for (QPushButton* button : accessory->findChildren<QPushButton*>())
            button->setAutoDefault(false);
    }
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    column->addWidget(footer);
    setSubtitle(subtitle);
}

void SheetLayout::setSubtitle(const std::optional<QString>& subtitle)
{
    m_subtitle->setVisible(subtitle.has_value());
    m_subtitle->setText(subtitle.value_or(QString()));
}

} // namespace nalto::ui
