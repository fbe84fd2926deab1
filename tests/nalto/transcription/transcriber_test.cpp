// The sentences of a transcriber's failures, and the engines' own failures passed on as they came.
#include "nalto/transcription/transcriber.h"

#include <gtest/gtest.h>

TEST(Transcriber, FailuresReadAsWholeSentences)
{
    const struct {
        TranscriptionError error;
        const char* sentence;
    } cases[] = {
        {TranscriberError::unsupportedLocale(Locale("de-AT")), "On-device transcription does not support de-AT on this computer."},
        {TranscriberError::unsupportedLocale(Locale("zh-Hans-CN")),
         "On-device transcription does not support zh-Hans-CN on this computer."},
        {TranscriberError::noAudio(), "The meeting audio is empty."},
        {FilesError(SoundError::unreadable("mic.caf")), "“mic.caf” isn't audio Nalto can read."},
        {platform::speech::Error{platform::speech::Error::Kind::failed, "The engine stopped."}, "The engine stopped."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.sentence));
}

TEST(Transcriber, TheTwoCommonFailuresAreToldApartFromTheRest)
{
    const TranscriptionError noAudio = TranscriberError::noAudio();
    ASSERT_NE(noAudio.as<TranscriberError>(), nullptr);
    EXPECT_EQ(*noAudio.as<TranscriberError>(), TranscriberError::noAudio());
    EXPECT_EQ(noAudio.as<FilesError>(), nullptr);

    const TranscriptionError unsupported = TranscriberError::unsupportedLocale(Locale("pt-PT"));
    ASSERT_NE(unsupported.as<TranscriberError>(), nullptr);
    EXPECT_EQ(unsupported.as<TranscriberError>()->kase, TranscriberError::Case::unsupportedLocale);
    EXPECT_EQ(unsupported.as<TranscriberError>()->locale, Locale("pt-PT"));
    EXPECT_NE(*unsupported.as<TranscriberError>(), TranscriberError::unsupportedLocale(Locale("pt-BR")));

    const TranscriptionError files = FilesError(SoundError::damaged("remote.caf"));
    EXPECT_EQ(files.as<TranscriberError>(), nullptr);
    ASSERT_NE(files.as<FilesError>(), nullptr);
    EXPECT_EQ(*files.as<FilesError>(), FilesError(SoundError::damaged("remote.caf")));
}
