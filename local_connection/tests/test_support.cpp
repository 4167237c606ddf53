/*
 * Implements the helpers the pipe connection tests share: bounded polling waits, a scratch pipe
 * directory published through an environment variable, little-endian length-prefixed frames,
 * blocking read and write loops on raw descriptors, a listening Unix socket, a socket pair, an
 * io_context thread, a locked log journal and an echo server for a helper process. The frame
 * helpers build on one another: frame prepends lengthField, readFrame reads a four-byte header
 * with readExact and then the payload, and runServerHelper chains readFrame and
 * writeAll(frame(...)) on each connection. ScratchPipeDir sets the variable on construction and
 * removes it on destruction, so after a nested instance dies the variable is unset even though the
 * outer one still lives.
 */
#include "test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "quor/local_connection/pipe_path.h"

namespace testsupport {

// Checks every 5 ms against the steady clock, so wall-clock changes neither shorten nor stretch
// the wait; a slow `done` can overshoot the limit by its own duration.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts; with a zero limit this is the only check.
    return done();
}

std::string selfExecutable() {
    // Reads the /proc link of the running process, so this works on Linux only; it throws
    // filesystem_error when the link cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

ScratchPipeDir::ScratchPipeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qpylon-pipe-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // read back only after the call; the directory is created with owner-only permissions.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The variable is set with overwrite on, so a value inherited from the outer environment is
    // replaced for as long as this object lives.
    path_ = pattern;
    ::setenv(std::string(quor::local_connection::kPipeDirectoryVariable).c_str(), path_.c_str(), 1);
}

ScratchPipeDir::~ScratchPipeDir() {
    std::error_code ignored;
    // Restores owner permissions first, in case a test made the directory unreadable or
    // unwritable, so remove_all can enter and empty it; the error_code overloads keep the
    // destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
    ::unsetenv(std::string(quor::local_connection::kPipeDirectoryVariable).c_str());
}

// Least significant byte first: 261 (0x105) gives 05 01 00 00.
Bytes lengthField(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

Bytes frame(const Bytes& payload) {
    // An empty payload yields just the four zero header bytes.
    Bytes bytes = lengthField(static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes patternBytes(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    // Byte i is seed + 7i + i/256, modulo 256: seed 1 gives 1, 8, 15, and so on. Because 7 * 256
    // wraps to 0, the i/256 term makes byte 256 differ from byte 0 instead of repeating it.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure, which returns false
        // here, instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send counts as failure rather than being retried, so the loop cannot spin; a
        // partial send advances the cursor and sends the rest.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const Bytes& bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

bool readExact(int fd, void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        // Each chunk waits up to kWait for readability, so a silent peer yields false instead of
        // hanging; the limit applies per chunk, not to the whole read. A size of zero returns true
        // without polling.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWait).count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, p, size);
        // Retrying on EAGAIN lets the helper also work on non-blocking descriptors.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the peer closed mid-read; the bytes already read stay in the buffer, but the
        // caller gets false.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Bytes> readFrame(int fd) {
    std::uint8_t header[4];
    if (!readExact(fd, header, 4)) return std::nullopt;
    // Inverse of lengthField. header[3] is widened before the shift by 24 because an int holding
    // 0x80 or more shifted into the sign bit would overflow.
    const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // The buffer is sized from the header before any payload arrives; a zero length reads nothing
    // and yields an empty payload.
    Bytes payload(length);
    if (!readExact(fd, payload.data(), payload.size())) return std::nullopt;
    return payload;
}

// Drains and discards incoming data while it waits. End of stream and a hard read error both count
// as closed; only the deadline passing returns false.
bool waitForEndOfStream(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::uint8_t scratch[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Short 100 ms polls keep the deadline checked regularly; timeouts and poll errors simply
        // loop.
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, scratch, sizeof scratch);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
    return false;
}

Listener::Listener(const std::string& path, int backlog) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating NUL, hence >= rather than >.
    if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("test socket path too long");
    std::memcpy(address.sun_path, path.data(), path.size());
    // A failed socket() is caught here too: fd_ < 0 short-circuits before bind, so errno still
    // holds the socket error for the message.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, backlog) != 0) {
        throw std::runtime_error("cannot listen at " + path + ": " + std::strerror(errno));
    }
}

// Closing the descriptor leaves the socket file behind, so it is unlinked explicitly; otherwise a
// later bind to the same path fails with EADDRINUSE.
Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

int Listener::accept(std::chrono::milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    // Polling first keeps accept4 from blocking past the limit; a timeout or poll error gives -1,
    // and accept4 also returns -1 when it fails.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return -1;
    // The accepted descriptor is close-on-exec too, so helper processes the test starts do not
    // inherit it.
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

SocketPair::SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair failed");
}

SocketPair::~SocketPair() {
    for (int fd : ends)
        if (fd >= 0) ::close(fd);
}

// `which` must be 0 or 1. Afterwards the caller owns the descriptor and the destructor skips it
// because the slot holds -1; releasing the same end twice returns -1.
int SocketPair::release(int which) {
    const int fd = ends[which];
    ends[which] = -1;
    return fd;
}

// Relies on member order: io_ is declared before guard_ and thread_, so it exists when the guard
// takes its executor and the thread starts running it. The work guard keeps run() from returning
// while the queue is empty.
IoThread::IoThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}

IoThread::~IoThread() {
    // Dropping the guard lets run() finish and stop() abandons queued handlers; join must come
    // last so the thread is done with io_ before the members are destroyed.
    guard_.reset();
    io_.stop();
    thread_.join();
}

std::vector<LogJournal::Line> LogJournal::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so callers can iterate while other threads keep adding.
    return lines_;
}

std::vector<std::string> LogJournal::texts() const {
    std::vector<std::string> result;
    // Works on one snapshot from lines(), so lines added meanwhile are not seen.
    for (const Line& line : lines()) result.push_back(line.text);
    return result;
}

bool LogJournal::contains(const std::string& text) const {
    for (const Line& line : lines())
        if (line.text == text) return true;
    return false;
}

void LogJournal::add(quor::local_connection::Log::Level level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, text});
}

// The helper process: a pipe server that echoes every frame on every
// connection until the peer closes, and lives until it is killed.
int runServerHelper(const std::string& pipeName) {
    Listener listener(quor::local_connection::makePipePath(pipeName));
    for (;;) {
        const int fd = listener.accept(std::chrono::hours(1));
        // A timeout after an hour just loops back to accept.
        if (fd < 0) continue;
        // Each connection gets a detached thread that owns fd and closes it, so several clients
        // are served at once. The echo ends at end of stream, after a kWait read timeout, or when
        // a write fails.
        std::thread([fd] {
            while (std::optional<Bytes> payload = readFrame(fd)) {
                if (!writeAll(fd, frame(*payload))) break;
            }
            ::close(fd);
        }).detach();
    }
}

}  // namespace testsupport
