#pragma once
// The zip container of office documents, read from bytes in memory. Every byte is outside input: the
// central directory's declared sizes are checked before anything inflates, and an entry is held to
// the bytes it actually inflates, never to what its header claims.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace DocumentText {

// Most bytes a zip container may inflate, over all entries read, and most entries it may list.
inline constexpr int64_t zipInflateLimit = 100'000'000;
inline constexpr int64_t zipEntryLimit = 10'000;

// The sum of the uncompressed sizes that a zip's central directory declares; none when the end
// record or a directory record is missing or malformed, or an entry is ZIP64.
std::optional<int64_t> zipExpandedSize(const QByteArray& data);

// True when the container cannot be sized or declares more than `zipInflateLimit` bytes: such a
// document is not taken apart at all.
bool zipTooLarge(const QByteArray& data);

// One zip entry inflated, held to its declared size and to the given budget of inflated bytes.
struct ZipEntry {
    std::optional<QByteArray> bytes;
    bool tooLarge = false; // inflated past its declared size or the budget, or too many entries
};
ZipEntry readZipEntry(const QByteArray& zip, const char* entryName, int64_t budget = zipInflateLimit);

} // namespace DocumentText
