#pragma once
// Every search compares texts folded the same way: case and diacritical marks removed, and five
// further letters (ł ø đ ħ ı) reduced to their base letters, so "lodz" finds "Łódź". Matches are
// found between user-perceived characters (grapheme clusters) of the folded texts and mapped back to
// the characters of the text as written. Pure functions, safe on any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// A half-open stretch of a text in UTF-16 offsets; it always starts and ends between characters.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextRange&) const = default;
};

namespace SearchHighlight {

// One match of a find within the blocks of one area (the blocks of a summary, the lines of an
// On screen text): the block's index and the match's index within that block.
struct Spot {
    std::int64_t block = 0;
    std::int64_t occurrence = 0;
    bool operator==(const Spot&) const = default;
};

// How a match is drawn; the views map the styles to their colours (a light yellow for every match,
// the system's find colour with black text for the current one).
struct Highlight {
    enum class Style { match, current };
    TextRange range;
    Style style = Style::match;
    bool operator==(const Highlight&) const = default;
};

QString fold(QStringView text);
// Whether the folded `text` contains `folded`, a query folded already: fold(text).contains(folded),
// with an ASCII text and query compared in place, without making the folded copy.
bool containsFolded(QStringView text, QStringView folded);

// Matches of the folded query in the folded text, at most `limit`, never overlapping, widened to
// whole characters of `text` where a match starts or ends inside the folded form of one character.
std::vector<TextRange> ranges(QStringView query, QStringView text,
                              std::int64_t limit = std::numeric_limits<std::int64_t>::max());

// A text with its folded form and the tables that map the folded form back, made once for the many
// queries a find bar sends over the same text.
struct FoldedText {
    QString text;
    QString folded;
    std::vector<qsizetype> characterAt; // per UTF-16 offset of `folded`, the character starting there, else -1
    std::vector<qsizetype> textBounds;  // characterBoundaries(text)
    std::vector<qsizetype> owner;       // per character of `folded`, the character of `text` it comes from

    static FoldedText of(QString text);
};

// ranges() over a text folded before.
std::vector<TextRange> ranges(QStringView query, const FoldedText& text,
                              std::int64_t limit = std::numeric_limits<std::int64_t>::max());

// Every match of the query in the text; the `current`-th (from 0) is drawn as the current one. An
// empty query highlights nothing.
std::vector<Highlight> highlighted(QStringView text, QStringView query, std::optional<std::int64_t> current);

// A summary's blocks: for each section its paragraphs, then its bullets (titles are no blocks).
QStringList summaryBlocks(QStringView markdown);

// One entry per match of the query in the blocks as shown (inline Markdown rendered), holding the
// block's index; ordered by block and position.
std::vector<std::int64_t> matchBlocks(const QStringList& blocks, QStringView query);

// The spot of entry k of a matchBlocks() result.
Spot spot(const std::vector<std::int64_t>& entries, std::size_t k);

// Counting and offsets in user-perceived characters.
qsizetype characterCount(QStringView text);
// The UTF-16 offsets at which the characters of `text` begin, followed by text.size().
std::vector<qsizetype> characterBoundaries(QStringView text);

} // namespace SearchHighlight

// A SHA-256 digest; written as 64 lowercase hexadecimal digits in stamps and file checksums.
struct SHA256Digest {
    std::array<std::uint8_t, 32> bytes{};

    static SHA256Digest of(QByteArrayView data);
    QString hexString() const;
    bool operator==(const SHA256Digest&) const = default;

    // Feeds data in pieces.
    class Hasher {
    public:
        Hasher();
        ~Hasher();
        Hasher(const Hasher&) = delete;
        Hasher& operator=(const Hasher&) = delete;
        void update(QByteArrayView data);
        SHA256Digest finish();

    private:
        void* m_context;
    };
};
