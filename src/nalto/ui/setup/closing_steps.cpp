#include "nalto/ui/setup/closing_steps.h"

#include "brisko/diagnostics/diagnostics.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/setup/step_layout.h"
#include "nalto/system/first_run.h"
#include "nalto/system/permission_help.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

using brisko::diagnostics::DiagnosticsConsent;

constexpr char markProperty[] = "nalto.marked";

QVBoxLayout* bareColumn(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A symbol centred in a frame of the given width, not announced.
QLabel* symbolFrame(const QString& symbol, const QColor& tint, int size, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ui::symbolPixmap(symbol, tint, size, parent->devicePixelRatioF()));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setAccessibleName(QString());
    return label;
}

} // namespace

QString DiagnosticsStep::privacyURL()
{
    return QStringLiteral("https://") + webSiteName() + QStringLiteral("/privacy#diagnostics");
}

DiagnosticsStep::DiagnosticsStep(std::function<void(const QString&)> openUrl, QWidget* parent) : QWidget(parent)
{
    if (!openUrl)
        openUrl = [](const QString& url) { openURLString(url); };
    auto* content = new QWidget;
    auto* column = bareColumn(content, 18);

    auto* linesBox = new QWidget(content);
    auto* lines = bareColumn(linesBox, 8);
    const QColor secondary = ui::inkColor(palette(), ui::Ink::secondary);
    const std::pair<QString, QString> table[] = {
        {tr("Never audio, transcripts, titles, names or your account"), QStringLiteral("checkmark.shield")},
        {tr("You can read every report before it's sent"), QStringLiteral("eye")},
        {tr("Change it any time in Settings → General"), QStringLiteral("arrow.uturn.backward")},
    };
    for (const auto& [text, symbol] : table) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(symbolFrame(symbol, secondary, QFontMetrics(font()).height(), 20, linesBox));
        auto* label = new QLabel(text, linesBox);
        label->setTextFormat(Qt::PlainText);
        line->addWidget(label, 1);
        lines->addLayout(line);
        m_lines << label;
    }
    auto* linesRow = new QHBoxLayout;
    linesRow->addStretch(1);
    linesRow->addWidget(linesBox);
    linesRow->addStretch(1);
    column->addLayout(linesRow);

    m_link = new ui::LinkButton(tr("What's sent, exactly"), content);
    m_link->setAutoDefault(false);
    m_link->setFont(ui::smallerFont(m_link->font(), 1));
    m_link->setToolTip(privacyURL());
    connect(m_link, &QPushButton::clicked, this, [openUrl] { openUrl(privacyURL()); });
    column->addLayout(StepLayout::centredRow(m_link, false));

    m_layout = new StepLayout({QStringLiteral("stethoscope"), false, tr("Send diagnostics?"),
                               tr("Crash reports and performance figures help find what breaks on computers other "
                                  "than the developer's."),
                               false},
                              content, this);
    bareColumn(this, 0)->addWidget(m_layout);
}

DiagnosticsAnswers::DiagnosticsAnswers(SetupState& setup, brisko::diagnostics::Diagnostics& diagnostics, QWidget* parent)
    : QWidget(parent), m_setup(setup), m_diagnostics(diagnostics)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_decline = new QPushButton(tr("Don't Send"), this);
    m_grant = new QPushButton(tr("Send Diagnostics"), this);
    for (QPushButton* button : {m_decline, m_grant}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setAccessibleName(button->text());
        row->addWidget(button);
    }
    connect(m_decline, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_grant, &QPushButton::clicked, this, [this] { answer(true); });
    connect(&m_diagnostics, &brisko::diagnostics::Diagnostics::consentChanged, this, &DiagnosticsAnswers::update);
    update();
}

bool DiagnosticsAnswers::isMarked(const QPushButton* button)
{
    return button->property(markProperty).toBool();
}

void DiagnosticsAnswers::answer(bool granted)
{
    m_diagnostics.setConsent(granted);
    m_setup.finishStep();
}

void DiagnosticsAnswers::update()
{
    const DiagnosticsConsent consent = m_diagnostics.consent();
    const QColor ink = palette().color(QPalette::ButtonText);
    const int size = QFontMetrics(font()).height() * 3 / 4;
    for (auto [button, marked] : {std::pair{m_decline, consent == DiagnosticsConsent::declined},
                                  std::pair{m_grant, consent == DiagnosticsConsent::granted}}) {
        button->setProperty(markProperty, marked);
        button->setIcon(marked ? QIcon(ui::symbolPixmap(QStringLiteral("checkmark"), ink, size,
                                                               devicePixelRatioF()))
                               : QIcon());
    }
}

ReadyStep::ReadyStep(SessionOrchestrator& orchestrator, std::function<bool()> notificationsDenied, QWidget* parent)
    : QWidget(parent), m_orchestrator(orchestrator), m_notificationsDenied(std::move(notificationsDenied))
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("readyCard"));
    card->setMaximumWidth(cardWidth);
    QColor fill = ui::inkColor(palette(), ui::Ink::quaternary);
    fill.setAlphaF(fill.alphaF() * 0.5);
    card->setStyleSheet(QStringLiteral("QFrame#readyCard { background: %1; border-radius: %2px; }")
                            .arg(fill.name(QColor::HexArgb))
                            .arg(cardRadius));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    rows->setSpacing(16);
    struct Row {
        QString symbol;
        QColor colour;
        QString title;
        QString text;
    };
    const Row table[] = {
        {QStringLiteral("menubar.rectangle"), QColor(0x0a, 0x84, 0xff), tr("Nalto lives in the tray"),
         tr("Look for the owl. If you can't see it, open Nalto again from your app menu and its window comes up.")},
        {QStringLiteral("person.2.wave.2.fill"), ui::orangeColor(palette()), tr("Tell the others in the call"),
         tr("They can't see Nalto. When it starts, a notification offers a message for the chat that explains what "
            "happens to the audio.")},
        {QStringLiteral("sparkles"), ui::purpleColor(palette()), tr("Ask Claude about your meetings"),
         tr("Turn it on in Settings → MCP to let an AI app read your meetings.")},
    };
    const QFont headline = ui::largerFont(font(), 0, QFont::DemiBold);
    const QFont title2 = ui::largerFont(font(), 6, QFont::Normal);
    for (const Row& entry : table) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(symbolFrame(entry.symbol, entry.colour, QFontMetrics(title2).height(), 30, card),
                        0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(entry.title, card);
        title->setTextFormat(Qt::PlainText);
        title->setFont(headline);
        auto* text = new QLabel(entry.text, card);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ui::smallerFont(font(), 1));
        ui::setInk(text, ui::Ink::secondary);
        texts->addWidget(title);
        texts->addWidget(text);
        line->addLayout(texts, 1);
        rows->addLayout(line);
    }
    m_card = card;
    auto* content = new QWidget;
    auto* contentColumn = bareColumn(content, 0);
    contentColumn->addLayout(StepLayout::centredRow(card, true));

    m_layout = new StepLayout({QStringLiteral("checkmark.circle"), false, tr("You're all set"),
                               tr("A few things to know before your first call."), false},
                              content, this);
    bareColumn(this, 0)->addWidget(m_layout);
}

void ReadyStep::askForNotificationsIfNeeded()
{
    if (!m_orchestrator.recordingReminderEnabled())
        return;
    // The service's state; whatever it is, there is no permission to ask for, so the step ends here.
    if (m_notificationsDenied)
        (void)m_notificationsDenied();
}

void ReadyStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    askForNotificationsIfNeeded();
}

} // namespace nalto::ui
