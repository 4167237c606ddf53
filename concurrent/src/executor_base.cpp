/*
 * Keeps per-thread state shared by the executors: a thread_local pointer to the queue whose
 * executor runs the current thread, a thread-naming helper, and the executor name with a
 * generation counter that threads compare to know when to rename.
 */
#include "quor/concurrent/executor.h"

#include <string>

#include "utils/threading.h"

namespace quor::concurrent::impl {

namespace {

thread_local const JobQueueImpl* tlExecutorQueue = nullptr;

}  // namespace

const JobQueueImpl* executorQueueOfThisThread() {
    return tlExecutorQueue;
}

void setExecutorQueueOfThisThread(const JobQueueImpl* queue) {
    tlExecutorQueue = queue;
}

void setThreadName(const char* name) {
    utils::threading::setCurrentThreadName(name != nullptr ? std::string(name) : std::string());
}

ExecutorBase::ExecutorBase(JobQueueImpl* queue) : queue_(queue) {}

void ExecutorBase::setName(const char* name) {
    std::lock_guard guard(lock_);
    name_ = name != nullptr ? std::string(name) : std::string();
    nameGeneration_.fetch_add(1);
}

}  // namespace quor::concurrent::impl
