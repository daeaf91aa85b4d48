// The kit's files are read back by independent programs (pngcheck, ImageMagick, opj_decompress), so a
// fault shared by our writer and a reader of ours cannot hide.

#include "kits/image/image_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace vx::image_kit {
namespace {

namespace fs = std::filesystem;

// Rows differ from each other and from their mirror image, so a flip or a shear shows.
Plane AsymmetricImage(int width, int height)
{
    // Sums above 255 wrap round. The two corners are set last to mark the top left and the bottom
    // right; in a 1 x 1 image they are the same pixel, which ends up 0.
    Plane plane(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.At(x, y) = uint8_t((x * 3 + y * 7 + (x * y) / 5) & 0xff);
    plane.At(0, 0) = 255;
    plane.At(width - 1, height - 1) = 0;
    return plane;
}

// The same picture stored bottom-up, seen through a view whose row 0 is the top row.
struct BottomUpCopy
{
    explicit BottomUpCopy(const Plane& picture) : stored(picture.Width(), picture.Height())
    {
        // Row 0 of the picture goes to the last stored row, so flipping the view puts the picture
        // upright again without moving a byte.
        for (int y = 0; y < picture.Height(); ++y)
            std::copy_n(picture.Row(y), picture.Width(), stored.Row(picture.Height() - 1 - y));
    }
    // The view points into stored, so this object must outlive it. Its pitch is negative, which is
    // how the JPEG 2000 test tells the two row orders apart.
    ConstImageView View() const { return stored.View().Flipped(); }
    Plane stored;
};

// Gives each test an empty place for its files and runs the external programs on them. The folder
// is made before each test and deleted with all its content afterwards, so files of one test are
// not seen by the next.
class ImageKitFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("vx_image_kit_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    // Runs a shell command, returning its standard output, or nothing when it fails.
    std::optional<std::string> Run(const std::string& command) const
    {
        // std::system returns just a status, so the output goes through a file, with the error
        // stream joined to it. Each run overwrites the file of the one before.
        const std::string output = PathOf("command.out");
        if (std::system((command + " >" + output + " 2>&1").c_str()) != 0)
            return std::nullopt;
        return ReadText(output);
    }

    static std::string ReadText(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, not as an error. Binary mode
        // keeps each byte as it is.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Decodes with ImageMagick into raw grey bytes.
    std::optional<std::string> DecodeWithImageMagick(const std::string& file) const
    {
        // The raw format has no header, so the string is nothing but pixels and a wrong pixel
        // count also fails the comparison.
        if (!Run("convert '" + file + "' -depth 8 gray:'" + PathOf("decoded.raw") + "'"))
            return std::nullopt;
        return ReadText(PathOf("decoded.raw"));
    }

    // Decodes with OpenJPEG's own tool into a binary PGM and returns its pixel bytes.
    std::optional<std::string> DecodeWithOpjDecompress(const std::string& file, int width, int height) const
    {
        if (!Run("opj_decompress -i '" + file + "' -o '" + PathOf("decoded.pgm") + "'"))
            return std::nullopt;
        return PgmPixels(ReadText(PathOf("decoded.pgm")), width, height);
    }

    // The pixels of a binary 8-bit PGM of the expected size; its header may hold comment lines.
    static std::optional<std::string> PgmPixels(const std::string& pgm, int width, int height)
    {
        std::istringstream in(pgm);
        std::string magic;
        std::vector<int> numbers;
        in >> magic;
        // Reads width, height and maximum value, skipping white space before each so that a
        // comment line is recognised by its first character. An unreadable number ends the loop at
        // the next read, and the comparison below then refuses the header.
        while (numbers.size() < 3 && in >> std::ws) {
            if (in.peek() == '#') {
                std::string comment;
                std::getline(in, comment);
                continue;
            }
            int number = 0;
            in >> number;
            numbers.push_back(number);
        }
        if (magic != "P5" || numbers != std::vector<int>{width, height, 255})
            return std::nullopt;
        // Exactly one white-space byte separates the header from the pixels. Skipping more would
        // be wrong, because a first pixel of value 10 or 32 looks like white space itself.
        in.get();
        return pgm.substr(size_t(in.tellg()));
    }

    fs::path folder;
};

std::string Bytes(const Plane& plane)
{
    // Takes the pixels as one run, which relies on the plane storing its rows top-down without
    // gaps.
    return {reinterpret_cast<const char*>(plane.Data()), size_t(plane.Width()) * size_t(plane.Height())};
}

double Psnr(const std::string& a, const std::string& b)
{
    // The second string must be at least as long as the first. Identical images give infinity; a
    // constant error of 8 gives 10 * log10(65025 / 64), about 30.1 dB.
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Plain char may be signed, in which case a grey value of 200 would count as -56 without
        // the cast.
        const double difference = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        squares += difference * difference;
    }
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

TEST_F(ImageKitFiles, PngIsExactUprightAndCarriesTheResolutionInBothRowOrders)
{
    // An odd width that is no multiple of 4, the smallest possible image and a very flat one.
    for (const ImageSize size : {ImageSize{401, 37}, ImageSize{1, 1}, ImageSize{10, 2}}) {
        const Plane picture = AsymmetricImage(size.width, size.height);
        const BottomUpCopy bottomUp(picture);
        for (const auto& [name, view] :
             {std::pair{"top-down", picture.View()}, std::pair{"bottom-up", bottomUp.View()}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const std::string file = PathOf("picture.png");
            ASSERT_TRUE(SavePng(file, {view, 500, 500}));
            const auto check = Run("pngcheck -v '" + file + "'");
            ASSERT_TRUE(check) << "pngcheck refused the file";
            EXPECT_NE(check->find("8-bit grayscale"), std::string::npos) << *check;
            // PNG stores pixels per metre: 500 / 0.0254 = 19685.04, written as 19685.
            EXPECT_NE(check->find("19685x19685 pixels/meter"), std::string::npos) << *check;
            // A failed decode is an empty optional and compares unequal, so it is reported here as
            // well.
            EXPECT_TRUE(DecodeWithImageMagick(file) == Bytes(picture)) << "pixels differ";
            const std::string written = ReadText(file);
            EXPECT_TRUE(EncodePng({view, 500, 500}) == std::vector<uint8_t>(written.begin(), written.end()))
                << "memory and file differ";
        }
    }
}

TEST_F(ImageKitFiles, PngResolutionFollowsEachAxis)
{
    const Plane picture = AsymmetricImage(9, 9);
    const std::string file = PathOf("resolution.png");
    struct Case
    {
        double horizontalPpi;
        double verticalPpi;
        const char* chunk;
    };
    // The conversion cuts the fraction off: 250 ppi is 9842.5 and gives 9842, and 72 ppi is 2834.6
    // and gives 2834. A negative or NaN resolution is written as 0 instead of being converted, as
    // it has no unsigned value.
    for (const Case& c : {Case{1000, 250, "39370x9842 pixels/meter"}, Case{500.9, 72, "19720x2834 pixels/meter"},
                          Case{-1, NAN, "0x0 pixels/meter"}}) {
        SCOPED_TRACE(c.chunk);
        ASSERT_TRUE(SavePng(file, {picture.View(), c.horizontalPpi, c.verticalPpi}));
        const auto check = Run("pngcheck -v '" + file + "'");
        ASSERT_TRUE(check);
        EXPECT_NE(check->find(c.chunk), std::string::npos) << *check;
    }
}

TEST_F(ImageKitFiles, Jp2AtFullQualityIsLosslessInBothRowOrders)
{
    for (const ImageSize size : {ImageSize{401, 37}, ImageSize{1, 1}, ImageSize{10, 2}}) {
        const Plane picture = AsymmetricImage(size.width, size.height);
        const BottomUpCopy bottomUp(picture);
        for (const auto& view : {picture.View(), bottomUp.View()}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (view.Pitch() < 0 ? " bottom-up" : " top-down"));
            const std::string file = PathOf("picture.jp2");
            ASSERT_TRUE(SaveJp2(file, {view, 500, 500}, kJp2LosslessQuality));
            // A JP2 file opens with a signature box whose first four bytes are its length, so the
            // type and the fixed content are at bytes 4 to 11.
            EXPECT_EQ(ReadText(file).substr(4, 8), std::string("jP  \r\n\x87\n", 8)) << "not a JP2 file";
            EXPECT_TRUE(DecodeWithOpjDecompress(file, size.width, size.height) == Bytes(picture)) << "pixels differ";
        }
    }
}

// Noise does not compress: the encoded size shows the rate, and a file is as large as the image.
Plane NoiseImage(int width, int height)
{
    Plane plane(width, height);
    // The fixed start value gives the same noise on each run. Unsigned arithmetic wraps by
    // definition, and the top eight bits are taken because the low bits of such a generator repeat
    // after short periods.
    uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        plane.Data()[i] = uint8_t(state >> 24);
    }
    return plane;
}

// Broad shapes survive even the lowest rate: a ramp from top to bottom and a dark block at the top left.
Plane SmoothAsymmetricImage(int width, int height)
{
    Plane plane(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.At(x, y) = (x < width / 3 && y < height / 3) ? 20 : uint8_t(60 + y * 180 / height);
    return plane;
}

TEST_F(ImageKitFiles, Jp2LossyStaysUprightInBothRowOrders)
{
    const Plane picture = SmoothAsymmetricImage(401, 301);
    // The upside-down picture is the counter-example: a decoded image that is the right way up
    // must be clearly closer to the original than to this.
    Plane mirrored(401, 301);
    for (int y = 0; y < 301; ++y)
        std::copy_n(picture.Row(300 - y), 401, mirrored.Row(y));
    const BottomUpCopy bottomUp(picture);
    for (const int quality : {50, 10, 1}) {
        SCOPED_TRACE(quality);
        const std::string file = PathOf("lossy.jp2");
        ASSERT_TRUE(SaveJp2(file, {bottomUp.View(), 500, 500}, quality));
        const std::string written = ReadText(file);
        // The file was written from the bottom-up view and this encoding uses the top-down one, so
        // equality covers both the row order and the agreement of file and memory.
        EXPECT_TRUE(EncodeJp2({picture.View(), 500, 500}, quality) ==
                    std::vector<uint8_t>(written.begin(), written.end()))
            << "row orders differ";
        const auto decoded = DecodeWithOpjDecompress(file, 401, 301);
        ASSERT_TRUE(decoded);
        // 30 dB allows a mean squared error of about 65, an average deviation of roughly 8 grey
        // levels.
        EXPECT_GT(Psnr(*decoded, Bytes(picture)), 30);
        EXPECT_GT(Psnr(*decoded, Bytes(picture)), Psnr(*decoded, Bytes(mirrored)) + 3);
    }
}

TEST(ImageKit, Jp2SizeFollowsTheQuality)
{
    const Plane picture = NoiseImage(401, 301);
    const size_t rawSize = 401 * 301;
    // Lossless noise is a little larger than the raw pixels; every lower quality is cut to its share.
    size_t previousSize = EncodeJp2({picture.View(), 500, 500}, kJp2LosslessQuality).value().size();
    for (const int quality : {50, 10, 1}) {
        SCOPED_TRACE(quality);
        const auto encoded = EncodeJp2({picture.View(), 500, 500}, quality);
        ASSERT_TRUE(encoded);
        // The raw image has 120701 bytes. At quality 10 the limit is 12070 plus a fiftieth of the
        // raw size, 2414, so 14484 bytes; the allowance covers headers and rate control that is
        // not exact.
        EXPECT_LE(encoded->size(), rawSize * size_t(quality) / 100 + rawSize / 50);
        EXPECT_LT(encoded->size(), previousSize);
        previousSize = encoded->size();
    }
    // Qualities below 1 count as 1. The loop above has already shown that quality 1 encodes, so
    // these comparisons are between real encodings and not between two failures.
    EXPECT_TRUE(EncodeJp2({picture.View(), 500, 500}, 0) == EncodeJp2({picture.View(), 500, 500}, 1));
    EXPECT_TRUE(EncodeJp2({picture.View(), 500, 500}, -5) == EncodeJp2({picture.View(), 500, 500}, 1));
}

TEST_F(ImageKitFiles, FailedWritesAreErrorsAndLeaveNoFile)
{
    // 64 x 64 pixels of noise are 4096 bytes that hardly shrink, far more than the limit of 1000
    // set below, so neither lossless file can fit.
    const Plane picture = NoiseImage(64, 64);
    const std::string missingFolder = PathOf("no-such-folder/picture");
    EXPECT_FALSE(SavePng(missingFolder + ".png", {picture.View()}));
    EXPECT_FALSE(SaveJp2(missingFolder + ".jp2", {picture.View()}, 50));

    // A file size limit makes the writes fail part-way, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write returns an error that the savers can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Just the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool pngSaved = SavePng(PathOf("limited.png"), {picture.View()});
    const bool jp2Saved = SaveJp2(PathOf("limited.jp2"), {picture.View()}, kJp2LosslessQuality);
    // The limit covers each file the process writes, including a redirected test log, so it is
    // lifted before any expectation prints. That is why the results are first kept in variables.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(pngSaved);
    EXPECT_FALSE(jp2Saved);
    // Reporting failure is not enough: the part already written must be removed as well.
    EXPECT_FALSE(fs::exists(PathOf("limited.png")));
    EXPECT_FALSE(fs::exists(PathOf("limited.jp2")));
}

TEST(ImageKit, EmptyImagesAreRefused)
{
    // A default view has no pixels, and both encoders must answer with an empty optional.
    EXPECT_FALSE(EncodePng({ConstImageView()}));
    EXPECT_FALSE(EncodeJp2({ConstImageView()}, 50));
}

} // namespace
} // namespace vx::image_kit
