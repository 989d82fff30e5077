#include "platform/bigint.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>

#include "platform/bigint_ifma.h"
#include "platform/bigint_internal.h"
#include "platform/wipe.h"

namespace pkit {

namespace {

// GMP frees and moves limbs on its own as values grow (s := e + d r outgrows e); without these
// hooks the old limbs of a nonce or a private key would go back to the heap unwiped. The hooks
// wrap whatever functions GMP had before (its own, the host's, or our other library's), so
// blocks allocated before they were installed are still released by the allocator that made
// them. The libraries are linked to stay resident once loaded, so the hooks never dangle.
struct GmpFunctions {
  void* (*alloc)(std::size_t) = nullptr;
  void* (*realloc)(void*, std::size_t, std::size_t) = nullptr;
  void (*free)(void*, std::size_t) = nullptr;
};
// Filled by the initialiser of kWipingAllocator. The hooks call through these pointers, so they
// must be set before the hooks are installed.
constinit GmpFunctions previous;
#ifdef PKIT_TEST_SEAMS
// Test hook: sees each block the wiping free hands back, after the wipe and before the release.
using GmpFreeObserver = void (*)(const void*, std::size_t);
// Atomic because GMP may free a block on one thread while a test sets the observer on another.
// Null means no observer.
constinit std::atomic<GmpFreeObserver> freeObserver{nullptr};
#endif

void* gmpAlloc(std::size_t size) {
  return previous.alloc(size);
}

// GMP passes the full size of the block, so the wipe also covers spare limbs beyond the current
// value.
void gmpFree(void* p, std::size_t size) {
  secureWipe(p, size);
#ifdef PKIT_TEST_SEAMS
  if (GmpFreeObserver observer = freeObserver.load(std::memory_order_relaxed)) observer(p, size);
#endif
  previous.free(p, size);
}

// Never calls the previous realloc, since that could move the block and release the old one
// unwiped. Growing 8 bytes to 24 copies 8; shrinking 24 to 8 also copies 8, but all 24 old bytes
// are wiped. A null p is a plain allocation.
void* gmpRealloc(void* p, std::size_t oldSize, std::size_t newSize) {
  void* q = previous.alloc(newSize);
  if (p != nullptr) {
    std::memcpy(q, p, std::min(oldSize, newSize));
    gmpFree(p, oldSize);
  }
  return q;
}

// Runs during static initialisation. The old functions must be read before the new ones are set:
// in the other order previous would hold these hooks, and each would call itself without end.
const bool kWipingAllocator = [] {
  mp_get_memory_functions(&previous.alloc, &previous.realloc, &previous.free);
  mp_set_memory_functions(gmpAlloc, gmpRealloc, gmpFree);
  return true;
}();

}  // namespace

#ifdef PKIT_TEST_SEAMS
void testseam::bigIntObserveFrees(void (*observer)(const void*, std::size_t)) noexcept {
  freeObserver.store(observer);
}

// Asks GMP for its current functions instead of relying on the flag alone, because other code in
// the process can replace the hooks later.
bool testseam::bigIntWipingAllocatorInstalled() noexcept {
  void* (*a)(std::size_t) = nullptr;
  void* (*r)(void*, std::size_t, std::size_t) = nullptr;
  void (*f)(void*, std::size_t) = nullptr;
  mp_get_memory_functions(&a, &r, &f);
  return kWipingAllocator && a == gmpAlloc && r == gmpRealloc && f == gmpFree;
}
#endif

// The wipe comes first because mpz_clear gives the limbs back. It does not depend on the GMP hooks
// still being the installed ones.
TBigInt::~TBigInt() {
  wipe();
  mpz_clear(v_);
}

// Covers the allocated capacity, not just the limbs in use, because a value that shrank leaves old
// limbs above its size. The block is kept and the size set to 0, so the object reads as zero and
// can be used again.
void TBigInt::wipe() noexcept {
  secureWipe(v_->_mp_d, static_cast<std::size_t>(v_->_mp_alloc) * sizeof(mp_limb_t));
  v_->_mp_size = 0;
}

BigIntOwner IAlloc() {
  return std::make_unique<TBigInt>();
}
void IFree(BigIntOwner& a) noexcept {
  a.reset();
}
std::vector<TBigInt> IAllocArray(std::size_t count) {
  return std::vector<TBigInt>(count);
}
// clear runs the destructors, which wipe the values; shrink_to_fit then asks the vector to give up
// its storage too.
void IFreeArray(std::vector<TBigInt>& a) noexcept {
  a.clear();
  a.shrink_to_fit();
}

void IAssign(TBigInt& a, const TBigInt& b) {
  mpz_set(a.raw(), b.raw());
}
void ISetUI32(TBigInt& a, uint32_t v) {
  mpz_set_ui(a.raw(), v);
}
void ISetSI32(TBigInt& a, int32_t v) {
  mpz_set_si(a.raw(), v);
}
void ISetZero(TBigInt& a) {
  mpz_set_ui(a.raw(), 0);
}
void ISetOne(TBigInt& a) {
  mpz_set_ui(a.raw(), 1);
}
void INeg(TBigInt& a) {
  mpz_neg(a.raw(), a.raw());
}
void IAbs(TBigInt& a) {
  mpz_abs(a.raw(), a.raw());
}

namespace {
// GMP promises only the sign of a comparison result, so it is mapped to exactly -1, 0 or 1 here.
int sgn(int c) {
  return (c > 0) - (c < 0);
}
}  // namespace

int ICompare(const TBigInt& a, const TBigInt& b) {
  return sgn(mpz_cmp(a.raw(), b.raw()));
}
int ICompareUI32(const TBigInt& a, uint32_t v) {
  return sgn(mpz_cmp_ui(a.raw(), v));
}
int ICompareSI32(const TBigInt& a, int32_t v) {
  return sgn(mpz_cmp_si(a.raw(), v));
}
int ISign(const TBigInt& a) {
  return mpz_sgn(a.raw());
}
bool IIsZero(const TBigInt& a) {
  return mpz_sgn(a.raw()) == 0;
}
bool IIsOne(const TBigInt& a) {
  return mpz_cmp_ui(a.raw(), 1) == 0;
}
bool IIsOdd(const TBigInt& a) {
  return mpz_odd_p(a.raw()) != 0;
}
bool IIsEven(const TBigInt& a) {
  return mpz_even_p(a.raw()) != 0;
}

void IAdd(TBigInt& a, const TBigInt& b) {
  mpz_add(a.raw(), a.raw(), b.raw());
}
void IAdd3(TBigInt& a, const TBigInt& b, const TBigInt& c) {
  mpz_add(a.raw(), b.raw(), c.raw());
}
void IAddUI32(TBigInt& a, uint32_t v) {
  mpz_add_ui(a.raw(), a.raw(), v);
}
// GMP's add takes an unsigned operand, so a negative v is subtracted by magnitude. Negating in
// unsigned arithmetic also works for the smallest value: -2147483648 becomes 2147483648, which a
// signed negation could not hold.
void IAddSI32(TBigInt& a, int32_t v) {
  if (v >= 0)
    mpz_add_ui(a.raw(), a.raw(), static_cast<uint32_t>(v));
  else
    mpz_sub_ui(a.raw(), a.raw(), 0u - static_cast<uint32_t>(v));
}
void ISub(TBigInt& a, const TBigInt& b) {
  mpz_sub(a.raw(), a.raw(), b.raw());
}
void ISub3(TBigInt& a, const TBigInt& b, const TBigInt& c) {
  mpz_sub(a.raw(), b.raw(), c.raw());
}
void ISubUI32(TBigInt& a, uint32_t v) {
  mpz_sub_ui(a.raw(), a.raw(), v);
}
void ISubSI32(TBigInt& a, int32_t v) {
  if (v >= 0)
    mpz_sub_ui(a.raw(), a.raw(), static_cast<uint32_t>(v));
  else
    mpz_add_ui(a.raw(), a.raw(), 0u - static_cast<uint32_t>(v));
}
void IMul(TBigInt& a, const TBigInt& b) {
  mpz_mul(a.raw(), a.raw(), b.raw());
}
void IMul3(TBigInt& a, const TBigInt& b, const TBigInt& c) {
  mpz_mul(a.raw(), b.raw(), c.raw());
}
void IMulUI32(TBigInt& a, uint32_t v) {
  mpz_mul_ui(a.raw(), a.raw(), v);
}
void IAddMul(TBigInt& a, const TBigInt& b, const TBigInt& c) {
  mpz_addmul(a.raw(), b.raw(), c.raw());
}
void ISqr(TBigInt& a) {
  mpz_mul(a.raw(), a.raw(), a.raw());
}
void ISqr2(TBigInt& a, const TBigInt& b) {
  mpz_mul(a.raw(), b.raw(), b.raw());
}
// Rounds down, so -3 becomes -2. IShr by one bit rounds toward zero and gives -1 for the same
// input.
void IDiv2(TBigInt& a) {
  mpz_fdiv_q_2exp(a.raw(), a.raw(), 1);
}
// Truncates toward zero and the remainder takes the sign of a: -7 divided by 2 gives -3 with rest
// -1. a and rest must be different objects, as GMP needs separate places for quotient and
// remainder.
void IDivMod(TBigInt& a, const TBigInt& b, TBigInt& rest) {
  if (mpz_sgn(b.raw()) == 0) throw nxexception("Division by zero");
  mpz_tdiv_qr(a.raw(), rest.raw(), a.raw(), b.raw());
}
void IShl(TBigInt& a, std::size_t bits) {
  mpz_mul_2exp(a.raw(), a.raw(), bits);
}
void IShr(TBigInt& a, std::size_t bits) {
  mpz_tdiv_q_2exp(a.raw(), a.raw(), bits);
}
// Negative operands are treated as two's complement, unlike the bit functions further down, which
// work on the magnitude.
void IAnd(TBigInt& a, const TBigInt& b) {
  mpz_and(a.raw(), a.raw(), b.raw());
}

// Gives the low 32 bits of the magnitude: -5 yields 5, and higher bits are dropped without an
// error.
uint32_t IAsUI32(const TBigInt& a) {
  return IDigitGet(a, 0);
}
// Applies the sign to the low 32 bits in unsigned arithmetic: for -5 the low digit 5 becomes
// 0xFFFFFFFB, which converts to -5. Values outside the int32_t range wrap.
int32_t IAsSI32(const TBigInt& a) {
  uint32_t low = IDigitGet(a, 0);
  if (mpz_sgn(a.raw()) < 0) low = 0u - low;
  return static_cast<int32_t>(low);
}

void IMod(TBigInt& a, const TBigInt& n) {
  if (mpz_sgn(n.raw()) == 0) throw nxexception("Division by zero");
  // GMP's floor division gives the remainder the divisor's sign.
  mpz_fdiv_r(a.raw(), a.raw(), n.raw());
}
uint32_t IModUI32(const TBigInt& a, uint32_t n) {
  if (n == 0) throw nxexception("Division by zero");
  return static_cast<uint32_t>(mpz_fdiv_ui(a.raw(), n));
}
bool IInvMod(TBigInt& a, const TBigInt& n) {
  if (mpz_sgn(n.raw()) == 0) return false;
  TBigInt r;
  if (mpz_invert(r.raw(), a.raw(), n.raw()) == 0) return false;
  // mpz_invert gives a value in [0, |n|); keep the divisor's sign convention of IMod.
  if (mpz_sgn(n.raw()) < 0 && mpz_sgn(r.raw()) != 0) mpz_add(r.raw(), r.raw(), n.raw());
  mpz_swap(a.raw(), r.raw());
  return true;
}
void IPowMod(TBigInt& a, const TBigInt& e, const TBigInt& m) {
  if (mpz_sgn(m.raw()) <= 0) throw nxexception("Invalid modulus");
  if (mpz_sgn(e.raw()) < 0) throw nxexception("Negative exponent");
  mpz_powm(a.raw(), a.raw(), e.raw(), m.raw());
}

namespace {

static_assert(GMP_NAIL_BITS == 0, "limbs are whole words");

// Montgomery arithmetic modulo an odd m > 1 of n limbs, R = 2^(n GMP_NUMB_BITS), for public
// operands only: the final subtraction and the products' algorithms depend on the values.
// Values are n limbs below m.
class PublicMontgomery {
 public:
  explicit PublicMontgomery(const TBigInt& m)
      : m_(m),
        md_(mpz_limbs_read(m.raw())),
        n_(static_cast<mp_size_t>(mpz_size(m.raw()))),
        t_(2 * static_cast<std::size_t>(n_)) {
    // -m^-1 mod 2^64 by Newton's iteration: m0 is its own inverse to 3 bits, each step doubles.
    mp_limb_t inv = md_[0];
    for (int i = 0; i < 5; ++i) inv *= 2 - md_[0] * inv;
    minv_ = 0 - inv;
  }

  std::size_t size() const noexcept { return static_cast<std::size_t>(n_); }

  // out := v R mod m (v of any sign and size).
  void enter(const TBigInt& v, mp_limb_t* out) const {
    TBigInt x;
    mpz_fdiv_r(x.raw(), v.raw(), m_.raw());
    mpz_mul_2exp(x.raw(), x.raw(), static_cast<mp_bitcnt_t>(n_) * GMP_NUMB_BITS);
    mpz_fdiv_r(x.raw(), x.raw(), m_.raw());
    const auto size = static_cast<mp_size_t>(mpz_size(x.raw()));
    const mp_limb_t* d = mpz_limbs_read(x.raw());
    for (mp_size_t i = 0; i < n_; ++i) out[i] = i < size ? d[i] : 0;
  }

  // out := x R^-1 mod m.
  void leave(const mp_limb_t* x, TBigInt& out) {
    std::copy(x, x + n_, t_.begin());
    std::fill(t_.begin() + n_, t_.end(), 0);
    mp_limb_t* d = mpz_limbs_write(out.raw(), n_);
    reduce(d);
    mpz_limbs_finish(out.raw(), n_);
  }

  // r := x y R^-1 mod m; r may be x or y.
  void mul(mp_limb_t* r, const mp_limb_t* x, const mp_limb_t* y) {
    if (x == y) {
      mpn_sqr(t_.data(), x, n_);
    } else {
      mpn_mul_n(t_.data(), x, y, n_);
    }
    reduce(r);
  }

 private:
  // r := t R^-1 mod m for the product t of two values below m (word-by-word REDC).
  void reduce(mp_limb_t* r) {
    mp_limb_t* t = t_.data();
    // Each step clears limb i; its carry belongs at limb i + n, which no later step's quotient
    // reads, so it is kept in the cleared limb and added once at the end.
    for (mp_size_t i = 0; i < n_; ++i) t[i] = mpn_addmul_1(t + i, md_, n_, t[i] * minv_);
    const mp_limb_t carry = mpn_add_n(r, t + n_, t, n_);
    if (carry != 0 || mpn_cmp(r, md_, n_) >= 0) mpn_sub_n(r, r, md_, n_);
  }

  const TBigInt& m_;
  const mp_limb_t* md_;
  mp_size_t n_;
  mp_limb_t minv_ = 0;  // -m^-1 mod 2^GMP_NUMB_BITS
  std::vector<mp_limb_t> t_;
};

// Sliding windows of at most w bits over e >= 0: digit[i] is the odd value of the window whose
// lowest bit is bit i, 0 where no window ends. digit has bits entries, bits >= IBitSize(e).
std::vector<uint8_t> slidingWindows(const TBigInt& e, unsigned w, std::size_t bits) {
  std::vector<uint8_t> digit(bits, 0);
  for (std::size_t i = IBitSize(e); i > 0;) {
    --i;
    if (mpz_tstbit(e.raw(), i) == 0) continue;
    std::size_t low = i + 1 >= w ? i + 1 - w : 0;
    while (mpz_tstbit(e.raw(), low) == 0) ++low;
    unsigned v = 0;
    for (std::size_t j = i + 1; j-- > low;)
      v = (v << 1) | static_cast<unsigned>(mpz_tstbit(e.raw(), j));
    digit[low] = static_cast<uint8_t>(v);
    i = low;
  }
  return digit;
}

// Window width for exponents of the given length: the table's 2^(w-1) products against about
// bits / (w + 1) multiplications in the chain.
unsigned windowBits(std::size_t bits) {
  if (bits > 768) return 6;
  if (bits > 240) return 5;
  if (bits > 80) return 4;
  if (bits > 24) return 3;
  return bits > 6 ? 2 : 1;
}

}  // namespace

namespace {

// The chain of IPowMod2 over either Montgomery arithmetic (elements of size() words).
template <typename Word, typename Mont>
void jointPower(Mont& mont, TBigInt& a, const TBigInt& b1, const TBigInt& e1, const TBigInt& b2,
                const TBigInt& e2) {
  const std::size_t n = mont.size();
  const std::size_t bits = std::max(IBitSize(e1), IBitSize(e2));
  const unsigned w = windowBits(bits);
  const std::size_t entries = std::size_t{1} << (w - 1);
  struct Power {
    std::vector<uint8_t> digit;
    std::vector<Word> table;  // b, b^3, ..., b^(2^w - 1), n limbs each
  };
  std::vector<Word> acc(n);
  std::array<Power, 2> powers;
  const std::array<const TBigInt*, 2> bases = {&b1, &b2};
  const std::array<const TBigInt*, 2> exponents = {&e1, &e2};
  for (std::size_t k = 0; k < 2; ++k) {
    if (mpz_sgn(exponents[k]->raw()) == 0) continue;
    Power& p = powers[k];
    p.digit = slidingWindows(*exponents[k], w, bits);
    p.table.resize(entries * n);
    Word* t = p.table.data();
    mont.enter(*bases[k], t);
    if (entries > 1) {
      mont.mul(acc.data(), t, t);  // b^2
      for (std::size_t j = 1; j < entries; ++j) mont.mul(t + j * n, t + (j - 1) * n, acc.data());
    }
  }
  bool one = true;  // acc holds 1, not yet in Montgomery form
  for (std::size_t i = bits; i > 0;) {
    --i;
    if (!one) mont.mul(acc.data(), acc.data(), acc.data());
    for (const Power& p : powers) {
      if (p.digit.empty() || p.digit[i] == 0) continue;
      const Word* entry = p.table.data() + (p.digit[i] >> 1) * n;
      if (one) {
        std::copy(entry, entry + n, acc.begin());
        one = false;
      } else {
        mont.mul(acc.data(), acc.data(), entry);
      }
    }
  }
  if (one) {
    mpz_set_ui(a.raw(), 1);
  } else {
    TBigInt result;  // a may be one of the inputs, m included
    mont.leave(acc.data(), result);
    mpz_swap(a.raw(), result.raw());
  }
}
}  // namespace

void IPowMod2(TBigInt& a, const TBigInt& b1, const TBigInt& e1, const TBigInt& b2,
              const TBigInt& e2, const TBigInt& m) {
  if (mpz_sgn(m.raw()) <= 0) throw nxexception("Invalid modulus");
  if (mpz_sgn(e1.raw()) < 0 || mpz_sgn(e2.raw()) < 0) throw nxexception("Negative exponent");
  if (mpz_even_p(m.raw()) || mpz_cmp_ui(m.raw(), 1) == 0) {
    // No Montgomery form: two powers and a product (no caller verifies under such moduli).
    TBigInt x(b1), y(b2);
    mpz_powm(x.raw(), x.raw(), e1.raw(), m.raw());
    mpz_powm(y.raw(), y.raw(), e2.raw(), m.raw());
    mpz_mul(x.raw(), x.raw(), y.raw());
    mpz_fdiv_r(a.raw(), x.raw(), m.raw());
    return;
  }
  if (ifma::available() && ifma::Montgomery52::fits(m)) {
    const ifma::Montgomery52 mont(m);
    jointPower<uint64_t>(mont, a, b1, e1, b2, e2);
  } else {
    PublicMontgomery mont(m);
    jointPower<mp_limb_t>(mont, a, b1, e1, b2, e2);
  }
}

namespace {

// Fixed-size limb arrays for the side-channel silent functions, wiped when released.
class SecLimbs {
 public:
  // At least one limb is kept so that data() is a usable pointer even when GMP asks for no scratch
  // space.
  explicit SecLimbs(std::size_t n) : v_(std::max<std::size_t>(n, 1), 0) {}
  ~SecLimbs() { secureWipe(v_.data(), v_.size() * sizeof(mp_limb_t)); }
  SecLimbs(const SecLimbs&) = delete;
  SecLimbs& operator=(const SecLimbs&) = delete;
  mp_limb_t* data() noexcept { return v_.data(); }

 private:
  // The length is set once in the constructor, so the vector never reallocates and leaves no stray
  // copy. Its memory does not come from GMP, so the hooks would not wipe it.
  std::vector<mp_limb_t> v_;
};

// The limb count taken from GMP excludes leading zero limbs, so the modulus has a nonzero top
// limb, as mpn_sec_div_r requires.
mp_size_t modulusLimbs(const TBigInt& n) {
  if (mpz_sgn(n.raw()) <= 0) throw nxexception("Invalid modulus");
  return static_cast<mp_size_t>(mpz_size(n.raw()));
}

// |v| as exactly nn limbs; a negative value, or one longer than the modulus, is first reduced
// (in variable time: only such callers pay for it).
void loadLimbs(const TBigInt& v, const TBigInt& n, mp_size_t nn, mp_limb_t* out) {
  mpz_srcptr src = v.raw();
  TBigInt reduced;
  // A value with no more limbs than n passes through unreduced even if it is larger: with n = 7,
  // 12 stays 12. Callers therefore finish with a division or divide before using the limbs.
  if (mpz_sgn(src) < 0 || static_cast<mp_size_t>(mpz_size(src)) > nn) {
    mpz_fdiv_r(reduced.raw(), src, n.raw());
    src = reduced.raw();
  }
  const auto size = static_cast<mp_size_t>(mpz_size(src));
  const mp_limb_t* d = mpz_limbs_read(src);
  for (mp_size_t i = 0; i < nn; ++i) out[i] = i < size ? d[i] : 0;
}

// The in array may have zero limbs at the top. mpz_limbs_finish strips them, which restores the
// normalised form the mpz functions rely on.
void storeLimbs(TBigInt& a, const mp_limb_t* in, mp_size_t nn) {
  mp_limb_t* d = mpz_limbs_write(a.raw(), nn);
  std::copy(in, in + nn, d);
  mpz_limbs_finish(a.raw(), nn);
}

}  // namespace

// Multiplies into 2 nn limbs, then reduces in place, which leaves the remainder in the low nn
// limbs of prod. The scratch array serves both calls in turn, so it has the larger of the two
// sizes. The operands are copied before a is written, so a and b may be the same object.
void IMulModSec(TBigInt& a, const TBigInt& b, const TBigInt& n) {
  const mp_size_t nn = modulusLimbs(n);
  const auto un = static_cast<std::size_t>(nn);
  SecLimbs x(un), y(un), prod(2 * un),
      scratch(static_cast<std::size_t>(
          std::max(mpn_sec_mul_itch(nn, nn), mpn_sec_div_r_itch(2 * nn, nn))));
  loadLimbs(a, n, nn, x.data());
  loadLimbs(b, n, nn, y.data());
  mpn_sec_mul(prod.data(), x.data(), nn, y.data(), nn, scratch.data());
  mpn_sec_div_r(prod.data(), 2 * nn, mpz_limbs_read(n.raw()), nn, scratch.data());
  storeLimbs(a, prod.data(), nn);
}

void IAddModSec(TBigInt& a, const TBigInt& b, const TBigInt& n) {
  const mp_size_t nn = modulusLimbs(n);
  const auto un = static_cast<std::size_t>(nn);
  // x has one limb more than the modulus to take the carry of the addition, since two full nn-limb
  // operands can overflow nn limbs. The division then reads nn + 1 limbs.
  SecLimbs x(un + 1), y(un), scratch(static_cast<std::size_t>(mpn_sec_div_r_itch(nn + 1, nn)));
  loadLimbs(a, n, nn, x.data());
  loadLimbs(b, n, nn, y.data());
  x.data()[nn] = mpn_add_n(x.data(), x.data(), y.data(), nn);
  mpn_sec_div_r(x.data(), nn + 1, mpz_limbs_read(n.raw()), nn, scratch.data());
  storeLimbs(a, x.data(), nn);
}

// Computes a * b + c modulo n with a single reduction: for a = 3, b = 4, c = 5 and n = 7, 17 gives
// 3.
void IMulAddModSec(TBigInt& a, const TBigInt& b, const TBigInt& c, const TBigInt& n) {
  const mp_size_t nn = modulusLimbs(n);
  const auto un = static_cast<std::size_t>(nn);
  // Limbs on the stack for the sizes signatures use (no allocation on the signing path).
  constexpr std::size_t kLimbs = 32, kScratch = 256;
  const auto need = static_cast<std::size_t>(
      std::max({mpn_sec_mul_itch(nn, nn), mpn_sec_div_r_itch(2 * nn, nn), mpn_sec_add_1_itch(nn)}));
  // Larger moduli take the heap-based functions, at the cost of a second reduction. The scratch
  // need is tested too, because it is GMP that decides it, not the limb count alone.
  if (un > kLimbs || need > kScratch) {
    IMulModSec(a, b, n);
    IAddModSec(a, c, n);
    return;
  }
  std::array<mp_limb_t, kLimbs> x{}, y{}, z{};
  std::array<mp_limb_t, 2 * kLimbs> prod{};
  std::array<mp_limb_t, kScratch> scratch{};
  loadLimbs(a, n, nn, x.data());
  loadLimbs(b, n, nn, y.data());
  loadLimbs(c, n, nn, z.data());
  mpn_sec_mul(prod.data(), x.data(), nn, y.data(), nn, scratch.data());
  // Below 2^(2 L) with L the limbs' bits: (2^L - 1)^2 + 2^L - 1 < 2^(2 L), no carry out.
  const mp_limb_t carry = mpn_add_n(prod.data(), prod.data(), z.data(), nn);
  // Carries the overflow of the low half into the high half. The carry is passed in even when it
  // is 0, so no branch depends on it.
  mpn_sec_add_1(prod.data() + nn, prod.data() + nn, nn, carry, scratch.data());
  mpn_sec_div_r(prod.data(), 2 * nn, mpz_limbs_read(n.raw()), nn, scratch.data());
  storeLimbs(a, prod.data(), nn);
  // Plain arrays have no wiping destructor, unlike SecLimbs, so each one that held operands or
  // intermediate values is erased by hand.
  secureWipe(x.data(), sizeof(x));
  secureWipe(y.data(), sizeof(y));
  secureWipe(z.data(), sizeof(z));
  secureWipe(prod.data(), sizeof(prod));
  secureWipe(scratch.data(), sizeof(scratch));
}

void IPowModSec(TBigInt& a, const TBigInt& e, const TBigInt& m) {
  if (mpz_sgn(m.raw()) <= 0 || mpz_even_p(m.raw())) throw nxexception("Invalid modulus");
  if (mpz_sgn(e.raw()) < 0) throw nxexception("Negative exponent");
  if (mpz_sgn(e.raw()) == 0) {
    mpz_set_ui(a.raw(), mpz_cmp_ui(m.raw(), 1) == 0 ? 0 : 1);
    return;
  }
  if (mpz_cmp_ui(m.raw(), 1) > 0 && ifma::available() && ifma::Montgomery52::fits(m)) {
    ifma::powSecret(a, e, m);
    return;
  }
  mpz_powm_sec(a.raw(), a.raw(), e.raw(), m.raw());
}

// Returns false and leaves a as it was when there is no inverse, which includes a multiple of n
// and the modulus 1.
bool IInvModSec(TBigInt& a, const TBigInt& n) {
  const mp_size_t nn = modulusLimbs(n);
  if (mpz_even_p(n.raw())) throw nxexception("Invalid modulus");
  if (mpz_cmp_ui(n.raw(), 1) == 0) return false;
  const auto un = static_cast<std::size_t>(nn);
  SecLimbs x(un), r(un),
      scratch(
          static_cast<std::size_t>(std::max(mpn_sec_invert_itch(nn), mpn_sec_div_r_itch(nn, nn))));
  loadLimbs(a, n, nn, x.data());
  // loadLimbs can leave a value of equal length above n, so it is reduced before the inversion.
  // The inversion overwrites its input, which is why it gets the copy in x.
  mpn_sec_div_r(x.data(), nn, mpz_limbs_read(n.raw()), nn, scratch.data());
  // GMP wants at least the bit lengths of operand and modulus added together. Using the full limb
  // widths satisfies that for all values and depends only on the size of n: 4 limbs of 64 bits
  // give 512.
  const mp_bitcnt_t bits = 2 * static_cast<mp_bitcnt_t>(nn) * GMP_NUMB_BITS;
  if (mpn_sec_invert(r.data(), x.data(), mpz_limbs_read(n.raw()), nn, bits, scratch.data()) == 0)
    return false;
  storeLimbs(a, r.data(), nn);
  return true;
}

// The result is 0 when a and p share a factor, otherwise 1 or -1. For an odd prime p, 1 means that
// a is a nonzero square.
int IJacobi(const TBigInt& a, const TBigInt& p) {
  if (mpz_sgn(p.raw()) <= 0 || mpz_even_p(p.raw())) throw nxexception("Invalid modulus");
  return mpz_jacobi(a.raw(), p.raw());
}

// Expects p to be an odd prime; only sign and parity are checked. Gives one of the two roots, the
// other being p minus it, and returns false with a unchanged when a is not a square. Runs in
// variable time.
bool ISqrtMod(TBigInt& a, const TBigInt& p) {
  if (mpz_sgn(p.raw()) <= 0 || mpz_even_p(p.raw())) throw nxexception("Invalid modulus");
  TBigInt x(a);
  IMod(x, p);
  if (IIsZero(x)) {
    mpz_set_ui(a.raw(), 0);
    return true;
  }
  if (mpz_legendre(x.raw(), p.raw()) != 1) return false;
  TBigInt e;
  if (mpz_fdiv_ui(p.raw(), 4) == 3) {
    // r = x^((p+1)/4)
    mpz_add_ui(e.raw(), p.raw(), 1);
    // With p = 7 and x = 2 the exponent is 8 / 4 = 2, so the root is 4, and 16 modulo 7 is 2
    // again.
    mpz_fdiv_q_2exp(e.raw(), e.raw(), 2);
    mpz_powm(a.raw(), x.raw(), e.raw(), p.raw());
    return true;
  }
  // Tonelli-Shanks: p - 1 = q * 2^s with q odd.
  TBigInt q;
  mpz_sub_ui(q.raw(), p.raw(), 1);
  // The number of trailing zero bits of p - 1 is s. For p = 13, 12 is 1100 in binary, so s = 2 and
  // q = 3.
  mp_bitcnt_t s = mpz_scan1(q.raw(), 0);
  mpz_fdiv_q_2exp(q.raw(), q.raw(), s);
  TBigInt z;
  // Searches upward for a non-residue. Half of the nonzero values modulo an odd prime are
  // non-residues, so a small one normally turns up quickly.
  mpz_set_ui(z.raw(), 2);
  while (mpz_legendre(z.raw(), p.raw()) != -1) mpz_add_ui(z.raw(), z.raw(), 1);
  TBigInt c, r, t, b;
  mpz_powm(c.raw(), z.raw(), q.raw(), p.raw());
  mpz_add_ui(e.raw(), q.raw(), 1);
  mpz_fdiv_q_2exp(e.raw(), e.raw(), 1);
  mpz_powm(r.raw(), x.raw(), e.raw(), p.raw());
  mpz_powm(t.raw(), x.raw(), q.raw(), p.raw());
  mp_bitcnt_t m = s;
  // Each round keeps r^2 = x * t modulo p, so r is the root once t is 1. With p = 13 and x = 10
  // the start is c = 8, r = 9, t = 12; one round with b = 8 gives t = 1 and r = 72 modulo 13 = 7,
  // and 49 modulo 13 is 10.
  while (mpz_cmp_ui(t.raw(), 1) != 0) {
    // Least i with t^(2^i) = 1; exists because x is a residue.
    mp_bitcnt_t i = 0;
    TBigInt t2(t);
    while (mpz_cmp_ui(t2.raw(), 1) != 0) {
      mpz_mul(t2.raw(), t2.raw(), t2.raw());
      mpz_mod(t2.raw(), t2.raw(), p.raw());
      ++i;
    }
    mpz_set(b.raw(), c.raw());
    // Raises b to c^(2^(m-i-1)). i is below m here, so the unsigned difference m - i is at least 1
    // and cannot wrap.
    for (mp_bitcnt_t j = 0; j + 1 < m - i; ++j) {
      mpz_mul(b.raw(), b.raw(), b.raw());
      mpz_mod(b.raw(), b.raw(), p.raw());
    }
    // m gets strictly smaller each round, which is what makes the loop end.
    m = i;
    mpz_mul(c.raw(), b.raw(), b.raw());
    mpz_mod(c.raw(), c.raw(), p.raw());
    mpz_mul(t.raw(), t.raw(), c.raw());
    mpz_mod(t.raw(), t.raw(), p.raw());
    mpz_mul(r.raw(), r.raw(), b.raw());
    mpz_mod(r.raw(), r.raw(), p.raw());
  }
  mpz_swap(a.raw(), r.raw());
  return true;
}

void IGcd(TBigInt& a, const TBigInt& b) {
  mpz_gcd(a.raw(), a.raw(), b.raw());
}

// mpz_sizeinbase reports 1 for zero, so zero is handled apart to give 0 bits. Negative values are
// measured by magnitude.
std::size_t IBitSize(const TBigInt& a) {
  return mpz_sgn(a.raw()) == 0 ? 0 : mpz_sizeinbase(a.raw(), 2);
}
bool IBitTest(const TBigInt& a, std::size_t bit) {
  // Bits of the magnitude, whatever the sign (mpz_tstbit reads two's complement).
  if (bit >= IBitSize(a)) return false;
  std::size_t limbBits = sizeof(mp_limb_t) * 8;
  mp_limb_t limb = mpz_getlimbn(a.raw(), static_cast<mp_size_t>(bit / limbBits));
  return ((limb >> (bit % limbBits)) & 1) != 0;
}
// mpz_setbit uses two's complement for negative values, so the sign is taken off first: setting
// bit 1 of -5 gives -7.
void IBitSet(TBigInt& a, std::size_t bit) {
  if (mpz_sgn(a.raw()) >= 0) {
    mpz_setbit(a.raw(), bit);
    return;
  }
  mpz_neg(a.raw(), a.raw());
  mpz_setbit(a.raw(), bit);
  mpz_neg(a.raw(), a.raw());
}
// Keeps the low bits of the magnitude and puts the sign back: -300 cut to 8 bits becomes -44.
void ICut(TBigInt& a, std::size_t bits) {
  int sign = mpz_sgn(a.raw());
  mpz_abs(a.raw(), a.raw());
  mpz_fdiv_r_2exp(a.raw(), a.raw(), bits);
  if (sign < 0) mpz_neg(a.raw(), a.raw());
}
std::size_t IDigitCount(const TBigInt& a) {
  return (IBitSize(a) + 31) / 32;
}
// Digits are 32 bits wide whatever the limb size. With 64-bit limbs, digit 3 is the upper half of
// limb 1. An index past the top reads as 0.
uint32_t IDigitGet(const TBigInt& a, std::size_t index) {
  constexpr std::size_t perLimb = sizeof(mp_limb_t) / sizeof(uint32_t);
  std::size_t limbIndex = index / perLimb;
  if (limbIndex >= mpz_size(a.raw())) return 0;
  mp_limb_t limb = mpz_getlimbn(a.raw(), static_cast<mp_size_t>(limbIndex));
  return static_cast<uint32_t>(limb >> (32 * (index % perLimb)));
}
// Works on the magnitude and restores the sign. An index past the top reads an old digit of 0, so
// the value simply grows to hold the new one.
void IDigitSet(TBigInt& a, std::size_t index, uint32_t digit) {
  int sign = mpz_sgn(a.raw());
  mpz_abs(a.raw(), a.raw());
  // Replace the 32 bits at the digit's place: subtract the old digit, add the new one.
  TBigInt part;
  mpz_set_ui(part.raw(), IDigitGet(a, index));
  mpz_mul_2exp(part.raw(), part.raw(), 32 * index);
  mpz_sub(a.raw(), a.raw(), part.raw());
  mpz_set_ui(part.raw(), digit);
  mpz_mul_2exp(part.raw(), part.raw(), 32 * index);
  mpz_add(a.raw(), a.raw(), part.raw());
  if (sign < 0) mpz_neg(a.raw(), a.raw());
}
void ISetSize(TBigInt& a, std::size_t digits) {
  ICut(a, 32 * digits);
}
void INormalize(TBigInt&) {
  // GMP keeps values normalised; digits above the top one read as zero.
}

// Written straight into the limbs: signing reads every nonce and signature this way, and the
// general import takes a byte at a time.
void ILoadFromBuf(TBigInt& a, std::span<const uint8_t> littleEndian) {
  constexpr std::size_t limbBytes = sizeof(mp_limb_t);
  // Rounds up to whole limbs: 9 bytes need two 64-bit limbs, and the missing high bytes of the
  // last one stay zero.
  const std::size_t n = (littleEndian.size() + limbBytes - 1) / limbBytes;
  if (n == 0) {
    mpz_set_ui(a.raw(), 0);
    return;
  }
  mp_limb_t* d = mpz_limbs_write(a.raw(), static_cast<mp_size_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    mp_limb_t v = 0;
    for (std::size_t b = 0; b < limbBytes && i * limbBytes + b < littleEndian.size(); ++b)
      v |= static_cast<mp_limb_t>(littleEndian[i * limbBytes + b]) << (8 * b);
    d[i] = v;
  }
  // Zero bytes at the end of the input can leave zero top limbs, which are dropped here. The
  // positive size passed makes the result non-negative.
  mpz_limbs_finish(a.raw(), static_cast<mp_size_t>(n));
}
void ILoadFromBufBE(TBigInt& a, std::span<const uint8_t> bigEndian) {
  mpz_import(a.raw(), bigEndian.size(), 1, 1, 0, 0, bigEndian.data());
}
// Writes the magnitude, least significant byte first, in the fewest bytes: 256 gives 00 01 and
// zero gives an empty vector. The sign is lost.
std::vector<uint8_t> IStoreToBuf(const TBigInt& a) {
  std::size_t n = (IBitSize(a) + 7) / 8;
  std::vector<uint8_t> out(n);
  if (n != 0) mpz_export(out.data(), nullptr, -1, 1, 0, 0, a.raw());
  return out;
}
// Fills out exactly: missing high bytes become zero and bytes that do not fit are dropped without
// notice. 0x0102 gives 02 in one byte and 02 01 00 in three.
void IStoreLowBytes(const TBigInt& a, std::span<uint8_t> out) {
  constexpr std::size_t limbBytes = sizeof(mp_limb_t);
  const std::size_t n = mpz_size(a.raw());
  const mp_limb_t* d = mpz_limbs_read(a.raw());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i / limbBytes < n ? static_cast<uint8_t>(d[i / limbBytes] >> (8 * (i % limbBytes)))
                               : uint8_t{0};
}
// Right-aligns the magnitude behind leading zeros: 0x0102 in four bytes is 00 00 01 02. If it does
// not fit, out is left untouched.
bool IStoreToBufBE(const TBigInt& a, std::span<uint8_t> out) {
  std::size_t n = (IBitSize(a) + 7) / 8;
  if (n > out.size()) return false;
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (n != 0) mpz_export(out.data() + (out.size() - n), nullptr, 1, 1, 0, 0, a.raw());
  return true;
}

// The format is sign, 16#, digits, #: 255 gives +16#FF# and zero gives +16#0#. ISetStr reads this
// form back.
std::string IStr(const TBigInt& a) {
  std::string text(mpz_sgn(a.raw()) < 0 ? "-16#" : "+16#");
  if (IBitSize(a) == 0) {
    text.push_back('0');
  } else {
    TBigInt magnitude(a);
    mpz_abs(magnitude.raw(), magnitude.raw());
    // Two extra characters, as mpz_get_str asks for, leave room for a sign and the terminating
    // zero.
    std::vector<char> digits(mpz_sizeinbase(magnitude.raw(), 16) + 2);
    mpz_get_str(digits.data(), -16, magnitude.raw());
    text.append(digits.data());
  }
  text.push_back('#');
  return text;
}

// The leading sign is optional and hex digits may be in either case. The number is built in a
// separate value, so a keeps its old one if the text is rejected.
void ISetStr(TBigInt& a, const std::string& text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (text.compare(pos, 3, "16#") != 0) throw nxexception("Invalid number text");
  pos += 3;
  // Requires at least one digit before the closing mark, so 16## is refused.
  if (text.size() < pos + 2 || text.back() != '#') throw nxexception("Invalid number text");
  std::string digits = text.substr(pos, text.size() - 1 - pos);
  // mpz_set_str itself would accept white space and a minus sign inside the digits, so each
  // character is checked first.
  for (char c : digits) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) throw nxexception("Invalid number text");
  }
  TBigInt value;
  if (mpz_set_str(value.raw(), digits.c_str(), 16) != 0) throw nxexception("Invalid number text");
  if (negative) mpz_neg(value.raw(), value.raw());
  mpz_swap(a.raw(), value.raw());
}

// --- per-thread pool of temporaries ---------------------------------------------------------

namespace {

struct ThreadPool {
  // Calls to NXStackInit on this thread not yet matched by NXStackFree.
  int registrations = 0;
  std::deque<TBigInt> slots;  // deque: handed-out references stay valid as the pool grows
  // Slots below depth are lent out; those from depth upward are kept with their memory for the
  // next use.
  std::size_t depth = 0;
  ~ThreadPool();
};

thread_local ThreadPool pool;
// Trivially destructible, so still readable after the pool's destructor has run: the library's
// stop step unregisters the loading thread at exit, after thread-local objects are gone.
thread_local bool poolGone = false;

ThreadPool::~ThreadPool() {
  depth = 0;
  poolGone = true;
}

TBigInt& take() {
  if (poolGone) throw nxexception("Thread pool released");
  // A new slot is made only when all existing ones are lent out, so the pool settles at the
  // deepest use so far.
  if (pool.depth == pool.slots.size()) pool.slots.emplace_back();
  TBigInt& t = pool.slots[pool.depth++];
  mpz_set_ui(t.raw(), 0);
  return t;
}

}  // namespace

TStackMark IStackMark() {
  return poolGone ? 0 : pool.depth;
}

// The mark is read before anything is taken, so restoring to it gives back this push as well. The
// pointer must not be used after that.
TStackMark IStackPush1(PBigInt& a) {
  TStackMark mark = pool.depth;
  a = &take();
  return mark;
}
TStackMark IStackPush2(PBigInt& a, PBigInt& b) {
  TStackMark mark = pool.depth;
  a = &take();
  b = &take();
  return mark;
}
TStackMark IStackPush3(PBigInt& a, PBigInt& b, PBigInt& c) {
  TStackMark mark = pool.depth;
  a = &take();
  b = &take();
  c = &take();
  return mark;
}

// Marks must be restored in reverse order, as an outer mark also returns everything pushed later.
// With depth 7 and mark 4, slots 6, 5 and 4 are wiped; a mark at or above the depth changes
// nothing.
void IStackRestore(TStackMark mark) noexcept {
  if (poolGone) return;
  // Temporaries may have held secrets: wipe what is given back.
  while (pool.depth > mark) pool.slots[--pool.depth].wipe();
}

TBigInt& NXStackScope::push() {
  return take();
}

void NXStackInit() {
  if (!poolGone) ++pool.registrations;
}

void NXStackFree() noexcept {
  // A call without a matching NXStackInit is ignored, which keeps the count from going below zero.
  if (poolGone || pool.registrations == 0) return;
  if (--pool.registrations == 0) {
    // Brings depth back to 0 before the slots go; otherwise it would point past the end of an
    // empty pool. Temporaries still lent out on this thread become invalid here.
    IStackRestore(0);
    pool.slots.clear();
  }
}

bool NXThreadRegistered() {
  return !poolGone && pool.registrations > 0;
}

}  // namespace pkit
