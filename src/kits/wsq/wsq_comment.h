#pragma once
// The NIST_COM comment: "name value" lines that carry what the format has no field for, the resolution above
// all. Other readers look for it in the first comment that starts with NIST_COM.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx::wsq {

struct ImageFacts
{
    int width = 0;
    int height = 0;
    int depth = 8;
    int ppi = -1;
    double bitRate = 0;
};

// The comment segments an encoder writes: the NIST_COM text, then the caller's text when there is one (null:
// none; empty: an empty segment). A caller's text that is itself a NIST_COM text is merged into the first.
std::vector<std::string> CommentTexts(const ImageFacts& facts, const char* callerText);

bool IsNistComment(std::span<const uint8_t> text);

// The PPI line's value; nothing when there is no such line or its value is not a number.
std::optional<int> PpiOf(std::span<const uint8_t> nistComment);

} // namespace vx::wsq
