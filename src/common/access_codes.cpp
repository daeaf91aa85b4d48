#include "common/access_codes.h"

#include "vx_build_settings.h"

#include <cstring>

namespace vx {

namespace {

bool Matches(const char* given, const char* code)
{
    return code != nullptr && code[0] != '\0' && std::strcmp(given, code) == 0;
}

} // namespace

AccessCodeSet BuildAccessCodes()
{
    return {VX_ACCESS_CODE_MASTER, VX_ACCESS_CODE_PARTNER, VX_ACCESS_CODE_READER};
}

AccessLevel AccessLevelOf(const char* given, const AccessCodeSet& codes)
{
    if (given == nullptr)
        return AccessLevel::None;
    if (Matches(given, codes.reserved))
        return AccessLevel::Reserved;
    if (Matches(given, codes.firstPartner))
        return AccessLevel::FirstPartner;
    if (Matches(given, codes.secondPartner))
        return AccessLevel::SecondPartner;
    return AccessLevel::None;
}

} // namespace vx
