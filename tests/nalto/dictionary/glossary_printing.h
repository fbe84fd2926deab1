#pragma once
// Readable failure messages for the dictionary tests.

#include "nalto/dictionary/glossary_matcher.h"

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace GlossaryMatcher {
inline void PrintTo(const Repair& r, std::ostream* out)
{
    *out << "{" << r.term.toStdString() << ", " << r.heard.toStdString() << ", " << r.occurrence << "}";
}
} // namespace GlossaryMatcher
