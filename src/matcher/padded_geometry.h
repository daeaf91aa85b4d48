#pragma once
// Geometry of the extractor's padded image: the image sits 16 pixels in from every edge, and the derived grids
// (quarter cells of 4 x 4, blocks of 16 x 16, orientation cells of 12 x 12 offset by 4) count from the padded
// origin.

namespace vx {

struct PaddedGeometry
{
    static constexpr int kPadding = 16;

    int width; // the image's
    int height;
    int W; // padded
    int H;

    PaddedGeometry(int imageWidth, int imageHeight)
        : width(imageWidth), height(imageHeight), W(imageWidth + 2 * kPadding), H(imageHeight + 2 * kPadding)
    {
    }

    int CellColumns() const { return W >> 2; }
    int CellRows() const { return H >> 2; }
    int BlockColumns() const { return W >> 4; }
    int BlockRows() const { return H >> 4; }
    // The first padded row and column past the image.
    int EndRow() const { return height + kPadding; }
    int EndColumn() const { return width + kPadding; }
    // Quarter cell of a padded pixel.
    int CellOf(int y, int x) const { return (y >> 2) * CellColumns() + (x >> 2); }
};

} // namespace vx
