#pragma once
// The accessibility fixture program (tests/support/atspi_tree_fixture.cpp) run as a stand-in app:
// copied under the name of the app it plays ("zoom"), so that its process identity is that app's,
// and showing the window a JSON tree describes. The process ends with the object.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

class FixtureApp {
public:
    FixtureApp(const QString& name, const QJsonObject& tree);
    ~FixtureApp();
    FixtureApp(const FixtureApp&) = delete;
    FixtureApp& operator=(const FixtureApp&) = delete;

    // Returns once the app took the command in.
    void send(const QByteArray& command);
    // Returns once a client has read `what` ("name", "description" or "role") of an element marked
    // "reportReads"; false when none did within the time.
    bool waitForRead(const QByteArray& what, int milliseconds = 30000);
    // The same in two steps, for a read that a client starts after the report is armed: "report-read"
    // sent with send(), then this waits for the "read" line.
    bool waitForReport(int milliseconds = 30000);
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// A fixture node: {"kind", "name", "x", "y", "width", "height"}.
QJsonObject fixtureNode(const char* kind, const QString& name, int x, int y, int width, int height);
