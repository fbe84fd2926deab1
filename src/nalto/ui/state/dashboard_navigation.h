#pragma once
// Where the dashboard's detail pane is, and the way back and forward through what it showed: the
// selection (a meeting, Today or the Dictionary) and the back and forward stacks its changes leave.
// Part of the dashboard's state (DashboardState::navigation()); main thread. Each observed field has a
// change signal that fires only when the value really changes.

#include <QObject>
#include <QUuid>

#include <optional>
#include <vector>

namespace nalto::ui {

// What the detail pane shows. No selection at all counts as Today everywhere in the history.
struct Destination {
    enum class Kind { today, session, dictionary };
    Kind kind = Kind::today;
    QUuid session; // the meeting's id; only for Kind::session

    static Destination today() { return {}; }
    static Destination meeting(const QUuid& id) { return {Kind::session, id}; }
    static Destination dictionary() { return {Kind::dictionary, {}}; }
    bool isMeeting(const QUuid& id) const { return kind == Kind::session && session == id; }
    bool operator==(const Destination&) const = default;
};
std::size_t qHash(const Destination& destination, std::size_t seed = 0);

// Where a selection change came from. The meeting list says when the up or down arrow key moved it;
// every other writer sets the selection plainly.
enum class SelectionSource { other, arrowKey };

class DashboardNavigation : public QObject {
    Q_OBJECT
public:
    // The most destinations the back stack keeps; the oldest go first.
    static constexpr qsizetype historyLimit = 50;

    explicit DashboardNavigation(QObject* parent = nullptr);

    const std::optional<Destination>& selection() const { return m_selection; }
    // Stores the value (signalling only a change), then always runs the history step.
    void setSelection(const std::optional<Destination>& selection, SelectionSource source = SelectionSource::other);
    bool isShowingToday() const;
    const std::vector<Destination>& backStack() const { return m_backStack; }
    const std::vector<Destination>& forwardStack() const { return m_forwardStack; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    void goBack();
    void goForward();
    // Takes a deleted meeting out of the history; the caller clears the selection first when it shows it.
    void forget(const QUuid& meeting);

signals:
    void selectionChanged();
    void canGoBackChanged();
    void canGoForwardChanged();

private:
    void recordHistory(const std::optional<Destination>& old, SelectionSource source);
    void moveThroughHistory(std::vector<Destination>& from, std::vector<Destination>& to);
    void refreshHistoryFlags();

    std::optional<Destination> m_selection;
    std::vector<Destination> m_backStack;
    std::vector<Destination> m_forwardStack;
    bool m_movingThroughHistory = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
};

} // namespace nalto::ui
