#pragma once
// Reads this test process's own widgets back over the accessibility bus, as a screen reader meets
// them: Qt's bridge publishes the tree, and the reads run on a worker thread while the event loop
// answers them. Call `publishOwnTree()` before the bus starts (before NALTO_NEED_SERVICE(atspi())):
// Qt decides whether to publish when the bus appears.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QObject;

namespace testsupport {

struct BusElement {
    QString role; // the bus's role name: "push button", "label", "text", …
    QString name;
    QStringList states = {}; // among "expandable", "expanded", "collapsed", "selectable", "selected",
                             // "enabled", "checked", "default" (the button Return presses)
    QString description = {}; // the hint a screen reader speaks after the name (whole-tree reads only)
    QStringList actions = {}; // the names of the element's actions (whole-tree reads only)
    bool operator==(const BusElement&) const = default;
};

void publishOwnTree();

// Every element of this process's shown windows, depth first; none when the process is not on the
// bus within the time.
std::optional<std::vector<BusElement>> ownBusTree(int timeoutMs = 20000);

// Every element under the object's own element (that one first), depth first, read by its object path
// as a screen reader reads what a focus event named. Pop-up windows are no children of the
// application on the bus, so only this read reaches them. None when the object is not on the bus
// within the time. Call on the main thread, with the object shown.
std::optional<std::vector<BusElement>> ownBusSubtree(QObject* root, int timeoutMs = 20000);

// The names of the elements with the role.
QStringList busNames(const std::vector<BusElement>& tree, const QString& role);

} // namespace testsupport
