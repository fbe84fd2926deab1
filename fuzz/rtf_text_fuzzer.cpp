// Fuzzes the RTF reader with whole documents: whatever the bytes, it must return either text or a
// failure (never both, never neither), stay within the input (no read past the end, which the
// sanitizers catch) and never hand back more characters than the document has bytes, since every
// character it emits comes from at least one byte of the source.
#include "nalto/attachments/document_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray rtf = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const DocumentText::Extracted extracted = DocumentText::rtfText(rtf);
    if (extracted.text.has_value() == extracted.failure.has_value())
        std::abort();
    if (extracted.text && extracted.text->size() > qsizetype(size))
        std::abort();
    return 0;
}
