#pragma once
// Our one door to the accessibility bus (AT-SPI 2), through which other applications publish the
// elements of their windows. Nothing outside src/platform/accessibility includes libatspi.
//
// The library is not thread-safe: every call here holds one process-wide lock. Each read is a request
// to another application that may be slow or never answer, so none may run on the main thread, and
// every request gives up after `requestTimeoutMs`: an application that hangs costs one slow read that
// comes back missing, never a stalled caller.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform::accessibility {

// How long one request waits for its answer.
constexpr int requestTimeoutMs = 1500;

// One element of another application (an application, a window or a control): a value handle of our
// own. Its identity is the application's bus name and the element's object path; a copy keeps the
// library's object alive. Handles made from a name and a path alone (fakes, tests) have no object.
class Element {
public:
    struct Object; // the library's object, known only to this layer

    Element() = default;
    Element(QString busName, QString path) : m_bus(std::move(busName)), m_path(std::move(path)) {}

    const QString& busName() const { return m_bus; }
    const QString& path() const { return m_path; }
    bool isNull() const { return m_bus.isEmpty() && m_path.isEmpty(); }

    friend bool operator==(const Element& a, const Element& b) { return a.m_bus == b.m_bus && a.m_path == b.m_path; }

private:
    friend class A11yAccess;
    QString m_bus;
    QString m_path;
    std::shared_ptr<Object> m_object;
};

inline size_t qHash(const Element& e, size_t seed = 0)
{
    return qHashMulti(seed, e.busName(), e.path());
}

// The object attributes and the children of one element, read together (see
// A11y::attributesAndChildren).
struct AttributesAndChildren {
    std::optional<QHash<QString, QString>> attributes;
    std::optional<std::vector<Element>> children;
};

// Whole pixels, as the bus carries them.
struct Extents {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The reads. Each gives nothing when the element is gone, does not answer in time, lacks the
// interface the read needs, or the bus cannot be reached.
class A11y {
public:
    // Whether the accessibility bus answers; everything else reads nothing while it does not.
    static bool trusted();
    // Asks the session bus for the accessibility bus's address without waiting for the answer: the
    // bus daemon starts at-spi2-core's launcher for this call where it is installed.
    static void requestBus();

    // The applications registered on the bus, in the registry's order.
    static std::vector<Element> applications();
    // The process id behind an application (as the bus daemon saw it connect).
    static std::optional<int> processId(const Element& application);

    static std::optional<QString> name(const Element& element);
    static std::optional<QString> description(const Element& element);
    // The bus's own role name ("push button", "page tab list", …).
    static std::optional<QString> roleName(const Element& element);
    // Which of these states the element is in, by the bus's names: "expandable", "expanded",
    // "collapsed", "selectable", "selected", "enabled", "checked", and "default" (the button Return presses).
    static std::optional<QStringList> states(const Element& element);
    // The object attributes ("class", "id", "xml-roles", "toolkit", …).
    static std::optional<QHash<QString, QString>> attributes(const Element& element);
    // The frame in screen coordinates. Native Wayland clients know no screen position: there the
    // application reports frames relative to its window, and the window at 0,0.
    static std::optional<Extents> extents(const Element& element);
    // The whole text of an element with the Text interface.
    static std::optional<QString> text(const Element& element);
    // The current number of an element with the Value interface.
    static std::optional<double> value(const Element& element);
    // The names of the interfaces the element implements ("Accessible", "Component", "Text", …).
    static std::optional<QStringList> interfaces(const Element& element);
    // The names of the element's actions; empty without the Action interface.
    static std::optional<QStringList> actions(const Element& element);
    static std::optional<std::vector<Element>> children(const Element& element);
    // attributes() and children() of many elements at once: every request goes out before the first
    // answer is awaited, so that an application answers them back to back instead of one round trip
    // after another, and one that hangs costs one time-out for all of them. The children come as
    // handles whose library object is asked of their parent when a read first needs it.
    static std::vector<AttributesAndChildren> attributesAndChildren(const std::vector<Element>& elements);
    // The element's parent; a null handle when it has none (the desktop, or an element taken out
    // of its tree). An application's windows have the application as their parent.
    static std::optional<Element> parent(const Element& element);
    // Asks the element's Component interface which of its children lies at a point in screen
    // coordinates: a null handle when none does. Applications answer with a direct child or with
    // a deeper descendant, as their toolkit does.
    static std::optional<Element> childAtPoint(const Element& element, int x, int y);
};

// Asks applications to publish their full trees, through the bus's "IsEnabled" status, for as long
// as a hold lives, and only when it was off; the last hold to go switches it back off. The status a
// screen reader sets ("ScreenReaderEnabled") is never touched. Applications join the bus a moment
// after the switch, so a hold that switched it on says so.
class TreeSwitch {
public:
    struct Hold {
        std::shared_ptr<const void> keep;
        bool turnedOn = false;
    };
    static Hold hold();
    // The bus's current "IsEnabled"; nothing when it cannot be read.
    static std::optional<bool> isEnabled();
};

} // namespace platform::accessibility
