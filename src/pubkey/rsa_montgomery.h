#pragma once
// The RSA exponentiations on fixed-size Montgomery limbs, shared by the signature classes and
// their tests: the private operation by the Chinese remainder theorem (constant time, checked
// against the public exponent before its result leaves), and the public power of verification.
// Rows of the products run on MULX, ADCX and ADOX where the processor has them, otherwise on a
// portable twin that gives the same limbs; where it has AVX-512 IFMA the exponentiations run
// on 52-bit digits instead (platform/bigint_ifma.h), the two halves of a signature side by side.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/bigint.h"

namespace pkit {

// The private key as p, q, dP, dQ and qInv with n, e and the Montgomery constants of p, q and n.
class RsaCrtKey {
 public:
  // A key when every parameter agrees with the others: p q = n with p and q odd, dP = d mod
  // (p - 1), dQ = d mod (q - 1), e dP = 1 mod (p - 1), e dQ = 1 mod (q - 1), 0 < qInv < p and
  // q qInv = 1 mod p, n at most 8192 bits. Null otherwise (the caller signs with d instead).
  // The checks on secrets run in constant time.
  static std::unique_ptr<RsaCrtKey> make(const TBigInt& n, const TBigInt& e, const TBigInt& d,
                                         const TBigInt& p, const TBigInt& q, const TBigInt& dP,
                                         const TBigInt& dQ, const TBigInt& qInv);
  ~RsaCrtKey();
  RsaCrtKey(const RsaCrtKey&) = delete;
  RsaCrtKey& operator=(const RsaCrtKey&) = delete;

  // s = x^d mod n for x given as big-endian bytes (below n, at most k bytes), written as k
  // big-endian bytes into out (k = out.size(), the modulus's byte length). False, and out
  // untouched, when s^e mod n is not x: a fault in one half must not reach the caller, where
  // gcd(s^e - x, n) would give away a prime.
  [[nodiscard]] bool sign(std::span<const uint8_t> x, std::span<uint8_t> out) const;

  // The limbs and constants; only make builds them.
  struct State;
  explicit RsaCrtKey(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// s^e mod n as out.size() big-endian bytes for the public values n, e > 0 and s given as
// big-endian bytes (variable time). False, and out untouched, when s is not below n or the
// result does not fit. Odd moduli up to 8192 bits with exponents no longer than them run on the
// Montgomery limbs, the rest through GMP.
[[nodiscard]] bool rsaPublicPower(const TBigInt& n, const TBigInt& e, std::span<const uint8_t> s,
                                  std::span<uint8_t> out);

// a := b^x mod m by the constant-time fixed windows of the private operation, for odd m > 1
// of at most 4096 bits and 0 <= b, x < m (tests compare it with GMP). False when the sizes are
// not covered.
[[nodiscard]] bool rsaSecretPower(TBigInt& a, const TBigInt& b, const TBigInt& x, const TBigInt& m);

// True when the rows run on the MULX/ADX kernel.
bool rsaMulxAvailable();
// True when the exponentiations run on AVX-512 IFMA (secret pairs for primes of up to 2,048
// bits and the same number of words, public powers up to 3,264 bits); others stay on the rows.
bool rsaIfmaAvailable();

#ifdef PKIT_TEST_SEAMS
namespace rsamont::testseam {
enum class Kernel { kBest, kMulx, kPortable };
// kBest: IFMA where present, else MULX rows, else portable rows; kMulx: MULX rows even where
// IFMA exists; kPortable: the portable rows everywhere.
void useKernel(Kernel kernel);
// Flips one bit of the next private operation's half modulo p, as a glitch would.
void faultNextSignature();
}  // namespace rsamont::testseam
#endif

}  // namespace pkit
