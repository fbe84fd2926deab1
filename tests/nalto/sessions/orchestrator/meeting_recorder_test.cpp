// The recording alone, with stand-ins of the coordinator and of the work after a call: its phase, the
// gate it keeps for the work that gives way to a recording, and the drain once a recording or a start
// has ended.
#include "recorder_fixture.h"

namespace {

using namespace orchestratortest;
using Phase = MeetingRecorder::Phase;
using StartFailure = MeetingRecorder::StartFailure;

class MeetingRecorderTest : public RecorderFixture {};

TEST_F(MeetingRecorderTest, AnnouncesOnlyARealChangeOfThePhase)
{
    auto& r = make();
    QSignalSpy spy(&r, &MeetingRecorder::changed);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    r.setPhase(Phase::idle());
    EXPECT_EQ(spy.count(), 0);
    r.setPhase(Phase::recording(t));
    r.setPhase(Phase::recording(t));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<MeetingRecorder::Field>(), MeetingRecorder::Field::phase);
    r.setPhase(Phase::recording(t.addSecs(5)));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(MeetingRecorderTest, GateIsOpenWhileAStartRunsOrARecordingRunsAndTheQueuesDrainOnceBothEnded)
{
    auto& r = make();
    r.setIsStarting(true);
    EXPECT_TRUE(r.phase().isIdle());
    EXPECT_TRUE(gate->state());

    r.setPhase(Phase::failed("The microphone isn't available.", StartFailure::microphone));
    EXPECT_TRUE(trace->empty()) << "the start still runs";
    r.setIsStarting(false);
    EXPECT_FALSE(gate->state());
    EXPECT_EQ(*trace, std::vector<std::string>{"drain"});

    r.setPhase(Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(gate->state());
    r.setPhase(Phase::idle());
    EXPECT_FALSE(gate->state());
    EXPECT_EQ(*trace, (std::vector<std::string>{"drain", "drain"}));
}

} // namespace
