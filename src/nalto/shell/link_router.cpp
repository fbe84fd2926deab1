#include "nalto/shell/link_router.h"

namespace {

const QString scheme = QStringLiteral("nalto");

} // namespace

LinkRouter::LinkRouter(SignInHandler signIn, MeetingLinkHandler meetingLink, const QLoggingCategory& log)
    : m_signIn(std::move(signIn)), m_meetingLink(std::move(meetingLink)), m_log(log)
{
}

LinkRouter::LinkRouter(SignInHandler signIn, LinkBatchHandler links, const QLoggingCategory& log)
    : m_signIn(std::move(signIn)), m_links(std::move(links)), m_log(log)
{
}

bool LinkRouter::isAppLink(const QString& text)
{
    return text.startsWith(scheme + u':', Qt::CaseInsensitive);
}

bool LinkRouter::isSignInLink(const QString& link)
{
    // Any letter case here: the sign-in's own check then refuses a host not written exactly.
    const QUrl url(link);
    const QString host = url.host(QUrl::FullyEncoded);
    return host == u"signin" || host == u"link" || host == u"reauth";
}

void LinkRouter::route(const QStringList& arguments) const
{
    QList<QUrl> batch;
    for (const QString& argument : arguments) {
        if (!isAppLink(argument)) {
            if (m_links && !argument.startsWith(u'-'))
                batch << QUrl(argument);
            continue;
        }
        if (isSignInLink(argument)) {
            if (!m_signIn(argument))
                qCInfo(m_log, "A sign-in link arrived while no sign-in was waiting; it was dropped");
            continue;
        }
        if (m_links)
            batch << QUrl(argument);
        else
            m_meetingLink(QUrl(argument));
    }
    if (m_links && !batch.isEmpty())
        m_links(batch);
}
