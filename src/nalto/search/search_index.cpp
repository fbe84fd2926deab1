#include "nalto/search/search_index.h"

#include "base/uuid_text.h"
#include "nalto/search/search_highlight.h"
#include "base/log.h"
#include "nalto/summaries/summary_text.h"
#include "platform/posix/file_io.h"

#include <unicode/uvernum.h>

#include <QFileInfo>

#include <algorithm>
#include <unordered_map>
#include <cerrno>
#include <cstring>
#include <filesystem>

using brisko::fail;
using brisko::Result;
using brisko::Status;
using Failure = SQLiteDatabase::Failure;
using Values = SQLiteDatabase::Values;
using Null = SQLiteDatabase::Null;

namespace {

// "@ME" stands for the user only where it is a whole token ("@MEETING" stays as written).
QString withUserName(const QString& text, const QString& name)
{
    return SummaryText::replacingSpeakerTokens(text, [&](const QString& token) {
        return token == u"@ME" ? name : token;
    });
}


// Statements 1 to 8 of the schema, each on a line of its own; the version and ";" are appended.
const QString schemaScript = QStringLiteral(
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE meetings (\n"
    "  meeting_id TEXT PRIMARY KEY,\n"
    "  started_at REAL NOT NULL,\n"
    "  stamp TEXT NOT NULL,\n"
    "  turns_first INTEGER, turns_last INTEGER,\n"
    "  summary_first INTEGER, summary_last INTEGER,\n"
    "  screens_first INTEGER, screens_last INTEGER\n"
    ");\n"
    "CREATE VIRTUAL TABLE turns USING fts5(\n"
    "  folded, text UNINDEXED, meeting_id UNINDEXED, speaker UNINDEXED, track UNINDEXED, start UNINDEXED,\n"
    "  tokenize = 'trigram case_sensitive 1'\n"
    ");\n"
    "CREATE VIRTUAL TABLE summaries USING fts5(\n"
    "  folded, text UNINDEXED, meeting_id UNINDEXED,\n"
    "  tokenize = 'trigram case_sensitive 1'\n"
    ");\n"
    "CREATE VIRTUAL TABLE screens USING fts5(\n"
    "  folded, text UNINDEXED, meeting_id UNINDEXED, start UNINDEXED,\n"
    "  tokenize = 'trigram case_sensitive 1'\n"
    ");\n"
    "INSERT INTO turns(turns, rank) VALUES('secure-delete', 1);\n"
    "INSERT INTO summaries(summaries, rank) VALUES('secure-delete', 1);\n"
    "INSERT INTO screens(screens, rank) VALUES('secure-delete', 1);\n"
    "PRAGMA user_version = ");

bool isDamage(const Failure& failure)
{
    return failure.primaryCode() == 11 || failure.primaryCode() == 26;
}

Status<Failure> createSchema(SQLiteDatabase& db, const QString& foldingTag)
{
    if (auto made = db.exec(schemaScript + QString::number(SearchIndex::schemaVersion) + u';'); !made)
        return made;
    return db.run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('os_major', ?1)"), {foldingTag});
}

// Creates the folder (owner-only) and an empty owner-only file before SQLite opens it, so the
// index never exists with looser permissions than that.
Status<QString> prepareLocation(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path.toStdString());
    const fs::path folder = file.parent_path();
    std::error_code error;
    std::vector<fs::path> made;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        made.push_back(p);
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, error);
    if (error)
        return fail(QStringLiteral("Could not create %1: %2").arg(QString::fromStdString(folder.string()),
                                                                    QString::fromStdString(error.message())));
    for (const fs::path& p : made)
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, error);
    if (!fs::exists(file, error)) {
        platform::posix::FileHandle created(
            platform::posix::createForWriting(path, 0600, platform::posix::Creation::exclusive, true));
        if (!created.isOpen() && errno != EEXIST)
            return fail(QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return {};
}


Values rangeValues(const std::optional<SearchIndex::RowRange>& range)
{
    if (!range)
        return {Null{}, Null{}};
    return {range->first, range->last};
}

} // namespace

QString SearchIndex::tableName(Table table)
{
    switch (table) {
    case Table::turns: return QStringLiteral("turns");
    case Table::summaries: return QStringLiteral("summaries");
    case Table::screens: return QStringLiteral("screens");
    }
    return {};
}

QString SearchIndex::foldingVersion()
{
    return QString::number(U_ICU_VERSION_MAJOR_NUM);
}

SearchIndex::SearchIndex(SearchIndexStore& store, std::optional<QString> path, QString foldingTag)
    : m_store(store), m_path(std::move(path)), m_foldingTag(std::move(foldingTag))
{
}

SearchIndex::~SearchIndex() = default;

// ---- the file ---------------------------------------------------------------------------------

Result<std::unique_ptr<SQLiteDatabase>, QString> SearchIndex::open()
{
    if (m_path) {
        if (auto prepared = prepareLocation(*m_path); !prepared)
            return fail(prepared.error());
    }
    auto opened = SQLiteDatabase::open(m_path);
    if (!opened)
        return fail(opened.error().description());
    std::unique_ptr<SQLiteDatabase> db = std::move(opened).value();

    auto step = [&]() -> Status<Failure> {
        std::int64_t version = 0;
        if (auto read = db->query(QStringLiteral("PRAGMA user_version"), {}, [&](const SQLiteDatabase::Row& row) {
                version = row.isNull(0) ? 0 : row.integer(0);
                return Status<Failure>{};
            });
            !read)
            return read;
        if (version == 0) {
            if (auto wal = db->exec(QStringLiteral("PRAGMA journal_mode = WAL")); !wal)
                return wal;
            if (auto begin = db->exec(QStringLiteral("BEGIN IMMEDIATE")); !begin)
                return begin;
            auto made = createSchema(*db, m_foldingTag);
            if (made)
                made = db->exec(QStringLiteral("COMMIT"));
            if (!made) {
                (void)db->exec(QStringLiteral("ROLLBACK"));
                return made;
            }
        } else {
            std::optional<QString> tag;
            if (auto read = db->query(QStringLiteral("SELECT value FROM meta WHERE key = 'os_major'"), {},
                                      [&](const SQLiteDatabase::Row& row) {
                                          tag = row.text(0);
                                          return Status<Failure>{};
                                      });
                !read)
                return read;
            if (version != schemaVersion || !tag || *tag != m_foldingTag)
                return fail(Failure{0, QStringLiteral("index format %1 built with ICU %2")
                                           .arg(version)
                                           .arg(tag.value_or(QStringLiteral("?")))});
        }
        if (auto pragma = db->exec(QStringLiteral("PRAGMA secure_delete = ON")); !pragma)
            return pragma;
        if (auto pragma = db->exec(QStringLiteral("PRAGMA synchronous = NORMAL")); !pragma)
            return pragma;
        // Searches read many small pages of the full-text tables: map the file rather than copy
        // each page in through a system call.
        if (auto pragma = db->exec(QStringLiteral("PRAGMA mmap_size = 1073741824")); !pragma)
            return pragma;

        QHash<QUuid, Indexed> loaded;
        QHash<QUuid, Ranges> loadedRanges;
        if (auto read = db->query(QStringLiteral("SELECT meeting_id, started_at, stamp, turns_first, turns_last, "
                                                 "summary_first, summary_last, screens_first, screens_last FROM meetings"),
                                  {}, [&](const SQLiteDatabase::Row& row) {
                                      const auto idText = row.text(0);
                                      const auto id = idText ? brisko::parseUuid(*idText) : std::nullopt;
                                      if (!id)
                                          return Status<Failure>{};
                                      loaded.insert(*id, {fromReferenceSeconds(row.isNull(1) ? 0 : row.real(1)),
                                                          row.text(2).value_or(QString())});
                                      Ranges ranges;
                                      for (int pair = 0; pair < 3; ++pair) {
                                          const int a = 3 + pair * 2;
                                          if (!row.isNull(a) && !row.isNull(a + 1) && row.integer(a + 1) >= row.integer(a))
                                              ranges[Table(pair)] = {row.integer(a), row.integer(a + 1)};
                                      }
                                      loadedRanges.insert(*id, ranges);
                                      return Status<Failure>{};
                                  });
            !read)
            return read;
        std::optional<QString> name;
        if (auto read = db->query(QStringLiteral("SELECT value FROM meta WHERE key = 'user_name'"), {},
                                  [&](const SQLiteDatabase::Row& row) {
                                      name = row.text(0);
                                      return Status<Failure>{};
                                  });
            !read)
            return read;
        m_indexed = std::move(loaded);
        m_summaryName = name;
        m_rangesOf.clear();
        for (auto& owners : m_owners)
            owners.clear();
        for (auto it = loadedRanges.cbegin(); it != loadedRanges.cend(); ++it)
            setRanges(it.key(), it.value());
        return {};
    }();
    if (!step)
        return fail(step.error().description()); // db closes as it goes out of scope
    return db;
}

SQLiteDatabase* SearchIndex::openOrRebuild()
{
    if (m_database)
        return m_database.get();
    auto first = open();
    if (first) {
        m_database = std::move(first).value();
        return m_database.get();
    }
    qCCritical(Log::storage(), "Search index unusable, rebuilding: %s", qUtf8Printable(first.error()));
    deleteFiles();
    auto second = open();
    if (second)
        m_database = std::move(second).value();
    return m_database.get();
}

void SearchIndex::deleteFiles()
{
    m_database.reset();
    ++m_fileGeneration;
    m_indexed.clear();
    m_summaryName.reset();
    m_rangesOf.clear();
    for (auto& owners : m_owners)
        owners.clear();
    if (m_path) {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            platform::posix::removeFile(*m_path + suffix);
    }
}

void SearchIndex::noteFailure(const Failure& failure)
{
    qCCritical(Log::storage(), "Search index: %s", qUtf8Printable(failure.description()));
    if (isDamage(failure)) {
        deleteFiles();
        m_isComplete = false;
    }
}

// ---- writing ----------------------------------------------------------------------------------

QString SearchIndex::displayName() const
{
    const QString name = (m_summaryName ? *m_summaryName : m_lastUserName).trimmed();
    return name.isEmpty() ? QStringLiteral("Me") : name;
}

Result<std::optional<SearchIndex::RowRange>, Failure> SearchIndex::runInserts(const std::vector<Insert>& inserts)
{
    if (!m_database || inserts.empty())
        return std::optional<RowRange>();
    RowRange range;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        if (auto ran = m_database->run(inserts[i].sql, inserts[i].values); !ran)
            return fail(ran.error());
        if (i == 0)
            range.first = m_database->lastInsertRowID();
    }
    range.last = m_database->lastInsertRowID();
    return std::optional<RowRange>(range);
}

Result<std::optional<SearchIndex::RowRange>, Failure> SearchIndex::insertSummary(const QStringList& lines,
                                                                                const QString& idText)
{
    const QString name = displayName();
    std::vector<Insert> inserts;
    for (const QString& line : lines) {
        const QString text = withUserName(line, name);
        inserts.push_back({QStringLiteral("INSERT INTO summaries (folded, text, meeting_id) VALUES (?1, ?2, ?3)"),
                           {SearchHighlight::fold(text), text, idText}});
    }
    return runInserts(inserts);
}

Result<std::optional<SearchIndex::RowRange>, Failure>
SearchIndex::insertScreens(const std::vector<SearchDocument::Screen>& lines, const QString& idText)
{
    const QString name = displayName();
    std::vector<Insert> inserts;
    for (const auto& line : lines) {
        const QString text = withUserName(line.text, name);
        inserts.push_back(
            {QStringLiteral("INSERT INTO screens (folded, text, meeting_id, start) VALUES (?1, ?2, ?3, ?4)"),
             {SearchHighlight::fold(text), text, idText,
              line.start ? SQLiteDatabase::Value(*line.start) : SQLiteDatabase::Value(Null{})}});
    }
    return runInserts(inserts);
}

Result<std::optional<SearchIndex::Ranges>, Failure> SearchIndex::ranges(const QUuid& id)
{
    if (!m_database)
        return std::optional<Ranges>();
    std::optional<Ranges> result;
    auto read = m_database->query(
        QStringLiteral("SELECT turns_first, turns_last, summary_first, summary_last, screens_first, screens_last "
                       "FROM meetings WHERE meeting_id = ?1"),
        {brisko::uuidText(id)}, [&](const SQLiteDatabase::Row& row) {
            Ranges map;
            for (int pair = 0; pair < 3; ++pair) {
                const int a = pair * 2;
                if (row.isNull(a) || row.isNull(a + 1) || row.integer(a + 1) < row.integer(a))
                    continue;
                map[Table(pair)] = {row.integer(a), row.integer(a + 1)};
            }
            result = std::move(map);
            return Status<Failure>{};
        });
    if (!read)
        return fail(read.error());
    return result;
}

Status<Failure> SearchIndex::deleteRows(const QUuid& id)
{
    if (!m_database)
        return {};
    auto found = ranges(id);
    if (!found)
        return fail(found.error());
    if (!found.value())
        return {};
    for (const auto& [table, range] : *found.value()) {
        if (auto ran = m_database->run(QStringLiteral("DELETE FROM %1 WHERE rowid BETWEEN ?1 AND ?2").arg(tableName(table)),
                                       {range.first, range.last});
            !ran)
            return ran;
    }
    return m_database->run(QStringLiteral("DELETE FROM meetings WHERE meeting_id = ?1"), {brisko::uuidText(id)});
}

Result<SearchIndex::Ranges, Failure> SearchIndex::insertRows(const SearchDocument& document, const QString& stamp)
{
    if (auto deleted = deleteRows(document.id); !deleted)
        return fail(deleted.error());
    const QString idText = brisko::uuidText(document.id);
    std::vector<Insert> turnInserts;
    turnInserts.reserve(document.turns.size());
    for (const auto& turn : document.turns)
        turnInserts.push_back({QStringLiteral("INSERT INTO turns (folded, text, meeting_id, speaker, track, start) "
                                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
                               {SearchHighlight::fold(turn.text), turn.text, idText, turn.speaker,
                                ::rawValue(turn.track), turn.start}});
    auto turns = runInserts(turnInserts);
    if (!turns)
        return fail(turns.error());
    auto summary = insertSummary(document.summary, idText);
    if (!summary)
        return fail(summary.error());
    auto screens = insertScreens(document.screens, idText);
    if (!screens)
        return fail(screens.error());
    Values values{idText, referenceSeconds(document.startedAt), stamp};
    Ranges made;
    int table = 0;
    for (const auto& range : {turns.value(), summary.value(), screens.value()}) {
        for (auto& v : rangeValues(range))
            values.push_back(v);
        if (range)
            made[Table(table)] = *range;
        ++table;
    }
    auto inserted = m_database->run(QStringLiteral("INSERT INTO meetings (meeting_id, started_at, stamp, turns_first, turns_last, "
                                          "summary_first, summary_last, screens_first, screens_last) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
                                    values);
    if (!inserted)
        return fail(inserted.error());
    return made;
}

void SearchIndex::write(const SearchDocument& document, const QString& stamp)
{
    if (!m_database)
        return;
    auto result = m_database->exec(QStringLiteral("BEGIN IMMEDIATE"));
    Ranges made;
    if (result) {
        auto inserted = insertRows(document, stamp);
        if (inserted) {
            made = std::move(inserted).value();
            result = m_database->exec(QStringLiteral("COMMIT"));
        } else {
            result = fail(inserted.error());
        }
        if (!result && m_database)
            (void)m_database->exec(QStringLiteral("ROLLBACK"));
    }
    if (result) {
        m_indexed.insert(document.id, {document.startedAt, stamp});
        setRanges(document.id, made);
        return;
    }
    if (!isDamage(result.error()))
        m_failedWrites.insert(document.id);
    noteFailure(result.error());
}

void SearchIndex::remove(const QUuid& id)
{
    if (!m_database)
        return;
    auto result = m_database->exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (result) {
        result = deleteRows(id);
        if (result)
            result = m_database->exec(QStringLiteral("COMMIT"));
        if (!result)
            (void)m_database->exec(QStringLiteral("ROLLBACK"));
    }
    if (!result) {
        noteFailure(result.error());
        return;
    }
    m_indexed.remove(id);
    setRanges(id, std::nullopt);
    if (auto checkpoint = m_database->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); !checkpoint)
        noteFailure(checkpoint.error());
}

Result<std::optional<SearchIndex::Ranges>, Failure>
SearchIndex::replaceSummaryAndScreens(const QUuid& id, const SearchIndexStore::NamedLines& lines)
{
    auto found = ranges(id);
    if (!found)
        return fail(found.error());
    if (!found.value())
        return std::optional<Ranges>();
    for (Table table : {Table::summaries, Table::screens}) {
        const auto it = found.value()->find(table);
        if (it == found.value()->end())
            continue;
        if (auto ran = m_database->run(QStringLiteral("DELETE FROM %1 WHERE rowid BETWEEN ?1 AND ?2").arg(tableName(table)),
                                       {it->second.first, it->second.last});
            !ran)
            return fail(ran.error());
    }
    const QString idText = brisko::uuidText(id);
    auto summary = insertSummary(lines.summary, idText);
    if (!summary)
        return fail(summary.error());
    auto screens = insertScreens(lines.screens, idText);
    if (!screens)
        return fail(screens.error());
    Values values = rangeValues(summary.value());
    for (auto& v : rangeValues(screens.value()))
        values.push_back(v);
    values.push_back(idText);
    if (auto updated = m_database->run(QStringLiteral("UPDATE meetings SET summary_first = ?1, summary_last = ?2, "
                                                      "screens_first = ?3, screens_last = ?4 WHERE meeting_id = ?5"),
                                       values);
        !updated)
        return fail(updated.error());
    Ranges made;
    if (const auto turns = found.value()->find(Table::turns); turns != found.value()->end())
        made[Table::turns] = turns->second;
    if (summary.value())
        made[Table::summaries] = *summary.value();
    if (screens.value())
        made[Table::screens] = *screens.value();
    return std::optional<Ranges>(made);
}

void SearchIndex::setRanges(const QUuid& id, const std::optional<Ranges>& ranges)
{
    if (const auto old = m_rangesOf.constFind(id); old != m_rangesOf.cend()) {
        for (const auto& [table, range] : *old)
            m_owners[std::size_t(table)].erase(range.first);
        m_rangesOf.erase(old);
    }
    if (!ranges)
        return;
    m_rangesOf.insert(id, *ranges);
    for (const auto& [table, range] : *ranges)
        m_owners[std::size_t(table)][range.first] = {range.last, id};
}

std::optional<SearchIndex::Owner> SearchIndex::ownerRange(Table table, std::int64_t rowid) const
{
    const auto& owners = m_owners[std::size_t(table)];
    auto it = owners.upper_bound(rowid);
    if (it == owners.begin())
        return std::nullopt;
    --it;
    if (rowid > it->second.first)
        return std::nullopt;
    return Owner{it->first, it->second.first, it->second.second};
}

void SearchIndex::applyUserName(const QString& name)
{
    if (!m_database)
        return;
    const std::optional<QString> old = m_summaryName;
    if (old && *old == name)
        return;
    m_summaryName = name;
    if (old) {
        // Every fiftieth meeting gets a fresh reader, so the records read do not pile up.
        std::unique_ptr<SearchIndexStore::Reader> reader;
        qsizetype count = 0;
        const QList<QUuid> ids = m_indexed.keys();
        for (const QUuid& id : ids) {
            if (!reader || count % 50 == 49)
                reader = m_store.reader();
            ++count;
            const auto lines = reader->namedLines(id);
            if (!lines) {
                // This meeting's rows keep the old name: so does the index, and the next call
                // rewrites every meeting again.
                m_summaryName = old;
                qCCritical(Log::storage(), "Search index: %s", qUtf8Printable(lines.error()));
                return;
            }
            if (!lines.value())
                continue; // gone or not done: its rows leave with its next refresh
            auto result = m_database->exec(QStringLiteral("BEGIN IMMEDIATE"));
            std::optional<Ranges> made;
            if (result) {
                auto replaced = replaceSummaryAndScreens(id, *lines.value());
                if (replaced) {
                    made = std::move(replaced).value();
                    result = m_database->exec(QStringLiteral("COMMIT"));
                } else {
                    result = fail(replaced.error());
                }
                if (!result)
                    (void)m_database->exec(QStringLiteral("ROLLBACK"));
            }
            if (result && made)
                setRanges(id, made);
            if (!result) {
                m_summaryName = old;
                noteFailure(result.error());
                return;
            }
        }
    }
    if (auto stored = m_database->run(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('user_name', ?1)"),
                                      {name});
        !stored) {
        m_summaryName = old;
        noteFailure(stored.error());
    }
}

// ---- searching --------------------------------------------------------------------------------

std::optional<QString> SearchIndex::matchExpression(QStringView query)
{
    QString folded = SearchHighlight::fold(query.trimmed());
    folded.remove(QChar(u'\0'));
    if (folded.toUcs4().size() < 3)
        return std::nullopt;
    folded.replace(u'"', QStringLiteral("\"\""));
    return u'"' + folded + u'"';
}

Result<std::vector<SearchIndex::Entry>, Failure> SearchIndex::rows(Table table, const QString& where,
                                                                  const Values& bindings)
{
    std::vector<Entry> entries;
    if (!m_database)
        return entries;
    auto read = readEntries(table, where, bindings, nullptr, &entries);
    if (!read)
        return fail(read.error());
    return entries;
}

Status<Failure> SearchIndex::readEntries(Table table, const QString& where, const Values& bindings,
                                         std::unordered_map<std::int64_t, Entry>* byRow, std::vector<Entry>* inOrder,
                                         EntrySource source)
{
    // The stored rows name the table's columns c0, c1, ... in the order of the schema above, and
    // its rowid "id".
    const bool stored = source == EntrySource::storedRows;
    QString columns;
    switch (table) {
    case Table::turns:
        columns = stored ? QStringLiteral("c1, c3, c4, c5, id") : QStringLiteral("text, speaker, track, start, rowid");
        break;
    case Table::summaries: columns = stored ? QStringLiteral("c1, id") : QStringLiteral("text, rowid"); break;
    case Table::screens: columns = stored ? QStringLiteral("c1, c3, id") : QStringLiteral("text, start, rowid"); break;
    }
    const QString from = stored ? tableName(table) + QStringLiteral("_content") : tableName(table);
    return m_database->query(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, from, where), bindings,
        [&](const SQLiteDatabase::Row& row) {
            Entry entry;
            entry.text = row.text(0).value_or(QString());
            int rowidColumn = 1;
            if (table == Table::turns) {
                entry.speaker = row.text(1);
                if (const auto track = row.text(2))
                    entry.track = audioTrackFromRaw(*track);
                if (!row.isNull(3))
                    entry.start = row.real(3);
                rowidColumn = 4;
            } else if (table == Table::screens) {
                if (!row.isNull(1))
                    entry.start = row.real(1);
                rowidColumn = 2;
            }
            if (byRow)
                byRow->emplace(row.integer(rowidColumn), std::move(entry));
            else
                inOrder->push_back(std::move(entry));
            return Status<Failure>{};
        });
}

Result<std::vector<SearchIndex::Match>, Failure> SearchIndex::findMatches(const SearchRequest& request,
                                                                         const QString& expression)
{
    std::vector<Match> matches;
    QHash<QUuid, std::size_t> position;
    std::vector<std::map<Table, std::int64_t>> firstRows;
    std::vector<Table> tables{Table::turns, Table::summaries};
    if (request.includeScreens)
        tables.push_back(Table::screens);
    struct Run {
        std::int64_t first = 1;
        std::int64_t last = 0;
        // The count and the first row of the match counting this range; none when it is skipped.
        // Both stay put while the range lasts: matches grow only when a new range starts.
        std::int64_t* count = nullptr;
        std::int64_t* firstRow = nullptr;
    };
    for (Table table : tables) {
        Run run;
        // One query per table: the matching rowids, grouped by the meeting whose range holds them.
        auto read = m_database->query(
            QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?1").arg(tableName(table)), {expression},
            [&](const SQLiteDatabase::Row& row) {
                const std::int64_t rowid = row.integer(0);
                // Matches come in rowid order, mostly several in a row from one meeting: count those
                // without looking the meeting up again.
                if (rowid >= run.first && rowid <= run.last) {
                    if (run.count) {
                        ++*run.count;
                        if (rowid < *run.firstRow)
                            *run.firstRow = rowid;
                    }
                    return Status<Failure>{};
                }
                const auto owner = ownerRange(table, rowid);
                run = {owner ? owner->first : rowid, owner ? owner->last : rowid, nullptr, nullptr};
                const auto id = owner ? std::optional<QUuid>(owner->id) : std::nullopt;
                if (!id)
                    return Status<Failure>{};
                const auto known = m_indexed.constFind(*id);
                if (known == m_indexed.cend())
                    return Status<Failure>{};
                const QDateTime& start = known->startedAt;
                if ((request.since && start < *request.since) || (request.until && start > *request.until))
                    return Status<Failure>{};
                std::size_t at = matches.size();
                if (const auto seen = position.constFind(*id); seen != position.cend()) {
                    at = *seen;
                } else {
                    position.insert(*id, at);
                    Match fresh;
                    fresh.id = *id;
                    fresh.startedAt = start;
                    matches.push_back(std::move(fresh));
                    firstRows.emplace_back();
                }
                Match& match = matches[at];
                run.count = table == Table::turns       ? &match.turnCount
                            : table == Table::summaries ? &match.summaryCount
                                                        : &match.screenCount;
                ++*run.count;
                run.firstRow = &firstRows[at].try_emplace(table, rowid).first->second;
                if (rowid < *run.firstRow)
                    *run.firstRow = rowid;
                return Status<Failure>{};
            });
        if (!read)
            return fail(read.error());
    }

    std::vector<std::size_t> order(matches.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return matches[a].startedAt > matches[b].startedAt; });
    std::vector<Match> sorted;
    sorted.reserve(matches.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(matches[i]));
    if (request.entries == 1) {
        // The first matching row of each table of each meeting, read in one statement per table
        // rather than one per meeting: a common word can match thousands of meetings.
        for (Table table : tables) {
            std::vector<std::int64_t> wanted;
            for (std::size_t i : order)
                if (const auto f = firstRows[i].find(table); f != firstRows[i].end())
                    wanted.push_back(f->second);
            if (wanted.empty())
                continue;
            QString list = QStringLiteral("[");
            for (std::size_t k = 0; k < wanted.size(); ++k)
                list += (k ? QStringLiteral(",") : QString()) + QString::number(wanted[k]);
            list += u']';
            std::unordered_map<std::int64_t, Entry> byRow;
            auto read = readEntries(table, QStringLiteral("id IN (SELECT value FROM json_each(?1))"), {list}, &byRow,
                                    nullptr, EntrySource::storedRows);
            if (!read)
                return fail(read.error());
            for (std::size_t k = 0; k < order.size(); ++k) {
                const auto f = firstRows[order[k]].find(table);
                if (f == firstRows[order[k]].end())
                    continue;
                const auto entry = byRow.find(f->second);
                if (entry == byRow.end())
                    continue;
                Match& match = sorted[k];
                (table == Table::turns ? match.turns : table == Table::summaries ? match.summary : match.screens) = {
                    entry->second};
            }
        }
    }
    if (request.entries >= 2)
        return snippets(std::move(sorted), expression, request.entries);
    return sorted;
}

std::optional<std::vector<SearchIndex::Match>> SearchIndex::search(const SearchRequest& request)
{
    writeNow(request.pending, request.userName);
    if (!openOrRebuild())
        return std::nullopt;
    applyUserName(request.userName);
    if (!m_database)
        return std::nullopt;
    const auto expression = matchExpression(request.query);
    if (!expression)
        return std::vector<Match>();
    auto found = findMatches(request, *expression);
    if (!found) {
        // A failed read is never "no matches": callers fall back or report it.
        noteFailure(found.error());
        return std::nullopt;
    }
    return std::move(found).value();
}

Result<std::vector<SearchIndex::Match>, Failure> SearchIndex::snippets(std::vector<Match> matches,
                                                                      const QString& expression, int limit)
{
    for (Match& match : matches) {
        auto found = ranges(match.id);
        if (!found)
            return fail(found.error());
        if (!found.value())
            continue;
        const Ranges& map = *found.value();
        const std::pair<Table, std::int64_t> counts[] = {
            {Table::turns, match.turnCount}, {Table::summaries, match.summaryCount}, {Table::screens, match.screenCount}};
        for (const auto& [table, count] : counts) {
            if (count <= 0)
                continue;
            auto& target = table == Table::turns ? match.turns : table == Table::summaries ? match.summary : match.screens;
            const auto range = map.find(table);
            if (range == map.end()) {
                target.clear();
                continue;
            }
            auto entries = rows(table,
                                QStringLiteral("%1 MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid LIMIT %2")
                                    .arg(tableName(table))
                                    .arg(limit),
                                {expression, range->second.first, range->second.last});
            if (!entries)
                return fail(entries.error());
            target = std::move(entries).value();
        }
    }
    return matches;
}

// ---- upkeep -----------------------------------------------------------------------------------

bool SearchIndex::refresh(const QUuid& id, SearchIndexStore::Reader& reader)
{
    const auto read = reader.document(id);
    if (!read) {
        qCCritical(Log::storage(), "Search index: %s", qUtf8Printable(read.error()));
        m_failedReads.insert(id);
        return false;
    }
    m_failedReads.remove(id);
    const auto& document = read.value();
    if (!document) {
        if (m_indexed.contains(id))
            remove(id);
        return true;
    }
    applyUserName(m_lastUserName);
    const QString stamp = document->stamp();
    const auto known = m_indexed.constFind(id);
    if (known != m_indexed.cend() && known->stamp == stamp)
        return true;
    write(*document, stamp);
    return true;
}

void SearchIndex::writeNow(const QSet<QUuid>& ids, const QString& userName)
{
    m_lastUserName = userName;
    QSet<QUuid> all = ids;
    all.unite(m_failedWrites);
    all.unite(m_failedReads);
    if (all.isEmpty())
        return;
    if (!openOrRebuild())
        return;
    m_failedWrites.clear();
    const auto reader = m_store.reader();
    for (const QUuid& id : all)
        refresh(id, *reader);
}
