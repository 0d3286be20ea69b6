#include "WorkerPool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <utility>

namespace lf {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        threads_.emplace_back([this, i] { Work(i); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::Drain()
{
    for (;;) {
        int i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_)
            return;
        try {
            (*task_)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
            next_.store(count_, std::memory_order_relaxed);
        }
    }
}

// The system may wake a thread on the processor of the thread that woke it, and leave the two
// sharing it, with another processor idle, until its balancing separates them: on these virtual
// machines several milliseconds, as long as a whole 1000x1000 render. A thread that finds itself
// on the caller's processor moves to another one it may run on (the index-th of the others, so
// that threads spread), and is then left free to move again.
void WorkerPool::LeaveCallersProcessor(int index) const
{
    int cpu = sched_getcpu();
    if (cpu < 0 || cpu != callerCpu_)
        return;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed))
        return;
    std::vector<int> others;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (c != cpu && CPU_ISSET(c, &allowed))
            others.push_back(c);
    if (others.empty())
        return;
    cpu_set_t target;
    CPU_ZERO(&target);
    CPU_SET(others[static_cast<size_t>(index - 1) % others.size()], &target);
    if (sched_setaffinity(0, sizeof target, &target) == 0)
        sched_setaffinity(0, sizeof allowed, &allowed);
}

void WorkerPool::Work(int index)
{
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
        }
        LeaveCallersProcessor(index);
        Drain();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}

void WorkerPool::Run(int count, const std::function<void(int)>& task)
{
    if (threads_.empty() || count <= 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        busy_ = static_cast<int>(threads_.size());
        error_ = nullptr;
        callerCpu_ = sched_getcpu();
        ++generation_;
    }
    wake_.notify_all();
    Drain();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        task_ = nullptr;
        error = std::exchange(error_, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

namespace {

// The whole number from 1 in the environment variable, or 0 when it holds none.
int WholeNumberIn(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text)
        return 0;
    int n = 0;
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, n);
    return ec == std::errc{} && p == end && n >= 1 ? n : 0;
}

} // namespace

int RenderThreads()
{
    int threads = 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        threads = CPU_COUNT(&set);
    else
        threads = static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(threads, 1);
    if (int cap = WholeNumberIn("LFWRAPPER_THREADS"))
        threads = std::min(threads, cap);
    return threads;
}

int TestThreads()
{
    return WholeNumberIn("LFWRAPPER_TEST_THREADS");
}

} // namespace lf
