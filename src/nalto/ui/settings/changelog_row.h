#pragma once
// Changelog sections as What's New and the Info page draw them. A section (ChangelogRow) is the title
// (a development build's "Unreleased" reads "<label> (unreleased)") with the release date in the
// locale's day, short month and year, then one "•" line per entry. An entry is inline Markdown:
// emphasis, code and links show, while what would open a block at its start ("# ", "> ", "- ", "1. ",
// a fence, indentation) stays text; an entry that still reads as more than one paragraph is shown as
// its plain text. ChangelogView shows a list of sections as one read-only, selectable document (one
// document lays out far faster than a widget per line, so a long changelog opens at once); its links
// open through the given opener. Main thread.

#include "nalto/ui/kit/changelog_section.h"

#include <QTextBrowser>
#include <QTextCursor>

#include <unicode/locid.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace nalto::ui {

struct ChangelogLook {
    // The build's version label and whether it is a development build (for the "Unreleased" title).
    std::optional<QString> versionLabel = {};
    bool isDevBuild = false;
    icu::Locale locale = icu::Locale::getDefault();
    // Opens a link of an entry; none: the system's opener of web links.
    std::function<void(const QString& url)> openLink = {};
};

struct ChangelogRow {
    // The section's title as shown.
    static QString title(const ui::ChangelogSection& section, const ChangelogLook& look);
    // The release date as shown; none without one.
    static std::optional<QString> dateText(const ui::ChangelogSection& section, const ChangelogLook& look);
    // The entry with its block starts escaped, read as Markdown without HTML; its leading white space
    // kept as text. None when it does not read as a single paragraph.
    static std::unique_ptr<QTextDocument> entryDocument(const QString& entry);
    // The escaping alone.
    static QString escapedBlockStart(const QString& entry);
    // Writes the section at the cursor: a divider above it unless it is the first, the title line,
    // the entries. `inks` are the palette's primary and tertiary text colours.
    static void write(QTextCursor& cursor, const ui::ChangelogSection& section, const ChangelogLook& look,
                      bool first, const QColor& primary, const QColor& tertiary);
};

class ChangelogView : public QTextBrowser {
    Q_OBJECT
public:
    // `fitsContent`: as tall as its text at its width, without scrolling (inside a page that
    // scrolls); else it scrolls itself with the scroll bar always shown.
    ChangelogView(const std::vector<ui::ChangelogSection>& sections, const ChangelogLook& look,
                  bool fitsContent, QWidget* parent = nullptr);

    const std::vector<ui::ChangelogSection>& sections() const { return m_sections; }
    // The titles as shown, in order.
    QStringList titles() const;

    bool hasHeightForWidth() const override { return m_fitsContent; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void writeSections(size_t count);

    std::vector<ui::ChangelogSection> m_sections;
    QTextCursor m_end;
    size_t m_written = 0;
    ChangelogLook m_look;
    bool m_fitsContent;
};

} // namespace nalto::ui
