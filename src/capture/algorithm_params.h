#pragma once
// The spoof parameters of each device type: TUMAR (type 11) has a record of its own, every other type the
// ZEPH-7 record. Both are constants, so engines of several devices read them without a lock.

#include "common/capture_properties.h"

namespace vx::capture {

void GetAlgorithmParams(int deviceType, AlgorithmParamRecord& out);

} // namespace vx::capture
