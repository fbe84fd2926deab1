#include "nalto/live/live_transcript.h"

#include "nalto/meeting_dictionary/meeting_lines.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

LiveTranscript::LiveTranscript(TranscriptionLocale locale, std::shared_ptr<LiveDictionary> dictionary, QObject* parent)
    : QObject(parent)
    , m_locale(locale)
    , m_dictionary(std::move(dictionary))
{
}

void LiveTranscript::setFinished(std::vector<Line> lines)
{
    if (lines == m_finished)
        return;
    m_finished = std::move(lines);
    emit finishedChanged();
}

void LiveTranscript::setProvisional(Provisional lines)
{
    if (lines == m_provisional)
        return;
    m_provisional = std::move(lines);
    emit provisionalChanged();
}

void LiveTranscript::setNote(std::optional<QString> note)
{
    if (note == m_note)
        return;
    m_note = std::move(note);
    emit noteChanged();
}

void LiveTranscript::append(AudioTrack track, const std::vector<RawSegment>& segments)
{
    m_provisional.erase(track);
    emit provisionalChanged();

    const GlossaryMatcher::Lines lines =
        GlossaryMatcher::lines(m_dictionary->userTerms(), m_dictionary->attendees, m_dictionary->participants);
    for (const RawSegment& segment : segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty())
            continue;
        GlossaryMatcher::Repaired repaired = GlossaryMatcher::repair(text, lines);
        m_finished.push_back({QUuid::createUuid(), track, segment.start, segment.end, std::move(repaired.text),
                              std::move(repaired.repairs)});
        emit finishedChanged();
    }
}

void LiveTranscript::updateProvisional(AudioTrack track, double start, double end, const QString& text)
{
    const QString trimmed = text.trimmed();
    Provisional lines = m_provisional;
    if (trimmed.isEmpty()) {
        lines.erase(track);
    } else {
        const auto current = m_provisional.find(track);
        const QUuid id = current != m_provisional.end() ? current->second.id : QUuid::createUuid();
        lines[track] = Line{id, track, start, end, trimmed, {}};
    }
    setProvisional(std::move(lines));
}

std::vector<LiveTranscript::Line> LiveTranscript::lines() const
{
    std::vector<Line> all = m_finished;
    for (const auto& [track, line] : m_provisional)
        all.push_back(line);
    std::stable_sort(all.begin(), all.end(), [](const Line& a, const Line& b) { return a.start < b.start; });
    return all;
}

bool LiveTranscript::isProvisional(const Line& line) const
{
    const auto current = m_provisional.find(line.track);
    return current != m_provisional.end() && current->second.id == line.id;
}

bool LiveTranscript::apply(const QPointer<LiveTranscript>& transcript,
                           const std::function<void(LiveTranscript&)>& change)
{
    if (!transcript)
        return false;
    if (QThread::currentThread() == transcript->thread()) {
        change(*transcript);
        return true;
    }
    return QMetaObject::invokeMethod(
        transcript.data(),
        [transcript, &change] {
            if (transcript)
                change(*transcript);
        },
        Qt::BlockingQueuedConnection);
}
