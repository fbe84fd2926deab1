#include "platform/posix/thread_name.h"

#include <pthread.h>

namespace platform::posix {

void nameCallingThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace platform::posix
