#include "nalto/capture/capture_clock.h"

#include "nalto/capture/serial_queue.h"
#include "platform/audio/pipewire_connection.h"

double HostClock::now() const
{
    return platform::audio::hostSeconds();
}

void HostClock::after(double seconds, SerialQueue& queue, std::function<void()> job)
{
    queue.asyncAfter(seconds, std::move(job));
}
