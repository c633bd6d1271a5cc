// The compiler concerns of the analyses' hot paths, named once: inlining and requests for memory
// ahead of its use. Hot code uses these names only, never the builtins they stand for, so the
// policy of when to inline and what to request can be read and changed in one place.
#pragma once

#include <cstddef>
#include <cstdint>

// Inlines a function or a lambda into every caller, whatever the compiler's estimate of its size:
// written before a function's declaration, or after a lambda's parameter list.
#define VEK_ALWAYS_INLINE __attribute__((always_inline))

// Keeps a function out of line: for the rare path of a hot function, so that the hot path stays
// small enough to inline.
#define VEK_NEVER_INLINE __attribute__((noinline))

namespace vek_profile::detail {

// Bytes in one cache line of the machines the analyses are tuned for.
inline constexpr std::uintptr_t kCacheLine = 64;

// Asks for the line holding `address` to be brought into the cache for reading. Harmless for any
// address, mapped or not, null included.
VEK_ALWAYS_INLINE inline void request_line(std::uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address));
}

// Asks for every line of the `bytes` bytes from `address` (none when `bytes` is 0).
VEK_ALWAYS_INLINE inline void request_bytes(std::uintptr_t address, std::size_t bytes) {
    const std::uintptr_t end = address + bytes;
    for (std::uintptr_t line = address & ~(kCacheLine - 1); line < end; line += kCacheLine) {
        request_line(line);
    }
}

}  // namespace vek_profile::detail
