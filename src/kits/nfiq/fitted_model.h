#pragma once
// Written by the fitting program (tests/unit/kits_nfiq/nfiq_fit.cpp); nfiq.h gives the data and the agreement.

#include "kits/nfiq/ordinal_model.h"

namespace vx::nfiq {

inline constexpr OrdinalModel kFittedModel{{-13.483356, 0.090192, -1.605954},
                                           {-13.178645, -10.743301, -6.646313, -3.491989}};

} // namespace vx::nfiq
