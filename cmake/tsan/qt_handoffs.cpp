// Linked into every executable of a ThreadSanitizer build (cmake/Tsan.cmake), nowhere else.
//
// Qt hands work from one thread to another under its own locks. Qt is not instrumented and those
// locks are futexes, so the runtime sees none of that order: what the sending thread wrote before the
// hand-off and the receiving thread reads after it come out as races. Where our code makes such a
// hand-off through an exported Qt function, this file defines that function in the executable, which
// takes the place of Qt's for every call our code makes; the definition tells the runtime of the
// hand-off and forwards to Qt's own. Only these hand-offs are added: a race on anything else, such as
// data both threads reach outside the hand-off, is still seen.
//
// - QMetaObject::invokeMethod with a functor: the calling thread builds the slot object, the receiver
//   runs it, and with a blocking connection the caller then destroys it. The slot object is wrapped in
//   one that the caller releases before Qt queues it, the receiver acquires before the call and
//   releases after it, and the thread that destroys it (Qt's reference count decides which) acquires
//   first.
// - QtConcurrent::run: the starting thread builds the task and reports it started; the pool thread's
//   first look at the task is whether it was cancelled. The task's promise is released at the one and
//   acquired at the other.
// - QThread::create and QThread::wait: a thread made from a function ends inside Qt, which wakes the
//   waiter through a wait condition of its own. The function is wrapped in one that releases the
//   thread once the function has returned, and a wait that saw the thread finish acquires it.
// - A future's shared state: each copy of a QFuture or its promise lets go of it with derefT(), an
//   atomic count inside Qt, and the one that finds the count at zero destroys the results (inline, in
//   our code) that others read before they let go. Each deref releases the state and the last one
//   acquires it, as the count itself orders them.
// - QThreadPool::start with a function: the function is wrapped in one that acquires what the starting
//   thread released.
#include <QtCore/qfutureinterface.h>
#include <QtCore/qobject.h>
#include <QtCore/qthread.h>
#include <QtCore/qthreadpool.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace {

// Qt's own definition of a function this file takes the place of, by its mangled name.
template <typename Function>
Function qtOwn(std::atomic<void*>& cache, const char* name)
{
    void* found = cache.load(std::memory_order_acquire);
    if (!found) {
        found = dlsym(RTLD_NEXT, name);
        cache.store(found, std::memory_order_release);
    }
    Function function;
    std::memcpy(&function, &found, sizeof function);
    return function;
}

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

} // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using Own = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static std::atomic<void*> own;
    // Qt owns the wrapper from here on and destroys it in whichever thread lets go of it last: the
    // receiver after a queued call, the caller after a blocking one, having waited for the call.
    auto* handedOff = new HandedOffSlot(slot);
    __tsan_release(handedOff);
    return qtOwn<Own>(own, "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv")(
        object, handedOff, type, ret);
}

void QFutureInterfaceBase::reportStarted()
{
    using Own = void (*)(QFutureInterfaceBase*);
    static std::atomic<void*> own;
    __tsan_release(this);
    qtOwn<Own>(own, "_ZN20QFutureInterfaceBase13reportStartedEv")(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    using Own = bool (*)(const QFutureInterfaceBase*);
    static std::atomic<void*> own;
    __tsan_acquire(const_cast<QFutureInterfaceBase*>(this));
    return qtOwn<Own>(own, "_ZNK20QFutureInterfaceBase10isCanceledEv")(this);
}

namespace {

// Stored on the heap by the std::function that holds it, where it stays when Qt moves that function:
// its own address is the token, so the pool thread acquires before it reads anything the starting
// thread wrote.
struct HandedOffFunction {
    std::function<void()> work;
    void operator()()
    {
        __tsan_acquire(this);
        work();
    }
};

} // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Own = void (*)(QThreadPool*, std::function<void()>, int);
    static std::atomic<void*> own;
    std::function<void()> handedOff = HandedOffFunction{std::move(functionToRun)};
    __tsan_release(handedOff.target<HandedOffFunction>());
    qtOwn<Own>(own, "_ZN11QThreadPool5startESt8functionIFvvEEi")(this, std::move(handedOff), priority);
}

bool QFutureInterfaceBase::derefT() const noexcept
{
    using Own = bool (*)(const QFutureInterfaceBase*);
    using Mutex = QMutex& (*)(const QFutureInterfaceBase*);
    static std::atomic<void*> own;
    static std::atomic<void*> mutexOf;
    // The state's mutex stands for the state: every copy of the interface reaches the same one. (Looked
    // up like Qt's own functions: an executable that does not link Qt gets this file too.)
    void* state = &qtOwn<Mutex>(mutexOf, "_ZNK20QFutureInterfaceBase5mutexEv")(this);
    __tsan_release(state);
    const bool held = qtOwn<Own>(own, "_ZNK20QFutureInterfaceBase6derefTEv")(this);
    if (!held)
        __tsan_acquire(state);
    return held;
}

QThread* QThread::createThreadImpl(std::future<void>&& future)
{
    using Own = QThread* (*)(std::future<void>&&);
    static std::atomic<void*> own;
    // Filled in before the thread can start: Qt makes the thread here and starts it later.
    auto made = std::make_shared<std::atomic<QThread*>>(nullptr);
    std::future<void> wrapped = std::async(std::launch::deferred, [inner = std::move(future), made]() mutable {
        inner.get();
        __tsan_release(made->load());
    });
    QThread* thread = qtOwn<Own>(own, "_ZN7QThread16createThreadImplEOSt6futureIvE")(std::move(wrapped));
    made->store(thread);
    return thread;
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Own = bool (*)(QThread*, QDeadlineTimer);
    static std::atomic<void*> own;
    const bool finished = qtOwn<Own>(own, "_ZN7QThread4waitE14QDeadlineTimer")(this, deadline);
    if (finished)
        __tsan_acquire(this);
    return finished;
}
