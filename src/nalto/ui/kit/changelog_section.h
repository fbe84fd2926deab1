#pragma once
// The app's release notes, carried as CHANGELOG.md in its resources: one section per "## " heading
// ("## 1.2.0 — 2026-03-04T10:00:00Z") with the "- " entries below it. What's New lists the sections
// newer than the version last seen; the settings Info page shows them all. Pure apart from loadAll().

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace nalto::ui {

struct ChangelogSection {
    QString version;                   // the heading's version text ("1.2.0", "Unreleased")
    std::optional<QDateTime> releasedAt; // the heading's date, when it is a full date-time with a zone
    QStringList entries;               // in file order

    bool operator==(const ChangelogSection&) const = default;

    // Where the app keeps its release notes.
    static const QString resourcePath;

    // The sections of the resource, in file order; none when it is missing or cannot be read.
    static std::vector<ChangelogSection> loadAll(const QString& path = resourcePath);
    // The sections of a changelog text. Entries before the first heading are dropped, and a heading
    // with no entries gives no section.
    static std::vector<ChangelogSection> parse(QStringView text);
};

// A full ISO 8601 date-time with a zone ("2026-03-04T10:00:00Z", "…+01:00"); none for anything else,
// a bare date included.
std::optional<QDateTime> parseReleaseDate(QStringView text);

} // namespace nalto::ui
