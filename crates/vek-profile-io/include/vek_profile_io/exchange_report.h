// Exchange-role counts of a whole profile, for the writers and the tool: the records and the
// function of vek_profile/exchange_report.h, over a profile of either model.
#pragma once

#include "vek_profile/exchange_report.h"

namespace vek_profile_io {

using vek_profile::exchange_report;
using vek_profile::ExchangeReport;
using vek_profile::ExchangeStepCounts;

}  // namespace vek_profile_io
