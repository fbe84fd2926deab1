#include "nalto/attachments/zip_container.h"

#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace DocumentText {
namespace {

uint32_t le32(const QByteArray& d, qsizetype at) { return qFromLittleEndian<uint32_t>(d.constData() + at); }
uint16_t le16(const QByteArray& d, qsizetype at) { return qFromLittleEndian<uint16_t>(d.constData() + at); }

} // namespace

std::optional<int64_t> zipExpandedSize(const QByteArray& data)
{
    const qsizetype length = data.size();
    if (length < 22)
        return std::nullopt;
    qsizetype end = -1;
    const qsizetype lowest = std::max<qsizetype>(0, length - 65'557);
    for (qsizetype at = length - 22; at >= lowest; --at) {
        if (le32(data, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const uint16_t entries = le16(data, end + 10);
    int64_t at = le32(data, end + 16);
    int64_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (at < 0 || at + 46 > length || le32(data, at) != 0x02014b50)
            return std::nullopt;
        const uint32_t size = le32(data, at + 24);
        if (size == 0xFFFFFFFFu)
            return std::nullopt;
        total += size;
        at += 46 + le16(data, at + 28) + le16(data, at + 30) + le16(data, at + 32);
    }
    return total;
}

ZipEntry readZipEntry(const QByteArray& zipBytes, const char* entryName, int64_t budget)
{
    ZipEntry result;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return result;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return result;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);
    if (zip_get_num_entries(archive, 0) > zipEntryLimit) {
        result.tooLarge = true;
        return result;
    }
    const zip_int64_t index = zip_name_locate(archive, entryName, 0);
    if (index < 0)
        return result;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return result;
    if (int64_t(st.size) > budget) {
        result.tooLarge = true;
        return result;
    }
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file)
        return result;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> fileGuard(file, zip_fclose);
    QByteArray bytes;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0)
            return result;
        if (n == 0)
            break;
        // The declared size is a claim of the file: what counts is what actually inflates.
        if (int64_t(bytes.size()) + n > int64_t(st.size) || int64_t(bytes.size()) + n > budget) {
            result.tooLarge = true;
            return result;
        }
        bytes.append(chunk.constData(), qsizetype(n));
    }
    result.bytes = std::move(bytes);
    return result;
}

bool zipTooLarge(const QByteArray& data)
{
    const auto size = zipExpandedSize(data);
    return !size || *size > zipInflateLimit;
}

} // namespace DocumentText
