// The words of a query's options as the command line takes them (and the Python package's keywords
// stand for), turned into the query with the command line's checks and wording. One reading for
// both, so that a value means the same and a bad one is refused in the same words. Pure; a bad word
// is an InvalidArgument error whose message is the command line's line for it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vek_package/result.h"
#include "vek_profile/query.h"

namespace vek_profile_cli {

// Every option of `vek-profile query`, each as its command-line word; an absent optional was not
// given. `tiles`, `phases` and `metadata` hold one word per repetition of the option.
struct QueryWords {
    std::string group_by = "kernel";
    std::optional<std::string> metadata_key;
    std::optional<std::string> kind;
    std::optional<std::string> kernel;
    std::optional<std::string> operation_contains;
    std::vector<std::string> tiles;
    std::vector<std::string> phases;
    std::vector<std::string> metadata;
    std::optional<std::string> at_offset;
    std::optional<std::string> from_offset;  // --from
    std::optional<std::string> to_offset;    // --to
    bool shared_clock = false;
    std::string sort_by = "phase-cycles";
    std::optional<std::string> limit;
    std::string samples = "0";
};

// The query the words stand for, as `vek-profile query` checks them; fails with InvalidArgument
// at the first bad word or combination ("--tile: expected ...").
vek_package::Result<vek_profile::Query> query_from_words(const QueryWords& words);

// The tile numbers of `--tile` words; fails with InvalidArgument at the first bad word.
vek_package::Result<std::set<std::uint32_t>> tiles_from_words(
    const std::vector<std::string>& words);

// The phase numbers of `--phase` words; fails with InvalidArgument at the first bad word.
vek_package::Result<std::set<std::uint32_t>> phases_from_words(
    const std::vector<std::string>& words);

}  // namespace vek_profile_cli
