#include "nalto/ui/meeting/page/find_bar.h"

#include "nalto/ui/meeting/meeting_find.h"
#include "nalto/ui/kit/view_style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>

namespace nalto::ui {

namespace {

// One line that gives up its middle ("12 of 40 for “…ap”") where it is wider than the room it gets.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setFullText(const QString& text)
    {
        m_full = text;
        setAccessibleName(text);
        elide();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, width());
        if (shown != text())
            setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

} // namespace

FindBar::FindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 8);
    layout->setSpacing(8);
    const QFont callout = ui::smallerFont(font(), 1);
    layout->addWidget(ui::symbolLabel(QStringLiteral("magnifyingglass"),
                                             ui::inkColor(palette(), ui::Ink::secondary), callout, this));
    auto* count = new MiddleElidedLabel(this);
    count->setObjectName(QStringLiteral("findCount"));
    count->setFont(callout);
    ui::setInk(count, ui::Ink::secondary);
    m_count = count;
    layout->addWidget(m_count, 1);

    const auto arrow = [this](Qt::ArrowType type, const QString& name, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setArrowType(type);
        button->setAutoRaise(true);
        button->setAccessibleName(name);
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    m_previous = arrow(Qt::UpArrow, QStringLiteral("Previous match"), QStringLiteral("Previous match (Ctrl+Shift+G)"));
    m_next = arrow(Qt::DownArrow, QStringLiteral("Next match"),
                   QStringLiteral("Next match (Ctrl+G or Return in the search field)"));
    auto* group = new QWidget(this);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    groupLayout->addWidget(m_previous);
    groupLayout->addWidget(m_next);
    layout->addWidget(group);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setToolTip(QStringLiteral("Clear the search"));
    layout->addWidget(m_done);

    connect(m_previous, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(m_done, &QPushButton::clicked, this, &FindBar::doneRequested);
    // The keys work while the bar shows, wherever the focus is in the window.
    const auto key = [this](const QKeySequence& keys, void (FindBar::*requested)()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, requested] {
            if (m_next->isEnabled())
                emit(this->*requested)();
        });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_G), &FindBar::nextRequested);
    key(QKeySequence(Qt::Key_F3), &FindBar::nextRequested);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), &FindBar::previousRequested);
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::previousRequested);
    setState(0, std::nullopt, {});
}

void FindBar::setState(std::int64_t count, std::optional<std::int64_t> current, const QString& query)
{
    m_text = findCountText(count, current, query);
    static_cast<MiddleElidedLabel*>(m_count)->setFullText(m_text);
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void FindBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The divider along the bottom edge.
    QPainter painter(this);
    painter.setPen(ui::inkColor(palette(), ui::Ink::quaternary));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace nalto::ui
