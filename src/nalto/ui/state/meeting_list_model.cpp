#include "nalto/ui/state/meeting_list_model.h"

#include "base/log.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/sidebar_search.h"
#include "nalto/search/search_highlight.h"
#include "nalto/ui/state/state_clock.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/store/meeting_session.h"
#include "platform/clock/clock.h"

#include <algorithm>

#include <unicode/timezone.h>

namespace nalto::ui {

using MeetingGroups::ID;

namespace {

constexpr std::chrono::milliseconds firstGroupScrollDelay{30};

bool isGone(const MeetingSession& meeting)
{
    return meeting.isDeleted() || !meeting.context();
}

} // namespace

MeetingListModel::MeetingListModel(Environment environment, QObject* parent)
    : QAbstractItemModel(parent), m_env(std::move(environment))
{
    m_calendar = calendar();
    m_hadDateFilter = m_env.dashboard.list().dateFilter().has_value();
    connect(&m_env.store, &SessionStore::meetingsSaved, this, &MeetingListModel::saved);
    connect(&m_env.dashboard, &DashboardState::todayChanged, this, &MeetingListModel::dayChanged);
    connect(&m_env.dashboard.list(), &MeetingListState::dateFilterChanged, this, &MeetingListModel::dateFilterChanged);
    connect(&m_env.dashboard.navigation(), &DashboardNavigation::selectionChanged, this, &MeetingListModel::applySelection);
    connect(&m_env.dashboard.list(), &MeetingListState::groupExpansionChanged, this, [this] {
        if (!m_groups.empty())
            emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0), {ExpandedRole});
        emit expansionChanged();
    });
    load();
}

MeetingListModel::~MeetingListModel() = default;

// ---- Reading and following the store -------------------------------------------------------------

void MeetingListModel::load()
{
    auto fetched = m_env.fetch ? m_env.fetch() : m_env.store.reads().allSessions();
    beginResetModel();
    m_all.clear();
    m_groups.clear();
    if (!fetched.ok()) {
        m_loadError = loadFailedText;
        qCWarning(Log::storage(), "Loading the meeting list failed: %s", qUtf8Printable(fetched.error().description()));
    } else {
        m_loadError.reset();
        m_all.reserve(fetched->size());
        MeetingGroups::Recency recency(m_env.dashboard.today(), *m_calendar);
        for (const auto& meeting : *fetched) {
            const QDateTime start = meeting->startedAt();
            m_all.push_back(Entry{start.toMSecsSinceEpoch(), meeting, recency.of(start), meeting->id()});
        }
        std::stable_sort(m_all.begin(), m_all.end(), [](const Entry& a, const Entry& b) { return a.startMs > b.startMs; });
        for (Group& group : derive()) {
            group.key = m_nextKey++;
            m_groups.push_back(std::move(group));
        }
    }
    endResetModel();
    refreshOpenByDefault();
    emit loaded();
    emit listChanged();
}

void MeetingListModel::place(Entry entry)
{
    const auto at = std::upper_bound(m_all.begin(), m_all.end(), entry.startMs,
                                     [](qint64 start, const Entry& e) { return start > e.startMs; });
    m_all.insert(at, std::move(entry));
}

void MeetingListModel::saved(const SessionStore::SavedMeetings& saved)
{
    if (m_loadError)
        return;
    QSet<QUuid> touched = saved.changed;
    for (const QUuid& id : saved.changed + saved.deleted) {
        m_texts.remove(id);
        m_reasons.remove(id);
    }
    std::erase_if(m_all, [&](const Entry& e) {
        const QUuid& id = e.id;
        return saved.deleted.contains(id) || (saved.changed.contains(id) && e.startMs != e.meeting->startedAt().toMSecsSinceEpoch());
    });
    // Changed meetings whose start moved were taken out above and go back in at their new place.
    QSet<QUuid> present;
    for (const Entry& e : m_all)
        if (touched.contains(e.id))
            present.insert(e.id);
    for (const QUuid& id : saved.inserted + (touched - present)) {
        auto fetched = m_env.store.reads().session(id);
        if (!fetched.ok()) {
            qCWarning(Log::storage(), "Reading a saved meeting for the list failed: %s",
                      qUtf8Printable(fetched.error().description()));
            continue;
        }
        if (*fetched)
            place(Entry{(*fetched)->startedAt().toMSecsSinceEpoch(), *fetched, recencyOf((*fetched)->startedAt()),
                        (*fetched)->id()});
    }
    update(touched);
}

std::unique_ptr<icu::Calendar> userCalendar()
{
    const QByteArray zone = platform::clock::hostTimeZone().id();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.toStdString())), icu::Locale::getDefault(),
        status));
    return U_FAILURE(status) ? nullptr : std::move(calendar);
}

std::unique_ptr<icu::Calendar> MeetingListModel::calendar() const
{
    if (auto user = m_env.calendar ? m_env.calendar() : nullptr)
        return user;
    // Without the user's, the locale's own calendar in the default zone.
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(icu::Calendar::createInstance(m_env.locale, status));
}

void MeetingListModel::dayChanged()
{
    m_calendar = calendar();
    m_texts.clear();
    MeetingGroups::Recency recency(m_env.dashboard.today(), *m_calendar);
    for (Entry& e : m_all)
        e.recency = recency.of(e.meeting->startedAt());
    update();
    if (!m_groups.empty())
        emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0));
}

ID MeetingListModel::recencyOf(const QDateTime& start) const
{
    return MeetingGroups::id(start, m_env.dashboard.today(), *m_calendar);
}

void MeetingListModel::setSearch(const QString& query, const QSet<QUuid>& matching,
                                 const QHash<QUuid, MeetingSearch::Hit>& hits)
{
    // Kept to tell which rows read otherwise.
    const QString previousQuery = std::exchange(m_query, query);
    const QString previousFolded = m_foldedQuery;
    const QHash<QUuid, MeetingSearch::Hit> previousHits = std::exchange(m_hits, hits);
    if (query != previousQuery) {
        m_reasons.clear();
        m_foldedQuery = SearchHighlight::fold(query);
    }
    m_matching = query.isEmpty() ? std::nullopt : std::optional(matching);
    update();
    // A list that gained or lost rows is laid out afresh anyway. Otherwise the rows whose search
    // lines read otherwise are told in runs; when most of them do, it is told as a change of the
    // layout (the rows and their indexes stay): a tree view lays its rows out again once, where a
    // change of data costs it a walk over the rows above each changed one.
    if (m_rowsChanged || announceReshaped(previousHits, previousFolded, previousQuery != query))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

int MeetingListModel::shape(const Row& row, const MeetingSearch::Hit* hit, const QString& folded,
                            const QString* details) const
{
    int kind = 0;
    qsizetype length = 0;
    if (hit) {
        kind = 2;
        if (const auto line = searchLine(*hit))
            length = line->label.size() + 2 + line->value.size();
    } else if (!folded.isEmpty()) {
        // A listed meeting whose title does not show the query matched by another detail.
        if (!details)
            details = &foldedMetadataText(row.id, *row, m_env.store.changes());
        kind = QStringView(*details).left(details->indexOf(u'\n')).contains(folded) ? 0 : 1;
    }
    return kind | (hit && hit->hasCountsText() ? 4 : 0) | int(length << 3);
}

bool MeetingListModel::announceReshaped(const QHash<QUuid, MeetingSearch::Hit>& hits, const QString& folded,
                                        bool queryChanged)
{
    qsizetype rows = 0;
    for (const Group& group : m_groups)
        rows += qsizetype(group.items.size());
    const bool anyHits = !hits.isEmpty() || !m_hits.isEmpty();
    const auto hitOf = [](const QHash<QUuid, MeetingSearch::Hit>& in, const QUuid& id) -> const MeetingSearch::Hit* {
        const auto it = in.constFind(id);
        return it == in.constEnd() ? nullptr : &*it;
    };
    // The runs of rows that read otherwise, by group; given up once they are too many.
    std::vector<std::pair<int, std::pair<int, int>>> runs;
    qsizetype changedRows = 0;
    for (int g = 0; g < int(m_groups.size()); ++g) {
        const auto& items = m_groups[g].items;
        int first = -1;
        for (int r = 0; r <= int(items.size()); ++r) {
            bool changed = false;
            if (r < int(items.size()) && !isGone(*items[r])) {
                const MeetingSearch::Hit* before = anyHits ? hitOf(hits, items[r].id) : nullptr;
                const MeetingSearch::Hit* after = anyHits ? hitOf(m_hits, items[r].id) : nullptr;
                // The meeting's details are looked up once for both queries.
                const QString* details = !before && !after && !folded.isEmpty() && !m_foldedQuery.isEmpty()
                                             ? &foldedMetadataText(items[r].id, *items[r], m_env.store.changes())
                                             : nullptr;
                const int now = shape(items[r], after, m_foldedQuery, details);
                // A match reason and the spoken text may name the query's field afresh.
                changed = now != shape(items[r], before, folded, details) || (before && after && !(*before == *after))
                          || (queryChanged && shapeKind(now) == 1);
            }
            if (changed) {
                if (first < 0)
                    first = r;
                if (++changedRows * 2 > rows)
                    return false;
                continue;
            }
            if (first >= 0)
                runs.push_back({g, {first, r - 1}});
            first = -1;
        }
    }
    for (const auto& [g, run] : runs) {
        const QModelIndex parent = index(g, 0);
        emit dataChanged(index(run.first, 0, parent), index(run.second, 0, parent));
    }
    return true;
}

// ---- Deriving the groups ---------------------------------------------------------------------------

std::vector<MeetingListModel::Group> MeetingListModel::derive() const
{
    const auto& filter = m_env.dashboard.list().dateFilter();
    std::vector<Group> groups;
    for (const Entry& e : m_all) {
        if (m_matching && !m_matching->contains(e.id))
            continue;
        const QDateTime start = filter ? e.meeting->startedAt() : QDateTime();
        if (filter && !filter->matches(start, *m_calendar))
            continue;
        // The list is sorted, so a group's meetings follow one another.
        const ID id = filter ? MeetingGroups::dayID(start, *m_calendar) : e.recency;
        if (groups.empty() || !(groups.back().id == id))
            groups.push_back(Group{0, id, {}});
        groups.back().items.push_back(Row{e.id, e.meeting});
    }
    return groups;
}

void MeetingListModel::update(const QSet<QUuid>& changed)
{
    m_rowsChanged = false;
    std::vector<Group> next = derive();
    QSet<ID> nextIDs;
    for (const Group& g : next)
        nextIDs.insert(g.id);
    for (int row = int(m_groups.size()) - 1; row >= 0; --row) {
        if (nextIDs.contains(m_groups[row].id))
            continue;
        m_rowsChanged = true;
        beginRemoveRows({}, row, row);
        m_groups.erase(m_groups.begin() + row);
        endRemoveRows();
    }
    for (int i = 0; i < int(next.size()); ++i) {
        if (i < int(m_groups.size()) && m_groups[i].id == next[i].id) {
            syncChildren(i, std::move(next[i].items), changed);
            continue;
        }
        const auto found = std::find_if(m_groups.begin() + i, m_groups.end(),
                                        [&](const Group& g) { return g.id == next[i].id; });
        if (found != m_groups.end()) {
            const int from = int(found - m_groups.begin());
            m_rowsChanged = true;
            beginMoveRows({}, from, from, {}, i);
            std::rotate(m_groups.begin() + i, found, found + 1);
            endMoveRows();
            syncChildren(i, std::move(next[i].items), changed);
            continue;
        }
        m_rowsChanged = true;
        beginInsertRows({}, i, i);
        next[i].key = m_nextKey++;
        m_groups.insert(m_groups.begin() + i, std::move(next[i]));
        endInsertRows();
    }
    refreshOpenByDefault();
    emit listChanged();
}

void MeetingListModel::syncChildren(int groupRow, std::vector<Row> items,
                                    const QSet<QUuid>& changed)
{
    Group& group = m_groups[groupRow];
    const QModelIndex parent = index(groupRow, 0);
    const std::size_t countBefore = group.items.size();
    // The same meetings as before, as most keystrokes leave a group: only the changed ones are told.
    if (std::equal(group.items.begin(), group.items.end(), items.begin(), items.end())) {
        if (changed.isEmpty())
            return;
        for (int first = 0; first < int(items.size()); ++first) {
            if (!changed.contains(items[first].id))
                continue;
            int last = first;
            while (last + 1 < int(items.size()) && changed.contains(items[last + 1].id))
                ++last;
            emit dataChanged(index(first, 0, parent), index(last, 0, parent));
            first = last;
        }
        return;
    }
    QSet<QUuid> nextIDs;
    nextIDs.reserve(qsizetype(items.size()));
    for (const Row& m : items)
        nextIDs.insert(m.id);
    // Rows that go leave in runs, rows that come arrive in runs: a search can change thousands.
    for (int last = int(group.items.size()) - 1; last >= 0; --last) {
        if (nextIDs.contains(group.items[last].id))
            continue;
        int first = last;
        while (first > 0 && !nextIDs.contains(group.items[first - 1].id))
            --first;
        m_rowsChanged = true;
        beginRemoveRows(parent, first, last);
        group.items.erase(group.items.begin() + first, group.items.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
    QSet<QUuid> present;
    present.reserve(qsizetype(group.items.size()));
    for (const Row& m : group.items)
        present.insert(m.id);
    // Changed rows that stay in place are announced in runs: a new search changes every row, and the
    // view measures each row it is told of one by one.
    int changedFirst = -1;
    int changedLast = -1;
    const auto announceChanged = [&] {
        if (changedFirst >= 0)
            emit dataChanged(index(changedFirst, 0, parent), index(changedLast, 0, parent));
        changedFirst = changedLast = -1;
    };
    for (int i = 0; i < int(items.size()); ++i) {
        if (!present.contains(items[i].id)) {
            announceChanged();
            int end = i + 1;
            while (end < int(items.size()) && !present.contains(items[end].id))
                ++end;
            m_rowsChanged = true;
            beginInsertRows(parent, i, end - 1);
            group.items.insert(group.items.begin() + i, items.begin() + i, items.begin() + end);
            endInsertRows();
            i = end - 1;
            continue;
        }
        const QUuid id = items[i].id;
        if (i < int(group.items.size()) && group.items[i].id == id) {
            group.items[i] = items[i];
            if (changed.contains(id)) {
                if (changedLast != i - 1)
                    announceChanged();
                if (changedFirst < 0)
                    changedFirst = i;
                changedLast = i;
            }
            continue;
        }
        announceChanged();
        const auto found = std::find_if(group.items.begin() + i, group.items.end(),
                                        [&](const Row& m) { return m.id == id; });
        if (found != group.items.end()) {
            const int from = int(found - group.items.begin());
            m_rowsChanged = true;
            beginMoveRows(parent, from, from, parent, i);
            std::rotate(group.items.begin() + i, found, found + 1);
            endMoveRows();
            emit dataChanged(index(i, 0, parent), index(i, 0, parent));
            continue;
        }
        m_rowsChanged = true;
        beginInsertRows(parent, i, i);
        group.items.insert(group.items.begin() + i, items[i]);
        endInsertRows();
    }
    announceChanged();
    if (group.items.size() != countBefore)
        emit dataChanged(parent, parent, {CountRole, Qt::AccessibleTextRole});
}

void MeetingListModel::refreshOpenByDefault()
{
    std::vector<ID> ids;
    ids.reserve(m_groups.size());
    for (const Group& g : m_groups)
        ids.push_back(g.id);
    const QSet<ID> open = m_env.dashboard.list().openByDefault(ids);
    if (open == m_openByDefault)
        return;
    m_openByDefault = open;
    if (!m_groups.empty())
        emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, 0), {ExpandedRole, Qt::AccessibleDescriptionRole});
    emit expansionChanged();
}

// ---- Expansion -------------------------------------------------------------------------------------------

bool MeetingListModel::canFold() const
{
    return !m_env.dashboard.list().dateFilter() && m_query.isEmpty();
}

std::optional<bool> MeetingListModel::expansion(const ID& id) const
{
    const auto& set = m_env.dashboard.list().groupExpansion();
    if (const auto it = set.constFind(id); it != set.constEnd())
        return *it;
    return m_openByDefault.contains(id);
}

std::optional<bool> MeetingListModel::isExpanded(int row) const
{
    if (!canFold() || row < 0 || row >= int(m_groups.size()))
        return std::nullopt;
    return expansion(m_groups[row].id);
}

void MeetingListModel::setExpanded(int row, bool expanded)
{
    if (!canFold() || row < 0 || row >= int(m_groups.size()))
        return;
    auto set = m_env.dashboard.list().groupExpansion();
    set.insert(m_groups[row].id, expanded);
    m_env.dashboard.list().setGroupExpansion(set);
}

void MeetingListModel::setAll(bool expanded)
{
    auto set = m_env.dashboard.list().groupExpansion();
    for (const Group& g : m_groups)
        set.insert(g.id, expanded);
    m_env.dashboard.list().setGroupExpansion(set);
}

// ---- Reactions to the dashboard state ----------------------------------------------------------------

void MeetingListModel::applySelection()
{
    const auto& selection = m_env.dashboard.navigation().selection();
    SessionStore::MeetingPtr selected;
    if (selection && selection->kind == Destination::Kind::session)
        selected = meeting(selection->session);

    if (const auto& filter = m_env.dashboard.list().dateFilter()) {
        const bool isDictionary = selection && selection->kind == Destination::Kind::dictionary;
        if (isDictionary || (selected && !filter->matches(selected->startedAt(), *m_calendar))) {
            m_dateFilterDroppedQuietly = true;
            m_env.dashboard.list().setDateFilter(std::nullopt);
        }
    }
    if (selected && !m_env.dashboard.list().dateFilter()) {
        const ID group = recencyOf(selected->startedAt());
        if (!expansion(group).value_or(true)) {
            auto set = m_env.dashboard.list().groupExpansion();
            set.insert(group, true);
            m_env.dashboard.list().setGroupExpansion(set);
        }
    }
    if (selection && selection->kind == Destination::Kind::session)
        emit scrollToMeeting(selection->session);
}

void MeetingListModel::dateFilterChanged()
{
    const bool hadFilter = std::exchange(m_hadDateFilter, m_env.dashboard.list().dateFilter().has_value());
    update();
    if (!hadFilter || m_env.dashboard.list().dateFilter())
        return;
    if (std::exchange(m_dateFilterDroppedQuietly, false))
        return;
    if (m_groups.empty())
        return;
    // Kept until it fires: a later clear adds its own scroll rather than replacing this one.
    m_firstGroupScrolls.push_back(m_env.clock.after(firstGroupScrollDelay, [this] { emit scrollToFirstGroup(); }));
}

// ---- Reading ---------------------------------------------------------------------------------------------

void MeetingListModel::forEachMeeting(
    const std::function<void(const QUuid&, const SessionStore::MeetingPtr&)>& visit) const
{
    for (const Entry& e : m_all)
        visit(e.id, e.meeting);
}

std::vector<SessionStore::MeetingPtr> MeetingListModel::meetings() const
{
    std::vector<SessionStore::MeetingPtr> list;
    list.reserve(m_all.size());
    for (const Entry& e : m_all)
        list.push_back(e.meeting);
    return list;
}

SessionStore::MeetingPtr MeetingListModel::meeting(const QUuid& id) const
{
    for (const Entry& e : m_all)
        if (e.id == id)
            return e.meeting;
    return nullptr;
}

std::vector<SessionStore::MeetingPtr> MeetingListModel::searchedMeetings() const
{
    std::vector<SessionStore::MeetingPtr> list;
    for (const Entry& e : m_all)
        if (!m_matching || m_matching->contains(e.id))
            list.push_back(e.meeting);
    return list;
}

QString MeetingListModel::groupTitle(int row) const
{
    return MeetingGroups::title(m_groups.at(row).id, m_env.dashboard.today(), *m_calendar, m_env.locale);
}

QModelIndex MeetingListModel::indexOf(const QUuid& meeting) const
{
    for (int g = 0; g < int(m_groups.size()); ++g)
        for (int r = 0; r < int(m_groups[g].items.size()); ++r)
            if (m_groups[g].items[r].id == meeting)
                return createIndex(r, 0, m_groups[g].key);
    return {};
}

QModelIndex MeetingListModel::groupIndex(const ID& id) const
{
    for (int g = 0; g < int(m_groups.size()); ++g)
        if (m_groups[g].id == id)
            return createIndex(g, 0, quintptr(0));
    return {};
}

void MeetingListModel::refreshWork()
{
    for (int g = 0; g < int(m_groups.size()); ++g) {
        const int rows = int(m_groups[g].items.size());
        if (rows > 0)
            emit dataChanged(index(0, 0, index(g, 0)), index(rows - 1, 0, index(g, 0)),
                             {IndicatorRole, IndicatorTipRole, Qt::AccessibleTextRole});
    }
}

int MeetingListModel::groupRowOf(quint64 key) const
{
    for (int g = 0; g < int(m_groups.size()); ++g)
        if (m_groups[g].key == key)
            return g;
    return -1;
}

RowContext MeetingListModel::rowContext() const
{
    return RowContext{*m_calendar, m_env.locale, m_env.userNames ? m_env.userNames() : QStringList(),
                      m_env.store.changes()};
}

MeetingWork MeetingListModel::work() const
{
    return m_env.work ? m_env.work() : MeetingWork{};
}

MeetingListModel::RowTexts& MeetingListModel::texts(const MeetingSession& meeting,
                                                     MeetingGroups::Kind kind) const
{
    auto it = m_texts.find(meeting.id());
    if (it == m_texts.end() || it->kind != kind)
        it = m_texts.insert(meeting.id(), RowTexts{kind, detailLine(meeting, kind, rowContext()),
                                                   !meeting.attachments().empty(), std::nullopt});
    return *it;
}

const MeetingListModel::Group* MeetingListModel::groupOf(const QModelIndex& index) const
{
    const int row = groupRowOf(index.internalId());
    return row < 0 ? nullptr : &m_groups[row];
}

// ---- QAbstractItemModel ----------------------------------------------------------------------------------

QModelIndex MeetingListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(m_groups.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.row() >= int(m_groups.size()))
        return {};
    const Group& group = m_groups[parent.row()];
    return row < int(group.items.size()) ? createIndex(row, 0, quintptr(group.key)) : QModelIndex();
}

QModelIndex MeetingListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const int row = groupRowOf(child.internalId());
    return row < 0 ? QModelIndex() : createIndex(row, 0, quintptr(0));
}

int MeetingListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.internalId() != 0 || parent.row() >= int(m_groups.size()))
        return 0;
    return int(m_groups[parent.row()].items.size());
}

int MeetingListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags MeetingListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.internalId() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == 0) {
        if (index.row() >= int(m_groups.size()))
            return {};
        const Group& group = m_groups[index.row()];
        const int count = int(group.items.size());
        switch (role) {
        case KindRole:
            return int(RowKind::group);
        case Qt::DisplayRole:
            return groupTitle(index.row());
        case CountRole:
            return count;
        case GroupKindRole:
            return int(group.id.kind);
        case ExpandedRole:
            if (const auto expanded = isExpanded(index.row()))
                return *expanded;
            return {};
        case Qt::AccessibleTextRole:
            return headerAccessibilityText(groupTitle(index.row()), count);
        case Qt::AccessibleDescriptionRole:
            return headerAccessibilityValue(isExpanded(index.row()));
        default:
            return {};
        }
    }
    const Group* group = groupOf(index);
    if (!group || index.row() >= int(group->items.size()))
        return {};
    const Row& row = group->items[index.row()];
    const MeetingSession& meeting = *row;
    if (role == KindRole)
        return int(RowKind::meeting);
    // A meeting deleted a moment ago, before the list heard of it, shows nothing.
    if (isGone(meeting))
        return {};
    // Looked up, not copied: the view asks every row for several roles on each paint.
    const auto hit = m_hits.constFind(row.id);
    const MeetingSearch::Hit* found = hit == m_hits.constEnd() ? nullptr : &*hit;
    switch (role) {
    case MeetingIDRole:
        return row.id;
    case Qt::DisplayRole:
        return meeting.title();
    case GroupKindRole:
        return int(group->id.kind);
    case DetailLineRole:
        return texts(meeting, group->id.kind).detail;
    case SearchLineRole: {
        if (!found && !m_reasons.contains(row.id))
            m_reasons.insert(row.id, matchReason(meeting, m_query));
        const auto line = found ? searchLine(*found) : m_reasons.value(row.id);
        return line ? QStringList{line->label, line->value} : QStringList();
    }
    case SearchHitRole:
        return found != nullptr;
    case SearchKindRole:
        return shapeKind(shape(row, found, m_foldedQuery));
    case ShapeRole:
        return shape(row, found, m_foldedQuery);
    case CountsLineRole:
        return found ? found->countsText().value_or(QString()) : QString();
    case HasCountsLineRole:
        return found && found->hasCountsText();
    case IndicatorRole:
        return int(rowStatus(meeting, work()).indicator);
    case IndicatorTipRole:
        return rowStatus(meeting, work()).tooltip.value_or(QString());
    case HasAttachmentsRole:
        return texts(meeting, group->id.kind).attachments;
    case Qt::ToolTipRole: {
        RowTexts& row = texts(meeting, group->id.kind);
        if (!row.tooltip)
            row.tooltip = helpText(meeting, rowContext());
        return *row.tooltip;
    }
    case Qt::AccessibleTextRole:
        return accessibilityText(meeting, found ? std::optional(*found) : std::nullopt, m_query, work(), rowContext());
    default:
        return {};
    }
}

} // namespace nalto::ui
