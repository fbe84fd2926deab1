#include "nalto/search/search_document.h"

#include "base/uuid_text.h"
#include "nalto/search/search_highlight.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace {

constexpr double referenceEpochSeconds = 978307200.0; // 2001-01-01 00:00:00 UTC in Unix time

class StampWriter {
public:
    void field(const QString& text)
    {
        m_hasher.update(text.toUtf8());
        m_hasher.update("\x1f");
    }
    QString finish() { return m_hasher.finish().hexString(); }

private:
    SHA256Digest::Hasher m_hasher;
};

} // namespace

double referenceSeconds(const QDateTime& moment)
{
    return double(moment.toMSecsSinceEpoch()) / 1000.0 - referenceEpochSeconds;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceEpochSeconds) * 1000.0), Qt::UTC);
}

QString numberText(double value)
{
    char buffer[64];
    // Plain digits for the numbers a meeting holds (times, offsets), exponents only for magnitudes
    // that no time reaches; never the shorter of the two, which would turn 764000000 into 7.64e+08.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString SearchDocument::stamp() const
{
    StampWriter writer;
    writer.field(brisko::uuidText(id));
    writer.field(numberText(referenceSeconds(startedAt)));
    for (const Turn& turn : turns) {
        writer.field(turn.speaker);
        writer.field(rawValue(turn.track));
        writer.field(numberText(turn.start));
        writer.field(turn.text);
    }
    writer.field(QStringLiteral("summary"));
    for (const QString& line : summary)
        writer.field(line);
    writer.field(QStringLiteral("screens"));
    for (const Screen& screen : screens) {
        writer.field(screen.start ? numberText(*screen.start) : QStringLiteral("-"));
        writer.field(screen.text);
    }
    return writer.finish();
}
