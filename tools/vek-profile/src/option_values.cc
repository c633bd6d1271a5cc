/*
 * Turns option words into values, either accepting a word or returning an error that quotes it.
 * Closed sets of names go through parse_name, which builds the list of choices in its message from
 * the table it searches, so a new entry reaches both. Numbers go through parse_unsigned, which
 * parse_u32_set applies to the words of a repeated option. The parsers share constant tables but
 * no changing state, so the order of calls does not matter.
 */
#include "option_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace vek_profile_cli {
namespace {

using vek_package::ErrorCode;
using vek_package::make_error;

// Control bytes become '?', so a word holding a newline still gives a one-line message. The cast
// keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative where char is signed.
std::string quoted(std::string_view word) {
    std::string out = "\"";
    for (const char c : word) {
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    return out + "\"";
}

template <class T, std::size_t N>
vek_package::Result<T> parse_name(std::string_view option, std::string_view word,
                                  const std::pair<std::string_view, T> (&names)[N]) {
    for (const auto& [name, value] : names) {
        if (name == word) {
            return value;
        }
    }
    std::string choices;
    // Four names read as "exchange, compute, synchronization or idle": nothing before the first, "
    // or " before the last and a comma between the others.
    for (std::size_t i = 0; i < N; ++i) {
        choices += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
        choices += names[i].first;
    }
    return make_error(ErrorCode::InvalidArgument,
                      std::string(option) + ": expected " + choices + ", got " + quoted(word));
}

}  // namespace

vek_package::Result<double> parse_percentage(std::string_view option, std::string_view word) {
    const vek_package::Error error = make_error(
        ErrorCode::InvalidArgument,
        std::string(option) + ": expected a percentage such as 5 or 2.5, got " + quoted(word));
    std::size_t points = 0;
    std::size_t digits = 0;
    for (const char c : word) {
        points += c == '.' ? 1 : 0;
        digits += c >= '0' && c <= '9' ? 1 : 0;
    }
    // The counts must add up to the word's length, which refuses signs, blanks, exponents, "inf"
    // and "nan" before from_chars sees them. "" and "." fail for want of a digit and "1.2.3" for
    // its second point, while "5." and ".5" pass.
    if (digits == 0 || points > 1 || digits + points != word.size()) {
        return error;
    }
    double value = 0.0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // A long enough run of digits exceeds the range of a double and is refused here. Values above
    // 100 are accepted.
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() ||
        !std::isfinite(value)) {
        return error;
    }
    return value;
}

vek_package::Result<std::uint64_t> parse_unsigned(std::string_view option, std::string_view word,
                                                  std::uint64_t maximum) {
    const vek_package::Error what =
        make_error(ErrorCode::InvalidArgument,
                   std::string(option) + ": expected an unsigned integer no larger than " +
                       std::to_string(maximum) + ", got " + quoted(word));
    if (word.empty()) {
        return what;
    }
    std::uint64_t number = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return what;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so that number cannot wrap. With maximum 4294967295 and number
        // 429496729, a next digit 5 gives the limit 429496729 and passes, while 6 gives 429496728
        // and is refused.
        if (number > (maximum - digit) / 10) {
            return what;
        }
        number = number * 10 + digit;
    }
    return number;
}

namespace {

// Searched by word in parse_group_by and by value in group_by_word, so both columns must stay free
// of duplicates for the two to be inverses.
constexpr std::pair<std::string_view, vek_profile::GroupBy> kGroupByWords[] = {
    {"kind", vek_profile::GroupBy::Kind},           {"kernel", vek_profile::GroupBy::Kernel},
    {"operation", vek_profile::GroupBy::Operation}, {"phase", vek_profile::GroupBy::Phase},
    {"tile", vek_profile::GroupBy::Tile},           {"metadata", vek_profile::GroupBy::Metadata},
};

}  // namespace

vek_package::Result<vek_profile::GroupBy> parse_group_by(std::string_view word) {
    return parse_name("--group-by", word, kGroupByWords);
}

std::string_view group_by_word(vek_profile::GroupBy group_by) {
    for (const auto& [word, value] : kGroupByWords) {
        if (value == group_by) {
            return word;
        }
    }
    // Reached only by a value that has no row in the table.
    return {};
}

vek_package::Result<vek_profile::SortBy> parse_sort_by(std::string_view word) {
    using vek_profile::SortBy;
    static constexpr std::pair<std::string_view, SortBy> kNames[] = {
        {"phase-cycles", SortBy::PhaseCycles},
        {"work-cycles", SortBy::WorkCycles},
        {"maximum-cycles", SortBy::MaximumCycles},
        {"samples", SortBy::Samples},
        {"name", SortBy::Name},
    };
    return parse_name("--sort-by", word, kNames);
}

vek_package::Result<vek_package::ProfileStepKind> parse_step_kind(std::string_view word) {
    using vek_package::ProfileStepKind;
    static constexpr std::pair<std::string_view, ProfileStepKind> kNames[] = {
        {"exchange", ProfileStepKind::Exchange},
        {"compute", ProfileStepKind::Compute},
        {"synchronization", ProfileStepKind::Synchronization},
        {"idle", ProfileStepKind::Idle},
    };
    return parse_name("--kind", word, kNames);
}

vek_profile::MetadataFilter parse_metadata_filter(std::string_view word) {
    const std::size_t equals = word.find('=');
    // "a" leaves the value unset, "a=" asks for an empty value, and "a=b=c" gives the name "a"
    // with the value "b=c".
    if (equals == std::string_view::npos) {
        return vek_profile::MetadataFilter{std::string(word), std::nullopt};
    }
    return vek_profile::MetadataFilter{std::string(word.substr(0, equals)),
                                       std::string(word.substr(equals + 1))};
}

vek_package::Result<std::set<std::uint32_t>> parse_u32_set(std::string_view option,
                                                           const std::vector<std::string>& words) {
    std::set<std::uint32_t> numbers;
    for (const std::string& word : words) {
        // The 32-bit maximum makes the narrowing cast below lossless. Repeated numbers collapse in
        // the set, and no words at all give an empty set.
        vek_package::Result<std::uint64_t> number =
            parse_unsigned(option, word, std::numeric_limits<std::uint32_t>::max());
        if (!number) {
            return std::move(number).error();
        }
        numbers.insert(static_cast<std::uint32_t>(*number));
    }
    return numbers;
}

}  // namespace vek_profile_cli
