// Fuzzes the zip container check and entry reader with whole files: the central-directory sum never
// reads outside the bytes and is never negative, and an entry that comes back is held to the budget
// it was read with, whatever the container's headers claim.
#include "nalto/attachments/zip_container.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray zip = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto declared = DocumentText::zipExpandedSize(zip);
    if (declared && *declared < 0)
        std::abort();
    if (DocumentText::zipTooLarge(zip) != (!declared || *declared > DocumentText::zipInflateLimit))
        std::abort();
    constexpr int64_t budget = 1 << 20;
    for (const char* name : {"word/document.xml", "content.xml"}) {
        const DocumentText::ZipEntry entry = DocumentText::readZipEntry(zip, name, budget);
        if (entry.bytes && (entry.tooLarge || entry.bytes->size() > budget))
            std::abort();
    }
    return 0;
}
