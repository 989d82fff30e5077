/* liborlenta: DSTU 4145 key pair, PKCS#8 key container, signed PKCS#10 request; PFX assembly.
 * Every function returns 0 on success and a negative status otherwise. */
#ifndef ORLENTA_H
#define ORLENTA_H

#include "pkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
