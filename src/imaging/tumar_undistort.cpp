// The TUMAR optics: firmware before 3.1.0.0 describes its lens by a radial polynomial, later firmware by
// an 11-point radial table. The distortion centre lies 96 columns and 90 rows in from the calibration's
// offsets.
#include "imaging/vx_algorithm.h"

namespace vx {

namespace {

constexpr int32_t kFirstTableFirmware = 0x03010000; // 3.1.0.0
constexpr float kLensK1 = 0.000185f;
constexpr float kLensK2 = -7e-7f;
constexpr float kLensK3 = 7e-10f;
constexpr float kLensK4 = -2e-13f;
constexpr int32_t kCentreColumnOffset = 96;
constexpr int32_t kCentreRowOffset = 90;

} // namespace

void CVxAlgorithm::Tumar_BuildUndistortMap()
{
    const int32_t centreColumn = m_nPpiHor + kCentreColumnOffset;
    const int32_t centreRow = m_nPpiVer + kCentreRowOffset;
    if (m_pModel->identity.firmwareVersion < kFirstTableFirmware)
        m_pSbd->BuildUndistortMapPoly(kLensK1, kLensK2, kLensK3, kLensK4, centreColumn, centreRow);
    else
        m_pSbd->BuildUndistortMapTable(centreColumn, centreRow);
}

} // namespace vx
