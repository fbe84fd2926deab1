#pragma once
// The dashboard's meeting list: the stored meetings, newest first, narrowed by the search and the date
// filter and cut into groups (Today, Yesterday, the weeks, the months; one per day under a date
// filter). The top level holds the groups, each group its meetings. It reads every meeting once when
// made and afterwards follows the store's saves meeting by meeting, so rows that stay keep their
// indexes (and with them the view's selection and scroll).
//
// It also keeps the groups' expansion in the dashboard state: a group folds only in the full list,
// where it is open when the user opened it, else when it is open by default. And it carries out what a
// change of the selection or of the date filter asks of the list: a date filter that would hide the
// selected meeting (or the dictionary) is dropped quietly; a selected meeting's folded group opens;
// clearing a filter otherwise scrolls to the first group 0.03 s later. Main thread, like the store.

#include "nalto/ui/state/meeting_row_texts.h"
#include "nalto/search/meeting_groups.h"
#include "nalto/search/meeting_search.h"
#include "nalto/store/session_store.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>

namespace nalto::ui {

class DashboardState;
class PendingCall;
class StateClock;

// The user's calendar: the host's time zone as it is set now (so a changed zone is followed) and the
// default locale's first weekday; none when ICU cannot make it.
std::unique_ptr<icu::Calendar> userCalendar();

class MeetingListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        MeetingIDRole,               // QUuid; meeting rows
        CountRole,                   // int; group rows
        // bool while the group can fold (the full list), invalid otherwise; group rows.
        ExpandedRole,
        GroupKindRole,     // MeetingGroups::Kind as int
        DetailLineRole,    // QString; meeting rows
        SearchLineRole,    // QStringList {label, value}; empty without one
        SearchHitRole,     // bool: the search line shows a hit (up to two lines), not a match reason
        CountsLineRole,    // QString; empty without one
        HasCountsLineRole, // bool: there is a counts line, told without making it (for the row's height)
        IndicatorRole,     // RowIndicator as int
        IndicatorTipRole,  // QString; the status indicator's tooltip, empty without one
        HasAttachmentsRole, // bool
        // int, what the search line is, told without making it (for the row's height): 0 none, 1 a
        // match reason, 2 a hit's snippet (one or two lines as it fits)
        SearchKindRole,
        // int, what a meeting row's height depends on, in one answer: the SearchKindRole value in
        // bits 0-1, the HasCountsLineRole value in bit 2, and from bit 3 the length of the search
        // line's text as the delegate measures it ("<label>: <value>") for a hit's snippet
        ShapeRole
    };
    // ShapeRole's parts.
    static int shapeKind(int shape) { return shape & 3; }
    static bool shapeHasCounts(int shape) { return (shape & 4) != 0; }
    static qsizetype shapeTextLength(int shape) { return shape >> 3; }
    enum class RowKind { group, meeting };

    static inline const QString loadFailedText = QStringLiteral("Couldn't load meetings.");

    struct Environment {
        SessionStore& store;
        DashboardState& dashboard;
        StateClock& clock;
        // The user's calendar (time zone, first weekday), read afresh when the day changes.
        std::function<std::unique_ptr<icu::Calendar>()> calendar;
        icu::Locale locale = icu::Locale::getDefault();
        // The user's own names, never listed among a meeting's people.
        std::function<QStringList()> userNames = {};
        // The work after a call as it is now; none: no work.
        std::function<MeetingWork()> work = {};
        // Reads every meeting, newest first; none: the store's own read.
        std::function<SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>>()> fetch = {};
    };

    explicit MeetingListModel(Environment environment, QObject* parent = nullptr);
    ~MeetingListModel() override;

    // What the search found: the query in effect, the meetings it matched (all of them while the
    // query is empty) and where it matched inside them.
    void setSearch(const QString& query, const QSet<QUuid>& matching,
                   const QHash<QUuid, MeetingSearch::Hit>& hits);
    const QString& query() const { return m_query; }

    // The read failed: the list is empty and says so.
    const std::optional<QString>& loadError() const { return m_loadError; }
    // Every stored meeting (newest first), whatever the search and filter show.
    std::vector<SessionStore::MeetingPtr> meetings() const;
    // The same, one by one, without copying the list.
    void forEachMeeting(const std::function<void(const QUuid&, const SessionStore::MeetingPtr&)>& visit) const;
    SessionStore::MeetingPtr meeting(const QUuid& id) const;
    bool isEmptyStore() const { return m_all.empty(); }
    // The searched meetings (the date filter does not narrow them), newest first.
    std::vector<SessionStore::MeetingPtr> searchedMeetings() const;

    // The groups shown.
    int groupCount() const { return int(m_groups.size()); }
    MeetingGroups::ID groupID(int row) const { return m_groups.at(row).id; }
    QString groupTitle(int row) const;
    // Set while the group can fold (no search, no date filter).
    std::optional<bool> isExpanded(int row) const;
    void setExpanded(int row, bool expanded);
    // Gives every group shown the same flag.
    void setAll(bool expanded);
    QModelIndex indexOf(const QUuid& meeting) const;
    QModelIndex groupIndex(const MeetingGroups::ID& id) const;

    // The work after a call moved: the status of every row may differ.
    void refreshWork();
    // What the selection asks of the list (it runs on each change, and the window calls it once when
    // it shows): a date filter that hides the selected meeting, or any with the dictionary, goes
    // quietly; the selected meeting's folded group opens; the list scrolls to the meeting.
    void applySelection();

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The list shows its meetings afresh or the read failed.
    void loaded();
    // Scroll so that the meeting's row shows (queued to the next turn of the event loop).
    void scrollToMeeting(const QUuid& meeting);
    // Scroll so that the first group sits at the top.
    void scrollToFirstGroup();
    // Some group's expansion flag changed.
    void expansionChanged();
    // The list was derived again: the groups shown or their meetings may differ (once per change,
    // after the rows' own signals).
    void listChanged();

private:
    // A listed meeting with its identifier kept beside it: the list looks meetings up by identifier
    // thousands of times a keystroke, and reading it from each record costs a trip through memory.
    struct Row {
        QUuid id;
        SessionStore::MeetingPtr meeting;
        const MeetingSession* operator->() const { return meeting.get(); }
        MeetingSession& operator*() const { return *meeting; }
        bool operator==(const Row& other) const { return meeting == other.meeting; }
    };
    struct Entry {
        qint64 startMs = 0;
        SessionStore::MeetingPtr meeting;
        MeetingGroups::ID recency; // the group relative to today
        QUuid id;
    };
    // A row's texts that change only with its meeting (or the day).
    struct RowTexts {
        MeetingGroups::Kind kind = MeetingGroups::Kind::today;
        QString detail;
        bool attachments = false;
        std::optional<QString> tooltip; // made when first asked for: painting never needs it
    };
    struct Group {
        quint64 key = 0; // stable for the group's life in the model: children's internal id
        MeetingGroups::ID id;
        std::vector<Row> items;
    };

    void load();
    void saved(const SessionStore::SavedMeetings& saved);
    void dayChanged();
    std::unique_ptr<icu::Calendar> calendar() const;
    void dateFilterChanged();
    // Derives the groups again and brings the rows in line with them.
    void update(const QSet<QUuid>& changed = {});
    std::vector<Group> derive() const;
    void syncChildren(int groupRow, std::vector<Row> items, const QSet<QUuid>& changed);
    void refreshOpenByDefault();
    bool canFold() const;
    std::optional<bool> expansion(const MeetingGroups::ID& id) const;
    void place(Entry entry);
    MeetingGroups::ID recencyOf(const QDateTime& start) const;
    int groupRowOf(quint64 key) const;
    RowContext rowContext() const;
    MeetingWork work() const;
    const Group* groupOf(const QModelIndex& index) const;
    RowTexts& texts(const MeetingSession& meeting, MeetingGroups::Kind kind) const;
    // The ShapeRole value of a meeting row under the query folded as `folded` with `hit`; `details`:
    // the meeting's folded details when the caller has them.
    int shape(const Row& row, const MeetingSearch::Hit* hit, const QString& folded,
              const QString* details = nullptr) const;
    // Tells the view, in runs, of the rows that read otherwise after the search moved from `hits` and
    // `folded` (and, with `queryChanged`, from another query) to the ones in effect; false, telling
    // nothing, when so many do that laying out every row again is cheaper.
    bool announceReshaped(const QHash<QUuid, MeetingSearch::Hit>& hits, const QString& folded, bool queryChanged);

    Environment m_env;
    std::unique_ptr<icu::Calendar> m_calendar;
    std::vector<Entry> m_all; // newest first
    std::vector<Group> m_groups;
    QSet<MeetingGroups::ID> m_openByDefault;
    std::optional<QString> m_loadError;
    QString m_query;
    QString m_foldedQuery;
    std::optional<QSet<QUuid>> m_matching;
    QHash<QUuid, MeetingSearch::Hit> m_hits;
    quint64 m_nextKey = 1;
    bool m_dateFilterDroppedQuietly = false;
    bool m_hadDateFilter = false;
    bool m_rowsChanged = false; // the last update inserted, removed or moved rows
    std::vector<std::unique_ptr<PendingCall>> m_firstGroupScrolls;
    mutable QHash<QUuid, RowTexts> m_texts;
    // Why each listed meeting matched the query in effect, as far as asked; emptied with the query.
    mutable QHash<QUuid, std::optional<LabeledText>> m_reasons;
};

} // namespace nalto::ui
