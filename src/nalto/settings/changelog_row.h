#pragma once
// One changelog section as What's New and the Info page draw it: the title (a development build's
// "Unreleased" reads "<label> (unreleased)") with the release date in the locale's day, short month
// and year, then one "•" row per entry. An entry is inline Markdown: emphasis, code and links show,
// while what would open a block at its start ("# ", "> ", "- ", "1. ", a fence, indentation) stays
// text; an entry that still reads as more than one paragraph is shown as its plain text. Links open
// through the given opener. Main thread.

#include "nalto/dashboard/changelog_section.h"

#include <QWidget>

#include <unicode/locid.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTextDocument;

namespace nalto::settings {

struct ChangelogLook {
    // The build's version label and whether it is a development build (for the "Unreleased" title).
    std::optional<QString> versionLabel = {};
    bool isDevBuild = false;
    icu::Locale locale = icu::Locale::getDefault();
    // Opens a link of an entry; none: the system's opener of web links.
    std::function<void(const QString& url)> openLink = {};
};

class ChangelogRow : public QWidget {
    Q_OBJECT
public:
    ChangelogRow(const dashboard::ChangelogSection& section, const ChangelogLook& look, QWidget* parent = nullptr);

    const dashboard::ChangelogSection& section() const { return m_section; }
    QLabel* titleLabel() const { return m_title; }
    // None without a release date.
    QLabel* dateLabel() const { return m_date; }
    const QList<QLabel*>& entryLabels() const { return m_entries; }

    // The entry with its block starts escaped, read as Markdown without HTML; its leading white space
    // kept as text. None when it does not read as a single paragraph.
    static std::unique_ptr<QTextDocument> entryDocument(const QString& entry);
    // The escaping alone.
    static QString escapedBlockStart(const QString& entry);

private:
    dashboard::ChangelogSection m_section;
    QLabel* m_title = nullptr;
    QLabel* m_date = nullptr;
    QList<QLabel*> m_entries;
};

} // namespace nalto::settings
