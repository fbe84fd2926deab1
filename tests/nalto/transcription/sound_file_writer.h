#pragma once
// Generated audio written as the speech engines' tests read it: 16 kHz mono float WAV.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <vector>

namespace transcriptiontest {

// Writes `samples` to `path`; a failure fails the test.
inline void writeSpeechWav(const QString& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, samples.data(), sf_count_t(samples.size())), sf_count_t(samples.size()));
    sf_close(file);
}

} // namespace transcriptiontest
