#pragma once
// An accessibility tree described in JSON, for tests of what reads trees. It speaks the bus's
// vocabulary, as the real tree does:
//   {"apps": [{"pid": 42, "quitAfter": n, "children": [node…]}], "trusted": false (the bus does not answer)}
// The children of an app are its top-level elements (give windows the role "frame"). A node:
//   {"role", "name", "description", "attributes": {"class": "…", "xml-roles": "…", "id": "…"},
//    "extents": [x, y, w, h], "text", "value", "actions": [names], "children": [node…],
//    "key": "k" (names the node), "same": "k" (this child is the node named k, e.g. to make a cycle),
//    "unanswered": true (every request to it fails, as a time-out would)}
// An app with "quitAfter" n answers its first n requests, then none (it quit).
// A node's parent is the node that lists it first. The child at a point is the first child whose
// extents hold the point; a node without extents has no Component interface to ask.

#include "nalto/speakers/accessibility_tree.h"

#include <QJsonObject>

#include <map>
#include <vector>

class JsonAccessibilityTree final : public AccessibilityTree {
public:
    explicit JsonAccessibilityTree(const QJsonObject& description);

    // Requests sent so far, in all and to unanswered elements.
    int requests() const { return m_requests; }
    int unansweredRequests() const { return m_unansweredRequests; }
    // The handle of a node named with "key".
    Element element(const QString& key) const;
    // Sets an object attribute of the node named `key` (call it while no other thread reads the tree).
    void setAttribute(const QString& key, const QString& name, const QString& value);

    bool trusted() override { return m_trusted; }
    Hold publishFullTrees() override { return {}; }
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
    std::optional<Element> parent(const Element& element) override;
    std::optional<Element> childAtPoint(const Element& element, QPointF point) override;

private:
    struct Node {
        int app = 0;
        QJsonObject data;
        std::vector<int> children;
        bool unanswered = false;
        int parent = -1;
    };
    struct App {
        int pid = 0;
        int quitAfter = -1;
        int answered = 0;
        int root = 0; // the node standing for the application
    };

    int add(int app, const QJsonObject& data);
    // The node a request goes to, or none when it goes unanswered (and is counted).
    const Node* ask(const Element& element);
    static std::optional<QRectF> extentsOf(const Node& node);
    // `read` of the node a request goes to; nothing when it goes unanswered.
    template <typename F>
    auto answer(const Element& element, F read) -> decltype(read(nullptr));
    Element handle(int index) const;

    std::vector<Node> m_nodes;
    std::vector<App> m_apps;
    std::map<QString, int> m_keys;
    std::vector<std::pair<int, QString>> m_sameAs; // (parent, key) links resolved after parsing
    bool m_trusted = true;
    int m_requests = 0;
    int m_unansweredRequests = 0;
};
