// The test binary's entry: either the tests, or (with the helper flag) the
// pipe server that the cross-process cases start as a separate process.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "test_support.h"

namespace {

std::atomic<std::size_t> largest{0};

void noteAllocation(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

}  // namespace

// Every allocation's size is noted, so that a test can show that no buffer
// was sized from a length field the peer sent.
void* operator new(std::size_t size) {
    noteAllocation(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace testsupport {

void resetLargestAllocation() {
    largest.store(0);
}

std::size_t largestAllocation() {
    return largest.load();
}

}  // namespace testsupport

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], testsupport::kServerHelperFlag) == 0) {
        return testsupport::runServerHelper(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
