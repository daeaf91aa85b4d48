#pragma once
// The one table of status codes and their texts, for the whole library.

namespace vx::api {

// The text of a registered code, or null for a code without one.
const char* StatusText(int code);

// The longest text with its zero; callers' buffers hold VXRA_STRING_SIZE bytes.
inline constexpr int kLongestStatusText = 95;

} // namespace vx::api
