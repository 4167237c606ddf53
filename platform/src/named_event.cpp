#include "quor/platform/named_event.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#include "named_event_detail.h"

namespace quor::platform {

// One event's state in shared memory. `state` is also the futex word: 0 not
// signalled, anything else signalled.
struct Event::Shared {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t flags;
    std::atomic<std::uint32_t> state;
};

namespace {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

constexpr std::uint32_t kMagic = 0x54564551;  // "QEVT"
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kFlagManualReset = 1;
constexpr std::size_t kObjectSize = 64;
static_assert(sizeof(Event::Shared) <= kObjectSize);

// Open-file-description locks on two bytes of every named object:
// - every open handle holds a read lock on the holder byte, so a write lock
//   there succeeds only when nobody else holds the event;
// - opening and closing take the gate byte exclusively, so that deciding
//   "new or existing" and "last one out" never interleave.
// The kernel drops both with the last descriptor of the description, also
// when the process dies.
constexpr off_t kHolderByte = 0;
constexpr off_t kGateByte = 1;

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";

std::error_code errnoCode(int value) { return {value, std::generic_category()}; }

int setLock(int fd, short type, off_t start, bool block) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' || byte == '.';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

struct ObjectName {
    std::string path;  // with the leading '/', as shm_open takes it
    bool global = false;
};

// invalid_argument when nothing is left after the prefixes, filename_too_long
// when the object name would not fit.
std::error_code makeObjectName(std::string_view name, ObjectName& result) {
    result = {};
    // A chain of scope prefixes: "Local\" stays in the user's scope, one
    // "Global\" anywhere in it leaves for the machine-wide one, and a
    // repeated prefix changes nothing.
    for (;;) {
        if (name.starts_with(kGlobalPrefix)) {
            result.global = true;
            name.remove_prefix(kGlobalPrefix.size());
        } else if (name.starts_with(kLocalPrefix)) {
            name.remove_prefix(kLocalPrefix.size());
        } else {
            break;
        }
    }
    if (name.empty()) return std::make_error_code(std::errc::invalid_argument);

    std::string path = "/";
    if (const char* ns = std::getenv("QPYLON_EVENT_NAMESPACE")) appendEscaped(path, ns);
    path += "qpylon_event.";
    if (result.global) {
        path += "global.";
    } else {
        path += "local.";
        path += std::to_string(::geteuid());
        path += '.';
    }
    appendEscaped(path, name);
    // Never shortened: two long names must not end up as one object.
    if (path.size() - 1 > NAME_MAX) return std::make_error_code(std::errc::filename_too_long);
    result.path = std::move(path);
    return {};
}

// ---- waiting ----------------------------------------------------------------

std::atomic<bool> gFallbackForced{false};
// Whether the kernel has futex_waitv: 0 not known yet, 1 yes, -1 no.
std::atomic<int> gWaitvAvailable{0};

constexpr std::chrono::milliseconds kFallbackSliceMax{50};

std::int64_t monotonicNowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec toTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

std::uint32_t* wordOf(std::atomic<std::uint32_t>& state) { return reinterpret_cast<std::uint32_t*>(&state); }

void futexWakeAll(std::atomic<std::uint32_t>& state) {
    // Shared (not private) futex: the word lives in memory shared between
    // processes. Every waiter is woken; for an automatic event the waiters
    // then race for the one signal and the losers sleep again.
    ::syscall(SYS_futex, wordOf(state), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps while the word is 0, at most `relativeNs` (negative: no limit).
// Returns 0 or an errno value.
int futexWait(std::atomic<std::uint32_t>& state, std::int64_t relativeNs) {
    timespec limit{};
    if (relativeNs >= 0) limit = toTimespec(relativeNs);
    const long rc =
        ::syscall(SYS_futex, wordOf(state), FUTEX_WAIT, 0, relativeNs >= 0 ? &limit : nullptr, nullptr, 0);
    return rc == 0 ? 0 : errno;
}

}  // namespace

namespace detail {

void SetMultiWaitFallbackForTesting(bool forced) { gFallbackForced.store(forced); }

}  // namespace detail

// ---- Event ------------------------------------------------------------------

Event::Event(Shared* shared, int fd, ResetMode mode, std::string name, std::string objectName)
    : shared_(shared),
      fd_(fd),
      opener_(::getpid()),
      mode_(mode),
      name_(std::move(name)),
      objectName_(std::move(objectName)) {}

Event::~Event() {
    ::munmap(shared_, kObjectSize);
    if (fd_ < 0) return;
    // A forked child shares the opener's file description and its locks, so
    // its lock test would see no other holder; the decision belongs to the
    // opener.
    if (::getpid() != opener_) {
        ::close(fd_);
        return;
    }
    // Last one out removes the name, so /dev/shm does not fill with dead
    // events. Under the gate, a write lock on the holder byte succeeds only
    // when no other handle holds a read lock there. An object that somebody
    // removed by hand or that belongs to another user (sticky /dev/shm) is
    // left alone; without holders it counts as free anyway.
    if (setLock(fd_, F_WRLCK, kGateByte, true) == 0 && setLock(fd_, F_WRLCK, kHolderByte, false) == 0) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_nlink > 0) ::shm_unlink(objectName_.c_str());
    }
    ::close(fd_);
}

namespace {

// How often opening starts over because the object was removed or recreated
// between two steps before giving up.
constexpr int kOpenAttempts = 100;

ResetMode modeOf(const Event::Shared& shared) {
    return (shared.flags & kFlagManualReset) ? ResetMode::Manual : ResetMode::Automatic;
}

Event::Shared* initialise(void* memory, ResetMode mode, bool signalled) {
    auto* shared = new (memory) Event::Shared;
    shared->magic = kMagic;
    shared->version = kVersion;
    shared->flags = mode == ResetMode::Manual ? kFlagManualReset : 0;
    shared->state.store(signalled ? 1 : 0);
    return shared;
}

}  // namespace

// Opening a named object: find or make the file, then, under its gate,
// decide whether it has holders (an existing event) or not (a new one, or
// one whose holders are all gone), and become a holder.
std::unique_ptr<Event> Event::OpenNamed(std::string_view name, bool create, ResetMode mode, bool initiallySignalled,
                                        bool& alreadyExisted, std::error_code& error) {
    alreadyExisted = false;
    error.clear();
    ObjectName object;
    if ((error = makeObjectName(name, object))) return nullptr;
    // Analogue of a null DACL for machine-wide events: the agent may run
    // under another account. Per-user events are the user's alone.
    const mode_t permissions = object.global ? 0666 : 0600;
    const char* path = object.path.c_str();
    const auto fail = [&error](int value) {
        error = errnoCode(value);
        return nullptr;
    };

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bool created = false;
        int fd = -1;
        if (create) {
            fd = ::shm_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
            if (fd >= 0) {
                created = true;
                ::fchmod(fd, permissions);  // the umask must not narrow a machine-wide event
            } else if (errno != EEXIST) {
                return fail(errno);
            }
        }
        if (fd < 0) {
            fd = ::shm_open(path, O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                const int e = errno;
                if (e == ENOENT && create) continue;  // removed by its last holder meanwhile
                // Another user's creator may not have widened the mode yet.
                if (e == EACCES && create && attempt < 5) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                return fail(e);
            }
        }
        FdGuard guard(fd);

        if (const int e = setLock(fd, F_WRLCK, kGateByte, true)) return fail(e);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(errno);
        if (st.st_nlink == 0) continue;  // its last holder removed it before we got the gate
        // A per-user name planted by somebody else is not ours to use.
        if (!S_ISREG(st.st_mode) || (!object.global && st.st_uid != ::geteuid())) return fail(EACCES);

        const int holders = setLock(fd, F_WRLCK, kHolderByte, false);
        if (holders == 0) {
            // Nobody holds it: brand new, or left behind by holders that are
            // gone. It does not exist; creating starts it afresh with our
            // mode and state.
            if (!create) {
                ::shm_unlink(path);  // clear the leftover away while we hold the gate
                return fail(ENOENT);
            }
            if (!created) ::fchmod(fd, permissions);
            void* memory = MAP_FAILED;
            if (::ftruncate(fd, kObjectSize) == 0)
                memory = ::mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory == MAP_FAILED) {
                const int e = errno;
                ::shm_unlink(path);
                return fail(e);
            }
            Shared* shared = initialise(memory, mode, initiallySignalled);
            // Write lock to read lock in one step: from here on we are a holder.
            setLock(fd, F_RDLCK, kHolderByte, false);
            setLock(fd, F_UNLCK, kGateByte, false);
            return std::unique_ptr<Event>(new Event(shared, guard.release(), mode, std::string(name), object.path));
        }
        if (holders != EAGAIN && holders != EACCES) return fail(holders);

        if (const int e = setLock(fd, F_RDLCK, kHolderByte, false)) return fail(e);
        if (st.st_size < static_cast<off_t>(kObjectSize)) return fail(EPROTO);
        void* memory = ::mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) return fail(errno);
        auto* shared = static_cast<Shared*>(memory);
        if (shared->magic != kMagic || shared->version != kVersion) {
            ::munmap(memory, kObjectSize);
            return fail(EPROTO);
        }
        setLock(fd, F_UNLCK, kGateByte, false);
        alreadyExisted = true;
        return std::unique_ptr<Event>(
            new Event(shared, guard.release(), modeOf(*shared), std::string(name), object.path));
    }
    return fail(EAGAIN);
}

std::unique_ptr<Event> Event::CreateOrOpen(std::string_view name, ResetMode mode, bool initiallySignalled,
                                           bool& alreadyExisted, std::error_code& error) {
    return OpenNamed(name, true, mode, initiallySignalled, alreadyExisted, error);
}

std::unique_ptr<Event> Event::Open(std::string_view name, std::error_code& error) {
    bool existed = false;
    return OpenNamed(name, false, ResetMode::Automatic, false, existed, error);
}

std::unique_ptr<Event> Event::CreateUnnamed(ResetMode mode, bool initiallySignalled, std::error_code& error) {
    error.clear();
    void* memory = ::mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = errnoCode(errno);
        return nullptr;
    }
    return std::unique_ptr<Event>(new Event(initialise(memory, mode, initiallySignalled), -1, mode, {}, {}));
}

void Event::Set() {
    shared_->state.store(1);
    futexWakeAll(shared_->state);
}

void Event::Reset() { shared_->state.store(0); }

bool Event::IsSignalled() const { return shared_->state.load() != 0; }

bool Event::TryConsume() {
    if (mode_ == ResetMode::Manual) return shared_->state.load() != 0;
    std::uint32_t current = shared_->state.load(std::memory_order_relaxed);
    while (current != 0) {
        if (shared_->state.compare_exchange_weak(current, 0, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    return false;
}

WaitResult Event::Wait(std::chrono::milliseconds timeout) {
    Event* self = this;
    return WaitAny(std::span<Event* const>(&self, 1), timeout);
}

WaitResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    const auto failed = [](int value) { return WaitResult{WaitStatus::Failed, 0, errnoCode(value)}; };
    if (events.empty() || events.size() > kMaxWaitEvents) return failed(EINVAL);
    if (std::find(events.begin(), events.end(), nullptr) != events.end()) return failed(EINVAL);

    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    const std::int64_t start = monotonicNowNs();
    // Limits beyond about 290 years cannot be expressed; they wait for ever.
    const bool forever = timeout == kWaitForever || timeout.count() > (INT64_MAX - start) / 1'000'000;
    const std::int64_t deadline = forever ? 0 : start + timeout.count() * 1'000'000;
    std::int64_t slice = 1'000'000;

    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i]->TryConsume()) return WaitResult{WaitStatus::Signalled, i, {}};
        }
        std::int64_t remaining = -1;
        if (!forever) {
            remaining = deadline - monotonicNowNs();
            if (remaining <= 0) return WaitResult{WaitStatus::Timeout, 0, {}};
        }

        int rc = 0;
        bool useWaitv = events.size() > 1 && !gFallbackForced.load() && gWaitvAvailable.load() >= 0;
        if (useWaitv) {
            std::array<futex_waitv, kMaxWaitEvents> waiters{};
            for (std::size_t i = 0; i < events.size(); ++i) {
                waiters[i].val = 0;
                waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(wordOf(events[i]->shared_->state));
                waiters[i].flags = FUTEX_32;  // shared, not private: the words are in shared memory
            }
            const timespec limit = toTimespec(deadline);
            const long woken = ::syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(events.size()), 0,
                                         forever ? nullptr : &limit, CLOCK_MONOTONIC);
            rc = woken >= 0 ? 0 : errno;
            // Old kernels do not know the call; sandboxes may refuse it.
            if (rc == ENOSYS || rc == EPERM) {
                gWaitvAvailable.store(-1);
                useWaitv = false;
                rc = 0;
            } else if (woken >= 0) {
                gWaitvAvailable.store(1);
            }
        }
        if (!useWaitv) {
            if (events.size() == 1) {
                rc = futexWait(events[0]->shared_->state, remaining);
            } else {
                // Without a wait on several words, sleep on the first (a stop
                // event, by convention) and look at the others in growing
                // slices.
                const std::int64_t step = remaining < 0 ? slice : std::min(slice, remaining);
                rc = futexWait(events[0]->shared_->state, step);
                slice = std::min<std::int64_t>(slice * 2, kFallbackSliceMax.count() * 1'000'000);
            }
        }
        if (rc != 0 && rc != EAGAIN && rc != EINTR && rc != ETIMEDOUT) return failed(rc);
    }
}

std::string EventObjectName(std::string_view name) {
    ObjectName object;
    makeObjectName(name, object);
    return object.path;
}

}  // namespace quor::platform
