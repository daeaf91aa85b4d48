#include "record_reader.h"

#include <stdexcept>

namespace vx::test {
namespace {

// A big-endian cursor that throws when a field runs past the end.
class Cursor
{
public:
    explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint64_t Be(int n)
    {
        Need(size_t(n));
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | m_bytes[m_at++];
        return value;
    }
    int U8() { return int(Be(1)); }
    int U16() { return int(Be(2)); }
    uint32_t U32() { return uint32_t(Be(4)); }
    std::string Text(size_t n)
    {
        Need(n);
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), n);
        m_at += n;
        return text;
    }
    std::vector<uint8_t> Bytes(size_t n)
    {
        Need(n);
        std::vector<uint8_t> out(m_bytes.begin() + ptrdiff_t(m_at), m_bytes.begin() + ptrdiff_t(m_at + n));
        m_at += n;
        return out;
    }
    size_t At() const { return m_at; }
    size_t Left() const { return m_bytes.size() - m_at; }

private:
    void Need(size_t n) const
    {
        if (n > Left())
            throw std::runtime_error("field past the end at " + std::to_string(m_at));
    }
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

void Expect(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

void Identifier(Cursor& c, const char* format, const char* version)
{
    Expect(c.Text(4) == std::string(format, 3) + '\0', "format identifier");
    Expect(c.Text(4) == std::string(version, 3) + '\0', "version");
}

ReadMinutia Minutia(Cursor& c)
{
    ReadMinutia m;
    const int typeAndX = c.U16();
    m.type = typeAndX >> 14;
    m.x = typeAndX & 0x3FFF;
    const int y = c.U16();
    Expect((y >> 14) == 0, "reserved bits of y");
    m.y = y & 0x3FFF;
    m.angle = c.U8();
    m.quality = c.U8();
    return m;
}

// Capture date and time, technology, vendor and device type, and the quality blocks of a 2011
// representation.
void SkipCaptureFields2011(Cursor& c)
{
    c.Bytes(9 + 1 + 2 + 2);
    const int qualityBlocks = c.U8();
    c.Bytes(size_t(qualityBlocks) * 5);
}

// Finger view of ISO 19794-2:2005 and ANSI 378-2004.
ReadMinutiaView View2005(Cursor& c)
{
    ReadMinutiaView view;
    view.position = c.U8();
    const int viewAndImpression = c.U8();
    view.viewNumber = viewAndImpression >> 4;
    view.impression = viewAndImpression & 0x0F;
    view.fingerQuality = c.U8();
    const int count = c.U8();
    for (int i = 0; i < count; ++i)
        view.minutiae.push_back(Minutia(c));
    const int extended = c.U16();
    c.Bytes(size_t(extended));
    return view;
}

ReadMinutiaView Representation2011(Cursor& c)
{
    const size_t start = c.At();
    const uint32_t length = c.U32();
    ReadMinutiaView view;
    SkipCaptureFields2011(c);
    view.position = c.U8();
    view.viewNumber = c.U8();
    view.resolutionX = c.U16();
    view.resolutionY = c.U16();
    view.impression = c.U8();
    view.width = c.U16();
    view.height = c.U16();
    const int fieldLength = c.U8();
    Expect(fieldLength >> 4 == 6, "minutia field length");
    const int count = c.U8();
    for (int i = 0; i < count; ++i)
        view.minutiae.push_back(Minutia(c));
    const int extended = c.U16();
    c.Bytes(size_t(extended));
    Expect(c.At() - start == length, "representation length");
    return view;
}

ReadMinutiaeRecord Minutiae(Cursor& c, int format)
{
    ReadMinutiaeRecord r;
    Identifier(c, "FMR", format == 2 ? "030" : " 20");
    if (format == 2) {
        r.recordLength = c.U32();
        r.viewCount = c.U16();
        Expect(c.U8() == 0, "certification flag");
        r.headerSize = 15;
        for (int i = 0; i < r.viewCount; ++i)
            r.views.push_back(Representation2011(c));
        return r;
    }
    if (format == 0) {
        r.recordLength = c.U32();
    } else {
        r.recordLength = uint64_t(c.U16());
        if (r.recordLength == 0)
            r.recordLength = c.U32();
        r.cbeffOwner = c.U16();
        Expect(c.U16() == 0, "CBEFF type");
    }
    r.deviceField = c.U16();
    r.imageWidth = c.U16();
    r.imageHeight = c.U16();
    r.resolutionX = c.U16();
    r.resolutionY = c.U16();
    r.viewCount = c.U8();
    Expect(c.U8() == 0, "reserved byte");
    r.headerSize = int(c.At());
    for (int i = 0; i < r.viewCount; ++i)
        r.views.push_back(View2005(c));
    return r;
}

ReadFingerImage FingerImage2005(Cursor& c)
{
    const size_t start = c.At();
    const uint32_t length = c.U32();
    Expect(length >= 14, "finger data block length");
    ReadFingerImage image;
    image.position = c.U8();
    image.viewCount = c.U8();
    image.viewNumber = c.U8();
    image.quality = c.U8();
    image.impression = c.U8();
    image.width = c.U16();
    image.height = c.U16();
    Expect(c.U8() == 0, "reserved byte");
    image.data = c.Bytes(length - (c.At() - start));
    return image;
}

ReadFingerImage Representation2011Image(Cursor& c)
{
    const size_t start = c.At();
    const uint32_t length = c.U32();
    ReadFingerImage image;
    SkipCaptureFields2011(c);
    image.position = c.U8();
    image.viewNumber = c.U8();
    image.scaleUnits = c.U8();
    for (int& resolution : image.resolutions)
        resolution = c.U16();
    Expect(c.U8() == 8, "bit depth");
    image.compression = c.U8();
    image.impression = c.U8();
    image.width = c.U16();
    image.height = c.U16();
    const uint32_t dataLength = c.U32();
    image.data = c.Bytes(dataLength);
    Expect(c.At() - start == length, "representation length");
    return image;
}

ReadImageRecord Images(Cursor& c, int format)
{
    ReadImageRecord r;
    Identifier(c, "FIR", format == 3 ? "020" : "010");
    if (format == 3) {
        r.recordLength = c.U32();
        r.fingerCount = c.U16();
        Expect(c.U8() == 0, "certification flag");
        r.distinctPositions = c.U8();
        r.headerSize = 16;
        for (int i = 0; i < r.fingerCount; ++i)
            r.images.push_back(Representation2011Image(c));
        return r;
    }
    r.recordLength = c.Be(6);
    if (format == 5) {
        r.cbeffOwner = c.U16();
        Expect(c.U16() == 0, "CBEFF type");
    }
    r.deviceId = c.U16();
    r.acquisitionLevel = c.U16();
    r.fingerCount = c.U8();
    r.scaleUnits = c.U8();
    for (int& resolution : r.resolutions)
        resolution = c.U16();
    r.depth = c.U8();
    r.compression = c.U8();
    Expect(c.U16() == 0, "reserved word");
    r.headerSize = int(c.At());
    for (int i = 0; i < r.fingerCount; ++i)
        r.images.push_back(FingerImage2005(c));
    return r;
}

template <typename Record, typename Parse>
std::optional<Record> Checked(std::span<const uint8_t> bytes, std::string& why, Parse parse)
{
    try {
        Cursor c(bytes);
        Record record = parse(c);
        Expect(record.recordLength == bytes.size(), "record length " + std::to_string(record.recordLength) + " for " +
                                                        std::to_string(bytes.size()) + " bytes");
        Expect(c.Left() == 0, "bytes left over");
        return record;
    } catch (const std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
}

} // namespace

std::optional<ReadMinutiaeRecord> ReadMinutiae(std::span<const uint8_t> bytes, int format, std::string& why)
{
    return Checked<ReadMinutiaeRecord>(bytes, why, [&](Cursor& c) { return Minutiae(c, format); });
}

std::optional<ReadImageRecord> ReadImages(std::span<const uint8_t> bytes, int format, std::string& why)
{
    return Checked<ReadImageRecord>(bytes, why, [&](Cursor& c) { return Images(c, format); });
}

} // namespace vx::test
