/*
 * Builds a query from option words in one pass. Each word is parsed by the functions of
 * option_values, and take either stores the value in the query or hands the error back, at which
 * point build stops. Rules that involve two options are checked once the words concerned have been
 * read. A query that failed part way is dropped by query_from_words, so callers get a complete one
 * or an error.
 */
#include "query_words.h"

#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "option_values.h"

namespace vek_profile_cli {
namespace {

using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::Result;
using vek_package::Status;

// `word` as a number of `option` that fits in a size_t.
Result<std::size_t> parse_size(std::string_view option, const std::string& word) {
    // The maximum is that of size_t, so the cast below loses nothing even where size_t is narrower
    // than 64 bits.
    Result<std::uint64_t> number =
        parse_unsigned(option, word, std::numeric_limits<std::size_t>::max());
    if (!number) {
        return std::move(number).error();
    }
    return static_cast<std::size_t>(*number);
}

// Moves the value of `result` into `out`, or passes its error on.
template <class T, class Out>
Status take(Result<T> result, Out& out) {
    // On an error out keeps its old value. Out is a type of its own so that a plain number can be
    // assigned to an optional field.
    if (!result) {
        return std::move(result).error();
    }
    out = std::move(result).value();
    return {};
}

Status build(const QueryWords& words, vek_profile::Query& query) {
    if (Status status = take(parse_group_by(words.group_by), query.group_by); !status) {
        return status;
    }
    if (Status status = take(parse_sort_by(words.sort_by), query.sort_by); !status) {
        return status;
    }
    // When the option was not given, the field keeps the default of Query.
    if (words.kind) {
        if (Status status = take(parse_step_kind(*words.kind), query.kind); !status) {
            return status;
        }
    }
    // An empty set of tiles does not restrict the query: for_each_sample then visits every tile.
    if (Status status = take(parse_u32_set("--tile", words.tiles), query.tiles); !status) {
        return status;
    }
    if (Status status = take(parse_u32_set("--phase", words.phases), query.phases); !status) {
        return status;
    }
    for (const std::string& word : words.metadata) {
        query.metadata.push_back(parse_metadata_filter(word));
    }
    constexpr std::uint64_t kMaximumCycle = std::numeric_limits<std::uint64_t>::max();
    // The tuples hold pointers, so *word is the optional and **word its text. An option left out
    // keeps its field unset, which the window check below relies on.
    for (const auto& [word, option, field] :
         {std::tuple{&words.at_offset, "--at-offset", &query.at_offset},
          std::tuple{&words.from_offset, "--from", &query.from_offset},
          std::tuple{&words.to_offset, "--to", &query.to_offset}}) {
        if (*word) {
            if (Status status = take(parse_unsigned(option, **word, kMaximumCycle), *field);
                !status) {
                return status;
            }
        }
    }
    // Equal bounds are refused because the window would be empty: 100 to 100 holds no cycle, 100
    // to 101 holds one. With just one bound given there is nothing to compare.
    if (query.from_offset && query.to_offset && *query.from_offset >= *query.to_offset) {
        return make_error(ErrorCode::InvalidArgument,
                          "--from must be below --to: the window is the cycles from --from up "
                          "to, not including, --to");
    }
    if (words.limit) {
        if (Status status = take(parse_size("--limit", *words.limit), query.limit); !status) {
            return status;
        }
    }
    // Read unconditionally, as this word has the default "0" rather than being optional.
    if (Status status = take(parse_size("--samples", words.samples), query.sample_limit); !status) {
        return status;
    }
    // These are copied as given; the names are not checked against any profile here.
    query.shared_clock = words.shared_clock;
    query.metadata_key = words.metadata_key;
    query.kernel = words.kernel;
    query.operation_contains = words.operation_contains;
    // The grouping and its key must come together. Refusing a key without the grouping tells the
    // user about an option that would otherwise have no effect.
    if (query.group_by == vek_profile::GroupBy::Metadata && !query.metadata_key) {
        return make_error(ErrorCode::InvalidArgument,
                          "--group-by metadata needs --metadata-key NAME, the metadata entry "
                          "naming the groups");
    }
    if (query.group_by != vek_profile::GroupBy::Metadata && query.metadata_key) {
        return make_error(ErrorCode::InvalidArgument,
                          "--metadata-key applies only to --group-by metadata");
    }
    return {};
}

}  // namespace

Result<vek_profile::Query> query_from_words(const QueryWords& words) {
    vek_profile::Query query;
    if (Status status = build(words, query); !status) {
        return std::move(status).error();
    }
    return query;
}

// Gives the tile words the same reading and error text as in a whole query, for callers that need
// just the set.
Result<std::set<std::uint32_t>> tiles_from_words(const std::vector<std::string>& words) {
    return parse_u32_set("--tile", words);
}

Result<std::set<std::uint32_t>> phases_from_words(const std::vector<std::string>& words) {
    return parse_u32_set("--phase", words);
}

}  // namespace vek_profile_cli
