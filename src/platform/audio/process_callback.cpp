#include "platform/audio/process_callback.h"

namespace platform::audio {

namespace {
// Constant-initialised, so reading it needs no set-up and is safe from an allocator hook.
thread_local int t_depth = 0;
} // namespace

ProcessCallbackScope::ProcessCallbackScope()
{
    ++t_depth;
}

ProcessCallbackScope::~ProcessCallbackScope()
{
    --t_depth;
}

bool insideProcessCallback()
{
    return t_depth > 0;
}

} // namespace platform::audio
