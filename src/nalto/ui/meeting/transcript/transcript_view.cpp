#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list.h"

#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/store/user_display_name.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"
#include "nalto/ui/meeting/transcript/live_transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list_accessible.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"
#include "nalto/dictionary/dictionary_suggestions.h"
#include "nalto/ui/dictionary/dictionary_undo.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace nalto::ui {

using ui::Ink;

// --- Texts.

QString pauseLabel(const PauseSpan& span)
{
    return QStringLiteral("Paused for ") + formatDuration(span.end - span.start);
}

QString pauseToolTip(const PauseSpan& span)
{
    return QStringLiteral("Transcription was paused from ") + formatClock(span.start) + QStringLiteral(" to ") +
           formatClock(span.end) + QStringLiteral("; nothing said then was kept");
}

QString attachmentLabel(const MeetingAttachment& attachment)
{
    return attachment.fileName() + QStringLiteral(" added");
}

QString attachmentToolTip(const MeetingAttachment& attachment)
{
    return QStringLiteral("Open ") + attachment.fileName();
}

QString turnAccessibleName(const TurnRow& row)
{
    return row.speaker + QStringLiteral(", ") + formatClock(row.segment->start()) + QStringLiteral(", ") +
           row.segment->text();
}

bool isUnclear(const TranscriptSegment& segment)
{
    const auto confidence = segment.confidence();
    return confidence && *confidence < 0.45;
}

QString displayedText(const TranscriptSegment& segment)
{
    return isUnclear(segment) ? segment.text() + QStringLiteral(" (unclear)") : segment.text();
}

std::vector<Highlight> appliedHighlights(const std::vector<Highlight>& hits, qsizetype length)
{
    std::vector<Highlight> applied;
    qsizetype previousEnd = 0;
    for (const Highlight& hit : hits) {
        if (hit.range.start < previousEnd || hit.range.end > length || hit.range.end < hit.range.start)
            break;
        previousEnd = hit.range.end;
        applied.push_back(hit);
    }
    return applied;
}

bool showsSilentCallNotice(SessionState state, bool remoteSilent, const std::optional<QUuid>& recording,
                           const QUuid& meeting)
{
    return state == SessionState::recording && remoteSilent && recording && *recording == meeting;
}

// --- The model.

void TranscriptRowsModel::setLayout(std::shared_ptr<const Layout> layout)
{
    beginResetModel();
    m_layout = std::move(layout);
    m_index.clear();
    if (m_layout) {
        m_index.reserve(qsizetype(m_layout->rows.size()));
        for (std::size_t i = 0; i < m_layout->rows.size(); ++i)
            m_index.insert(rowId(m_layout->rows[i]), int(i));
    }
    endResetModel();
}

int TranscriptRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_layout ? 0 : int(m_layout->rows.size());
}

QVariant TranscriptRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = row(index.row());
    if (role == kindRole)
        return int(rowId(r).kind);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (const auto* header = std::get_if<HeaderRow>(&r))
        return header->name;
    if (const auto* turn = std::get_if<TurnRow>(&r))
        return role == Qt::DisplayRole ? turn->segment->text() : turnAccessibleName(*turn);
    if (const auto* pause = std::get_if<PauseRow>(&r))
        return role == Qt::DisplayRole ? pauseLabel(pause->span)
                                       : formatClock(pause->span.start) + QStringLiteral(", ") + pauseLabel(pause->span);
    const auto& attachment = *std::get<AttachmentRow>(r).attachment;
    return role == Qt::DisplayRole ? attachmentLabel(attachment) : attachmentLabel(attachment);
}

// --- The pane.

TranscriptView::TranscriptView(Environment environment, QWidget* parent)
    : ui::TranscriptPane(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("transcript"));
    installAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_heading = new QWidget(this);
    auto* head = new QHBoxLayout(m_heading);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    // The heading's button: the chevron, "Transcript" and (folded) the count, all one clickable face.
    m_toggle = new QToolButton(m_heading);
    m_toggle->setObjectName(QStringLiteral("transcriptToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setText(QStringLiteral("Transcript"));
    m_toggle->setFont(ui::largerFont(font(), 2, QFont::DemiBold));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    head->addWidget(m_toggle);
    m_title = plainLabel(QStringLiteral("Transcript"), m_heading);
    m_title->setFont(ui::largerFont(font(), 2, QFont::DemiBold));
    head->addWidget(m_title);
    m_count = plainLabel(QString(), m_heading);
    m_count->setObjectName(QStringLiteral("transcriptCount"));
    m_count->setFont(ui::smallerFont(font(), 1));
    ui::setInk(m_count, Ink::secondary);
    head->addWidget(m_count);
    head->addStretch(1);
    m_hint = plainLabel(QStringLiteral("Select a turn and press Return or E to correct it"), m_heading);
    m_hint->setFont(ui::smallerFont(font(), 2));
    ui::setInk(m_hint, Ink::tertiary);
    head->addWidget(m_hint);
    column->addWidget(m_heading);
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        emit expansionToggled(m_expanded);
    });

    m_progress = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto* spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    progress->addWidget(spinner);
    m_progressText = plainLabel(QString(), m_progress);
    ui::setInk(m_progressText, Ink::secondary);
    progress->addWidget(m_progressText);
    progress->addStretch(1);
    m_noSpeech = plainLabel(QStringLiteral("No speech was recognised."), this);
    ui::setInk(m_noSpeech, Ink::secondary);
    m_live = new LiveTranscriptView(this);
    connect(m_live, &LiveTranscriptView::attachmentClicked, this, &TranscriptView::openAttachment);

    m_model = new TranscriptRowsModel(this);
    m_list = new TurnList(*this, *m_model, this);

    // The notices sit between the heading and the content; refreshNotices() makes them.
    column->addWidget(m_progress);
    column->addWidget(m_noSpeech);
    column->addWidget(m_live);
    column->addWidget(m_list);

    connect(&m_env.store, &SessionStore::changesChanged, this, [this] { refresh(); });
    if (m_env.orchestrator)
        connect(m_env.orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
            using F = SessionOrchestrator::Field;
            if (field == F::revision)
                refresh();
        });
    if (m_env.recording)
        connect(m_env.recording, &MeetingRecorder::changed, this, [this](MeetingRecorder::Field field) {
            using F = MeetingRecorder::Field;
            if (field == F::remoteSilent || field == F::currentSession || field == F::livePreviews)
                refresh();
        });
    if (m_env.defaults)
        connect(m_env.defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
            if (key == AppSettings::Key::userName || key == editHintSeenKey)
                refresh();
        });
    m_wordFixes.fixableSelection = [this](const SelectableText& text) -> std::optional<QString> {
        const auto resolved = resolveSelection(text);
        return resolved ? std::optional<QString>(resolved->selected) : std::nullopt;
    };
    m_wordFixes.begin = [this](WordFix::Mode mode, const SelectableText& text) { beginWordFix(mode, text); };
    m_wordFixes.turnCommands = [this](const SelectableText& text) { return turnCommands(text); };
    m_wordFixes.copy = [this](const QString& text) { copyText(text); };
    applyShown();
}

TranscriptView::~TranscriptView()
{
    // The list goes while the pane is whole: hiding it stops the click watcher.
    m_wordFixes.remove();
    if (m_popover) {
        m_popover->disconnect(this);
        delete m_popover.data();
    }
    delete m_list;
    m_list = nullptr;
    m_clicks.remove();
}

QString TranscriptView::me() const
{
    return userDisplayName(m_env.userName ? m_env.userName() : QString());
}

bool TranscriptView::isDone() const
{
    return m_meeting && m_meeting->state() == SessionState::done;
}

void TranscriptView::setMeeting(const std::shared_ptr<MeetingSession>& meeting)
{
    const bool another = !meeting || !m_meeting || meeting->id() != m_meeting->id();
    m_meeting = meeting;
    if (another) {
        m_cache = {};
        m_shownBuild = -1;
        m_selected.reset();
        m_editing.reset();
        m_suggestions.reset();
        m_pendingFix.reset();
        setWordFix(std::nullopt);
        m_pressedTurn = false;
        m_hoverTracker = {};
        m_highlights.clear();
        m_current.reset();
        m_list->setTextSelection(std::nullopt);
        m_model->setLayout(nullptr);
        m_list->reset();
    }
    refresh();
}

void TranscriptView::refresh()
{
    if (m_meeting && (m_meeting->isDeleted() || !m_meeting->context())) {
        m_shownBuild = -1;
        m_model->setLayout(nullptr);
        m_list->reset();
    }
    applyShown();
}

bool TranscriptView::showsRows() const
{
    return m_expanded || !m_collapsible;
}

void TranscriptView::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    applyShown();
}

void TranscriptView::setCollapsible(bool collapsible)
{
    if (m_collapsible == collapsible)
        return;
    m_collapsible = collapsible;
    applyShown();
}

void TranscriptView::rebuild()
{
    const QFont digits = ui::digitsFont(font());
    const Layout& layout = m_cache.layout(
        *m_meeting, me(), [&digits](const QString& sample) { return QFontMetricsF(digits).horizontalAdvance(sample); },
        digits.key());
    if (m_cache.builds() == m_shownBuild && m_model->layout())
        return;
    // A new layout: the model starts again; the selection stays with its turn while it is there.
    m_shownBuild = m_cache.builds();
    m_model->setLayout(std::shared_ptr<const Layout>(std::shared_ptr<const Layout>{}, &layout));
    const auto gone = [&](const std::optional<TurnId>& turn) {
        return turn && std::find(layout.order.begin(), layout.order.end(), *turn) == layout.order.end();
    };
    if (gone(m_selected))
        m_selected.reset();
    if (gone(m_editing))
        m_editing.reset();
    if (m_suggestions && gone(m_suggestions->turn))
        m_suggestions.reset();
    if (m_pendingFix && gone(m_pendingFix->turn))
        m_pendingFix.reset();
    if (m_wordFix && gone(m_wordFix->segment))
        setWordFix(std::nullopt);
    m_list->reset();
    if (auto* accessible = listAccessibility(m_list))
        accessible->rowsChanged();
}

void TranscriptView::applyShown()
{
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    if (gone) {
        // A meeting gone from the store draws nothing at all, not even the heading.
        for (QWidget* part : {m_heading, m_progress, static_cast<QWidget*>(m_noSpeech), static_cast<QWidget*>(m_live),
                              static_cast<QWidget*>(m_list)})
            part->setVisible(false);
        refreshNotices();
        m_live->setPreview(nullptr, false, {});
        return;
    }
    m_heading->setVisible(true);
    const bool rows = showsRows();
    if (rows)
        rebuild();
    const int turns = rows && m_model->layout() ? int(m_model->layout()->order.size()) : int(m_meeting->segments().size());

    QPixmap chevron = ui::symbolPixmap(QStringLiteral("chevron.right"),
                                              ui::inkColor(palette(), Ink::secondary), 12, devicePixelRatioF());
    if (m_expanded)
        chevron = chevron.transformed(QTransform().rotate(90));
    m_toggle->setIcon(QIcon(chevron));
    m_toggle->setVisible(m_collapsible);
    m_toggle->setToolTip(m_expanded ? QStringLiteral("Hide the transcript") : QStringLiteral("Show the transcript"));
    m_title->setVisible(!m_collapsible);
    m_count->setVisible(m_collapsible && !m_expanded && turns > 0);
    m_count->setText(QStringLiteral("%1 turns").arg(turns));
    m_hint->setVisible(m_expanded && isDone() && turns > 0 &&
                       !(m_env.defaults && AppSettings::transcriptEditHintSeen(*m_env.defaults)));

    refreshNotices();
    refreshPlaceholder();
    const bool listShown = rows && m_model->layout() && !m_model->layout()->rows.empty();
    m_list->setVisible(listShown);
    // The keyboard comes to the list by Tab or by a click on a turn (never by the press alone).
    m_list->setFocusPolicy(isDone() ? Qt::TabFocus : Qt::NoFocus);
    if (!isDone() && m_list->hasFocus())
        m_list->clearFocus();
    if (!isDone() && (m_editing || m_suggestions || m_pendingFix)) {
        // Corrections live only in a done meeting.
        m_editing.reset();
        m_suggestions.reset();
        m_pendingFix.reset();
        partsChanged();
    }
    if (!isDone() && m_wordFix)
        setWordFix(std::nullopt);
}

QWidget* TranscriptView::captureActions()
{
    return ui::permissionActions(PermissionHelp::systemAudio, [] { openSettings(PermissionHelp::systemAudio); });
}

void TranscriptView::refreshNotices()
{
    const bool gone = !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
    const auto replace = [this](QWidget*& notice, const std::optional<QString>& message, const QString& symbol,
                                bool actions, int position) {
        auto* current = qobject_cast<ui::CardNotice*>(notice);
        if (current && message && current->message() == *message)
            return;
        delete notice;
        notice = nullptr;
        if (!message)
            return;
        notice = new ui::CardNotice(symbol, ui::orangeColor(palette()), *message,
                                           actions ? captureActions() : nullptr, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(position, notice);
    };
    std::optional<QString> mic;
    std::optional<QString> silent;
    std::optional<QString> remote;
    if (!gone) {
        mic = m_meeting->micWarning();
        remote = m_meeting->remoteWarning();
        const MeetingRecorder* recorder = m_env.recording;
        const auto recording = recorder && recorder->currentSession()
                                   ? std::optional<QUuid>(recorder->currentSession()->id())
                                   : std::nullopt;
        if (showsSilentCallNotice(m_meeting->state(), recorder && recorder->remoteSilent(), recording,
                                  m_meeting->id()))
            silent = QStringLiteral("Nalto hasn't heard anyone else in this call yet. If others are speaking, their "
                                    "side isn't being captured.");
    }
    // In order under the heading: microphone, silent call, call audio.
    replace(m_micNotice, mic, QStringLiteral("mic.slash"), false, 1);
    replace(m_silentNotice, silent, QStringLiteral("speaker.slash"), true, 1 + (m_micNotice ? 1 : 0));
    replace(m_remoteNotice, remote, QStringLiteral("speaker.slash"), true,
            1 + (m_micNotice ? 1 : 0) + (m_silentNotice ? 1 : 0));
}

void TranscriptView::refreshPlaceholder()
{
    const bool shown = showsRows() && m_meeting && m_meeting->isLive();
    const SessionState state = shown ? m_meeting->state() : SessionState::done;
    const bool live = shown && (state == SessionState::recording || state == SessionState::processing);
    std::shared_ptr<LivePreviewState> preview;
    if (live && m_env.recording)
        preview = m_env.recording->livePreviews().value(m_meeting->id());
    if (preview) {
        std::vector<std::shared_ptr<MeetingAttachment>> attachments;
        for (const auto& attachment : m_meeting->attachments())
            if (attachment->offset())
                attachments.push_back(attachment);
        m_live->setPreview(preview.get(), state == SessionState::processing, attachments);
    } else {
        m_live->setPreview(nullptr, false, {});
    }
    m_live->setVisible(bool(preview));
    m_progress->setVisible(live && !preview);
    m_progressText->setText(state == SessionState::processing
                                ? QStringLiteral("Finishing the transcript on this computer…")
                                : QStringLiteral("Meeting in progress…"));
    m_noSpeech->setVisible(shown && !live && m_meeting->segments().empty());
}

QString TranscriptView::placeholderText() const
{
    if (m_progress->isVisibleTo(this))
        return m_progressText->text();
    if (m_noSpeech->isVisibleTo(this))
        return m_noSpeech->text();
    return {};
}

void TranscriptView::setHighlights(const Highlights& highlights, std::optional<std::int64_t> currentMatch)
{
    if (highlights == m_highlights && currentMatch == m_current)
        return;
    m_highlights = highlights;
    m_current = currentMatch;
    m_list->update();
}

std::optional<QRect> TranscriptView::rowRect(const ui::TranscriptRow& row) const
{
    if (!showsRows() || !m_list->isVisibleTo(this))
        return std::nullopt;
    const auto* turn = std::get_if<objectstore::PersistentId>(&row.id);
    const int index = m_model->rowOf(turn ? RowID::turnOf(*turn) : RowID::attachmentOf(std::get<QUuid>(row.id)));
    if (index < 0)
        return std::nullopt;
    const QRect inList = m_list->rowRect(index);
    return inList.translated(m_list->mapTo(this, QPoint(0, 0)));
}

void TranscriptView::select(const std::optional<TurnId>& turn)
{
    if (turn == m_selected)
        return;
    m_selected = turn;
    m_list->update();
    if (auto* accessible = listAccessibility(m_list))
        accessible->selectionChanged();
    emit selectionChanged();
}

void TranscriptView::copyTurn(const TurnId& turn)
{
    const Layout* layout = m_model->layout();
    if (!layout)
        return;
    for (const auto& segment : layout->segments)
        if (segment->persistentId() == turn) {
            QGuiApplication::clipboard()->setText(segment->text());
            if (m_env.dashboard)
                m_env.dashboard->showCopied(QStringLiteral("Turn"));
            return;
        }
}

void TranscriptView::restoreTurn(const TurnId& turn)
{
    if (!m_env.edits)
        return;
    if (const auto segment = segmentOf(turn))
        m_env.edits->restoreTranscript(segment);
}

std::shared_ptr<TranscriptSegment> TranscriptView::segmentOf(const TurnId& turn) const
{
    const Layout* layout = m_model->layout();
    if (!layout)
        return nullptr;
    for (const auto& segment : layout->segments)
        if (segment->persistentId() == turn)
            return segment;
    return nullptr;
}

// --- Corrections.

bool TranscriptView::editHintSeen() const
{
    return m_env.defaults && AppSettings::transcriptEditHintSeen(*m_env.defaults);
}

CorrectionEditor* TranscriptView::editor() const
{
    return m_editing ? m_list->editor() : nullptr;
}

void TranscriptView::partsChanged()
{
    m_list->syncParts();
}

void TranscriptView::startCorrection(const TurnId& turn)
{
    const auto segment = segmentOf(turn);
    if (!isDone() || !segment)
        return;
    select(turn);
    m_draft = segment->text();
    m_editing = turn;
    m_suggestions.reset();
    m_pendingFix.reset();
    partsChanged();
    emit turnScrollRequested(turn);
    if (CorrectionEditor* open = m_list->editor())
        open->textEdit()->setFocus(Qt::OtherFocusReason);
}

void TranscriptView::setDraft(const QString& draft)
{
    m_draft = draft;
}

void TranscriptView::closeEditor()
{
    m_editing.reset();
    // The keyboard goes back to the list before the editor that holds it goes.
    if (m_list->focusPolicy() != Qt::NoFocus)
        m_list->setFocus(Qt::OtherFocusReason);
    partsChanged();
}

void TranscriptView::saveCorrection()
{
    if (!m_editing)
        return;
    const TurnId turn = *m_editing;
    const auto segment = segmentOf(turn);
    if (!segment || !m_env.edits) {
        closeEditor();
        return;
    }
    const QString before = segment->text();
    if (const auto refused = m_env.edits->correctTranscript(segment, m_draft)) {
        // Nothing was stored: the draft stays with the reason beside it.
        if (CorrectionEditor* open = m_list->editor())
            open->setError(*refused);
        return;
    }
    if (m_env.defaults)
        m_env.defaults->set(QString(editHintSeenKey), true);
    closeEditor();
    const QString after = segment->text();
    const QStringList lines = m_env.defaults ? AppSettings::dictionaryLines(*m_env.defaults) : QStringList();
    const QStringList offered = DictionarySuggestions::suggestions(before, after, lines);
    showSuggestions(offered.isEmpty() ? std::nullopt : std::optional<Suggestions>(Suggestions{turn, offered}));
}

void TranscriptView::showSuggestions(const std::optional<Suggestions>& suggestions)
{
    m_suggestions = suggestions;
    if (m_suggestions && m_suggestions->terms.isEmpty())
        m_suggestions.reset();
    partsChanged();
}

void TranscriptView::cancelCorrection()
{
    if (!m_editing)
        return;
    closeEditor();
}

void TranscriptView::addSuggestion(const QString& line)
{
    if (!m_suggestions)
        return;
    const TurnId turn = m_suggestions->turn;
    if (m_env.defaults)
        ui::addTerms(*m_env.defaults, m_env.undoStack, {line});
    m_suggestions->terms.removeAll(line);
    if (m_suggestions->terms.isEmpty())
        m_suggestions.reset();
    QStringList texts;
    if (m_meeting)
        for (const auto& segment : m_meeting->sortedSegments())
            texts << segment->text();
    const int count = int(DictionarySuggestions::repairedLines(texts, line).size());
    if (count > 0)
        m_pendingFix = PendingFix{turn, line, count};
    else
        m_pendingFix.reset();
    partsChanged();
}

void TranscriptView::dismissSuggestions()
{
    m_suggestions.reset();
    partsChanged();
}

void TranscriptView::applyFix()
{
    if (!m_pendingFix || !m_meeting)
        return;
    const QString line = m_pendingFix->line;
    m_pendingFix.reset();
    // The turns and their new texts are taken before anything is written, by record, never by place.
    const auto sorted = m_meeting->sortedSegments();
    QStringList texts;
    texts.reserve(qsizetype(sorted.size()));
    for (const auto& segment : sorted)
        texts << segment->text();
    std::vector<std::pair<MeetingEdits::TurnPtr, QString>> edits;
    for (const auto& [index, repaired] : DictionarySuggestions::repairedLines(texts, line))
        if (index >= 0 && std::size_t(index) < sorted.size())
            edits.emplace_back(sorted[std::size_t(index)], repaired);
    if (!edits.empty() && m_env.edits)
        (void)m_env.edits->correctTranscripts(edits); // a refusal is logged there
    partsChanged();
}

void TranscriptView::dismissFix()
{
    m_pendingFix.reset();
    partsChanged();
}

// --- Word fixes.

std::optional<TranscriptView::ResolvedSelection> TranscriptView::resolveSelection(const SelectableText& text) const
{
    if (!isDone() || m_editing || m_wordFix || !text.view || text.view != m_list)
        return std::nullopt;
    // The turn is the one the selection was made in; its text as drawn must still be its stored text.
    const auto& selection = m_list->textSelection();
    const auto range = m_list->selectionRange();
    if (!selection || !range)
        return std::nullopt;
    const auto segment = segmentOf(selection->turn);
    if (!segment)
        return std::nullopt;
    QString shown = WordFixWatcher::text(m_list);
    static const QString unclear = QStringLiteral(" (unclear)");
    if (shown.endsWith(unclear))
        shown.chop(unclear.size());
    if (segment->text() != shown)
        return std::nullopt;
    const auto trimmed = WordFix::trimmedRange(*range, shown);
    if (!trimmed)
        return std::nullopt;
    return ResolvedSelection{selection->turn, *trimmed, shown.mid(trimmed->location, trimmed->length)};
}

void TranscriptView::beginWordFix(WordFix::Mode mode, const SelectableText& text)
{
    if (const auto resolved = resolveSelection(text))
        setWordFix(PendingWordFix{resolved->turn, resolved->range, resolved->selected, mode});
}

std::vector<WordFixWatcher::Command> TranscriptView::turnCommands(const SelectableText& text)
{
    const auto resolved = resolveSelection(text);
    if (!resolved)
        return {};
    const TurnId turn = resolved->turn;
    std::vector<WordFixWatcher::Command> commands;
    commands.push_back({QStringLiteral("Correct Text…"), [this, turn] { startCorrection(turn); }});
    if (const auto segment = segmentOf(turn); segment && segment->originalText())
        commands.push_back({QStringLiteral("Restore Original"), [this, turn] { restoreTurn(turn); }});
    commands.push_back({QStringLiteral("Copy Turn"), [this, turn] { copyTurn(turn); }});
    return commands;
}

void TranscriptView::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    if (m_env.dashboard)
        m_env.dashboard->showCopied(QStringLiteral("Text"));
}

namespace {

// The turns' texts in order, as plain values a worker may read, and the position of the turn `own`
// (-1 when it is gone).
struct TurnTexts {
    QStringList texts;
    int own = -1;
};

TurnTexts turnTexts(const std::vector<std::shared_ptr<TranscriptSegment>>& sorted, const TurnId& own)
{
    TurnTexts out;
    out.texts.reserve(qsizetype(sorted.size()));
    for (const auto& segment : sorted) {
        if (segment->persistentId() == own)
            out.own = int(out.texts.size());
        out.texts << segment->text();
    }
    return out;
}

// The positions and repaired texts of the turns a dictionary line changes, the turn `own` left out.
std::map<int, QString> othersRepaired(const TurnTexts& turns, const QString& line)
{
    std::map<int, QString> repaired = DictionarySuggestions::repairedLines(turns.texts, line);
    repaired.erase(turns.own);
    return repaired;
}

} // namespace

void TranscriptView::countOtherTurns(const QString& replacement, std::function<void(int)> answer)
{
    const auto line = m_wordFix && m_meeting ? WordFix::dictionaryLine(m_wordFix->selected, replacement) : std::nullopt;
    if (!line) {
        answer(0);
        return;
    }
    if (m_countingOthers) {
        m_nextCount = OtherTurnsRequest{replacement, std::move(answer)};
        return;
    }
    m_countingOthers = true;
    // The answer is posted to the application, not to the view: the view may go before the count ends.
    (void)QtConcurrent::run([self = QPointer<TranscriptView>(this),
                             turns = turnTexts(m_meeting->sortedSegments(), m_wordFix->segment), line = line->line,
                             answer = std::move(answer)]() mutable {
        const int others = int(othersRepaired(turns, line).size());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, answer = std::move(answer), others] {
            if (!self)
                return;
            self->m_countingOthers = false;
            answer(others);
            if (auto next = std::exchange(self->m_nextCount, std::nullopt))
                self->countOtherTurns(next->replacement, std::move(next->answer));
        });
    });
}

void TranscriptView::applyWordFix(const QString& replacement, bool alsoFixOthers)
{
    if (!m_wordFix)
        return;
    const PendingWordFix fix = *m_wordFix;
    setWordFix(std::nullopt);
    if (!m_meeting)
        return;
    std::shared_ptr<TranscriptSegment> segment;
    for (const auto& candidate : m_meeting->segments())
        if (candidate->persistentId() == fix.segment)
            segment = candidate;
    if (!segment)
        return;
    // A turn changed since the selection (by an AI app, say) is left as it now is.
    const QString current = segment->text();
    if (fix.range.end() > current.size() || current.mid(fix.range.location, fix.range.length) != fix.selected)
        return;
    const QString next = WordFix::replacingRange(fix.range, replacement, current);
    if (next != current && m_env.edits)
        (void)m_env.edits->correctTranscript(segment, next); // a refusal is logged there
    // The keyboard is back in the list, and the selection lies over the words as they now read (the
    // save dropped the one over the words replaced).
    if (m_list->focusPolicy() != Qt::NoFocus)
        m_list->setFocus(Qt::OtherFocusReason);
    if (segment->text() == next && next != current) {
        const int start = int(fix.range.location);
        const int length = int(next.size() - current.size() + fix.range.length);
        m_list->setTextSelection(TurnList::TextSelection{fix.segment, start, start + length});
    }
    if (fix.mode != WordFix::Mode::dictionary)
        return;
    const auto line = WordFix::dictionaryLine(fix.selected, replacement);
    if (!line)
        return;
    if (m_env.defaults)
        ui::addTerms(*m_env.defaults, m_env.undoStack, {line->line});
    if (!alsoFixOthers)
        return;
    // The turns are read again after the save and go by record, in one edit; the fixed turn is never
    // among them.
    const auto sorted = m_meeting->sortedSegments();
    std::vector<std::pair<MeetingEdits::TurnPtr, QString>> edits;
    for (const auto& [index, repaired] : othersRepaired(turnTexts(sorted, fix.segment), line->line))
        edits.emplace_back(sorted[std::size_t(index)], repaired);
    if (!edits.empty() && m_env.edits)
        (void)m_env.edits->correctTranscripts(edits);
}

void TranscriptView::cancelWordFix()
{
    setWordFix(std::nullopt);
}

void TranscriptView::setWordFix(const std::optional<PendingWordFix>& fix)
{
    if (m_popover) {
        WordFixPopover* old = m_popover;
        m_popover = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    m_wordFix = fix;
    if (!fix)
        return;
    auto* popover = new WordFixPopover(
        *fix, [this](const QString& replacement, std::function<void(int)> answer) {
            countOtherTurns(replacement, std::move(answer));
        },
        [this](const QString& replacement, bool others) { applyWordFix(replacement, others); },
        [this] { cancelWordFix(); }, m_list);
    m_popover = popover;
    // Closed by a click outside: the fix is dropped.
    connect(popover, &WordFixPopover::closed, this, [this, popover] {
        if (m_popover == popover)
            setWordFix(std::nullopt);
    });
    const QRect row = m_list->rowRect(m_model->rowOf(RowID::turnOf(fix->segment)));
    popover->move(m_list->mapToGlobal(QPoint(m_list->textLeft(), row.bottom() + 1)));
    popover->show();
}

// --- The mouse.

void TranscriptView::listShown(bool shown)
{
    if (!shown) {
        m_clicks.remove();
        m_wordFixes.remove();
        return;
    }
    m_clicks.setWindow(window()->windowHandle());
    m_clicks.install([this](QPointF) { pressed(); }, [this] { clicked(); });
    m_wordFixes.setWindow(window()->windowHandle());
    m_wordFixes.install();
}

void TranscriptView::pressed()
{
    m_pressedTurn = false;
    if (!isDone() || m_editing || !m_hoverTracker.id())
        return;
    select(*m_hoverTracker.id());
    m_pressedTurn = true;
}

void TranscriptView::clicked()
{
    // An editor that opened from this click keeps the keyboard.
    if (m_pressedTurn && !m_editing && m_list->focusPolicy() != Qt::NoFocus)
        m_list->setFocus(Qt::MouseFocusReason);
}

void TranscriptView::moveEvent(QMoveEvent* event)
{
    ui::TranscriptPane::moveEvent(event);
    const int moved = event->pos().y() - event->oldPos().y();
    if (moved == 0 || !m_list->isVisible())
        return;
    // Something above the pane took another height (the page's sections are rebuilt with every save).
    // While the user reads the rows, what is in view stays there: the page scrolls with the pane.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (!area->widget() || !area->widget()->isAncestorOf(this))
                return;
            const int top = mapTo(area->viewport(), QPoint(0, 0)).y() - moved; // where the pane began before
            if (top < 0 && top + height() > 0) {
                QScrollBar* bar = area->verticalScrollBar();
                bar->setValue(bar->value() + moved);
            }
            return;
        }
}

void TranscriptView::openAttachment(const std::shared_ptr<MeetingAttachment>& attachment)
{
    if (attachment && m_env.openAttachment)
        m_env.openAttachment(attachment);
}

} // namespace nalto::ui
