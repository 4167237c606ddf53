/*
 * Gives each job a process-wide id from an atomic counter and a name, and wraps std::function
 * callables as jobs whose run forwards the cancelled flag; DelayedJob also carries a due time.
 * CrashInfo bundles a failed job with its id, name and exception.
 */
#include "quor/concurrent/job.h"

#include <atomic>
#include <utility>

namespace quor::concurrent {

namespace {
std::atomic<std::uint64_t> nextJobId{0};
}

// A relaxed increment is enough because only the ids' uniqueness matters; an empty name with id 5
// becomes "?5?".
Job::Job(std::string name) : id_(nextJobId.fetch_add(1, std::memory_order_relaxed)), name_(std::move(name)) {
    if (name_.empty()) {
        name_ = "?" + std::to_string(id_) + "?";
    }
}

DelayedJob::DelayedJob(std::string name, std::int64_t dueTime, std::function<void(bool)> callable)
    : Job(std::move(name)), dueTime_(dueTime), callable_(std::move(callable)) {}

void DelayedJob::run(bool cancelled) {
    callable_(cancelled);
}

CrashInfo::CrashInfo(std::unique_ptr<Job> failedJob, std::uint64_t id, std::string name, std::exception_ptr error)
    : job(std::move(failedJob)), jobId(id), jobName(std::move(name)), exception(std::move(error)) {}

namespace impl {

LambdaJob::LambdaJob(std::string name, std::function<void(bool)> callable)
    : Job(std::move(name)), callable_(std::move(callable)) {}

void LambdaJob::run(bool cancelled) {
    callable_(cancelled);
}

}  // namespace impl
}  // namespace quor::concurrent
