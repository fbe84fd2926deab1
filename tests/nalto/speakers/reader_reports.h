#pragma once
// What a speaker-activity source reported, in order, collected from its worker thread.

#include "nalto/speakers/speaker_activity_source.h"

#include <mutex>
#include <utility>
#include <vector>

// What a source reported, in order.
struct ReaderReports {
    std::mutex lock;
    std::vector<SpeakerActivity> activity;
    std::vector<QSet<QString>> rosters;

    SpeakerActivitySource::ActivityCallback onActivity()
    {
        return [this](const SpeakerActivity& a) {
            std::lock_guard<std::mutex> guard(lock);
            activity.push_back(a);
        };
    }
    SpeakerActivitySource::RosterCallback onRoster()
    {
        return [this](const QSet<QString>& r) {
            std::lock_guard<std::mutex> guard(lock);
            rosters.push_back(r);
        };
    }
    std::vector<SpeakerActivity> takeActivity()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(activity, {});
    }
    std::vector<QSet<QString>> takeRosters()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(rosters, {});
    }
};
