#include "device/usb_ids.h"

#include "vx_build_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vx {
namespace {

constexpr SupportedProduct kSupportedProducts[] = {
    {0x1005, "TARVEN"},   {0x1006, "TARVEN"},  {0x1020, "TARVEN MINI"}, {0x1021, "TARVEN MINI"}, {0x1010, "VALDORIN"},
    {0x1011, "VALDORIN"}, {0x1100, "ORVELLO"}, {0x1101, "ORVELLO"},     {0x1004, "FENDA"},       {0x1200, nullptr},
    {0x1300, "TUMAR"},    {0x1301, "TUMAR"},   {0x1500, "ZEPH-7"},      {0x1501, "ZEPH-7"},      {0x0034, "ZEPH-7"},
    {0x1600, "RIMBA"},    {0x1A00, "TUMAR"},   {0x0036, nullptr},       {0x7100, nullptr},       {0xD501, nullptr},
};

const SupportedProduct* FindProduct(int productId)
{
    auto it = std::find_if(std::begin(kSupportedProducts), std::end(kSupportedProducts),
                           [&](const SupportedProduct& product) { return product.productId == productId; });
    return it == std::end(kSupportedProducts) ? nullptr : &*it;
}

// The hexadecimal number behind `tag`, up to the first character that is no hexadecimal digit.
std::optional<int> HexAfter(std::string_view upperPath, std::string_view tag)
{
    size_t position = upperPath.find(tag);
    if (position == std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = position + tag.size();
         i < upperPath.size() && std::isxdigit(static_cast<unsigned char>(upperPath[i])); ++i) {
        char c = upperPath[i];
        value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        if (value > 0xFFFF) {
            return std::nullopt; // no USB id has more than four digits
        }
    }
    return value;
}

} // namespace

bool IsSupportedPid(int productId)
{
    return FindProduct(productId) != nullptr;
}

bool IsMakerVendorId(int vendorId)
{
    return vendorId == VX_USB_VENDOR_ID_1 || vendorId == VX_USB_VENDOR_ID_2;
}

bool IsSupportedVendorId(int vendorId)
{
    return IsMakerVendorId(vendorId) || vendorId == kCameraBridgeVendorId;
}

bool IsCameraIds(int vendorId, int productId)
{
    return vendorId == VX_USB_VENDOR_ID_1 && productId == kCameraProductId;
}

bool IsSupportedDevice(int vendorId, int productId)
{
    return IsSupportedVendorId(vendorId) && IsSupportedPid(productId);
}

const char* FamilyNameOf(int vendorId, int productId)
{
    const SupportedProduct* product = FindProduct(productId);
    return IsMakerVendorId(vendorId) && product != nullptr ? product->familyName : nullptr;
}

void NormaliseProductName(char* name)
{
    if (std::strcmp(name, "MRQ27HD") == 0 || std::strcmp(name, "PLXDEV847HK-T") == 0)
        std::strcpy(name, "TARVEN");
    else if (std::strcmp(name, "KXP77") == 0)
        std::strcpy(name, "RIMBA");
}

std::string UpperCase(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

std::optional<UsbIds> ParseUsbIds(std::string_view path)
{
    std::string upper = UpperCase(path);
    std::optional<int> vendorId = HexAfter(upper, "VID_");
    std::optional<int> productId = HexAfter(upper, "PID_");
    if (!vendorId || !productId) {
        return std::nullopt;
    }
    return UsbIds{*vendorId, *productId};
}

std::string DeviceInstanceId(std::string_view interfacePath)
{
    std::string_view rest = interfacePath.size() > 4 ? interfacePath.substr(4) : std::string_view();
    size_t lastHash = rest.rfind('#');
    if (lastHash != std::string_view::npos) {
        rest = rest.substr(0, lastHash);
    }
    std::string identifier = UpperCase(rest);
    std::replace(identifier.begin(), identifier.end(), '#', '\\');
    return identifier;
}

} // namespace vx
