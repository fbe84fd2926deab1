#include "nalto/ui/account/account_sign_in_view.h"

#include "brisko/account/account_session.h"
#include "brisko/account/web_authenticator.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

using brisko::AccountProvider;

// The failure line's red, readable on light and dark windows.
const QColor failureRed(0xD7, 0x30, 0x27);

QFont captionFont(const QFont& base)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max<qreal>(font.pointSizeF() - 2, 6));
    return font;
}

QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The window text at the strength of secondary text.
void setSecondary(QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    setTextColor(widget, color);
}

QLabel* captionText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(captionFont(label->font()));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* container = new QWidget(parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        widget->setParent(container);
        layout->addWidget(widget);
    }
    layout->addStretch();
    return container;
}

} // namespace

AccountSignInView::AccountSignInView(brisko::AccountSession& session, brisko::DesktopWebAuthenticator* browser,
                                     std::optional<QString> caption, std::function<void()> onSignedIn, QWidget* parent)
    : QWidget(parent), m_session(&session), m_browser(browser), m_texts{session.identity().appName},
      m_onSignedIn(std::move(onSignedIn))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_block = new QWidget(this);
    auto* column = new QVBoxLayout(m_block);
    column->setContentsMargins(0, 0, 0, 0);

    // The move prompt: its title, a message that wraps over as many lines as it needs, Cancel and the
    // move, which Return presses.
    m_prompt = new QWidget(m_block);
    auto* promptColumn = new QVBoxLayout(m_prompt);
    promptColumn->setContentsMargins(0, 0, 0, 0);
    m_promptTitle = new QLabel(m_prompt);
    m_promptTitle->setFont(headlineFont(m_promptTitle->font()));
    m_promptTitle->setWordWrap(true);
    m_promptTitle->setTextFormat(Qt::PlainText);
    m_promptMessage = captionText(QString(), m_prompt);
    setSecondary(m_promptMessage);
    m_cancelMove = new QPushButton(QStringLiteral("Cancel"));
    m_move = new QPushButton(QStringLiteral("Move to This Computer"));
    m_move->setDefault(true);
    promptColumn->addWidget(m_promptTitle);
    promptColumn->addWidget(m_promptMessage);
    promptColumn->addWidget(row(m_prompt, {m_cancelMove, m_move}));
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, m_prompt);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_move, &QPushButton::click);
    }
    connect(m_cancelMove, &QPushButton::clicked, this, &AccountSignInView::cancelMove);
    connect(m_move, &QPushButton::clicked, this, &AccountSignInView::confirmMove);

    // The caption and one button per provider, in the providers' order.
    m_providers = new QWidget(m_block);
    auto* providerColumn = new QVBoxLayout(m_providers);
    providerColumn->setContentsMargins(0, 0, 0, 0);
    if (caption) {
        m_caption = captionText(*caption, m_providers);
        setSecondary(m_caption);
        providerColumn->addWidget(m_caption);
    }
    for (const AccountProvider provider : brisko::AccountProviders::allCases) {
        auto* button = new QPushButton(tr("Sign in with ") + brisko::AccountProviders::displayName(provider));
        connect(button, &QPushButton::clicked, this, [this, provider] { signIn(provider); });
        (provider == AccountProvider::apple ? m_apple : m_google) = button;
    }
    providerColumn->addWidget(row(m_providers, {m_apple, m_google}));

    m_error = captionText(QString(), m_block);
    setTextColor(m_error, failureRed);
    m_noticeLabel = captionText(QString(), m_block);
    setSecondary(m_noticeLabel);
    m_error->hide();
    m_noticeLabel->hide();

    column->addWidget(m_prompt);
    column->addWidget(m_providers);
    column->addWidget(m_error);
    column->addWidget(m_noticeLabel);
    layout->addWidget(m_block);

    // While a browser step waits, its Cancel stays usable beside the disabled block.
    auto* waiting = captionText(QStringLiteral("Continue in your web browser to sign in."), nullptr);
    setSecondary(waiting);
    waiting->setWordWrap(false);
    m_browserCancel = new QPushButton(QStringLiteral("Cancel"));
    m_browserWait = row(this, {waiting, m_browserCancel});
    layout->addWidget(m_browserWait);
    connect(m_browserCancel, &QPushButton::clicked, this, [this] {
        if (m_browser)
            m_browser->cancel();
    });
    if (m_browser)
        connect(m_browser, &brisko::DesktopWebAuthenticator::waitingChanged, this, &AccountSignInView::updateBrowserWait);

    connect(&session, &brisko::AccountSession::pendingMoveChanged, this, &AccountSignInView::update);
    connect(&session, &brisko::AccountSession::isWorkingChanged, this, &AccountSignInView::update);
    update();
    updateBrowserWait();
}

AccountSignInView::~AccountSignInView() = default;

QPushButton* AccountSignInView::providerButton(AccountProvider provider) const
{
    return provider == AccountProvider::apple ? m_apple : m_google;
}

QString AccountSignInView::movedNotice(int discarded)
{
    if (discarded < 1)
        return QStringLiteral("Moved to this computer.");
    return QStringLiteral("Moved. ") + QString::number(discarded)
           + QStringLiteral(" waiting requests for the other computer were discarded.");
}

void AccountSignInView::signIn(AccountProvider provider)
{
    startAction();
    // Not kept: the task runs to its end even when the view goes first.
    signInTask(this, m_session, provider);
}

void AccountSignInView::confirmMove()
{
    startAction();
    moveTask(this, m_session);
}

void AccountSignInView::cancelMove()
{
    // At once, and the error and notice stay as they are.
    if (m_session)
        m_session->cancelMove();
}

QCoro::Task<> AccountSignInView::signInTask(QPointer<AccountSignInView> view, QPointer<brisko::AccountSession> session,
                                            AccountProvider provider)
{
    if (!session)
        co_return;
    const brisko::Result<brisko::SignInResult, brisko::AccountFailure> result = co_await session->signIn(provider);
    if (!view)
        co_return;
    if (!result) {
        view->failed(result.error());
        co_return;
    }
    // A move to confirm shows as the prompt through the session; a cancelled sign-in needs nothing.
    if (std::holds_alternative<brisko::SignedIn>(*result) && view->m_onSignedIn)
        view->m_onSignedIn();
}

QCoro::Task<> AccountSignInView::moveTask(QPointer<AccountSignInView> view, QPointer<brisko::AccountSession> session)
{
    if (!session)
        co_return;
    const brisko::Result<int, brisko::AccountFailure> moved = co_await session->confirmMove();
    if (!view)
        co_return;
    if (!moved) {
        view->failed(moved.error());
        co_return;
    }
    view->setNotice(movedNotice(*moved));
    if (view->m_onSignedIn)
        view->m_onSignedIn();
}

void AccountSignInView::startAction()
{
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
}

void AccountSignInView::failed(const brisko::AccountFailure& failure)
{
    setErrorText(m_texts.message(failure));
}

void AccountSignInView::setErrorText(std::optional<QString> text)
{
    m_errorText = std::move(text);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

void AccountSignInView::setNotice(std::optional<QString> text)
{
    m_notice = std::move(text);
    m_noticeLabel->setText(m_notice.value_or(QString()));
    m_noticeLabel->setVisible(m_notice.has_value());
}

void AccountSignInView::update()
{
    const std::optional<brisko::MovePrompt> prompt = m_session ? m_session->pendingMove() : std::nullopt;
    if (prompt) {
        const auto [title, message] = m_texts.moveTexts(*prompt);
        m_promptTitle->setText(title);
        m_promptMessage->setText(message);
    }
    m_prompt->setVisible(prompt.has_value());
    m_providers->setVisible(!prompt.has_value());
    m_block->setEnabled(!m_session || !m_session->isWorking());
}

void AccountSignInView::updateBrowserWait()
{
    m_browserWait->setVisible(m_browser && m_browser->isWaiting());
}

} // namespace nalto::ui
