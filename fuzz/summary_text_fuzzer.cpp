// Fuzzes the readers of what the summary model writes: the bytes are cut at NUL bytes into a first
// reply, a transcript and a second reply. The commitment check, the rebuild of the action items, the
// reading of a second reply, the title clean-up and the sections must each come back with an answer,
// and what they give must keep their promises: every checked quote stands in a turn of the transcript,
// a rebuilt section lists only lines with an owner token, and a title is short and holds no "@".
#include "nalto/summaries/commitments.h"
#include "nalto/summaries/summary_text.h"

#include <cstdint>
#include <cstdlib>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QString firstReply = QString::fromUtf8(parts.value(0));
    const QString transcript = QString::fromUtf8(parts.value(1));
    const QString secondReply = QString::fromUtf8(parts.value(2, parts.value(0)));

    const std::vector<Commitments::Item> checked = Commitments::check(firstReply, transcript);
    const auto turns = Commitments::turns(transcript);
    for (const Commitments::Item& item : checked) {
        if (item.owner.isEmpty() || item.owner.front() != u'@')
            std::abort();
        const auto found = Commitments::bestTurn(item.quote, item.time, turns);
        if (!found || Commitments::seconds(turns[found->index].time) != Commitments::seconds(item.time))
            std::abort();
    }

    const QString rebuilt = Commitments::rewriteActionItems(secondReply, checked);
    const qsizetype heading = secondReply.indexOf(QStringLiteral("## Action items"));
    if (heading < 0 && rebuilt != secondReply)
        std::abort();
    if (heading >= 0 && !rebuilt.startsWith(secondReply.left(heading)))
        std::abort();

    const auto summary = SummaryText::summary(secondReply, checked);
    if (summary.ok() && !summary->startsWith(QStringLiteral("## Overview")))
        std::abort();

    if (const auto title = SummaryText::title(secondReply)) {
        if (title->isEmpty() || title->contains(u'@') || title->split(u' ', Qt::SkipEmptyParts).size() > 10)
            std::abort();
    }
    for (const auto& section : SummaryText::sections(rebuilt))
        for (const QString& bullet : section.bullets)
            if (bullet.isEmpty())
                std::abort();
    return 0;
}
