#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace quor::concurrent {

// A unit of work. Every job of every kind takes its id from one process-wide
// counter (the first job ever built has id 0); a copy keeps the id. An empty
// name becomes "?<id>?".
class Job {
public:
    explicit Job(std::string name = {});
    Job(const Job&) = default;
    Job& operator=(const Job&) = default;
    virtual ~Job() = default;

    // `cancelled` is true when the job runs only to be discarded (a flush with
    // cancel, a stop, the end of the queue); the job decides what that means.
    virtual void run(bool cancelled) = 0;

    std::uint64_t id() const noexcept { return id_; }
    const std::string& name() const noexcept { return name_; }

private:
    std::uint64_t id_;
    std::string name_;
};

// A job with a due time (nanoseconds of the monotonic clock), kept by value in
// the background queue's heap until it is due.
class DelayedJob : public Job {
public:
    DelayedJob(std::string name, std::int64_t dueTime, std::function<void(bool)> callable);

    void run(bool cancelled) override;

    std::int64_t dueTime() const noexcept { return dueTime_; }
    const std::function<void(bool)>& callable() const noexcept { return callable_; }

private:
    std::int64_t dueTime_;
    std::function<void(bool)> callable_;
};

// What is kept of a job whose run threw, for the queue's failure handler.
class CrashInfo {
public:
    CrashInfo(std::unique_ptr<Job> job, std::uint64_t jobId, std::string jobName, std::exception_ptr exception);
    virtual ~CrashInfo() = default;

    std::unique_ptr<Job> job;
    std::uint64_t jobId;
    std::string jobName;
    std::exception_ptr exception;
};

namespace impl {

// A job that calls a function object; an empty one fails with
// std::bad_function_call when run.
class LambdaJob : public Job {
public:
    LambdaJob(std::string name, std::function<void(bool)> callable);

    void run(bool cancelled) override;

private:
    std::function<void(bool)> callable_;
};

}  // namespace impl
}  // namespace quor::concurrent
