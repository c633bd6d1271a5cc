/*
 * Calls one check's entry and folds its ways of ending, by return or by exception, into a single
 * status. Ignore marks, build-only marks and expected failures are not consulted here, so callers
 * must apply them.
 */
#include "check_entry.h"

#include <exception>
#include <string>
#include <utility>

#include "check_runner/assert.h"

namespace check_runner::internal {

namespace {

vek_package::Error check_failed(std::string message) {
    return vek_package::make_error(vek_package::ErrorCode::CheckFailed, std::move(message));
}

}  // namespace

vek_package::Status run_entry(const CheckDescriptor& check) {
    if (check.entry == nullptr) {
        return check_failed("the check has no entry to run");
    }
    try {
        CheckOutcome outcome = check.entry();
        if (outcome.has_value()) {
            return check_failed(std::move(*outcome));
        }
        return {};
    } catch (const CheckFailure& stop) {
        // Must be caught before std::exception, its base class, or assertion messages would gain
        // the "unexpected exception" prefix.
        return check_failed(stop.message());
    } catch (const std::exception& error) {
        return check_failed(std::string("the check threw an unexpected exception: ") +
                            error.what());
    } catch (...) {
        return check_failed("the check threw an unexpected exception of an unknown type");
    }
}

}  // namespace check_runner::internal
