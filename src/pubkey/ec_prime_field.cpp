/*
 * Asks the CPU whether it has the instructions of the fast multiplication kernels, and runs single
 * field operations for tests. The operands enter Montgomery form, pass through one MontField
 * method chosen by op, and leave as a plain residue.
 */
#include <atomic>

#include "pubkey/ec_prime_field_internal.h"
#include "pubkey/ec_prime_internal.h"

namespace pkit {

namespace primefast {

bool mulxAvailable() {
#ifdef PKIT_PRIME_MULX
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    // Bit 8 is BMI2, which brings MULX, and bit 19 is ADX, which brings ADCX and ADOX; the kernels
    // use both, so one alone is not enough.
    return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;
  }();
  return available;
#else
  return false;
#endif
}

#ifdef PKIT_TEST_SEAMS
std::atomic<bool> forcePortableMul{false};
#endif

}  // namespace primefast

namespace {

using namespace primefast;

// r = op(a, b) in the Montgomery field of p, for the tests.
template <std::size_t N>
void fieldApply(const TBigInt& p, PrimeFieldOp op, const TBigInt& a, const TBigInt& b, TBigInt& r) {
  const MontField<N> f(p);
  Limbs<N> x, y, z{};
  f.toMont(x, a);
  f.toMont(y, b);
  switch (op) {
    case PrimeFieldOp::kMul:
      f.mul(z, x, y);
      break;
    case PrimeFieldOp::kSqr:
      f.sqr(z, x);
      break;
    case PrimeFieldOp::kAdd:
      f.add(z, x, y);
      break;
    case PrimeFieldOp::kSub:
      f.sub(z, x, y);
      break;
    case PrimeFieldOp::kHalf:
      f.half(z, x);
      break;
    case PrimeFieldOp::kInvert:
      f.invert(z, x);
      break;
    case PrimeFieldOp::kInvertPublic:
      f.invertPublic(z, x);
      break;
  }
  f.fromMont(r, z);
}

}  // namespace

bool primeMulxAvailable() {
  return mulxAvailable();
}

#ifdef PKIT_TEST_SEAMS
namespace primefast::testseam {
void usePortableKernel(bool portable) {
  forcePortableMul.store(portable);
}
}  // namespace primefast::testseam
#endif

bool primeFieldApply(const TBigInt& p, PrimeFieldOp op, const TBigInt& a, const TBigInt& b,
                     TBigInt& r) {
  // The size limit keeps the limb count within what withLimbCount instantiates; beyond it nothing
  // would run and r would stay unset. A 521-bit p takes 9 limbs of 64 bits.
  if (!usablePrime(p) || IBitSize(p) > kMaxFieldBits) return false;
  withLimbCount(limbsFor(IBitSize(p)), [&](auto n) { fieldApply<n()>(p, op, a, b, r); });
  return true;
}

}  // namespace pkit
