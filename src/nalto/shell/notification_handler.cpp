#include "nalto/shell/notification_handler.h"

#include "base/log.h"
#include "nalto/ui/tray/menu_bar_texts.h"
#include "nalto/sessions/recording/recording_environment.h"
#include "nalto/system/permission_help.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUuid>

using platform::notifications::Notice;
using platform::notifications::NoticeAction;

NotificationHandler::NotificationHandler(platform::notifications::NotificationCenter& center, Environment environment,
                                         QObject* parent)
    : QObject(parent), m_center(center), m_env(std::move(environment))
{
    connect(&m_center, &platform::notifications::NotificationCenter::responded, this, &NotificationHandler::route);
}

QString NotificationHandler::chatMessage()
{
    return nalto::ui::chatMessage();
}

void NotificationHandler::postRecordingNotice(bool automatic, const std::optional<QString>& appName,
                                              std::function<void(std::optional<QString>)> done)
{
    Notice notice;
    notice.identifier = QString::fromLatin1(recordingNoticeID);
    notice.category = QString::fromLatin1(recordingCategory);
    notice.title = RecordingNotice::title(automatic, appName);
    notice.body = RecordingNotice::body();
    notice.actions = {NoticeAction{QStringLiteral("default"), QString()},
                      NoticeAction{QString::fromLatin1(copyAction), QStringLiteral("Copy Message")}};
    m_center.add(notice, [done = std::move(done)](std::optional<QString> error) {
        if (done)
            done(std::move(error));
    });
}

void NotificationHandler::removeRecordingNotice()
{
    m_center.remove({QString::fromLatin1(recordingNoticeID)});
}

void NotificationHandler::copyMessage(const QString& activationToken)
{
    if (m_env.copy)
        m_env.copy(chatMessage(), activationToken);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(chatMessage());
    Notice confirmation;
    confirmation.identifier = QString::fromLatin1(recordingNoticeID);
    confirmation.title = QStringLiteral("Message copied");
    confirmation.body = QStringLiteral("Paste it into the call's chat.");
    m_center.add(confirmation, [](const std::optional<QString>&) {});
}

void NotificationHandler::postRelayNotice(const QString& text)
{
    Notice notice;
    notice.identifier = QString::fromLatin1(relayPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    notice.title = QStringLiteral("Nalto");
    notice.body = text;
    m_center.add(notice, [](const std::optional<QString>&) {});
}

bool NotificationHandler::notificationsDenied() const
{
    return !m_center.serverAvailable();
}

void NotificationHandler::openNotificationSettings()
{
    if (m_env.openSettings)
        m_env.openSettings();
    else
        openSettings(PermissionHelp::notifications);
}

void NotificationHandler::route(const Notice& notice, const QString& action, const QString& token)
{
    if (notice.category != QLatin1String(recordingCategory))
        return;
    if (action == QLatin1String(copyAction) || action == u"default")
        copyMessage(token);
}
