// docs/architecture.md names every module twice: in the folder tree of src/ (a "```tree" block) and
// in the layer order (a "```modules" block, one "<target> <folder>" line per module). The build knows
// the true order: cmake/Layers.cmake writes it to module_order.txt at configure time. This test holds
// the document to it, so a module added, moved or renamed without the document fails here.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Module {
    QString target;
    QString folder; // relative to the project's root: "src/nalto/ui/meeting/page"
    int line = 0;   // in its file, from 1
};

// What one check of the document found: its modules, or the sentences that say why it could not tell.
struct ModuleList {
    QList<Module> modules;
    QStringList problems;
};

struct TreeFolders {
    QList<Module> folders; // target unused: the folder and its line
    QStringList problems;
};

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const QRegularExpression& fields()
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return whitespace;
}

// The build's order: "<target> <folder>" per line.
ModuleList readBuildOrder(const QString& text)
{
    ModuleList list;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(fields());
        if (parts.size() != 2) {
            list.problems << QStringLiteral("module_order.txt:%1 is not \"<target> <folder>\": %2").arg(i + 1).arg(line);
            continue;
        }
        list.modules.append({parts[0], parts[1], i + 1});
    }
    if (list.modules.isEmpty() && list.problems.isEmpty())
        list.problems << QStringLiteral("module_order.txt names no module");
    return list;
}

// The lines of the one fenced block opened by "```<info>", with the document's line number of each.
struct Block {
    QList<QPair<int, QString>> lines;
    QString problem;
};

Block fencedBlock(const QString& document, const QString& info)
{
    const QStringList lines = document.split(u'\n');
    const QString opening = QStringLiteral("```") + info;
    Block block;
    int opened = -1;
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == opening) {
            ++count;
            if (opened < 0)
                opened = i;
        }
    }
    if (count != 1) {
        block.problem = count == 0 ? QStringLiteral("docs/architecture.md has no \"%1\" block").arg(opening)
                                   : QStringLiteral("docs/architecture.md has %1 \"%2\" blocks; it should have one")
                                         .arg(count)
                                         .arg(opening);
        return block;
    }
    for (int i = opened + 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(QStringLiteral("```")))
            return block;
        block.lines.append({i + 1, lines[i]});
    }
    block.problem = QStringLiteral("docs/architecture.md:%1: the \"%2\" block is never closed").arg(opened + 1).arg(opening);
    return block;
}

// The document's layer order: the "```modules" block, one "<target> <folder>" per line; lines that
// start with "#" name a layer and blank lines part them.
ModuleList readDocumentModules(const QString& document)
{
    ModuleList list;
    const Block block = fencedBlock(document, QStringLiteral("modules"));
    if (!block.problem.isEmpty()) {
        list.problems << block.problem;
        return list;
    }
    QHash<QString, int> seen;
    for (const auto& [number, text] : block.lines) {
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(fields());
        if (parts.size() != 2) {
            list.problems << QStringLiteral("docs/architecture.md:%1 is not \"<target> <folder>\": %2").arg(number).arg(line);
            continue;
        }
        if (seen.contains(parts[0])) {
            list.problems << QStringLiteral("docs/architecture.md:%1 lists %2 again (first at line %3)")
                                 .arg(number)
                                 .arg(parts[0])
                                 .arg(seen[parts[0]]);
            continue;
        }
        seen.insert(parts[0], number);
        list.modules.append({parts[0], parts[1], number});
    }
    return list;
}

// The longest common subsequence of two orders of the same names: what stands in the same order in both.
QSet<QString> inCommonOrder(const QStringList& a, const QStringList& b)
{
    const auto n = a.size();
    const auto m = b.size();
    std::vector<std::vector<int>> length(n + 1, std::vector<int>(m + 1, 0));
    for (auto i = n - 1; i >= 0; --i)
        for (auto j = m - 1; j >= 0; --j)
            length[i][j] = a[i] == b[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
    QSet<QString> kept;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            kept.insert(a[i]);
            ++i;
            ++j;
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

// Every way in which the document's list is not the build's: modules missing or extra, another folder,
// and the modules out of place (those outside the longest run both orders share), each with where the
// build puts it.
QStringList compareModules(const QList<Module>& document, const QList<Module>& build)
{
    QStringList problems;
    QHash<QString, Module> documented;
    for (const Module& module : document)
        documented.insert(module.target, module);
    QHash<QString, qsizetype> place;
    for (qsizetype i = 0; i < build.size(); ++i)
        place.insert(build[i].target, i);

    auto after = [&](qsizetype i) {
        return i == 0 ? QStringLiteral("first") : QStringLiteral("after %1").arg(build[i - 1].target);
    };

    for (qsizetype i = 0; i < build.size(); ++i) {
        const Module& module = build[i];
        if (!documented.contains(module.target)) {
            problems << QStringLiteral("docs/architecture.md leaves out %1 (%2), which the build adds %3")
                            .arg(module.target, module.folder, after(i));
        } else if (documented[module.target].folder != module.folder) {
            problems << QStringLiteral("docs/architecture.md:%1 gives %2 the folder %3; its folder is %4")
                            .arg(documented[module.target].line)
                            .arg(module.target, documented[module.target].folder, module.folder);
        }
    }
    QStringList documentOrder;
    for (const Module& module : document) {
        if (!place.contains(module.target)) {
            problems << QStringLiteral("docs/architecture.md:%1 lists %2 (%3), which the build does not make")
                            .arg(module.line)
                            .arg(module.target, module.folder);
        } else {
            documentOrder << module.target;
        }
    }
    QStringList buildOrder;
    for (const Module& module : build) {
        if (documented.contains(module.target))
            buildOrder << module.target;
    }
    const QSet<QString> kept = inCommonOrder(documentOrder, buildOrder);
    for (qsizetype i = 0; i < documentOrder.size(); ++i) {
        const QString& target = documentOrder[i];
        if (kept.contains(target))
            continue;
        const QString listed = i == 0 ? QStringLiteral("first") : QStringLiteral("after %1").arg(documentOrder[i - 1]);
        problems << QStringLiteral("docs/architecture.md:%1 lists %2 %3; the build adds it %4 (place %5 of %6)")
                        .arg(documented[target].line)
                        .arg(target, listed, after(place[target]))
                        .arg(place[target] + 1)
                        .arg(build.size());
    }
    return problems;
}

bool isTreeDrawing(QChar c)
{
    return c == u' ' || c == u'│' || c == u'├' || c == u'└' || c == u'─';
}

// The folders the "```tree" block names. Each line draws its place as `tree` does, four columns per
// level ("│   ", "├── ", "└── "), then a folder's name ending in "/", then what it holds; a line whose
// first word does not end in "/" carries on the text of the line above. The first line is the root.
TreeFolders readTree(const QString& document, const QString& root)
{
    TreeFolders tree;
    const Block block = fencedBlock(document, QStringLiteral("tree"));
    if (!block.problem.isEmpty()) {
        tree.problems << block.problem;
        return tree;
    }
    QStringList path; // the folder at each depth on the way to the current line
    for (const auto& [number, text] : block.lines) {
        qsizetype column = 0;
        while (column < text.size() && isTreeDrawing(text[column]))
            ++column;
        if (column == text.size())
            continue;
        const QString name = text.mid(column).section(fields(), 0, 0);
        if (!name.endsWith(u'/'))
            continue;
        if (column % 4 != 0) {
            tree.problems << QStringLiteral("docs/architecture.md:%1: the tree's %2 starts %3 columns in, not at a "
                                            "level (a multiple of four)")
                                 .arg(number)
                                 .arg(name)
                                 .arg(column);
            continue;
        }
        const auto depth = column / 4;
        if (depth == 0 && path.isEmpty()) {
            if (name != root + u'/')
                tree.problems << QStringLiteral("docs/architecture.md:%1: the tree starts at %2, not at %3/")
                                     .arg(number)
                                     .arg(name, root);
            path = {name.chopped(1)};
            continue;
        }
        if (depth == 0 || depth > path.size()) {
            tree.problems << QStringLiteral("docs/architecture.md:%1: the tree's %2 is %3 levels down, under no "
                                            "folder at the level above")
                                 .arg(number)
                                 .arg(name)
                                 .arg(depth);
            continue;
        }
        path = path.mid(0, depth);
        path << name.chopped(1);
        tree.folders.append({{}, path.join(u'/'), number});
    }
    if (path.isEmpty() && tree.problems.isEmpty())
        tree.problems << QStringLiteral("docs/architecture.md: the tree names no folder");
    return tree;
}

// Every module folder is in the tree, and every folder the tree names exists below `sourceDir`.
QStringList compareTree(const QList<Module>& treeFolders, const QList<Module>& build, const QString& sourceDir)
{
    QStringList problems;
    QSet<QString> named;
    for (const Module& folder : treeFolders) {
        named.insert(folder.folder);
        if (!QFileInfo(QDir(sourceDir).filePath(folder.folder)).isDir())
            problems << QStringLiteral("docs/architecture.md:%1: the tree names %2/, which does not exist")
                            .arg(folder.line)
                            .arg(folder.folder);
    }
    for (const Module& module : build) {
        if (!named.contains(module.folder))
            problems << QStringLiteral("docs/architecture.md: the tree leaves out %1/, the folder of %2")
                            .arg(module.folder, module.target);
    }
    return problems;
}

QString joined(const QStringList& problems)
{
    return problems.join(u'\n');
}

class ArchitectureDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = readText(QStringLiteral(NALTO_ARCHITECTURE_DOC));
        ASSERT_FALSE(document.isEmpty()) << "cannot read " NALTO_ARCHITECTURE_DOC;
        const QString order = readText(QStringLiteral(NALTO_MODULE_ORDER));
        ASSERT_FALSE(order.isEmpty()) << "cannot read " NALTO_MODULE_ORDER " (cmake/Layers.cmake writes it when the "
                                                                             "project is configured)";
        const ModuleList read = readBuildOrder(order);
        ASSERT_TRUE(read.problems.isEmpty()) << qPrintable(joined(read.problems));
        build = read.modules;
    }

    QString document;
    QList<Module> build;
};

TEST_F(ArchitectureDocument, ListsEveryModuleInTheOrderTheBuildChecks)
{
    const ModuleList documented = readDocumentModules(document);
    ASSERT_TRUE(documented.problems.isEmpty()) << qPrintable(joined(documented.problems));
    const QStringList problems = compareModules(documented.modules, build);
    EXPECT_TRUE(problems.isEmpty()) << "The module list of docs/architecture.md (the \"```modules\" block) is not "
                                       "the order of cmake/Layers.cmake:\n"
                                    << qPrintable(joined(problems));
}

TEST_F(ArchitectureDocument, TreeShowsEveryModuleFolderAndOnlyFoldersThatExist)
{
    const TreeFolders tree = readTree(document, QStringLiteral("src"));
    ASSERT_TRUE(tree.problems.isEmpty()) << qPrintable(joined(tree.problems));
    const QStringList problems = compareTree(tree.folders, build, QStringLiteral(NALTO_SOURCE_DIR));
    EXPECT_TRUE(problems.isEmpty()) << "The folder tree of docs/architecture.md (the \"```tree\" block) is not "
                                       "src/ as it is:\n"
                                    << qPrintable(joined(problems));
}

// The checks themselves, on small documents whose faults are known.
const QList<Module> smallBuild = {
    {QStringLiteral("base"), QStringLiteral("src/base"), 1},
    {QStringLiteral("platform_clock"), QStringLiteral("src/platform/clock"), 2},
    {QStringLiteral("nalto_model"), QStringLiteral("src/nalto/model"), 3},
    {QStringLiteral("nalto_ui_kit"), QStringLiteral("src/nalto/ui/kit"), 4},
    {QStringLiteral("nalto_shell"), QStringLiteral("src/nalto/shell"), 5},
};

QString modulesBlock(const QString& lines)
{
    return QStringLiteral("# Title\n\n```modules\n") + lines + QStringLiteral("```\n\nMore text.\n");
}

struct ListCase {
    const char* name;
    QString lines;
    QStringList problems;
};

TEST(ModuleListCheck, SaysExactlyWhatDiffersFromTheBuild)
{
    // Line numbers: the block's first line is line 4 of the small document.
    const QList<ListCase> cases = {
        {"the same",
         "# base\nbase src/base\n\n# platform\nplatform_clock   src/platform/clock\nnalto_model src/nalto/model\n"
         "nalto_ui_kit src/nalto/ui/kit\nnalto_shell src/nalto/shell\n",
         {}},
        {"one moved down",
         "base src/base\nnalto_model src/nalto/model\nnalto_ui_kit src/nalto/ui/kit\nplatform_clock "
         "src/platform/clock\nnalto_shell src/nalto/shell\n",
         {"docs/architecture.md:7 lists platform_clock after nalto_ui_kit; the build adds it after base (place 2 of "
          "5)"}},
        {"two swapped",
         "platform_clock src/platform/clock\nbase src/base\nnalto_model src/nalto/model\nnalto_ui_kit "
         "src/nalto/ui/kit\nnalto_shell src/nalto/shell\n",
         {"docs/architecture.md:4 lists platform_clock first; the build adds it after base (place 2 of 5)"}},
        {"one dropped",
         "base src/base\nplatform_clock src/platform/clock\nnalto_ui_kit src/nalto/ui/kit\nnalto_shell "
         "src/nalto/shell\n",
         {"docs/architecture.md leaves out nalto_model (src/nalto/model), which the build adds after "
          "platform_clock"}},
        {"one the build does not make",
         "base src/base\nplatform_clock src/platform/clock\nnalto_model src/nalto/model\nnalto_glossary "
         "src/nalto/glossary\nnalto_ui_kit src/nalto/ui/kit\nnalto_shell src/nalto/shell\n",
         {"docs/architecture.md:7 lists nalto_glossary (src/nalto/glossary), which the build does not make"}},
        {"another folder",
         "base src/base\nplatform_clock src/platform/clock\nnalto_model src/nalto/model\nnalto_ui_kit "
         "src/nalto/dashboard\nnalto_shell src/nalto/shell\n",
         {"docs/architecture.md:7 gives nalto_ui_kit the folder src/nalto/dashboard; its folder is "
          "src/nalto/ui/kit"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleList documented = readDocumentModules(modulesBlock(c.lines));
        ASSERT_TRUE(documented.problems.isEmpty()) << qPrintable(joined(documented.problems));
        EXPECT_EQ(joined(compareModules(documented.modules, smallBuild)).toStdString(),
                  joined(c.problems).toStdString());
    }
}

TEST(ModuleListCheck, RefusesAListItCannotRead)
{
    const QList<ListCase> cases = {
        {"no block", {}, {"docs/architecture.md has no \"```modules\" block"}},
        {"a line with a third word",
         "base src/base the result type\n",
         {"docs/architecture.md:4 is not \"<target> <folder>\": base src/base the result type"}},
        {"a module twice",
         "base src/base\nbase src/base\n",
         {"docs/architecture.md:5 lists base again (first at line 4)"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString document = c.lines.isNull() ? QStringLiteral("# Title\n") : modulesBlock(c.lines);
        EXPECT_EQ(joined(readDocumentModules(document).problems).toStdString(), joined(c.problems).toStdString());
    }
    const ModuleList twice = readDocumentModules(modulesBlock(QStringLiteral("base src/base\n")) +
                                                 modulesBlock(QStringLiteral("base src/base\n")));
    EXPECT_EQ(joined(twice.problems).toStdString(), "docs/architecture.md has 2 \"```modules\" blocks; it should have one");
    const ModuleList open = readDocumentModules(QStringLiteral("# Title\n```modules\nbase src/base\n"));
    EXPECT_EQ(joined(open.problems).toStdString(), "docs/architecture.md:2: the \"```modules\" block is never closed");
}

TEST(TreeCheck, ReadsTheFoldersAsTreeDrawsThem)
{
    const QString document = QStringLiteral("```tree\n"
                                            "src/\n"
                                            "├── base/              the result type\n"
                                            "└── nalto/             the app\n"
                                            "    ├── sessions/\n"
                                            "    │   └── recording/ what runs beside a recording's capture,\n"
                                            "    │                  carried on\n"
                                            "    └── ui/\n"
                                            "        └── kit/       the widget kit\n"
                                            "```\n");
    const TreeFolders tree = readTree(document, QStringLiteral("src"));
    ASSERT_TRUE(tree.problems.isEmpty()) << qPrintable(joined(tree.problems));
    QStringList folders;
    for (const Module& folder : tree.folders)
        folders << folder.folder;
    EXPECT_EQ(folders.join(u' ').toStdString(),
              "src/base src/nalto src/nalto/sessions src/nalto/sessions/recording src/nalto/ui src/nalto/ui/kit");
    EXPECT_EQ(tree.folders[3].line, 6);
}

TEST(TreeCheck, NamesTheFoldersLeftOutAndThoseThatDoNotExist)
{
    const QString sourceDir = QStringLiteral(NALTO_SOURCE_DIR);
    const QList<Module> treeFolders = {
        {{}, QStringLiteral("src/base"), 3},
        {{}, QStringLiteral("src/platform"), 4},
        {{}, QStringLiteral("src/platform/clock"), 5},
        {{}, QStringLiteral("src/nalto"), 6},
        {{}, QStringLiteral("src/nalto/model"), 7},
        {{}, QStringLiteral("src/nalto/glossary"), 8},
        {{}, QStringLiteral("src/nalto/shell"), 9},
    };
    EXPECT_EQ(joined(compareTree(treeFolders, smallBuild, sourceDir)).toStdString(),
              "docs/architecture.md:8: the tree names src/nalto/glossary/, which does not exist\n"
              "docs/architecture.md: the tree leaves out src/nalto/ui/kit/, the folder of nalto_ui_kit");

    const TreeFolders misplaced = readTree(QStringLiteral("```tree\nsrc/\n├── base/\n│  └── clock/\n│       └── x/\n```\n"),
                                           QStringLiteral("src"));
    EXPECT_EQ(joined(misplaced.problems).toStdString(),
              "docs/architecture.md:4: the tree's clock/ starts 7 columns in, not at a level (a multiple of four)\n"
              "docs/architecture.md:5: the tree's x/ is 3 levels down, under no folder at the level above");
}

} // namespace
