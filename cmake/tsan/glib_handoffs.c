// Linked into every executable of a ThreadSanitizer build (cmake/Tsan.cmake), nowhere else.
//
// GLib hands a callback and its data from the thread that attaches a source to the thread that runs
// the source's context, under the context's lock: a GMutex, which is a futex inside GLib, which is not
// instrumented. So the runtime sees none of that order, and what the attaching thread wrote into the
// callback's data comes out as racing with the context thread's reads of it. Where our code (or a
// library it calls) makes such a hand-off through an exported GLib function, this file defines that
// function in the executable, wraps the callback in one that tells the runtime of the hand-off, and
// forwards to GLib's own. GLib's calls to itself are bound inside the library and are not wrapped.
//
// - g_main_context_invoke_full: the function runs on the context's thread (or at once, on the caller's,
//   when that thread owns the context); its data is then destroyed there.
// - g_source_set_callback on an idle or timeout source: their dispatch calls the callback with its data
//   alone, as the wrapper does. Other kinds of source call theirs with other arguments and are left
//   as they are.
#define _GNU_SOURCE // RTLD_NEXT
#include <glib.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <stdlib.h>
#include <string.h>

typedef struct {
    GSourceFunc function;
    gpointer data;
    GDestroyNotify notify;
} HandedOff;

// GLib's own definition of a function this file takes the place of.
static void* glibOwn(void** cache, const char* name)
{
    void* found = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!found) {
        found = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, found, __ATOMIC_RELEASE);
    }
    return found;
}

static HandedOff* handOff(GSourceFunc function, gpointer data, GDestroyNotify notify)
{
    HandedOff* handedOff = malloc(sizeof *handedOff);
    handedOff->function = function;
    handedOff->data = data;
    handedOff->notify = notify;
    __tsan_release(handedOff);
    return handedOff;
}

static gboolean callHandedOff(gpointer data)
{
    HandedOff* handedOff = data;
    __tsan_acquire(handedOff);
    gboolean again = handedOff->function ? handedOff->function(handedOff->data) : G_SOURCE_REMOVE;
    __tsan_release(handedOff);
    return again;
}

static void destroyHandedOff(gpointer data)
{
    HandedOff* handedOff = data;
    __tsan_acquire(handedOff);
    if (handedOff->notify)
        handedOff->notify(handedOff->data);
    free(handedOff);
}

void g_main_context_invoke_full(GMainContext* context, gint priority, GSourceFunc function, gpointer data,
                                GDestroyNotify notify)
{
    typedef void (*Own)(GMainContext*, gint, GSourceFunc, gpointer, GDestroyNotify);
    static void* own;
    Own forward;
    void* found = glibOwn(&own, "g_main_context_invoke_full");
    memcpy(&forward, &found, sizeof forward);
    forward(context, priority, callHandedOff, handOff(function, data, notify), destroyHandedOff);
}

void g_source_set_callback(GSource* source, GSourceFunc function, gpointer data, GDestroyNotify notify)
{
    typedef void (*Own)(GSource*, GSourceFunc, gpointer, GDestroyNotify);
    static void* own;
    static void* idleFuncs;
    static void* timeoutFuncs;
    Own forward;
    void* found = glibOwn(&own, "g_source_set_callback");
    memcpy(&forward, &found, sizeof forward);
    const void* kind = source->source_funcs;
    if (kind != glibOwn(&idleFuncs, "g_idle_funcs") && kind != glibOwn(&timeoutFuncs, "g_timeout_funcs")) {
        forward(source, function, data, notify);
        return;
    }
    forward(source, callHandedOff, handOff(function, data, notify), destroyHandedOff);
}
