#pragma once
// Debian's Chromium showing local HTML files under the test display, publishing its pages on the
// accessibility bus (renderer accessibility forced on). One browser per object: the first file
// starts it, each further file opens in a window of its own in the same browser (a second start
// with the same profile hands its file to the running one). Windows open at 0,0, 1000×700, as an
// app window (no tabs or address bar), titled by their page. The browser may reach nothing but
// local files: every host name fails to resolve. The browser ends with the object.
//
// Needs testsupport::display() and testsupport::atspi(): NALTO_NEED_CHROMIUM() at the top of a test
// asks for both and for the browser (missing: skipped, except in CI, where it fails).

#include "services.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ChromiumWindows {
public:
    ChromiumWindows();
    ~ChromiumWindows();
    ChromiumWindows(const ChromiumWindows&) = delete;
    ChromiumWindows& operator=(const ChromiumWindows&) = delete;

    // The browser's program; empty when it is not installed.
    static QString program();

    // Writes `html` to a file of the test root and opens it; false when the browser did not start.
    bool open(const QString& fileName, const QString& html);
    // Opens the file and waits until `shown` holds (asked every 200 ms); a browser that has not shown
    // it after `timeoutMs` is ended and started afresh, `starts` times in all. False when it never
    // showed, or a browser did not start.
    bool openUntilShown(const QString& fileName, const QString& html, const std::function<bool()>& shown,
                        int timeoutMs, int starts = 2);
    // The last lines the browser wrote to its log, for a test that failed with it.
    QString logTail(int lines = 30) const;

private:
    // Ends the browser; the next file opens in a fresh one, with a fresh profile.
    void endBrowser();

    QString m_profile;
    QString m_pages;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

#define NALTO_NEED_CHROMIUM()                                                                      \
    do {                                                                                           \
        NALTO_NEED_SERVICE(::testsupport::display());                                              \
        NALTO_NEED_SERVICE(::testsupport::atspi());                                                \
        if (ChromiumWindows::program().isEmpty()) {                                                \
            if (::testsupport::inCi())                                                             \
                FAIL() << "chromium is not installed";                                             \
            GTEST_SKIP() << "chromium is not installed";                                           \
        }                                                                                          \
    } while (0)
