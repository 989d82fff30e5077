#pragma once
// Per-signature secrets drawn from the process-wide generator without division and without a
// branch or memory index on the value: bytes are read into fixed-size limb arrays, checked
// against the bound by a borrow chain and reduced, where a scheme draws wide, by GMP's
// side-channel-silent remainder. The only branch is on whether a draw is kept, which tells
// nothing of the value that is kept.
#include <cstddef>

#include "platform/bigint.h"

namespace pkit {

// Draws before drawNonce and drawWideNonce give up. A draw below n >= 2 is kept with
// probability (n - 1) / 2^L(n), at least 1/4 and about 1/2 or more for any real group order, so
// 128 refusals in a row come below 2^-53 (below 2^-100 for the orders in use): only a scripted
// or broken generator gets there.
constexpr int kMaxNonceDraws = 128;

// k uniform in [1, n - 1] for n >= 2: each draw is (L(n) + 7) div 8 bytes read little-endian
// and cut to L(n) bits, as randomBigInt reads them, and is drawn again while it is 0 or at or
// above n. False (k zero) when n is below 2 or every draw was refused; throws EDigestArgument
// when the generator refuses to serve.
[[nodiscard]] bool drawNonce(TBigInt& k, const TBigInt& n);

// k a random integer below 2^bits, read as randomBigInt reads it, and kq = k mod q computed in
// constant time (time and memory accesses depend on bits and the size of q alone); drawn again
// while kq is 0. For schemes whose exponent is drawn wider than the group order and only its
// residue enters the signature. False (k and kq zero) when q is not positive or every draw was
// refused; throws EDigestArgument when the generator refuses to serve.
[[nodiscard]] bool drawWideNonce(TBigInt& k, TBigInt& kq, std::size_t bits, const TBigInt& q);

}  // namespace pkit
