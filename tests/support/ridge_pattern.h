#pragma once
// A plain synthetic print: dark ridges of a 9-pixel period (500 ppi) on white, in whorl-like rings inside an
// ellipse centred in the image.

#include "common/image_view.h"

namespace vx::test {

Plane RidgePattern(int width, int height, double semiAxisX, double semiAxisY);

} // namespace vx::test
