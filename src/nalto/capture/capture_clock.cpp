#include "nalto/capture/capture_clock.h"

#include "base/serial_queue.h"
#include "platform/audio/pipewire_connection.h"

double HostClock::now() const
{
    return platform::audio::hostSeconds();
}

void HostClock::after(double seconds, SerialQueue& queue, std::function<void()> job)
{
    queue.postAfter(seconds, std::move(job));
}
