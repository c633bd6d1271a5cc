/*
 * Runs numbered work parts on several threads and cuts weighted items into contiguous ranges that
 * can serve as such parts. The calling thread works beside its helpers, all drawing part numbers
 * from one atomic counter, so a slow part delays only the thread that holds it. The first
 * exception caught ends the handing out of parts and is rethrown to the caller after the join.
 */
#include "vek_profile/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace vek_profile {

std::size_t hardware_threads() {
    // The standard lets the count be 0 when it is unknown.
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

void run_parts(std::size_t part_count, std::size_t threads,
               const std::function<void(std::size_t part)>& work) {
    const std::size_t thread_count = std::min(std::max<std::size_t>(threads, 1), part_count);
    // On this path an exception leaves at once and the later parts do not run.
    if (thread_count <= 1) {
        for (std::size_t part = 0; part < part_count; ++part) {
            work(part);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto take_parts = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t part = next.fetch_add(1, std::memory_order_relaxed);
            if (part >= part_count) {
                return;
            }
            try {
                work(part);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                // Parts already begun on other threads still run to their end.
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    // Declared after the state the threads share, so that if starting a thread throws, unwinding
    // joins the started ones before that state goes.
    std::vector<std::jthread> helpers;
    helpers.reserve(thread_count - 1);
    for (std::size_t t = 1; t < thread_count; ++t) {
        helpers.emplace_back(take_parts);
    }
    take_parts();
    helpers.clear();  // joins
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<PartRange> balanced_ranges(std::span<const std::uint64_t> weights,
                                       std::size_t part_count) {
    std::vector<PartRange> ranges;
    if (weights.empty()) {
        return ranges;
    }
    part_count = std::clamp<std::size_t>(part_count, 1, weights.size());
    // The sums in 128 bits, so that weights near 2^64 cannot wrap them.
    __extension__ using Wide = unsigned __int128;
    Wide total = 0;
    for (const std::uint64_t weight : weights) {
        total += weight;
    }
    Wide running = 0;
    std::size_t begin = 0;
    for (std::size_t item = 0; item < weights.size(); ++item) {
        running += weights[item];
        const std::size_t cut = ranges.size() + 1;
        const bool last_item = item + 1 == weights.size();
        // The items left must still fill the ranges left, one item each.
        const bool must_cut = weights.size() - item - 1 == part_count - cut;
        // Weights {1, 1, 8} in two parts: after the second item 2 * 2 < 10 * 1, but one item is
        // left for one range, so the cut is forced, giving [0, 2) and [2, 3).
        if (last_item || (cut < part_count && (running * part_count >= total * cut || must_cut))) {
            ranges.push_back({begin, item + 1});
            begin = item + 1;
        }
    }
    return ranges;
}

}  // namespace vek_profile
