#include "nalto/ui/meeting/page/meeting_page.h"

#include "nalto/ui/kit/banner.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/attachment_previewer.h"

#include "nalto/ui/meeting/page/attachment_drop_overlay.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/ui/meeting/page/attachments_card.h"
#include "nalto/ui/meeting/onscreen/on_screen_card.h"
#include "nalto/ui/meeting/page/calendar_card.h"
#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/meeting/page/find_bar.h"
#include "nalto/ui/meeting/page/first_meeting_tip.h"
#include "nalto/ui/meeting/page/revision_history_view.h"
#include "nalto/ui/meeting/page/speakers_card.h"
#include "nalto/ui/meeting/page/meeting_header.h"
#include "nalto/sessions/orchestrator/retry_offer.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/user_display_name.h"
#include "nalto/ui/meeting/summary/summary_card.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/sound_output.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

using Kind = MeetingPasses::PassStatus::Kind;

bool isShownText(Kind kind)
{
    return kind == Kind::current || kind == Kind::outdated;
}

// A section that holds a card once its card comes; hidden while empty.
QWidget* section(const QString& name, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return widget;
}

bool holdsCard(const QWidget* section)
{
    return section->layout() && section->layout()->count() > 0;
}

} // namespace

MeetingPage::MeetingPage(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("meetingPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_findBar = new FindBar(this);
    layout->addWidget(m_findBar);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    // The content: a padded column at most 900 px wide at the leading edge.
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("meetingContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(900);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    m_sections = new QVBoxLayout(m_column);
    m_sections->setContentsMargins(24, 24, 24, 24);
    m_sections->setSpacing(20);

    // 1. The header: the title block with its status line; its actions go to the toolbar slot below.
    auto* header = section(QStringLiteral("header"), m_column);
    Parts* const parts = m_env.parts ? &*m_env.parts : nullptr;
    m_header = new MeetingHeader({m_env.dashboard, m_env.store, parts ? &parts->coordinator : nullptr,
                                  parts ? &parts->edits : nullptr, parts ? &parts->work.passes() : nullptr,
                                  m_env.dialogs, m_env.userName, m_env.openWindow},
                                 header);
    header->layout()->addWidget(m_header);
    m_sections->addWidget(header);
    connect(m_header, &MeetingHeader::showAttachmentsRequested, this, &MeetingPage::requestShowAttachments);

    // 2. The first-meeting tip; dismissing it hides it on every page from then on.
    m_tip = section(QStringLiteral("firstMeetingTip"), m_column);
    m_tipCard = new FirstMeetingTip(parts ? &parts->coordinator : nullptr, [this] {
        m_env.defaults.set(QString(firstMeetingTipSeenKey), true);
        refreshSections();
    }, m_tip);
    m_tip->layout()->addWidget(m_tipCard);
    m_sections->addWidget(m_tip);

    // 3. The failure notice, made for its message (see refreshSections()).
    m_failure = section(QStringLiteral("failureNotice"), m_column);
    m_sections->addWidget(m_failure);
    // Beside it, the note of a run that failed over an earlier transcript, which stays.
    m_reprocessFailure = section(QStringLiteral("reprocessFailureNotice"), m_column);
    m_sections->addWidget(m_reprocessFailure);

    // 4.–7. The calendar and speakers row, the summary, On screen and attachments sections.
    m_calendarRow = new QWidget(m_column);
    m_calendarRow->setObjectName(QStringLiteral("calendarRow"));
    auto* cards = new QHBoxLayout(m_calendarRow);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    m_calendarCard = new CalendarCard(parts ? &parts->edits : nullptr, m_calendarRow);
    cards->addWidget(m_calendarCard, 1, Qt::AlignTop);
    m_player = new ui::TranscriptPlayer(
        m_env.soundOutput ? m_env.soundOutput : ui::pipeWireSoundOutput(), this);
    if (parts) {
        m_speakersCard = new SpeakersCard({parts->coordinator, parts->recording, parts->work, parts->edits, *m_player, m_env.defaults, m_env.dialogs,
                                           m_env.accessibilityTrusted},
                                          m_calendarRow);
        cards->addWidget(m_speakersCard, 1, Qt::AlignTop);
    }
    m_sections->addWidget(m_calendarRow);
    m_summarySection = section(QStringLiteral("summary"), m_column);
    if (parts) {
        m_summaryCard = new ui::SummaryCard({parts->coordinator, parts->recording, parts->work.passes(), parts->edits, m_env.dashboard, m_env.store, m_env.defaults,
                                                    m_env.dialogs, m_env.summaryModel},
                                                   m_summarySection);
        m_summarySection->layout()->addWidget(m_summaryCard);
    }
    m_sections->addWidget(m_summarySection);
    m_onScreenSection = section(QStringLiteral("onScreen"), m_column);
    m_sections->addWidget(m_onScreenSection);
    m_attachmentsSection = section(QStringLiteral("attachments"), m_column);
    // The recordings key the coordinator opens with; without a coordinator no key is found.
    m_previewer = new AttachmentPreviewer(
        this, parts ? parts->work.key().opening : KeySource::none());
    m_viewer = new AttachmentViewer(*m_previewer, this);
    connect(m_previewer, &AttachmentPreviewer::changed, this, [this] {
        if (m_attachmentsCard)
            m_attachmentsSection->setVisible(m_attachmentsCard->hasContent());
    });
    if (parts) {
        m_attachmentsCard = new AttachmentsCard(
            {parts->coordinator, parts->edits, *m_previewer, m_env.dialogs,
             [this](const std::shared_ptr<MeetingAttachment>& attachment) { showInTranscript(attachment->id()); },
             parts->work.key().opening},
            m_attachmentsSection);
        m_attachmentsSection->layout()->addWidget(m_attachmentsCard);
    }
    m_sections->addWidget(m_attachmentsSection);
    if (parts) {
        m_onScreenCard = new ui::OnScreenCard(
            {parts->coordinator, parts->recording, parts->work.passes(), parts->edits, m_env.dashboard, m_env.store, m_env.defaults, *m_previewer,
             [this](const std::shared_ptr<MeetingAttachment>& attachment) { showInTranscript(attachment->id()); },
             m_env.dialogs, m_env.summaryModel, parts->work.key().opening},
            m_onScreenSection);
        m_onScreenSection->layout()->addWidget(m_onScreenCard);
    }

    // 8. The transcript.
    m_transcript = m_env.makeTranscript
                       ? m_env.makeTranscript(m_column)
                       : new ui::TranscriptView({m_env.store, parts ? &parts->coordinator : nullptr,
                                                         parts ? &parts->recording : nullptr,
                                                         parts ? &parts->edits : nullptr, &m_env.dashboard, &m_env.defaults,
                                                         m_env.userName,
                                                         [previewer = m_previewer](const auto& attachment) {
                                                             previewer->open(attachment);
                                                         },
                                                         m_env.undoStack},
                                                        m_column);
    m_sections->addWidget(m_transcript);
    m_sections->addStretch(1);
    connect(m_transcript, &TranscriptPane::expansionToggled, this, [this](bool expanded) { m_transcriptExpanded = expanded; });
    connect(m_transcript, &TranscriptPane::turnScrollRequested, this, &MeetingPage::scrollToTurn);
    m_scroll->setWidget(content);

    m_toolbarSlot = new QWidget(this);
    m_toolbarSlot->setObjectName(QStringLiteral("meetingActions"));
    auto* slotLayout = new QHBoxLayout(m_toolbarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(m_header->actions());

    m_scrolling = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrolling->setDuration(scrollDurationMs);
    m_scrolling->setEasingCurve(QEasingCurve::InOutQuad);

    if (parts)
        m_dropTarget = new AttachmentDropTarget(this, &parts->edits,
                                                [this] { return showsNothing() ? nullptr : m_meeting; });

    connect(m_findBar, &FindBar::previousRequested, this, [this] { stepMatch(-1); });
    connect(m_findBar, &FindBar::nextRequested, this, [this] { stepMatch(+1); });
    connect(m_findBar, &FindBar::doneRequested, this, [this] { m_env.dashboard.list().setSearch(QString()); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        m_env.dashboard.navigation().setSelection(ui::Destination::today());
        m_env.dashboard.setTodayEvent(std::nullopt);
    });

    auto& d = m_env.dashboard;
    connect(&d.list(), &ui::MeetingListState::settledSearchQueryChanged, this, &MeetingPage::followQuery);
    connect(&d, &ui::DashboardState::historySessionIDChanged, this, &MeetingPage::followHistory);
    connect(&d.requests(), &DashboardRequests::findNextRequestChanged, this, [this] {
        if (m_meeting && !showsNothing())
            stepMatch(+1);
    });
    connect(&m_env.store, &SessionStore::changesChanged, this, &MeetingPage::storeChanged);
    if (parts) {
        connect(&parts->coordinator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
            if (!m_meeting)
                return;
            if (field == SessionOrchestrator::Field::revision && !showsNothing())
                refreshFind();
            if (field == SessionOrchestrator::Field::enabledLanguages)
                m_header->refresh();
            refreshSections();
        });
        connect(&parts->edits, &MeetingEdits::changed, this, [this] {
            if (m_meeting)
                refreshSections();
        });
        connect(&parts->work, &AfterCallWork::changed, this, [this](AfterCallWork::Field field) {
            if (field == AfterCallWork::Field::reprocessNotes && m_meeting)
                refreshSections();
        });
    }
    connect(&m_env.defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == AppSettings::Key::userName && m_meeting && !showsNothing())
            refreshFind();
        else if (key == setupShownKey || key == firstMeetingTipSeenKey)
            refreshSections();
    });
    setMeeting(nullptr);
}

MeetingPage::~MeetingPage()
{
    if (m_publishedFocus)
        m_env.dashboard.setFocusedMeeting(std::nullopt);
}

void MeetingPage::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    const bool another = !m_meeting || !meeting || m_meeting->id() != meeting->id();
    if (!another && m_meeting == meeting)
        return; // the page follows the store's changes itself
    m_meeting = meeting;
    if (!another) {
        storeChanged();
        return;
    }
    // A page of its own: nothing carried over from the meeting before.
    m_find = {};
    m_findSource = {};
    m_findQuery.clear();
    m_current.reset();
    m_query.clear();
    m_transcriptExpanded.reset();
    m_scrolling->stop();
    m_scroll->verticalScrollBar()->setValue(0);
    if (!showsNothing() && showsSummary() && !expandedByDefault()) {
        // Told that it starts folded before it reads the meeting, the transcript lays out none of its
        // turns: an open one, as a page that showed nothing leaves it, lays out every turn first.
        m_transcript->setMeeting(nullptr);
        m_transcript->setExpanded(false);
        m_transcript->setCollapsible(true);
    }
    m_transcript->setMeeting(showsNothing() ? nullptr : m_meeting);
    m_header->setMeeting(showsNothing() ? nullptr : m_meeting);
    m_calendarCard->setMeeting(showsNothing() ? nullptr : m_meeting);
    m_player->stop();
    if (m_speakersCard)
        m_speakersCard->setMeeting(showsNothing() ? nullptr : m_meeting);
    if (m_summaryCard)
        m_summaryCard->setMeeting(m_meeting);
    if (m_onScreenCard)
        m_onScreenCard->setMeeting(showsNothing() ? nullptr : m_meeting);
    // Nothing opened for the meeting before stays on show.
    m_previewer->setUrl(std::nullopt);
    m_previewer->setError(std::nullopt);
    if (m_attachmentsCard)
        m_attachmentsCard->setMeeting(showsNothing() ? nullptr : m_meeting);
    m_query = query();
    newQuery();
    m_transcriptExpanded = expandedByDefault();
    refreshSections();
    publishFocus();
    followHistory();
}

bool MeetingPage::showsNothing() const
{
    return !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
}

QString MeetingPage::query() const
{
    if (showsNothing() || m_meeting->state() != SessionState::done)
        return {};
    return m_env.dashboard.list().settledSearchQuery();
}

bool MeetingPage::showsFindBar() const
{
    return !showsNothing() && m_meeting->state() == SessionState::done && !m_env.dashboard.list().settledSearchQuery().isEmpty();
}

MeetingPasses::PassStatus::Kind MeetingPage::summaryKind() const
{
    if (m_env.parts)
        return m_env.parts->work.passes().summaryStatus(m_meeting).kind;
    return m_meeting->summaryMarkdown() ? Kind::current : Kind::none;
}

MeetingPasses::PassStatus::Kind MeetingPage::onScreenKind() const
{
    if (m_env.parts)
        return m_env.parts->work.passes().onScreenStatus(m_meeting).kind;
    return m_meeting->onScreenMarkdown() ? Kind::current : Kind::none;
}

bool MeetingPage::showsSummary() const
{
    if (showsNothing())
        return false;
    return (m_env.parts && m_env.parts->coordinator.summariesEnabled()) || m_meeting->summaryMarkdown().has_value();
}

bool MeetingPage::expandedByDefault() const
{
    if (!m_find.matches.empty())
        return true;
    if (!showsNothing() && m_meeting->state() == SessionState::done)
        return !isShownText(summaryKind());
    return true;
}

bool MeetingPage::transcriptExpanded() const
{
    return m_transcriptExpanded.value_or(expandedByDefault());
}

void MeetingPage::setTranscriptExpanded(bool expanded)
{
    m_transcriptExpanded = expanded;
    m_transcript->setExpanded(expanded);
}

void MeetingPage::storeChanged()
{
    if (!m_meeting)
        return;
    if (showsNothing()) {
        // Deleted while shown: nothing of it stays on the page.
        m_find = {};
        m_findSource = {};
        m_findQuery.clear();
        m_current.reset();
        m_transcript->setMeeting(nullptr);
        m_header->setMeeting(nullptr);
        m_calendarCard->setMeeting(nullptr);
        m_player->stop();
        if (m_speakersCard)
            m_speakersCard->setMeeting(nullptr);
        refreshSections();
        publishFocus();
        followHistory();
        return;
    }
    m_header->refresh();
    m_calendarCard->refresh();
    if (m_speakersCard)
        m_speakersCard->refresh();
    if (ui::SheetLayout* sheet = historySheet()) {
        sheet->setSubtitle(m_meeting->title());
        if (auto* view = qobject_cast<RevisionHistoryView*>(sheet->content()))
            view->refresh();
    }
    m_transcript->refresh();
    const QString now = query();
    if (now != m_query) {
        // A meeting that became done while shown takes part in find from now on.
        m_query = now;
        newQuery();
    } else {
        refreshFind();
    }
    refreshSections();
}

void MeetingPage::followQuery()
{
    if (showsNothing())
        return;
    const QString now = query();
    if (now == m_query) {
        refreshSections(); // the bar follows the settled search even while the query stays empty
        return;
    }
    m_query = now;
    newQuery();
    refreshSections();
}

void MeetingPage::computeFind()
{
    if (m_query.isEmpty() || showsNothing()) {
        // The turns read and folded stay for the next query while the meeting is shown.
        m_find = {};
        if (showsNothing())
            m_findSource = {};
        m_findQuery.clear();
        return;
    }
    const QString label = userDisplayName(m_env.userName ? m_env.userName() : QString());
    const bool summary = showsSummary() && isShownText(summaryKind());
    const bool onScreen = SessionReads::hasOnScreenMaterial(*m_meeting) && isShownText(onScreenKind());
    FindSource source = findSource(*m_meeting, label, summary, onScreen, &m_findSource);
    // Most store changes (a title, another meeting) leave what find reads as it was.
    if (m_findQuery == m_query && source == m_findSource)
        return;
    m_find = MeetingFind::of(source, m_query);
    m_findSource = std::move(source);
    m_findQuery = m_query;
}

void MeetingPage::newQuery()
{
    computeFind();
    m_current = m_find.isEmpty() ? std::nullopt : std::optional<std::int64_t>(0);
    if (!m_find.matches.empty()) {
        m_transcriptExpanded = true;
        m_transcript->setExpanded(true);
    }
    showFind();
    // Scrolls also when a later query came meanwhile.
    QTimer::singleShot(findScrollDelayMs, this, &MeetingPage::scrollToCurrentMatch);
}

void MeetingPage::refreshFind()
{
    const MeetingFind before = m_find;
    computeFind();
    m_current = movedMatch(before, m_current, m_find);
    showFind();
}

void MeetingPage::stepMatch(int by)
{
    m_current = MeetingSearch::step(m_current, by, m_find.count());
    showFind();
    scrollToCurrentMatch();
}

std::optional<SearchHighlight::Spot> MeetingPage::summarySpot() const
{
    return currentSpot(m_current, FindArea::summary, m_find.summary, m_find.onScreen);
}

std::optional<SearchHighlight::Spot> MeetingPage::onScreenSpot() const
{
    return currentSpot(m_current, FindArea::onScreen, m_find.summary, m_find.onScreen);
}

void MeetingPage::showFind()
{
    m_findBar->setState(m_find.count(), m_current, m_query);
    m_transcript->setHighlights(m_find.highlights, m_find.transcriptMatch(m_current));
    if (m_summaryCard)
        m_summaryCard->setFindSpot(summarySpot());
    if (m_onScreenCard)
        m_onScreenCard->setFindSpot(onScreenSpot());
    emit findChanged();
}

void MeetingPage::scrollToCurrentMatch()
{
    if (!m_current || showsNothing())
        return;
    if (const auto spot = summarySpot()) {
        scrollToNamed(QStringLiteral("find-summary-%1").arg(spot->block), Anchor::centre);
    } else if (const auto line = onScreenSpot()) {
        scrollToNamed(QStringLiteral("find-onscreen-%1").arg(line->block), Anchor::centre);
    } else if (const auto j = m_find.transcriptMatch(m_current); j && *j < std::int64_t(m_find.targets.size())) {
        setTranscriptExpanded(true);
        scrollToRow(TranscriptRow::turn(m_find.targets[std::size_t(*j)]), Anchor::centre, true);
    }
}

void MeetingPage::showInTranscript(const QUuid& attachment)
{
    setTranscriptExpanded(true);
    // Scrolls also when another scroll came meanwhile.
    QTimer::singleShot(transcriptRowDelayMs, this, [this, attachment] {
        scrollToRow(TranscriptRow::attachment(attachment), Anchor::centre, true);
    });
}

void MeetingPage::scrollToTurn(const objectstore::PersistentId& turn)
{
    layOutNow();
    const auto rect = m_transcript->rowRect(TranscriptRow::turn(turn));
    if (!rect)
        return;
    const QPoint at = m_transcript->mapTo(m_scroll->widget(), rect->topLeft());
    m_scrolling->stop();
    m_scroll->ensureVisible(at.x(), at.y() + rect->height() / 2, 0, rect->height() / 2);
    emit scrollStarted(m_scroll->verticalScrollBar()->value());
}

void MeetingPage::requestShowAttachments()
{
    ++m_showAttachmentsRequest;
    scrollToNamed(QStringLiteral("attachments"), Anchor::top);
}

void MeetingPage::scrollToNamed(const QString& name, Anchor anchor)
{
    auto* target = m_scroll->widget()->findChild<QWidget*>(name);
    if (!target)
        return;
    layOutNow();
    scrollToRect(QRect(target->mapTo(m_scroll->widget(), QPoint(0, 0)), target->size()), anchor, true);
}

void MeetingPage::scrollToRow(const TranscriptRow& row, Anchor anchor, bool animated)
{
    if (showsNothing())
        return;
    layOutNow();
    const auto rect = m_transcript->rowRect(row);
    if (!rect)
        return;
    scrollToRect(QRect(m_transcript->mapTo(m_scroll->widget(), rect->topLeft()), rect->size()), anchor, animated);
}

void MeetingPage::scrollToRect(const QRect& inContent, Anchor anchor, bool animated)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int viewport = m_scroll->viewport()->height();
    const int wanted = anchor == Anchor::top ? inContent.top() : inContent.center().y() - viewport / 2;
    const int value = std::clamp(wanted, bar->minimum(), bar->maximum());
    m_scrolling->stop();
    if (animated) {
        m_scrolling->setStartValue(bar->value());
        m_scrolling->setEndValue(value);
        m_scrolling->start();
    } else {
        bar->setValue(value);
    }
    emit scrollStarted(value);
}

void MeetingPage::layOutNow()
{
    // An expansion just now has only asked for a new layout: settle it so positions and the scroll
    // range are the ones the user will see.
    m_column->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_scroll->widget()->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void MeetingPage::refreshSections()
{
    const bool gone = showsNothing();
    m_scroll->widget()->setVisible(!gone);
    m_findBar->setVisible(showsFindBar());
    if (gone)
        return;
    const SessionState state = m_meeting->state();
    m_tip->setVisible(AppSettings::setupShown(m_env.defaults) && !AppSettings::firstMeetingTipSeen(m_env.defaults) &&
                      state == SessionState::done);

    // The failure notice for a failed meeting with a stored message; Retry needs the audio.
    const std::optional<QString> error = state == SessionState::failed ? m_meeting->errorMessage() : std::nullopt;
    if (error && (*error != m_failureMessage || !m_retry)) {
        if (auto* old = m_failure->findChild<ui::Banner*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        m_retry = new QPushButton(QStringLiteral("Retry"));
        connect(m_retry, &QPushButton::clicked, this, &MeetingPage::retry);
        m_failure->layout()->addWidget(new ui::Banner(QStringLiteral("exclamationmark.triangle.fill"),
                                                             ui::systemOrange(), *error, m_retry, m_failure));
        m_failureMessage = *error;
    }
    m_failure->setVisible(error.has_value());
    if (m_retry) {
        const RetryOffer offer = retryOffer(*m_meeting);
        m_retry->setEnabled(offer.available);
        m_retry->setToolTip(offer.help);
        m_retry->setAccessibleDescription(offer.help);
    }

    std::optional<QString> note;
    if (m_env.parts)
        if (const auto found = m_env.parts->work.reprocessNotes().constFind(m_meeting->id());
            found != m_env.parts->work.reprocessNotes().cend() && AfterCallWork::isFailedRunNote(*found))
            note = *found;
    if (note && (*note != m_reprocessFailureNote || m_reprocessFailure->layout()->count() == 0)) {
        if (auto* old = m_reprocessFailure->findChild<ui::Banner*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
        connect(dismiss, &QPushButton::clicked, this, [this] {
            if (m_env.parts && m_meeting)
                m_env.parts->edits.dismissReprocessNote(m_meeting);
        });
        m_reprocessFailure->layout()->addWidget(new ui::Banner(QStringLiteral("exclamationmark.triangle.fill"),
                                                                      ui::systemOrange(), *note, dismiss,
                                                                      m_reprocessFailure));
        m_reprocessFailureNote = *note;
    }
    m_reprocessFailure->setVisible(note.has_value());

    m_calendarCard->setHighlight(query());
    m_calendarRow->setVisible(m_calendarRow->layout()->count() > 0);
    m_summarySection->setVisible(showsSummary() && holdsCard(m_summarySection));
    m_onScreenSection->setVisible(holdsCard(m_onScreenSection) && (!m_onScreenCard || m_onScreenCard->hasContent()));
    if (m_attachmentsCard)
        m_attachmentsCard->refresh();
    m_attachmentsSection->setVisible(m_attachmentsCard && m_attachmentsCard->hasContent());
    const bool collapsible = showsSummary();
    m_transcript->setCollapsible(collapsible);
    m_transcript->setExpanded(transcriptExpanded());
}

void MeetingPage::retry()
{
    if (m_env.parts && m_meeting && !showsNothing())
        m_env.parts->edits.retranscribe(m_meeting);
}

void MeetingPage::publishFocus()
{
    const bool focused = isVisible() && !showsNothing();
    if (focused) {
        m_env.dashboard.setFocusedMeeting(m_meeting->id());
        m_publishedFocus = true;
    } else if (m_publishedFocus) {
        m_env.dashboard.setFocusedMeeting(std::nullopt);
        m_publishedFocus = false;
    }
}

void MeetingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    publishFocus();
    followHistory();
}

ui::SheetLayout* MeetingPage::historySheet() const
{
    return qobject_cast<ui::SheetLayout*>(m_history.data());
}

void MeetingPage::followHistory()
{
    const std::optional<QUuid>& wanted = m_env.dashboard.historySessionID();
    const bool shows = wanted && !showsNothing() && *wanted == m_meeting->id() && isVisible();
    if (shows && !m_history) {
        m_history = makeHistorySheet(m_meeting, window());
        m_history->setAttribute(Qt::WA_DeleteOnClose);
        const QUuid id = m_meeting->id();
        // However the sheet closes ("Done", Escape, the window's close button), the request ends.
        connect(m_history, &QDialog::finished, this, [this, id](int) {
            if (m_env.dashboard.historySessionID() == id)
                m_env.dashboard.setHistorySessionID(std::nullopt);
        });
        m_history->open();
    } else if (!shows && m_history) {
        QPointer<QDialog> sheet = m_history;
        m_history = nullptr;
        sheet->close();
    }
}

QLabel* MeetingPage::titleLabel() const
{
    return m_header->titleLabel();
}

void MeetingPage::hideEvent(QHideEvent* event)
{
    // Leaving the page while the title is edited keeps the edit, for the meeting it was made for.
    m_header->finishEditing(true);
    // The page going away ends the preview (a minimised window is still there).
    if (!event->spontaneous()) {
        m_previewer->setUrl(std::nullopt);
        m_player->stop();
    }
    QWidget::hideEvent(event);
    publishFocus();
    followHistory();
}

} // namespace nalto::ui
