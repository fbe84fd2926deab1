#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/system/app_settings.h"

#include "base/log.h"
#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/state/pending_whats_new.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/live/live_models.h"
#include "nalto/live/live_preview.h"
#include "nalto/ui/tray/live_transcript_peek.h"
#include "nalto/ui/tray/recent_sessions_view.h"
#include "nalto/ui/kit/recording_timer.h"
#include "nalto/ui/state/coordinator_recording_control.h"
#include "nalto/sessions/orchestrator/session_controls.h"
#include "nalto/store/meeting_session.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

using ui::Ink;

namespace {

const QColor green(0x34, 0xc7, 0x59);
// The app's one red and orange, as the dashboard's recording views draw them.
const QColor orange = ui::systemOrange();
const QColor red = ui::systemRed();

const QString dashboardWindow = QStringLiteral("dashboard");
// How far "Open Nalto" sits inside its hover background, and so how far that reaches past the column.
constexpr int footerOutset = 6;
const QString setupWindow = QStringLiteral("setup");

QFont headline(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont callout(const QFont& base)
{
    return ui::smallerFont(base, 1);
}
QFont caption(const QFont& base)
{
    return ui::smallerFont(base, 2);
}

QWidget* rowWidget(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return row;
}

QLabel* textLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent)
{
    QLabel* label = ui::plainLabel(text, font, parent);
    ui::setInk(label, ink);
    return label;
}

// A line that cuts what does not fit with "…".
ui::ElidedLabel* oneLineLabel(const QFont& font, QWidget* parent)
{
    auto* label = new ui::ElidedLabel(parent);
    label->setFont(font);
    label->setMinimumWidth(20);
    return label;
}

QPushButton* smallButton(const QString& text, const QFont& font, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    return button;
}

void setSymbol(QLabel* label, const QString& symbol, const QColor& tint)
{
    const int size = QFontMetrics(label->font()).height();
    label->setPixmap(ui::symbolPixmap(symbol, tint, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
}

QIcon symbolIcon(const QString& symbol, const QColor& tint, int size, qreal ratio)
{
    return QIcon(ui::symbolPixmap(symbol, tint, size, ratio));
}

// The permission a failed start of the microphone or the system audio asks for.
PermissionHelp failurePermission(RecordingPhase::StartFailure failure)
{
    return failure == RecordingPhase::StartFailure::microphone ? PermissionHelp::microphone
                                                               : PermissionHelp::systemAudio;
}

// The permission a notice other than none asks for.
PermissionHelp noticePermission(PermissionNotice notice)
{
    return notice == PermissionNotice::accessibility ? PermissionHelp::accessibility
                                                     : PermissionHelp::screenRecording;
}

} // namespace

MenuBarView::MenuBarView(PanelEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)),
      m_recorder(new ui::CoordinatorRecordingControl(m_env.controls, this)), m_permissionTimer(new QTimer(this))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Nalto"));
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    buildHeader(layout);
    buildWhatsNew(layout);
    buildControls(layout);
    buildNotice(layout);
    buildBackground(layout);
    layout->addWidget(ui::divider(this));
    m_live = new LiveTranscriptPeek(this);
    layout->addWidget(m_live);
    m_recent = new RecentSessionsView(RowEnvironment{m_env.controls, m_env.dashboard, m_env.openWindow,
                                                     [this] { dismiss(); }, m_env.userName,
                                                     [this] { return m_env.clock.now(); }, m_env.sessionMenu},
                                      this);
    // The rows' hover background reaches past the column on either side; their text lines up with it.
    ui::addOutset(layout, m_recent, RecentSessionsView::hoverInset, RecentSessionsView::hoverInset);
    layout->addWidget(ui::divider(this));
    buildFooter(layout);

    // Over the status header: the panel's bottom edge is the footer's buttons.
    m_toast = new ui::CopiedToast(m_env.dashboard, this, m_header);

    // The panel's shortcuts work while it has the focus, wherever the focus is inside it.
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_recordAction = shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        const RecordingPhase& phase = m_env.controls.phase();
        if (phase.isRecording())
            m_env.controls.stopRecording();
        else if (phase.isIdle())
            m_env.controls.startRecording();
    });
    m_pauseAction = shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { ui::togglePause(*m_recorder); });
    m_openAction = shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { openDashboard(); });
    m_quitAction = shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (m_env.quit)
            m_env.quit();
    });

    m_permissionTimer->setInterval(permissionInterval);
    connect(m_permissionTimer, &QTimer::timeout, this, [this] {
        refreshNotice();
        fitToContent();
    });
    connect(&m_env.controls, &SessionControls::changed, this, [this] { refreshAll(isVisible()); });
    connect(m_pendingWhatsNew, &ui::PendingWhatsNew::changed, this, &MenuBarView::refreshWhatsNew);
    refreshAll(false);
}

MenuBarView::~MenuBarView() = default;

// --- Building --------------------------------------------------------------------------------------

void MenuBarView::buildHeader(QVBoxLayout* layout)
{
    // The idle row, or while recording or after a failed start the row with its line below.
    m_header = new QWidget(this);
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    QHBoxLayout* idle = nullptr;
    m_idleHeader = rowWidget(m_header, 6, &idle);
    m_dot = new QLabel(m_idleHeader);
    m_dot->setFixedSize(8, 8);
    m_dot->setAccessibleName(QString());
    m_idleTitle = textLabel(QString(), headline(font()), Ink::primary, m_idleHeader);
    m_idleDetail = oneLineLabel(callout(font()), m_idleHeader);
    ui::setInk(m_idleDetail, Ink::secondary);
    idle->addWidget(m_dot);
    idle->addWidget(m_idleTitle);
    idle->addWidget(m_idleDetail, 1);
    header->addWidget(m_idleHeader);

    m_activeHeader = new QWidget(m_header);
    auto* stack = new QVBoxLayout(m_activeHeader);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    QHBoxLayout* top = nullptr;
    QWidget* topRow = rowWidget(m_activeHeader, 6, &top);
    m_stateSymbol = new QLabel(topRow);
    m_stateSymbol->setFont(headline(font()));
    m_activeTitle = textLabel(QString(), headline(font()), Ink::primary, topRow);
    m_timerDot = textLabel(QStringLiteral("·"), headline(font()), Ink::secondary, topRow);
    m_timer = new ui::RecordingTimer(m_env.clock, topRow);
    QFont timerFont = m_timer->font();
    timerFont.setWeight(QFont::DemiBold);
    m_timer->setFont(timerFont);
    m_inlineNote = oneLineLabel(callout(font()), topRow);
    ui::setInk(m_inlineNote, Ink::secondary);
    top->addWidget(m_stateSymbol);
    top->addWidget(m_activeTitle);
    top->addWidget(m_timerDot);
    top->addWidget(m_timer);
    top->addWidget(m_inlineNote, 1);
    top->addStretch(0);
    stack->addWidget(topRow);
    m_detailLine = textLabel(QString(), caption(font()), Ink::secondary, m_activeHeader);
    m_detailLine->setWordWrap(true);
    stack->addWidget(m_detailLine);
    header->addWidget(m_activeHeader);
    layout->addWidget(m_header);
}

void MenuBarView::buildWhatsNew(QVBoxLayout* layout)
{
    m_pendingWhatsNew = new ui::PendingWhatsNew(m_env.defaults, this);
    QHBoxLayout* row = nullptr;
    m_whatsNew = rowWidget(this, 6, &row);
    QLabel* symbol = ui::symbolLabel(QStringLiteral("arrow.down.circle"),
                                            ui::inkColor(palette(), Ink::secondary), caption(font()),
                                            m_whatsNew);
    m_whatsNewLabel = textLabel(QString(), caption(font()), Ink::primary, m_whatsNew);
    m_whatsNewButton = smallButton(QStringLiteral("What's New"), caption(font()), m_whatsNew);
    connect(m_whatsNewButton, &QPushButton::clicked, this, &MenuBarView::openWhatsNew);
    m_whatsNewDismiss = new QToolButton(m_whatsNew);
    m_whatsNewDismiss->setAutoRaise(true);
    m_whatsNewDismiss->setIcon(symbolIcon(QStringLiteral("xmark"), ui::inkColor(palette(), Ink::tertiary), 10,
                                          devicePixelRatioF()));
    m_whatsNewDismiss->setToolTip(QStringLiteral("Dismiss"));
    m_whatsNewDismiss->setAccessibleName(QStringLiteral("Dismiss"));
    connect(m_whatsNewDismiss, &QToolButton::clicked, this, &MenuBarView::dismissWhatsNew);
    row->addWidget(symbol);
    row->addWidget(m_whatsNewLabel);
    row->addStretch(1);
    row->addWidget(m_whatsNewButton);
    row->addWidget(m_whatsNewDismiss);
    layout->addWidget(m_whatsNew);
}

void MenuBarView::buildControls(QVBoxLayout* layout)
{
    auto* block = new QWidget(this);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    // Sign-in row.
    QHBoxLayout* signIn = nullptr;
    m_signInRow = rowWidget(block, 6, &signIn);
    QLabel* person = ui::symbolLabel(QStringLiteral("person.crop.circle"),
                                            ui::inkColor(palette(), Ink::secondary), caption(font()),
                                            m_signInRow);
    m_signIn = smallButton(QStringLiteral("Sign In…"), caption(font()), m_signInRow);
    connect(m_signIn, &QPushButton::clicked, this, &MenuBarView::openSignIn);
    signIn->addWidget(person);
    signIn->addWidget(textLabel(QStringLiteral("Sign in to start transcribing"), caption(font()), Ink::secondary,
                                m_signInRow));
    signIn->addStretch(1);
    signIn->addWidget(m_signIn);
    stack->addWidget(m_signInRow);

    // Start row: the start button takes the width the language menu leaves.
    QHBoxLayout* start = nullptr;
    m_startRow = rowWidget(block, 8, &start);
    m_start = new QPushButton(QStringLiteral("Start Transcribing"), m_startRow);
    m_start->setDefault(true);
    m_start->setIcon(symbolIcon(QStringLiteral("record.circle"), palette().color(QPalette::ButtonText),
                                fontMetrics().height(), devicePixelRatioF()));
    m_start->setToolTip(QStringLiteral("Start transcribing (Ctrl+R)"));
    m_start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_start, &QPushButton::clicked, this, [this] { m_env.controls.startRecording(); });
    m_language = new QToolButton(m_startRow);
    m_language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_language->setPopupMode(QToolButton::InstantPopup);
    m_language->setIcon(symbolIcon(QStringLiteral("globe"), palette().color(QPalette::ButtonText),
                                   fontMetrics().height(), devicePixelRatioF()));
    m_language->setToolTip(QStringLiteral("Language of the next transcript; Auto detects it"));
    m_language->setMenu(new QMenu(m_language));
    start->addWidget(m_start, 1);
    start->addWidget(m_language);
    stack->addWidget(m_startRow);

    // While recording: pause and stop in equal shares, then the message for the call's chat.
    m_recordingRows = new QWidget(block);
    auto* recording = new QVBoxLayout(m_recordingRows);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(10);
    QHBoxLayout* buttons = nullptr;
    QWidget* buttonsRow = rowWidget(m_recordingRows, 8, &buttons);
    m_pause = new ui::TitledPauseButton(*m_recorder, buttonsRow);
    m_stop = new QPushButton(QStringLiteral("Stop"), buttonsRow);
    m_stop->setIcon(symbolIcon(QStringLiteral("stop.fill"), red, fontMetrics().height(), devicePixelRatioF()));
    m_stop->setToolTip(QStringLiteral("Stop transcribing (Ctrl+R)"));
    connect(m_stop, &QPushButton::clicked, this, [this] { m_env.controls.stopRecording(); });
    buttons->addWidget(m_pause, 1);
    buttons->addWidget(m_stop, 1);
    recording->addWidget(buttonsRow);
    QHBoxLayout* message = nullptr;
    QWidget* messageRow = rowWidget(m_recordingRows, 6, &message);
    auto* invite = oneLineLabel(caption(font()), messageRow);
    invite->setFullText(QStringLiteral("Let the others know you're transcribing."));
    // Whole while the row has room (the space before "Copy Message" gives way first), cut with "…"
    // only where the row is narrower than both, as with a larger font.
    invite->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    ui::setInk(invite, Ink::secondary);
    m_copyMessage = new ui::LinkButton(QStringLiteral("Copy Message"), messageRow);
    m_copyMessage->setFont(caption(font()));
    m_copyMessage->setToolTip(copyMessageToolTip());
    connect(m_copyMessage, &QPushButton::clicked, this, &MenuBarView::copyMessage);
    message->addWidget(invite);
    message->addStretch(1);
    message->addWidget(m_copyMessage);
    recording->addWidget(messageRow);
    stack->addWidget(m_recordingRows);

    // After a failed start: what fixes it, then Dismiss.
    QHBoxLayout* failure = nullptr;
    m_failureRow = rowWidget(block, 8, &failure);
    m_failureSettings = smallButton(QString(), caption(font()), m_failureRow);
    connect(m_failureSettings, &QPushButton::clicked, this, [this] {
        const RecordingPhase::StartFailure failure = m_env.controls.phase().failure();
        switch (failure) {
        case RecordingPhase::StartFailure::microphone:
        case RecordingPhase::StartFailure::audioCapture:
            if (m_env.openPermissionSettings)
                m_env.openPermissionSettings(failurePermission(failure));
            break;
        case RecordingPhase::StartFailure::account:
            dismiss();
            m_env.dashboard.openSettings(ui::SettingsPage::account);
            break;
        case RecordingPhase::StartFailure::other:
            break;
        }
    });
    m_failureWhy = new ui::LinkButton(QStringLiteral("Why?"), m_failureRow);
    m_failureWhy->setFont(caption(font()));
    connect(m_failureWhy, &QPushButton::clicked, this,
            [this] { openWhy(failurePermission(m_env.controls.phase().failure())); });
    m_failureDismiss = smallButton(QStringLiteral("Dismiss"), caption(font()), m_failureRow);
    connect(m_failureDismiss, &QPushButton::clicked, this, &MenuBarView::dismissFailure);
    failure->addWidget(m_failureSettings);
    failure->addWidget(m_failureWhy);
    failure->addStretch(1);
    failure->addWidget(m_failureDismiss);
    stack->addWidget(m_failureRow);

    layout->addWidget(block);
}

void MenuBarView::buildNotice(QVBoxLayout* layout)
{
    QHBoxLayout* row = nullptr;
    m_noticeRow = rowWidget(this, 6, &row);
    QLabel* symbol =
        ui::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), orange, caption(font()), m_noticeRow);
    m_noticeLabel = textLabel(QString(), caption(font()), Ink::secondary, m_noticeRow);
    m_noticeLabel->setWordWrap(true);
    m_noticeWhy = new ui::LinkButton(QStringLiteral("Why?"), m_noticeRow);
    m_noticeWhy->setFont(caption(font()));
    connect(m_noticeWhy, &QPushButton::clicked, this, [this] { openWhy(noticePermission(m_notice)); });
    m_noticeButton = smallButton(QStringLiteral("Open Settings"), ui::smallerFont(font(), 3), m_noticeRow);
    connect(m_noticeButton, &QPushButton::clicked, this, [this] {
        if (!m_env.openPermissionSettings || m_notice == PermissionNotice::none)
            return;
        m_env.openPermissionSettings(noticePermission(m_notice));
    });
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(m_noticeLabel, 1);
    row->addWidget(m_noticeWhy);
    row->addWidget(m_noticeButton);
    layout->addWidget(m_noticeRow);

    // Before a recording: how the download of the model that transcribes after the call stands while
    // that model is not on the computer (its progress, or its failure with "Try Again"), or that none
    // could be had now.
    QHBoxLayout* modelRow = nullptr;
    m_modelRow = rowWidget(this, 6, &modelRow);
    m_modelSymbol =
        ui::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), orange, caption(font()), m_modelRow);
    m_modelBar = new QProgressBar(m_modelRow);
    m_modelBar->setRange(0, 1000);
    m_modelBar->setTextVisible(false);
    m_modelBar->setFixedSize(28, 8);
    m_modelLabel = textLabel(QString(), caption(font()), Ink::secondary, m_modelRow);
    m_modelLabel->setWordWrap(true);
    m_modelRetry = smallButton(QStringLiteral("Try Again"), ui::smallerFont(font(), 3), m_modelRow);
    connect(m_modelRetry, &QPushButton::clicked, this, [this] {
        if (m_env.speechModels)
            m_env.speechModels->retry();
    });
    modelRow->addWidget(m_modelSymbol, 0, Qt::AlignTop);
    modelRow->addWidget(m_modelBar, 0, Qt::AlignVCenter);
    modelRow->addWidget(m_modelLabel, 1);
    modelRow->addWidget(m_modelRetry, 0, Qt::AlignVCenter);
    m_modelRow->setVisible(false);
    layout->addWidget(m_modelRow);
    if (m_env.speechModels)
        connect(m_env.speechModels, &LiveModels::progressChanged, this, [this] {
            refreshSpeechModel();
            fitToContent();
        });
}

void MenuBarView::buildBackground(QVBoxLayout* layout)
{
    m_background = new QWidget(this);
    auto* stack = new QVBoxLayout(m_background);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QHBoxLayout* queue = nullptr;
    m_queueRow = rowWidget(m_background, 6, &queue);
    auto* busy = new QProgressBar(m_queueRow);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(28, 8);
    m_queueLabel = textLabel(QString(), caption(font()), Ink::secondary, m_queueRow);
    m_queueLabel->setWordWrap(true);
    queue->addWidget(busy);
    queue->addWidget(m_queueLabel, 1);
    stack->addWidget(m_queueRow);
    QHBoxLayout* error = nullptr;
    m_errorRow = rowWidget(m_background, 6, &error);
    m_errorLabel = textLabel(QString(), caption(font()), Ink::primary, m_errorRow);
    m_errorLabel->setWordWrap(true);
    ui::setTint(m_errorLabel, red);
    m_errorDismiss = smallButton(QStringLiteral("Dismiss"), ui::smallerFont(font(), 3), m_errorRow);
    connect(m_errorDismiss, &QPushButton::clicked, this, &MenuBarView::dismissFailure);
    error->addWidget(m_errorLabel, 1);
    error->addWidget(m_errorDismiss);
    stack->addWidget(m_errorRow);
    layout->addWidget(m_background);
}

void MenuBarView::buildFooter(QVBoxLayout* layout)
{
    QHBoxLayout* row = nullptr;
    QWidget* footer = rowWidget(this, 4, &row);
    m_open = new QPushButton(QStringLiteral("Open Nalto"), footer);
    m_open->setFlat(true);
    m_open->setFont(callout(font()));
    m_open->setIcon(symbolIcon(QStringLiteral("macwindow"), ui::inkColor(palette(), Ink::secondary),
                               fontMetrics().height(), devicePixelRatioF()));
    m_open->setToolTip(QStringLiteral("Open the Nalto window (Ctrl+O)"));
    m_open->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px %1px; border: none; "
                                         "border-radius: 6px; } QPushButton:hover { background: rgba(128,128,128,0.16); }")
                              .arg(footerOutset));
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, &MenuBarView::openDashboard);
    m_quit = new QPushButton(QStringLiteral("Quit"), footer);
    m_quit->setFlat(true);
    m_quit->setFont(callout(font()));
    ui::setInk(m_quit, Ink::secondary);
    m_quit->setToolTip(QStringLiteral("Quit Nalto (Ctrl+Q)"));
    m_quit->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 4px; border: none; }"));
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_env.quit)
            m_env.quit();
    });
    row->addWidget(m_open, 1);
    row->addWidget(m_quit);
    // The symbol lines up with the rows above (the button's own inset): its hover background reaches
    // 6 px to the left, past the column.
    ui::addOutset(layout, footer, footerOutset, 0);
}

// --- State ---------------------------------------------------------------------------------------------

bool MenuBarView::trusted() const
{
    return m_env.accessibilityTrusted ? m_env.accessibilityTrusted() : true;
}

StatusInputs MenuBarView::statusInputs() const
{
    const SessionControls& c = m_env.controls;
    return {c.phase(), c.isPaused(), c.autoRecordEnabled(), c.micStalled(), c.remoteSilent(),
            c.speakersNeedAccessibility(), trusted(), c.captureDescription()};
}

void MenuBarView::refresh()
{
    refreshAll(true);
}

void MenuBarView::refreshAll(bool readRecent)
{
    refreshHeader();
    refreshWhatsNew();
    refreshControls();
    refreshNotice();
    // The background line counts what the list shows: the list first.
    refreshBody(readRecent);
    refreshBackground();
    fitToContent();
}

int MenuBarView::contentHeight() const
{
    const QLayout* content = layout();
    // Wrapped lines (an error, a notice) need more height the narrower they are: measured at the
    // panel's own width, never at the width the layout would like.
    return content->hasHeightForWidth() ? content->totalHeightForWidth(panelWidth) : content->totalSizeHint().height();
}

QSize MenuBarView::sizeHint() const
{
    return {panelWidth, contentHeight()};
}

void MenuBarView::fitToContent()
{
    if (!isWindow())
        return;
    // Each inner layout otherwise catches up with a change of its rows through the event loop, one level
    // a turn (and not at all while the panel is hidden), so the panel would be measured by what its rows
    // needed before. Innermost first: findChildren lists a widget before the widgets inside it.
    const QList<QWidget*> inside = findChildren<QWidget*>();
    for (auto widget = inside.rbegin(); widget != inside.rend(); ++widget)
        if (QLayout* own = (*widget)->layout())
            own->activate();
    // A panel of its own is exactly as tall as what it shows: no row pressed together, no gap.
    setFixedHeight(contentHeight());
}

void MenuBarView::refreshHeader()
{
    const StatusInputs in = statusInputs();
    const QString title = statusTitle(in);
    const std::optional<QString> detail = statusDetail(in);
    const bool idle = in.phase.isIdle();
    m_idleHeader->setVisible(idle);
    m_activeHeader->setVisible(!idle);
    if (idle) {
        m_dotColor = in.autoRecordEnabled ? green : ui::inkColor(palette(), Ink::secondary);
        QPixmap dot(QSize(8, 8) * devicePixelRatioF());
        dot.setDevicePixelRatio(devicePixelRatioF());
        dot.fill(Qt::transparent);
        {
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_dotColor);
            painter.drawEllipse(QRectF(0, 0, 8, 8));
        }
        m_dot->setPixmap(dot);
        m_idleTitle->setText(title);
        m_idleDetail->setFullText(QStringLiteral("· ") + detail.value_or(QString()));
        m_idleHeader->setToolTip(idleToolTip(in.autoRecordEnabled));
        m_detailIsWarning = false;
        return;
    }

    const bool recording = in.phase.isRecording();
    if (recording && in.isPaused) {
        m_stateSymbolName = QStringLiteral("pause.circle.fill");
        setSymbol(m_stateSymbol, m_stateSymbolName, orange);
    } else if (recording) {
        m_stateSymbolName = QStringLiteral("record.circle.fill");
        setSymbol(m_stateSymbol, m_stateSymbolName, red);
    } else {
        m_stateSymbolName = QStringLiteral("exclamationmark.triangle");
        setSymbol(m_stateSymbol, m_stateSymbolName, ui::inkColor(palette(), Ink::secondary));
    }
    m_activeTitle->setText(title);
    m_timerDot->setVisible(recording);
    m_timer->setVisible(recording);
    m_timer->setRecording(recording ? std::optional<QDateTime>(in.phase.startedAt()) : std::nullopt, in.isPaused);
    const std::optional<QString> note = inlineCaptureNote(in);
    m_inlineNote->setFullText(note ? QStringLiteral("· ") + *note : QString());
    m_inlineNote->setVisible(note.has_value());
    m_detailIsWarning = hasCaptureWarning(in);
    const bool showsDetail = !note && detail.has_value();
    m_detailLine->setText(detail.value_or(QString()));
    m_detailLine->setVisible(showsDetail);
    // From the panel's own text colour: the line's may still be the orange of an earlier warning.
    ui::setTint(m_detailLine, m_detailIsWarning ? orange : ui::inkColor(palette(), Ink::secondary));
    m_activeHeader->setToolTip(QString());
}

void MenuBarView::refreshWhatsNew()
{
    const std::optional<QString> version = m_pendingWhatsNew->version();
    m_whatsNew->setVisible(version.has_value());
    m_whatsNewLabel->setText(QStringLiteral("Updated to ") + version.value_or(QString()));
}

void MenuBarView::refreshControls()
{
    const SessionControls& c = m_env.controls;
    const RecordingPhase& phase = c.phase();
    m_signInRow->setVisible(phase.isIdle() && !(m_env.isSignedIn && m_env.isSignedIn()));
    m_startRow->setVisible(phase.isIdle());
    m_recordingRows->setVisible(phase.isRecording());
    m_failureRow->setVisible(phase.isFailed());
    m_pauseAction->setEnabled(phase.isRecording());

    // The language menu: its options follow the enabled languages.
    const TranscriptionLocale selected = c.selectedLocale();
    m_language->setText(languageName(selected));
    m_language->setAccessibleName(languageAccessibleName(selected));
    // The menu is rebuilt only when its options change: an item may be what is being chosen right now.
    QMenu* menu = m_language->menu();
    const std::vector<TranscriptionLocale> options = languageOptions(c.enabledLanguages());
    if (options != m_languageOptions || menu->isEmpty()) {
        m_languageOptions = options;
        qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
        menu->clear();
        auto* group = new QActionGroup(menu);
        for (TranscriptionLocale option : options) {
            QAction* item = menu->addAction(languageName(option));
            item->setCheckable(true);
            item->setData(static_cast<int>(option));
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, option] { m_env.controls.setSelectedLocale(option); });
        }
    }
    for (QAction* item : menu->actions())
        item->setChecked(item->data().toInt() == static_cast<int>(selected));

    if (phase.isFailed()) {
        switch (phase.failure()) {
        case RecordingPhase::StartFailure::microphone:
            m_failureSettings->setText(QStringLiteral("Microphone Settings"));
            break;
        case RecordingPhase::StartFailure::audioCapture:
            m_failureSettings->setText(QStringLiteral("Audio Settings"));
            break;
        case RecordingPhase::StartFailure::account:
            m_failureSettings->setText(QStringLiteral("Account Settings"));
            break;
        case RecordingPhase::StartFailure::other:
            break;
        }
        const bool fix = phase.failure() != RecordingPhase::StartFailure::other;
        const bool why = phase.failure() == RecordingPhase::StartFailure::microphone ||
                         phase.failure() == RecordingPhase::StartFailure::audioCapture;
        m_failureSettings->setVisible(fix);
        m_failureWhy->setVisible(why);
        if (why)
            m_failureWhy->setToolTip(PermissionWhyLink{failurePermission(phase.failure())}.toolTip());
    }
}

void MenuBarView::refreshNotice()
{
    const SessionControls& c = m_env.controls;
    m_notice = permissionNotice(c.speakerNamesEnabled(), c.visualSpeakersEnabled(), trusted(),
                                m_env.screenCaptureAllowed ? m_env.screenCaptureAllowed() : true);
    m_noticeRow->setVisible(m_notice != PermissionNotice::none);
    m_noticeLabel->setText(permissionNoticeText(m_notice));
    if (m_notice != PermissionNotice::none)
        m_noticeWhy->setToolTip(PermissionWhyLink{noticePermission(m_notice)}.toolTip());
    refreshSpeechModel();
}

void MenuBarView::refreshSpeechModel()
{
    using Kind = LiveModels::Progress::Kind;
    // The model that transcribes after the call; the live one has its say in the live transcript.
    std::optional<LiveModels::Progress> progress;
    QString line;
    if (const LiveModels* models = m_env.speechModels) {
        for (std::size_t i = 0; i < models->targets().size(); ++i) {
            if (models->targets()[i].liveOnly)
                continue;
            const LiveModels::Progress& p = models->progress(i);
            if (p.kind == Kind::downloading || p.kind == Kind::failed) {
                progress = p;
                line = LiveModels::progressLine(models->targets()[i], p);
            }
            break;
        }
    }
    const bool unavailable = !progress && m_env.speechModelUnavailable && m_env.speechModelUnavailable();
    m_modelRow->setVisible(!m_env.controls.phase().isRecording() && (progress || unavailable));
    const bool downloading = progress && progress->kind == Kind::downloading;
    m_modelBar->setVisible(downloading);
    if (downloading)
        m_modelBar->setValue(int(std::clamp(progress->fraction, 0.0, 1.0) * 1000));
    m_modelSymbol->setVisible(!downloading);
    m_modelRetry->setVisible(progress && progress->kind == Kind::failed);
    m_modelLabel->setText(progress ? line : speechModelNoticeText());
}

void MenuBarView::refreshBackground()
{
    // The meetings being finished: those queued, and any the recent list shows as "Finishing
    // transcript" (a meeting is marked before it is queued), each once.
    QSet<QUuid> finishing;
    for (const SessionControls::MeetingPtr& meeting : m_env.controls.processingQueue())
        finishing.insert(meeting->id());
    if (m_recent->isVisibleTo(this))
        finishing.unite(m_recent->finishingMeetings());
    const qsizetype queued = finishing.size();
    const std::optional<QString> error = m_env.controls.lastProcessingError();
    m_background->setVisible(queued > 0 || error.has_value());
    m_queueRow->setVisible(queued > 0);
    m_queueLabel->setText(queued > 0 ? backgroundWorkText(queued) : QString());
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

void MenuBarView::refreshBody(bool readRecent)
{
    const bool recording = m_env.controls.phase().isRecording();
    m_live->setVisible(recording);
    m_recent->setVisible(!recording);
    if (recording) {
        m_live->setPreview(m_env.controls.currentLivePreview(), m_env.controls.liveTranscriptionEnabled());
        return;
    }
    m_live->setPreview(nullptr, m_env.controls.liveTranscriptionEnabled());
    if (!readRecent)
        return;
    auto fetched = m_env.controls.recentSessions(recentLimit);
    if (!fetched) {
        // An unreadable store is not an empty one: say so instead of "No meetings yet.".
        qCWarning(Log::storage(), "Fetching the recent meetings failed: %s", qUtf8Printable(fetched.error().description()));
        m_recent->setLoadFailed();
        return;
    }
    m_recent->setSessions(*fetched);
}

// --- Actions ---------------------------------------------------------------------------------------------

void MenuBarView::dismiss()
{
    const bool wasVisible = isVisible();
    hide();
    if (wasVisible)
        emit dismissed();
}

void MenuBarView::openSignIn()
{
    dismiss();
    if (AppSettings::setupShown(m_env.defaults)) {
        if (m_env.showSignInStep)
            m_env.showSignInStep();
        if (m_env.openWindow)
            m_env.openWindow(setupWindow);
        if (m_env.activateApp)
            m_env.activateApp();
        return;
    }
    m_env.dashboard.openSettings(ui::SettingsPage::account);
}

void MenuBarView::copyMessage()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(chatMessage());
    m_env.dashboard.showCopied(QStringLiteral("Message"));
}

void MenuBarView::openWhy(PermissionHelp permission)
{
    openURLString(PermissionWhyLink{permission}.url().toString(),
                          m_env.openUrl ? m_env.openUrl : systemOpeners().openUrl);
}

void MenuBarView::openWhatsNew()
{
    dismiss();
    m_pendingWhatsNew->open(m_env.dashboard, m_env.openWindow);
}

void MenuBarView::dismissWhatsNew()
{
    m_pendingWhatsNew->dismiss();
    refreshWhatsNew();
}

void MenuBarView::openDashboard()
{
    dismiss();
    if (m_env.openWindow)
        m_env.openWindow(dashboardWindow);
    if (m_env.activateApp)
        m_env.activateApp();
}

void MenuBarView::dismissFailure()
{
    m_env.controls.dismissFailure();
}

// --- Events --------------------------------------------------------------------------------------------

void MenuBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_permissionTimer->start();
}

void MenuBarView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_permissionTimer->stop();
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MenuBarView::event(QEvent* event)
{
    // A panel of its own (not a popup, which closes by itself) closes when another window takes the focus.
    if (event->type() == QEvent::WindowDeactivate && isWindow() && !(windowFlags() & Qt::Popup) &&
        windowFlags().testFlag(Qt::FramelessWindowHint))
        dismiss();
    const bool handled = QWidget::event(event);
    // What it shows grew or shrank (a row came or went, a line wraps anew).
    if (event->type() == QEvent::LayoutRequest)
        fitToContent();
    return handled;
}

// --- Reading -------------------------------------------------------------------------------------------

QString MenuBarView::statusTitleText() const
{
    return m_idleHeader->isVisibleTo(this) ? m_idleTitle->text() : m_activeTitle->text();
}

QString MenuBarView::statusDetailText() const
{
    if (m_idleHeader->isVisibleTo(this))
        return m_idleDetail->fullText();
    return m_detailLine->isVisibleTo(this) ? m_detailLine->text() : QString();
}

QString MenuBarView::inlineNoteText() const
{
    return m_inlineNote->isVisibleTo(this) ? m_inlineNote->fullText() : QString();
}

QString MenuBarView::headerToolTip() const
{
    return m_idleHeader->isVisibleTo(this) ? m_idleHeader->toolTip() : m_activeHeader->toolTip();
}

bool MenuBarView::detailIsWarning() const
{
    return m_detailIsWarning;
}

QColor MenuBarView::detailColor() const
{
    return m_detailLine->palette().color(QPalette::WindowText);
}

QColor MenuBarView::dotColor() const
{
    return m_dotColor;
}

QString MenuBarView::stateSymbol() const
{
    return m_activeHeader->isVisibleTo(this) ? m_stateSymbolName : QString();
}

bool MenuBarView::showsWhatsNew() const
{
    return m_whatsNew->isVisibleTo(this);
}

QString MenuBarView::whatsNewText() const
{
    return showsWhatsNew() ? m_whatsNewLabel->text() : QString();
}

bool MenuBarView::showsSignIn() const
{
    return m_signInRow->isVisibleTo(this);
}

QString MenuBarView::noticeText() const
{
    return m_noticeRow->isVisibleTo(this) ? m_noticeLabel->text() : QString();
}

QString MenuBarView::speechModelNotice() const
{
    return m_modelRow->isVisibleTo(this) ? m_modelLabel->text() : QString();
}

QString MenuBarView::backgroundText() const
{
    return m_queueRow->isVisibleTo(this) && m_background->isVisibleTo(this) ? m_queueLabel->text() : QString();
}

QString MenuBarView::processingErrorText() const
{
    return m_errorRow->isVisibleTo(this) && m_background->isVisibleTo(this) ? m_errorLabel->text() : QString();
}

QStringList MenuBarView::failureButtons() const
{
    QStringList shown;
    if (!m_failureRow->isVisibleTo(this))
        return shown;
    for (QPushButton* button : {m_failureSettings, m_failureWhy, m_failureDismiss}) {
        if (button->isVisibleTo(this))
            shown << button->text();
    }
    return shown;
}

QStringList MenuBarView::languageMenuItems() const
{
    QStringList items;
    for (QAction* action : m_language->menu()->actions())
        items << action->text();
    return items;
}

QString MenuBarView::languageButtonAccessibleName() const
{
    return m_language->accessibleName();
}

bool MenuBarView::showsLiveTranscript() const
{
    return m_live->isVisibleTo(this);
}

bool MenuBarView::showsRecent() const
{
    return m_recent->isVisibleTo(this);
}

QString MenuBarView::timerText() const
{
    return m_timer->isVisibleTo(this) ? m_timer->text() : QString();
}

QColor MenuBarView::timerColor() const
{
    return m_timer->palette().color(QPalette::WindowText);
}

} // namespace nalto::ui
