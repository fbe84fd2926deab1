#pragma once
// What the account code asks of the relay connector while this computer's registration changes: to
// stop its link for the change (saying whether it was running), and to read the device token again
// afterwards, starting the link again only when it had been running and a token is stored. The
// relay connector implements it; the account session holds it weakly. Main thread only.

namespace brisko {

class RelayTokenObserver {
public:
    virtual ~RelayTokenObserver() = default;

    // Stops the relay link when it runs; true when it did run.
    virtual bool pauseForAccountChange() = 0;
    // The device token may have changed: read it again and, when `resume` and a token is stored,
    // start the link again.
    virtual void tokenDidChange(bool resume) = 0;
};

} // namespace brisko
