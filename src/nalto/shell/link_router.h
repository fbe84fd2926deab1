#pragma once
// Where the app's own links go. The desktop opens a "nalto:" link by running `nalto <link>`, which
// hands it to the running app (SingleInstance); links also come on the app's own command line. The
// hosts "signin", "link" and "reauth" end a browser sign-in and go to the waiting authenticator;
// every other link is a meeting link. A sign-in link with no sign-in waiting is dropped. No log line
// ever holds a link or its values: a sign-in link carries one-time secrets.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class LinkRouter {
public:
    // Gives a sign-in link to the waiting sign-in; false when none waits.
    using SignInHandler = std::function<bool(const QString& link)>;
    using MeetingLinkHandler = std::function<void(const QUrl& link)>;

    // Every argument of one launch that is no option and no sign-in link, in order: the app's meeting
    // links and anything else a launcher handed over, so the receiver can judge the batch as a whole.
    using LinkBatchHandler = std::function<void(const QList<QUrl>& links)>;

    LinkRouter(SignInHandler signIn, MeetingLinkHandler meetingLink, const QLoggingCategory& log);
    LinkRouter(SignInHandler signIn, LinkBatchHandler links, const QLoggingCategory& log);

    // Routes every argument that is a link on the app's scheme; other arguments are left alone.
    void route(const QStringList& arguments) const;
    // Whether the text is a link on the app's scheme (any letter case).
    static bool isAppLink(const QString& text);
    // Whether the link ends a browser sign-in.
    static bool isSignInLink(const QString& link);

private:
    SignInHandler m_signIn;
    MeetingLinkHandler m_meetingLink;
    LinkBatchHandler m_links;
    const QLoggingCategory& m_log;
};
