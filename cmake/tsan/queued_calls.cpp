// Linked into every executable of a ThreadSanitizer build (cmake/Tsan.cmake), nowhere else.
//
// A functor handed to QMetaObject::invokeMethod crosses threads inside Qt: the calling thread builds
// the slot object, Qt queues it under its own mutex, the receiving thread runs it, and with a blocking
// connection the caller waits on a Qt semaphore and then destroys it. Qt is not instrumented and its
// locks are futexes, so the runtime sees none of that order and reports the slot object's captures
// (built by one thread, read by the other) and its deletion as races. This definition takes the place
// of Qt's own for every call our code makes (an executable's definition comes first), wraps the slot
// object in one that tells the runtime of each hand-off, and forwards to Qt's: the caller releases the
// wrapper before Qt queues it, the receiver acquires it before the call and releases it after, and
// the thread that destroys it (Qt's reference count decides which) acquires it first. Only these
// hand-offs are added; a race on anything else, such as data both threads reach outside the call, is
// still seen.
#include <QtCore/qobject.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <cstring>

namespace {

class HandedOffSlot : public QtPrivate::QSlotObjectBase {
public:
    explicit HandedOffSlot(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), m_inner(inner) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* result)
    {
        auto* slot = static_cast<HandedOffSlot*>(self);
        switch (which) {
        case Call:
            __tsan_acquire(slot);
            slot->m_inner->call(receiver, args);
            __tsan_release(slot);
            break;
        case Destroy:
            __tsan_acquire(slot);
            slot->m_inner->destroyIfLastRef();
            delete slot;
            break;
        case Compare:
            *result = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_inner;
};

using InvokeMethodImpl = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);

InvokeMethodImpl qtInvokeMethodImpl()
{
    static std::atomic<void*> symbol;
    void* found = symbol.load(std::memory_order_acquire);
    if (!found) {
        found = dlsym(RTLD_NEXT, "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
        symbol.store(found, std::memory_order_release);
    }
    InvokeMethodImpl function;
    std::memcpy(&function, &found, sizeof function);
    return function;
}

} // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    // Qt owns the wrapper from here on and destroys it in whichever thread lets go of it last: the
    // receiver after a queued call, the caller after a blocking one, having waited for the call.
    auto* handedOff = new HandedOffSlot(slot);
    __tsan_release(handedOff);
    return qtInvokeMethodImpl()(object, handedOff, type, ret);
}
