#include "query_words.h"

#include <cstdint>
#include <limits>
#include <tuple>

#include "option_values.h"

namespace vek_profile_cli {
namespace {

bool take_size(std::string_view option, const std::string& word, std::size_t& out,
               std::string& error) {
    std::uint64_t number = 0;
    if (!take(parse_unsigned(option, word, std::numeric_limits<std::size_t>::max()), number,
              error)) {
        return false;
    }
    out = static_cast<std::size_t>(number);
    return true;
}

bool build(const QueryWords& words, vek_profile::Query& query, std::string& error) {
    if (!take(parse_group_by(words.group_by), query.group_by, error) ||
        !take(parse_sort_by(words.sort_by), query.sort_by, error)) {
        return false;
    }
    if (words.kind) {
        vek_package::ProfileStepKind kind{};
        if (!take(parse_step_kind(*words.kind), kind, error)) {
            return false;
        }
        query.kind = kind;
    }
    if (!take_u32_set("--tile", words.tiles, query.tiles, error) ||
        !take_u32_set("--phase", words.phases, query.phases, error)) {
        return false;
    }
    for (const std::string& word : words.metadata) {
        query.metadata.push_back(parse_metadata_filter(word));
    }
    if (words.at_offset) {
        std::uint64_t offset = 0;
        if (!take(parse_unsigned("--at-offset", *words.at_offset,
                                 std::numeric_limits<std::uint64_t>::max()),
                  offset, error)) {
            return false;
        }
        query.at_offset = offset;
    }
    for (const auto& [word, option, field] :
         {std::tuple{&words.from_offset, "--from", &query.from_offset},
          std::tuple{&words.to_offset, "--to", &query.to_offset}}) {
        if (*word) {
            std::uint64_t offset = 0;
            if (!take(parse_unsigned(option, **word, std::numeric_limits<std::uint64_t>::max()),
                      offset, error)) {
                return false;
            }
            *field = offset;
        }
    }
    if (query.from_offset && query.to_offset && *query.from_offset >= *query.to_offset) {
        error =
            "--from must be below --to: the window is the cycles from --from up to, not "
            "including, --to";
        return false;
    }
    if (words.limit) {
        std::size_t limit = 0;
        if (!take_size("--limit", *words.limit, limit, error)) {
            return false;
        }
        query.limit = limit;
    }
    if (!take_size("--samples", words.samples, query.sample_limit, error)) {
        return false;
    }
    query.shared_clock = words.shared_clock;
    query.metadata_key = words.metadata_key;
    query.kernel = words.kernel;
    query.operation_contains = words.operation_contains;
    if (query.group_by == vek_profile::GroupBy::Metadata && !query.metadata_key) {
        error =
            "--group-by metadata needs --metadata-key NAME, the metadata entry naming the groups";
        return false;
    }
    if (query.group_by != vek_profile::GroupBy::Metadata && query.metadata_key) {
        error = "--metadata-key applies only to --group-by metadata";
        return false;
    }
    return true;
}

}  // namespace

std::variant<vek_profile::Query, WordError> query_from_words(const QueryWords& words) {
    vek_profile::Query query;
    std::string error;
    if (!build(words, query, error)) {
        return WordError{error};
    }
    return query;
}

std::variant<std::set<std::uint32_t>, WordError> tiles_from_words(
    const std::vector<std::string>& words) {
    std::set<std::uint32_t> tiles;
    std::string error;
    if (!take_u32_set("--tile", words, tiles, error)) {
        return WordError{error};
    }
    return tiles;
}

std::variant<std::set<std::uint32_t>, WordError> phases_from_words(
    const std::vector<std::string>& words) {
    std::set<std::uint32_t> phases;
    std::string error;
    if (!take_u32_set("--phase", words, phases, error)) {
        return WordError{error};
    }
    return phases;
}

}  // namespace vek_profile_cli
