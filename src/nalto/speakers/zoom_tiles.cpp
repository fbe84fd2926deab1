#include "nalto/speakers/zoom_tiles.h"

#include <QSet>

namespace AI = AccessibilityInspector;

namespace ZoomTiles {

void walkWindows(AccessibilityTree& tree, const AI::Element& application, bool withWindowFrames, const Visit& visit)
{
    QSet<AI::Element> seen;
    for (const AI::Element& window : AI::windows(tree, application)) {
        const std::optional<QRectF> windowFrame = withWindowFrames ? AI::frame(tree, window) : std::nullopt;
        int count = 0;
        std::function<void(const AI::Element&, int)> enter = [&](const AI::Element& element, int depth) {
            if (depth > maximumDepth || count >= elementsPerWindow || seen.contains(element))
                return;
            seen.insert(element);
            ++count;
            if (!visit(element, windowFrame))
                return;
            for (const AI::Element& child : AI::children(tree, element))
                enter(child, depth + 1);
        };
        enter(window, 0);
    }
}

namespace {

bool isTabGroup(AccessibilityTree& tree, const AI::Element& element)
{
    return AI::hasRole(tree, element, AI::Role::tabGroup);
}

} // namespace

std::vector<LocatedTile> locateTiles(AccessibilityTree& tree, const AI::App& zoom)
{
    const auto application = AI::applicationElement(tree, zoom);
    if (!application)
        return {};
    std::vector<LocatedTile> tiles;
    walkWindows(tree, application->element, true, [&](const AI::Element& element, const std::optional<QRectF>& windowFrame) {
        if (!isTabGroup(tree, element))
            return true;
        const auto description = AI::stringAttribute(tree, AI::TextAttribute::description, element);
        const auto tile = description ? ZoomTileParser::tile(*description) : std::nullopt;
        const auto frame = tile ? AI::frame(tree, element) : std::nullopt;
        if (!frame)
            return true;
        tiles.push_back({tile->name, *frame, windowFrame});
        return false;
    });
    return tiles;
}

std::vector<ZoomTileParser::Tile> readTiles(AccessibilityTree& tree, const AI::App& zoom)
{
    const auto application = AI::applicationElement(tree, zoom);
    if (!application)
        return {};
    QStringList descriptions;
    walkWindows(tree, application->element, false, [&](const AI::Element& element, const std::optional<QRectF>&) {
        if (!isTabGroup(tree, element))
            return true;
        const auto description = AI::stringAttribute(tree, AI::TextAttribute::description, element);
        if (!description)
            return true;
        descriptions << *description;
        return false;
    });
    std::vector<ZoomTileParser::Tile> tiles;
    for (const QString& description : descriptions)
        if (auto tile = ZoomTileParser::tile(description))
            tiles.push_back(std::move(*tile));
    return tiles;
}

} // namespace ZoomTiles
