#include "brisko/relay/mcp_queue_delivery.h"

#include "brisko/relay/mcp_activity_log.h"

namespace brisko {

MCPQueueDelivery::MCPQueueDelivery(MCPQueueLedger ledger, Persist persist, Open open, MCPRemoteCalls::Handler handler,
                                   RelayQueue queue, RelayTexts texts, Notify reportFailure)
    : m_ledger(std::move(ledger))
    , m_persist(std::move(persist))
    , m_open(std::move(open))
    , m_handler(std::move(handler))
    , m_queue(std::move(queue))
    , m_texts(std::move(texts))
    , m_reportFailure(std::move(reportFailure))
{
}

void MCPQueueDelivery::record(const QString& qid, const MCPRemoteCalls::Outcome& outcome)
{
    m_ledger.record(qid, outcome.ok ? std::nullopt : std::optional<QString>(outcome.error.value_or(QString())));
    m_persist(m_ledger);
}

void MCPQueueDelivery::deliver(const QString& qid, const QString& sealed, std::function<void(const Result&)> done)
{
    if (m_ledger.contains(qid)) {
        const std::optional<QString> failure = m_ledger.failure(qid);
        done({failure ? MCPRemoteCalls::Outcome{false, failure} : MCPRemoteCalls::Outcome{true, std::nullopt}, true});
        return;
    }
    const auto opened = m_open(sealed);
    if (!opened) {
        // Why it did not open is not shown: to the user every such call is one the app could not read.
        const MCPRemoteCalls::Outcome outcome{false, m_texts.appName + QStringLiteral(" couldn't decrypt it.")};
        record(qid, outcome);
        m_reportFailure(failureText(std::nullopt, *outcome.error));
        done({outcome, false});
        return;
    }
    const QByteArray request = *opened;
    MCPRemoteCalls::invoke(request, m_handler,
                           [self = shared_from_this(), qid, request, done = std::move(done)](const QByteArray& response) {
                               const MCPRemoteCalls::Outcome outcome =
                                   MCPRemoteCalls::outcome(response, self->m_texts.appName);
                               self->record(qid, outcome);
                               if (!outcome.ok)
                                   self->m_reportFailure(self->failureText(MCPRemoteCalls::describe(request).tool,
                                                                           outcome.error.value_or(QString())));
                               done({outcome, false});
                           });
}

QString MCPQueueDelivery::failureText(const std::optional<QString>& tool, const QString& reason) const
{
    const QString cleaned = MCPActivityEntry::cleanError(reason).value_or(QString());
    const QString text = cleaned.isEmpty() ? QStringLiteral("Unknown error") : cleaned;
    return m_queue.failureMessage ? m_queue.failureMessage(tool, text) : text;
}

} // namespace brisko
