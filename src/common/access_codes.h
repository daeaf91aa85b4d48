#pragma once
// The maintenance access codes: which rights a caller's code opens. The codes are settings of the build (no
// code is written in the source); a code left unset matches nothing, not even an empty string, so that a
// build without codes refuses every maintenance call.

namespace vx {

// The rights a code opens: the level handed to the engine's property setter, or none.
enum class AccessLevel
{
    None = 0,
    SecondPartner = 1,
    FirstPartner = 2,
    Reserved = 3
};

// The three codes of a build; null or empty for one that is not set.
struct AccessCodeSet
{
    const char* reserved;
    const char* firstPartner;
    const char* secondPartner;
};

// The codes this build was made with.
AccessCodeSet BuildAccessCodes();

// The level that the zero-terminated `given` opens: a full, case-sensitive match of a set code.
AccessLevel AccessLevelOf(const char* given, const AccessCodeSet& codes);

} // namespace vx
