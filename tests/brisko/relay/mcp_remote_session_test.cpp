#include "brisko/relay/mcp_remote_session.h"

#include <gtest/gtest.h>

#include <map>

using namespace brisko;
using namespace std::chrono_literals;
using Session = MCPRemoteSession;
using Phase = Session::Phase;
using PhaseKind = Session::Phase::Kind;
using Event = Session::Event;
using EventKind = Session::Event::Kind;
using Effect = Session::Effect;
using EffectKind = Session::Effect::Kind;
using Effects = std::vector<Effect>;
using Reason = MCPRemoteProtocol::GoodbyeReason;

namespace {

const Effect connect = Effect::of(EffectKind::connect);
const Effect stop = Effect::of(EffectKind::stop);
const Effect clearAccount = Effect::of(EffectKind::clearAccount);
const Effect reportReplaced = Effect::of(EffectKind::reportReplaced);
const Effect reportUpdateRequired = Effect::of(EffectKind::reportUpdateRequired);

std::string name(PhaseKind kind)
{
    static const std::map<PhaseKind, std::string> names{
        {PhaseKind::waitingToReconnect, "waitingToReconnect"}, {PhaseKind::disconnected, "disconnected"},
        {PhaseKind::connecting, "connecting"},                 {PhaseKind::connected, "connected"},
        {PhaseKind::revoked, "revoked"},                       {PhaseKind::replaced, "replaced"},
        {PhaseKind::updateRequired, "updateRequired"},
    };
    return names.at(kind);
}

// A state machine with a fixed jitter and a clock the test moves by hand.
class RemoteSession : public ::testing::Test {
protected:
    double jitter = 0;
    Session::Clock::time_point now = Session::Clock::time_point(1'800'000'000s);
    Session session{[this] { return jitter; }, [this] { return now; }};

    void reset() { session = Session([this] { return jitter; }, [this] { return now; }); }
    Effects handle(const Event& event) { return session.handle(event); }
    Effects handle(EventKind kind) { return session.handle(Event::of(kind)); }

    // Brings the state machine into `kind` the way the connector would.
    void enter(PhaseKind kind)
    {
        switch (kind) {
        case PhaseKind::disconnected: break;
        case PhaseKind::connecting: handle(EventKind::enable); break;
        case PhaseKind::connected:
            handle(EventKind::enable);
            handle(Event::welcome("D1"));
            break;
        case PhaseKind::waitingToReconnect:
            handle(EventKind::enable);
            handle(EventKind::failed);
            break;
        case PhaseKind::revoked: handle(EventKind::unauthorized); break;
        case PhaseKind::replaced:
            handle(EventKind::enable);
            handle(Event::goodbye(Reason::replaced));
            handle(EventKind::retry);
            handle(Event::goodbye(Reason::replaced));
            break;
        case PhaseKind::updateRequired:
            handle(EventKind::enable);
            handle(Event::goodbye(Reason::updateRequired));
            break;
        }
        ASSERT_EQ(session.phase().kind, kind) << name(kind);
    }
};

const std::vector<PhaseKind> everyPhase{PhaseKind::waitingToReconnect, PhaseKind::disconnected, PhaseKind::connecting,
                                        PhaseKind::connected,          PhaseKind::revoked,      PhaseKind::replaced,
                                        PhaseKind::updateRequired};

} // namespace

TEST(RemoteSessionDelay, FollowsTheBackOffTable)
{
    struct Case {
        std::int64_t attempt;
        double jitter;
        std::int64_t milliseconds;
    };
    const std::vector<Case> cases{
        {0, -1, 800},      {0, 0, 1000},      {0, 1, 1200},      {1, -1, 1600},     {1, 0, 2000},
        {1, 1, 2400},      {2, -1, 3200},     {2, 0, 4000},      {2, 1, 4800},      {3, -1, 6400},
        {3, 0, 8000},      {3, 1, 9600},      {4, -1, 12800},    {4, 0, 16000},     {4, 1, 19200},
        {5, -1, 25600},    {5, 0, 32000},     {5, 1, 38400},     {6, -1, 48000},    {6, 0, 60000},
        {6, 1, 60000},     {7, -1, 48000},    {1000, 0, 60000},  {INT64_MAX, 1, 60000},
        // A jitter outside [-1, 1] counts as its end; a negative attempt as attempt 0.
        {0, 5, 1200},      {0, -3, 800},      {6, 5, 60000},     {6, -3, 48000},    {-2, 0, 1000},
        // Halves of a millisecond round away from zero.
        {0, 0.0025, 1001}, {0, -0.0025, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session::delay(c.attempt, c.jitter).count(), c.milliseconds)
            << "attempt " << c.attempt << ", jitter " << c.jitter;
}

TEST_F(RemoteSession, StartsOffAndConnectsOnceWhenSwitchedOn)
{
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::disconnected));
    EXPECT_FALSE(session.isEnabled());
    EXPECT_EQ(session.attempt(), 0);
    EXPECT_EQ(handle(EventKind::enable), Effects{connect});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connecting));
    EXPECT_TRUE(session.isEnabled());
    EXPECT_EQ(handle(EventKind::enable), Effects{});
}

TEST_F(RemoteSession, BacksOffDoublingUpToAMinute)
{
    handle(EventKind::enable);
    const std::vector<std::int64_t> series{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (std::size_t i = 0; i < series.size(); ++i) {
        EXPECT_EQ(handle(EventKind::failed), Effects{Effect::scheduleReconnect(std::chrono::milliseconds(series[i]))})
            << "failure " << i + 1;
        EXPECT_EQ(session.phase(), Phase::waitingToReconnect(static_cast<std::int64_t>(i) + 1));
        EXPECT_EQ(handle(EventKind::retry), Effects{connect});
        EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connecting));
    }
    // Only a welcome starts the count again.
    EXPECT_EQ(session.attempt(), 9);
    EXPECT_EQ(handle(Event::welcome("D1")), Effects{});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connected));
    EXPECT_EQ(session.attempt(), 0);
}

TEST_F(RemoteSession, TakesAWelcomeOnlyWhileConnecting)
{
    for (const PhaseKind kind : {PhaseKind::connected, PhaseKind::waitingToReconnect, PhaseKind::disconnected}) {
        reset();
        enter(kind);
        const Phase before = session.phase();
        const std::int64_t attempt = session.attempt();
        EXPECT_EQ(handle(Event::welcome("D2")), Effects{}) << name(kind);
        EXPECT_EQ(session.phase(), before) << name(kind);
        EXPECT_EQ(session.attempt(), attempt) << name(kind);
    }
}

TEST_F(RemoteSession, AnswersEachCloseCodeFromALiveLink)
{
    struct Case {
        int code;
        Effects effects;
        Phase phase;
        bool enabled;
    };
    const std::vector<Case> cases{
        {4001, {stop, clearAccount}, Phase::of(PhaseKind::revoked), false},
        {4002, {Effect::scheduleReconnect(60000ms)}, Phase::waitingToReconnect(1), true},
        {4003, {stop}, Phase::of(PhaseKind::disconnected), false},
        {4004, {Effect::scheduleReconnect(21'600'000ms), reportUpdateRequired}, Phase::of(PhaseKind::updateRequired), true},
        {1000, {Effect::scheduleReconnect(1000ms)}, Phase::waitingToReconnect(1), true},
        {4000, {Effect::scheduleReconnect(1000ms)}, Phase::waitingToReconnect(1), true},
        {4005, {Effect::scheduleReconnect(1000ms)}, Phase::waitingToReconnect(1), true},
    };
    for (const PhaseKind live : {PhaseKind::connecting, PhaseKind::connected}) {
        for (const Case& c : cases) {
            reset();
            enter(live);
            EXPECT_EQ(handle(Event::closed(c.code)), c.effects) << c.code << " in " << name(live);
            EXPECT_EQ(session.phase(), c.phase) << c.code << " in " << name(live);
            EXPECT_EQ(session.isEnabled(), c.enabled) << c.code << " in " << name(live);
        }
    }
    // The same codes end nothing that is not live.
    for (const PhaseKind idle : {PhaseKind::waitingToReconnect, PhaseKind::updateRequired, PhaseKind::replaced}) {
        for (const Case& c : cases) {
            reset();
            enter(idle);
            const Phase before = session.phase();
            EXPECT_EQ(handle(Event::closed(c.code)), Effects{}) << c.code << " in " << name(idle);
            EXPECT_EQ(session.phase(), before);
        }
    }
}

TEST_F(RemoteSession, GoodbyesMatchTheirCloseCodes)
{
    const std::vector<std::pair<Reason, int>> pairs{{Reason::revoked, 4001},
                                                    {Reason::replaced, 4002},
                                                    {Reason::protocolMismatch, 4003},
                                                    {Reason::updateRequired, 4004}};
    for (const auto& [reason, code] : pairs) {
        Session byGoodbye([] { return 0.0; }, [this] { return now; });
        Session byClose = byGoodbye;
        byGoodbye.handle(Event::of(EventKind::enable));
        byClose.handle(Event::of(EventKind::enable));
        EXPECT_EQ(byGoodbye.handle(Event::goodbye(reason)), byClose.handle(Event::closed(code))) << code;
        EXPECT_EQ(byGoodbye.phase(), byClose.phase()) << code;
        EXPECT_EQ(byGoodbye.isEnabled(), byClose.isEnabled()) << code;
    }
}

TEST_F(RemoteSession, StopsWhenReplacedTwiceWithinTenMinutes)
{
    struct Case {
        std::chrono::seconds apart;
        Effects second;
        Phase phase;
    };
    const std::vector<Case> cases{
        {599s, {stop, reportReplaced}, Phase::of(PhaseKind::replaced)},
        {600s, {Effect::scheduleReconnect(60000ms)}, Phase::waitingToReconnect(2)},
        {-1s, {stop, reportReplaced}, Phase::of(PhaseKind::replaced)}, // the clock was set back
    };
    for (const Case& c : cases) {
        reset();
        handle(EventKind::enable);
        EXPECT_EQ(handle(Event::goodbye(Reason::replaced)), Effects{Effect::scheduleReconnect(60000ms)});
        EXPECT_EQ(session.phase(), Phase::waitingToReconnect(1));
        now += c.apart;
        EXPECT_EQ(handle(EventKind::retry), Effects{connect});
        EXPECT_EQ(handle(Event::goodbye(Reason::replaced)), c.second) << c.apart.count() << " s apart";
        EXPECT_EQ(session.phase(), c.phase) << c.apart.count() << " s apart";
        EXPECT_TRUE(session.isEnabled());
    }
}

TEST_F(RemoteSession, ReconnectsOnlyFromReplacedAndStartsTheWindowAgain)
{
    for (const PhaseKind kind : everyPhase) {
        if (kind == PhaseKind::replaced)
            continue;
        reset();
        enter(kind);
        const Phase before = session.phase();
        EXPECT_EQ(handle(EventKind::reconnect), Effects{}) << name(kind);
        EXPECT_EQ(session.phase(), before) << name(kind);
    }

    reset();
    enter(PhaseKind::replaced);
    EXPECT_EQ(session.attempt(), 0);
    EXPECT_FALSE(session.lastReplacedAt().has_value());
    EXPECT_EQ(handle(EventKind::reconnect), Effects{connect});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connecting));
    EXPECT_EQ(session.attempt(), 0);
    // At once replaced again: the earlier ending was forgotten, so this one is retried.
    EXPECT_EQ(handle(Event::closed(4002)), Effects{Effect::scheduleReconnect(60000ms)});
    EXPECT_EQ(session.phase(), Phase::waitingToReconnect(1));
}

TEST_F(RemoteSession, RetriesSixHoursAfterAnUpdateEnding)
{
    handle(EventKind::enable);
    handle(Event::welcome("D1"));
    handle(EventKind::failed);
    handle(EventKind::retry);
    EXPECT_EQ(handle(Event::goodbye(Reason::updateRequired)),
              (Effects{Effect::scheduleReconnect(6h), reportUpdateRequired}));
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::updateRequired));
    EXPECT_EQ(session.attempt(), 0);
    EXPECT_TRUE(session.isEnabled());
    EXPECT_EQ(handle(EventKind::retry), Effects{connect});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connecting));
    EXPECT_EQ(handle(Event::goodbye(Reason::updateRequired)),
              (Effects{Effect::scheduleReconnect(21600s), reportUpdateRequired}));
}

TEST_F(RemoteSession, UnauthorizedForgetsTheRegistrationOnce)
{
    EXPECT_EQ(handle(EventKind::unauthorized), (Effects{stop, clearAccount}));
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::revoked));
    EXPECT_FALSE(session.isEnabled());
    EXPECT_EQ(handle(EventKind::unauthorized), Effects{});
    // Switching off keeps the revocation on show.
    EXPECT_EQ(handle(EventKind::disable), Effects{stop});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::revoked));
    // A new registration switches on again.
    EXPECT_EQ(handle(EventKind::enable), Effects{connect});
    EXPECT_EQ(session.phase(), Phase::of(PhaseKind::connecting));
}

TEST_F(RemoteSession, DisableStopsEveryPhaseButRevoked)
{
    for (const PhaseKind kind : everyPhase) {
        reset();
        enter(kind);
        EXPECT_EQ(handle(EventKind::disable), Effects{stop}) << name(kind);
        EXPECT_EQ(session.phase().kind, kind == PhaseKind::revoked ? PhaseKind::revoked : PhaseKind::disconnected)
            << name(kind);
        EXPECT_FALSE(session.isEnabled());
        EXPECT_EQ(session.attempt(), 0);
        EXPECT_FALSE(session.lastReplacedAt().has_value());
    }
}

TEST_F(RemoteSession, WakeAndNetworkConnectOnlyInTheirPhases)
{
    struct Case {
        PhaseKind phase;
        bool wake;
        bool network;
    };
    const std::vector<Case> cases{
        {PhaseKind::waitingToReconnect, true, true}, {PhaseKind::connecting, true, false},
        {PhaseKind::connected, true, false},         {PhaseKind::updateRequired, true, false},
        {PhaseKind::disconnected, false, false},     {PhaseKind::revoked, false, false},
        {PhaseKind::replaced, false, false},
    };
    for (const Case& c : cases) {
        for (const auto& [event, connects] : {std::pair{EventKind::wake, c.wake}, std::pair{EventKind::networkAvailable, c.network}}) {
            reset();
            enter(c.phase);
            const Phase before = session.phase();
            const std::int64_t attempt = session.attempt();
            const bool isWake = event == EventKind::wake;
            EXPECT_EQ(handle(event), connects ? Effects{connect} : Effects{})
                << (isWake ? "wake in " : "network in ") << name(c.phase);
            EXPECT_EQ(session.phase(), connects ? Phase::of(PhaseKind::connecting) : before) << name(c.phase);
            EXPECT_EQ(session.attempt(), attempt) << name(c.phase);
        }
    }
    // Switched off, nothing connects, whatever the phase.
    reset();
    enter(PhaseKind::waitingToReconnect);
    handle(EventKind::disable);
    EXPECT_EQ(handle(EventKind::wake), Effects{});
    EXPECT_EQ(handle(EventKind::networkAvailable), Effects{});
    EXPECT_EQ(handle(EventKind::retry), Effects{});
}

TEST_F(RemoteSession, OpenedNeverChangesAnything)
{
    for (const PhaseKind kind : everyPhase) {
        reset();
        enter(kind);
        const Phase phase = session.phase();
        const bool enabled = session.isEnabled();
        const std::int64_t attempt = session.attempt();
        const auto lastReplacedAt = session.lastReplacedAt();
        EXPECT_EQ(handle(EventKind::opened), Effects{}) << name(kind);
        EXPECT_EQ(session.phase(), phase);
        EXPECT_EQ(session.isEnabled(), enabled);
        EXPECT_EQ(session.attempt(), attempt);
        EXPECT_EQ(session.lastReplacedAt(), lastReplacedAt);
    }
}

TEST(RemoteSessionDefaults, JitterStaysWithinTwentyPercent)
{
    Session session;
    session.handle(Session::Event::of(EventKind::enable));
    const Effects effects = session.handle(Session::Event::of(EventKind::failed));
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_GE(effects[0].delay, 800ms);
    EXPECT_LE(effects[0].delay, 1200ms);
}
