#include "nalto/speakers/accessibility_tree.h"

#include <QtMath>

using platform::accessibility::A11y;
using platform::accessibility::TreeSwitch;

std::vector<AccessibilityTree::AttributesAndChildren>
AccessibilityTree::attributesAndChildren(const std::vector<Element>& elements)
{
    std::vector<AttributesAndChildren> result;
    result.reserve(elements.size());
    for (const Element& element : elements)
        result.push_back({attributes(element), children(element)});
    return result;
}

bool AtspiTree::trusted()
{
    return A11y::trusted();
}

AccessibilityTree::Hold AtspiTree::publishFullTrees()
{
    return TreeSwitch::hold();
}

std::vector<AccessibilityTree::Element> AtspiTree::applications()
{
    return A11y::applications();
}

std::optional<int> AtspiTree::processId(const Element& application)
{
    return A11y::processId(application);
}

std::optional<QString> AtspiTree::name(const Element& element)
{
    return A11y::name(element);
}

std::optional<QString> AtspiTree::description(const Element& element)
{
    return A11y::description(element);
}

std::optional<QString> AtspiTree::roleName(const Element& element)
{
    return A11y::roleName(element);
}

std::optional<QHash<QString, QString>> AtspiTree::attributes(const Element& element)
{
    return A11y::attributes(element);
}

std::optional<QRectF> AtspiTree::extents(const Element& element)
{
    const auto e = A11y::extents(element);
    if (!e)
        return std::nullopt;
    return QRectF(e->x, e->y, e->width, e->height);
}

std::optional<QString> AtspiTree::text(const Element& element)
{
    return A11y::text(element);
}

std::optional<double> AtspiTree::value(const Element& element)
{
    return A11y::value(element);
}

std::optional<QStringList> AtspiTree::interfaces(const Element& element)
{
    return A11y::interfaces(element);
}

std::optional<QStringList> AtspiTree::actions(const Element& element)
{
    return A11y::actions(element);
}

std::optional<std::vector<AccessibilityTree::Element>> AtspiTree::children(const Element& element)
{
    return A11y::children(element);
}

std::vector<AccessibilityTree::AttributesAndChildren>
AtspiTree::attributesAndChildren(const std::vector<Element>& elements)
{
    return A11y::attributesAndChildren(elements);
}

std::optional<AccessibilityTree::Element> AtspiTree::parent(const Element& element)
{
    return A11y::parent(element);
}

std::optional<AccessibilityTree::Element> AtspiTree::childAtPoint(const Element& element, QPointF point)
{
    // The bus carries whole pixels.
    return A11y::childAtPoint(element, qFloor(point.x()), qFloor(point.y()));
}
