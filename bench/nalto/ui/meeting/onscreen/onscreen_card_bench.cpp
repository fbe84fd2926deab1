// The On screen card of a meeting with 10 pictures shown during the call and 40 facts read from them,
// in a real store file, with the real coordinator.
//   BuildAndLayOut: the card made, given the meeting and laid out at a page column's width (its
//     thumbnails are read only once it shows, so none is read here). Goal: p99 under 8 ms.
//   StatusChangeToRepaint: the card shown; the reading turns outdated or current again through the
//     store; from the store's announcement, the card's redraw and its paint (thumbnail reads, on their
//     worker, are not counted). Goal: p99 under 16 ms (one frame at 60 Hz).

#include "dashboard_bench_library.h"
#include "pass_card_bench.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/onscreen/on_screen_card.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLayout>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using nalto::ui::OnScreenCard;

brisko::Result<AudioSeal::Key, KeyError> benchKey()
{
    AudioSeal::Key key;
    key.bytes.fill(5);
    return key;
}

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<mcptest::MeetingLibrary> meetings;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;
    QString fingerprint;

    Library()
    {
        qputenv("NALTO_DATA_HOME", QFile::encodeName(folder.path() + "/data"));
        dashboardbench::application("onscreen_card_bench");
        defaults = std::make_unique<platform::UserDefaults>(folder.path() + QStringLiteral("/Nalto.conf"));
        defaults->set(QStringLiteral("summariesEnabled"), true);
        meetings = mcptest::MeetingLibrary::open(folder.path() + QStringLiteral("/default.store"), dashboardbench::now);
        QJsonObject meeting = mcptest::MeetingLibrary::generated("read", "Roadmap review", dashboardbench::now.addDays(-1),
                                                                 3600, 40, 0);
        QJsonArray pictures;
        for (int i = 0; i < 10; ++i)
            pictures.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                        {"name", QStringLiteral("slide %1.png").arg(i + 1)},
                                        {"type", "public.png"},
                                        {"kind", "image"},
                                        {"bytes", 180000},
                                        {"addedAt", dashboardbench::now.addDays(-1).addSecs(60 + i * 300).toString(Qt::ISODate)},
                                        {"at", 60.0 + i * 300}});
        meeting.insert("attachments", pictures);
        meetings->add(QJsonObject{{"meetings", QJsonArray{meeting}}});

        // Four facts from each picture, at its time; every fifth one a warning, every fourth with styles.
        QString facts;
        for (int i = 0; i < 40; ++i) {
            const int at = 60 + (i / 4) * 300;
            facts += QString::fromUtf8(i % 4 == 0 ? "- [%1:%2] %3The **Atlas** roadmap item %4 moves to *Dana*, due in week %5 "
                                                 "with a budget of %6k.\n"
                                               : "- [%1:%2] %3The Atlas roadmap item %4 moves to Dana, due in week %5 with "
                                                 "a budget of %6k.\n")
                         .arg(at / 60, 2, 10, QLatin1Char('0'))
                         .arg(at % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 5 == 4 ? QStringLiteral("⚠ ") : QString())
                         .arg(i + 1)
                         .arg(i % 12 + 1)
                         .arg(10 * (i + 1));
        }
        auto read = this->meeting();
        read->setOnScreenMarkdown(facts);
        fingerprint = SessionReads::onScreenFingerprint(*read);
        read->setOnScreenFingerprint(fingerprint);
        read->setOnScreenGeneratedAt(dashboardbench::now.addDays(-1).addSecs(3700));
        (void)meetings->store().save();

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &meetings->store();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }

    std::shared_ptr<MeetingSession> meeting() { return meetings->meeting(meetings->id("read")); }
};

Library& library()
{
    static Library* shared = new Library; // kept to the process's end, like the application
    return *shared;
}

struct Page {
    dashboardbench::FixedClock clock;
    nalto::ui::DashboardState dashboard{
        {*library().defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    nalto::ui::AttachmentPreviewer previewer{nullptr, &benchKey};

    std::unique_ptr<OnScreenCard> make()
    {
        auto& c = *library().coordinator;
        OnScreenCard::Environment env{c, c.recording(), c.work().passes(), c.edits(), dashboard, library().meetings->store(), *library().defaults,
                                      previewer, [](const auto&) {}};
        env.key = &benchKey;
        return std::make_unique<OnScreenCard>(std::move(env));
    }
};

int factsShown(const OnScreenCard& card)
{
    return int(card.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^find-onscreen-"))).size());
}

void BuildAndLayOut(benchmark::State& state)
{
    Page page;
    passcardbench::buildAndLayOut(state, [&] { return page.make(); }, library().meeting(), &factsShown, 40, "facts");
}
BENCHMARK(BuildAndLayOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void StatusChangeToRepaint(benchmark::State& state)
{
    Library& lib = library();
    Page page;
    auto card = page.make();
    const auto meeting = lib.meeting();
    // Outdated and current in turn, as files come and go.
    passcardbench::statusChangeToRepaint(state, *card, meeting, lib.meetings->store(), [&](bool outdated) {
        meeting->setOnScreenFingerprint(outdated ? QStringLiteral("0000000000000000") : lib.fingerprint);
    });
}
BENCHMARK(StatusChangeToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
