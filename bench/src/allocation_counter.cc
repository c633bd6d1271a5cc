/*
 * Replaces the global operator new and delete so that heap use can be measured between two points
 * of a program. Allocations go through allocate or allocate_aligned to note_allocation, and
 * deletes go through release; these helpers touch the shared atomic counters only while counting
 * is on. Constructing a PeakAllocation takes the current live count as its baseline and turns
 * counting on, and destroying it turns counting off. peak_bytes then reports how far the peak rose
 * above that baseline.
 */
#include "allocation_counter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace vek_bench {
namespace {

std::atomic<bool> counting{false};
// Signed, because freeing a block that was never added can take it below zero. It is not reset
// between measurements, so only its distance from start_bytes_ has meaning.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_live_bytes{0};

void note_allocation(void* block) {
    if (block == nullptr || !counting.load(std::memory_order_relaxed)) {
        return;
    }
    // Uses the allocator's own size and not the requested one, because release has only the
    // pointer and must subtract the same number that was added here.
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = peak_live_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once the stored peak is at least now. With
    // now 300 and peak 200 it stores 300; had 350 been stored meanwhile, it stops and keeps 350.
    while (now > peak &&
           !peak_live_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void release(void* block) {
    if (block == nullptr) {
        return;
    }
    // The size has to be read before the free below, while the block still belongs to the caller.
    if (counting.load(std::memory_order_relaxed)) {
        live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                             std::memory_order_relaxed);
    }
    std::free(block);
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // asks for one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    note_allocation(block);
    return block;
}

// Size 100 at alignment 64 becomes 163 / 64 * 64 = 128, and size 0 counts as 1 and becomes 64.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded);
    note_allocation(block);
    return block;
}

}  // namespace

PeakAllocation::PeakAllocation() {
    start_bytes_ = live_bytes.load(std::memory_order_relaxed);
    // The peak drops to the baseline before counting starts, so an earlier measurement's higher
    // peak can't leak in. From a baseline of 500, allocating 300 and freeing it leaves a peak of
    // 800, reported as 300.
    peak_live_bytes.store(start_bytes_, std::memory_order_relaxed);
    counting.store(true, std::memory_order_relaxed);
}

PeakAllocation::~PeakAllocation() {
    counting.store(false, std::memory_order_relaxed);
}

std::uint64_t PeakAllocation::peak_bytes() const {
    const std::int64_t peak = peak_live_bytes.load(std::memory_order_relaxed) - start_bytes_;
    // A negative difference would wrap to a huge unsigned value, so it is reported as 0.
    return peak > 0 ? static_cast<std::uint64_t>(peak) : 0;
}

}  // namespace vek_bench

// The replaceable global allocation functions. Blocks freed while counting that were allocated
// before it only lower the live count; a measurement frees what it allocates, so its peak holds.
void* operator new(std::size_t size) {
    if (void* block = vek_bench::allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow forms pass the null of a failed allocation straight to the caller, where the plain
// forms throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return vek_bench::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return vek_bench::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = vek_bench::allocate_aligned(size, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return vek_bench::allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return vek_bench::allocate_aligned(size, alignment);
}
// Every delete form ends in release, since free accepts blocks from both malloc and aligned_alloc.
// The size and alignment arguments of the other overloads are therefore not needed.
void operator delete(void* block) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block) noexcept {
    vek_bench::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    vek_bench::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    vek_bench::release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    vek_bench::release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    vek_bench::release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    vek_bench::release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    vek_bench::release(block);
}
