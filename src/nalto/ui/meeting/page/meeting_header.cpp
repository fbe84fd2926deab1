#include "nalto/ui/meeting/page/meeting_header.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/model/meeting_platform.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/user_display_name.h"
#include "platform/text/unicode_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/datefmt.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace nalto::ui {

namespace {

// The title reads as a button that renames the meeting; its press action starts editing.
class TitleAccessible : public QAccessibleWidget {
public:
    explicit TitleAccessible(MeetingTitleLabel* label) : QAccessibleWidget(label, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        if (t == QAccessible::Description)
            return QStringLiteral("Renames the meeting");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString&) const override { return QStringLiteral("Renames the meeting"); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::pressAction())
            emit static_cast<MeetingTitleLabel*>(widget())->editRequested();
    }
};

QAccessibleInterface* titleAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("nalto::ui::MeetingTitleLabel") && object && object->isWidgetType())
        return new TitleAccessible(static_cast<MeetingTitleLabel*>(object));
    return nullptr;
}

QLabel* piece(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::smallerFont(parent->font(), 1));
    ui::setInk(label, ui::Ink::secondary);
    return label;
}

QLabel* dot(QWidget* parent)
{
    return piece(QStringLiteral("·"), parent);
}

// The action group in the window's toolbar. Where the toolbar is short of room (a narrow window, a
// large font) its labelled buttons show their symbols alone, keeping their names for screen readers
// and their tooltips, rather than the toolbar putting the buttons away behind its overflow button.
class ActionGroup : public QWidget {
public:
    using QWidget::QWidget;

    // The buttons that may give up their text, once they are in the group's layout.
    void setCompressible(std::vector<QToolButton*> buttons)
    {
        m_buttons = std::move(buttons);
        measure();
    }
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override
    {
        const QSize hint = layout()->sizeHint();
        return {hint.width() + (m_compact ? m_textWidth : 0), hint.height()};
    }
    QSize minimumSizeHint() const override
    {
        const QSize hint = layout()->sizeHint();
        return {hint.width() - (m_compact ? 0 : m_textWidth), hint.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        setCompact(width() < sizeHint().width());
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            measure();
    }

private:
    // How much wider the buttons are with their text than without, at the font they have now.
    void measure()
    {
        m_textWidth = 0;
        for (QToolButton* button : m_buttons) {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            const int labelled = button->sizeHint().width();
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            m_textWidth += std::max(0, labelled - button->sizeHint().width());
        }
        applyStyle();
        updateGeometry();
    }
    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        applyStyle();
    }
    void applyStyle()
    {
        for (QToolButton* button : m_buttons)
            button->setToolButtonStyle(m_compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    }

    std::vector<QToolButton*> m_buttons;
    int m_textWidth = 0;
    bool m_compact = false;
};

QToolButton* actionButton(const QString& text, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(text);
    button->setAccessibleDescription(help);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setIcon(QIcon(ui::symbolPixmap(symbol, ui::inkColor(parent->palette(), ui::Ink::primary),
                                                  16, parent->devicePixelRatioF())));
    return button;
}

} // namespace

QString languageText(const MeetingSession& meeting)
{
    const std::optional<TranscriptionLocale> effective = meeting.effectiveLocale();
    if (!effective)
        return QStringLiteral("Auto");
    if (meeting.locale() != TranscriptionLocale::automatic)
        return languageName(meeting.locale());
    return languageName(*effective) + QStringLiteral(" (detected)");
}

std::optional<QString> stateText(const MeetingSession& meeting)
{
    switch (meeting.state()) {
    case SessionState::recording:
        return QStringLiteral("Transcribing");
    case SessionState::processing:
        return QStringLiteral("Finishing transcript");
    case SessionState::failed:
        return QStringLiteral("Failed");
    case SessionState::done:
        break;
    }
    return std::nullopt;
}

QString headerDateText(const QDateTime& moment)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kFull, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return moment.toString(Qt::ISODate);
    if (const std::unique_ptr<icu::Calendar> calendar = ui::userCalendar())
        format->setTimeZone(calendar->getTimeZone());
    icu::UnicodeString text;
    format->format(calendar_dates::toUDate(moment), text);
    return platform::text::fromIcu(text);
}

MeetingTitleLabel::MeetingTitleLabel(QWidget* parent) : QLabel(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(titleAccessibleFactory);
        return true;
    }();
    (void)installed;
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setCursor(Qt::IBeamCursor);
    setToolTip(QStringLiteral("Click to rename"));
    setAccessibleDescription(QStringLiteral("Renames the meeting"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MeetingTitleLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit editRequested();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

MeetingHeader::MeetingHeader(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("meetingHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const QFont titleFont = ui::largerFont(font(), 6, QFont::DemiBold);
    m_titleLabel = new MeetingTitleLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("meetingTitle"));
    m_titleLabel->setFont(titleFont);
    column->addWidget(m_titleLabel);
    m_titleField = new QLineEdit(this);
    m_titleField->setObjectName(QStringLiteral("meetingTitleField"));
    m_titleField->setFont(titleFont);
    m_titleField->setFrame(false);
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    m_titleField->setAccessibleName(QStringLiteral("Title"));
    m_titleField->setVisible(false);
    m_titleField->installEventFilter(this);
    column->addWidget(m_titleField);
    connect(m_titleLabel, &MeetingTitleLabel::editRequested, this, &MeetingHeader::startEditing);
    connect(m_titleField, &QLineEdit::returnPressed, this, [this] { finishEditing(true); });

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(m_status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_date = piece(QString(), m_status);
    m_durationDot = dot(m_status);
    m_duration = piece(QString(), m_status);
    auto* platformDot = dot(m_status);
    m_platform = piece(QString(), m_status);
    m_badgeDot = dot(m_status);
    m_badge = new QToolButton(m_status);
    m_badge->setObjectName(QStringLiteral("attachmentsBadge"));
    m_badge->setAutoRaise(true);
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setFont(ui::smallerFont(font(), 1));
    m_badge->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("paperclip"),
                                                   ui::inkColor(palette(), ui::Ink::secondary), 12,
                                                   devicePixelRatioF())));
    connect(m_badge, &QToolButton::clicked, this, &MeetingHeader::showAttachmentsRequested);
    auto* languageDot = dot(m_status);
    m_languageButton = new QToolButton(m_status);
    m_languageButton->setObjectName(QStringLiteral("languageMenu"));
    m_languageButton->setAutoRaise(true);
    m_languageButton->setPopupMode(QToolButton::InstantPopup);
    m_languageButton->setFont(ui::smallerFont(font(), 1));
    m_languageButton->setToolTip(QStringLiteral("Transcript language; choose another to transcribe again"));
    m_languageButton->setAccessibleDescription(m_languageButton->toolTip());
    m_languageMenu = new QMenu(m_languageButton);
    m_languageMenu->setObjectName(QStringLiteral("languageMenuItems"));
    m_languageButton->setMenu(m_languageMenu);
    m_languageLabel = piece(QString(), m_status);
    m_stateDot = dot(m_status);
    m_state = piece(QString(), m_status);
    for (QWidget* w : std::initializer_list<QWidget*>{m_date, m_durationDot, m_duration, platformDot, m_platform,
                                                      m_badgeDot, m_badge, languageDot, m_languageButton,
                                                      m_languageLabel, m_stateDot, m_state})
        row->addWidget(w, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addWidget(m_status);

    // The action group.
    auto* actionGroup = new ActionGroup(this);
    m_actions = actionGroup;
    m_actions->setObjectName(QStringLiteral("meetingActionGroup"));
    auto* group = new QHBoxLayout(m_actions);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    m_copy = actionButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"),
                          QStringLiteral("Copy the summary or transcript as Markdown, or a link to this meeting"),
                          m_actions);
    m_copy->setPopupMode(QToolButton::InstantPopup);
    auto* copyMenu = new QMenu(m_copy);
    copyMenu->setObjectName(QStringLiteral("copyMenu"));
    m_copySummary = copyMenu->addAction(QStringLiteral("Copy Summary"), this, [this] {
        if (!gone())
            copySummary(*m_meeting, userName(), m_env.dashboard);
    });
    m_copyTranscript = copyMenu->addAction(QStringLiteral("Copy Transcript"), this, [this] {
        if (!gone())
            copyTranscript(*m_meeting, userName(), m_env.dashboard);
    });
    m_copyLink = copyMenu->addAction(QStringLiteral("Copy Link"), this, [this] {
        if (!gone())
            copyLink(*m_meeting, m_env.dashboard);
    });
    m_copy->setMenu(copyMenu);
    m_export = actionButton(QStringLiteral("Export Transcript…"), QStringLiteral("square.and.arrow.down"),
                            QStringLiteral("Save the transcript as a Markdown file"), m_actions);
    connect(m_export, &QToolButton::clicked, this, [this] {
        if (!gone() && m_env.dialogs)
            exportMarkdown(m_meeting, userName(), *m_env.dialogs);
    });
    m_more = actionButton(QStringLiteral("More"), QStringLiteral("ellipsis"), QStringLiteral("More actions for this meeting"),
                          m_actions);
    m_more->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_moreMenu = new QMenu(m_more);
    m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
    m_more->setMenu(m_moreMenu);
    connect(m_moreMenu, &QMenu::aboutToShow, this, [this] {
        m_moreMenu->clear();
        if (gone() || !m_env.edits || !m_env.passes || !m_env.dialogs)
            return;
        const SessionMenuContext context{*m_env.edits, *m_env.passes, m_env.dashboard, *m_env.dialogs, m_env.openWindow,
                                         m_env.userName};
        SessionMenuItems(context, m_meeting, false).fill(*m_moreMenu);
    });
    m_more->setVisible(m_env.edits && m_env.passes && m_env.dialogs);
    group->addWidget(m_copy);
    group->addWidget(m_export);
    group->addWidget(m_more);
    actionGroup->setCompressible({m_copy, m_export});

    refresh();
}

bool MeetingHeader::gone() const
{
    return !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
}

QString MeetingHeader::userName() const
{
    return userDisplayName(m_env.userName ? m_env.userName() : QString());
}

void MeetingHeader::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    if (m_editing && (!meeting || !m_meeting || meeting->id() != m_meeting->id()))
        finishEditing(true); // commits to the meeting being left
    m_meeting = meeting;
    m_languageMenuFilled = false; // its entries act on the meeting shown
    refresh();
}

void MeetingHeader::startEditing()
{
    if (gone() || m_editing)
        return;
    m_titleField->setText(m_meeting->title());
    m_editing = true;
    m_titleLabel->setVisible(false);
    m_titleField->setVisible(true);
    m_titleField->setFocus(Qt::MouseFocusReason);
    m_titleField->selectAll();
}

void MeetingHeader::finishEditing(bool commit)
{
    if (!m_editing)
        return;
    // Cleared first: the focus loss that follows commits nothing a second time.
    m_editing = false;
    const QString text = m_titleField->text().trimmed();
    m_titleField->setVisible(false);
    m_titleLabel->setVisible(true);
    if (commit && !text.isEmpty() && !gone() && m_env.edits)
        m_env.edits->renameSession(m_meeting, text);
    m_titleField->setText(gone() ? QString() : m_meeting->title());
    refresh();
}

bool MeetingHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleField) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_editing) {
            finishEditing(false);
            return true;
        }
        // Esc must reach the field, not the window's shortcut to Today.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            m_editing) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::FocusOut && m_editing)
            finishEditing(true);
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingHeader::refresh()
{
    const bool nothing = gone();
    setVisible(!nothing);
    m_actions->setEnabled(!nothing);
    if (nothing) {
        m_titleLabel->clear();
        return;
    }
    if (m_titleLabel->text() != m_meeting->title())
        m_titleLabel->setText(m_meeting->title());
    refreshStatus();
    refreshActions();
}

void MeetingHeader::refreshStatus()
{
    const MeetingSession& m = *m_meeting;
    m_date->setText(headerDateText(m.startedAt()));
    const std::optional<double> duration = m.duration();
    m_durationDot->setVisible(duration.has_value());
    m_duration->setVisible(duration.has_value());
    m_duration->setText(duration ? formatDuration(*duration) : QString());
    m_platform->setText(platformName(m.platform()).value_or(QStringLiteral("Meeting")));

    const int attachments = int(m.attachments().size());
    m_badgeDot->setVisible(attachments > 0);
    m_badge->setVisible(attachments > 0);
    m_badge->setText(QString::number(attachments));
    const QString badgeHelp =
        attachments == 1 ? QStringLiteral("1 attachment") : QStringLiteral("%1 attachments").arg(attachments);
    m_badge->setToolTip(badgeHelp);
    m_badge->setAccessibleName(badgeHelp);

    const QString language = languageText(m);
    const bool menu = m.hasAudio();
    m_languageButton->setVisible(menu);
    m_languageLabel->setVisible(!menu);
    m_languageButton->setText(language);
    m_languageButton->setAccessibleName(language);
    m_languageLabel->setText(language);
    m_languageButton->setEnabled(m.state() == SessionState::done);
    fillLanguageMenu();

    const std::optional<QString> state = stateText(m);
    m_stateDot->setVisible(state.has_value());
    m_state->setVisible(state.has_value());
    m_state->setText(state.value_or(QString()));
    QPalette palette = m_state->palette();
    palette.setColor(QPalette::WindowText, m.state() == SessionState::failed
                                               ? ui::systemOrange()
                                               : ui::inkColor(this->palette(), ui::Ink::secondary));
    m_state->setPalette(palette);
}

void MeetingHeader::fillLanguageMenu()
{
    const std::vector<TranscriptionLocale> languages =
        m_env.orchestrator ? m_env.orchestrator->enabledLanguages() : std::vector<TranscriptionLocale>{};
    const TranscriptionLocale own = m_meeting->locale();
    // Remade only when its entries change: a store change while an entry is chosen keeps that entry.
    if (m_languageMenuFilled && m_menuLanguages == languages && m_menuOwn == own)
        return;
    m_languageMenuFilled = true;
    m_menuLanguages = languages;
    m_menuOwn = own;
    m_languageMenu->clear();
    const auto choose = [this](TranscriptionLocale language) {
        if (!gone() && m_env.edits && m_env.passes && m_env.dialogs)
            confirmAndReprocess(m_meeting, language, *m_env.edits, m_env.passes->summariesEnabled(), *m_env.dialogs);
    };
    for (const TranscriptionLocale language : languages) {
        QAction* action = m_languageMenu->addAction(QStringLiteral("Reprocess as ") + languageName(language), this,
                                                    [choose, language] { choose(language); });
        action->setEnabled(!(own != TranscriptionLocale::automatic && language == own));
    }
    if (languages.size() >= 2)
        m_languageMenu->addAction(QStringLiteral("Detect again"), this,
                                  [choose] { choose(TranscriptionLocale::automatic); });
}

void MeetingHeader::refreshActions()
{
    const bool done = m_meeting->state() == SessionState::done;
    m_copySummary->setEnabled(canCopySummary(*m_meeting));
    m_copyTranscript->setEnabled(done);
    m_copyLink->setEnabled(true);
    m_export->setEnabled(done);
}

QStringList MeetingHeader::statusTexts() const
{
    QStringList texts;
    const auto* row = m_status->layout();
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        else if (auto* button = qobject_cast<QToolButton*>(w))
            texts << button->text();
    }
    return texts;
}

} // namespace nalto::ui
