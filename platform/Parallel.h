#pragma once
// In place of the parallel patterns library: a parallel loop with automatic
// partitioning and a vector that tolerates simultaneous appends.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Worker count of the parallel loops: one per hardware thread.
unsigned guiHardwareThreads();

// Calls fn(i) for every i in [first, last) on up to `workers` threads (0 = one per
// hardware thread). The range is cut into chunks that idle workers take in turn.
// The first exception thrown by fn is rethrown on the calling thread after all
// workers have stopped; the remaining chunks are not started.
template <typename Index, typename Fn>
void gvParallelFor(Index first, Index last, Fn&& fn, unsigned workers = 0)
{
    if (last <= first)
        return;
    const size_t n = static_cast<size_t>(last - first);
    if (workers == 0)
        workers = guiHardwareThreads();
    workers = static_cast<unsigned>(std::min<size_t>(workers, n));
    if (workers <= 1) {
        for (Index i = first; i < last; ++i)
            fn(i);
        return;
    }
    const size_t chunk = std::max<size_t>(1, n / (static_cast<size_t>(workers) * 8));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto body = [&] {
        for (;;) {
            size_t b = next.fetch_add(chunk);
            if (b >= n || failed.load())
                return;
            size_t e = std::min(n, b + chunk);
            try {
                for (size_t i = b; i < e; ++i)
                    fn(static_cast<Index>(first + static_cast<Index>(i)));
            } catch (...) {
                std::lock_guard<std::mutex> g(errorLock);
                if (!error)
                    error = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w)
        pool.emplace_back(body);
    body();
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

template <typename Vector, typename Fn>
void gvParallelForEach(Vector& v, Fn&& fn, unsigned workers = 0)
{
    gvParallelFor<size_t>(0, v.size(), [&](size_t i) { fn(v[i]); }, workers);
}

// Appends from many threads at once; elements never move once added, so
// references stay valid while others append. Reading an element another thread
// is still appending is not synchronised (as with the library's vector).
template <typename T>
class ConcurrentVector {
public:
    ConcurrentVector() = default;
    ConcurrentVector(const ConcurrentVector&) = delete;
    ConcurrentVector& operator=(const ConcurrentVector&) = delete;
    ~ConcurrentVector() { clear(); }

    // Returns the index of the new element.
    size_t push_back(T value)
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t i = m_size.load(std::memory_order_relaxed);
        auto [seg, off] = Locate(i);
        if (!m_segments[seg])
            m_segments[seg] = static_cast<T*>(::operator new(sizeof(T) * SegmentSize(seg)));
        new (&m_segments[seg][off]) T(std::move(value));
        m_size.store(i + 1, std::memory_order_release);
        return i;
    }
    size_t size() const noexcept { return m_size.load(std::memory_order_acquire); }
    bool empty() const noexcept { return size() == 0; }
    T& operator[](size_t i) noexcept { auto [s, o] = Locate(i); return m_segments[s][o]; }
    const T& operator[](size_t i) const noexcept { auto [s, o] = Locate(i); return m_segments[s][o]; }
    // Not safe against concurrent appends.
    void clear()
    {
        size_t n = size();
        for (size_t i = 0; i < n; ++i)
            (*this)[i].~T();
        for (auto& s : m_segments) {
            ::operator delete(s);
            s = nullptr;
        }
        m_size = 0;
    }
    std::vector<T> ToVector() const
    {
        std::vector<T> r;
        r.reserve(size());
        for (size_t i = 0, n = size(); i < n; ++i)
            r.push_back((*this)[i]);
        return r;
    }

private:
    static constexpr size_t kFirst = 64;
    // Segment k holds kFirst << k elements (segment 0 holds kFirst).
    static size_t SegmentSize(size_t k) noexcept { return kFirst << k; }
    static std::pair<size_t, size_t> Locate(size_t i) noexcept
    {
        size_t q = i / kFirst + 1;  // 1-based in units of kFirst
        size_t k = static_cast<size_t>(63 - __builtin_clzll(q));
        size_t start = ((size_t{1} << k) - 1) * kFirst;
        return {k, i - start};
    }

    std::mutex m_lock;
    std::atomic<size_t> m_size{0};
    T* m_segments[48] = {};
};
