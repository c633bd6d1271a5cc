/*
 * Works out which group a step belongs to under the query's grouping, as a name and a set of
 * labelled dimensions. The name carries the identity: GroupTable looks groups up by it alone and
 * keeps the dimensions of the sample that created the group. Changing how a name is spelt
 * therefore changes which samples fall together.
 */
#include "vek_profile/group_key.h"

#include <charconv>
#include <string_view>

namespace vek_profile {
namespace {

constexpr std::string_view kNoKernel = "(no kernel)";
constexpr std::string_view kMissing = "(missing)";

std::string decimal(std::uint32_t value) {
    // The largest 32-bit value, 4294967295, has ten digits, so the conversion always fits and its
    // error is not checked. No terminator is written, hence the string is built from the two
    // pointers.
    char digits[10];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end);
}

}  // namespace

GroupKey group_key(const Query& query, std::uint32_t tile, const vek_package::CycleSample& sample) {
    return group_key(query, tile, sample.step);
}

GroupKey group_key(const Query& query, std::uint32_t tile, const vek_package::ProfileStep& step) {
    GroupKey key;
    switch (query.group_by) {
        case GroupBy::Kind:
            key.name = std::string(vek_package::kind_label(step.kind));
            break;
        case GroupBy::Kernel:
            key.name = step.kernel.empty() ? std::string(kNoKernel) : step.kernel;
            break;
        case GroupBy::Operation:
            key.name = step.operation;
            break;
        case GroupBy::Phase: {
            std::string phase = decimal(step.phase);
            std::string epoch = decimal(step.epoch);
            // The name is joined before the parts are moved into the dimensions; phase 3 of epoch
            // 1 gives "phase 3/1".
            key.name = "phase " + phase + "/" + epoch;
            key.dimensions.emplace("epoch", std::move(epoch));
            key.dimensions.emplace("phase", std::move(phase));
            break;
        }
        case GroupBy::Tile: {
            std::string number = decimal(tile);
            key.name = "tile " + number;
            key.dimensions.emplace("physicalTile", std::move(number));
            break;
        }
        case GroupBy::Metadata: {
            const std::string_view name =
                query.metadata_key ? std::string_view(*query.metadata_key) : std::string_view();
            // The first entry of that name wins and later duplicates are ignored.
            std::string_view value = kMissing;
            for (const vek_package::ProfileMetadata& entry : step.metadata) {
                if (entry.name == name) {
                    value = entry.value;
                    break;
                }
            }
            key.name = std::string(value);
            key.dimensions.emplace("metadataKey", std::string(name));
            key.dimensions.emplace("metadataValue", std::string(value));
            break;
        }
    }
    return key;
}

}  // namespace vek_profile
