// The heap high-water mark of a benchmark program: replaces the global
// operator new and delete (every form) by versions that put the block size
// in a header in front of the block and keep the bytes held and their
// peak.  Include it in exactly one unit of a program.  Memory taken with
// malloc() directly is not seen.
//
//   const std::size_t base = bench::heap_reset_peak();
//   ... work ...
//   const std::size_t peak = bench::heap_peak() - base;  // bytes above base
#ifndef TOLMARIC_BENCH_COUNTED_HEAP_H
#define TOLMARIC_BENCH_COUNTED_HEAP_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {
namespace heap_detail {

const std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void* alloc(std::size_t size) noexcept
{
    if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
    void* p = std::malloc(size + kHeader);
    if (!p) return nullptr;
    *static_cast<std::size_t*>(p) = size;
    const std::size_t now = held.fetch_add(size) + size;
    std::size_t top = peak.load();
    while (now > top && !peak.compare_exchange_weak(top, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void release(void* q) noexcept
{
    if (!q) return;
    char* p = static_cast<char*>(q) - kHeader;
    held.fetch_sub(*reinterpret_cast<std::size_t*>(p));
    std::free(p);
}

void* checked(std::size_t size)
{
    for (;;) {
        if (void* p = alloc(size)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

void* unchecked(std::size_t size) noexcept
{
    try {
        return checked(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace heap_detail

// Bytes held through operator new now.
inline std::size_t heap_held() { return heap_detail::held.load(); }

// The high-water mark since the last reset.
inline std::size_t heap_peak() { return heap_detail::peak.load(); }

// Starts a measurement: the mark restarts at the bytes held now, which are
// returned as the baseline.
inline std::size_t heap_reset_peak()
{
    const std::size_t now = heap_detail::held.load();
    heap_detail::peak.store(now);
    return now;
}

}  // namespace bench

void* operator new(std::size_t size) { return bench::heap_detail::checked(size); }
void* operator new[](std::size_t size) { return bench::heap_detail::checked(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return bench::heap_detail::unchecked(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return bench::heap_detail::unchecked(size); }
void operator delete(void* p) noexcept { bench::heap_detail::release(p); }
void operator delete[](void* p) noexcept { bench::heap_detail::release(p); }
void operator delete(void* p, std::size_t) noexcept { bench::heap_detail::release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::heap_detail::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::heap_detail::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::heap_detail::release(p); }

#endif
