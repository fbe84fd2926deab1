#pragma once
// What the accessibility inspector reads other applications through: the accessibility bus's own
// vocabulary (names, descriptions, role names, object attributes, extents, the Text and Value
// interfaces, children). `AtspiTree` reads the real bus; tests read a tree described in JSON.
// Every read gives nothing when it fails: an element that is gone or an application that does not
// answer in time reads as missing.

#include "platform/accessibility/a11y.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

using AccessibilityElement = platform::accessibility::Element;
using AccessibilityAttributesAndChildren = platform::accessibility::AttributesAndChildren;

class AccessibilityTree {
public:
    using Element = AccessibilityElement;
    using AttributesAndChildren = AccessibilityAttributesAndChildren;
    using Hold = platform::accessibility::TreeSwitch::Hold;

    virtual ~AccessibilityTree() = default;

    // Whether the accessibility bus answers; nothing else reads anything while it does not.
    virtual bool trusted() = 0;
    // Asks applications to publish their full trees while the hold lives.
    virtual Hold publishFullTrees() = 0;
    virtual std::vector<Element> applications() = 0;
    virtual std::optional<int> processId(const Element& application) = 0;

    virtual std::optional<QString> name(const Element& element) = 0;
    virtual std::optional<QString> description(const Element& element) = 0;
    virtual std::optional<QString> roleName(const Element& element) = 0;
    virtual std::optional<QHash<QString, QString>> attributes(const Element& element) = 0;
    // The frame in screen coordinates (see platform::accessibility::A11y::extents).
    virtual std::optional<QRectF> extents(const Element& element) = 0;
    virtual std::optional<QString> text(const Element& element) = 0;
    virtual std::optional<double> value(const Element& element) = 0;
    virtual std::optional<QStringList> interfaces(const Element& element) = 0;
    virtual std::optional<QStringList> actions(const Element& element) = 0;
    virtual std::optional<std::vector<Element>> children(const Element& element) = 0;
    // attributes() and children() of each element, in their order. The bus asks for all of them before
    // it awaits the first answer; a tree without such a way reads them one after another.
    virtual std::vector<AttributesAndChildren> attributesAndChildren(const std::vector<Element>& elements);
    // The parent; a null handle when there is none.
    virtual std::optional<Element> parent(const Element& element) = 0;
    // The child (or deeper descendant) at a point in screen coordinates; a null handle when none.
    virtual std::optional<Element> childAtPoint(const Element& element, QPointF point) = 0;

protected:
    AccessibilityTree() = default;
    AccessibilityTree(const AccessibilityTree&) = default;
    AccessibilityTree& operator=(const AccessibilityTree&) = default;
};

// The accessibility bus itself (platform/accessibility). Its reads hold the layer's lock and wait
// at most the layer's time-out; never call them on the main thread.
class AtspiTree final : public AccessibilityTree {
public:
    bool trusted() override;
    Hold publishFullTrees() override;
    std::vector<Element> applications() override;
    std::optional<int> processId(const Element& application) override;
    std::optional<QString> name(const Element& element) override;
    std::optional<QString> description(const Element& element) override;
    std::optional<QString> roleName(const Element& element) override;
    std::optional<QHash<QString, QString>> attributes(const Element& element) override;
    std::optional<QRectF> extents(const Element& element) override;
    std::optional<QString> text(const Element& element) override;
    std::optional<double> value(const Element& element) override;
    std::optional<QStringList> interfaces(const Element& element) override;
    std::optional<QStringList> actions(const Element& element) override;
    std::optional<std::vector<Element>> children(const Element& element) override;
    std::vector<AttributesAndChildren> attributesAndChildren(const std::vector<Element>& elements) override;
    std::optional<Element> parent(const Element& element) override;
    std::optional<Element> childAtPoint(const Element& element, QPointF point) override;
};
