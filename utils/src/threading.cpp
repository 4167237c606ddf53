#include "utils/threading.h"

#include <pthread.h>

#include <algorithm>

#include <stdexcept>

#include "utils/string.h"

namespace utils::threading {

ReferenceCounter::~ReferenceCounter() = default;

void ReferenceCounter::increment() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
}

void ReferenceCounter::decrement() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) throw std::out_of_range("Attempt to decrement past zero.");
    --count_;
    changed_.notify_all();
}

std::shared_ptr<ReferenceHolder> ReferenceCounter::acquire() {
    return std::shared_ptr<ReferenceHolder>(new ReferenceHolder(*this));
}

std::int32_t ReferenceCounter::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

ReferenceHolder::ReferenceHolder(ReferenceCounter& counter) : counter_(&counter) {
    counter_->increment();
}

ReferenceHolder::~ReferenceHolder() {
    try {
        counter_->decrement();
    } catch (...) {
        // The count was already taken down by hand. A destructor that throws
        // ends the process; the count simply stays at zero.
    }
}

namespace {

thread_local std::string tlThreadName;

// The kernel keeps at most 15 bytes of a thread's name.
constexpr std::size_t kKernelNameBytes = 15;

}  // namespace

void setCurrentThreadName(const std::string& name) {
    const bool valid = name.empty() || !utils::string::utf8ToUtf16(name).empty();
    tlThreadName = valid ? name : std::string();

    std::size_t cut = std::min(tlThreadName.size(), kKernelNameBytes);
    // Never end inside a multi-byte character.
    while (cut > 0 && cut < tlThreadName.size() && (static_cast<unsigned char>(tlThreadName[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string kernelName = tlThreadName.substr(0, cut);
    pthread_setname_np(pthread_self(), kernelName.c_str());
}

const std::string& currentThreadName() {
    return tlThreadName;
}

}  // namespace utils::threading
