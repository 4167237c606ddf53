/*
 * A test server on a Unix stream socket, with one background thread that polls a wake pipe, the
 * listening socket and every accepted connection. The constructor binds and listens, then starts
 * run(), while test threads read the counters or call dropAll() under mutex_. dropAll() and the
 * destructor write one byte to the wake pipe so the blocked poll returns and the loop rebuilds its
 * watched set from connections_. A connection is closed and forgotten when its peer ends it or a
 * read fails with a real error; any data received is discarded.
 */
#include "zr_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quor_system_tray_shared_test {

ZrServer::ZrServer(const std::filesystem::path& socketPath) : path_(socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path_.string();
    // sun_path must also hold the terminating zero, so a path whose length equals sizeof sun_path
    // is rejected.
    if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen at " + text + ": " + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
}

ZrServer::~ZrServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const char wake = 'x';
    (void)!::write(wakeFds_[1], &wake, 1);
    thread_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

int ZrServer::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int ZrServer::open() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

void ZrServer::dropAll() {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::close(fd);
    connections_.clear();
    const char wake = 'x';
    (void)!::write(wakeFds_[1], &wake, 1);
}

void ZrServer::run() {
    for (;;) {
        std::vector<pollfd> watched{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            for (int fd : connections_) watched.push_back({fd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) {
            char drain[64];
            (void)!::read(wakeFds_[0], drain, sizeof drain);
            // Starting over rebuilds the watched set, so descriptors that dropAll closed are not
            // read.
            continue;  // the set of connections may have changed
        }
        std::lock_guard lock(mutex_);
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections_.push_back(fd);
                ++accepted_;
            }
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const auto it = std::find(connections_.begin(), connections_.end(), watched[i].fd);
            // The set was built before the lock was taken, so dropAll may have closed this
            // descriptor in between.
            if (it == connections_.end()) continue;  // dropped meanwhile
            char buffer[4096];
            const ssize_t got = ::recv(watched[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero bytes means the peer closed; EAGAIN or EINTR only means there was nothing to
            // read yet.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(watched[i].fd);
                connections_.erase(it);
            }
        }
    }
}

}  // namespace quor_system_tray_shared_test
