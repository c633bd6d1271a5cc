#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vek_package {

// Asks the system to back the whole 2 MiB pages inside `bytes` bytes at `data` with large pages
// when they are first touched. A column of millions of samples is then filled with a few hundred
// page faults rather than tens of thousands (each costly, in a virtual machine above all). Only
// a hint: where the system has no such pages, or refuses, nothing changes. Meant for memory
// reserved but not yet written, which holds nothing the hint could disturb.
inline void advise_large_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
    if (bytes < 2 * kLarge) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLarge - 1);
    if (first < last) {
        // The address is the start of whole pages inside memory the caller owns.
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vek_package
