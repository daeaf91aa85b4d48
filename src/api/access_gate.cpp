#include "api/access_gate.h"

#include "api/vexoria_app.h"

namespace vx::api {

AccessLevel PassGate(const char* code, AcceptedCodes accepted)
{
    ApiLock::Lock lock;
    const AccessLevel level = AccessLevelOf(code, BuildAccessCodes());
    if (accepted == AcceptedCodes::ReservedOnly && level != AccessLevel::Reserved)
        return AccessLevel::None;
    return level;
}

} // namespace vx::api

namespace vx::api {

int AdmitCall(const CallFrame& frame, const char* code, AcceptedCodes accepted,
              std::initializer_list<PointerCheck> checks)
{
    if (!frame.PointersAllow({ReadsString(code)}) || !frame.PointersAllow(checks))
        return VXRA_ERR_INVALID_POINTER;
    return PassGate(code, accepted) == AccessLevel::None ? VXRA_ERR_NOT_SUPPORTED : VXRA_OK;
}

} // namespace vx::api
