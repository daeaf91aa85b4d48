// The fault sweep: on every scanner type that captures, one transfer of an open, of a capture and of a close
// fails, comes short or brings garbage, at each distinct command of that stage in turn. Every call returns
// within its deadline and nothing crashes; a capture that brings no result is cancelled; afterwards the same
// scanner opens and takes a right image. The image of a disturbed run is not judged: frames carry no
// checksum, and a failed mask read is tolerated. The camera-type scanner's bridge calls and video samples
// count as its transfers.
//
// The long form sweeps every command of every stage with every fault; the short form one transfer a type,
// the stage, transfer and fault turning from type to type.

#include "support/camera_bridge_folder.h"
#include "support/endurance.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {
namespace {

constexpr int kImageTypeFourFingers = 4;

// A command as it goes to the device: its pipe and first byte.
using Command = std::pair<int, int>;
constexpr Command kAnyCommand{-1, -1}; // as the simulator's faults take it
constexpr Command kNoCommand{-2, -2};

// The scanner types that capture, with what they take. A new type is one line here.
struct SweptType
{
    int deviceType;
    int imageType;
    const char* name;
    // The command of the open whose answer tells this type from a sibling of the same product id. Without
    // a right answer the library takes the scanner for the sibling, as a scanner that does not know the
    // command is; the sibling's commands then do not fit the scanner, which the simulator reports.
    Command siblingProbe = kNoCommand;
    bool behindBridge = false; // reached through the camera bridge, which must then be installed
};
constexpr SweptType kSweptTypes[] = {
    {1, kImageTypeFlatSingle, "Tarven"},
    {2, kImageTypeFlatSingle, "Valdorin"},
    {3, kImageTypeFlatSingle, "ValdorinRoic"},
    {4, kImageTypeFlatSingle, "Valdorin2"},
    {5, kImageTypeFlatSingle, "TarvenMini"},
    {6, kImageTypeFlatSingle, "TarvenMini2"},
    {7, kImageTypeFlatSingle, "Orvello"},
    {8, kImageTypeFlatSingle, "Fenda"},
    {9, kImageTypeFlatSingle, "Fenda2", {0, 0x02}},
    {11, kImageTypeFourFingers, "Tumar"},
    {12, kImageTypeFlatSingle, "Zeph7"},
    {13, kImageTypeFlatSingle, "Rimba"},
    {14, kImageTypeFlatSingle, "Camera", kNoCommand, true},
};

enum class Stage
{
    Open,
    Capture,
    Close,
};
constexpr std::array kStages = {Stage::Open, Stage::Capture, Stage::Close};
const char* NameOf(Stage stage)
{
    constexpr const char* kNames[] = {"open", "capture", "close"};
    return kNames[static_cast<int>(stage)];
}

struct Disturbance
{
    const char* what;
    int direction;
    int action;
    int value;
};
constexpr Disturbance kDisturbances[] = {
    {"fails", VXSIM_OUT, VXSIM_FAULT_FAIL, 0},
    {"gets a failed reply", VXSIM_IN, VXSIM_FAULT_FAIL, 0},
    {"gets a short reply", VXSIM_IN, VXSIM_FAULT_SHORTEN, 1},
    {"gets garbage", VXSIM_IN, VXSIM_FAULT_CORRUPT, 0x5A},
};

constexpr auto kCallDeadline = std::chrono::seconds(60);
constexpr auto kPreviewDeadline = std::chrono::seconds(10);
constexpr auto kResultDeadline = std::chrono::seconds(20);
constexpr auto kRightResultDeadline = std::chrono::seconds(40);

class FaultSweep : public DeskCapture, public ::testing::WithParamInterface<SweptType>
{
protected:
    FaultSweep() : DeskCapture("vx_sweep") {}

    void SetUp() override
    {
        if (GetParam().behindBridge) {
            ASSERT_TRUE(::SetDllDirectoryW(CameraBridgeFolder().c_str()));
        }
        DeskCapture::SetUp();
    }

    void TearDown() override
    {
        DeskCapture::TearDown();
        ::SetDllDirectoryW(nullptr);
    }

    int Open()
    {
        return WithinDeadline("the open", kCallDeadline, [&] {
            return VX_EXPORT(library, VXRA_OpenDeviceEx)(0, folder.string().c_str(), 0, &handle);
        });
    }

    int Close()
    {
        return WithinDeadline("the close", kCallDeadline, [&] { return VX_EXPORT(library, VXRA_CloseDevice)(handle); });
    }

    void RegisterCallbacks()
    {
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        ASSERT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &record), 0);
        ASSERT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &record), 0);
    }

    // Starts a capture and lays the print once the previews run (a slap once the platen has shown clear for
    // a few frames); true when a result came within the deadline, which is then the record's.
    bool TakeCapture(const Plane& print, std::chrono::seconds deadline)
    {
        const int previews = record.previews;
        const int results = record.results;
        const int begun = WithinDeadline("the start of a capture", kCallDeadline, [&] {
            return VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, GetParam().imageType, 500, kAutoCapture);
        });
        const bool delivered = begun == 0 &&
                               WaitFor([&] { return record.previews > previews + 3; }, kPreviewDeadline) &&
                               VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()) == VXSIM_OK &&
                               WaitFor([&] { return record.results > results; }, deadline);
        if (begun == 0 && !delivered)
            WithinDeadline("the cancel of a capture", kCallDeadline,
                           [&] { return VX_EXPORT(library, VXRA_CancelCaptureImage)(handle); });
        VXSIM_Lift(scanner);
        return delivered;
    }

    // The print laid and a print of another hand or finger, drawn once for all the cases of the type.
    const std::pair<Plane, Plane>& Prints()
    {
        if (m_prints.first.Width() == 0)
            m_prints = GetParam().imageType == kImageTypeFourFingers
                           ? std::pair{synthetic::MakeSlapPrint(51).image, synthetic::MakeSlapPrint(52).image}
                           : std::pair{synthetic::MakeFlatPrint(71).image, synthetic::MakeFlatPrint(72).image};
        return m_prints;
    }

    // The distinct commands that each stage of an undisturbed open, capture and close sends.
    std::array<std::vector<Command>, 3> CommandsOfEachStage()
    {
        std::array<std::vector<Command>, 3> commands;
        const auto& [laid, other] = Prints();
        const auto learn = [&](Stage stage, const auto& run) {
            VXSIM_ClearLog();
            run();
            std::set<Command> seen;
            for (int i = 0; i < VXSIM_LogCount(); ++i) {
                VXSIM_TRANSFER entry{};
                VXSIM_LogEntry(i, &entry);
                if (entry.device == scanner && entry.direction == VXSIM_OUT && entry.length > 0 &&
                    seen.insert({entry.pipe, entry.data[0]}).second)
                    commands[static_cast<size_t>(stage)].push_back({entry.pipe, entry.data[0]});
            }
        };
        learn(Stage::Open, [&] { EXPECT_EQ(Open(), 0); });
        RegisterCallbacks();
        learn(Stage::Capture, [&] { EXPECT_TRUE(TakeCapture(laid, kRightResultDeadline)); });
        learn(Stage::Close, [&] { EXPECT_EQ(Close(), 0); });
        return commands;
    }

    // Open, capture and close with the fault armed for one stage. Only the return of each call is asked for.
    void DisturbedRun(Stage stage, const VXSIM_FAULT& fault)
    {
        const auto& [laid, other] = Prints();
        const auto armed = [&](Stage at, const auto& run) {
            if (at == stage) {
                ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
            }
            run();
            VXSIM_ClearFaults(scanner);
        };
        int opened = -1;
        armed(Stage::Open, [&] { opened = Open(); });
        if (opened != 0)
            return;
        RegisterCallbacks();
        armed(Stage::Capture, [&] { TakeCapture(laid, kResultDeadline); });
        armed(Stage::Close, [&] { Close(); });
    }

    // The same scanner opens, takes the print laid, and closes.
    void ExpectRightImage()
    {
        const auto& [laid, other] = Prints();
        ASSERT_EQ(Open(), 0);
        RegisterCallbacks();
        ASSERT_TRUE(TakeCapture(laid, kRightResultDeadline));
        if (GetParam().imageType == kImageTypeFourFingers)
            ExpectSlapIs(laid);
        else
            ExpectResultIs(laid, other);
        EXPECT_EQ(Close(), 0);
    }

    // A slap comes back whole with its four fingers; the matcher finds it the slap laid. (Slaps of other hands
    // share too much of their layout for the matcher to tell them apart as whole images.)
    void ExpectSlapIs(const Plane& laid)
    {
        std::lock_guard<std::mutex> hold(record.lock);
        ASSERT_EQ(record.status, 0);
        EXPECT_EQ(record.segments, 4);
        Matcher matcher;
        MinutiaTemplate result{}, source{};
        ASSERT_TRUE(matcher.Template(record.upright.data(), record.image.width, record.image.height, result));
        ASSERT_TRUE(matcher.Template(laid.Data(), laid.Width(), laid.Height(), source));
        EXPECT_GT(matcher.Score(result, source), 0) << "the result is the slap that was on the platen";
    }

    // What the library sent the scanner in the case was all well-formed; the errors are cleared for the next.
    static void ExpectNoProtocolError()
    {
        char text[1024] = {};
        EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 0) << text;
        VXSIM_ClearProtocolErrors();
    }

private:
    std::pair<Plane, Plane> m_prints;
};

struct Case
{
    Stage stage;
    Command command;
    const Disturbance* disturbance;
    int skip = 0; // transfers of that command let through first
};

std::string NameOf(const Case& c)
{
    const std::string command = c.command == kAnyCommand ? "transfer " + std::to_string(c.skip + 1)
                                                         : "command " + std::to_string(c.command.second) + " on pipe " +
                                                               std::to_string(c.command.first);
    return std::string(NameOf(c.stage)) + ": " + command + " " + c.disturbance->what;
}

// Every command of every stage with every fault.
std::vector<Case> AllCases(const std::array<std::vector<Command>, 3>& commands)
{
    std::vector<Case> cases;
    for (const Stage stage : kStages)
        for (const Command& command : commands[static_cast<size_t>(stage)])
            for (const Disturbance& disturbance : kDisturbances)
                cases.push_back({stage, command, &disturbance});
    return cases;
}

// The short form: one early transfer of one stage, chosen by the type's place in the table, so that the
// short runs of all types together touch each stage and each fault. It needs no undisturbed run first.
Case ShortCase(int typeIndex)
{
    const auto index = static_cast<size_t>(typeIndex);
    return {kStages[index % kStages.size()], kAnyCommand, &kDisturbances[index % std::size(kDisturbances)],
            typeIndex % 5};
}

TEST_P(FaultSweep, EveryCallReturnsAndTheScannerThenTakesARightImage)
{
    const auto started = std::chrono::steady_clock::now();
    PlugScanner(GetParam().deviceType);
    const auto swept = std::find_if(std::begin(kSweptTypes), std::end(kSweptTypes),
                                    [&](const SweptType& t) { return t.deviceType == GetParam().deviceType; });
    const int typeIndex = static_cast<int>(swept - std::begin(kSweptTypes));
    std::array<std::vector<Command>, 3> commands;
    std::vector<Case> cases = {ShortCase(typeIndex)};
    if (LongForm()) {
        commands = CommandsOfEachStage();
        ASSERT_FALSE(HasFailure()) << "an undisturbed run";
        cases = AllCases(commands);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c));
        VXSIM_FAULT fault{};
        fault.direction = c.disturbance->direction;
        fault.pipe = c.disturbance->direction == VXSIM_OUT ? c.command.first : -1;
        fault.command = c.command.second;
        fault.skip = c.skip;
        fault.count = 1;
        fault.action = c.disturbance->action;
        fault.value = c.disturbance->value;
        DisturbedRun(c.stage, fault);
        if (c.stage == Stage::Open && c.command == GetParam().siblingProbe)
            VXSIM_ClearProtocolErrors();
        ExpectNoProtocolError();
        ExpectRightImage();
        ExpectNoProtocolError();
        if (HasFatalFailure())
            return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %zu open, %zu capture and %zu close commands learnt; %zu cases in %.0f s\n", GetParam().name,
                commands[0].size(), commands[1].size(), commands[2].size(), cases.size(), seconds);
}

INSTANTIATE_TEST_SUITE_P(CapturingTypes, FaultSweep, ::testing::ValuesIn(kSweptTypes),
                         [](const ::testing::TestParamInfo<SweptType>& swept) {
                             return std::string(swept.param.name);
                         });

} // namespace
} // namespace vx::test
