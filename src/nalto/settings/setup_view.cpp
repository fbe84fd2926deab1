#include "nalto/settings/setup_view.h"

#include "brisko/account/account_session.h"
#include "nalto/dashboard/view_style.h"
#include "nalto/settings/setup_steps.h"
#include "nalto/settings/step_layout.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nalto::settings {

using FirstRun::Step;

ContinueButton::ContinueButton(SetupState& setup, QWidget* parent) : QPushButton(tr("Continue"), parent)
{
    setDefault(true);
    connect(this, &QPushButton::clicked, &setup, &SetupState::finishStep);
}

SetupView::SetupView(SetupEnvironment environment, QWidget* parent) : QWidget(parent), m_env(environment)
{
    setWindowTitle(tr("Set Up Nalto"));
    setFixedSize(windowWidth, windowHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* area = new QVBoxLayout;
    area->setContentsMargins(stepPaddingX, stepPaddingY, stepPaddingX, stepPaddingY);
    m_steps = new QStackedWidget(this);
    area->addWidget(m_steps);
    column->addLayout(area, 1);
    column->addWidget(dashboard::divider(this));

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
    switch (m_shownStep) {
    case Step::welcome:
        m_stepView = new WelcomeStep;
        break;
    case Step::signIn:
        m_stepView = new SignInStep(m_env.setup, m_env.account, m_env.browser);
        break;
    case Step::choices:
    case Step::diagnostics:
    case Step::ready:
        m_stepView = placeholderStep(m_shownStep);
        break;
    }
    m_steps->addWidget(m_stepView);
    m_steps->setCurrentWidget(m_stepView);
    m_dots->setCurrent(m_shownStep);
    updateBar();
}

void SetupView::updateBar()
{
    const bool signInWaits = m_shownStep == Step::signIn && !SignInStep::isSignedInHere(m_env.account);
    m_back->setVisible(m_shownStep != Step::welcome);
    m_notNow->setVisible(signInWaits);
    m_continue->setVisible(!signInWaits && m_shownStep != Step::ready);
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

} // namespace nalto::settings
