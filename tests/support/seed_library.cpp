// nalto-seed-library: writes a library of meetings for trying the app by hand, through the store's and
// the files' own code: about three weeks of calls ending today (several on one day, several today),
// long and accented titles, three and five people, two long transcripts, summaries and On screen
// notes, PNG, PDF and Markdown attachments, voice samples, and one failed meeting whose audio is gone.
//
//   nalto-seed-library DATA_HOME         writes the library into DATA_HOME/app.nalto/Data (the folder
//                                        the app reads with NALTO_DATA_HOME=DATA_HOME); DATA_HOME must
//                                        hold no library yet
//   nalto-seed-library DATA_HOME --at-scale
//                                        the same, and before it two years of 10,000 plain meetings and
//                                        one three-hour call of 2,400 turns: a heavy user's library
//   nalto-seed-library --export-key FILE writes the keyring's recordings key to FILE (0600)
//   nalto-seed-library --import-key FILE stores the key in FILE in the keyring, for a desktop whose
//                                        keyring holds none yet
//
// Attachments and voice samples are sealed with the recordings key of the keyring the tool runs with
// (made when there is none), so run it inside the desktop session the app runs in, or carry the key
// over with --export-key / --import-key.

#include "meeting_library.h"

#include "base/uuid_text.h"
#include "nalto/attachments/attachment_kind.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/files/sound_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <variant>

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

AudioSeal::Key recordingsKey()
{
    const auto key = AudioKey::currentOrCreate();
    if (!key.ok())
        fail(QStringLiteral("The recordings key couldn't be had from the keyring: %1").arg(key.error().description()));
    return *key;
}

void exportKey(const QString& path)
{
    const AudioSeal::Key key = recordingsKey();
    QFile file(path + QStringLiteral(".partial"));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        fail(QStringLiteral("%1 couldn't be written.").arg(path));
    file.write(QByteArray(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size())).toHex());
    file.close();
    QFile::remove(path);
    if (!file.rename(path))
        fail(QStringLiteral("%1 couldn't be written.").arg(path));
}

void importKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1 couldn't be read.").arg(path));
    const QByteArray bytes = QByteArray::fromHex(file.readAll().trimmed());
    AudioSeal::Key key;
    if (bytes.size() != qsizetype(key.bytes.size()))
        fail(QStringLiteral("%1 holds no recordings key.").arg(path));
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    const auto existing = AudioKey::current();
    if (existing.ok()) {
        if (*existing == key)
            return;
        fail(QStringLiteral("This keyring already holds another recordings key; start a fresh desktop session."));
    }
    if (existing.error().kase != KeyError::Case::missing)
        fail(existing.error().description());
    if (const auto added = AudioKey::addToKeychain(key); !added.ok())
        fail(added.error().description());
}

// --- the meetings ----------------------------------------------------------------------------------

const QStringList kLines = {
    "Let's start with where we landed last week.",
    "I pulled the numbers this morning, and the trend is still pointing up.",
    "Can you share your screen so everyone sees the same chart?",
    "The rollout is on track for the first week of January.",
    "We still owe legal an answer on the data retention question.",
    "I'd rather ship the smaller version first and learn from it.",
    "That matches what the support team heard from customers.",
    "Who owns the follow-up with the design team?",
    "I can take that, and I'll send notes by Friday.",
    "The latency dropped by about a third after the cache change.",
    "Let's park that and come back to it at the end.",
    "Does anyone have a concern before we move on?",
    "The budget for the next quarter is mostly unchanged.",
    "We should invite someone from finance to the next review.",
    "I'll book a room for the workshop on Thursday.",
    "The migration script ran cleanly on the staging copy.",
    "Two of the pilot customers asked for an export to spreadsheets.",
    "Let's write that down as a decision.",
    "I think we're aligned; let's wrap up.",
    "Thanks everyone, talk soon.",
};

struct Plan {
    QString key;
    QString title;
    QDateTime start;
    int minutes = 30;
    QStringList people; // the other side; the user is always there too
    int turns = 40;
    QString platform = QStringLiteral("zoom");
    bool summary = false;
    bool onScreen = false;
    QStringList files; // "png", "pdf", "md"
    bool samples = false;
    QStringList attendees; // the calendar event's, when it has one
};

// Turns alternating the user (mic) and the other side's people (remote, labelled "Speaker n").
QJsonArray turns(const Plan& plan)
{
    QJsonArray list;
    const double seconds = plan.minutes * 60.0;
    const double step = seconds / std::max(1, plan.turns);
    const int voices = std::max<int>(1, int(plan.people.size()));
    int remoteTurns = 0;
    for (int i = 0; i < plan.turns; ++i) {
        const bool mic = i % 3 == 0;
        QJsonObject turn{{"start", i * step},
                         {"end", i * step + step * (0.55 + 0.4 * double((i * 7) % 10) / 10.0)},
                         {"track", mic ? "mic" : "remote"},
                         {"text", kLines[(i * 7 + plan.title.size()) % kLines.size()]},
                         {"confidence", 0.55 + 0.45 * double((i * 3) % 10) / 10.0}};
        if (!mic)
            turn.insert("speaker", QStringLiteral("Speaker %1").arg(1 + (remoteTurns++ / 2) % voices));
        list.append(turn);
    }
    return list;
}

QJsonObject speakerNames(const Plan& plan)
{
    QJsonObject names;
    for (int i = 0; i < plan.people.size(); ++i)
        names.insert(QStringLiteral("Speaker %1").arg(i + 1), plan.people[i]);
    return names;
}

QByteArray pngBytes(const QString& title)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 245));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 90, 160), 6));
    painter.drawRoundedRect(QRectF(80, 160, 440, 260), 24, 24);
    painter.drawRoundedRect(QRectF(680, 160, 440, 260), 24, 24);
    painter.drawLine(520, 290, 680, 290);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(QRectF(0, 40, 1200, 100), Qt::AlignCenter, title);
    painter.drawText(QRectF(80, 160, 440, 260), Qt::AlignCenter, QStringLiteral("Today"));
    painter.drawText(QRectF(680, 160, 440, 260), Qt::AlignCenter, QStringLiteral("Q1 plan"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writePdf(const QString& path, const QString& title)
{
    QPdfWriter writer(path);
    writer.setTitle(title);
    QPainter painter(&writer);
    QFont font = painter.font();
    for (int page = 0; page < 3; ++page) {
        if (page > 0)
            writer.newPage();
        font.setPointSize(28);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter,
                         QStringLiteral("%1 — page %2").arg(title).arg(page + 1));
        font.setPointSize(14);
        painter.setFont(font);
        for (int line = 0; line < 8; ++line)
            painter.drawText(QRect(0, writer.height() / 4 + line * writer.height() / 16, writer.width(), writer.height() / 16),
                             Qt::AlignLeft | Qt::AlignVCenter, kLines[(page * 8 + line) % kLines.size()]);
    }
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("%1 couldn't be written.").arg(path));
    return path;
}

// Stores one file as the app does when it is attached; returns its description for the library.
QJsonObject attach(const QString& path, const QUuid& meeting, const QDateTime& addedAt, double at,
                   const AudioSeal::Key& key)
{
    auto examined = SessionAttachments::candidate(path);
    if (auto* refused = std::get_if<AttachmentRejection>(&examined))
        fail(refused->message());
    const auto& candidate = std::get<SessionAttachments::Candidate>(examined);
    const auto data = SessionAttachments::read(candidate);
    if (!data.ok())
        fail(data.error().message());
    const QUuid id = QUuid::createUuid();
    const auto stored =
        SessionAttachments::store(candidate, *data, id, meeting, DataDirectory::attachmentsURL(), key);
    if (!stored.ok())
        fail(stored.error().message());
    QJsonObject description{{"id", brisko::uuidText(id)},
                            {"name", stored->fileName},
                            {"type", stored->typeIdentifier},
                            {"kind", AttachmentKinds::rawValue(stored->kind)},
                            {"bytes", double(stored->byteCount)},
                            {"addedAt", addedAt.toUTC().toString(Qt::ISODate)},
                            {"at", at}};
    if (stored->pageCount)
        description.insert("pages", *stored->pageCount);
    if (stored->pixelWidth)
        description.insert("width", *stored->pixelWidth);
    if (stored->pixelHeight)
        description.insert("height", *stored->pixelHeight);
    return description;
}

// Both tracks of a short meeting (a tone per speaker while they talk) sealed beside it, with one voice
// sample per speaker of the other side.
void writeAudio(const QUuid& id, const Plan& plan, const QJsonArray& turnList, const AudioSeal::Key& key)
{
    constexpr double rate = 8000;
    const auto folder = DataDirectory::createSessionFolder(id);
    if (!folder.ok())
        fail(folder.error().description());
    const size_t frames = size_t(plan.minutes * 60 * rate);
    std::vector<float> mic(frames, 0.0f), remote(frames, 0.0f);
    SessionAudio::Spans spans;
    for (const QJsonValue& value : turnList) {
        const QJsonObject turn = value.toObject();
        const double start = turn.value("start").toDouble(), end = turn.value("end").toDouble();
        const bool isMic = turn.value("track").toString() == QLatin1String("mic");
        const QString speaker = turn.value("speaker").toString();
        const double pitch = isMic ? 220 : 300 + 60 * speaker.right(1).toInt();
        auto& track = isMic ? mic : remote;
        for (size_t i = size_t(start * rate); i < std::min(frames, size_t(end * rate)); ++i)
            track[i] = 0.2f * float(std::sin(2 * M_PI * pitch * double(i) / rate));
        if (!isMic) {
            const double length = std::min(end - start, SessionAudio::maxSampleSeconds);
            auto found = spans.find(speaker);
            if (found == spans.end() || found->second.end - found->second.start < length)
                spans[speaker] = {start, start + length};
        }
    }
    const QString micPath = *folder + QStringLiteral("/mic.caf"), remotePath = *folder + QStringLiteral("/remote.caf");
    for (const auto& [path, samples] : {std::pair{micPath, &mic}, std::pair{remotePath, &remote}})
        if (const auto written = SoundFile::writeCaf(path, rate, 1, *samples); !written.ok())
            fail(written.error().description());
    const SessionAudio::KeyProvider provider = [key] { return brisko::Result<AudioSeal::Key, KeyError>(key); };
    if (const auto saved = SessionAudio::saveVoiceSamples(id, remotePath, spans, provider); !saved.ok())
        fail(saved.error().description());
    if (const auto sealed = SessionAudio::seal(id, DataDirectory::root(), provider); !sealed.ok())
        fail(sealed.error().description());
}

QDateTime at(const QDate& day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute));
}

std::vector<Plan> plans(const QDateTime& now)
{
    const QDate today = now.date();
    const QStringList three = {"Ana Lima", "Jürgen Müller"};
    const QStringList five = {"Priya Natarajan", "Tomás Ortega", "Zoë Kraus", "Kenji Watanabe"};
    const QStringList five2 = {"Ana Lima", "Jürgen Müller", "Fatima Haddad", "Oliver Brandt"};
    std::vector<Plan> list;
    // Today's: the long customer call, a stand-up and a one-on-one, all before now (or early today).
    const auto todayAt = [&](int hoursAgo, int minute) {
        QDateTime start = now.addSecs(-hoursAgo * 3600);
        start.setTime(QTime(start.time().hour(), minute));
        return start.date() == today ? start : at(today, 0, minute);
    };
    list.push_back({"northwind", "Customer call: Northwind Traders quarterly review", todayAt(6, 0), 62, five, 600,
                    "zoom", true, true, {"pdf", "png"}, false,
                    {"Priya Natarajan", "Tomás Ortega", "Zoë Kraus", "Kenji Watanabe", "Lena Fischer",
                     "Marcus Reed"}});
    list.push_back({"standup-today", "Daily stand-up", todayAt(3, 30), 4, three, 30, "meet", true, false, {}, true, {}});
    list.push_back({"one-on-one", "1:1 with Ana", todayAt(1, 15), 5, {"Ana Lima"}, 24, "meet", true, false, {"md"},
                    true, {}});
    // December 16 (or the Wednesday 11 days ago): four meetings on one day.
    QDate busy(today.year(), 12, 16);
    if (busy >= today || busy.daysTo(today) > 20)
        busy = today.addDays(-11);
    list.push_back({"planning", "Sprint planning", at(busy, 9, 0), 45, five2, 120, "zoom", true, true, {"md"}, false,
                    five2});
    list.push_back({"café", "Café Sync — Équipe Produit", at(busy, 11, 30), 25, three, 60, "meet", true, false, {},
                    false, {}});
    list.push_back({"design", "Design review: onboarding flow", at(busy, 14, 0), 50, five, 90, "zoom", true, true,
                    {"png"}, false, {}});
    list.push_back({"failed", "Vendor check-in", at(busy, 16, 30), 20, three, 0, "teams", false, false, {}, false, {}});
    // The other long one.
    list.push_back({"architecture", "Architecture deep dive", at(today.addDays(-4), 10, 0), 75, five, 600, "zoom",
                    true, false, {"pdf"}, false, {}});
    list.push_back({"samples", "Hiring debrief", todayAt(9, 0), 6, five2, 36, "meet", true, false, {},
                    true, {}});
    // The rest: one or two a working day over three weeks.
    const QStringList titles = {
        "Weekly sync", "Roadmap check-in", "Budget review", "Support escalations", "Customer interview: Contoso",
        "Marketing launch prep", "Security review", "Data retention with legal", "Team retro", "Partner call: Fabrikam",
        "Pricing workshop", "Onboarding feedback", "Release go/no-go", "Analytics walkthrough", "Quarterly OKRs",
        "Infra cost review", "Mobile app demo", "Interview: senior engineer", "Board deck dry run", "Q&A with sales",
        "Localization status (Français, Español)", "Incident review: login outage", "Weekly sync", "Research readout",
        "Accessibility audit", "Customer interview: Tailspin Toys", "Hack week kickoff", "Weekly sync"};
    int made = 0;
    for (int back = 1; back <= 21 && made < titles.size(); ++back) {
        const QDate day = today.addDays(-back);
        if (day == busy || day.dayOfWeek() > 5)
            continue;
        for (int slot = 0; slot < (back % 3 == 2 ? 1 : 2) && made < titles.size(); ++slot, ++made) {
            const bool big = made % 3 == 1;
            Plan plan{QStringLiteral("m%1").arg(made), titles[made], at(day, slot == 0 ? 10 : 15, made % 2 ? 30 : 0),
                      20 + (made * 7) % 40, big ? five : three, 30 + (made * 11) % 50,
                      made % 4 == 0 ? "meet" : (made % 4 == 1 ? "zoom" : (made % 4 == 2 ? "teams" : "slackHuddle")),
                      made % 2 == 0, made % 5 == 0, {}, false, {}};
            if (made % 6 == 2)
                plan.files = {"png"};
            if (made % 7 == 3)
                plan.files = {"pdf", "md"};
            if (made % 4 == 3)
                plan.attendees = five2;
            list.push_back(plan);
        }
    }
    return list;
}

void seed(const QString& dataHome, bool atScale)
{
    qputenv("NALTO_DATA_HOME", QFile::encodeName(QDir(dataHome).absolutePath()));
    if (QFile::exists(DataDirectory::storeURL()))
        fail(QStringLiteral("%1 already holds a library.").arg(DataDirectory::storeURL()));
    if (const auto prepared = DataDirectory::prepare(DataDirectory::root()); !prepared.ok())
        fail(prepared.error().description());
    const AudioSeal::Key key = recordingsKey();
    const QDateTime now = QDateTime::currentDateTime();
    auto library = mcptest::MeetingLibrary::open(DataDirectory::storeURL(), now.toUTC());
    QTemporaryDir sources;

    QJsonArray meetings;
    std::vector<std::pair<QString, QJsonArray>> withAudio;
    for (const Plan& plan : plans(now)) {
        const QUuid id = QUuid::createUuid();
        const QJsonArray turnList = turns(plan);
        const double seconds = plan.minutes * 60.0;
        QJsonObject m{{"key", plan.key},
                      {"id", brisko::uuidText(id)},
                      {"title", plan.title},
                      {"platform", plan.platform},
                      {"start", plan.start.toUTC().toString(Qt::ISODate)},
                      {"seconds", seconds},
                      {"locale", "en-US"},
                      {"resolvedLocale", "en-US"},
                      {"participants", QJsonArray::fromStringList(plan.people)},
                      {"speakerNames", speakerNames(plan)},
                      {"turns", turnList}};
        if (plan.key == QLatin1String("failed"))
            m.insert("state", "failed");
        if (!plan.attendees.isEmpty()) {
            m.insert("attendees", QJsonArray::fromStringList(plan.attendees));
            m.insert("calendar", QJsonObject{{"title", plan.title},
                                             {"start", plan.start.toUTC().toString(Qt::ISODate)},
                                             {"end", plan.start.addSecs(plan.minutes * 60).toUTC().toString(Qt::ISODate)}});
        }
        if (plan.summary) {
            QString text = QStringLiteral("## Overview\n@ME and @S1 went through %1.\n\n## Decisions\n- Ship the smaller "
                                          "version first.\n- @S1 follows up with design by Friday.\n\n## Action items\n"
                                          "- [ ] @ME sends the notes\n- [ ] Book the workshop room")
                               .arg(plan.title);
            m.insert("summary", QJsonObject{{"text", text},
                                            {"tokens", QJsonObject{{"@S1", QJsonArray{"Speaker 1"}}}},
                                            {"model", "qwen2.5-3b"},
                                            {"generatedAt", plan.start.addSecs(plan.minutes * 60 + 60).toUTC().toString(Qt::ISODate)}});
        }
        if (plan.onScreen)
            m.insert("onScreen", QJsonObject{{"text", "- Slide: \"Q1 priorities\" shown by @ME\n- Chart of weekly "
                                                      "active users, up 12%\n- Shared doc: rollout checklist"},
                                             {"model", "qwen2.5-vl"},
                                             {"generatedAt", plan.start.addSecs(plan.minutes * 60 + 90).toUTC().toString(Qt::ISODate)}});
        QJsonArray files;
        for (int i = 0; i < plan.files.size(); ++i) {
            const QString kind = plan.files[i];
            const double offset = seconds * (i + 1) / (plan.files.size() + 1);
            QString path;
            if (kind == QLatin1String("png"))
                path = writeFile(sources.filePath(plan.key + "-whiteboard.png"), pngBytes(plan.title));
            else if (kind == QLatin1String("pdf")) {
                path = sources.filePath(plan.key + "-slides.pdf");
                writePdf(path, plan.title);
            } else
                path = writeFile(sources.filePath(plan.key + "-agenda.md"),
                                 QStringLiteral("# Agenda: %1\n\n1. Where we are\n2. Decisions\n3. **Next steps**\n\n"
                                                "- [ ] Notes to everyone\n- [ ] Follow-up call\n")
                                     .arg(plan.title)
                                     .toUtf8());
            files.append(attach(path, id, plan.start.addSecs(qint64(offset)), offset, key));
        }
        m.insert("attachments", files);
        meetings.append(m);
        if (plan.samples)
            withAudio.emplace_back(plan.key, turnList);
    }
    library->add(QJsonObject{{"meetings", meetings}});

    if (atScale) {
        // Two years of calls before the three weeks above, none with audio, and one long call.
        const QDateTime last = now.addDays(-22).toUTC();
        constexpr int count = 10000;
        const qint64 apart = 2 * 365 * 86400 / count;
        for (int first = 0; first < count; first += 500) {
            QJsonArray older;
            for (int i = first; i < std::min(count, first + 500); ++i)
                older.append(mcptest::MeetingLibrary::generated(QStringLiteral("older%1").arg(i),
                                                               QStringLiteral("Call %1").arg(i + 1),
                                                               last.addSecs(-qint64(count - i) * apart), 1800, 12, 0));
            library->add(QJsonObject{{"meetings", older}});
        }
        library->add(QJsonObject{{"meetings", QJsonArray{mcptest::MeetingLibrary::generated(
                                                   QStringLiteral("long"), QStringLiteral("Three-hour planning call"),
                                                   now.addDays(-1).toUTC(), 3 * 3600, 2400, 0)}}});
        const QDateTime gone = now.toUTC();
        for (int i = 0; i < count; ++i)
            library->meeting(library->id(QStringLiteral("older%1").arg(i)))->setAudioDeletedAt(gone);
        library->meeting(library->id(QStringLiteral("long")))->setAudioDeletedAt(gone);
    }

    for (const Plan& plan : plans(now))
        for (const auto& [key_, turnList] : withAudio)
            if (plan.key == key_)
                writeAudio(library->id(plan.key), plan, turnList, key);

    // Audio is kept for a few hours only: the meetings written without any are marked as the app's
    // retention marks them, so the first start of the app finds nothing to change.
    for (const Plan& plan : plans(now)) {
        if (plan.samples)
            continue;
        auto meeting = library->meeting(library->id(plan.key));
        const QDateTime ended = meeting->endedAt().value_or(meeting->startedAt());
        meeting->setAudioDeletedAt(std::min(ended.addSecs(SessionStore::retentionSeconds), now.toUTC()));
    }
    // The failed one: the recording broke off and its audio went with it.
    auto failed = library->meeting(library->id("failed"));
    failed->setErrorMessage(QStringLiteral("The recording stopped because the disk was full."));
    if (const auto saved = library->store().save(); !saved.ok())
        fail(saved.error().description());
    std::printf("%lld meetings written to %s\n", qlonglong(meetings.size() + (atScale ? 10001 : 0)),
                qPrintable(DataDirectory::root()));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == QLatin1String("--export-key"))
            exportKey(args[1]);
        else if (args.size() == 2 && args[0] == QLatin1String("--import-key"))
            importKey(args[1]);
        else if (args.size() == 1 && !args[0].startsWith(QLatin1String("--")))
            seed(args[0], false);
        else if (args.size() == 2 && !args[0].startsWith(QLatin1String("--")) && args[1] == QLatin1String("--at-scale"))
            seed(args[0], true);
        else {
            std::fprintf(stderr, "usage: nalto-seed-library DATA_HOME [--at-scale] | --export-key FILE | --import-key FILE\n");
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nalto-seed-library: %s\n", error.what());
        return 1;
    }
    return 0;
}
