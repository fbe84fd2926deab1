#include "nalto/speakers/speaker_readers.h"

#include "base/log.h"
#include "nalto/speakers/zoom_tiles.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace AI = AccessibilityInspector;

namespace {

double secondsSince(const QDateTime& since, ReaderClock& clock)
{
    return static_cast<double>(since.msecsTo(clock.currentDateTime())) / 1000.0;
}

bool isHuddleClassList(const QStringList& classes)
{
    return std::any_of(classes.begin(), classes.end(),
                       [](const QString& c) { return c.contains(QStringLiteral("huddle"), Qt::CaseInsensitive); });
}

bool isHuddle(AccessibilityTree& tree, const AI::Element& element)
{
    return isHuddleClassList(AI::classList(tree, element));
}

// Elements whose reads a search asks for together at most, and how far down the waiting ones it
// looks for them.
constexpr int searchReadBatch = 256;
constexpr int searchReadLookahead = 2 * searchReadBatch;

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
    // Depth first, in the tree's order, as one element after another would be entered. The elements
    // waiting to be entered are a stack, the next on top; when the next one's reads are not there yet,
    // they are asked for together with those of the elements entered soonest after it, as many as the
    // limit still lets in.
    struct Waiting {
        AI::Element element;
        int depth;
    };
    std::vector<Waiting> waiting;
    const std::vector<AI::Element> windows = AI::windows(tree, application->element);
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        waiting.push_back({*window, 0});
    std::vector<AI::Element> roots;
    QSet<AI::Element> seen;
    QHash<AI::Element, AccessibilityTree::AttributesAndChildren> read;
    const auto enterable = [&](const Waiting& w) { return w.depth <= searchDepth && !seen.contains(w.element); };
    int count = 0;
    while (!waiting.empty() && count < limit) {
        const Waiting next = std::move(waiting.back());
        waiting.pop_back();
        if (!enterable(next))
            continue;
        seen.insert(next.element);
        ++count;
        if (!read.contains(next.element)) {
            std::vector<AI::Element> batch{next.element};
            QSet<AI::Element> inBatch{next.element};
            const size_t room = static_cast<size_t>(std::min(searchReadBatch, limit - count + 1));
            const auto last = waiting.rbegin() + std::min<ptrdiff_t>(searchReadLookahead, std::ssize(waiting));
            for (auto ahead = waiting.rbegin(); ahead != last && batch.size() < room; ++ahead)
                if (enterable(*ahead) && !read.contains(ahead->element) && !inBatch.contains(ahead->element)) {
                    batch.push_back(ahead->element);
                    inBatch.insert(ahead->element);
                }
            std::vector<AccessibilityTree::AttributesAndChildren> answers = tree.attributesAndChildren(batch);
            for (size_t i = 0; i < batch.size() && i < answers.size(); ++i)
                read.insert(batch[i], std::move(answers[i]));
        }
        const AccessibilityTree::AttributesAndChildren answer = read.take(next.element);
        if (isHuddleClassList(AI::classList(answer.attributes))) {
            roots.push_back(next.element);
            continue;
        }
        const std::vector<AI::Element> children = answer.children.value_or(std::vector<AI::Element>{});
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            waiting.push_back({*child, next.depth + 1});
    }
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
