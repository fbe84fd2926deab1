#include "brisko/diagnostics/captured_reports.h"

#include "base/app_version.h"
#include "base/build_info.h"
#include "brisko/diagnostics/raw_record.h"
#include "platform/posix/file_io.h"
#include "platform/process/build_id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>

#include <cmath>
#include <cstring>
#include <vector>

namespace brisko::diagnostics {

namespace {

// One line of /proc/<pid>/maps that maps a file.
struct Mapping {
    quint64 start = 0;
    quint64 end = 0;
    quint64 inode = 0;
    QString path;
};

std::vector<Mapping> fileMappings(const QByteArray& text)
{
    std::vector<Mapping> mappings;
    for (const QByteArray& line : text.split('\n')) {
        // "start-end perms offset dev inode    path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2)
            continue;
        bool startOk = false;
        bool endOk = false;
        bool inodeOk = false;
        Mapping mapping{range[0].toULongLong(&startOk, 16), range[1].toULongLong(&endOk, 16),
                        fields[4].toULongLong(&inodeOk, 10), {}};
        if (!startOk || !endOk || !inodeOk)
            continue;
        // The path is the rest of the line; it may hold spaces.
        mapping.path = QFile::decodeName(line.sliced(line.indexOf('/')).trimmed());
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

// What the frames say about one loaded file.
struct Module {
    quint64 base = 0; // its lowest mapped address
    QString name;
    std::optional<QString> buildId;
};

class Modules {
public:
    explicit Modules(const QByteArray& maps)
        : m_mappings(fileMappings(maps))
    {
    }

    const Module* containing(quint64 address)
    {
        for (const Mapping& mapping : m_mappings)
            if (address >= mapping.start && address < mapping.end)
                return &module(mapping);
        return nullptr;
    }

private:
    const Module& module(const Mapping& found)
    {
        const QString key = found.path + u'\n' + QString::number(found.inode);
        if (const auto it = m_modules.constFind(key); it != m_modules.constEnd())
            return *it;
        Module module;
        module.base = found.start;
        for (const Mapping& mapping : m_mappings)
            if (mapping.path == found.path && mapping.inode == found.inode && mapping.start < module.base)
                module.base = mapping.start;
        QString path = found.path;
        // A file replaced since it was loaded is no longer the one that ran: no build-id for it.
        constexpr QStringView deleted = u" (deleted)";
        const bool replaced = path.endsWith(deleted);
        if (replaced)
            path.chop(deleted.size());
        module.name = QFileInfo(path).fileName();
        const std::optional<platform::posix::EntryStatus> status = platform::posix::statusAt(path, true);
        if (!replaced && status && status->inode == found.inode)
            module.buildId = platform::process::gnuBuildId(path);
        return *m_modules.insert(key, module);
    }

    std::vector<Mapping> m_mappings;
    QHash<QString, Module> m_modules;
};

QJsonObject frameJson(quint64 address, Modules& modules)
{
    QJsonObject frame{{QStringLiteral("address"), double(address)}};
    if (const Module* module = modules.containing(address)) {
        frame.insert(QStringLiteral("binaryName"), module->name);
        if (module->buildId)
            frame.insert(QStringLiteral("binaryUUID"), *module->buildId);
        frame.insert(QStringLiteral("offsetIntoBinaryTextSegment"), double(address - module->base));
    }
    return frame;
}

QString stamp(const raw::Header& header, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(header.seconds, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString systemVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral("; ") + QSysInfo::kernelType() + u' '
           + QSysInfo::kernelVersion();
}

bool isRecordName(const QString& name)
{
    return name.endsWith(QLatin1String(raw::crashSuffix)) || name.endsWith(QLatin1String(raw::hangSuffix));
}

} // namespace

PayloadFacts PayloadFacts::running(const QString& bundleIdentifier)
{
    return {QString::fromLatin1(BuildInfo::version), isDevBuild() ? QStringLiteral("dev") : QStringLiteral("release"),
            bundleIdentifier, systemVersion(), QSysInfo::currentCpuArchitecture()};
}

std::optional<QByteArray> capturedPayload(const QByteArray& record, const PayloadFacts& facts, const QTimeZone& zone)
{
    raw::Header header{};
    if (std::size_t(record.size()) < sizeof header)
        return std::nullopt;
    std::memcpy(&header, record.constData(), sizeof header);
    const bool crash = header.kind == raw::Kind::crash;
    if (std::memcmp(header.magic, raw::magic, sizeof raw::magic) != 0 || header.version != raw::version
        || (!crash && header.kind != raw::Kind::hang) || header.frameCount > std::uint32_t(capturedFrameLimit))
        return std::nullopt;

    QJsonObject metadata{{QStringLiteral("appVersion"), facts.appVersion},
                         {QStringLiteral("appBuildVersion"), facts.appBuildVersion},
                         {QStringLiteral("osVersion"), facts.osVersion},
                         {QStringLiteral("platformArchitecture"), facts.platformArchitecture},
                         {QStringLiteral("bundleIdentifier"), facts.bundleIdentifier}};
    if (crash) {
        metadata.insert(QStringLiteral("signal"), header.signal);
        metadata.insert(QStringLiteral("exceptionCode"), header.code);
    } else {
        metadata.insert(QStringLiteral("hangDuration"), std::round(double(header.stallNanoseconds) / 1e6) / 1000.0);
    }

    Modules modules(record.sliced(qsizetype(sizeof header)));
    QJsonArray roots;
    if (header.frameCount > 0) {
        // The innermost frame is the root; each caller nests under the frame it called.
        QJsonObject caller = frameJson(header.frames[header.frameCount - 1], modules);
        for (int i = int(header.frameCount) - 2; i >= 0; --i) {
            QJsonObject frame = frameJson(header.frames[i], modules);
            frame.insert(QStringLiteral("subFrames"), QJsonArray{caller});
            caller = frame;
        }
        roots.append(caller);
    }
    const QJsonObject tree{
        {QStringLiteral("callStackPerThread"), true},
        {QStringLiteral("callStacks"),
         QJsonArray{QJsonObject{{QStringLiteral("threadAttributed"), true},
                                {QStringLiteral("callStackRootFrames"), roots}}}}};
    const QJsonObject diagnostic{{QStringLiteral("diagnosticMetaData"), metadata},
                                 {QStringLiteral("callStackTree"), tree}};
    const QString time = stamp(header, zone);
    const QJsonObject payload{
        {QStringLiteral("timeStampBegin"), time},
        {QStringLiteral("timeStampEnd"), time},
        {crash ? QStringLiteral("crashDiagnostics") : QStringLiteral("hangDiagnostics"), QJsonArray{diagnostic}}};
    return JSONValue(payload).toJson();
}

int deliverCapturedReports(const QString& folder, const DiagnosticsQueue& queue, bool collects,
                           const PayloadFacts& facts, const std::function<void()>& arrived)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    int saved = 0;
    bool found = false;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(QLatin1String(raw::partialSuffix))) {
            QFile::remove(entry.filePath());
            continue;
        }
        if (!isRecordName(name))
            continue;
        found = true;
        if (!collects) {
            QFile::remove(entry.filePath());
            continue;
        }
        QFile file(entry.filePath());
        const std::optional<QByteArray> payload =
            file.open(QIODevice::ReadOnly) ? capturedPayload(file.readAll(), facts, queue.zone()) : std::nullopt;
        file.close();
        if (payload) {
            if (!queue.saveIncoming(*payload))
                continue;
            ++saved;
        }
        QFile::remove(entry.filePath());
    }
    if (found && collects && arrived)
        arrived();
    return saved;
}

} // namespace brisko::diagnostics
