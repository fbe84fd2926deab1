#include "nalto/search/search_highlight.h"

#include "nalto/summaries/summary_text.h"
#include "platform/text/unicode_text.h"

#include <openssl/evp.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The five letters that case and diacritic folding leave alone but a reader expects to match their
// base letters. Only lower-case keys: case folding runs first.
char16_t tableLetter(char16_t c)
{
    switch (c) {
    case u'\u0142': return u'l';
    case u'\u00F8': return u'o';
    case u'\u0111': return u'd';
    case u'\u0127': return u'h';
    case u'\u0131': return u'i';
    default: return 0;
    }
}

icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

} // namespace

namespace SearchHighlight {

QString fold(QStringView text)
{
    QString folded = platform::text::foldedCaseAndMarks(text);
    // Most texts hold none of the table's letters: hand back the folded text itself then.
    const bool hasTableLetter = std::any_of(folded.begin(), folded.end(), [](QChar c) { return tableLetter(c.unicode()) != 0; });
    if (!hasTableLetter)
        return folded;
    for (QChar& c : folded)
        if (const char16_t base = tableLetter(c.unicode()))
            c = QChar(base);
    return folded;
}

bool containsFolded(QStringView text, QStringView folded)
{
    // ASCII folds to its lower case alone, which is what an ASCII case-insensitive search compares.
    if (isAscii(folded) && isAscii(text))
        return text.contains(folded, Qt::CaseInsensitive);
    return QStringView(fold(text)).contains(folded);
}

std::vector<qsizetype> characterBoundaries(QStringView text)
{
    std::vector<qsizetype> bounds;
    bounds.reserve(std::size_t(text.size()) + 1);
    const bool simple = isAscii(text) && !text.contains(u'\r');
    icu::BreakIterator* it = simple ? nullptr : characterIterator();
    if (!it) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            bounds.push_back(i);
        return bounds;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    it->setText(ut, status);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
        bounds.push_back(p);
    // Leave no pointer to the caller's text in the shared iterator.
    icu::UnicodeString empty;
    it->setText(empty);
    utext_close(ut);
    if (bounds.empty() || bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

qsizetype characterCount(QStringView text)
{
    // ASCII without carriage returns is one character a unit, as characterBoundaries() has it.
    if (isAscii(text) && !text.contains(u'\r'))
        return text.size();
    return qsizetype(characterBoundaries(text).size()) - 1;
}

namespace {

// Per UTF-16 offset of a folded text, the character that starts there (-1 inside one).
std::vector<qsizetype> characterTable(QStringView folded)
{
    const std::vector<qsizetype> bounds = characterBoundaries(folded);
    std::vector<qsizetype> characterAt(std::size_t(folded.size()) + 1, -1);
    for (std::size_t k = 0; k < bounds.size(); ++k)
        characterAt[std::size_t(bounds[k])] = qsizetype(k);
    return characterAt;
}

// Matches of the folded query in characters of the folded text; a match must start and end between
// characters.
std::vector<std::pair<qsizetype, qsizetype>> foldedMatches(QStringView q, QStringView t,
                                                           const std::vector<qsizetype>& characterAt,
                                                           std::int64_t limit)
{
    std::vector<std::pair<qsizetype, qsizetype>> found;
    qsizetype from = 0;
    while (std::int64_t(found.size()) < limit) {
        const qsizetype at = t.indexOf(q, from);
        if (at < 0)
            break;
        const qsizetype end = at + q.size();
        const qsizetype first = characterAt[std::size_t(at)];
        const qsizetype last = characterAt[std::size_t(end)];
        if (first >= 0 && last > first) {
            found.emplace_back(first, last);
            from = end;
        } else {
            from = at + 1;
        }
    }
    return found;
}

// Which character of the text owns each character of its folded form; empty when the two cannot be
// lined up.
std::vector<qsizetype> ownersOf(QStringView text, const std::vector<qsizetype>& textBounds, qsizetype foldedCount)
{
    const qsizetype textCount = qsizetype(textBounds.size()) - 1;
    std::vector<qsizetype> owner;
    owner.reserve(std::size_t(foldedCount));
    if (textCount == foldedCount) {
        for (qsizetype k = 0; k < textCount; ++k)
            owner.push_back(k);
    } else {
        for (qsizetype k = 0; k < textCount; ++k) {
            const QStringView character =
                text.sliced(textBounds[std::size_t(k)], textBounds[std::size_t(k) + 1] - textBounds[std::size_t(k)]);
            const qsizetype n = std::max<qsizetype>(1, characterCount(fold(character)));
            owner.insert(owner.end(), std::size_t(n), k);
        }
    }
    if (qsizetype(owner.size()) != foldedCount)
        return {};
    return owner;
}

std::vector<TextRange> widened(const std::vector<std::pair<qsizetype, qsizetype>>& found,
                               const std::vector<qsizetype>& textBounds, const std::vector<qsizetype>& owner)
{
    if (owner.empty())
        return {};
    std::vector<TextRange> result;
    result.reserve(found.size());
    for (const auto& [s, e] : found) {
        const TextRange range{textBounds[std::size_t(owner[std::size_t(s)])],
                              textBounds[std::size_t(owner[std::size_t(e - 1)]) + 1]};
        // Two matches inside the folded form of one character ("ss" of "ß") widen to the same
        // character: they are one range, so ranges stay ascending and never overlap.
        if (!result.empty() && range.start < result.back().end)
            result.back().end = std::max(result.back().end, range.end);
        else
            result.push_back(range);
    }
    return result;
}

qsizetype foldedCharacters(const std::vector<qsizetype>& characterAt)
{
    return characterAt.back();
}

} // namespace

std::vector<TextRange> ranges(QStringView query, QStringView text, std::int64_t limit)
{
    const QString q = fold(query);
    if (q.isEmpty() || limit < 1)
        return {};
    const QString t = fold(text);
    const std::vector<qsizetype> characterAt = characterTable(t);
    const auto found = foldedMatches(q, t, characterAt, limit);
    if (found.empty())
        return {};
    const std::vector<qsizetype> sb = characterBoundaries(text);
    return widened(found, sb, ownersOf(text, sb, foldedCharacters(characterAt)));
}

FoldedText FoldedText::of(QString text)
{
    FoldedText made;
    made.folded = fold(text);
    made.characterAt = characterTable(made.folded);
    made.textBounds = characterBoundaries(text);
    made.owner = ownersOf(text, made.textBounds, foldedCharacters(made.characterAt));
    made.text = std::move(text);
    return made;
}

std::vector<TextRange> ranges(QStringView query, const FoldedText& text, std::int64_t limit)
{
    const QString q = fold(query);
    if (q.isEmpty() || limit < 1)
        return {};
    const auto found = foldedMatches(q, text.folded, text.characterAt, limit);
    if (found.empty())
        return {};
    return widened(found, text.textBounds, text.owner);
}

std::vector<Highlight> highlighted(QStringView text, QStringView query, std::optional<std::int64_t> current)
{
    std::vector<Highlight> result;
    if (query.isEmpty())
        return result;
    const std::vector<TextRange> found = ranges(query, text);
    for (std::size_t i = 0; i < found.size(); ++i)
        result.push_back({found[i], current && *current == std::int64_t(i) ? Highlight::Style::current
                                                                           : Highlight::Style::match});
    return result;
}

QStringList summaryBlocks(QStringView markdown)
{
    QStringList blocks;
    for (const auto& section : SummaryText::sections(markdown))
        blocks << section.paragraphs << section.bullets;
    return blocks;
}

std::vector<std::int64_t> matchBlocks(const QStringList& blocks, QStringView query)
{
    std::vector<std::int64_t> entries;
    if (query.isEmpty())
        return entries;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString shown = SummaryText::attributed(blocks[i]).text;
        entries.insert(entries.end(), ranges(query, shown).size(), std::int64_t(i));
    }
    return entries;
}

Spot spot(const std::vector<std::int64_t>& entries, std::size_t k)
{
    const std::int64_t block = entries.at(k);
    return {block, std::int64_t(std::count(entries.begin(), entries.begin() + std::ptrdiff_t(k), block))};
}

} // namespace SearchHighlight

SHA256Digest SHA256Digest::of(QByteArrayView data)
{
    Hasher hasher;
    hasher.update(data);
    return hasher.finish();
}

QString SHA256Digest::hexString() const
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

SHA256Digest::Hasher::Hasher() : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
}

SHA256Digest::Hasher::~Hasher()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void SHA256Digest::Hasher::update(QByteArrayView data)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data.data(), std::size_t(data.size()));
}

SHA256Digest SHA256Digest::Hasher::finish()
{
    SHA256Digest digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest.bytes.data(), &length);
    return digest;
}
