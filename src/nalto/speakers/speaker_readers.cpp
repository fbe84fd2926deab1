#include "nalto/speakers/speaker_readers.h"

#include "base/log.h"
#include "nalto/speakers/zoom_tiles.h"

#include <QSet>

#include <functional>
#include <optional>

namespace AI = AccessibilityInspector;

namespace {

double secondsSince(const QDateTime& since, ReaderClock& clock)
{
    return static_cast<double>(since.msecsTo(clock.currentDateTime())) / 1000.0;
}

bool isHuddle(AccessibilityTree& tree, const AI::Element& element)
{
    const QStringList classes = AI::classList(tree, element);
    return std::any_of(classes.begin(), classes.end(),
                       [](const QString& c) { return c.contains(QStringLiteral("huddle"), Qt::CaseInsensitive); });
}

bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

ZoomSpeakerReader::ZoomSpeakerReader(std::shared_ptr<AccessibilityTree> tree, AI::App zoom,
                                     std::shared_ptr<ReaderClock> clock)
    : PolledSource(std::move(tree), std::move(clock), {},
                   QStringLiteral("Accessibility not granted; Zoom speaker names unavailable"),
                   QStringLiteral("Zoom speaker reader started"), QStringLiteral("Zoom speaker reader stopped")),
      m_zoom(std::move(zoom))
{
}

PolledSource::Work ZoomSpeakerReader::makeWork()
{
    auto state = std::make_shared<SpeakerState>();
    return {[state, tree = tree(), clock = clock(), zoom = m_zoom](const QDateTime& since, ReportDelivery& delivery) {
                // One time for every change of the poll, taken before the windows are read.
                const double at = secondsSince(since, *clock);
                QSet<QString> names;
                QSet<QString> speaking;
                for (const ZoomTileParser::Tile& tile : ZoomTiles::readTiles(*tree, zoom)) {
                    names.insert(tile.name);
                    if (tile.activeSpeaker)
                        speaking.insert(tile.name);
                }
                state->report(at, names, speaking, delivery);
            },
            [state] { *state = {}; }};
}

SlackHuddleReader::SlackHuddleReader(std::shared_ptr<AccessibilityTree> tree, AI::App slack,
                                     std::shared_ptr<ReaderClock> clock)
    : PolledSource(std::move(tree), std::move(clock), {PolledSource::Schedule{}},
                   QStringLiteral("Accessibility not granted; Slack huddle names unavailable"),
                   QStringLiteral("Slack huddle reader started"), QStringLiteral("Slack huddle reader stopped")),
      m_slack(std::move(slack))
{
}

std::vector<AI::Element> SlackHuddleReader::findHuddleRoots(AccessibilityTree& tree, const AI::App& slack, int limit)
{
    const auto application = AI::applicationElement(tree, slack);
    if (!application)
        return {};
    std::vector<AI::Element> roots;
    QSet<AI::Element> seen;
    int count = 0;
    std::function<void(const AI::Element&, int)> enter = [&](const AI::Element& element, int depth) {
        if (depth > searchDepth || count >= limit || seen.contains(element))
            return;
        seen.insert(element);
        ++count;
        if (isHuddle(tree, element)) {
            roots.push_back(element);
            return;
        }
        for (const AI::Element& child : AI::children(tree, element))
            enter(child, depth + 1);
    };
    for (const AI::Element& window : AI::windows(tree, application->element))
        enter(window, 0);
    return roots;
}

SlackHuddleParser::Node SlackHuddleReader::snapshot(AccessibilityTree& tree, const AI::Element& element, int depth,
                                                    int& count)
{
    ++count;
    SlackHuddleParser::Node node;
    node.classes = AI::classList(tree, element);
    if (auto description = AI::stringAttribute(tree, AI::TextAttribute::description, element); present(description))
        node.label = description;
    else if (auto title = AI::stringAttribute(tree, AI::TextAttribute::title, element); present(title))
        node.label = title;
    if (AI::hasRole(tree, element, AI::Role::staticText))
        node.text = AI::stringAttribute(tree, AI::TextAttribute::value, element);
    if (depth >= copyDepth)
        return node;
    for (const AI::Element& child : AI::children(tree, element)) {
        if (count >= copyLimit)
            break;
        node.children.push_back(snapshot(tree, child, depth + 1, count));
    }
    return node;
}

PolledSource::Work SlackHuddleReader::makeWork()
{
    struct State {
        SpeakerState speakers;
        std::vector<AI::Element> roots;
        std::optional<ReaderClock::TimePoint> lastScan; // none: never searched
    };
    auto state = std::make_shared<State>();
    const auto readParticipants = [state, tree = tree(), clock = clock(), slack = m_slack] {
        const auto searchedLongAgo = [&] { return !state->lastScan || clock->now() - *state->lastScan >= searchPause; };
        std::erase_if(state->roots, [&](const AI::Element& root) { return !isHuddle(*tree, root); });
        if (state->roots.empty() && searchedLongAgo()) {
            state->roots = findHuddleRoots(*tree, slack);
            state->lastScan = clock->now();
        }
        std::vector<SlackHuddleParser::Node> copies;
        for (const AI::Element& root : state->roots) {
            int count = 0;
            copies.push_back(snapshot(*tree, root, 0, count));
        }
        std::vector<SlackHuddleParser::Participant> found = SlackHuddleParser::participants(copies);
        // A huddle element that shows nobody for a while is forgotten: the next read searches again.
        if (found.empty() && !state->roots.empty() && searchedLongAgo())
            state->roots.clear();
        return found;
    };
    return {[state, clock = clock(), readParticipants](const QDateTime& since, ReportDelivery& delivery) {
                const std::vector<SlackHuddleParser::Participant> found = readParticipants();
                const double at = secondsSince(since, *clock);
                QSet<QString> names;
                QSet<QString> speaking;
                for (const SlackHuddleParser::Participant& p : found) {
                    names.insert(p.name);
                    if (p.speaking)
                        speaking.insert(p.name);
                }
                state->speakers.report(at, names, speaking, delivery);
            },
            [state] {
                state->speakers = {};
                state->roots.clear(); // the time of the last search stays
            }};
}

TileRosterSource::TileRosterSource(std::shared_ptr<AccessibilityTree> tree, MeetingPlatformProfile profile,
                                   std::shared_ptr<ReaderClock> clock)
    : PolledSource(std::move(tree), std::move(clock),
                   // A read at once, then a pause of one second after each read.
                   PolledSource::Schedule{std::chrono::milliseconds(0), std::chrono::milliseconds(1000), false},
                   QStringLiteral("Accessibility not granted; %1 roster unavailable").arg(rawValue(profile.platform)),
                   QStringLiteral("Roster source started for %1").arg(rawValue(profile.platform)), QString()),
      m_profile(std::move(profile))
{
}

PolledSource::Work TileRosterSource::makeWork()
{
    auto state = std::make_shared<SpeakerState>();
    return {[state, locate = m_profile.locateTiles](const QDateTime&, ReportDelivery& delivery) {
                QSet<QString> names;
                for (const LocatedTile& tile : locate())
                    names.insert(tile.name);
                state->addToRoster(names, delivery);
            },
            [] { qCInfo(Log::speakers(), "Roster source stopped"); }};
}
