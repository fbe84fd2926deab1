#pragma once
// Stateless reads of another application's windows through an AccessibilityTree: the running
// meeting app, its attributes as plain values, one element as a report line, the texts of a
// subtree, and three text reports of a whole tree for the developer self-tests. The readers call
// them from their own worker threads, never the main thread.
//
// The readers ask for a handful of attributes by name; one table maps each to what the
// accessibility bus offers:
//   role → the role name              title → the name            description → the description
//   subrole → attribute "xml-roles"   identifier → attribute "id"
//   value → the Text interface's text, else the Value interface's number
//   class list → attribute "class" split at white space
//   children → the children           windows → the application's frame, window and dialog children
//   frame → the extents in screen coordinates
//   help → nothing: the bus library in use offers no help text
// Reports print the bus's own role names.

#include "nalto/speakers/accessibility_tree.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace AccessibilityInspector {

using Element = AccessibilityElement;

// The attributes read as text, and those read as elements.
enum class TextAttribute { role, title, description, value, subrole, identifier, help };
enum class ElementsAttribute { children, windows };

// A running app to read: the identifier the reports print for it ("zoom") and the test a process
// must pass to be it (in the app: its process identity matches the app's MeetingApp row).
struct App {
    QString identifier;
    std::function<bool(int pid)> owns;
};

// The held application element. While it lives, applications are asked to publish their full trees.
struct Application {
    Element element;
    AccessibilityTree::Hold publishing;
};

// The roles the readers test, each standing for the bus roles that play it.
enum class Role {
    window,       // frame, window, dialog
    tabGroup,     // page tab list
    staticText,   // label, static
    mainLandmark, // landmark whose "xml-roles" is "main"
};
bool hasRole(AccessibilityTree& tree, const Element& element, Role role);
bool isRoleName(const QString& roleName, Role role);

// The first running application that `app` owns (by the process behind it), asking applications to
// publish their full trees first; nothing when none runs. Applications join the bus a moment after
// that request, so when this call made it, the search goes on for up to one request time-out.
std::optional<Application> applicationElement(AccessibilityTree& tree, const App& app);
// The same under a hold the caller took (and keeps for a whole run of reads): the search waits for
// applications to join only when that hold switched the trees on.
std::optional<Application> applicationElement(AccessibilityTree& tree, const App& app,
                                              AccessibilityTree::Hold publishing);

// An attribute as text: a text directly, a number in its shortest standard form; nothing for other
// kinds, a missing attribute and any failure.
std::optional<QString> stringAttribute(AccessibilityTree& tree, TextAttribute attribute, const Element& element);
// Position and size, only when both are read and the width and height are above 0.
std::optional<QRectF> frame(AccessibilityTree& tree, const Element& element);
// The web class names; empty when there are none or they cannot be read.
QStringList classList(AccessibilityTree& tree, const Element& element);
// The same of object attributes already read (nothing: not read).
QStringList classList(const std::optional<QHash<QString, QString>>& attributes);
// The children or the windows as elements; empty for a failure or none.
std::vector<Element> arrayAttribute(AccessibilityTree& tree, ElementsAttribute attribute, const Element& element);
std::vector<Element> children(AccessibilityTree& tree, const Element& element);
std::vector<Element> windows(AccessibilityTree& tree, const Element& application);
// The parent; nothing when there is none or it cannot be read.
std::optional<Element> parent(AccessibilityTree& tree, const Element& element);
// The deepest element at a point in screen coordinates below `window`: the window is asked for the
// element there, and each answer in turn, for as long as one names a further element (at most 64
// levels); nothing when the window names none or cannot be asked.
std::optional<Element> elementAt(AccessibilityTree& tree, const Element& window, QPointF point);

// One element as read for the reports.
struct Node {
    int64_t depth = 0; // from the window the walk started at (0)
    QString role;      // "?" when it has none
    std::optional<QString> subrole;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> value;
    std::optional<QString> identifier;
    std::optional<QString> help;
    std::optional<QRectF> frame;
    QStringList classes;

    static Node read(AccessibilityTree& tree, const Element& element, int64_t depth);

    // Two spaces per level, then the role, "@x,y wxh" (whole numbers, cut toward zero), "/subrole"
    // (also when empty), id=, title="", desc="", value="" (its first 80 characters), help="" and
    // class="" when present and not empty. Nothing inside the quotes is escaped.
    QString line() const;
};

// Appends the titles, descriptions and values of the element and its subtree, each text once, in
// walk order. Enters an element only while `count` is below `limit` and the depth below 12; there is
// no visited set.
void collectText(AccessibilityTree& tree, const Element& element, int depth, int& count, int limit, QStringList& into);

// The reports.

// Every property and object attribute of the element, sorted by name, as "name = value", then its
// actions. The bus has no parameterised attributes, so no "parameterized:" line is ever written.
QStringList attributeLines(AccessibilityTree& tree, const Element& element);

// One line per element of every window. `isSpeakingMarker` is the huddle parser's class test.
QStringList dump(AccessibilityTree& tree, const App& app, int maxNodes, int maxDepth,
                 const std::function<bool(const QString& className)>& isSpeakingMarker = {});

struct RoleText {
    QString role;
    QString text;
    bool operator==(const RoleText&) const = default;
};
// The titles, descriptions and values of the tree, joined per element with " | ".
std::vector<RoleText> texts(AccessibilityTree& tree, const App& app, int maxNodes);

// Every element whose role is in `roles`, with its attributes and its children's.
QStringList describeRoles(AccessibilityTree& tree, const QSet<QString>& roles, const App& app);

} // namespace AccessibilityInspector
