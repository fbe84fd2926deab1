#include "nalto/ui/kit/changelog_section.h"

#include "test_env.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

struct ParseCase {
    const char* name;
    QString text;
    std::vector<ChangelogSection> expected;
};

class ChangelogParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ChangelogParse, GivesTheSectionsInFileOrder)
{
    EXPECT_EQ(ChangelogSection::parse(GetParam().text), GetParam().expected);
}

const ParseCase parseCases[] = {
    {"EmptyText", "", {}},
    {"EntriesBeforeTheFirstHeadingAreDropped",
     "- stray\n## 1.0 — 2026-01-05T10:00:00Z\n- first\n",
     {{"1.0", utc(2026, 1, 5, 10, 0), {"first"}}}},
    {"AHeadingWithoutEntriesGivesNoSectionAndLendsNone",
     "## 1.1\n\n## 1.0\n- only\n",
     {{"1.0", std::nullopt, {"only"}}}},
    {"TheLastSectionNeedsNoHeadingAfterIt",
     "## 2.0\n- a\n- b\n## 1.0\n- c",
     {{"2.0", std::nullopt, {"a", "b"}}, {"1.0", std::nullopt, {"c"}}}},
    {"ABareDateGivesNoDate", "## 1.0 — 2026-01-05\n- x\n", {{"1.0", std::nullopt, {"x"}}}},
    {"ADateTimeWithoutAZoneGivesNoDate", "## 1.0 — 2026-01-05T10:00:00\n- x\n", {{"1.0", std::nullopt, {"x"}}}},
    {"AnOffsetZoneIsRead", "## 1.0 — 2026-01-05T10:00:00+02:00\n- x\n", {{"1.0", utc(2026, 1, 5, 8, 0), {"x"}}}},
    {"AnImpossibleDateGivesNoDate", "## 1.0 — 2026-02-30T10:00:00Z\n- x\n", {{"1.0", std::nullopt, {"x"}}}},
    {"TheVersionAndDateAreTrimmedOfSpacesAndTabs",
     "## \t1.0 \t —  2026-01-05T10:00:00Z\t\n- x\n",
     {{"1.0", utc(2026, 1, 5, 10, 0), {"x"}}}},
    {"PiecesAfterTheDateAreIgnored",
     "## 1.0 — 2026-01-05T10:00:00Z — hotfix\n- x\n",
     {{"1.0", utc(2026, 1, 5, 10, 0), {"x"}}}},
    {"AHyphenIsNoDateSeparator", "## 1.0 - 2026-01-05T10:00:00Z\n- x\n",
     {{"1.0 - 2026-01-05T10:00:00Z", std::nullopt, {"x"}}}},
    {"EntriesKeepTheirSpaces", "## 1.0\n-  two spaces \n", {{"1.0", std::nullopt, {" two spaces "}}}},
    {"OtherLinesAreIgnored",
     "# Title\n### Sub\n## Unreleased\nA paragraph.\n  - indented\n* starred\n-no space\n\n- kept\n",
     {{"Unreleased", std::nullopt, {"kept"}}}},
    {"ThreeNumberSignsAreNoHeading", "## 1.0\n- a\n### 0.9\n- b\n", {{"1.0", std::nullopt, {"a", "b"}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangelogParse, ::testing::ValuesIn(parseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangelogLoad, AMissingResourceGivesNoSections)
{
    EXPECT_TRUE(ChangelogSection::loadAll(QStringLiteral(":/nalto/no-such-CHANGELOG.md")).empty());
    EXPECT_TRUE(ChangelogSection::loadAll(testsupport::freshDir() + QStringLiteral("/CHANGELOG.md")).empty());
}

TEST(ChangelogLoad, ReadsAFileAsUtf8)
{
    const QString path = testsupport::freshDir() + QStringLiteral("/CHANGELOG.md");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("## 1.0 — 2026-01-05T10:00:00Z\n- Zoë’s fix\n").toUtf8());
    file.close();
    EXPECT_EQ(ChangelogSection::loadAll(path),
              (std::vector<ChangelogSection>{{"1.0", utc(2026, 1, 5, 10, 0), {QStringLiteral("Zoë’s fix")}}}));
}

TEST(ChangelogLoad, TheAppCarriesItsOwnNotes)
{
    const auto sections = ChangelogSection::loadAll();
    ASSERT_FALSE(sections.empty());
    EXPECT_FALSE(sections.front().entries.isEmpty());
}

} // namespace
