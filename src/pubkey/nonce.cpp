#include "pubkey/nonce.h"

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "digest/random.h"
#include "platform/wipe.h"

namespace pkit {
namespace {

static_assert(GMP_NAIL_BITS == 0, "limbs are whole machine words");
using Limb = mp_limb_t;
constexpr std::size_t kLimbBits = GMP_NUMB_BITS;

// Limbs that may hold a secret, wiped when released.
class WipedLimbs {
 public:
  explicit WipedLimbs(std::size_t n) : v_(std::max<std::size_t>(n, 1), 0) {}
  ~WipedLimbs() { secureWipe(v_); }
  WipedLimbs(const WipedLimbs&) = delete;
  WipedLimbs& operator=(const WipedLimbs&) = delete;
  Limb* data() noexcept { return v_.data(); }
  const Limb* data() const noexcept { return v_.data(); }
  std::size_t size() const noexcept { return v_.size(); }

 private:
  std::vector<Limb> v_;
};

std::size_t limbsFor(std::size_t bits) {
  return (bits + kLimbBits - 1) / kLimbBits;
}

// One draw of bits random bits into out (its limbs above them zero): (bits + 7) div 8 bytes
// read little-endian and cut to bits, the reading of randomBigInt.
void drawBits(std::size_t bits, SecureBytes& bytes, WipedLimbs& out) {
  getRandomBytes(bytes.span());
  std::fill(out.data(), out.data() + out.size(), Limb{0});
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out.data()[i / sizeof(Limb)] |= Limb{bytes[i]} << (8 * (i % sizeof(Limb)));
  secureWipe(bytes.span());
  if (bits % kLimbBits != 0) out.data()[bits / kLimbBits] &= (Limb{1} << (bits % kLimbBits)) - 1;
}

// All ones when the top bit of x is set, else 0.
Limb maskOfTopBit(Limb x) {
  return Limb{0} - (x >> (kLimbBits - 1));
}

// All ones when a < b, else 0: the borrow out of a - b over count limbs, each step's borrow
// taken from the bits (Hacker's Delight 2-13), so no comparison can become a branch.
Limb lessMask(const Limb* a, const Limb* b, std::size_t count) {
  Limb borrow = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Limb d = a[i] - b[i] - borrow;
    borrow = ((~a[i] & b[i]) | (~(a[i] ^ b[i]) & d)) >> (kLimbBits - 1);
  }
  return Limb{0} - borrow;
}

// All ones when every limb is zero, else 0.
Limb zeroMask(const Limb* a, std::size_t count) {
  Limb any = 0;
  for (std::size_t i = 0; i < count; ++i) any |= a[i];
  return ~maskOfTopBit(any | (Limb{0} - any));
}

void storeLimbs(TBigInt& a, const Limb* in, std::size_t count) {
  const auto n = static_cast<mp_size_t>(count);
  Limb* d = mpz_limbs_write(a.raw(), n);
  std::copy(in, in + count, d);
  mpz_limbs_finish(a.raw(), n);
}

}  // namespace

bool drawNonce(TBigInt& k, const TBigInt& n) {
  ISetZero(k);
  if (ICompareUI32(n, 2) < 0) return false;
  const std::size_t bits = IBitSize(n);
  const std::size_t count = limbsFor(bits);  // the limbs of n itself
  const Limb* nl = mpz_limbs_read(n.raw());
  SecureBytes bytes((bits + 7) / 8);
  WipedLimbs c(count);
  for (int draw = 0; draw < kMaxNonceDraws; ++draw) {
    drawBits(bits, bytes, c);
    const Limb keep = lessMask(c.data(), nl, count) & ~zeroMask(c.data(), count);
    if (keep != 0) {
      storeLimbs(k, c.data(), count);
      return true;
    }
  }
  return false;
}

bool drawWideNonce(TBigInt& k, TBigInt& kq, std::size_t bits, const TBigInt& q) {
  ISetZero(k);
  ISetZero(kq);
  if (ISign(q) <= 0 || bits == 0) return false;
  const auto qn = static_cast<mp_size_t>(mpz_size(q.raw()));
  const std::size_t count = std::max(limbsFor(bits), static_cast<std::size_t>(qn));
  SecureBytes bytes((bits + 7) / 8);
  WipedLimbs c(count), rest(count),
      scratch(static_cast<std::size_t>(mpn_sec_div_r_itch(static_cast<mp_size_t>(count), qn)));
  for (int draw = 0; draw < kMaxNonceDraws; ++draw) {
    drawBits(bits, bytes, c);
    std::copy(c.data(), c.data() + count, rest.data());
    mpn_sec_div_r(rest.data(), static_cast<mp_size_t>(count), mpz_limbs_read(q.raw()), qn,
                  scratch.data());
    // A residue of 0 would put the key itself into s.
    if (zeroMask(rest.data(), static_cast<std::size_t>(qn)) == 0) {
      storeLimbs(k, c.data(), count);
      storeLimbs(kq, rest.data(), static_cast<std::size_t>(qn));
      return true;
    }
  }
  return false;
}

}  // namespace pkit
