#include "nalto/capture/tap_watch.h"

bool TapWatch::shouldRebuild(double now)
{
    if (now - lastAudioAt >= 4.0 && (!lastRebuildAt || now - *lastRebuildAt >= 10.0)) {
        lastRebuildAt = now;
        return true;
    }
    return false;
}

std::optional<CaptureTarget> AppSwitchWatch::evaluate(const std::vector<AudioProcess>& processes, double audible)
{
    bool holds = false;
    for (const AudioProcess& p : processes)
        if (p.isRunningInput && app.matches(p.identity))
            holds = true;
    const double heard = audible - audibleAtSwitch;

    std::vector<AudioProcess> others;
    for (const AudioProcess& p : processes)
        if (!app.matches(p.identity))
            others.push_back(p);
    if (holds) {
        if (heard >= 2.0) {
            candidate.reset();
            seen = 0;
            return std::nullopt;
        }
        // Apps already left unheard are not chosen again while this one keeps the microphone.
        std::erase_if(others, [this](const AudioProcess& p) {
            const auto owner = MeetingApp::matching(p.identity);
            return neverHeard.count(owner ? owner->name : QString()) > 0;
        });
    }
    const CaptureTarget holder = CaptureTarget::choose(others, {});
    if (holder.kind == CaptureTarget::Kind::SystemWide) {
        candidate.reset();
        seen = 0;
        return std::nullopt;
    }
    if (!candidate || !(*candidate == *holder.app)) {
        candidate = holder.app;
        seen = 1;
        return std::nullopt;
    }
    seen += 1;
    if (seen <= (holds ? 14 : 7))
        return std::nullopt;
    if (heard < 2.0)
        neverHeard.insert(app.name);
    app = *holder.app;
    audibleAtSwitch = audible;
    candidate.reset();
    seen = 0;
    return holder;
}

std::optional<std::vector<uint32_t>> ProcessSetWatch::evaluate(const std::vector<uint32_t>& processObjects)
{
    const std::set<uint32_t> set(processObjects.begin(), processObjects.end());
    if (set.empty() || set == tapped) {
        candidate.reset();
        seen = 0;
        return std::nullopt;
    }
    if (candidate && *candidate == set) {
        seen += 1;
        if (seen < 2)
            return std::nullopt;
        tapped = set;
        candidate.reset();
        seen = 0;
        return std::vector<uint32_t>(set.begin(), set.end());
    }
    candidate = set;
    seen = 1;
    return std::nullopt;
}
