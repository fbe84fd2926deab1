#include "json_accessibility_tree.h"

#include <QJsonArray>

JsonAccessibilityTree::JsonAccessibilityTree(const QJsonObject& description)
    : m_trusted(description.value("trusted").toBool(true))
{
    for (const QJsonValue& appValue : description.value("apps").toArray()) {
        const QJsonObject app = appValue.toObject();
        const int index = static_cast<int>(m_apps.size());
        m_apps.push_back({app.value("pid").toInt(), app.value("quitAfter").toInt(-1), 0, 0});
        QJsonObject root{{"role", "application"}, {"children", app.value("children")}};
        m_apps[static_cast<size_t>(index)].root = add(index, root);
    }
    for (const auto& [parent, key] : m_sameAs)
        m_nodes[static_cast<size_t>(parent)].children.push_back(m_keys.at(key));
    for (size_t index = 0; index < m_nodes.size(); ++index)
        for (int child : m_nodes[index].children)
            if (m_nodes[static_cast<size_t>(child)].parent < 0)
                m_nodes[static_cast<size_t>(child)].parent = static_cast<int>(index);
}

int JsonAccessibilityTree::add(int app, const QJsonObject& data)
{
    const int index = static_cast<int>(m_nodes.size());
    m_nodes.push_back({app, data, {}, data.value("unanswered").toBool()});
    if (data.contains("key"))
        m_keys[data.value("key").toString()] = index;
    for (const QJsonValue& childValue : data.value("children").toArray()) {
        const QJsonObject child = childValue.toObject();
        if (child.contains("same")) {
            m_sameAs.emplace_back(index, child.value("same").toString());
            continue;
        }
        const int childIndex = add(app, child);
        m_nodes[static_cast<size_t>(index)].children.push_back(childIndex);
    }
    return index;
}

AccessibilityTree::Element JsonAccessibilityTree::handle(int index) const
{
    return Element(QStringLiteral(":fake.%1").arg(m_nodes[static_cast<size_t>(index)].app),
                   QStringLiteral("/node/%1").arg(index));
}

AccessibilityTree::Element JsonAccessibilityTree::element(const QString& key) const
{
    return handle(m_keys.at(key));
}

void JsonAccessibilityTree::setAttribute(const QString& key, const QString& name, const QString& value)
{
    QJsonObject& data = m_nodes[static_cast<size_t>(m_keys.at(key))].data;
    QJsonObject attributes = data.value("attributes").toObject();
    attributes.insert(name, value);
    data.insert("attributes", attributes);
}

const JsonAccessibilityTree::Node* JsonAccessibilityTree::ask(const Element& element)
{
    ++m_requests;
    bool ok = false;
    const int index = element.path().section(u'/', 2).toInt(&ok);
    if (!ok || index < 0 || static_cast<size_t>(index) >= m_nodes.size())
        return nullptr;
    const Node& node = m_nodes[static_cast<size_t>(index)];
    App& app = m_apps[static_cast<size_t>(node.app)];
    if (app.quitAfter >= 0 && app.answered >= app.quitAfter)
        return nullptr;
    if (node.unanswered) {
        ++m_unansweredRequests;
        return nullptr;
    }
    ++app.answered;
    return &node;
}

std::vector<AccessibilityTree::Element> JsonAccessibilityTree::applications()
{
    std::vector<Element> result;
    for (const App& app : m_apps)
        result.push_back(handle(app.root));
    return result;
}

std::optional<int> JsonAccessibilityTree::processId(const Element& application)
{
    // The bus daemon answers this one, not the application.
    for (const App& app : m_apps)
        if (handle(app.root) == application)
            return app.pid;
    return std::nullopt;
}

namespace {

std::optional<QString> textField(const QJsonObject& data, const char* key)
{
    if (!data.contains(QLatin1String(key)))
        return std::nullopt;
    return data.value(QLatin1String(key)).toString();
}

} // namespace

template <typename F>
auto JsonAccessibilityTree::answer(const Element& element, F read) -> decltype(read(nullptr))
{
    const Node* node = ask(element);
    if (!node)
        return std::nullopt;
    return read(node);
}

std::optional<QString> JsonAccessibilityTree::name(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QString> {
        return node->data.value("name").toString();
    });
}

std::optional<QString> JsonAccessibilityTree::description(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QString> {
        return node->data.value("description").toString();
    });
}

std::optional<QString> JsonAccessibilityTree::roleName(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QString> {
        return node->data.value("role").toString(QStringLiteral("unknown"));
    });
}

std::optional<QHash<QString, QString>> JsonAccessibilityTree::attributes(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QHash<QString, QString>> {
        QHash<QString, QString> result;
        const QJsonObject attributes = node->data.value("attributes").toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            result.insert(it.key(), it.value().toString());
        return result;
    });
}

std::optional<QRectF> JsonAccessibilityTree::extentsOf(const Node& node)
{
    if (!node.data.contains("extents"))
        return std::nullopt;
    const QJsonArray e = node.data.value("extents").toArray();
    return QRectF(e.at(0).toDouble(), e.at(1).toDouble(), e.at(2).toDouble(), e.at(3).toDouble());
}

std::optional<QRectF> JsonAccessibilityTree::extents(const Element& element)
{
    const Node* node = ask(element);
    if (!node)
        return std::nullopt;
    return extentsOf(*node);
}

std::optional<QString> JsonAccessibilityTree::text(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QString> {
        return textField(node->data, "text");
    });
}

std::optional<double> JsonAccessibilityTree::value(const Element& element)
{
    const Node* node = ask(element);
    if (!node || !node->data.contains("value"))
        return std::nullopt;
    return node->data.value("value").toDouble();
}

std::optional<QStringList> JsonAccessibilityTree::interfaces(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QStringList> {
        QStringList result{QStringLiteral("Accessible")};
        if (node->data.contains("actions"))
            result << QStringLiteral("Action");
        if (node->data.contains("extents"))
            result << QStringLiteral("Component");
        if (node->data.contains("text"))
            result << QStringLiteral("Text");
        if (node->data.contains("value"))
            result << QStringLiteral("Value");
        return result;
    });
}

std::optional<QStringList> JsonAccessibilityTree::actions(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<QStringList> {
        QStringList result;
        for (const QJsonValue& v : node->data.value("actions").toArray())
            result << v.toString();
        return result;
    });
}

std::optional<std::vector<AccessibilityTree::Element>> JsonAccessibilityTree::children(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<std::vector<AccessibilityTree::Element>> {
        std::vector<Element> result;
        for (int child : node->children)
            result.push_back(handle(child));
        return result;
    });
}

std::optional<AccessibilityTree::Element> JsonAccessibilityTree::parent(const Element& element)
{
    return answer(element, [&](const Node* node) -> std::optional<Element> {
        return node->parent < 0 ? Element() : handle(node->parent);
    });
}

std::optional<AccessibilityTree::Element> JsonAccessibilityTree::childAtPoint(const Element& element, QPointF point)
{
    return answer(element, [&](const Node* node) -> std::optional<Element> {
        if (!extentsOf(*node))
            return std::nullopt;
        for (int child : node->children) {
            const auto frame = extentsOf(m_nodes[static_cast<size_t>(child)]);
            if (frame && frame->contains(point))
                return handle(child);
        }
        return Element();
    });
}
