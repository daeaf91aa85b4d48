// A TARVEN scanner on the simulated bus, opened through the library's own transport: commands, registers, flash
// pages and frames as the library would ask for them.
#pragma once

#include "VexoriaStatus.h"
#include "device/usb_transport.h"
#include "sim_fixture.h"

#include <cstdint>
#include <vector>

namespace vxsim_test {

class TarvenSession : public SimulatedBus
{
protected:
    static constexpr int kCommandPipe = 0;
    static constexpr int kReplyPipe = 1;
    static constexpr int kFlashOutPipe = 2;
    static constexpr int kFramePipe = 4;
    static constexpr int kFlashInPipe = 5;
    static constexpr uint32_t kTimeoutMs = 5000;
    static constexpr int kWidth = 1088;
    static constexpr int kHeight = 1022;
    static constexpr int kPageSize = 528;
    static constexpr int kMaskBytesPerPage = 511;

    void Open(int deviceType)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = deviceType;
        Open(options);
    }
    void Open(const VXSIM_PLUG_OPTIONS& options)
    {
        // Type 6 has a larger pixel array with the window in its middle.
        windowRow_ = options.deviceType == 6 ? 461 : 86;
        windowColumn_ = options.deviceType == 6 ? 752 : 208;
        id_ = Plug(options);
        int err = 0;
        ASSERT_TRUE(transport_.OpenUsbDevice(0, &err)) << err;
    }
    void TearDown() override
    {
        transport_.CloseUsbDevice(0);
        SimulatedBus::TearDown();
    }

    std::vector<uint8_t> Exchange(uint8_t command, std::vector<uint8_t> payload, int replyLength)
    {
        std::vector<uint8_t> reply(static_cast<size_t>(std::max(replyLength, 0)));
        uint32_t read = 0;
        int result =
            transport_.BulkOutIn(kCommandPipe, command, payload.data(), static_cast<int>(payload.size()),
                                 replyLength > 0 ? kReplyPipe : -1, reply.data(), replyLength, &read, kTimeoutMs);
        EXPECT_EQ(result, VXRA_OK) << "command " << int(command);
        reply.resize(read);
        return reply;
    }
    void WriteFpga(uint8_t reg, uint8_t value) { Exchange(0x06, {reg, 1, value}, 0); }
    int ReadFpga(uint8_t reg)
    {
        std::vector<uint8_t> reply = Exchange(0x05, {reg, 1}, 1);
        return reply.size() == 1 ? reply[0] : -1;
    }
    void WriteSensor(uint16_t reg, uint16_t value)
    {
        Exchange(0x08,
                 {static_cast<uint8_t>(reg), static_cast<uint8_t>(reg >> 8), 2, static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value)},
                 0);
    }

    // Arms one flash transfer of `send` bytes out and `receive` bytes back.
    void ArmFlash(int send, int receive)
    {
        WriteFpga(0x20, static_cast<uint8_t>(send));
        WriteFpga(0x21, static_cast<uint8_t>(send >> 8));
        WriteFpga(0x22, static_cast<uint8_t>(receive));
        WriteFpga(0x23, static_cast<uint8_t>(receive >> 8));
        WriteFpga(0x24, 1);
    }
    std::vector<uint8_t> FlashExchange(uint8_t command, std::vector<uint8_t> payload, int replyLength)
    {
        std::vector<uint8_t> reply(replyLength);
        uint32_t read = 0;
        int status = transport_.BulkOutIn(kFlashOutPipe, command, payload.data(), static_cast<int>(payload.size()),
                                          kFlashInPipe, reply.data(), replyLength, &read, 1000);
        reply.resize(status == VXRA_OK ? read : 0);
        return reply;
    }
    std::vector<uint8_t> Page(int number)
    {
        ArmFlash(8, kPageSize);
        return FlashExchange(
            0xE8, {static_cast<uint8_t>(number >> 6), static_cast<uint8_t>(number << 2), 0, 0, 0, 0, 0}, kPageSize);
    }

    // The frame size and the sensor window, then the stream, as the camera set-up leaves them.
    // The film is on (TARVEN MINI: its drive register).
    void StartStream(int rowShift = 0, int columnShift = 0, int width = kWidth, int height = kHeight, int size = -1)
    {
        size = size < 0 ? width * height : size;
        int row = windowRow_ + rowShift;
        int column = windowColumn_ + columnShift;
        Exchange(0x0D, {}, 0);
        WriteFpga(0x00, 1);
        WriteFpga(0x01, 0);
        WriteFpga(0x07, static_cast<uint8_t>(size));
        WriteFpga(0x08, static_cast<uint8_t>(size >> 8));
        WriteFpga(0x09, static_cast<uint8_t>(size >> 16));
        WriteFpga(0x00, 0);
        WriteSensor(1, static_cast<uint16_t>(row));
        WriteSensor(2, static_cast<uint16_t>(column));
        WriteSensor(3, static_cast<uint16_t>(height - 1));
        WriteSensor(4, static_cast<uint16_t>(width - 1));
        WriteSensor(9, 3000);
        WriteFpga(0xA0, 1);
        WriteFpga(0x01, 1);
    }

    // One frame read as the library reads it: 1 MiB, then the rest. `reads` gets each read's byte count.
    std::vector<uint8_t> Frame(int size = kWidth * kHeight, std::vector<uint32_t>* reads = nullptr)
    {
        constexpr int kFirstRead = 1 << 20;
        std::vector<uint8_t> frame(static_cast<size_t>(size));
        int first = std::min(size, kFirstRead);
        uint32_t got = 0;
        EXPECT_EQ(transport_.BulkIn(kFramePipe, frame.data(), first, &got, kTimeoutMs), VXRA_OK);
        uint32_t total = got;
        if (reads != nullptr) {
            reads->push_back(got);
        }
        if (size > kFirstRead && total == static_cast<uint32_t>(kFirstRead)) {
            EXPECT_EQ(transport_.BulkIn(kFramePipe, frame.data() + total, size - kFirstRead, &got, kTimeoutMs),
                      VXRA_OK);
            total += got;
            if (reads != nullptr) {
                reads->push_back(got);
            }
        }
        frame.resize(total);
        return frame;
    }

    int id_ = 0;
    int windowRow_ = 86;
    int windowColumn_ = 208;
    vx::platform::CriticalSection lock_;
    vx::UsbTransport transport_{lock_, nullptr};
};

} // namespace vxsim_test
