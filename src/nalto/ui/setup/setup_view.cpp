#include "nalto/ui/setup/setup_view.h"

#include "brisko/account/account_session.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/setup/choices_step.h"
#include "nalto/ui/setup/closing_steps.h"
#include "nalto/ui/setup/setup_steps.h"
#include "nalto/ui/setup/step_layout.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nalto::ui {

using FirstRun::Step;

ContinueButton::ContinueButton(SetupState& setup, QWidget* parent) : QPushButton(tr("Continue"), parent)
{
    setDefault(true);
    connect(this, &QPushButton::clicked, &setup, &SetupState::finishStep);
}

SetupView::SetupView(SetupEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)),
      m_permissions(std::make_unique<PermissionStates>(m_env.permissions)),
      m_dialogs(std::make_unique<ui::MessageBoxDialogs>())
{
    setWindowTitle(tr("Set Up Nalto"));
    setFixedSize(windowWidth, windowHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_area = new QVBoxLayout;
    m_area->setContentsMargins(stepPaddingX, stepPaddingY, stepPaddingX, stepPaddingY);
    m_steps = new QStackedWidget(this);
    m_area->addWidget(m_steps);
    column->addLayout(m_area, 1);
    column->addWidget(ui::divider(this));

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(barPaddingX, barPaddingY, barPaddingX, barPaddingY);
    m_dots = new StepDots(m_env.setup.step(), bar);
    row->addWidget(m_dots);
    row->addStretch(1);
    m_back = new QPushButton(tr("Back"), bar);
    m_notNow = new QPushButton(tr("Not Now"), bar);
    m_continue = new ContinueButton(m_env.setup, bar);
    m_done = new QPushButton(tr("Done"), bar);
    m_done->setDefault(true);
    // Outside a dialog no button takes Return by itself: only the window's shortcut presses one.
    for (QPushButton* button : {m_back, m_notNow, static_cast<QPushButton*>(m_continue), m_done}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    column->addWidget(bar);
    m_bar = row;
    if (m_env.diagnostics) {
        m_answers = new DiagnosticsAnswers(m_env.setup, *m_env.diagnostics, bar);
        row->addWidget(m_answers);
    }

    connect(m_back, &QPushButton::clicked, &m_env.setup, &SetupState::stepBack);
    connect(m_notNow, &QPushButton::clicked, this, &SetupView::notNow);
    connect(m_done, &QPushButton::clicked, this, &SetupView::done);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &SetupView::pressDefault);
        m_returnKeys << shortcut;
    }

    connect(&m_env.setup, &SetupState::stepChanged, this, &SetupView::showStep);
    if (m_env.account) {
        connect(m_env.account, &brisko::AccountSession::revisionChanged, this, &SetupView::updateBar);
        connect(m_env.account, &brisko::AccountSession::pendingMoveChanged, this, &SetupView::updateBar);
    }
    showStep();
}

SetupView::~SetupView() = default;

QPushButton* SetupView::defaultControl() const
{
    if (!m_continue->isHidden())
        return m_continue;
    if (!m_done->isHidden())
        return m_done;
    return nullptr;
}

void SetupView::notNow()
{
    m_env.setup.setStep(Step::choices);
}

void SetupView::done()
{
    // On the last step this records it and stays there.
    m_env.setup.finishStep();
    // The speech models come in the background from here on, between meetings.
    if (m_env.orchestrator)
        m_env.orchestrator->setupEnded();
    close();
}

void SetupView::showStep()
{
    m_shownStep = m_env.setup.step();
    // The old step goes once control is back in the event loop: the sign-in view's own call may be
    // what changed the step.
    if (m_stepView) {
        m_steps->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    m_stepView = makeStep();
    // The choices' form reaches past the step area's padding on both sides.
    const int paddingX = m_shownStep == Step::choices ? stepPaddingX - ChoicesStep::formOverhang : stepPaddingX;
    m_area->setContentsMargins(paddingX, stepPaddingY, paddingX, stepPaddingY);
    m_steps->addWidget(m_stepView);
    m_steps->setCurrentWidget(m_stepView);
    m_dots->setCurrent(m_shownStep);
    updateBar();
}

QWidget* SetupView::makeStep()
{
    switch (m_shownStep) {
    case Step::welcome:
        return new WelcomeStep;
    case Step::signIn:
        return new SignInStep(m_env.setup, m_env.account, m_env.browser);
    case Step::choices:
        if (m_env.orchestrator && m_env.dashboard && m_env.summaryModel)
            return new ChoicesStep({*m_env.orchestrator, *m_env.dashboard, *m_env.summaryModel, *m_dialogs,
                                    *m_permissions, m_env.memory, m_env.downloadSpeechModels,
                                    m_env.prepareDiarization, m_env.diarizationStarted});
        break;
    case Step::diagnostics:
        return new DiagnosticsStep(m_env.openUrl);
    case Step::ready:
        if (m_env.orchestrator) {
            QPointer<PermissionStates> permissions(m_permissions.get());
            return new ReadyStep(*m_env.orchestrator, [permissions] {
                return permissions && permissions->notificationsDenied();
            });
        }
        break;
    }
    return placeholderStep(m_shownStep);
}

void SetupView::updateBar()
{
    const bool signInWaits = m_shownStep == Step::signIn && !SignInStep::isSignedInHere(m_env.account);
    m_back->setVisible(m_shownStep != Step::welcome);
    m_notNow->setVisible(signInWaits);
    const bool answers = m_answers && m_shownStep == Step::diagnostics;
    if (m_answers)
        m_answers->setVisible(answers);
    m_continue->setVisible(!signInWaits && !answers && m_shownStep != Step::ready);
    m_done->setVisible(m_shownStep == Step::ready);
    const bool hasDefault = defaultControl() != nullptr;
    for (QShortcut* shortcut : std::as_const(m_returnKeys))
        shortcut->setEnabled(hasDefault);
}

void SetupView::pressDefault()
{
    if (QPushButton* control = defaultControl(); control && control->isEnabled())
        control->click();
}

} // namespace nalto::ui
