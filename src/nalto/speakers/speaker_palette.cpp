#include "nalto/speakers/speaker_palette.h"

#include "nalto/speakers/person_names.h"
#include "platform/text/unicode_text.h"

#include <QSet>

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

std::uint64_t fnv1a64(const QByteArray& bytes)
{
    std::uint64_t hash = fnvOffsetBasis;
    for (const char byte : bytes) {
        hash ^= std::uint64_t(static_cast<unsigned char>(byte));
        hash *= fnvPrime;
    }
    return hash;
}

const icu::RegexPattern* genericPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"Speaker \\d+"), parse, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

// "Them", or the whole label is "Speaker", one space and one or more digits.
bool isPlaceholder(const QString& label)
{
    if (label == u"Them")
        return true;
    const icu::RegexPattern* pattern = genericPattern();
    if (!pattern)
        return false;
    const icu::UnicodeString input = platform::text::icuAlias(label);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

} // namespace

QHash<QString, int> speakerPaletteSlots(const QStringList& labels, int count)
{
    const int n = count < 1 ? 1 : count;
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& label : labels)
        if (!seen.contains(label)) {
            seen.insert(label);
            distinct.push_back(label);
        }

    QHash<QString, int> assigned;
    std::vector<bool> used(std::size_t(n), false);
    int usedCount = 0;
    const auto take = [&](const QString& label, int slot) {
        assigned.insert(label, slot);
        if (!used[std::size_t(slot)]) {
            used[std::size_t(slot)] = true;
            ++usedCount;
        }
    };

    QStringList placeholders;
    for (const QString& label : distinct) {
        if (isPlaceholder(label)) {
            placeholders.push_back(label);
            continue;
        }
        const int start = int(fnv1a64(personNameKey(label).toUtf8()) % std::uint64_t(n));
        int slot = start;
        if (usedCount < n)
            while (used[std::size_t(slot)])
                slot = (slot + 1) % n;
        take(label, slot);
    }
    int rotating = 0;
    for (const QString& label : placeholders) {
        if (usedCount < n) {
            int slot = 0;
            while (used[std::size_t(slot)])
                ++slot;
            take(label, slot);
        } else {
            take(label, rotating % n);
            ++rotating;
        }
    }
    return assigned;
}
