// Random profiles and their file text, for the reader's tests: steps with texts that need
// escapes, metadata and exchange activities, a few tiles of samples, written by the writer (a
// "steps" table, samples by index) or with every sample's step written inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_package/profile.h"
#include "vek_profile_io/profile_writer.h"

namespace vek_profile_io::testing {

// A profile and one text of it.
struct RandomProfileText {
    // The profile as built in memory, each sample holding a full copy of its step. It is the same
    // whichever form `text` takes, so what a reader makes of either form can be compared with it.
    vek_package::ProfileReport report;
    std::string text;
};

// Texts and their JSON string forms.
inline const std::pair<const char*, const char*> kRandomTexts[] = {
    {"", "\"\""},
    {"matmul", "\"matmul\""},
    {"q\"uote", "\"q\\\"uote\""},
    {"[,]{}", "\"[,]{}\""},
    {"line\nbreak", "\"line\\nbreak\""},
    {"back\\slash", "\"back\\\\slash\""},
    {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
};

// Makes one step and records in `texts` which entries of kRandomTexts it used: the operation at 0,
// the kernel at 1, then a name and a value for each metadata entry. inline_step_text relies on
// this layout to find the JSON forms again. Earlier contents of `texts` are replaced.
inline vek_package::ProfileStep random_step(check_runner::SeededRng& rng,
                                            std::vector<std::size_t>& texts) {
    using vek_package::ProfileExchangeActivityKind;
    using vek_package::ProfileStepKind;
    constexpr std::size_t kTexts = std::size(kRandomTexts);
    vek_package::ProfileStep step;
    step.local_index = rng.u32_closed(0, 3);
    step.phase = rng.u32_closed(0, 2);
    step.epoch = rng.u32_closed(0, 1);
    // A braced list is evaluated from left to right, so the operation is drawn before the kernel
    // and a seed gives the same step each time.
    texts = {rng.below(kTexts), rng.below(kTexts)};
    step.operation = kRandomTexts[texts[0]].first;
    step.kernel = kRandomTexts[texts[1]].first;
    // The values 0 to 3 also index kKinds in inline_step_text, so a new kind needs this bound and
    // that table changed together.
    step.kind = static_cast<ProfileStepKind>(rng.below(4));
    // Zero to two entries. Names and values are drawn independently, so a step can have the same
    // name twice, or an empty name.
    for (std::uint64_t i = rng.below(3); i > 0; --i) {
        texts.push_back(rng.below(kTexts));
        texts.push_back(rng.below(kTexts));
        step.metadata.push_back(
            {kRandomTexts[texts[texts.size() - 2]].first, kRandomTexts[texts.back()].first});
    }
    // Each activity lasts 5 cycles, for example 98 to 103. Two activities may overlap or come out
    // of order, and exchange_event_cycles is drawn separately below, so it does not bound them.
    for (std::uint64_t i = rng.below(3); i > 0; --i) {
        const std::uint32_t start = rng.u32_closed(0, 100);
        step.exchange_activities.push_back(
            {static_cast<ProfileExchangeActivityKind>(rng.below(3)), start, start + 5});
    }
    step.exchange_event_cycles = rng.u32_closed(0, 9);
    return step;
}

// The JSON object of `step`, whose texts are kRandomTexts[texts[...]].
inline std::string inline_step_text(const vek_package::ProfileStep& step,
                                    const std::vector<std::size_t>& texts) {
    // Both tables are indexed by the numeric value of the enum. Their order has to match the
    // enumerators, or the text would describe a different step from the one in the report.
    static constexpr const char* kKinds[] = {"exchange", "compute", "synchronization", "idle"};
    static constexpr const char* kActivities[] = {"send", "receive", "partner_busy"};
    // The kind gets its quotes here, while the texts come from kRandomTexts already quoted and
    // escaped, so adding quotes around them would break the JSON.
    std::string out = "{\"kind\": \"" + std::string(kKinds[static_cast<int>(step.kind)]) +
                      "\", \"operation\": " + kRandomTexts[texts[0]].second +
                      ", \"kernel\": " + kRandomTexts[texts[1]].second +
                      ", \"local_index\": " + std::to_string(step.local_index) +
                      ", \"phase\": " + std::to_string(step.phase) +
                      ", \"epoch\": " + std::to_string(step.epoch) + ", \"metadata\": [";
    // Entry i has its name at 2 + 2 * i and its value at 3 + 2 * i, after the operation and the
    // kernel: entry 1 reads texts[4] and texts[5].
    for (std::size_t i = 0; i < step.metadata.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += std::string("{\"name\": ") + kRandomTexts[texts[2 + 2 * i]].second +
               ", \"value\": " + kRandomTexts[texts[3 + 2 * i]].second + "}";
    }
    out += "], \"exchange_activities\": [";
    for (std::size_t i = 0; i < step.exchange_activities.size(); ++i) {
        const auto& activity = step.exchange_activities[i];
        out += i == 0 ? "" : ", ";
        out += std::string("{\"kind\": \"") + kActivities[static_cast<int>(activity.kind)] +
               "\", \"start_cycle\": " + std::to_string(activity.start_cycle) +
               ", \"end_cycle\": " + std::to_string(activity.end_cycle) + "}";
    }
    return out + "], \"exchange_event_cycles\": " + std::to_string(step.exchange_event_cycles) +
           "}";
}

// A profile of up to `max_tiles` tiles of up to `max_samples` samples each, over up to 12
// distinct steps; its text is the writer's, or with every step inline when `inline_steps`.
inline RandomProfileText random_profile_text(check_runner::SeededRng& rng, std::size_t max_tiles,
                                             std::size_t max_samples, bool inline_steps) {
    RandomProfileText out;
    out.report.clock_hz = rng.u64_closed(1, 2'000'000'000);
    // `steps` and `step_texts` run in parallel: one index picks both the step stored in the report
    // and its JSON form.
    std::vector<vek_package::ProfileStep> steps;
    std::vector<std::string> step_texts;
    // At least one step is made, because the sample loop draws an index below steps.size().
    for (std::size_t i = rng.size_closed(1, 12); i > 0; --i) {
        std::vector<std::size_t> texts;
        steps.push_back(random_step(rng, texts));
        step_texts.push_back(inline_step_text(steps.back(), texts));
    }
    std::string text = "{\"clock_hz\": " + std::to_string(out.report.clock_hz) + ", \"tiles\": [";
    // Zero tiles is a possible draw and leaves an empty list in the text. Tile numbers are drawn
    // independently, so two tiles may share one.
    for (std::size_t tile = rng.size_closed(0, max_tiles); tile > 0; --tile) {
        auto& profile_tile = out.report.tiles.emplace_back();
        profile_tile.physical_tile = rng.u32_closed(0, 1500);
        // The tile has already been added to the report, so a size of 1 marks the first one, which
        // takes no comma. The samples below use the same test.
        text += out.report.tiles.size() == 1 ? "\n" : ",\n";
        text += "{\"physical_tile\": " + std::to_string(profile_tile.physical_tile) +
                ", \"samples\": [";
        std::uint32_t cycle = rng.u32_closed(0, 1000);
        for (std::size_t sample = rng.size_closed(0, max_samples); sample > 0; --sample) {
            const std::size_t step = rng.below(steps.size());
            // A length of 0 is allowed, so a sample may start and end on the same cycle.
            const std::uint32_t end = cycle + rng.u32_closed(0, 50);
            profile_tile.samples.push_back({steps[step], cycle, end});
            text += profile_tile.samples.size() == 1 ? "\n  " : ",\n  ";
            text += "{\"start_cycle\": " + std::to_string(cycle) +
                    ", \"step\": " + step_texts[step] + ", \"end_cycle\": " + std::to_string(end) +
                    "}";
            // The next sample starts 0 to 20 cycles after this one ends, which keeps a tile's
            // samples in order and without overlap. After a sample from 100 to 130, a gap of 5
            // starts the next at 135.
            cycle = end + rng.u32_closed(0, 20);
        }
        text += "\n]}";
    }
    text += "\n]}\n";
    // The inline text is built in both cases and the draws do not depend on `inline_steps`, so one
    // seed gives the same report for both forms.
    out.text = inline_steps ? std::move(text) : write_profile_json(out.report);
    return out;
}

}  // namespace vek_profile_io::testing
