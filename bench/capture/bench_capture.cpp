// Benchmarks of the capture engine's steps, one line per figure: name, figure, mark, ok or short.
// The engine runs in this process over a simulated scanner (the simulator redirects this program's own USB
// calls), and only the library's work is timed: each frame is read first, untimed, so neither the transfer nor
// the simulator's frame pacing counts, and the engine's pacing sleep is not run. The commands that the exposure
// step sends are part of the step and stay timed (TARVEN MINI type 6 sends four register writes a frame, each a
// round trip through the simulated pipe and its completion event). A preview step (analysis,
// exposure, capture decision, preview image and its event) may take a quarter of the model's frame interval;
// the step that takes the result, to its result events, two intervals. An open may commit 256 MB (a ZEPH-7
// 384 MB).

#include "capture/main_capture.h"
#include "device/orvello_manager.h"
#include "device/usb_discovery.h"
#include "imaging/vx_algorithm.h"
#include "support/synthetic/synthetic_print.h"

#include "VexoriaSim.h"
#include "bench_filter.h"
#include "system/support/committed_memory.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vx::bench::Wanted;
using vx::capture::CMainCapture;
using vx::test::CommittedBytes;

constexpr int kImageTypeFlatSingle = 2;
constexpr unsigned kAutoContrast = 1;
constexpr unsigned kAutoCapture = 2;
constexpr int kPreviewSteps = 40;
constexpr int kResults = 5;
constexpr int kStepsToTake = 200;
constexpr double kOpenMemoryMarkMb = 256.0;      // every family here but ZEPH-7
constexpr double kLargeOpenMemoryMarkMb = 384.0; // ZEPH-7, whose frames are 1600 x 1000

// No application around the engine: events are dropped as if every kind were free at once. The camera-type
// scanner is found by a discovery and camera enumerator of the bench's own.
class BenchHost : public vx::capture::EngineHost
{
public:
    vx::IVxDevice* FindCamera(int deviceIndex) override
    {
        vx::RefreshDiscovery(m_discovery, m_cameras);
        if (deviceIndex < 0 || deviceIndex >= vx::kCameraSlotCount)
            return nullptr;
        std::array<char, vx::kDevicePathSize> path = m_discovery.cameraPaths[static_cast<size_t>(deviceIndex)];
        vx::IVxDevice* camera = m_cameras.FindDeviceByPath(path.data());
        if (camera != nullptr)
            camera->AddRef();
        return camera;
    }
    bool PostCallbackJob(CMainCapture&, int, vx::capture::CallbackTarget, vx::capture::EventArguments) override
    {
        return false;
    }
    vx::capture::CallbackTarget GlobalCallback(int) override { return {}; }
    void Trace(const char*, int, const char*) override {}
    bool DetachBegun() override { return false; }

private:
    vx::DiscoveryState m_discovery;
    vx::OrvelloManager m_cameras;
};

void __stdcall Ignore()
{
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A negative figure: the steps did not run (no frame, or no result within the steps allowed).
bool Report(const std::string& name, double figureMs, double markMs)
{
    if (figureMs < 0.0) {
        std::printf("%s none %.2fms short\n", name.c_str(), markMs);
        return false;
    }
    std::printf("%s %.2fms %.2fms %s\n", name.c_str(), figureMs, markMs, figureMs <= markMs ? "ok" : "short");
    return true;
}

class EngineBench
{
public:
    explicit EngineBench(int deviceType) : m_engine(m_host, m_entry)
    {
        m_scanner = VXSIM_Plug(deviceType);
        m_opened =
            m_scanner > 0 && m_engine.Main_Initialize(0, 0, nullptr, 0) == 0 && m_engine._InitializeDevice() == 0;
        for (int kind : {3, 5, 8, 13})
            m_engine.Main_RegisterCallback(kind, {reinterpret_cast<void*>(&Ignore), nullptr});
    }
    ~EngineBench()
    {
        if (m_opened)
            m_engine.Main_Release(0, 0);
        VXSIM_Unplug(m_scanner);
    }
    bool Opened() const { return m_opened; }
    double FrameIntervalMs() const { return m_engine.m_DeviceInfo.defaults.frameIntervalMs; }

    // The median library time of a preview step with a finger on the platen that is never taken.
    double PreviewStepMs(const vx::Plane& print)
    {
        Start(kAutoContrast);
        VXSIM_Press(m_scanner, print.Data(), print.Width(), print.Height());
        std::vector<double> steps;
        for (int i = 0; i < kPreviewSteps; ++i) {
            double ms = 0.0;
            if (Step(&ms) != 0)
                return -1.0;
            steps.push_back(ms);
        }
        VXSIM_Lift(m_scanner);
        return Median(steps);
    }

    // The median library time of the step that takes the result, to its result events.
    double TakeToResultMs(const vx::Plane& print)
    {
        std::vector<double> takes;
        for (int capture = 0; capture < kResults; ++capture) {
            Start(kAutoContrast | kAutoCapture);
            VXSIM_Press(m_scanner, print.Data(), print.Width(), print.Height());
            double ms = 0.0;
            int step = 0;
            int outcome = 0;
            while (outcome == 0 && step++ < kStepsToTake)
                outcome = Step(&ms);
            VXSIM_Lift(m_scanner);
            if (outcome != 1)
                return -1.0;
            takes.push_back(ms);
        }
        return Median(takes);
    }

private:
    void Start(unsigned options)
    {
        m_engine.Capture_Abort();
        m_engine.Capture_Start(kImageTypeFlatSingle, 500, options, 1, 0);
        // ORVELLO's film mode waits for the first frame of the capture step, which this bench does not run.
        if (m_engine.m_DeviceInfo.identity.deviceType == vx::kDeviceTypeOrvello)
            m_engine._SetLEOperationMode(m_engine.m_CaptureProps.sensor.leOperationMode);
        m_engine.m_Capture.frameCounter = 0; // no warm-up frames: the bench reads every frame itself
    }

    // Reads a frame (untimed), then times the rest of the step. 0 preview, 1 result, -1 no frame.
    int Step(double* ms)
    {
        vx::CVxAlgorithm& a = *m_engine.m_pAlgorithm;
        if (m_engine._GetOneFrameImage(a.m_pRawFrame.data(), m_engine.m_DeviceInfo.geometry.rawSize) != 0)
            return -1;
        const auto start = std::chrono::steady_clock::now();
        int take = 0;
        if (m_engine._AnalyzeImage(a.m_pRawFrame.data(), a.m_pAnalysedFrame.data(), &take) == 3) {
            ++m_engine.m_Capture.frameCounter;
            *ms = 0.0;
            return 0; // the background frame of some film scanners: no state step
        }
        const bool result =
            m_engine._ProcessCaptureState(a.m_pAnalysedFrame.data(), a.m_pPreviewImage.data(), take) == 1;
        const double frameTime = FrameIntervalMs() / 1000.0;
        if (result) {
            m_engine.PostQuality();
            m_engine.PostResultEvents(a.m_pPreviewImage.data(), frameTime);
        } else {
            m_engine.PostImageEvent(vx::capture::EventKind::PreviewImage, a.m_pPreviewImage.data(), 1, frameTime);
            ++m_engine.m_Capture.frameCounter; // as the capture step counts its previews
        }
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return result ? 1 : 0;
    }

    BenchHost m_host;
    vx::capture::EntryFlags m_entry;
    CMainCapture m_engine;
    int m_scanner = 0;
    bool m_opened = false;
};

struct Family
{
    const char* name;
    int deviceType;
    double memoryMarkMb = kOpenMemoryMarkMb;
};
constexpr Family kFamilies[] = {
    {"tarven", 1},    {"tarven_mini", 5}, {"tarven_mini6", 6}, {"orvello", 7},
    {"fenda", 8},     {"fenda9", 9},      {"valdorin", 2},     {"valdorin_roic", 3},
    {"valdorin4", 4}, {"rimba", 13},      {"camera", 14},      {"zeph7", 12, kLargeOpenMemoryMarkMb},
};

// The stand-in camera bridge lies in a folder of its own beside the program.
void FindCameraBridge()
{
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"camera_bridge";
    ::SetDllDirectoryW(folder.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (VXSIM_Redirect(nullptr) <= 0) {
        std::printf("capture.simulator none 1 short\n");
        return 1;
    }
    FindCameraBridge();
    const vx::Plane print = vx::synthetic::MakeFlatPrint(7).image;
    int status = 0;
    for (const Family& family : kFamilies) {
        const std::string preview = std::string("capture.") + family.name + ".preview_step";
        const std::string take = std::string("capture.") + family.name + ".take_to_result";
        const std::string memory = std::string("capture.") + family.name + ".open_memory";
        if (!Wanted(argc, argv, preview) && !Wanted(argc, argv, take) && !Wanted(argc, argv, memory))
            continue;
        // What an open commits (the engine, its tables and the simulated scanner's state, which is small).
        const double before = CommittedBytes();
        EngineBench bench(family.deviceType);
        const double openMb = (CommittedBytes() - before) / (1024.0 * 1024.0);
        if (!bench.Opened()) {
            std::printf("capture.%s.open none 0 short\n", family.name);
            status = 1;
            continue;
        }
        if (Wanted(argc, argv, memory)) {
            std::printf("%s %.2fMB %.2fMB %s\n", memory.c_str(), openMb, family.memoryMarkMb,
                        openMb <= family.memoryMarkMb ? "ok" : "short");
            status |= openMb <= family.memoryMarkMb ? 0 : 1;
        }
        const double interval = bench.FrameIntervalMs();
        if (Wanted(argc, argv, preview) && !Report(preview, bench.PreviewStepMs(print), 0.25 * interval))
            status = 1;
        if (Wanted(argc, argv, take) && !Report(take, bench.TakeToResultMs(print), 2.0 * interval))
            status = 1;
    }
    return status;
}
