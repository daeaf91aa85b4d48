/*
 * Builds and reads comment texts as lists of name and value lines. When writing, the image facts
 * become such lines, are merged into the caller's lines if those already form a NIST_COM text, and
 * are joined last, when the number of lines is settled. When reading, the same splitting finds the
 * resolution again.
 */
#include "kits/wsq/wsq_comment.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace vx::wsq {
namespace {

constexpr std::string_view kNistTag = "NIST_COM";

struct Line
{
    std::string name;
    std::string value;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The name ends at the first blank and the run of blanks after it is skipped, so later blanks stay
// in the value. A line without blanks gets an empty value.
Line SplitLine(std::string_view text)
{
    const size_t nameEnd =
        std::min(text.size(), size_t(std::find_if(text.begin(), text.end(), IsBlank) - text.begin()));
    size_t valueStart = nameEnd;
    while (valueStart < text.size() && IsBlank(text[valueStart]))
        ++valueStart;
    return {std::string(text.substr(0, nameEnd)), std::string(text.substr(valueStart))};
}

std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        // Without a newline, find gives npos and min turns it into the text's size, so the last
        // line may end without one. Empty lines are dropped and so never counted.
        const size_t end = std::min(text.find('\n'), text.size());
        if (end > 0)
            lines.push_back(SplitLine(text.substr(0, end)));
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    return lines;
}

std::string BitRateText(double bitRate)
{
    // Six decimals: 0.75 becomes 0.750000.
    char text[64];
    std::snprintf(text, sizeof text, "%f", bitRate);
    return text;
}

// Our lines, in the order other encoders write them; the first one's value is the line count.
std::vector<Line> FactLines(const ImageFacts& facts)
{
    return {{std::string(kNistTag), ""},
            {"PIX_WIDTH", std::to_string(facts.width)},
            {"PIX_HEIGHT", std::to_string(facts.height)},
            {"PIX_DEPTH", std::to_string(facts.depth)},
            {"PPI", std::to_string(facts.ppi)},
            {"LOSSY", "1"},
            {"COLORSPACE", "GRAY"},
            {"COMPRESSION", "WSQ"},
            {"WSQ_BITRATE", BitRateText(facts.bitRate)}};
}

// The caller's lines keep their order; ours replace those of the same name or follow them.
std::vector<Line> Merge(std::vector<Line> lines, const std::vector<Line>& facts)
{
    for (const Line& fact : facts) {
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.name == fact.name; });
        if (same != lines.end())
            same->value = fact.value;
        else
            lines.push_back(fact);
    }
    return lines;
}

std::string Join(std::vector<Line> lines)
{
    std::string text;
    for (Line& line : lines) {
        // The count includes this line itself, so the nine fact lines alone give "NIST_COM 9".
        // Setting it here, after merging, overwrites any count the caller's text carried.
        if (line.name == kNistTag)
            line.value = std::to_string(lines.size());
        if (!text.empty())
            text += '\n';
        text += line.name + ' ' + line.value;
    }
    return text;
}

} // namespace

std::vector<std::string> CommentTexts(const ImageFacts& facts, const char* callerText)
{
    const std::vector<Line> ours = FactLines(facts);
    if (callerText == nullptr)
        return {Join(ours)};
    const std::string_view caller(callerText);
    if (caller.starts_with(kNistTag))
        return {Join(Merge(SplitLines(caller), ours))};
    return {Join(ours), std::string(caller)};
}

bool IsNistComment(std::span<const uint8_t> text)
{
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return view.starts_with(kNistTag);
}

std::optional<int> PpiOf(std::span<const uint8_t> nistComment)
{
    const std::string_view view(reinterpret_cast<const char*>(nistComment.data()), nistComment.size());
    for (const Line& line : SplitLines(view)) {
        if (line.name != "PPI")
            continue;
        int ppi = 0;
        const char* end = line.value.data() + line.value.size();
        // Parsing stops at the first character that is not part of the number, so "500 dpi" gives
        // 500. A value too large for int sets error and gives nothing.
        const auto [stop, error] = std::from_chars(line.value.data(), end, ppi);
        if (error != std::errc() || stop == line.value.data())
            return std::nullopt;
        return ppi;
    }
    return std::nullopt;
}

} // namespace vx::wsq
