#include "nalto/ui/dashboard/dashboard_notices.h"

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

const QString signedOutText = QStringLiteral("Sign in to start transcribing");

} // namespace

std::optional<StartFailureNotice> startFailureNotice(const RecordingPhase& phase)
{
    if (!phase.isFailed())
        return std::nullopt;
    switch (phase.failure()) {
    case RecordingPhase::StartFailure::microphone:
        return StartFailureNotice{QStringLiteral("mic.slash"), QStringLiteral("Microphone Settings"),
                                  PermissionHelp::microphone};
    case RecordingPhase::StartFailure::audioCapture:
        return StartFailureNotice{QStringLiteral("speaker.slash"), QStringLiteral("Audio Settings"),
                                  PermissionHelp::systemAudio};
    case RecordingPhase::StartFailure::other:
        return StartFailureNotice{QStringLiteral("exclamationmark.triangle.fill"), std::nullopt, std::nullopt};
    case RecordingPhase::StartFailure::account:
        break;
    }
    return std::nullopt;
}

StartFailureArea::StartFailureArea(SessionControls& controls, std::function<void(PermissionHelp)> openSettings,
                                   QWidget* parent)
    : QWidget(parent), m_controls(controls), m_openSettings(std::move(openSettings))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_controls, &SessionControls::changed, this, &StartFailureArea::refresh);
    refresh();
}

void StartFailureArea::refresh()
{
    const RecordingPhase& phase = m_controls.phase();
    if (m_shown && *m_shown == phase)
        return;
    m_shown = phase;
    const bool had = hasNotice();
    // Later: "Dismiss" is still delivering its click when the phase it changed comes back here.
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (const std::optional<StartFailureNotice> notice = startFailureNotice(phase)) {
        auto* actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        if (notice->settingsTitle) {
            auto* settings = new QPushButton(*notice->settingsTitle, actions);
            settings->setAccessibleName(*notice->settingsTitle);
            // The message wraps to make room; the buttons keep their whole titles.
            settings->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            const PermissionHelp help = *notice->settings;
            // The banner stays: the settings only help the next start.
            connect(settings, &QPushButton::clicked, this, [this, help] {
                if (m_openSettings)
                    m_openSettings(help);
            });
            row->addWidget(settings);
        }
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), actions);
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        dismiss->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(dismiss, &QPushButton::clicked, this, [this] { m_controls.dismissFailure(); });
        row->addWidget(dismiss);
        m_banner = new ui::Banner(notice->systemImage, ui::systemOrange(), phase.message(), actions, this);
        m_banner->setAccessibleName(phase.message());
        layout()->addWidget(m_banner);
    }
    // The area takes room, with its margins, only while it shows a banner.
    layout()->setContentsMargins(0, hasNotice() ? 8 : 0, 0, hasNotice() ? 8 : 0);
    setVisible(hasNotice());
    if (had != hasNotice())
        emit hasNoticeChanged();
}

SignedOutView::SignedOutView(Services services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(ui::symbolPixmap(QStringLiteral("waveform"), ui::inkColor(palette(), ui::Ink::secondary),
                                              40, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setAccessibleName(QString());
    layout->addWidget(symbol);
    auto* label = new QLabel(signedOutText, this);
    label->setObjectName(QStringLiteral("signedOutLabel"));
    label->setFont(ui::largerFont(font(), 4, QFont::DemiBold));
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(signedOutText);
    layout->addWidget(label);
    m_actions = new QWidget(this);
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 12, 0, 0);
    // Centred between stretches, not as an aligned item: a column works out an aligned item's height
    // for the whole width, and the sign-in view's red line, wrapped to the view's own width, would
    // lose its last line.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(m_actions);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addStretch(1);
    refresh();
}

QString SignedOutView::text() const
{
    return signedOutText;
}

void SignedOutView::refresh()
{
    const bool invited = m_services.pendingInvite && m_services.pendingInvite().has_value();
    if (invited == (m_signInButton != nullptr) && (invited || m_inPlace || !m_services.account))
        return;
    // Later: the control may be delivering the click or sign-in that led here.
    for (QWidget* gone : {static_cast<QWidget*>(m_signInButton), m_inPlace})
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    m_signInButton = nullptr;
    m_inPlace = nullptr;
    if (invited) {
        m_signInButton = new QPushButton(QStringLiteral("Sign In…"), m_actions);
        m_signInButton->setAccessibleName(QStringLiteral("Sign In…"));
        m_signInButton->setDefault(true);
        m_signInButton->setMinimumHeight(32);
        connect(m_signInButton, &QPushButton::clicked, this, [this] {
            if (m_services.openSignIn)
                m_services.openSignIn();
        });
        m_actions->layout()->addWidget(m_signInButton);
    } else if (m_services.account) {
        // Signed in here, the window turns to the Today page by itself.
        m_inPlace = new ui::AccountSignInView(*m_services.account, m_services.browser, std::nullopt, [] {}, m_actions);
        m_actions->layout()->addWidget(m_inPlace);
    }
}

} // namespace nalto::ui
