#pragma once
// What the tests of the Attachments card, the drop target and the viewer on a real meeting page share:
// a real store file with meetings made from JSON, the real coordinator, a page shown as a window of
// its own with scripted questions, stored copies and thumbnails sealed with the keyring's key, and
// small files to attach or drop.

#include "nalto/attachments/session_attachments.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/page/attachments_card.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include "meeting_parts.h"

namespace attachmentstest {

using nalto::ui::AttachmentsCard;
using nalto::ui::MeetingPage;
namespace SA = SessionAttachments;

inline const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

inline unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

inline QByteArray pngBytes(int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(folder + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    void saveLocation(const nalto::ui::SaveRequest&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(savePath);
    }
    void openFiles(const nalto::ui::OpenRequest&, std::function<void(QStringList)> answer) override
    {
        answer(chosen);
    }
    bool yes = false;
    std::optional<QString> savePath;
    QStringList chosen;
    QStringList asked;
};

inline QJsonObject file(const QUuid& id, const char* name, const char* kind, std::optional<double> at, int bytes = 1200)
{
    QJsonObject a{{"id", id.toString(QUuid::WithoutBraces)}, {"name", name}, {"type", "public.data"}, {"kind", kind},
                  {"bytes", bytes}, {"addedAt", now.toString(Qt::ISODate)}};
    if (at)
        a.insert("at", *at);
    return a;
}

class AttachmentsPageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/default.store"), now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }
    void TearDown() override
    {
        page.reset();
        coordinator.reset();
    }

    void add(const char* key, QJsonArray files, const char* state = "done")
    {
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", key},
                                                                     {"title", key},
                                                                     {"state", state},
                                                                     {"start", now.addSecs(-3600).toString(Qt::ISODate)},
                                                                     {"seconds", 600},
                                                                     {"turns", QJsonArray{}},
                                                                     {"attachments", files}}}}});
    }
    std::shared_ptr<MeetingSession> stored(const char* key) { return library->meeting(library->id(key)); }

    MeetingPage& show(const char* key)
    {
        if (!page) {
            MeetingPage::Environment env{dashboard, library->store(), defaults,
                                         [this] { return AppSettings::userName(defaults); }, testsupport::meetingParts(coordinator.get())};
            env.dialogs = &dialogs;
            page = std::make_unique<MeetingPage>(std::move(env));
            page->resize(900, 700);
            page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        page->setMeeting(stored(key));
        return *page;
    }
    AttachmentsCard& card() { return *page->attachmentsCard(); }
    bool cardShows() { return page->attachmentsSection()->isVisible() && card().isVisible(); }

    void waitForCard() { EXPECT_TRUE(QTest::qWaitFor([&] { return card().pending() == 0; }, 10000)); }
    void waitForAttaching(const char* key)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator->edits().attachingCounts().value(library->id(key)) == 0; }, 20000));
    }

    // Seals a stored copy (and a thumbnail) for an attachment with the keyring's key.
    void storeSealed(const char* key, const QUuid& id, const QByteArray& plain, std::optional<QByteArray> thumb = {})
    {
        auto k = AudioKey::currentOrCreate();
        ASSERT_TRUE(k.ok());
        const auto write = [&](SA::FileRole role, const QByteArray& bytes) {
            auto sealed = AudioSeal::seal(bytes, *k, AudioSeal::standardChunkSize);
            ASSERT_TRUE(sealed.ok());
            ASSERT_TRUE(SA::writeSealed(*sealed, SA::fileURL(id, library->id(key), DataDirectory::attachmentsURL(), role), true)
                            .ok());
        };
        write(SA::FileRole::Copy, plain);
        if (thumb)
            write(SA::FileRole::Thumb, *thumb);
    }

    void pressKey(int key)
    {
        QTest::keyClick(card().grid(), Qt::Key(key));
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    ScriptedDialogs dialogs;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<MeetingPage> page;
};

} // namespace attachmentstest
