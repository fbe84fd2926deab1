#include "nalto/ui/kit/changelog_section.h"

#include "platform/text/unicode_text.h"

#include <QFile>
#include <QRegularExpression>

namespace nalto::ui {

namespace {

const QString headingMark = QStringLiteral("## ");
const QString entryMark = QStringLiteral("- ");
const QString dateSeparator = QStringLiteral(" \u2014 ");

struct Heading {
    QString version;
    std::optional<QDateTime> releasedAt;
};

QString trimmedSpacesAndTabs(QStringView text)
{
    return platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab).toString();
}

Heading parseHeading(QStringView text)
{
    const QList<QStringView> pieces = text.split(dateSeparator);
    Heading heading{trimmedSpacesAndTabs(pieces.front()), std::nullopt};
    if (pieces.size() > 1)
        heading.releasedAt = parseReleaseDate(trimmedSpacesAndTabs(pieces[1]));
    return heading;
}

} // namespace

const QString ChangelogSection::resourcePath = QStringLiteral(":/nalto/CHANGELOG.md");

std::optional<QDateTime> parseReleaseDate(QStringView text)
{
    // Qt's own ISO reading also takes a bare date or a time without a zone; the shape is checked first.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
    const QString whole = text.toString();
    if (!shape.match(whole).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(whole, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::vector<ChangelogSection> ChangelogSection::parse(QStringView text)
{
    std::vector<ChangelogSection> sections;
    std::optional<Heading> current;
    QStringList pending;
    const auto close = [&] {
        if (current && !pending.isEmpty())
            sections.push_back(ChangelogSection{current->version, current->releasedAt, pending});
    };
    for (QStringView line : text.split(u'\n')) {
        if (line.startsWith(headingMark)) {
            close();
            current = parseHeading(line.sliced(headingMark.size()));
            pending.clear();
        } else if (line.startsWith(entryMark)) {
            pending << line.sliced(entryMark.size()).toString();
        }
    }
    close();
    return sections;
}

std::vector<ChangelogSection> ChangelogSection::loadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(QString::fromUtf8(file.readAll()));
}

} // namespace nalto::ui
