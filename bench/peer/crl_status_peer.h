/* verifystatuscrl's per-call work done with OpenSSL (crl_status_peer.c). */
#ifndef PKIT_BENCH_CRL_STATUS_PEER_H
#define PKIT_BENCH_CRL_STATUS_PEER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses and reasons of verifystatuscrl: 0 good (reason -1), 1 revoked (its reason code,
 * 0 without one), 2 on hold (6), -1 the list is not current, -2 the signature does not verify
 * with the issuer (when issuerLen > 0), -3 an input does not decode. */
int crl_status_peer(const unsigned char* cert, long certLen, const unsigned char* crl, long crlLen,
                    const unsigned char* issuer, long issuerLen, int* reason);

#ifdef __cplusplus
}
#endif

#endif
