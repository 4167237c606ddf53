#pragma once

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace quor_system_tray_shared_test {

// A stand-in for the ZR companion's pipe: a listening Unix socket that accepts
// every client, reads and discards what they send, and counts connections.
class ZrServer {
public:
    explicit ZrServer(const std::filesystem::path& socketPath);
    // Closes every connection and the listening socket, and removes it.
    ~ZrServer();
    ZrServer(const ZrServer&) = delete;
    ZrServer& operator=(const ZrServer&) = delete;

    // Connections accepted so far.
    int accepted() const;
    // Accepted connections the client has not closed and the server not dropped.
    int open() const;
    // Closes every open connection from the server's side.
    void dropAll();

private:
    void run();

    std::filesystem::path path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<int> connections_;  // guarded by mutex_
    int accepted_ = 0;              // guarded by mutex_
    bool stopping_ = false;         // guarded by mutex_
    std::thread thread_;
};

}  // namespace quor_system_tray_shared_test
