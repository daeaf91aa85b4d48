// The enhanced images of the three families that have one; the chain itself is the finger analysis's.
#include "analysis/enhanced_image.h"
#include "capture/main_capture.h"
#include "imaging/vx_algorithm.h"

namespace vx::capture {
namespace {

int Enhance(CMainCapture& engine, EnhancedImageFamily family, const ImageRecord& input, EnhancedImage& out)
{
    const EnhancementSettings settings{engine.m_CaptureProps.finishing.enhanceOffset,
                                       engine.m_Capture.enhancementLevel};
    return MakeEnhancedImage(*engine.m_pAlgorithm, family, input, settings, out);
}

} // namespace

int CMainCapture::_GetEnhancedImage_Tarven(const ImageRecord& input, EnhancedImage& out)
{
    return Enhance(*this, EnhancedImageFamily::Tarven, input, out);
}

int CMainCapture::_GetEnhancedImage_Valdorin(const ImageRecord& input, EnhancedImage& out)
{
    return Enhance(*this, EnhancedImageFamily::Valdorin, input, out);
}

int CMainCapture::Main_GetEnhancedImage(const ImageRecord& input, EnhancedImage& out)
{
    return Enhance(*this, EnhancedImageFamily::Orvello, input, out);
}

} // namespace vx::capture
