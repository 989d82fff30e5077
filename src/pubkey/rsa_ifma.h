#pragma once
// The RSA exponentiations on AVX-512 IFMA, for rsa_montgomery.cpp only: numbers as 52-bit digits
// in 512-bit vectors, almost-Montgomery products (results below 2m, R = 2^(52 d)), and the two
// halves of a CRT signature in one loop so that each hides the other's latency. Values enter and
// leave as 64-bit limbs, least significant first.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pkit::rsaifma {

// True when the processor has AVX-512F and IFMA and the system saves the vector state.
bool available();

// An odd modulus m > 1 in digits, with R^2 mod m and -m^-1 mod 2^52.
struct Modulus;

struct ModulusDeleter {
  void operator()(Modulus* m) const noexcept;
};
using ModulusPtr = std::unique_ptr<Modulus, ModulusDeleter>;

// m as `size` limbs (top limb non-zero). Null when m needs more digits than the kernels take
// (up to 3,264 bits for public powers, 2,048 bits for secret pairs) or IFMA is absent. A
// secret m (a prime) takes R^2 through GMP's silent division.
ModulusPtr prepare(const uint64_t* m, std::size_t size, bool secret);

// Whether two moduli can run as one secret pair (same digit count, small enough).
bool pairable(const Modulus& a, const Modulus& b);

// rA := xA^eA mod A and rB := xB^eB mod B in constant time: fixed 5-bit windows over all
// expLimbs 64-bit limbs of both exponents, whole-table selects. x and r have the size of
// their modulus in limbs, x below the modulus; A and B pairable. r may be x.
void powerPair(const Modulus& A, const uint64_t* xA, const uint64_t* eA, uint64_t* rA,
               const Modulus& B, const uint64_t* xB, const uint64_t* eB, uint64_t* rB,
               std::size_t expLimbs);

// r := x^e mod m for public x < m and e > 0 of eLimbs limbs (variable time).
void powerPublic(const Modulus& M, const uint64_t* x, const uint64_t* e, std::size_t eLimbs,
                 uint64_t* r);

}  // namespace pkit::rsaifma
