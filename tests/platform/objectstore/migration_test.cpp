// Upgrading a store file in place. The test writes a file at version 1 through the container, as the
// previous version of the app did, and opens it with a schema at version 2 whose step adds a record
// type, a field with a default and a link to the new type. A step that fails rolls back: the file
// stays byte for byte as it was, in its place, and opens again at version 1. An index declared later
// is added at open without a new version, or left for the next open when the file is busy.
#include "platform/objectstore/container.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace objectstore;

class Plain : public Record {
public:
    explicit Plain(const EntityDescription& entity) : Record(entity) {}
};

namespace note {
enum { title, pinned, label };
}
namespace label {
enum { name, notes };
}

// Version 1 keeps notes with a title. From version 2 a note is pinned unless unpinned (a default of
// true, so a stored row must not read back as false) and may carry a label of a new record type.
// A title kept in an index is read by title, and from version 2 a label's notes may be read by title
// through an index over both; neither index changes the version.
std::shared_ptr<const Schema> notesSchema(int fileVersion, std::vector<MigrationStep> steps = {}, bool titleIndexed = false,
                                          bool labelTitleIndexed = false)
{
    auto schema = std::make_shared<Schema>();
    schema->fileVersion = fileVersion;
    schema->migrations = std::move(steps);
    EntityDescription notes;
    notes.name = QStringLiteral("Note");
    notes.fields = {{.name = QStringLiteral("title"), .type = FieldType::Text, .indexed = titleIndexed}};
    schema->entities = {notes};
    if (fileVersion >= 2) {
        schema->entities[0].fields.push_back(
            {.name = QStringLiteral("pinned"), .type = FieldType::Boolean, .defaultValue = true});
        schema->entities[0].fields.push_back(
            {.name = QStringLiteral("label"), .type = FieldType::ToOne, .target = 1, .inverse = label::notes});
        if (labelTitleIndexed)
            schema->entities[0].indexes = {{{note::label, note::title}}};
        EntityDescription labels;
        labels.name = QStringLiteral("Label");
        labels.fields = {
            {.name = QStringLiteral("name"), .type = FieldType::Text},
            {.name = QStringLiteral("notes"), .type = FieldType::ToMany, .target = 0, .inverse = note::label},
        };
        schema->entities.push_back(labels);
    }
    schema->finish();
    for (EntityDescription& entity : schema->entities)
        entity.make = [described = &entity] { return std::make_shared<Plain>(*described); };
    return schema;
}

using Change = std::function<brisko::Status<StoreError>(Migration&)>;

// Runs the changes in order, stopping at the first that fails.
MigrationStep step(int from, std::vector<Change> changes)
{
    return {from, [changes](Migration& m) -> brisko::Status<StoreError> {
                for (const Change& change : changes) {
                    if (auto done = change(m); !done.ok())
                        return done;
                }
                return {};
            }};
}

Change addTable(const char* entity)
{
    return [=](Migration& m) { return m.addTable(QString::fromLatin1(entity)); };
}
Change addColumn(const char* entity, const char* name)
{
    return [=](Migration& m) { return m.addColumn(QString::fromLatin1(entity), QString::fromLatin1(name)); };
}
Change run(const char* sql)
{
    return [=](Migration& m) { return m.run(QString::fromLatin1(sql)); };
}

const std::vector<Change> toVersion2 = {addTable("Label"), addColumn("Note", "pinned"), addColumn("Note", "label")};

class StoreMigration : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::freshDir();
        path = folder + QStringLiteral("/notes.store");
    }

    // The file as version 1 of the app leaves it: two notes, the container closed.
    void writeVersion1()
    {
        auto opened = Container::open(path, notesSchema(1));
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        Context& context = (*opened)->mainContext();
        for (const char* title : {"First", "Second"}) {
            auto record = context.schema().entities[0].make();
            record->setValue(note::title, QString::fromLatin1(title));
            context.insert(record);
        }
        auto saved = context.save();
        ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    }

    // Statements through a connection of the test's own, which it closes again.
    void exec(const char* sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // The rows of a query over a file, each row's columns joined by a space, sorted.
    static QStringList rows(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        QStringList out;
        EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            out << columns.join(u' ');
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        out.sort();
        return out;
    }

    int userVersion() const { return rows(path, "PRAGMA user_version").value(0).toInt(); }

    // Tables, columns with their types and links, and indexes: what a file's layout is made of.
    static QStringList layout(const QString& file)
    {
        return rows(file, "SELECT m.name, p.name, p.type FROM sqlite_schema m, pragma_table_info(m.name) p "
                          "WHERE m.type = 'table'")
               + rows(file, "SELECT m.name, f.\"from\", f.\"table\", f.on_delete FROM sqlite_schema m, "
                            "pragma_foreign_key_list(m.name) f WHERE m.type = 'table'")
               + rows(file, "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'index'");
    }

    static std::vector<std::shared_ptr<Record>> all(Context& context, int entity)
    {
        auto fetched = context.fetch({entity, {}, {{{note::title}, true}}, {}});
        EXPECT_TRUE(fetched.ok()) << qPrintable(fetched.error().description());
        return fetched.ok() ? *fetched : std::vector<std::shared_ptr<Record>>{};
    }

    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QString folder;
    QString path;
};

TEST_F(StoreMigration, AFileOfThePreviousVersionIsUpgradedInPlaceAndKeepsItsRecords)
{
    writeVersion1();
    ASSERT_EQ(userVersion(), 1);

    const auto schema = notesSchema(2, {step(1, toVersion2)});
    {
        auto opened = Container::open(path, schema);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(userVersion(), 2);
        auto notes = all((*opened)->mainContext(), 0);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0]->value(note::title).toString(), u"First");
        for (const auto& n : notes) {
            EXPECT_TRUE(n->value(note::pinned).toBool()) << "a stored row takes the new field's default";
            EXPECT_EQ(n->linked(note::label), nullptr);
        }

        // The new link works both ways and lasts.
        auto work = schema->entities[1].make();
        work->setValue(label::name, QStringLiteral("Work"));
        (*opened)->mainContext().insert(work);
        notes[1]->link(note::label, work);
        ASSERT_TRUE((*opened)->mainContext().save().ok());
    }
    auto again = Container::open(path, schema);
    ASSERT_TRUE(again.ok()) << qPrintable(again.error().description());
    auto labels = all((*again)->mainContext(), 1);
    ASSERT_EQ(labels.size(), 1u);
    const auto labelled = labels[0]->related(label::notes);
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0]->value(note::title).toString(), u"Second");

    // An upgraded file is laid out as a file made at version 2 is.
    const QString fresh = folder + QStringLiteral("/fresh.store");
    ASSERT_TRUE(Container::open(fresh, schema).ok());
    EXPECT_EQ(layout(path), layout(fresh));
}

TEST_F(StoreMigration, EachStepCommitsOnItsOwnSoAFailureStopsAtTheVersionBeforeIt)
{
    writeVersion1();
    const auto failsAtVersion2 = step(2, {run("DROP TABLE \"Nowhere\"")});
    auto opened = Container::open(path, notesSchema(3, {step(1, toVersion2), failsAtVersion2}));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, StoreError::Kind::upgradeFailed);
    EXPECT_TRUE(opened.error().description().contains(u"from format 2 to format 3"))
        << qPrintable(opened.error().description());
    EXPECT_EQ(userVersion(), 2);

    auto atVersion2 = Container::open(path, notesSchema(2));
    ASSERT_TRUE(atVersion2.ok()) << qPrintable(atVersion2.error().description());
    EXPECT_EQ(all((*atVersion2)->mainContext(), 0).size(), 2u);
}

// The names of the indexes a file has.
constexpr const char* indexes = "SELECT name FROM sqlite_schema WHERE type = 'index'";

TEST_F(StoreMigration, AnIndexDeclaredLaterIsAddedAtOpenAndTheFileKeepsItsVersion)
{
    writeVersion1();
    ASSERT_FALSE(rows(path, indexes).contains(u"Note_title"));

    const auto indexed = notesSchema(1, {}, true);
    {
        auto opened = Container::open(path, indexed);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(userVersion(), 1);
        EXPECT_TRUE(rows(path, indexes).contains(u"Note_title"));
        const auto notes = all((*opened)->mainContext(), 0);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1]->value(note::title).toString(), u"Second");
    }
    // Laid out as a file made with the index is, and still read by the schema without it.
    const QString fresh = folder + QStringLiteral("/fresh.store");
    ASSERT_TRUE(Container::open(fresh, indexed).ok());
    EXPECT_EQ(layout(path), layout(fresh));
    auto older = Container::open(path, notesSchema(1));
    ASSERT_TRUE(older.ok()) << qPrintable(older.error().description());
    EXPECT_EQ(all((*older)->mainContext(), 0).size(), 2u);
}

TEST_F(StoreMigration, AnIndexOverSeveralFieldsDeclaredLaterIsAddedAtOpenAndTheFileKeepsItsVersion)
{
    writeVersion1();
    ASSERT_TRUE(Container::open(path, notesSchema(2, {step(1, toVersion2)})).ok());
    ASSERT_EQ(userVersion(), 2);
    ASSERT_FALSE(rows(path, indexes).contains(u"Note_label_title"));
    const char* columns = "SELECT name FROM pragma_index_info('Note_label_title') ORDER BY seqno";

    const auto indexed = notesSchema(2, {step(1, toVersion2)}, false, true);
    {
        auto opened = Container::open(path, indexed);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(userVersion(), 2);
        EXPECT_EQ(rows(path, columns), (QStringList{"label", "title"}));
        const auto notes = all((*opened)->mainContext(), 0);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1]->value(note::title).toString(), u"Second");
    }
    // A file made with the index has it too, over the same fields; the schema without it still reads
    // the file that has it.
    const QString fresh = folder + QStringLiteral("/fresh.store");
    ASSERT_TRUE(Container::open(fresh, indexed).ok());
    EXPECT_EQ(layout(path), layout(fresh));
    EXPECT_EQ(rows(fresh, columns), (QStringList{"label", "title"}));
    auto older = Container::open(path, notesSchema(2));
    ASSERT_TRUE(older.ok()) << qPrintable(older.error().description());
    EXPECT_EQ(all((*older)->mainContext(), 0).size(), 2u);
}

TEST_F(StoreMigration, AFileTooBusyForItsIndexOpensWithoutItAndGetsItAtTheNextOpen)
{
    writeVersion1();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
    {
        auto opened = Container::open(path, notesSchema(1, {}, true), {.busyTimeoutMs = 50});
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(all((*opened)->mainContext(), 0).size(), 2u);
    }
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_FALSE(rows(path, indexes).contains(u"Note_title"));

    auto again = Container::open(path, notesSchema(1, {}, true));
    ASSERT_TRUE(again.ok()) << qPrintable(again.error().description());
    EXPECT_TRUE(rows(path, indexes).contains(u"Note_title"));
}

// The order a fetch gives must not change with the plan an index brings: equal keys come in the
// order the records were stored, reversed when the key is sorted descending.
TEST_F(StoreMigration, AnIndexedFieldSortsAndFiltersAsWithoutTheIndex)
{
    QStringList byPlan[2];
    for (const bool titleIndexed : {false, true}) {
        const QString file = folder + (titleIndexed ? QStringLiteral("/indexed.store") : QStringLiteral("/plain.store"));
        auto opened = Container::open(file, notesSchema(1, {}, titleIndexed));
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        Context& context = (*opened)->mainContext();
        for (const char* title : {"b", "a", "c", "b", "a", "b", "d"}) {
            auto record = context.schema().entities[0].make();
            record->setValue(note::title, QString::fromLatin1(title));
            context.insert(record);
        }
        ASSERT_TRUE(context.save().ok());
        const Predicate bToC = Predicate::greaterOrEqual({note::title}, QStringLiteral("b"))
                                      && Predicate::lessThan({note::title}, QStringLiteral("d"));
        for (const FetchRequest& request : {FetchRequest{0, {}, {{{note::title}, false}}, 4},
                                            FetchRequest{0, bToC, {{{note::title}, true}}, {}},
                                            FetchRequest{0, bToC, {{{note::title}, false}}, 3}}) {
            auto fetched = context.fetch(request);
            ASSERT_TRUE(fetched.ok()) << qPrintable(fetched.error().description());
            QStringList seen;
            for (const auto& record : *fetched)
                seen << record->value(note::title).toString() + QString::number(record->persistentId().row);
            byPlan[titleIndexed] << seen.join(u' ');
        }
    }
    EXPECT_EQ(byPlan[1], byPlan[0]);
    EXPECT_EQ(byPlan[0], (QStringList{"d7 c3 b6 b4", "b1 b4 b6 c3", "c3 b6 b4"}));
}

struct FailedUpgrade {
    const char* name;
    const char* prepare; // SQL run on the version 1 file before the upgrade; null for none
    std::vector<MigrationStep> steps;
    StoreError::Kind kind;
    const char* says; // part of the error's sentence
};

void PrintTo(const FailedUpgrade& c, std::ostream* out)
{
    *out << c.name;
}

class FailedStoreMigration : public StoreMigration, public ::testing::WithParamInterface<FailedUpgrade> {};

TEST_P(FailedStoreMigration, LeavesTheFileByteForByteAtItsVersionAndInPlace)
{
    const FailedUpgrade& c = GetParam();
    writeVersion1();
    if (c.prepare)
        exec(c.prepare);
    const QByteArray before = bytes(path);

    auto opened = Container::open(path, notesSchema(2, c.steps));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, c.kind) << qPrintable(opened.error().description());
    EXPECT_TRUE(opened.error().description().contains(QString::fromUtf8(c.says)))
        << qPrintable(opened.error().description());
    EXPECT_TRUE(opened.error().description().endsWith(u'.')) << qPrintable(opened.error().description());

    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("notes.store")});
    EXPECT_TRUE(bytes(path) == before) << "the file is as version 1 left it";
    auto reopened = Container::open(path, notesSchema(1));
    ASSERT_TRUE(reopened.ok()) << qPrintable(reopened.error().description());
    EXPECT_EQ(all((*reopened)->mainContext(), 0).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStoreMigration,
    ::testing::Values(
        FailedUpgrade{"TheStepsOwnSqlFailsAfterItsOtherChanges", nullptr,
                      {step(1, {addTable("Label"), addColumn("Note", "pinned"), addColumn("Note", "label"),
                                run("UPDATE \"Nowhere\" SET x = 1")})},
                      StoreError::Kind::upgradeFailed, "no such table: Nowhere"},
        FailedUpgrade{"ATriggerStopsTheStepMidway",
                      "CREATE TRIGGER frozen BEFORE UPDATE ON \"Note\" "
                      "BEGIN SELECT RAISE(ABORT, 'notes are frozen'); END",
                      {step(1, toVersion2)}, StoreError::Kind::upgradeFailed, "notes are frozen"},
        FailedUpgrade{"TheStepLeavesAColumnOut", nullptr, {step(1, {addTable("Label"), addColumn("Note", "pinned")})},
                      StoreError::Kind::schemaMismatch,
                      "left in format 1. The meeting store has no column “label” in its table “Note”"},
        FailedUpgrade{"TheStepNamesAFieldTheSchemaLacks", nullptr, {step(1, {addColumn("Note", "colour")})},
                      StoreError::Kind::upgradeFailed, "the field “colour” of “Note”"},
        FailedUpgrade{"NoStepStartsAtTheFilesVersion", nullptr, {step(2, toVersion2)},
                      StoreError::Kind::upgradeFailed, "in format 1, which this version of the app cannot upgrade"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
