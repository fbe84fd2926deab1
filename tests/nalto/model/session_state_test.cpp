// A meeting's stored state: its four raw texts, what other stored text reads as, and its JSON form.
#include "../store/store_fixture.h"
#include "nalto/model/session_state.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr SessionState allStates[] = {SessionState::recording, SessionState::processing, SessionState::done,
                                      SessionState::failed};

TEST(SessionState, RawTextsAreExactAndLowerCase)
{
    const struct {
        SessionState state;
        QByteArray raw;
    } cases[] = {
        {SessionState::recording, "recording"},
        {SessionState::processing, "processing"},
        {SessionState::done, "done"},
        {SessionState::failed, "failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.state).toUtf8(), c.raw);
        EXPECT_EQ(sessionStateFromRaw(QString::fromUtf8(c.raw)), c.state) << c.raw.constData();
    }
    for (const char* other : {"Done", "RECORDING", " done", "done ", "", "finished"})
        EXPECT_EQ(sessionStateFromRaw(QString::fromUtf8(other)), std::nullopt) << other;
}

class StoredSessionState : public StoreFixture {};

TEST_F(StoredSessionState, TextThatIsNoStateReadsAsFailed)
{
    auto meeting = newMeeting();
    for (const char* raw : {"Done", "processing ", "paused"}) {
        meeting->setStateRaw(QString::fromUtf8(raw));
        EXPECT_EQ(meeting->state(), SessionState::failed) << raw;
    }
    meeting->setStateRaw(QStringLiteral("done"));
    EXPECT_EQ(meeting->state(), SessionState::done);
}

TEST(SessionState, SurvivesAJsonRoundTripAsItsRawText)
{
    QJsonArray encoded;
    for (SessionState state : allStates)
        encoded.append(toJson(state));
    const QByteArray text = QJsonDocument(encoded).toJson(QJsonDocument::Compact);
    EXPECT_EQ(text, R"(["recording","processing","done","failed"])");

    const QJsonArray decoded = QJsonDocument::fromJson(text).array();
    ASSERT_EQ(decoded.size(), 4);
    for (qsizetype i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(sessionStateFromJson(decoded.at(i)), allStates[i]);
    EXPECT_EQ(sessionStateFromJson(QJsonValue(QStringLiteral("Done"))), std::nullopt);
    EXPECT_EQ(sessionStateFromJson(QJsonValue(3)), std::nullopt);
}

TEST(SessionState, HashesAsItsRawText)
{
    for (SessionState state : allStates)
        EXPECT_EQ(qHash(state, 7), qHash(rawValue(state), 7));
}

} // namespace
