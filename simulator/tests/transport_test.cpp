// The command exchange over WinUSB and the kernel driver, against simulated scanners: what goes out, what
// comes back, and the status code of every way a device can fail to answer.
#include "VexoriaStatus.h"
#include "device/usb_discovery.h"
#include "device/usb_transport.h"
#include "sim_fixture.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxsim_test::SimulatedBus;
using vxsim_test::WaitUntil;

constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 1;
constexpr int kFramePipe = 4;
constexpr uint8_t kReadProperty = 0x0F;
constexpr uint8_t kDeviceOn = 0x0B;
constexpr uint32_t kTimeoutMs = 5000;

// Trace lines of the transport, waited for by the tests that hold it in a sleep.
class TraceLines
{
public:
    vx::UsbTransport::TraceSink Sink()
    {
        return [this](const char* line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    bool Saw(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Transport : public SimulatedBus
{
protected:
    // Plugs a scanner and opens the transport on device index 0.
    int PlugAndOpen(int deviceType = 1)
    {
        int id = Plug(deviceType);
        int err = 1;
        EXPECT_TRUE(transport_.OpenUsbDevice(0, &err));
        EXPECT_EQ(err, VXRA_OK);
        VXSIM_ClearLog();
        return id;
    }

    int ReadProperty(int id, uint8_t* reply, uint32_t* read = nullptr, uint32_t timeoutMs = kTimeoutMs)
    {
        uint8_t property = static_cast<uint8_t>(id);
        return transport_.BulkOutIn(kCommandPipe, kReadProperty, &property, 1, kReplyPipe, reply, 32, read, timeoutMs);
    }

    void TearDown() override
    {
        transport_.CloseUsbDevice(0);
        SimulatedBus::TearDown();
    }

    vx::platform::CriticalSection engineLock_;
    TraceLines trace_;
    vx::UsbTransport transport_{engineLock_, trace_.Sink()};
};

TEST_F(Transport, OpensAScannerWithSixPipesAtHighSpeed)
{
    PlugAndOpen();
    EXPECT_EQ(transport_.WinUsb().PipeCount(), 6);
    EXPECT_EQ(transport_.GetProductId(0), 0x1005);
    int speed = 0;
    EXPECT_EQ(transport_.GetUsbSpeed(0, &speed), VXRA_OK);
    EXPECT_EQ(speed, 3);
    uint8_t reply[32] = {};
    uint32_t read = 0;
    ASSERT_EQ(ReadProperty(0, reply, &read), VXRA_OK);
    EXPECT_EQ(read, 32u);
    EXPECT_STREQ(reinterpret_cast<char*>(reply), "TARVEN");
}

TEST_F(Transport, SecondOpenIsRefusedAsInUseAndAMissingIndexAsNoDevice)
{
    PlugAndOpen();
    vx::platform::CriticalSection lock;
    vx::UsbTransport second(lock, nullptr);
    int err = 0;
    EXPECT_FALSE(second.OpenUsbDevice(0, &err));
    EXPECT_EQ(err, VXRA_ERR_DEVICE_IN_USE);
    EXPECT_FALSE(second.OpenUsbDevice(1, &err));
    EXPECT_EQ(err, VXRA_ERR_NO_DEVICE);
    transport_.CloseUsbDevice(0);
    EXPECT_TRUE(second.OpenUsbDevice(0, &err)) << "a closed scanner opens again";
    second.CloseUsbDevice(0);
}

TEST_F(Transport, LongPayloadGoesOutCutToOneFrameOf1025Bytes)
{
    PlugAndOpen();
    std::vector<uint8_t> payload(2000, 0x5A);
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, 0x04, payload.data(), 2000, -1, nullptr, 0, nullptr, kTimeoutMs),
              VXRA_OK);
    auto out = Log(VXSIM_OUT);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].length, 1025);
    EXPECT_EQ(out[0].data[0], 0x04);
    // No scanner takes such a frame; the simulator says so, which is what this test expects.
    char text[256] = {};
    EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 1);
    EXPECT_NE(std::string(text).find("malformed command 04, 1025 bytes"), std::string::npos) << text;
    VXSIM_ClearProtocolErrors();
}

TEST_F(Transport, PipeArgumentsThatSendOrReadNothing)
{
    PlugAndOpen();
    uint8_t reply[32] = {};
    EXPECT_EQ(transport_.BulkOutIn(-1, kDeviceOn, nullptr, 0, -1, reply, 32, nullptr, kTimeoutMs), VXRA_ERR_IO_COMMAND);
    EXPECT_EQ(transport_.BulkOutIn(9, kDeviceOn, nullptr, 0, -1, reply, 32, nullptr, kTimeoutMs),
              VXRA_ERR_IO_PIPE_INDEX);
    EXPECT_EQ(VXSIM_LogCount(), 0);
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, kDeviceOn, nullptr, 0, 9, reply, 32, nullptr, kTimeoutMs),
              VXRA_ERR_IO_PIPE_INDEX);
    auto out = Log(VXSIM_OUT);
    ASSERT_EQ(out.size(), 1u) << "the command went out before the reply pipe was checked";
    EXPECT_EQ(out[0].data[0], kDeviceOn);
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, kDeviceOn, nullptr, -1, -1, nullptr, 0, nullptr, kTimeoutMs),
              VXRA_ERR_INVALID_PARAMETER);
}

TEST_F(Transport, SilentDeviceTimesOutAndTheLateReplyLeavesTheBufferAlone)
{
    int id = PlugAndOpen();
    VXSIM_FAULT late{VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_DELAY, 6500, 0};
    ASSERT_EQ(VXSIM_AddFault(id, &late), VXSIM_OK);
    uint8_t reply[32];
    std::memset(reply, 0xAA, sizeof reply);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadProperty(1, reply), VXRA_ERR_IO_INPUT_TIMEOUT);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 6400ms);
    // A drain read (no command) takes the reply when it comes, into another buffer.
    uint8_t drained[32] = {};
    EXPECT_EQ(transport_.BulkOutIn(-1, 0, nullptr, 0, kReplyPipe, drained, 32, nullptr, 3000), VXRA_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(drained)),
              "SIM" + std::string(4 - std::to_string(id).size(), '0') + std::to_string(id));
    for (uint8_t byte : reply) {
        ASSERT_EQ(byte, 0xAA);
    }
}

TEST_F(Transport, EveryFaultEndsInAStatusCode)
{
    struct Row
    {
        const char* what;
        VXSIM_FAULT fault;
        int status;
    };
    const Row rows[] = {
        {"write fails", {VXSIM_OUT, kCommandPipe, kReadProperty, 0, 1, VXSIM_FAULT_FAIL, 0, 0}, VXRA_ERR_IO_OUTPUT},
        {"write hangs",
         {VXSIM_OUT, kCommandPipe, kReadProperty, 0, 1, VXSIM_FAULT_DROP, 0, 0},
         VXRA_ERR_IO_OUTPUT_TIMEOUT},
        {"reply fails", {VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_FAIL, 0, 0}, VXRA_ERR_IO_INPUT},
        {"reply missing",
         {VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_DROP, 0, 0},
         VXRA_ERR_IO_INPUT_TIMEOUT},
        {"reply short",
         {VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_SHORTEN, 10, 0},
         VXRA_ERR_IO_INPUT_TIMEOUT},
        {"reply garbled", {VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_CORRUPT, 0x20, 0}, VXRA_OK},
    };
    int id = PlugAndOpen();
    for (const Row& row : rows) {
        ASSERT_EQ(VXSIM_AddFault(id, &row.fault), VXSIM_OK);
        uint8_t reply[32] = {};
        EXPECT_EQ(ReadProperty(0, reply, nullptr, 300), row.status) << row.what;
        VXSIM_ClearFaults(id);
        // The short reply's ten bytes stay queued: drain them before the next row.
        uint8_t rest[32];
        transport_.BulkOutIn(-1, 0, nullptr, 0, kReplyPipe, rest, 32, nullptr, 100);
        if (row.status == VXRA_OK) {
            EXPECT_STREQ(reinterpret_cast<char*>(reply), "tARVEN") << row.what;
        }
    }
    uint8_t reply[32] = {};
    EXPECT_EQ(ReadProperty(0, reply), VXRA_OK) << "the device answers again once the faults are gone";
}

TEST_F(Transport, RunningFrameReadHoldsCommandsBackHalfASecond)
{
    PlugAndOpen();
    transport_.frameReadBusy = true;
    uint8_t reply[32] = {};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadProperty(0, reply), VXRA_ERR_IO_COMMAND);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_EQ(VXSIM_LogCount(), 0) << "nothing was sent";
    transport_.frameReadBusy = false;
}

TEST_F(Transport, SleepHoldsExchangesWithRepliesButNotPlainCommands)
{
    PlugAndOpen();
    transport_.sleeping = true;
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, kDeviceOn, nullptr, 0, -1, nullptr, 0, nullptr, kTimeoutMs), VXRA_OK);
    uint8_t reply[32] = {};
    auto exchange = std::async(std::launch::async, [&] { return ReadProperty(0, reply); });
    ASSERT_TRUE(WaitUntil([&] { return trace_.Saw("Asking _UsbBulkOutIn, but Sleeping\n"); }, 5s));
    EXPECT_EQ(Log(VXSIM_OUT).size(), 1u) << "only the plain command went out";
    transport_.sleeping = false;
    EXPECT_EQ(exchange.get(), VXRA_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(reply), "TARVEN");

    transport_.sleeping = true;
    uint8_t frame[64];
    auto read = std::async(std::launch::async, [&] { return transport_.BulkIn(kFramePipe, frame, 64, nullptr, 0); });
    ASSERT_TRUE(WaitUntil([&] { return trace_.Saw("Asking _UsbBulkIn, but Sleeping\n"); }, 5s));
    transport_.sleeping = false;
    EXPECT_EQ(read.get(), VXRA_ERR_IO_UNEXPECTED);
    EXPECT_TRUE(trace_.Saw("_UsbBulkIn failed because of Sleeping\n"));
}

TEST_F(Transport, FrameReadWithoutDataEndsAtThePipesFiveSecondLimit)
{
    PlugAndOpen();
    uint8_t frame[1024];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport_.BulkIn(kFramePipe, frame, sizeof frame, nullptr, 100), VXRA_ERR_IO_INPUT_TIMEOUT);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 4900ms) << "the time-out argument is not used";
    EXPECT_LT(elapsed, 7000ms);
}

TEST_F(Transport, UnplugEndsAPendingReplyAndLaterExchangesFail)
{
    int id = PlugAndOpen();
    VXSIM_FAULT silent{VXSIM_IN, kReplyPipe, kReadProperty, 0, 1, VXSIM_FAULT_DROP, 0, 0};
    VXSIM_AddFault(id, &silent);
    uint8_t reply[32] = {};
    auto exchange = std::async(std::launch::async, [&] { return ReadProperty(0, reply, nullptr, 20000); });
    ASSERT_TRUE(WaitUntil([&] { return Log(VXSIM_OUT).size() == 1; }, 5s));
    auto start = std::chrono::steady_clock::now();
    VXSIM_Unplug(id);
    EXPECT_EQ(exchange.get(), VXRA_ERR_IO_INPUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(ReadProperty(0, reply), VXRA_ERR_IO_OUTPUT);
}

TEST_F(Transport, SuspendedBusHoldsTransfersUntilResume)
{
    PlugAndOpen();
    ASSERT_EQ(VXSIM_Suspend(), VXSIM_OK);
    uint8_t reply[32] = {};
    EXPECT_EQ(ReadProperty(0, reply, nullptr, 300), VXRA_ERR_IO_OUTPUT_TIMEOUT);
    ASSERT_EQ(VXSIM_Resume(), VXSIM_OK);
    EXPECT_EQ(ReadProperty(0, reply), VXRA_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(reply), "TARVEN");
}

class DriverTransport : public Transport
{
protected:
    int PlugDriverScanner(const char* serial)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = 8;
        options.serial = serial;
        int id = Plug(options);
        int err = 1;
        EXPECT_TRUE(transport_.OpenUsbDevice(0, &err));
        EXPECT_EQ(err, VXRA_OK);
        return id;
    }
};

TEST_F(DriverTransport, SerialDescriptorIsFormattedBehindTheFourthCharacter)
{
    struct Row
    {
        const char* descriptor;
        const char* formatted;
    };
    const Row rows[] = {
        {"ABCD12345678", "ABCD-12345"}, {"AB1234", "AB12-34"}, {"ABC", "ABC"}, {"ABCD", "ABCD-"}, {"", ""},
    };
    for (const Row& row : rows) {
        int id = PlugDriverScanner(row.descriptor);
        char serial[128];
        EXPECT_EQ(transport_.Driver().GetSerialString(serial, 0), VXRA_OK);
        EXPECT_STREQ(serial, row.formatted);
        EXPECT_EQ(transport_.Driver().GetSerialString(serial, 1), VXRA_OK);
        EXPECT_STREQ(serial, row.descriptor);
        transport_.CloseUsbDevice(0);
        VXSIM_Unplug(id);
    }
}

TEST_F(DriverTransport, CommandsAndSpeedGoThroughTheDriverRequests)
{
    PlugDriverScanner("ABCD12345678");
    EXPECT_EQ(transport_.GetProductId(0), 0x1004);
    EXPECT_FALSE(transport_.WinUsb().IsOpen());
    int speed = 0;
    EXPECT_EQ(transport_.GetUsbSpeed(0, &speed), VXRA_OK);
    EXPECT_EQ(speed, 3);
    const uint8_t innerRead[] = {0x0F, 0};
    uint8_t reply[32] = {};
    uint32_t read = 0;
    EXPECT_EQ(transport_.BulkOutIn(kCommandPipe, 0x02, innerRead, 2, kReplyPipe, reply, 32, &read, kTimeoutMs),
              VXRA_OK);
    EXPECT_EQ(read, 32u);
    EXPECT_STREQ(reinterpret_cast<char*>(reply), "FENDA");
    auto out = Log(VXSIM_OUT);
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out[0].length, 2);
    EXPECT_EQ(out[0].data[1], 'f');
    transport_.CloseUsbDevice(0);
    EXPECT_EQ(transport_.GetProductId(0), 0) << "both ids are cleared at close";
}

} // namespace
