#include "nalto/ui/kit/dashboard_activity_status.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/kit/recording_timer.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace nalto::ui {

namespace {

constexpr int symbolSize = 14;

} // namespace

RecordingStatusLook recordingStatusLook(bool paused, bool micStalled, bool remoteSilent,
                                        const std::optional<QString>& captureDescription)
{
    if (paused)
        return {QStringLiteral("pause.circle.fill"), systemOrange(), QStringLiteral("Transcribing paused"),
                QStringLiteral("Paused: nothing is captured until you resume. Click to show this meeting.")};
    if (micStalled)
        return {QStringLiteral("mic.slash.fill"), systemOrange(),
                QStringLiteral("Transcribing, microphone not delivering audio"),
                QStringLiteral("Your microphone is not delivering audio; reconnecting\u2026")};
    if (remoteSilent)
        return {QStringLiteral("speaker.slash.fill"), systemOrange(), QStringLiteral("Transcribing, others silent"),
                QStringLiteral("Nalto hasn't heard anyone else in this call yet. If others are speaking, their side "
                               "isn't being captured. Click to show this meeting.")};
    return {QStringLiteral("record.circle.fill"), systemRed(), QStringLiteral("Transcribing"),
            joinParts({QStringLiteral("Transcribing"), captureDescription, QStringLiteral("Click to show this meeting.")},
                      middleDot)};
}

DashboardActivityStatus::DashboardActivityStatus(RecordingControl& recorder, DashboardState& dashboard,
                                                 platform::clock::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_recorder(recorder)
    , m_dashboard(dashboard)
    , m_halves(new QStackedWidget(this))
    , m_startHalf(new QWidget)
    , m_statusHalf(new QWidget)
    , m_start(new QPushButton(QStringLiteral("Start Transcribing"), m_startHalf))
    , m_status(new RowButton(m_statusHalf))
    , m_symbol(new QLabel(m_status))
    , m_timer(new RecordingTimer(clock, m_status))
    , m_pause(new PauseButton(recorder, m_statusHalf))
    , m_stop(new ToolbarIconButton(m_statusHalf))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_halves);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The start half.
    auto* startRow = new QHBoxLayout(m_startHalf);
    startRow->setContentsMargins(0, 0, 0, 0);
    m_start->setIcon(QIcon(symbolPixmap(QStringLiteral("record.circle"), systemRed(), symbolSize, devicePixelRatioF())));
    m_start->setToolTip(QStringLiteral("Start transcribing the call on this computer (Ctrl+R)"));
    m_start->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 8px; }"));
    m_start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    startRow->addWidget(m_start);
    connect(m_start, &QPushButton::clicked, this, [this] { m_recorder.startRecording(); });

    // The status half: the status button, then pause and stop.
    auto* statusRow = new QHBoxLayout(m_statusHalf);
    statusRow->setContentsMargins(10, 0, 4, 0);
    statusRow->setSpacing(8);

    auto* label = new QHBoxLayout(m_status);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(4);
    const QFont callout = smallerFont(font(), 1);
    m_timer->setFont(callout);
    m_symbol->setFixedSize(symbolSize, symbolSize);
    for (QLabel* part : {m_symbol, static_cast<QLabel*>(m_timer)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    m_status->setAccessibleDescription(QStringLiteral("Shows this meeting"));
    statusRow->addWidget(m_status);
    statusRow->addSpacing(4);
    connect(m_status, &QAbstractButton::clicked, this, &DashboardActivityStatus::showCurrentMeeting);

    statusRow->addWidget(m_pause);
    m_stop->setSymbol(QStringLiteral("stop.fill"), QStringLiteral("Stop"));
    m_stop->setToolTip(QStringLiteral("Stop transcribing (Ctrl+R)"));
    statusRow->addWidget(m_stop);
    statusRow->addStretch(1);
    connect(m_stop, &QToolButton::clicked, this, [this] { m_recorder.stopRecording(); });

    m_halves->addWidget(m_startHalf);
    m_halves->addWidget(m_statusHalf);

    connect(&m_recorder, &RecordingControl::statusChanged, this, &DashboardActivityStatus::refresh);
    connect(&m_recorder, &RecordingControl::recordingChanged, this, &DashboardActivityStatus::refresh);
    refresh();
}

bool DashboardActivityStatus::showsStatus() const
{
    return m_halves->currentWidget() == m_statusHalf;
}

void DashboardActivityStatus::showCurrentMeeting()
{
    if (const std::optional<QUuid> meeting = m_recorder.currentMeetingID())
        m_dashboard.navigation().setSelection(Destination::meeting(*meeting));
}

void DashboardActivityStatus::refresh()
{
    const std::optional<QDateTime> start = m_recorder.recordingStart();
    m_look = recordingStatusLook(m_recorder.isPaused(), m_recorder.micStalled(), m_recorder.remoteSilent(),
                                 m_recorder.captureDescription());
    m_symbol->setPixmap(symbolPixmap(m_look.symbol, m_look.color, symbolSize, devicePixelRatioF()));
    m_status->setAccessibleName(m_look.accessibleLabel);
    m_status->setToolTip(m_look.help);
    m_timer->setRecording(start, m_recorder.isPaused());
    m_halves->setCurrentWidget(start ? m_statusHalf : m_startHalf);
}

} // namespace nalto::ui
