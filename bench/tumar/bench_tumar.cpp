// The capture engine's work on a TUMAR four-finger slap, one line per figure: name, time, mark, ok or short.
// The engine runs without a scanner: its commands fail at once and its events find no pool, so only the
// library's own work is timed, not the device's waits. The frames are the synthetic sensor scenes of the
// reconstruction tests.
//   capture.tumar_preview_step: analysis and preview image of one quarter-size frame; mark a quarter of the
//   frame interval.
//   capture.tumar_take_to_result: the switch frame's preview, the full-size frame's analysis and the result
//   image with its segments; mark four frame intervals.

#include "sensor_scene.h"

#include "bench_filter.h"

#include "capture/main_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using vx::bench::Wanted;
using vx::capture::CMainCapture;

class NoHost final : public vx::capture::EngineHost
{
public:
    bool PostCallbackJob(CMainCapture&, int, vx::capture::CallbackTarget, vx::capture::EventArguments) override
    {
        return false;
    }
    vx::capture::CallbackTarget GlobalCallback(int) override { return {}; }
    void Trace(const char*, int, const char*) override {}
    bool DetachBegun() override { return false; }
};

constexpr int kRuns = 5;

template <typename Work> double BestOfMs(Work work)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The scene's calibrated engine handed to a capture engine, which then owns the model and the settings.
void Adopt(CMainCapture& engine, vx::test::Scene& scene)
{
    engine.m_DeviceInfo = *scene.model;
    engine.m_CaptureProps = *scene.props;
    engine.m_pAlgorithm = std::move(scene.engine);
    vx::CVxAlgorithm& a = *engine.m_pAlgorithm;
    a.m_pModel = &engine.m_DeviceInfo;
    a.m_pProps = &engine.m_CaptureProps;
    a.m_pSbd->m_pModel = &engine.m_DeviceInfo;
    a.m_pSbd->m_pProps = &engine.m_CaptureProps;
    engine.m_CaptureProps.request.imageType = 4;
    engine.m_CaptureProps.request.fingerCount = 4;
    engine.m_CaptureProps.request.captureOptions = 3;
    engine.m_DeviceInfo.state.bImageInitDone = 1;
}

bool Report(const char* name, double figureMs, double markMs)
{
    const bool ok = figureMs <= markMs;
    std::printf("%s %.1fms %.1fms %s\n", name, figureMs, markMs, ok ? "ok" : "short");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    NoHost host;
    vx::capture::EntryFlags flags;
    CMainCapture engine(host, flags);
    vx::test::Scene scene = vx::test::MakeScene({.deviceType = 11, .seed = 7, .fingerCount = 4, .falloff = 0.4});
    const std::vector<uint8_t> full = scene.frame;
    Adopt(engine, scene);
    vx::CVxAlgorithm& a = *engine.m_pAlgorithm;
    const vx::FrameGeometry& g = engine.m_DeviceInfo.geometry;
    std::vector<uint8_t> quarter(static_cast<size_t>(g.rawSize / 4));
    for (int y = 0; y < g.rawHeight / 2; ++y)
        for (int x = 0; x < g.rawWidth / 2; ++x)
            quarter[static_cast<size_t>(y) * (g.rawWidth / 2) + x] =
                full[static_cast<size_t>(2 * y) * g.rawWidth + 2 * x];
    const double intervalMs = engine.m_DeviceInfo.defaults.frameIntervalMs;
    uint8_t* image = a.m_pPreviewImage.data();
    uint8_t* work = a.m_pAnalysedFrame.data();
    int status = 0;
    if (Wanted(argc, argv, "capture.tumar_preview_step")) {
        engine.m_DeviceInfo.state.tofReducedMode = 1;
        const double ms = BestOfMs([&] {
            int take = 0;
            engine._AnalyzeImage_Tumar(quarter.data(), work, &take);
            engine._MakePreviewImage_Tumar(work, image, take);
        });
        status |= Report("capture.tumar_preview_step", ms, intervalMs / 4) ? 0 : 1;
    }
    if (Wanted(argc, argv, "capture.tumar_take_to_result")) {
        const double ms = BestOfMs([&] {
            engine.m_DeviceInfo.state.tofReducedMode = 1;
            engine._MakePreviewImage_Tumar(quarter.data(), image, 0);
            engine.m_DeviceInfo.state.tofReducedMode = 0;
            int take = 0;
            engine._AnalyzeImage_Tumar(full.data(), work, &take);
            engine._MakeResultImage_Tumar(work, image);
        });
        status |= Report("capture.tumar_take_to_result", ms, 4 * intervalMs) ? 0 : 1;
    }
    return status;
}
