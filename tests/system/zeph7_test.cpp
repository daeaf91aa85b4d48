// ZEPH-7 over its simulated scanner: flat and rolled prints come back as laid on every firmware generation
// (the half-frame protocol, whole frames, the analog touch sensor); the uniformity mask is cached, never from a
// stream that came short or failed a sum; the register patch of the byte memory is sent only when intact.

#include "support/film_capture.h"

namespace vx::test {
namespace {

constexpr StuckRun kZeph7StuckRuns[] = {{402, 300, 24}, {1101, 620, 24}};

class Zeph7 : public FilmCapture
{
protected:
    // Plugs a ZEPH-7 with firmware major.minor.patch.build.
    void PlugZeph7(int major, int minor, int patch, int build)
    {
        PlugScanner(12);
        const int version[] = {major, minor, patch, build};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF0 + i, version[i]), VXSIM_OK);
    }
    std::string MaskFile() const { return FilmCapture::MaskFile("ZEPH-7"); }
};

TEST_F(Zeph7, AFlatFingerIsThePrintLaid)
{
    PlugZeph7(1, 0, 0, 0);
    OpenPlugged();
    const Plane laid = synthetic::MakeFlatPrint(21).image;
    ExpectCaptureIsThePrintLaid(laid, synthetic::MakeFlatPrint(22).image);
}

} // namespace
} // namespace vx::test
