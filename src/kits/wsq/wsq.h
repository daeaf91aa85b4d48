#pragma once
// The WSQ codec (wavelet scalar quantisation, the FBI's grey-scale fingerprint compression, version 3.1) for
// 8-bit grey images. Both calls work on whole buffers and keep no state between calls, so different images may
// be coded on different threads at once. Files follow the usual segment order and carry the NIST_COM comment
// with the resolution, so that other systems read them.

namespace vx {

// The largest image either direction takes, in pixels (a 1000 ppi four-finger slap fits with room to spare). It
// bounds what a file from outside can make the decoder allocate: about 9 bytes a pixel.
inline constexpr int kWsqMaxPixels = 1 << 24;

enum WsqStatus : int
{
    kWsqOk = 0,
    kWsqInvalidArgument = -1, // null pointer, depth other than 8, size out of range, bit rate not above 0
    kWsqCommentTooLong = -2,  // the comment does not fit one segment
    kWsqBadData = -3,         // the bytes are not a complete, consistent WSQ stream
};

// Compresses `pixels` (width x height bytes, rows top-down without gaps) at `bitRate` bits per pixel (0.75 and
// 2.25 are the usual). `ppi` goes into the NIST_COM comment (-1 when unknown); `comment` may be null (no
// caller comment) and is otherwise written as a second comment segment, or merged into the first when it is
// itself a NIST_COM text. On success *data holds a buffer from malloc that the caller frees with free(), and
// *length its size in bytes. Returns kWsqOk or a negative WsqStatus; throws std::bad_alloc when memory runs out.
int wsq_encode_1(unsigned char** data, int* length, float bitRate, const unsigned char* pixels, int width, int height,
                 int depth, int ppi, const char* comment);

// Decompresses `length` bytes of WSQ data. On success *pixels holds width x height bytes, rows top-down, in a
// buffer from malloc that the caller frees with free(); *depth is 8, *lossy 1, and *ppi the resolution from the
// NIST_COM comment or -1 when the data carry none. Every length, table and size in the data is checked: bytes
// that are cut, corrupt or describe an image above kWsqMaxPixels give kWsqBadData and no buffer. Throws
// std::bad_alloc when memory runs out.
int wsq_decode_mem(unsigned char** pixels, int* width, int* height, int* depth, int* ppi, int* lossy,
                   const unsigned char* data, int length);

} // namespace vx
