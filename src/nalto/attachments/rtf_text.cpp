// RTF, read by a small reader of our own: control words, groups and destinations, Unicode characters
// with their ANSI fallbacks, and Windows-1252 for 8-bit text.
#include "nalto/attachments/document_text.h"
#include "nalto/attachments/windows_1252.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace DocumentText {
namespace {

// Groups whose content is not the document's visible text.
bool skippedDestination(const QByteArray& word)
{
    static const char* const words[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "annotation", "object", "themedata", "colorschememapping",
        "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
        "filetbl", "revtbl", "field", "fldinst", "nonshppict", "shppict", "bkmkstart", "bkmkend", "atnid",
        "atnauthor", "xe", "tc", "private", "mmathPr", "pgdsctbl", "wgrffmtfilter", "defchp", "defpap",
    };
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

Extracted rtfText(const QByteArray& rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return {std::nullopt, Failure::Unreadable};
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> stack{Group{}};
    QString out;
    int pendingSkip = 0; // ANSI fallbacks still to drop after a \u character
    const char* p = rtf.constData();
    const char* end = p + rtf.size();
    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!stack.back().skip)
            out += c;
    };
    while (p < end) {
        const char c = *p;
        if (c == '{') {
            if (stack.size() > 4096)
                return {std::nullopt, Failure::Unreadable};
            stack.push_back(stack.back());
            ++p;
            pendingSkip = 0;
        } else if (c == '}') {
            if (stack.size() > 1)
                stack.pop_back();
            ++p;
            pendingSkip = 0;
        } else if (c == '\\') {
            ++p;
            if (p >= end)
                break;
            const char n = *p;
            if (n == '\\' || n == '{' || n == '}') {
                put(QLatin1Char(n));
                ++p;
            } else if (n == '*') {
                stack.back().skip = true; // an optional destination this reader does not know
                ++p;
            } else if (n == '\'') {
                if (end - p >= 3) {
                    const int v = QByteArray(p + 1, 2).toInt(nullptr, 16);
                    put(windows1252Char(static_cast<unsigned char>(v)));
                    p += 3;
                } else {
                    p = end;
                }
            } else if (n == '~') {
                put(QChar(0x00A0));
                ++p;
            } else if (n == '_') {
                put(QChar(0x2011));
                ++p;
            } else if (n == '\n' || n == '\r') {
                put(QLatin1Char('\n'));
                ++p;
            } else if (std::isalpha(static_cast<unsigned char>(n))) {
                const char* w = p;
                while (p < end && std::isalpha(static_cast<unsigned char>(*p)))
                    ++p;
                const QByteArray word(w, p - w);
                bool hasParam = false;
                long param = 0;
                const char* numStart = p;
                if (p < end && (*p == '-' || std::isdigit(static_cast<unsigned char>(*p)))) {
                    ++p;
                    while (p < end && std::isdigit(static_cast<unsigned char>(*p)) && p - numStart < 11)
                        ++p;
                    param = std::strtol(QByteArray(numStart, p - numStart).constData(), nullptr, 10);
                    hasParam = true;
                }
                if (p < end && *p == ' ')
                    ++p;
                if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
                    put(QLatin1Char('\n'));
                } else if (word == "tab" || word == "cell") {
                    put(QLatin1Char('\t'));
                } else if (word == "emdash") {
                    put(QChar(0x2014));
                } else if (word == "endash") {
                    put(QChar(0x2013));
                } else if (word == "bullet") {
                    put(QChar(0x2022));
                } else if (word == "lquote") {
                    put(QChar(0x2018));
                } else if (word == "rquote") {
                    put(QChar(0x2019));
                } else if (word == "ldblquote") {
                    put(QChar(0x201C));
                } else if (word == "rdblquote") {
                    put(QChar(0x201D));
                } else if (word == "uc" && hasParam) {
                    stack.back().unicodeSkip = int(std::clamp(param, 0L, 16L));
                } else if (word == "u" && hasParam) {
                    const char16_t u = char16_t(param < 0 ? param + 65536 : param);
                    if (!stack.back().skip)
                        out += QChar(u);
                    pendingSkip = stack.back().unicodeSkip;
                    continue;
                } else if (skippedDestination(word)) {
                    stack.back().skip = true;
                } else if (word == "bin" && hasParam) {
                    p += std::clamp(param, 0L, long(end - p)); // raw binary data
                }
                pendingSkip = 0;
            } else {
                ++p; // an unknown control symbol
            }
        } else if (c == '\r' || c == '\n') {
            ++p; // line ends in the source are not text
        } else {
            put(windows1252Char(static_cast<unsigned char>(c)));
            ++p;
        }
    }
    // Rows end with \row after their last \cell: drop the tab that the last cell left.
    out.replace(QStringLiteral("\t\n"), QStringLiteral("\n"));
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return {out, std::nullopt};
}

} // namespace DocumentText
