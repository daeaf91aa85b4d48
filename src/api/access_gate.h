#pragma once
// The gate of the maintenance exports: the caller's access code decides, under the API lock, whether the
// function may run at all. A refused call does no lookup and no device traffic, and the code itself is
// never written to the trace.

#include "api/call_frame.h"
#include "common/access_codes.h"

#include <initializer_list>

namespace vx::api {

// Which codes a maintenance function accepts.
enum class AcceptedCodes
{
    ReservedOnly,
    ReservedOrPartner
};

// The level that the code opens for a function that accepts these codes; AccessLevel::None when refused.
// `code` has been probed up to its zero.
AccessLevel PassGate(const char* code, AcceptedCodes accepted);

// The pointer checks (the code's string first, then `checks` in order), then the gate: VXRA_OK, -8 or -3.
int AdmitCall(const CallFrame& frame, const char* code, AcceptedCodes accepted,
              std::initializer_list<PointerCheck> checks = {});

} // namespace vx::api
