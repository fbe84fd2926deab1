#include "nalto/capture/audio_process.h"

#include "base/log.h"
#include "platform/process/process_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

using platform::audio::PipeWireConnection;
using platform::audio::RegistrySnapshot;

namespace {

QString ownIdentity(int32_t pid)
{
    return identityFrom(platform::process::controlGroups(pid).value_or(QString()),
                        platform::process::executablePath(pid).value_or(QString()));
}

int32_t parentOf(int32_t pid)
{
    return platform::process::parentOf(pid).value_or(0);
}

// One connection for the process list, shared by every caller and made again after a failure.
std::mutex g_listLock;
std::unique_ptr<PipeWireConnection> g_listConnection;

} // namespace

QString identityFrom(const QString& controlGroups, const QString& executablePath)
{
    if (auto flatpakId = platform::process::flatpakScopeAppId(controlGroups))
        return *flatpakId;
    // Snap's units carry "snap.<name>." wherever it stands in the list.
    static const QRegularExpression snap(QStringLiteral("snap\\.([A-Za-z0-9_-]+)\\."));
    if (auto m = snap.match(controlGroups); m.hasMatch())
        return m.captured(1);
    QString exe = executablePath;
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    return QFileInfo(exe).fileName();
}

bool WebKitOwner::isWebKitHelper(const QString& identity)
{
    return identity.startsWith(QStringLiteral("WebKit")) && identity.endsWith(QStringLiteral("Process")) &&
           identity.size() > 13;
}

QString WebKitOwner::match(int32_t pid, const QString& identity, const std::function<int32_t(int32_t)>& parent,
                           const std::function<QString(int32_t)>& identityOf)
{
    if (!isWebKitHelper(identity))
        return identity;
    int32_t at = pid;
    for (int depth = 0; depth < 32; ++depth) {
        at = parent(at);
        if (at <= 1)
            break;
        const QString id = identityOf(at);
        if (!id.isEmpty() && !isWebKitHelper(id))
            return id;
    }
    return identity;
}

bool WebKitOwner::logUnmatched(int32_t pid, const QString& identity, const QString& processName)
{
    static std::mutex lock;
    static std::set<int32_t> logged;
    {
        std::lock_guard guard(lock);
        if (!logged.insert(pid).second)
            return false;
    }
    qCInfo(Log::meetingAppDetector(), "WebKit helper %d (%s) named %s matches no running app", pid,
           qUtf8Printable(identity), processName.isEmpty() ? "nothing" : qUtf8Printable(processName));
    return true;
}

QString WebKitOwner::ownerIdentity(int32_t pid, const QString& identity)
{
    if (!isWebKitHelper(identity))
        return identity;
    const QString owner = match(pid, identity, parentOf, ownIdentity);
    if (owner == identity)
        logUnmatched(pid, identity, platform::process::commandName(pid));
    return owner;
}

QString processIdentity(int32_t pid)
{
    return WebKitOwner::ownerIdentity(pid, ownIdentity(pid));
}

std::vector<AudioProcess> AudioProcess::fromSnapshot(const RegistrySnapshot& snapshot,
                                                     const std::function<QString(int32_t)>& identityOf)
{
    struct Streams {
        bool any = false, input = false, output = false;
    };
    std::map<uint32_t, Streams> streams;
    for (const auto& o : snapshot.objects) {
        if (o.type != u"Node")
            continue;
        const QString mediaClass = o.prop("media.class");
        const bool in = mediaClass == u"Stream/Input/Audio";
        const bool out = mediaClass == u"Stream/Output/Audio";
        if (!in && !out)
            continue;
        bool ok = false;
        const uint32_t client = o.prop("client.id").toUInt(&ok);
        if (!ok)
            continue;
        Streams& s = streams[client];
        s.any = true;
        const bool running = o.state == u"running";
        // Recording a speaker's monitor is not using a microphone.
        if (in && running && o.prop("stream.capture.sink") != u"true")
            s.input = true;
        if (out && running)
            s.output = true;
    }
    std::vector<AudioProcess> list;
    for (const auto& o : snapshot.objects) {
        if (o.type != u"Client")
            continue;
        auto s = streams.find(o.id);
        if (s == streams.end())
            continue;
        bool ok = false;
        const int32_t pid = o.prop("pipewire.sec.pid").toInt(&ok);
        if (!ok)
            continue; // a process object without a readable pid is left out
        // Registry ids are reused as soon as a client goes; the serial never is, so a process object
        // that went and came back reads as a new one.
        bool serialOk = false;
        const uint32_t serial = o.prop("object.serial").toUInt(&serialOk);
        list.push_back({serialOk ? serial : o.id, pid, identityOf(pid), s->second.input, s->second.output});
    }
    return list;
}

brisko::Result<std::vector<AudioProcess>, CaptureError> AudioProcess::all()
{
    std::lock_guard guard(g_listLock);
    if (!g_listConnection) {
        auto connection = PipeWireConnection::connect(QStringLiteral("Nalto process list"));
        if (!connection)
            return brisko::fail(CaptureError::fromPipeWire(QStringLiteral("Connecting to the audio server"),
                                                           connection.error()));
        g_listConnection = std::move(connection.value());
    }
    auto snapshot = g_listConnection->snapshot();
    if (!snapshot) {
        g_listConnection.reset();
        return brisko::fail(CaptureError::fromPipeWire(QStringLiteral("Reading the audio processes"), snapshot.error()));
    }
    return fromSnapshot(snapshot.value(), processIdentity);
}

std::vector<uint32_t> AudioProcess::objectIDs(const MeetingApp& app, const std::vector<AudioProcess>& processes)
{
    std::vector<uint32_t> ids;
    for (const AudioProcess& p : processes) {
        const auto owner = MeetingApp::matching(p.identity);
        if (owner && *owner == app)
            ids.push_back(p.objectID);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

CaptureTarget CaptureTarget::processes(std::vector<uint32_t> ids, MeetingApp app)
{
    std::sort(ids.begin(), ids.end());
    return CaptureTarget{Kind::Processes, std::move(ids), std::move(app)};
}

CaptureTarget CaptureTarget::systemWide(std::vector<uint32_t> excluding)
{
    return CaptureTarget{Kind::SystemWide, std::move(excluding), std::nullopt};
}

namespace {
QString idList(const std::vector<uint32_t>& ids)
{
    QStringList parts;
    for (uint32_t id : ids)
        parts << QString::number(id);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}
} // namespace

QString CaptureTarget::description() const
{
    if (kind == Kind::SystemWide)
        return QStringLiteral("systemWide(excluding: %1)").arg(idList(ids));
    return QStringLiteral("processes(%1, app: %2)").arg(idList(ids), app ? app->name : QString());
}

QString CaptureTarget::logDescription(const std::vector<AudioProcess>& list) const
{
    if (kind == Kind::SystemWide)
        return QStringLiteral("all system audio except %1 process(es)").arg(ids.size());
    QStringList items;
    for (uint32_t id : ids) {
        const auto p = std::find_if(list.begin(), list.end(), [id](const AudioProcess& a) {
            return a.objectID == id;
        });
        if (p == list.end()) {
            items << QStringLiteral("? ?");
            continue;
        }
        QString item = QStringLiteral("%1 %2").arg(p->pid).arg(p->identity.isEmpty() ? QStringLiteral("?") : p->identity);
        if (p->isRunningOutput)
            item += QStringLiteral(" out");
        if (p->isRunningInput)
            item += QStringLiteral(" in");
        items << item;
    }
    return (app ? app->name : QString()) + QStringLiteral(": ") + items.join(QStringLiteral(", "));
}

std::vector<uint32_t> AudioProcess::ownObjectIDs(const std::vector<AudioProcess>& processes)
{
    std::vector<uint32_t> own;
    for (const AudioProcess& p : processes)
        if (p.pid == int32_t(QCoreApplication::applicationPid()))
            own.push_back(p.objectID);
    return own;
}

CaptureTarget CaptureTarget::choose(const std::vector<AudioProcess>& list, const std::vector<uint32_t>& own)
{
    const auto& table = MeetingApp::table();
    std::vector<std::vector<uint32_t>> ids(table.size());
    std::vector<bool> holds(table.size(), false);
    for (const AudioProcess& p : list) {
        for (size_t row = 0; row < table.size(); ++row) {
            if (table[row].matches(p.identity)) {
                ids[row].push_back(p.objectID);
                holds[row] = holds[row] || p.isRunningInput;
                break;
            }
        }
    }
    for (size_t row = 0; row < table.size(); ++row)
        if (holds[row])
            return processes(ids[row], table[row]);
    return systemWide(own);
}

CaptureTarget CaptureTarget::current()
{
    auto listed = AudioProcess::all();
    const std::vector<AudioProcess> processes = listed ? listed.value() : std::vector<AudioProcess>{};
    const CaptureTarget target = choose(processes, AudioProcess::ownObjectIDs(processes));
    if (target.kind == Kind::SystemWide)
        qCInfo(Log::meetingAppDetector(), "No meeting app using the mic; tapping system audio, excluding %ld process(es)",
               long(target.ids.size()));
    else
        qCInfo(Log::meetingAppDetector(), "Tapping %s (%ld process objects)", qUtf8Printable(target.app->name),
               long(target.ids.size()));
    return target;
}
