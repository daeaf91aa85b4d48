#include "kits/wsq/wsq_tree.h"

namespace vx::wsq {
namespace {

// A child is a node when at least 0 and a subband when negative (subband s is written -1 - s).
constexpr int Band(int subband)
{
    return -1 - subband;
}

struct NodeLayout
{
    bool swappedX;
    bool swappedY;
    int children[4]; // top left, top right, bottom left, bottom right
};

// Node 0 is the whole image; children of a node always have higher numbers, so splitting in number order
// works from the whole image inwards.
constexpr NodeLayout kLayout[kNodeCount] = {
    {false, false, {1, 2, 3, Band(60)}},
    {false, false, {14, 4, 5, Band(51)}},
    {true, false, {Band(52), Band(53), Band(54), Band(55)}},
    {false, true, {Band(56), Band(57), Band(58), Band(59)}},
    {true, false, {6, 7, 8, 9}},
    {false, true, {10, 11, 12, 13}},
    {false, false, {Band(19), Band(20), Band(21), Band(22)}},
    {true, false, {Band(23), Band(24), Band(25), Band(26)}},
    {false, true, {Band(27), Band(28), Band(29), Band(30)}},
    {true, true, {Band(31), Band(32), Band(33), Band(34)}},
    {false, false, {Band(35), Band(36), Band(37), Band(38)}},
    {true, false, {Band(39), Band(40), Band(41), Band(42)}},
    {false, true, {Band(43), Band(44), Band(45), Band(46)}},
    {true, true, {Band(47), Band(48), Band(49), Band(50)}},
    {false, false, {15, 16, 17, 18}},
    {false, false, {19, Band(4), Band(5), Band(6)}},
    {true, false, {Band(7), Band(8), Band(9), Band(10)}},
    {false, true, {Band(11), Band(12), Band(13), Band(14)}},
    {true, true, {Band(15), Band(16), Band(17), Band(18)}},
    {false, false, {Band(0), Band(1), Band(2), Band(3)}},
};

// The part that goes first takes the low half (the larger one for an odd length) unless the node is swapped.
int FirstPartLength(int length, bool swapped)
{
    return swapped ? length / 2 : (length + 1) / 2;
}

std::array<Rect, 4> Quadrants(const TreeNode& node)
{
    const Rect& r = node.rect;
    const int left = FirstPartLength(r.width, node.swappedX);
    const int top = FirstPartLength(r.height, node.swappedY);
    const int right = r.width - left;
    const int bottom = r.height - top;
    return {{{r.x, r.y, left, top},
             {r.x + left, r.y, right, top},
             {r.x, r.y + top, left, bottom},
             {r.x + left, r.y + top, right, bottom}}};
}

} // namespace

WaveletTree BuildWaveletTree(int width, int height)
{
    WaveletTree tree;
    tree.nodes[0].rect = {0, 0, width, height};
    for (int n = 0; n < kNodeCount; ++n) {
        tree.nodes[n].swappedX = kLayout[n].swappedX;
        tree.nodes[n].swappedY = kLayout[n].swappedY;
        const std::array<Rect, 4> quadrants = Quadrants(tree.nodes[n]);
        for (int q = 0; q < 4; ++q) {
            const int child = kLayout[n].children[q];
            if (child >= 0)
                tree.nodes[child].rect = quadrants[q];
            else
                tree.subbands[-1 - child] = quadrants[q];
        }
    }
    // The uncoded corner is one piece; its four numbers share it so that every subband has a rectangle.
    for (int s = 61; s < kSubbandCount; ++s)
        tree.subbands[s] = tree.subbands[60];
    return tree;
}

} // namespace vx::wsq
