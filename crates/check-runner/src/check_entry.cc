#include "check_entry.h"

#include <exception>
#include <utility>

#include "check_runner/assert.h"

namespace check_runner::internal {

bool run_entry(const CheckDescriptor& check, std::string& failure) {
    if (check.entry == nullptr) {
        failure = "the check has no entry to run";
        return false;
    }
    try {
        CheckOutcome outcome = check.entry();
        if (outcome.has_value()) {
            failure = std::move(*outcome);
            return false;
        }
        return true;
    } catch (const CheckFailure& stop) {
        failure = stop.message();
    } catch (const std::exception& error) {
        failure = std::string("the check threw an unexpected exception: ") + error.what();
    } catch (...) {
        failure = "the check threw an unexpected exception of an unknown type";
    }
    return false;
}

}  // namespace check_runner::internal
