#include "nalto/ui/settings/settings_account_page.h"

#include "brisko/account/account_session.h"
#include "brisko/account/web_authenticator.h"
#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/kit/view_style.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

using brisko::AccountProvider;
namespace AccountProviders = brisko::AccountProviders;

QLabel* lineLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::smallerFont(label->font(), 2));
    label->hide();
    return label;
}

// A profile row's value, on the trailing side of its row.
QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The notice of an added provider: none for a cancelled link.
QCoro::Task<SettingsAccountPage::ActionResult> linkAction(QPointer<brisko::AccountSession> session,
                                                          AccountProvider provider, brisko::AccountTexts texts)
{
    if (!session)
        co_return std::optional<QString>();
    const brisko::Result<brisko::LinkResult, brisko::AccountFailure> linked = co_await session->link(provider);
    if (!linked)
        co_return brisko::fail(linked.error());
    co_return texts.linkMessage(*linked, provider);
}

// Sign-out (`wholeAccount` false) and deletion: no notice.
QCoro::Task<SettingsAccountPage::ActionResult> endAction(QPointer<brisko::AccountSession> session, bool wholeAccount)
{
    if (!session)
        co_return std::optional<QString>();
    const brisko::Result<std::monostate, brisko::AccountFailure> ended =
        co_await (wholeAccount ? session->deleteAccount() : session->signOut());
    if (!ended)
        co_return brisko::fail(ended.error());
    co_return std::optional<QString>();
}

} // namespace

SettingsAccountPage::SettingsAccountPage(brisko::AccountSession& session, ui::Dialogs& dialogs,
                                         brisko::DesktopWebAuthenticator* browser, QWidget* parent)
    : QWidget(parent), m_session(&session), m_dialogs(dialogs), m_texts{session.identity().appName}
{
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(tr("Account"), this);
    layout->addWidget(m_group);
    layout->addStretch(1);

    m_form = new QFormLayout(m_group);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    m_signIn = new ui::AccountSignInView(session, browser, std::nullopt, [] {}, m_group);
    m_form->addRow(m_signIn);

    m_name = valueLabel(m_group);
    m_email = valueLabel(m_group);
    m_providers = valueLabel(m_group);
    m_providers->setWordWrap(true);
    m_form->addRow(tr("Name"), m_name);
    m_form->addRow(tr("Email"), m_email);
    m_form->addRow(tr("Signed in with"), m_providers);

    // The add buttons, then the two account buttons at the trailing edge.
    m_buttons = new QWidget(m_group);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    for (const AccountProvider provider : AccountProviders::allCases) {
        auto* button = new QPushButton(tr("Add ") + AccountProviders::displayName(provider) + QChar(0x2026), m_buttons);
        connect(button, &QPushButton::clicked, this, [this, provider] { addProvider(provider); });
        row->addWidget(button);
        (provider == AccountProvider::apple ? m_addApple : m_addGoogle) = button;
    }
    row->addStretch(1);
    m_signOut = new QPushButton(tr("Sign Out") + QChar(0x2026), m_buttons);
    m_delete = new QPushButton(tr("Delete Account") + QChar(0x2026), m_buttons);
    ui::setTint(m_delete, ui::systemRed());
    row->addWidget(m_signOut);
    row->addWidget(m_delete);
    connect(m_signOut, &QPushButton::clicked, this, &SettingsAccountPage::confirmSignOut);
    connect(m_delete, &QPushButton::clicked, this, &SettingsAccountPage::confirmDeletion);
    m_form->addRow(m_buttons);

    m_error = lineLabel(m_group);
    ui::setTint(m_error, ui::systemRed());
    m_noticeLabel = lineLabel(m_group);
    ui::setInk(m_noticeLabel, ui::Ink::secondary);
    m_form->addRow(m_error);
    m_form->addRow(m_noticeLabel);
    setRowShown(m_error, false);
    setRowShown(m_noticeLabel, false);

    connect(&session, &brisko::AccountSession::profileChanged, this, &SettingsAccountPage::update);
    connect(&session, &brisko::AccountSession::pendingMoveChanged, this, &SettingsAccountPage::update);
    connect(&session, &brisko::AccountSession::isWorkingChanged, this, &SettingsAccountPage::update);
    connect(&session, &brisko::AccountSession::revisionChanged, this, &SettingsAccountPage::update);
    update();
}

SettingsAccountPage::~SettingsAccountPage() = default;

QPushButton* SettingsAccountPage::addButton(AccountProvider provider) const
{
    return provider == AccountProvider::apple ? m_addApple : m_addGoogle;
}

QStringList SettingsAccountPage::shownRows() const
{
    QStringList rows;
    for (QLabel* value : {m_name, m_email, m_providers})
        if (value->isVisibleTo(this))
            if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(value)))
                rows << label->text();
    return rows;
}

QList<AccountProvider> SettingsAccountPage::unlinkedProviders(const std::optional<brisko::AccountAPI::Profile>& profile)
{
    QSet<QString> used;
    if (profile)
        for (const brisko::AccountAPI::Identity& identity : profile->identities)
            used.insert(identity.provider);
    QList<AccountProvider> providers;
    for (const AccountProvider provider : AccountProviders::allCases)
        if (!used.contains(AccountProviders::rawValue(provider)))
            providers << provider;
    return providers;
}

QString SettingsAccountPage::providerNames(const QList<brisko::AccountAPI::Identity>& identities)
{
    QStringList names;
    for (const brisko::AccountAPI::Identity& identity : identities) {
        const std::optional<AccountProvider> provider = AccountProviders::fromRaw(identity.provider);
        names << (provider ? AccountProviders::displayName(*provider) : identity.provider);
    }
    return names.join(QStringLiteral(", "));
}

ui::DialogText SettingsAccountPage::signOutText()
{
    return {tr("Sign out of Nalto on this computer?"),
            tr("Nalto stops recording until you sign in again. Your meetings stay on this computer, and AI apps "
               "stay connected to your account."),
            {tr("Sign Out"), tr("Cancel")},
            true};
}

ui::DialogText SettingsAccountPage::deletionText(const QString& host)
{
    return {tr("Delete your Nalto account?"),
            tr("Your Nalto account and every AI app's connection to it are deleted on %1, and this computer is "
               "signed out. Meetings on this computer are not touched.")
                .arg(host),
            {tr("Delete Account"), tr("Cancel")},
            true};
}

void SettingsAccountPage::addProvider(AccountProvider provider)
{
    const brisko::AccountTexts texts = m_texts;
    runAccountAction([provider, texts](QPointer<brisko::AccountSession> session) {
        return linkAction(std::move(session), provider, texts);
    });
}

void SettingsAccountPage::confirmSignOut()
{
    m_dialogs.confirm(signOutText(), [page = QPointer(this)](bool confirmed) {
        if (page && confirmed)
            page->runAccountAction([](QPointer<brisko::AccountSession> session) { return endAction(std::move(session), false); });
    });
}

void SettingsAccountPage::confirmDeletion()
{
    const QString host = m_session ? m_session->accountURL().host() : QString();
    m_dialogs.confirm(deletionText(host), [page = QPointer(this)](bool confirmed) {
        if (page && confirmed)
            page->runAccountAction([](QPointer<brisko::AccountSession> session) { return endAction(std::move(session), true); });
    });
}

void SettingsAccountPage::runAccountAction(Action action)
{
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    // Not kept: the task runs to its end even when the page goes first.
    runTask(this, m_session, std::move(action));
}

QCoro::Task<> SettingsAccountPage::runTask(QPointer<SettingsAccountPage> page, QPointer<brisko::AccountSession> session,
                                           Action action)
{
    if (!session)
        co_return;
    const ActionResult result = co_await action(session);
    if (!page)
        co_return;
    if (!result) {
        page->setErrorText(page->m_texts.message(result.error()));
        co_return;
    }
    if (*result)
        page->setNotice(*result);
}

void SettingsAccountPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the page comes on screen; what it changes reaches the page through the session.
    if (!event->spontaneous() && m_session)
        m_session->refresh();
}

void SettingsAccountPage::setErrorText(std::optional<QString> text)
{
    m_errorText = std::move(text);
    m_error->setText(m_errorText.value_or(QString()));
    setRowShown(m_error, m_errorText.has_value());
}

void SettingsAccountPage::setNotice(std::optional<QString> text)
{
    m_notice = std::move(text);
    m_noticeLabel->setText(m_notice.value_or(QString()));
    setRowShown(m_noticeLabel, m_notice.has_value());
}

void SettingsAccountPage::setRowShown(QWidget* field, bool shown)
{
    m_form->setRowVisible(field, shown);
}

void SettingsAccountPage::update()
{
    const bool signedIn = m_session && m_session->isSignedIn() && !m_session->pendingMove();
    const std::optional<brisko::AccountAPI::Profile> profile =
        signedIn ? m_session->profile() : std::optional<brisko::AccountAPI::Profile>();

    setRowShown(m_signIn, !signedIn);
    setRowShown(m_buttons, signedIn);
    const bool named = profile && profile->name && !profile->name->isEmpty();
    m_name->setText(named ? *profile->name : QString());
    setRowShown(m_name, named);
    const bool mailed = profile && profile->email;
    m_email->setText(mailed ? *profile->email : QString());
    setRowShown(m_email, mailed);
    m_providers->setText(profile ? providerNames(profile->identities) : QString());
    setRowShown(m_providers, profile.has_value());

    const QList<AccountProvider> addable = unlinkedProviders(profile);
    for (const AccountProvider provider : AccountProviders::allCases)
        addButton(provider)->setVisible(addable.contains(provider));

    // The sign-in view disables its own block and keeps the Cancel of a waiting browser step usable.
    const bool idle = !m_session || !m_session->isWorking();
    for (int row = 0; row < m_form->rowCount(); ++row)
        for (const QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
            if (QLayoutItem* item = m_form->itemAt(row, role); item && item->widget() && item->widget() != m_signIn)
                item->widget()->setEnabled(idle);
}

} // namespace nalto::ui
