// The app's coordinator in a process of its own, for the test that kills it: it inherits the test's
// private data root, audio server and keyring through its environment and says on its output where
// it has got to, so the test knows when to kill it.
//
//   session_kill_child record    starts a recording of whatever meeting app plays; prints
//                                "recording <meeting id>" once it runs, then records until killed
//   session_kill_child process   starts up (recovery, then processing); the pipeline prints
//                                "processing <meeting id>" and holds until killed
#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString mode = args.at(1);

    auto container = objectstore::Container::open(DataDirectory::storeURL(), makeMeetingSchema(), {});
    if (!container.ok()) {
        say(QStringLiteral("store failed"));
        return 1;
    }
    SessionStore store((*container)->mainContext());
    platform::UserDefaults defaults(QDir(DataDirectory::root()).filePath(QStringLiteral("kill-child.conf")));
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));

    if (mode == u"record") {
        RecordingEnvironment env;
        if (args.size() > 2)
            env.recorder.mic.source = args.at(2);
        coordinator.setRecordingEnvironment(std::move(env));
        QObject::connect(&coordinator.recording(), &MeetingRecorder::changed, [&](MeetingRecorder::Field field) {
            if (field == MeetingRecorder::Field::phase && coordinator.recording().phase().isRecording())
                say(QStringLiteral("recording ") + brisko::uuidText(coordinator.recording().currentSession()->id()));
            if (field == MeetingRecorder::Field::phase && coordinator.recording().phase().isFailed())
                say(QStringLiteral("failed ") + coordinator.recording().phase().message());
        });
        coordinator.recording().startRecording();
    } else if (mode == u"process") {
        AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
        work.transcribe = [](const TranscriptionPipeline&, const QString&, const QString& remote, TranscriptionLocale,
                             std::stop_token) -> brisko::Result<TranscriptionPipeline::Output, TranscriptionError> {
            const QFileInfo file(remote);
            say(QStringLiteral("processing ") + file.dir().dirName());
            for (;;)
                QThread::sleep(1);
        };
        coordinator.work().setEnvironment(std::move(work));
        coordinator.start();
    } else {
        return 2;
    }
    return app.exec();
}
