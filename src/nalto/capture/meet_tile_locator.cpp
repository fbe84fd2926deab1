#include "nalto/capture/meet_tile_locator.h"

#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/participant_label.h"

#include <QLocale>
#include <QPointF>

#include <algorithm>
#include <array>
#include <utility>

namespace AI = AccessibilityInspector;

namespace MeetTileLocator {

std::atomic<bool> presenting{false};

namespace {

// Where the main content is looked for: fractions of the window's width and height from its
// top-left corner, in order.
constexpr std::array<std::pair<double, double>, 5> probePoints{
    {{0.4, 0.5}, {0.5, 0.4}, {0.3, 0.3}, {0.6, 0.6}, {0.5, 0.7}}};
// Elements looked at per probe point, the one hit included.
constexpr int ancestorLimit = 25;
// Elements whose texts are read per tile.
constexpr int tileTextLimit = 80;

bool largeEnough(const QRectF& frame)
{
    return frame.width() >= minimumTileWidth && frame.height() >= minimumTileHeight;
}

} // namespace

std::vector<AI::App> meetBrowsers()
{
    return {meetingAppNamed(QStringLiteral("Firefox")), meetingAppNamed(QStringLiteral("Google Chrome"))};
}

std::vector<LocatedTile> locateTiles(AccessibilityTree& tree, const std::vector<AI::App>& apps, const QString& titleHint)
{
    const QLocale locale = QLocale::system();
    const QString hint = locale.toLower(titleHint);
    for (const AI::App& app : apps) {
        // Holding the application also asks applications to publish their full trees.
        const auto application = AI::applicationElement(tree, app);
        if (!application)
            continue;
        for (const AI::Element& window : AI::windows(tree, application->element)) {
            const auto title = AI::stringAttribute(tree, AI::TextAttribute::title, window);
            if (!title || !locale.toLower(*title).contains(hint))
                continue;
            const auto windowFrame = AI::frame(tree, window);
            if (!windowFrame)
                continue;
            const auto content = mainContent(tree, window, *windowFrame);
            if (!content)
                continue;
            std::vector<LocatedTile> found = tiles(tree, *content);
            for (LocatedTile& tile : found)
                tile.windowFrame = *windowFrame;
            if (!found.empty())
                return found;
        }
    }
    return {};
}

std::optional<AI::Element> mainContent(AccessibilityTree& tree, const AI::Element& window, const QRectF& windowFrame)
{
    for (const auto& [fx, fy] : probePoints) {
        const QPointF point(windowFrame.x() + fx * windowFrame.width(), windowFrame.y() + fy * windowFrame.height());
        std::optional<AI::Element> current = AI::elementAt(tree, window, point);
        for (int looked = 0; current && looked < ancestorLimit; ++looked) {
            if (AI::hasRole(tree, *current, AI::Role::mainLandmark))
                return current;
            if (AI::hasRole(tree, *current, AI::Role::window))
                break;
            current = AI::parent(tree, *current);
        }
    }
    return std::nullopt;
}

std::vector<LocatedTile> tiles(AccessibilityTree& tree, const AI::Element& content)
{
    std::vector<LocatedTile> result;
    for (const AI::Element& child : AI::children(tree, content)) {
        const auto childFrame = AI::frame(tree, child);
        if (!childFrame || !largeEnough(*childFrame))
            continue;
        std::vector<std::pair<AI::Element, QRectF>> candidates;
        for (const AI::Element& part : AI::children(tree, child))
            if (const auto partFrame = AI::frame(tree, part); partFrame && largeEnough(*partFrame))
                candidates.emplace_back(part, *partFrame);
        if (candidates.size() < 2)
            candidates = {{child, *childFrame}};
        for (const auto& [tile, frame] : candidates) {
            QStringList texts;
            int count = 0;
            AI::collectText(tree, tile, 0, count, tileTextLimit, texts);
            if (showsPresentation(texts)) {
                presenting.store(true);
                continue;
            }
            const auto name = participantName(texts);
            if (!name)
                continue;
            LocatedTile located{*name, frame, std::nullopt};
            if (std::find(result.begin(), result.end(), located) == result.end())
                result.push_back(std::move(located));
        }
    }
    return result;
}

bool showsPresentation(const QStringList& texts)
{
    return std::any_of(texts.begin(), texts.end(), [](const QString& text) { return isPresentationNotice(text); });
}

} // namespace MeetTileLocator
