#pragma once
// Threads that share out numbered tasks, for the renderer's rows.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lf {

class WorkerPool {
public:
    // threads in all, the calling thread included: 1 starts no thread of its own.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Threads() const { return static_cast<int>(threads_.size()) + 1; }
    // Calls task(i) once for every i from 0 to count - 1, on the pool's threads and the
    // calling one, and returns when every call has returned. When a call throws, the tasks
    // not yet started are dropped and the first exception is thrown here.
    void Run(int count, const std::function<void(int)>& task);

private:
    void Work(int index);
    void Drain();
    void LeaveCallersProcessor(int index) const;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    // Taken by every task: a cache line of its own, shared with no member before or after.
    alignas(64) std::atomic<int> next_{0};
    alignas(64) int busy_ = 0;
    uint64_t generation_ = 0;
    int callerCpu_ = -1; // the processor the calling thread was on when the tasks began
    bool stop_ = false;
    std::exception_ptr error_;
};

// How many threads a render may use: the processors this process may run on, at most the
// number in the environment variable LFWRAPPER_THREADS when that is a whole number from 1.
int RenderThreads();

// For tests: the whole number from 1 in the environment variable LFWRAPPER_TEST_THREADS, or
// 0 when it holds none. A render then takes that many threads whatever the processors and
// the image's size (no more than its width gives strips) and says on standard error how many
// it started and how many of them have strips, so that a test of threads runs alike on any
// machine and can tell that it ran as many as it asked for.
int TestThreads();

} // namespace lf
