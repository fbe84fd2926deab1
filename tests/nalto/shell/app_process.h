#pragma once
// The real program as the app tests start it: a fresh user's data, settings and home, models offered by
// a server on loopback that the app does not trust (its certificate is the tests' own: the app's own
// downloads fail at once and it never reaches out to the network), the program's output, and its
// command-line actions.

#include "nalto/files/model_store.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "https_server.h"
#include "installed_models.h"
#include "served_models.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace apptest {

struct AppProcess {
    QString root;
    QProcessEnvironment env;
    testsupport::HttpsServer models;
    std::unique_ptr<QProcess> app;

    // A fresh user in a folder of `name` on the Qt platform given; recordings start by hand only, no
    // notice is posted, and the live transcript is on or off.
    void prepare(const QString& name, const QString& platform, bool liveTranscription)
    {
        root = testsupport::freshDir(name);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("NALTO_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("HOME", root + "/home");
        env.insert("QT_QPA_PLATFORM", platform);
        QString message;
        ASSERT_TRUE(models.start(&message)) << qPrintable(message);
        platform::UserDefaults settings(root + "/config/app.nalto/Nalto.ini");
        settings.set(AppSettings::Key::autoRecord, false);
        settings.set(AppSettings::Key::recordingReminder, false);
        settings.set(QStringLiteral("liveTranscription"), liveTranscription);
        for (const QLatin1StringView key : {AppSettings::Key::whisperModelsBaseURL, AppSettings::Key::parakeetModelsBaseURL,
                                            AppSettings::Key::diarizationModelsBaseURL,
                                            AppSettings::Key::summaryModelsBaseURL})
            settings.set(key, models.url("/").toString());
        settings.sync();
    }

    // The speech model of `row` (an address below the server's) as a finished download leaves it in the
    // app's models folder: random weights of the row's size, fetched from the tests' server by this
    // process, which trusts it, the marker recording the row's own hash.
    void installModel(const ModelRow& row)
    {
        const QString written = testsupport::freshDir("whisper") + "/model.bin";
        ASSERT_TRUE(testsupport::writeWhisperModel(QFile::encodeName(written).toStdString()).ok());
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString failure = testsupport::installModel(models, root + "/data/app.nalto/Data/Models", row, file.readAll());
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    }

    // Starts the program; true once it listens for later launches.
    bool start()
    {
        app = std::make_unique<QProcess>();
        app->setProcessEnvironment(env);
        app->setProcessChannelMode(QProcess::MergedChannels);
        app->start(NALTO_PROGRAM, {});
        return QTest::qWaitFor(
            [&] { return QFile::exists(env.value("XDG_RUNTIME_DIR") + "/app.nalto/instance.sock"); }, 60000);
    }

    // `nalto --action <verb>` against the running program: its answer, and its exit status in `status`.
    QString action(const QString& verb, int* status)
    {
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(NALTO_PROGRAM, {"--action", verb});
        // The wait runs the event loop, which keeps reading the app's output: blocked on a full pipe,
        // the app could not answer. It lasts past the command's own wait for an answer (two minutes),
        // so that a slow app shows as the command's refusal, with its reason.
        if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 150000)) {
            ADD_FAILURE() << "nalto --action " << qPrintable(verb) << " did not end; the app said:\n"
                          << app->readAll().constData();
            *status = -1;
            return {};
        }
        *status = cli.exitCode();
        const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
        return out.isEmpty() ? QString::fromUtf8(cli.readAllStandardError()).trimmed() : out;
    }

    // Reads the program's output into `log` until it holds `text`.
    bool waitForOutput(const QString& text, QString& log, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                log += QString::fromUtf8(app->readAll());
                return log.contains(text) || app->state() != QProcess::Running;
            },
            timeoutMs) &&
               log.contains(text);
    }

    // Ends a program still running: a quit as the desktop asks for it, then a kill after `timeoutMs`.
    void stop(int timeoutMs)
    {
        if (!app || app->state() == QProcess::NotRunning)
            return;
        app->terminate();
        if (!app->waitForFinished(timeoutMs))
            app->kill();
        app->waitForFinished();
    }
};

} // namespace apptest
