/*
 * Converts between the public image and segment records and the analysis's own types, by plain
 * member copies that touch no pixels.
 */
#pragma once
// The interface's image record and the finger analysis's twin of it, field for field.

#include "Vexoria.h"
#include "analysis/image_combination.h"

namespace vx::api {

inline ImageRecord ToRecord(const ImageData& image)
{
    // The braces fill by position, so this order must follow ImageRecord's declaration.
    return {image.buffer, image.width,        image.height, image.resolutionX, image.resolutionY,    image.frameTime,
            image.pitch,  image.bitsPerPixel, image.format, image.isFinal,     image.processingLevel};
}

inline void ToImageData(const ImageRecord& record, ImageData& image)
{
    image = {record.buffer,      record.width,     record.height,         record.resolutionX,
             record.resolutionY, record.frameTime, record.pitch,          record.bitsPerPixel,
             record.format,      record.isFinal,   record.processingLevel};
}

inline SegmentPosition ToSegmentPosition(const SegmentCorners& c)
{
    // Flattens the four corners in index order, x before y; reordering would swap corners
    // unnoticed.
    return {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
}

} // namespace vx::api
