/*
 * Vexoria maintenance functions (RESERVED_...): device memory, registers, raw commands and raw frames,
 * for service tools. Each takes an access code, behind the device index or the handle where the function
 * takes one, else as its first argument; a code that does not match gives VXRA_ERR_NOT_SUPPORTED (-3)
 * before any work. Calling convention, status codes and pointer checks as in Vexoria.h.
 *
 * This header compiles alone, as C and as C++.
 */
#ifndef VEXORIA_RESERVED_H
#define VEXORIA_RESERVED_H

#include "Vexoria.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXORIA_RESERVED_H */
