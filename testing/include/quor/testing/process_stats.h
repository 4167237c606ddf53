#pragma once

// What /proc tells about another process, for tests that watch a program
// from outside: its resident memory and the processor time it has used.

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace quor::testing {

// Resident memory of `pid` in kB; 0 once it has gone.
inline long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// User and system time of `pid` so far, in clock ticks.
inline long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = all.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream fields(all.substr(name + 2));
    std::string field;
    long ticks = 0;
    // After the name: utime and stime are the 12th and 13th fields.
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::atol(field.c_str());
    }
    return ticks;
}

// Waits (at most a minute) until `pid` has used no processor time for a
// second: whatever it was given has been handled.
inline void waitQuiet(pid_t pid) {
    long last = cpuTicks(pid);
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long now = cpuTicks(pid);
        if (now == last) return;
        last = now;
    }
}

}  // namespace quor::testing
