#pragma once
// The runner of queued calls on one relay link: a call the relay kept sealed while this computer was
// away is opened with the queue key, run through the gate into the app's request handler at most once
// however often it is delivered, and answered. Every applied id goes into the ledger with its outcome
// before the answer is sent, so a redelivery (its acknowledgement lost) is answered as the call was,
// success or failure, without running it again. Main thread.

#include "base/result.h"
#include "brisko/relay/mcp_queue_crypto.h"
#include "brisko/relay/mcp_remote_account.h"
#include "brisko/relay/mcp_remote_calls.h"
#include "brisko/relay/relay_identity.h"
#include "brisko/relay/relay_texts.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brisko {

class MCPQueueDelivery : public std::enable_shared_from_this<MCPQueueDelivery> {
public:
    struct Result {
        MCPRemoteCalls::Outcome outcome;
        bool replayed = false; // the id was applied before; the call was not run again
        bool operator==(const Result&) const = default;
    };

    // Writes the ledger where the registration keeps it.
    using Persist = std::function<void(const MCPQueueLedger& ledger)>;
    // The request sealed in a queued call's text.
    using Open = std::function<brisko::Result<QByteArray, MCPQueueCrypto::OpenError>(const QString& sealed)>;
    // Shows a notice to the user.
    using Notify = std::function<void(const QString& text)>;

    MCPQueueDelivery(MCPQueueLedger ledger, Persist persist, Open open, MCPRemoteCalls::Handler handler,
                     RelayQueue queue, RelayTexts texts, Notify reportFailure);

    const MCPQueueLedger& ledger() const { return m_ledger; }

    // Runs the call `qid` unless it was applied before and gives the result to `done`, possibly later.
    // A call that cannot be opened, or fails, is noticed to the user once. The runner stays alive
    // until `done` was called, so hold it in a shared pointer.
    void deliver(const QString& qid, const QString& sealed, std::function<void(const Result&)> done);

    // The notice of a failed queued call: the queue's wording of the tool and the reason, the reason
    // trimmed, cut before " Got " and to 200 characters, "Unknown error" when nothing is left.
    QString failureText(const std::optional<QString>& tool, const QString& reason) const;

private:
    void record(const QString& qid, const MCPRemoteCalls::Outcome& outcome);

    MCPQueueLedger m_ledger;
    Persist m_persist;
    Open m_open;
    MCPRemoteCalls::Handler m_handler;
    RelayQueue m_queue;
    RelayTexts m_texts;
    Notify m_reportFailure;
};

} // namespace brisko
