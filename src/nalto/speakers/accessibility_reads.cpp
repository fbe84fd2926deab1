#include "nalto/speakers/accessibility_reads.h"

#include "brisko/core/text_sanitizer.h"
#include "platform/accessibility/a11y.h"

#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace AccessibilityInspector {

namespace {

const QString unknownRole = QStringLiteral("?");

// The whole-number part, cut toward zero; "?" where there is none (not finite, or beyond 64 bits).
QString whole(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return unknownRole;
    return QString::number(static_cast<qint64>(std::trunc(v)));
}

QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> objectAttribute(AccessibilityTree& tree, const Element& element, const QString& name)
{
    const auto attributes = tree.attributes(element);
    if (!attributes || !attributes->contains(name))
        return std::nullopt;
    return attributes->value(name);
}

QStringList splitClasses(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::SkipEmptyParts);
}

// The Text interface's text, else the Value interface's number.
std::optional<QString> valueText(AccessibilityTree& tree, const Element& element)
{
    if (auto text = tree.text(element))
        return text;
    if (auto number = tree.value(element))
        return numberText(*number);
    return std::nullopt;
}

const QString xmlRoles = QStringLiteral("xml-roles");
const QString idAttribute = QStringLiteral("id");
const QString classAttribute = QStringLiteral("class");

} // namespace

bool isRoleName(const QString& roleName, Role role)
{
    switch (role) {
    case Role::window:
        return roleName == u"frame" || roleName == u"window" || roleName == u"dialog";
    case Role::tabGroup:
        return roleName == u"page tab list";
    case Role::staticText:
        return roleName == u"label" || roleName == u"static";
    case Role::mainLandmark:
        return roleName == u"landmark";
    }
    return false;
}

bool hasRole(AccessibilityTree& tree, const Element& element, Role role)
{
    const auto name = tree.roleName(element);
    if (!name || !isRoleName(*name, role))
        return false;
    if (role == Role::mainLandmark)
        return splitClasses(objectAttribute(tree, element, xmlRoles).value_or(QString())).contains(u"main");
    return true;
}

std::optional<Application> applicationElement(AccessibilityTree& tree, const App& app)
{
    return applicationElement(tree, app, tree.publishFullTrees());
}

std::optional<Application> applicationElement(AccessibilityTree& tree, const App& app,
                                              AccessibilityTree::Hold publishing)
{
    const auto find = [&]() -> std::optional<Element> {
        for (const Element& candidate : tree.applications()) {
            const auto pid = tree.processId(candidate);
            if (pid && app.owns && app.owns(*pid))
                return candidate;
        }
        return std::nullopt;
    };
    std::optional<Element> found = find();
    if (!found && publishing.turnedOn) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(platform::accessibility::requestTimeoutMs);
        while (!found && Clock::now() < deadline) {
            QThread::msleep(100);
            found = find();
        }
    }
    if (!found)
        return std::nullopt;
    return Application{*found, std::move(publishing)};
}

std::optional<QString> stringAttribute(AccessibilityTree& tree, TextAttribute attribute, const Element& element)
{
    switch (attribute) {
    case TextAttribute::role: return tree.roleName(element);
    case TextAttribute::title: return tree.name(element);
    case TextAttribute::description: return tree.description(element);
    case TextAttribute::value: return valueText(tree, element);
    case TextAttribute::subrole: return objectAttribute(tree, element, xmlRoles);
    case TextAttribute::identifier: return objectAttribute(tree, element, idAttribute);
    case TextAttribute::help: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QRectF> frame(AccessibilityTree& tree, const Element& element)
{
    const auto extents = tree.extents(element);
    if (!extents || !(extents->width() > 0) || !(extents->height() > 0))
        return std::nullopt;
    return extents;
}

QStringList classList(AccessibilityTree& tree, const Element& element)
{
    return classList(tree.attributes(element));
}

QStringList classList(const std::optional<QHash<QString, QString>>& attributes)
{
    return splitClasses(attributes ? attributes->value(classAttribute) : QString());
}

std::vector<Element> arrayAttribute(AccessibilityTree& tree, ElementsAttribute attribute, const Element& element)
{
    std::vector<Element> all = tree.children(element).value_or(std::vector<Element>{});
    if (attribute == ElementsAttribute::children)
        return all;
    std::vector<Element> result;
    for (const Element& child : all)
        if (hasRole(tree, child, Role::window))
            result.push_back(child);
    return result;
}

std::vector<Element> children(AccessibilityTree& tree, const Element& element)
{
    return arrayAttribute(tree, ElementsAttribute::children, element);
}

std::vector<Element> windows(AccessibilityTree& tree, const Element& application)
{
    return arrayAttribute(tree, ElementsAttribute::windows, application);
}

std::optional<Element> parent(AccessibilityTree& tree, const Element& element)
{
    auto up = tree.parent(element);
    if (!up || up->isNull())
        return std::nullopt;
    return up;
}

std::optional<Element> elementAt(AccessibilityTree& tree, const Element& window, QPointF point)
{
    auto hit = tree.childAtPoint(window, point);
    if (!hit || hit->isNull())
        return std::nullopt;
    Element current = *hit;
    // Some toolkits answer with a direct child only: ask on until nothing deeper is named. A bound
    // keeps an application that names an element's ancestor (a cycle) from holding the caller.
    for (int level = 0; level < 64; ++level) {
        const auto deeper = tree.childAtPoint(current, point);
        if (!deeper || deeper->isNull() || *deeper == current)
            break;
        current = *deeper;
    }
    return current;
}

Node Node::read(AccessibilityTree& tree, const Element& element, int64_t depth)
{
    Node node;
    node.depth = depth;
    const auto role = tree.roleName(element);
    // Every live element has a role: one that does not answer it (gone, or its application hangs)
    // is asked nothing more, so a hung application costs one time-out, not one per attribute.
    if (!role) {
        node.role = unknownRole;
        return node;
    }
    node.role = *role;
    if (const auto attributes = tree.attributes(element)) {
        if (attributes->contains(xmlRoles))
            node.subrole = attributes->value(xmlRoles);
        if (attributes->contains(idAttribute))
            node.identifier = attributes->value(idAttribute);
        node.classes = splitClasses(attributes->value(classAttribute));
    }
    node.title = tree.name(element);
    node.description = tree.description(element);
    node.value = valueText(tree, element);
    node.frame = AccessibilityInspector::frame(tree, element);
    return node;
}

QString Node::line() const
{
    QStringList parts{role};
    if (frame)
        parts << QStringLiteral("@%1,%2 %3x%4")
                     .arg(whole(frame->x()), whole(frame->y()), whole(frame->width()), whole(frame->height()));
    if (subrole)
        parts << QStringLiteral("/") + *subrole;
    if (present(identifier))
        parts << QStringLiteral("id=") + *identifier;
    const auto quoted = [&parts](const char* label, const QString& text) {
        parts << QString::fromLatin1(label) + QStringLiteral("=\"") + text + QStringLiteral("\"");
    };
    if (present(title))
        quoted("title", *title);
    if (present(description))
        quoted("desc", *description);
    if (present(value))
        quoted("value", brisko::firstCharacters(*value, 80));
    if (present(help))
        quoted("help", *help);
    if (!classes.isEmpty())
        quoted("class", classes.join(u' '));
    return QString(static_cast<qsizetype>(std::max<int64_t>(depth, 0) * 2), u' ') + parts.join(u' ');
}

void collectText(AccessibilityTree& tree, const Element& element, int depth, int& count, int limit, QStringList& into)
{
    if (count >= limit || depth >= 12)
        return;
    ++count;
    const auto title = tree.name(element);
    // As with a role: an element that does not answer its name is asked nothing more.
    if (!title)
        return;
    for (const auto& text : {title, tree.description(element), valueText(tree, element)})
        if (present(text) && !into.contains(*text))
            into << *text;
    for (const Element& child : children(tree, element))
        collectText(tree, child, depth + 1, count, limit, into);
}

QStringList attributeLines(AccessibilityTree& tree, const Element& element)
{
    const auto interfaces = tree.interfaces(element);
    if (!interfaces)
        return {};
    // Each entry: the name and its value's text, none when it cannot be read.
    std::vector<std::pair<QString, std::optional<QString>>> entries;
    const auto quoted = [](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        return QStringLiteral("\"") + *text + QStringLiteral("\"");
    };
    entries.emplace_back(QStringLiteral("Name"), quoted(tree.name(element)));
    entries.emplace_back(QStringLiteral("Description"), quoted(tree.description(element)));
    entries.emplace_back(QStringLiteral("Role"), quoted(tree.roleName(element)));
    entries.emplace_back(QStringLiteral("Interfaces"), QStringLiteral("[%1 items]").arg(interfaces->size()));
    const auto kids = tree.children(element);
    entries.emplace_back(QStringLiteral("Children"),
                         kids ? std::optional<QString>(QStringLiteral("[%1 items]").arg(kids->size())) : std::nullopt);
    if (interfaces->contains(u"Component")) {
        const auto extents = tree.extents(element);
        entries.emplace_back(QStringLiteral("Position"),
                             extents ? std::optional<QString>(QStringLiteral("(%1, %2)").arg(whole(extents->x()),
                                                                                             whole(extents->y())))
                                     : std::nullopt);
        entries.emplace_back(QStringLiteral("Size"),
                             extents ? std::optional<QString>(QStringLiteral("%1x%2").arg(whole(extents->width()),
                                                                                          whole(extents->height())))
                                     : std::nullopt);
    }
    if (interfaces->contains(u"Text"))
        entries.emplace_back(QStringLiteral("Text"), quoted(tree.text(element)));
    if (interfaces->contains(u"Value")) {
        const auto number = tree.value(element);
        entries.emplace_back(QStringLiteral("Value"), number ? std::optional<QString>(numberText(*number)) : std::nullopt);
    }
    const auto attributes = tree.attributes(element).value_or(QHash<QString, QString>{});
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        entries.emplace_back(it.key(), quoted(it.value()));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList lines;
    for (const auto& [name, text] : entries)
        lines << name + QStringLiteral(" = ") + text.value_or(QStringLiteral("<unreadable>"));
    const QStringList actions = tree.actions(element).value_or(QStringList{});
    if (!actions.isEmpty())
        lines << QStringLiteral("actions: ") + actions.join(QStringLiteral(", "));
    return lines;
}

namespace {

QString notRunning(const App& app)
{
    return app.identifier + QStringLiteral(" is not running");
}

} // namespace

QStringList dump(AccessibilityTree& tree, const App& app, int maxNodes, int maxDepth,
                 const std::function<bool(const QString&)>& isSpeakingMarker)
{
    const auto application = applicationElement(tree, app);
    if (!application)
        return {notRunning(app)};
    const std::vector<Element> windowList = windows(tree, application->element);
    QStringList lines{QStringLiteral("%1: %2 windows").arg(app.identifier).arg(windowList.size())};

    int count = 0;
    bool lost = false;
    QSet<Element> visited;
    std::function<void(const Element&, int)> walk = [&](const Element& element, int depth) {
        if (lost || count >= maxNodes || depth > maxDepth || visited.contains(element))
            return;
        visited.insert(element);
        ++count;
        const Node node = Node::read(tree, element, depth);
        if (node.role == unknownRole && !node.title) {
            lost = true; // the application stopped answering: end with what was read
            return;
        }
        const bool marked = std::any_of(node.classes.cbegin(), node.classes.cend(), [&](const QString& c) {
            return c.contains(QStringLiteral("huddle"), Qt::CaseInsensitive) || (isSpeakingMarker && isSpeakingMarker(c));
        });
        if (depth < 3 || present(node.title) || present(node.description) || present(node.value) ||
            present(node.identifier) || marked)
            lines << node.line();
        for (const Element& child : children(tree, element))
            walk(child, depth + 1);
    };
    for (const Element& window : windowList)
        walk(window, 0);
    if (count >= maxNodes)
        lines << QStringLiteral("… truncated at %1 nodes").arg(maxNodes);
    return lines;
}

std::vector<RoleText> texts(AccessibilityTree& tree, const App& app, int maxNodes)
{
    const auto application = applicationElement(tree, app);
    if (!application)
        return {};
    std::vector<RoleText> result;
    int count = 0;
    bool lost = false;
    QSet<Element> visited;
    std::function<void(const Element&)> walk = [&](const Element& element) {
        if (lost || count >= maxNodes || visited.contains(element))
            return;
        visited.insert(element);
        ++count;
        const auto role = tree.roleName(element);
        if (!role) {
            lost = true;
            return;
        }
        QStringList parts;
        for (const TextAttribute attribute : {TextAttribute::title, TextAttribute::description, TextAttribute::value})
            if (const auto text = stringAttribute(tree, attribute, element); present(text))
                parts << *text;
        if (!parts.isEmpty())
            result.push_back({*role, parts.join(QStringLiteral(" | "))});
        for (const Element& child : children(tree, element))
            walk(child);
    };
    for (const Element& window : windows(tree, application->element))
        walk(window);
    return result;
}

QStringList describeRoles(AccessibilityTree& tree, const QSet<QString>& roles, const App& app)
{
    const auto application = applicationElement(tree, app);
    if (!application)
        return {notRunning(app)};
    QStringList lines;
    bool lost = false;
    QSet<Element> visited;
    const auto indented = [&lines](const QString& indent, const QStringList& attributeLines) {
        for (const QString& line : attributeLines)
            lines << indent + line;
    };
    std::function<void(const Element&, int)> walk = [&](const Element& element, int depth) {
        if (lost || depth > 29 || visited.contains(element))
            return;
        visited.insert(element);
        const auto role = tree.roleName(element);
        if (!role) {
            lost = true;
            return;
        }
        const std::vector<Element> kids = children(tree, element);
        if (roles.contains(*role)) {
            lines << QStringLiteral("== ") + *role + u' ' + tree.description(element).value_or(QString());
            indented(QStringLiteral("   "), attributeLines(tree, element));
            for (const Element& child : kids) {
                lines << QStringLiteral("   -- child ") + tree.roleName(child).value_or(unknownRole);
                indented(QStringLiteral("      "), attributeLines(tree, child));
            }
        }
        for (const Element& child : kids)
            walk(child, depth + 1);
    };
    for (const Element& window : windows(tree, application->element))
        walk(window, 0);
    return lines;
}

} // namespace AccessibilityInspector
