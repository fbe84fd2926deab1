#include "brisko/relay/mcp_remote_session.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace brisko {

namespace {

using EffectKind = MCPRemoteSession::Effect::Kind;
using PhaseKind = MCPRemoteSession::Phase::Kind;
using EventKind = MCPRemoteSession::Event::Kind;
using Reason = MCPRemoteProtocol::GoodbyeReason;

double uniformJitter()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // The closed range [-1, 1]: the upper end is the next value after 1 as the open bound.
    std::uniform_real_distribution<double> distribution(-1.0, std::nextafter(1.0, 2.0));
    return distribution(engine);
}

} // namespace

MCPRemoteSession::MCPRemoteSession(Random random, Now now)
    : m_random(random ? std::move(random) : Random(uniformJitter))
    , m_now(now ? std::move(now) : Now([] { return Clock::now(); }))
{
}

std::chrono::milliseconds MCPRemoteSession::delay(std::int64_t attempt, double jitterValue)
{
    const double max = std::chrono::duration<double>(maxDelay).count();
    const double base = attempt < 6 ? std::ldexp(std::chrono::duration<double>(baseDelay).count(),
                                                 static_cast<int>(std::max<std::int64_t>(attempt, 0)))
                                    : max;
    // NaN clamps to nothing meaningful: it counts as no jitter.
    const double j = std::isnan(jitterValue) ? 0.0 : std::clamp(jitterValue, -1.0, 1.0);
    const double seconds = std::min(base * (1.0 + jitter * j), max);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

bool MCPRemoteSession::isLive() const
{
    return m_phase.kind == PhaseKind::connecting || m_phase.kind == PhaseKind::connected;
}

std::vector<MCPRemoteSession::Effect> MCPRemoteSession::backOff()
{
    const std::chrono::milliseconds wait = delay(m_attempt, m_random());
    ++m_attempt;
    m_phase = Phase::waitingToReconnect(m_attempt);
    return {Effect::scheduleReconnect(wait)};
}

std::vector<MCPRemoteSession::Effect> MCPRemoteSession::replacedRule()
{
    const Clock::time_point t = m_now();
    // A clock set back gives a negative difference, which counts as within the window.
    if (m_lastReplacedAt && t - *m_lastReplacedAt < replacedWindow) {
        m_lastReplacedAt.reset();
        m_attempt = 0;
        m_phase = Phase::of(PhaseKind::replaced);
        return {Effect::of(EffectKind::stop), Effect::of(EffectKind::reportReplaced)};
    }
    m_lastReplacedAt = t;
    ++m_attempt;
    m_phase = Phase::waitingToReconnect(m_attempt);
    return {Effect::scheduleReconnect(maxDelay)};
}

std::vector<MCPRemoteSession::Effect> MCPRemoteSession::revoke()
{
    m_enabled = false;
    m_attempt = 0;
    m_phase = Phase::of(PhaseKind::revoked);
    return {Effect::of(EffectKind::stop), Effect::of(EffectKind::clearAccount)};
}

std::vector<MCPRemoteSession::Effect> MCPRemoteSession::goodbye(Reason reason)
{
    switch (reason) {
    case Reason::revoked:
        return revoke();
    case Reason::replaced:
        return replacedRule();
    case Reason::protocolMismatch:
        m_enabled = false;
        m_attempt = 0;
        m_phase = Phase::of(PhaseKind::disconnected);
        return {Effect::of(EffectKind::stop)};
    case Reason::updateRequired:
        m_attempt = 0;
        m_phase = Phase::of(PhaseKind::updateRequired);
        return {Effect::scheduleReconnect(updateRetryDelay), Effect::of(EffectKind::reportUpdateRequired)};
    }
    return {};
}

std::vector<MCPRemoteSession::Effect> MCPRemoteSession::handle(const Event& event)
{
    const PhaseKind phase = m_phase.kind;
    const auto connect = [this] {
        m_phase = Phase::of(PhaseKind::connecting);
        return std::vector<Effect>{Effect::of(EffectKind::connect)};
    };
    switch (event.kind) {
    case EventKind::enable:
        if (m_enabled)
            return {};
        m_enabled = true;
        m_attempt = 0;
        return connect();
    case EventKind::disable:
        m_enabled = false;
        m_attempt = 0;
        m_lastReplacedAt.reset();
        if (phase != PhaseKind::revoked)
            m_phase = Phase::of(PhaseKind::disconnected);
        return {Effect::of(EffectKind::stop)};
    case EventKind::opened:
        return {};
    case EventKind::welcome:
        if (!m_enabled || phase != PhaseKind::connecting)
            return {};
        m_phase = Phase::of(PhaseKind::connected);
        m_attempt = 0;
        return {};
    case EventKind::failed:
        if (!m_enabled || !isLive())
            return {};
        return backOff();
    case EventKind::closed:
        if (!m_enabled || !isLive())
            return {};
        switch (event.code) {
        case MCPRemoteProtocol::CloseCode::revoked: return goodbye(Reason::revoked);
        case MCPRemoteProtocol::CloseCode::replaced: return goodbye(Reason::replaced);
        case MCPRemoteProtocol::CloseCode::protocolMismatch: return goodbye(Reason::protocolMismatch);
        case MCPRemoteProtocol::CloseCode::updateRequired: return goodbye(Reason::updateRequired);
        default: return backOff();
        }
    case EventKind::goodbye:
        if (!m_enabled || !isLive())
            return {};
        return goodbye(event.reason);
    case EventKind::unauthorized:
        if (phase == PhaseKind::revoked)
            return {};
        return revoke();
    case EventKind::retry:
        if (!m_enabled || (phase != PhaseKind::waitingToReconnect && phase != PhaseKind::updateRequired))
            return {};
        return connect();
    case EventKind::wake:
        if (!m_enabled || phase == PhaseKind::disconnected || phase == PhaseKind::revoked
            || phase == PhaseKind::replaced)
            return {};
        return connect();
    case EventKind::networkAvailable:
        if (!m_enabled || phase != PhaseKind::waitingToReconnect)
            return {};
        return connect();
    case EventKind::reconnect:
        if (!m_enabled || phase != PhaseKind::replaced)
            return {};
        m_attempt = 0;
        return connect();
    }
    return {};
}

} // namespace brisko
