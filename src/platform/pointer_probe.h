#pragma once
// Probes of caller memory before the library reads or writes it. They ask the memory manager
// (VirtualQuery) about every page of the range instead of touching it, so they never fault, never take a
// guard page's one-time signal away from its owner, and answer correctly for read-only and reserved pages.
//
// A probe only says how the memory stood when it was asked: a caller that frees the memory meanwhile
// still breaks the call. That is the caller's fault, as with any C interface.

#include <cstddef>

namespace vx::platform {

// True when every byte of [address, address + bytes) is committed and readable. Null is never readable;
// a non-null range of 0 bytes is.
bool IsReadable(const volatile void* address, std::size_t bytes);

// True when every byte of the range is committed and writable (copy-on-write pages count as writable).
bool IsWritable(const volatile void* address, std::size_t bytes);

// True when the text is readable up to and including its terminating zero. The length (without the
// zero) goes to *length when it is given.
bool IsReadableString(const char* text, std::size_t* length = nullptr);

} // namespace vx::platform
