#pragma once
// Views over 8-bit grey images and a small owning plane. A view never owns its pixels; rows may be any
// distance apart (a negative pitch walks a bottom-up buffer from its top row).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vx {

struct ImageSize
{
    int width = 0;
    int height = 0;

    constexpr bool operator==(const ImageSize&) const = default;
    // Pixel count in 64 bits, so that a caller's sizes cannot overflow before they are checked.
    constexpr int64_t Area() const { return int64_t(width) * int64_t(height); }
};

// True when both sides are at least 1 and the pixel count fits a signed 32-bit int.
constexpr bool IsValidImageSize(int width, int height)
{
    return width >= 1 && height >= 1 && int64_t(width) * int64_t(height) <= INT32_MAX;
}

template <typename Pixel> class BasicImageView
{
public:
    constexpr BasicImageView() = default;
    constexpr BasicImageView(Pixel* pixels, int width, int height, ptrdiff_t pitch)
        : m_pixels(pixels), m_width(width), m_height(height), m_pitch(pitch)
    {
    }
    // Rows directly after each other.
    constexpr BasicImageView(Pixel* pixels, int width, int height) : BasicImageView(pixels, width, height, width) {}

    // A mutable view converts to a read-only one.
    template <typename Other>
    constexpr BasicImageView(const BasicImageView<Other>& other) requires(!std::is_same_v<Other, Pixel>)
        : m_pixels(other.Data()), m_width(other.Width()), m_height(other.Height()), m_pitch(other.Pitch())
    {
    }

    constexpr Pixel* Data() const { return m_pixels; }
    constexpr int Width() const { return m_width; }
    constexpr int Height() const { return m_height; }
    constexpr ptrdiff_t Pitch() const { return m_pitch; }
    constexpr ImageSize Size() const { return {m_width, m_height}; }
    constexpr bool Empty() const { return m_pixels == nullptr || m_width < 1 || m_height < 1; }

    constexpr Pixel* Row(int y) const { return m_pixels + ptrdiff_t(y) * m_pitch; }
    constexpr Pixel& At(int x, int y) const { return Row(y)[x]; }

    // The same pixels with the rows in the opposite order.
    constexpr BasicImageView Flipped() const { return {Row(m_height - 1), m_width, m_height, -m_pitch}; }

    // A rectangle of this view; the caller keeps it inside.
    constexpr BasicImageView Sub(int x, int y, int width, int height) const
    {
        return {Row(y) + x, width, height, m_pitch};
    }

private:
    Pixel* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    ptrdiff_t m_pitch = 0;
};

using ImageView = BasicImageView<uint8_t>;
using ConstImageView = BasicImageView<const uint8_t>;

// An owning 8-bit image with rows directly after each other.
class Plane
{
public:
    Plane() = default;
    Plane(int width, int height, uint8_t fill = 0)
        : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height), fill)
    {
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    ImageSize Size() const { return {m_width, m_height}; }
    uint8_t* Data() { return m_pixels.data(); }
    const uint8_t* Data() const { return m_pixels.data(); }
    uint8_t* Row(int y) { return m_pixels.data() + size_t(y) * size_t(m_width); }
    const uint8_t* Row(int y) const { return m_pixels.data() + size_t(y) * size_t(m_width); }
    uint8_t& At(int x, int y) { return Row(y)[x]; }
    uint8_t At(int x, int y) const { return Row(y)[x]; }

    ImageView View() { return {m_pixels.data(), m_width, m_height}; }
    ConstImageView View() const { return {m_pixels.data(), m_width, m_height}; }
    operator ImageView() { return View(); }
    operator ConstImageView() const { return View(); }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

} // namespace vx
