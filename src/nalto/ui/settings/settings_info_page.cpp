#include "nalto/ui/settings/settings_info_page.h"

#include "nalto/ui/kit/app_icon.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/system/first_run.h"
#include "nalto/system/permission_help.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace nalto::ui {
namespace {

constexpr Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

QLabel* linkLabel(const QString& title, const QUrl& url, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    label->setAccessibleName(title);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QWidget* column(QWidget* parent, int spacing)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 4, 4, 8);
    layout->setSpacing(spacing);
    return box;
}

// The title button carries whether its list is open, for the accessible reading below.
const char* const expandedProperty = "expanded";

// The disclosure's title row as assistive technology reads it: a button named by the title that is
// expandable, and expanded or collapsed.
class DisclosureTitleAccessible : public QAccessibleWidget {
public:
    explicit DisclosureTitleAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        const bool expanded = button()->property(expandedProperty).toBool();
        state.expanded = expanded;
        state.collapsed = !expanded;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

const char* const disclosureTitleName = "disclosureTitle";

QAccessibleInterface* disclosureAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QToolButton") && object && object->objectName() == QLatin1String(disclosureTitleName))
        return new DisclosureTitleAccessible(static_cast<QToolButton*>(object));
    return nullptr;
}

} // namespace

// --- ClickableDisclosure

ClickableDisclosure::ClickableDisclosure(const QString& title, std::function<QWidget*()> makeContent,
                                         std::chrono::milliseconds duration, QWidget* parent)
    : QWidget(parent), m_makeContent(std::move(makeContent)), m_duration(duration)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    static const bool accessibleTitles = [] {
        QAccessible::installFactory(disclosureAccessible);
        return true;
    }();
    (void)accessibleTitles;
    m_button = new QToolButton(this);
    m_button->setObjectName(QLatin1String(disclosureTitleName));
    m_button->setText(title);
    m_button->setAccessibleName(title);
    m_button->setAutoRaise(true);
    m_button->setProperty(expandedProperty, false);
    m_button->setArrowType(Qt::RightArrow);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setFont(ui::largerFont(font(), 0, QFont::DemiBold));
    m_button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_container = new QWidget(this);
    auto* inner = new QVBoxLayout(m_container);
    inner->setContentsMargins(0, 0, 0, 0);
    m_container->setMaximumHeight(0);
    m_container->hide();
    layout->addWidget(m_container);

    m_animation = new QPropertyAnimation(m_container, "maximumHeight", this);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (m_expanded)
            m_container->setMaximumHeight(QWIDGETSIZE_MAX);
        else
            m_container->hide();
    });
}

void ClickableDisclosure::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_button->setProperty(expandedProperty, expanded);
    m_expanded = expanded;
    m_button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(m_button, changed);
        QAccessible::updateAccessibility(&event);
    }
    m_animation->stop();
    if (expanded && !m_content && m_makeContent) {
        m_content = m_makeContent();
        m_content->setParent(m_container);
        m_container->layout()->addWidget(m_content);
    }
    const int full = m_container->sizeHint().height();
    if (expanded)
        m_container->show();
    if (m_duration.count() <= 0 || !isVisible()) {
        m_container->setMaximumHeight(expanded ? QWIDGETSIZE_MAX : 0);
        m_container->setVisible(expanded);
    } else {
        m_animation->setDuration(int(m_duration.count()));
        m_animation->setStartValue(expanded ? 0 : m_container->height());
        m_animation->setEndValue(expanded ? full : 0);
        m_animation->start();
    }
    emit expandedChanged(expanded);
}

// --- ThirdPartyRow

ThirdPartyRow::ThirdPartyRow(const ThirdPartyComponent& component, std::function<void(const QUrl&)> open,
                             QWidget* parent)
    : QWidget(parent), m_component(component)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel* name = plainLabel(component.name, this);
    names->addWidget(name);
    QLabel* holder = plainLabel(component.holder, this);
    holder->setFont(ui::smallerFont(font(), 2));
    ui::setInk(holder, ui::Ink::secondary);
    names->addWidget(holder);
    layout->addLayout(names, 1);
    m_link = linkLabel(component.license, QUrl(component.url), this);
    layout->addWidget(m_link, 0, Qt::AlignVCenter);
    connect(m_link, &QLabel::linkActivated, this, [open](const QString& url) { SettingsInfoPage::openLink(QUrl(url), open); });
}

// --- ThirdPartyNoticesSheet

namespace {

QTextEdit* noticesView(const QStringList& paragraphs)
{
    auto* view = new QTextEdit;
    view->setReadOnly(true);
    view->setTextInteractionFlags(selectable);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->viewport()->setAutoFillBackground(false);
    view->document()->setUndoRedoEnabled(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(ui::smallerFont(view->font(), 2).pointSizeF());
    view->setFont(fixed);
    view->document()->setDefaultFont(fixed);
    view->document()->setDocumentMargin(20);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QTextBlockFormat spaced;
    spaced.setBottomMargin(10);
    QTextCursor cursor(view->document());
    cursor.beginEditBlock();
    bool first = true;
    for (const QString& paragraph : paragraphs) {
        if (!first)
            cursor.insertBlock(spaced);
        else
            cursor.setBlockFormat(spaced);
        first = false;
        // Inner line feeds stay inside the paragraph's block.
        QString text = paragraph;
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text);
    }
    cursor.endEditBlock();
    view->moveCursor(QTextCursor::Start);
    view->setAccessibleName(QStringLiteral("Licenses and Notices"));
    return view;
}

} // namespace

ThirdPartyNoticesSheet::ThirdPartyNoticesSheet(const QStringList& paragraphs, QWidget* parent)
    : SheetLayout(QStringLiteral("Licenses and Notices"),
                  QStringLiteral("The open-source software and models Nalto includes, and their terms."),
                  noticesView(paragraphs), parent),
      m_paragraphs(paragraphs)
{
    setObjectName(QStringLiteral("licensesAndNotices"));
    m_text = qobject_cast<QTextEdit*>(content());
    setFixedSize(sheetSize);
}

// --- SettingsInfoPage

std::optional<QString> SettingsInfoPage::versionLine(const std::optional<QString>& versionLabel)
{
    if (!versionLabel)
        return std::nullopt;
    return QStringLiteral("Version ") + *versionLabel;
}

void SettingsInfoPage::openLink(const QUrl& url, const std::function<void(const QUrl&)>& open)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto") {
        if (!url.path().isEmpty())
            (open ? open : [](const QUrl& u) { QDesktopServices::openUrl(u); })(url);
        return;
    }
    openURLString(url.toString(), [&open](const QUrl& u) {
        if (open) {
            open(u);
            return true;
        }
        return QDesktopServices::openUrl(u);
    });
}

SettingsInfoPage::SettingsInfoPage(InfoPageEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("infoPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);

    // The app's identity, centred.
    auto* identity = new QVBoxLayout;
    identity->setContentsMargins(0, 8, 0, 8);
    identity->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::appIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    icon->setAccessibleName(QStringLiteral("Nalto"));
    identity->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* name = plainLabel(QStringLiteral("Nalto"), this);
    name->setFont(ui::largerFont(font(), 4, QFont::DemiBold));
    identity->addWidget(name, 0, Qt::AlignHCenter);
    if (const auto line = versionLine(m_env.versionLabel)) {
        m_version = plainLabel(*line, this);
        m_version->setFont(ui::smallerFont(font(), 1));
        ui::setInk(m_version, ui::Ink::secondary);
        m_version->setTextInteractionFlags(selectable);
        identity->addWidget(m_version, 0, Qt::AlignHCenter);
    }
    layout->addLayout(identity);

    const auto open = [this](const QUrl& url) { openLink(url, m_env.openUrl); };

    // Author, contact, setup.
    auto* rows = new QGroupBox(this);
    auto* form = new QFormLayout(rows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_author = plainLabel(m_env.author, rows);
    m_author->setTextInteractionFlags(selectable);
    form->addRow(QStringLiteral("Author"), m_author);
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(m_env.contact);
    m_contact = linkLabel(m_env.contact, mail, rows);
    connect(m_contact, &QLabel::linkActivated, this, [open](const QString& url) { open(QUrl(url)); });
    form->addRow(QStringLiteral("Contact"), m_contact);
    m_showSetup = new QPushButton(QStringLiteral("Show Setup Again"), rows);
    m_showSetup->setAutoDefault(false);
    connect(m_showSetup, &QPushButton::clicked, this, &SettingsInfoPage::showSetupAgain);
    auto* setupRow = new QHBoxLayout;
    setupRow->addWidget(m_showSetup);
    setupRow->addStretch(1);
    form->addRow(QStringLiteral("Setup"), setupRow);
    layout->addWidget(rows);

    // The changelog, the software and the models; each list's rows are made when it first opens.
    m_changelog = new ClickableDisclosure(QStringLiteral("Changelog"), [this, open] {
        ChangelogLook look;
        look.versionLabel = m_env.versionLabel;
        look.isDevBuild = m_env.isDevBuild;
        look.openLink = [open](const QString& url) { open(QUrl(url)); };
        m_changelogView = new ChangelogView(m_env.changelog, look, true);
        m_changelogView->setAccessibleName(QStringLiteral("Changelog"));
        return m_changelogView;
    }, m_env.animation, this);
    layout->addWidget(m_changelog);
    m_changelog->setExpanded(m_env.dashboard.changelogExpanded());
    connect(m_changelog, &ClickableDisclosure::expandedChanged, this,
            [this](bool expanded) { m_env.dashboard.setChangelogExpanded(expanded); });
    connect(&m_env.dashboard, &ui::DashboardState::changelogExpandedChanged, this,
            [this] { m_changelog->setExpanded(m_env.dashboard.changelogExpanded()); });

    m_software = new ClickableDisclosure(QStringLiteral("Third-party software"),
                                         [this] { return makeRows(ThirdPartyComponent::software(), true); },
                                         m_env.animation, this);
    layout->addWidget(m_software);
    m_models = new ClickableDisclosure(QStringLiteral("Models"),
                                       [this] { return makeRows(ThirdPartyComponent::models(), false); },
                                       m_env.animation, this);
    layout->addWidget(m_models);
    layout->addStretch(1);
}

QWidget* SettingsInfoPage::makeRows(const std::vector<ThirdPartyComponent>& components, bool withNotices)
{
    const auto open = [this](const QUrl& url) { openLink(url, m_env.openUrl); };
    QWidget* rows = column(this, 4);
    for (const auto& component : components) {
        auto* row = new ThirdPartyRow(component, open, rows);
        m_rows.push_back(row);
        rows->layout()->addWidget(row);
    }
    if (withNotices) {
        m_noticesButton = new QPushButton(QStringLiteral("Show Licenses and Notices\u2026"), rows);
        m_noticesButton->setAutoDefault(false);
        m_noticesButton->setFont(ui::smallerFont(font(), 1));
        connect(m_noticesButton, &QPushButton::clicked, this, &SettingsInfoPage::showNotices);
        rows->layout()->addWidget(m_noticesButton);
        qobject_cast<QVBoxLayout*>(rows->layout())->setAlignment(m_noticesButton, Qt::AlignLeft);
    }
    return rows;
}

void SettingsInfoPage::showSetupAgain()
{
    if (!m_env.setup)
        return;
    // The same choice as at launch; the finished steps stay as they are.
    m_env.setup->startAtFirstUnfinishedStep(m_env.isSignedIn && m_env.isSignedIn());
    if (m_env.openSetupWindow)
        m_env.openSetupWindow();
}

void SettingsInfoPage::showNotices()
{
    if (m_notices)
        return;
    auto* sheet = new ThirdPartyNoticesSheet(ThirdPartyComponent::paragraphs(ThirdPartyComponent::noticesText(m_env.noticesPath)),
                                             window());
    m_notices = sheet;
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

void SettingsInfoPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_changelog->setExpanded(m_env.dashboard.changelogExpanded());
}

void SettingsInfoPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the page (another tab, or the window closed) closes the changelog for the next visit.
    if (!event->spontaneous() && m_env.dashboard.changelogExpanded())
        m_env.dashboard.setChangelogExpanded(false);
}

} // namespace nalto::ui
