#pragma once
// The signature equations the prime-curve classes run once the digest is an integer and the
// nonce is drawn; shared with the tests, which check them against published examples with the
// examples' own e and k.
#include <cstdint>
#include <span>

#include "platform/bigint.h"
#include "pubkey/ec_prime.h"

namespace pkit {

// The leftmost L(n) bits of the digest (read big-endian), reduced modulo n.
void ecdsaDigestToInteger(std::span<const uint8_t> digest, const TBigInt& n, TBigInt& e);
// The first 32 digest bytes (zeros after a shorter digest) read little-endian, reduced modulo
// n; 0 becomes 1.
void gost2001DigestToInteger(std::span<const uint8_t> digest, const TBigInt& n, TBigInt& e);

// ECDSA: r = x(k G) mod n, s = k^-1 (e + d r) mod n, for d, e and k below n (k above 0).
// 0, or -1 when r or s comes out 0 (the caller draws another k).
[[nodiscard]] int32_t ecdsaPrimeSignInteger(const TGostcurve& curve, const TBigInt& d,
                                            const TBigInt& e, const TBigInt& k, TBigInt& r,
                                            TBigInt& s);
// 0 valid, 1 mismatch (or s without an inverse), -1 r or s outside [1, n - 1], -2 the combined
// point is the point at infinity.
[[nodiscard]] int32_t ecdsaPrimeVerifyInteger(const TGostcurve& curve, const Tgostpoint& Q,
                                              const TBigInt& e, const TBigInt& r, const TBigInt& s);

// GOST R 34.10-2001: r = x(k G) mod n, s = (r d + k e) mod n. 0, or -1 when r or s is 0.
[[nodiscard]] int32_t gost2001SignInteger(const TGostcurve& curve, const TBigInt& d,
                                          const TBigInt& e, const TBigInt& k, TBigInt& r,
                                          TBigInt& s);
// 0 valid, 1 mismatch or r, s outside [1, n - 1].
[[nodiscard]] int32_t gost2001VerifyInteger(const TGostcurve& curve, const Tgostpoint& Q,
                                            const TBigInt& e, const TBigInt& r, const TBigInt& s);

}  // namespace pkit
