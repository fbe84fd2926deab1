#include "brisko/diagnostics/crash_capture.h"

#include "brisko/diagnostics/diagnostics_policy.h"
#include "brisko/diagnostics/raw_record.h"
#include "platform/defaults/user_defaults.h"
#include "platform/posix/fd_io.h"

#include <QFile>
#include <QUuid>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace brisko::diagnostics {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int fatalSignalCount = int(std::size(fatalSignals));
// Room for the unwinder's cursor and the record's writing, also in sanitizer builds.
constexpr std::size_t alternateStackSize = 256 * 1024;
constexpr std::size_t pathCapacity = 4096;
// How long the watchdog waits for the main thread to sample its own stack.
constexpr auto sampleWait = std::chrono::milliseconds(500);

pid_t currentThread()
{
    return pid_t(syscall(SYS_gettid));
}

// Everything the crash handler touches, reserved at install.
struct Reserved {
    char folder[pathCapacity];
    char scratch[pathCapacity];
    char partialPath[pathCapacity];
    char path[pathCapacity];
    char copyBuffer[4096];
    raw::Header header;
    struct sigaction previous[fatalSignalCount];
};
Reserved reserved;
std::atomic<bool> isInstalled{false};
std::atomic<bool> isCollecting{false};
std::atomic<pid_t> handlerThread{0}; // the thread whose crash is being written

// The main thread's stack at a stall, written by the sampling signal's handler.
struct HangSample {
    std::atomic<int> state{0}; // 0 idle, 1 asked, 2 sampled
    std::uint64_t frames[capturedFrameLimit];
    std::uint32_t count = 0;
};
HangSample hangSample;
std::atomic<pid_t> hangThread{0};
struct sigaction previousHangAction;

int hangSignal()
{
    return SIGRTMIN + 7;
}

// Innermost frame first, from the context a signal handler was given.
std::uint32_t unwind(void* context, std::uint64_t* frames, int limit)
{
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) < 0)
        return 0;
    std::uint32_t count = 0;
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0)
            break;
        frames[count++] = ip;
    } while (int(count) < limit && unw_step(&cursor) > 0);
    return count;
}

// The unwinder sets itself up on first use; that first use should not be inside a handler.
void warmUpUnwinder()
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) < 0)
        return;
    while (unw_step(&cursor) > 0) {
    }
}

// Creates `folder` and its parent, each when missing; the folders above must exist, so that a
// crash before the data folder is set up never makes one in its place. `scratch` holds the parent.
void makeFolders(const char* folder, char* scratch)
{
    const std::size_t length = std::strlen(folder);
    std::size_t slash = length;
    while (slash > 0 && folder[slash] != '/')
        --slash;
    if (slash > 0) {
        std::memcpy(scratch, folder, slash);
        scratch[slash] = '\0';
        ::mkdir(scratch, 0700);
    }
    ::mkdir(folder, 0700);
}

void fillTime(raw::Header& header)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    header.seconds = now.tv_sec;
    header.nanoseconds = now.tv_nsec;
}

void onFatalSignal(int signal, siginfo_t* info, void* context)
{
    const pid_t self = currentThread();
    pid_t none = 0;
    if (!handlerThread.compare_exchange_strong(none, self)) {
        if (none == self) {
            // A fault inside this handler: the default action ends the process.
            struct sigaction fallback{};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            raise(signal);
            return;
        }
        // Another thread is writing its record and will end the process.
        for (;;)
            pause();
    }
    int index = 0;
    while (index < fatalSignalCount && fatalSignals[index] != signal)
        ++index;
    if (isCollecting.load()) {
        raw::Header& header = reserved.header;
        std::memset(&header, 0, sizeof header);
        std::memcpy(header.magic, raw::magic, sizeof header.magic);
        header.version = raw::version;
        header.kind = raw::Kind::crash;
        header.signal = signal;
        header.code = info ? info->si_code : 0;
        header.thread = self;
        fillTime(header);
        header.frameCount = unwind(context, header.frames, capturedFrameLimit);
        makeFolders(reserved.folder, reserved.scratch);
        raw::write(header, reserved.partialPath, reserved.path, reserved.copyBuffer, sizeof reserved.copyBuffer);
    }
    if (index < fatalSignalCount)
        sigaction(signal, &reserved.previous[index], nullptr);
    // Blocked until this handler returns; then it ends the process with the restored action. A
    // fault from an instruction would come again anyway; a raised signal would not.
    raise(signal);
}

void onHangSignal(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    if (hangSample.state.load() == 1) {
        hangSample.count = unwind(context, hangSample.frames, capturedFrameLimit);
        hangSample.state.store(2);
    }
    errno = savedErrno;
}

// An alternate stack for the calling thread unless it has one; the mapping, or null.
void* giveAlternateStack(std::size_t size)
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return nullptr;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return nullptr;
    }
    return memory;
}

bool copyPath(char* target, const QByteArray& path)
{
    if (std::size_t(path.size()) >= pathCapacity)
        return false;
    std::memcpy(target, path.constData(), std::size_t(path.size()) + 1);
    return true;
}

} // namespace

namespace raw {

bool write(const Header& header, const char* partialPath, const char* path, char* buffer, std::size_t bufferSize)
{
    const int file = ::open(partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return false;
    bool ok = platform::posix::writeAll(file, reinterpret_cast<const char*>(&header), sizeof header);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    ok = ok && maps >= 0;
    while (ok) {
        const ssize_t n = ::read(maps, buffer, bufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = platform::posix::writeAll(file, buffer, n);
    }
    if (maps >= 0)
        ::close(maps);
    ok = ::close(file) == 0 && ok;
    if (ok && ::rename(partialPath, path) == 0)
        return true;
    ::unlink(partialPath);
    return false;
}

} // namespace raw

bool CrashCapture::install(const QString& folder)
{
    if (isInstalled.exchange(true))
        return false;
    const QByteArray base = QFile::encodeName(folder);
    const QByteArray path = base + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
                            + raw::crashSuffix;
    if (!copyPath(reserved.folder, base) || !copyPath(reserved.path, path)
        || !copyPath(reserved.partialPath, path + raw::partialSuffix)) {
        isInstalled = false;
        return false;
    }
    warmUpUnwinder();
    giveAlternateStack(alternateStackSize); // kept for the life of the process
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault of another kind inside the handler meets a blocked signal, which the kernel
    // answers with the default action.
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < fatalSignalCount; ++i)
        sigaction(fatalSignals[i], &action, &reserved.previous[i]);
    return true;
}

bool CrashCapture::installed()
{
    return isInstalled.load();
}

void CrashCapture::setCollecting(bool on)
{
    isCollecting.store(on);
}

bool CrashCapture::collecting()
{
    return isCollecting.load();
}

QString CrashCapture::recordsFolder(const QString& diagnosticsFolder)
{
    return diagnosticsFolder + QStringLiteral("/raw");
}

bool CrashCapture::collectsBy(const platform::UserDefaults& defaults, const QString& defaultsPrefix)
{
    return !diagnosticsDisabledByPolicy()
           && defaults.stringValue(defaultsPrefix + QStringLiteral(".consent")) != QStringLiteral("declined");
}

CrashCapture::ThreadStack::ThreadStack()
    : m_memory(giveAlternateStack(alternateStackSize))
    , m_size(m_memory ? alternateStackSize : 0)
{
}

CrashCapture::ThreadStack::~ThreadStack()
{
    if (!m_memory)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_memory, m_size);
}

struct HangCapture::Stall {
    QByteArray path;
    raw::Header header{};
};

HangCapture::HangCapture(const QString& folder)
    : m_folder(folder)
{
    warmUpUnwinder();
    hangThread = currentThread();
    struct sigaction action{};
    action.sa_sigaction = onHangSignal;
    // Restarted calls, so that the sampled thread does not see its blocking call interrupted.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(hangSignal(), &action, &previousHangAction);
}

HangCapture::~HangCapture()
{
    sigaction(hangSignal(), &previousHangAction, nullptr);
}

void HangCapture::late(std::chrono::nanoseconds waited)
{
    std::lock_guard lock(m_mutex);
    if (!CrashCapture::collecting())
        return;
    if (!m_stall) {
        auto stall = std::make_unique<Stall>();
        stall->path = QFile::encodeName(m_folder) + '/'
                      + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + raw::hangSuffix;
        raw::Header& header = stall->header;
        std::memcpy(header.magic, raw::magic, sizeof header.magic);
        header.version = raw::version;
        header.kind = raw::Kind::hang;
        header.thread = hangThread.load();
        fillTime(header);
        hangSample.state.store(1);
        if (syscall(SYS_tgkill, getpid(), hangThread.load(), hangSignal()) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + sampleWait;
            while (hangSample.state.load() != 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (hangSample.state.exchange(0) == 2) {
            header.frameCount = hangSample.count;
            std::memcpy(header.frames, hangSample.frames, sizeof header.frames);
        }
        m_stall = std::move(stall);
    }
    write(*m_stall, waited);
}

void HangCapture::over(std::chrono::nanoseconds length)
{
    std::lock_guard lock(m_mutex);
    if (!m_stall)
        return;
    if (CrashCapture::collecting())
        write(*m_stall, length);
    m_stall.reset();
}

void HangCapture::write(const Stall& stall, std::chrono::nanoseconds length)
{
    raw::Header header = stall.header;
    header.stallNanoseconds = length.count();
    if (const QByteArray folder = QFile::encodeName(m_folder); !QFile::exists(m_folder)) {
        std::vector<char> scratch(std::size_t(folder.size()) + 1);
        makeFolders(folder.constData(), scratch.data());
    }
    char buffer[4096];
    raw::write(header, (stall.path + raw::partialSuffix).constData(), stall.path.constData(), buffer, sizeof buffer);
}

} // namespace brisko::diagnostics
