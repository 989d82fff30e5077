/* libmirvane: a certificate checked against its issuer; revocation status from a CRL.
 * Every function returns 0 on success and a status code otherwise. */
#ifndef MIRVANE_H
#define MIRVANE_H

#include "pkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
