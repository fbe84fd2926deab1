#include "nalto/ui/setup/setup_steps.h"

#include "brisko/account/account_session.h"
#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/setup/step_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

// The account's buttons at the large size: a line taller than the window's other buttons.
constexpr int largeButtonHeight = 32;

QVBoxLayout* bareColumn(QWidget* widget)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The signed-in mark in its two colours: a green disc with a white check.
QLabel* signedInMark(int size, QWidget* parent)
{
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap mark(QSize(size, size) * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::systemGreen());
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    const int checkSize = size * 5 / 8;
    const int inset = (size - checkSize) / 2;
    painter.drawPixmap(inset, inset, ui::symbolPixmap(QStringLiteral("checkmark"), Qt::white, checkSize, ratio));
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(mark);
    label->setFixedSize(size, size);
    label->setAccessibleName(QString());
    return label;
}

} // namespace

WelcomeStep::WelcomeStep(QWidget* parent) : QWidget(parent)
{
    auto* note = StepLayout::centredText(
        tr("A few short steps set it up. You can change everything later in Settings."), StepLayout::detailWidth, nullptr);
    ui::setInk(note, ui::Ink::secondary);
    auto* content = new QWidget;
    bareColumn(content)->addLayout(StepLayout::centredRow(note, true));
    m_layout = new StepLayout({std::nullopt, true, tr("Welcome to Nalto"),
                               tr("Nalto transcribes your calls on this computer, with who said what. No bot joins "
                                  "the call, and your meetings stay on this computer."),
                               false},
                              content, this);
    bareColumn(this)->addWidget(m_layout);
}

SignInStep::SignInStep(SetupState& setup, brisko::AccountSession* account, brisko::DesktopWebAuthenticator* browser,
                       QWidget* parent)
    : QWidget(parent), m_account(account)
{
    auto* content = new QWidget;
    auto* column = bareColumn(content);
    column->setSpacing(spacing);

    // Signed in: the mark and who is signed in, in the title3 font and the secondary ink.
    m_signedInRow = new QWidget(content);
    auto* row = new QHBoxLayout(m_signedInRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_signedInText = new QLabel(m_signedInRow);
    m_signedInText->setTextFormat(Qt::PlainText);
    m_signedInText->setFont(ui::largerFont(font(), 2, QFont::Normal));
    ui::setInk(m_signedInText, ui::Ink::secondary);
    row->addWidget(signedInMark(QFontMetrics(m_signedInText->font()).height(), m_signedInRow));
    row->addWidget(m_signedInText);
    column->addLayout(StepLayout::centredRow(m_signedInRow, false));

    // Otherwise: the sign-in view without a caption, then what the account holds.
    if (account) {
        m_signIn = new ui::AccountSignInView(*account, browser, std::nullopt,
                                                  [setup = QPointer<SetupState>(&setup)] {
                                                      if (setup)
                                                          setup->finishStep();
                                                  },
                                                  content);
        for (const brisko::AccountProvider provider : brisko::AccountProviders::allCases)
            m_signIn->providerButton(provider)->setMinimumHeight(largeButtonHeight);
        m_signIn->moveButton()->setMinimumHeight(largeButtonHeight);
        m_signIn->cancelMoveButton()->setMinimumHeight(largeButtonHeight);
        column->addLayout(StepLayout::centredRow(m_signIn, false));
    }
    m_caption = StepLayout::centredText(tr("Your account holds only who you are and which computer is active. "
                                           "Meetings stay on this computer."),
                                        captionWidth, content);
    m_caption->setFont(ui::smallerFont(font(), 2));
    ui::setInk(m_caption, ui::Ink::secondary);
    column->addLayout(StepLayout::centredRow(m_caption, true));

    m_layout = new StepLayout({QStringLiteral("person.crop.circle"), false, tr("Sign in to Nalto"),
                               tr("Nalto needs an account to transcribe."), false},
                              content, this);
    bareColumn(this)->addWidget(m_layout);

    if (account) {
        connect(account, &brisko::AccountSession::revisionChanged, this, &SignInStep::update);
        connect(account, &brisko::AccountSession::pendingMoveChanged, this, &SignInStep::update);
        connect(account, &brisko::AccountSession::profileChanged, this, &SignInStep::update);
    }
    update();
}

bool SignInStep::isSignedInHere(const brisko::AccountSession* account)
{
    return account && account->isSignedIn() && !account->pendingMove();
}

QString SignInStep::signedInText(const std::optional<brisko::AccountAPI::Profile>& profile)
{
    if (profile && profile->email)
        return tr("Signed in as ") + *profile->email;
    return tr("Signed in");
}

void SignInStep::update()
{
    const bool signedIn = isSignedInHere(m_account);
    m_signedInText->setText(signedInText(m_account ? m_account->profile() : std::nullopt));
    m_signedInRow->setVisible(signedIn);
    if (m_signIn)
        m_signIn->setVisible(!signedIn);
    m_caption->setVisible(!signedIn && m_signIn != nullptr);
}

StepLayout* placeholderStep(FirstRun::Step step, QWidget* parent)
{
    StepLayout::Fields fields;
    switch (step) {
    case FirstRun::Step::choices:
        fields = {std::nullopt, false, QObject::tr("How Nalto works for you"),
                  QObject::tr("Change any of these later in Settings."), true};
        break;
    case FirstRun::Step::diagnostics:
        fields = {std::nullopt, false, QObject::tr("Send diagnostics?"),
                  QObject::tr("Crash reports and performance figures help find what breaks on computers other than "
                              "the developer's."),
                  false};
        break;
    case FirstRun::Step::ready:
        fields = {QStringLiteral("checkmark.circle"), false, QObject::tr("You're all set"), std::nullopt, false};
        break;
    case FirstRun::Step::welcome:
    case FirstRun::Step::signIn:
        fields.title = QString();
        break;
    }
    return new StepLayout(std::move(fields), nullptr, parent);
}

} // namespace nalto::ui
