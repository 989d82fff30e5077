#pragma once
// Elliptic curves y^2 = x^3 + a x + b over a prime field GF(p): points in Jacobian coordinates,
// their group law, scalar multiples, the SEC 1 / X9.62 octet form of points (with
// decompression), explicit X9.62 prime-field parameters, the NIST P and SEC 2 curve tables and
// the reading of a key's AlgorithmIdentifier into a curve. Nothing here raises on bad input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/bigint.h"

namespace pkit {

// (X, Y, Z) stands for the affine (X / Z^2, Y / Z^3); Z = 0 is the point at infinity, an affine
// point has Z = 1.
struct Tgostpoint {
  TBigInt X;
  TBigInt Y;
  TBigInt Z;
};

struct TGostcurve {
  TBigInt A;  // in [0, p)
  TBigInt B;
  TBigInt pfield;  // p
  TBigInt n;       // order of the base point
  Tgostpoint bp;   // base point, affine
};

// One NIST curve: a is -3 in each; the other values are hexadecimal digit texts.
struct Tecdsaprimecurve {
  std::string_view p;
  int32_t a;
  std::string_view b;
  std::string_view n;
  std::string_view bx;
  std::string_view by;
};

// One SEC 2 curve, every value a hexadecimal digit text.
struct Tsecdsaprimecurve {
  std::string_view p;
  std::string_view a;
  std::string_view b;
  std::string_view n;
  std::string_view bx;
  std::string_view by;
};

// Index-aligned with nistPCurveOids and secPrimeCurveOids (key_encoding.h). The SEC 2 table has
// room for 15 entries of which the first 11 are filled.
extern const std::array<Tecdsaprimecurve, 5> nistPCurves;
extern const std::array<Tsecdsaprimecurve, 15> secPrimeCurves;
inline constexpr std::size_t kSecPrimeCurveCount = 11;

// The curve of table entry index (named-curve lookups go through readPrimeDomainParameters).
void nistPCurve(std::size_t index, TGostcurve& curve);
void secPrimeCurve(std::size_t index, TGostcurve& curve);

// ---- group law (every result reduced into [0, p)) ----

// The affine form in place; the point at infinity is left as it is.
void primeToAffine(const TGostcurve& curve, Tgostpoint& P);
// R = 2P; R must not be P.
void primeDouble(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& R);
// R = P + Q for a Jacobian P and an affine Q; R must be neither.
void primeAddMixed(const TGostcurve& curve, const Tgostpoint& P, const Tgostpoint& Q,
                   Tgostpoint& R);
// R = k P, affine, for an affine P and k >= 0. Runs in time independent of k's value for
// curves whose p has at most 576 bits (every named curve): usable on secret scalars. For the
// curve's base point it uses a table built once per curve and kept.
void primeMul(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R);
// R = k P + l Q, affine, for affine P and Q and k, l >= 0: the same point as primeAddMixed of
// the two primeMul results made affine. Variable time: for public scalars only (verification).
void primeMulAdd(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                 const Tgostpoint& Q, const TBigInt& l, Tgostpoint& R);
// Whether x(k P + l Q) mod n is r, for 0 < r < n and the arguments of primeMulAdd: the
// verification's last step without making the point affine.
enum class MulAddX { kEqual, kDiffers, kInfinity };
MulAddX primeMulAddCompareX(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                            const Tgostpoint& Q, const TBigInt& l, const TBigInt& r);
// k := k^-1 mod n for 0 < k < n, in constant time (for a secret nonce): by the divsteps inverse
// on fixed-size limbs (Fermat's exponentiation where the build has no 128-bit products) when n
// is a prime the curve's cached tables cover, else by GMP's side-channel-silent inverse. False when
// k has no inverse.
[[nodiscard]] bool primeInvertOrder(const TGostcurve& curve, TBigInt& k);
// R = k G for the curve's base point G (as primeMul) and kinv = k^-1 mod n (as
// primeInvertOrder), the curve's cached tables looked up once: a signature's nonce. False when
// k has no inverse (R is set all the same).
[[nodiscard]] bool primeMulBaseInvert(const TGostcurve& curve, const TBigInt& k, Tgostpoint& R,
                                      TBigInt& kinv);
// y^2 = x^3 + a x + b for an affine point with coordinates below p (infinity counts as on it).
[[nodiscard]] bool primeIsOnCurve(const TGostcurve& curve, const Tgostpoint& P);

// ---- point octets ----

// The L = (bit length of p + 7) / 8 octets at start, big-endian, into value: 0, or -1 when
// fewer than L octets remain or the value is not below p.
[[nodiscard]] int32_t fieldOctetsToInteger(const TGostcurve& curve, std::span<const uint8_t> bytes,
                                           std::size_t start, TBigInt& value);
// The point with this x whose y has the parity ybit: 0, or -1 when x belongs to no point.
[[nodiscard]] int32_t decompressPrimePoint(const TGostcurve& curve, const TBigInt& x, int ybit,
                                           Tgostpoint& P);
// length octets at start: 00 (infinity), 02/03 with L octets of x, 04/06/07 with L octets of x
// and L of y. 0, or -1 for any other first octet, length or coordinate.
[[nodiscard]] int32_t decodePrimePoint(const TGostcurve& curve, std::span<const uint8_t> bytes,
                                       std::size_t start, Tgostpoint& P, std::size_t length);

// ---- parameters ----

// Explicit X9.62 ECParameters over a prime field at start. 0; -1 the ECParameters, version or
// fieldID SEQUENCE is missing or wrong; -2 an element cannot be read, p is not a prime above 3
// of at most 1024 bits, n is not above 1, or the base point is not a finite point of the curve;
// -3 not the prime field.
[[nodiscard]] int32_t decodePrimeParams(std::span<const uint8_t> bytes, std::size_t start,
                                        TGostcurve& curve);
// An AlgorithmIdentifier { algorithm, [NULL], named curve or ECParameters }: the curve into
// curve, the algorithm identifier into algorithmOid. 0; -1 malformed, an unknown named curve or
// no parameters; -2 explicit parameters that cannot be read.
[[nodiscard]] int32_t readPrimeDomainParameters(std::span<const uint8_t> algId, TGostcurve& curve,
                                                std::string& algorithmOid);

}  // namespace pkit
