#pragma once
// Handing long transcripts out in parts: the two forms a transcript is read in and the page cursor
// that tells a reader where the next page starts. Pure functions, safe on any thread. The snippet
// around a search's first match is search's (nalto/search/transcript_snippet.h).

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace TranscriptPager {

enum class Format {
    markdown, // pages are runs of blocks of the Markdown transcript; cursor letter "m"
    segments, // pages are runs of the snapshot's turns; cursor letter "s"
};

QString rawValue(Format format);
std::optional<Format> formatFromRaw(QStringView raw);

// "m12", "s3": the format's letter and the position of the first item of the next page.
QString cursor(Format format, int64_t offset);

// The position a cursor names, or nothing when it does not fit: another format's letter, anything but
// plain decimal digits after the letter (no sign, no leading zero, no space), or a position that is
// not above 0 and below `count`. Cursors are handed to AI apps and come back from them, so only what
// `cursor` writes is read back.
std::optional<int64_t> offset(QStringView cursor, Format format, int64_t count);

} // namespace TranscriptPager
