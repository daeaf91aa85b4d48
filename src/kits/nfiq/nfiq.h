#pragma once
// Quality classes of fingerprint images, 1 (best) to 5 (worst), in the manner of NFIQ 1.0.
//
// This is an estimate of NIST's classes, not NIST's method: that kit's neural network is not available to
// us. The class comes from a proportional-odds model over three block measures of our own (the share of
// print blocks with one coherent ridge direction and a clear ridge wave, the share where the ridge flow bends
// sharply, and the area of the largest unbroken region of good blocks), fitted to NIST's classes of the flat
// prints of 17 subjects. On the 128 flats of the 8 subjects left out of the fit, it gives NIST's class for
// 76 (59 %) and a class within one of NIST's for 124 (97 %) (a five-fold cross-validation over the fitted
// subjects gives 56 % and 97 %). Live-scan slaps that NIST puts in class 1 come out as 1 or 2. Other kinds
// of print agree less: of 15 rolled prints 3 get NIST's class and 11 one within one (four that NIST puts in
// class 1 come out as 3), of 11 slaps 1 and 8. Classes 1 and 2 are the least well told apart.
//
// The minutiae count behind "too few minutiae" is likewise an estimate: the number of good blocks times the
// mean minutiae density of good blocks, not a count of detected minutiae. A print is refused only when the
// estimate is below one (on the reference flats: NIST refuses 1 print, this kit 2 others, both class 5).
//
// Stateless: calls may run on several threads at once.

#include <cstdint>

namespace vx {

constexpr int kNfiqOk = 0;
constexpr int kNfiqEmptyImage = 1;        // no block holds a print; the score is 5
constexpr int kNfiqTooFewMinutiae = 2;    // too little usable print for minutiae; the score is 5
constexpr int kNfiqBadArgument = -1;      // a null pointer, or a size below 1 or too large
constexpr int kNfiqUnsupportedDepth = -2; // only 8 bits per pixel are accepted

// Images are 500 pixels per inch, rows top-down without gaps, dark ridges on a light ground.
// On kNfiqOk, *score is the class and *confidence the model's probability of it (0 .. 1); on 1 and 2
// *score is 5 and *confidence 1; on errors neither is written.
int comp_nfiq(int* score, float* confidence, const uint8_t* pixels, int width, int height, int depth);

} // namespace vx
