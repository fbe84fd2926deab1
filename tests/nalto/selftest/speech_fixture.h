#pragma once
// What the speech self-tests run on: espeak-ng speech as audio files, and tiny random-weight Whisper,
// Parakeet, voice-detector and diarization models installed in the data root's Models folder as the
// model store keeps them. The settings send every download to a loopback port that counts the
// connections made to it and answers none, so a model that is missing fails at once and any fetch shows.

#include "nalto/files/data_directory.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/diarization.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/transcription/voice_gate.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/defaults/user_defaults.h"

#include "gguf_models.h"
#include "https_server.h"
#include "installed_models.h"
#include "services.h"
#include "speech_model_files.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace selftesttest {

// `text` spoken by espeak-ng's `voice` as a 16 kHz mono file `name`.wav in `folder`; its path.
inline QString spoken(const QString& folder, const QString& name, const QString& voice, const QString& text)
{
    const QString raw = folder + u'/' + name + QStringLiteral("-raw.wav");
    const QString wav = folder + u'/' + name + QStringLiteral(".wav");
    EXPECT_EQ(testsupport::runCommand("espeak-ng", {"-v", voice, "-w", raw, text}), 0);
    EXPECT_EQ(testsupport::runCommand("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

// The files joined with `pause` seconds of silence between each two, as `name`.wav; its path.
inline QString joined(const QString& folder, const QString& name, const QStringList& files, double pause)
{
    const QString gap = folder + QStringLiteral("/gap.wav");
    EXPECT_EQ(testsupport::runCommand(
                  "sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", QString::number(pause)}),
              0);
    QStringList arguments;
    for (const QString& file : files) {
        if (!arguments.isEmpty())
            arguments << gap;
        arguments << file;
    }
    const QString out = folder + u'/' + name + QStringLiteral(".wav");
    EXPECT_EQ(testsupport::runCommand("sox", arguments << out), 0);
    return out;
}

// Converts an audio file to a CAF file as the recorder writes one (16 kHz mono floats).
inline void toCaf(const QString& from, const QString& to)
{
    EXPECT_EQ(testsupport::runCommand("sox", {from, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t",
                                              "caf", to}),
              0);
}

class SpeechModels {
public:
    // Points every model address of the settings at the counting port; installs nothing.
    void setUp()
    {
        QString message;
        ASSERT_TRUE(m_server.start(&message)) << qPrintable(message);
        ASSERT_TRUE(m_counting.listen(QHostAddress::LocalHost));
        QObject::connect(&m_counting, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_counting.nextPendingConnection()) {
                ++m_connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        m_base = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_counting.serverPort()));
        platform::UserDefaults defaults;
        for (const QLatin1StringView key : {AppSettings::Key::whisperModelsBaseURL, AppSettings::Key::parakeetModelsBaseURL,
                                            AppSettings::Key::diarizationModelsBaseURL})
            defaults.set(key, m_base.toString());
        defaults.sync();
        ASSERT_TRUE(QDir(DataDirectory::modelsURL()).removeRecursively());
    }

    void installWhisper()
    {
        const QString path = testsupport::freshDir() + QStringLiteral("/whisper.bin");
        ASSERT_TRUE(testsupport::writeWhisperModel(QFile::encodeName(path).toStdString()).ok());
        install(WhisperModels::modelRow(m_base), path);
    }

    // Three pieces and the blank: whatever piece the random weights pick is likely enough that no turn
    // is dropped as unsure.
    void installParakeet()
    {
        const QString path = testsupport::freshDir() + QStringLiteral("/parakeet.bin");
        testsupport::ParakeetDimensions dimensions = testsupport::ParakeetDimensions::tiny();
        dimensions.vocab = 3;
        testsupport::writeParakeetModel(QFile::encodeName(path).toStdString(), dimensions);
        install(ParakeetModels::modelRow(m_base), path);
    }

    void installVoiceDetector()
    {
        const QString path = testsupport::freshDir() + QStringLiteral("/silero.bin");
        testsupport::writeSileroVadModel(QFile::encodeName(path).toStdString());
        install(VoiceGate::modelRow(m_base), path);
    }

    void installDiarization()
    {
        const QString folder = testsupport::freshDir();
        ASSERT_TRUE(testsupport::writeSegmentationModel((folder + QStringLiteral("/segmentation.gguf")).toStdString()));
        ASSERT_TRUE(testsupport::writeEmbeddingModel((folder + QStringLiteral("/embedding.gguf")).toStdString()));
        install(AudioDiarizer::segmentationRow(m_base), folder + QStringLiteral("/segmentation.gguf"));
        install(AudioDiarizer::embeddingRow(m_base), folder + QStringLiteral("/embedding.gguf"));
    }

    // Connections made to the models' addresses so far (counted as this thread's loop takes them).
    int connections() const { return m_connections; }

private:
    void install(const ModelRow& row, const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString failure = testsupport::installModel(m_server, DataDirectory::modelsURL(), row, file.readAll());
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    }

    testsupport::HttpsServer m_server;
    QTcpServer m_counting;
    QUrl m_base;
    int m_connections = 0;
};

} // namespace selftesttest
