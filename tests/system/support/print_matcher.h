#pragma once
// The library's own matcher as the fidelity tests use it: two images are the same finger when their templates
// match at security level 7.

#include "matcher/vxmt_algorithm.h"

#include <memory>

namespace vx::test {

class PrintMatcher
{
public:
    PrintMatcher() : m_matcher(std::make_unique<CVXMTAlgorithm>())
    {
        m_matcher->VXMT_Init();
        m_matcher->VXMT_SetSecurityLevel(7);
    }
    bool Template(const uint8_t* image, int width, int height, MinutiaTemplate& out)
    {
        return m_matcher->VXMT_ExtractTemplate(image, &out, width, height) == 1;
    }
    int Score(const MinutiaTemplate& a, const MinutiaTemplate& b)
    {
        int score = 0;
        m_matcher->VXMT_MatchingTemplate(&a, &b, &score);
        return score;
    }

private:
    std::unique_ptr<CVXMTAlgorithm> m_matcher;
};

} // namespace vx::test
