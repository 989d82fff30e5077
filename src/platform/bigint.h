#pragma once
// Multiprecision integers with the semantics of the NX operations the rest of the code is
// written against, over GMP. The value is signed; digits are 32-bit views of the magnitude,
// least significant first, independent of GMP's own limb size.
//
// Operations follow the NX shape: the first argument is the target, so IAdd(a, b) is a := a + b
// and the three-operand forms (IMul3, ISub3, ...) are a := b op c.
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pkit {

class nxexception : public std::runtime_error {
 public:
  explicit nxexception(const char* message) : std::runtime_error(message) {}
};

class TBigInt {
 public:
  TBigInt() { mpz_init(v_); }
  TBigInt(const TBigInt& other) { mpz_init_set(v_, other.v_); }
  TBigInt(TBigInt&& other) noexcept {
    mpz_init(v_);
    mpz_swap(v_, other.v_);
  }
  TBigInt& operator=(const TBigInt& other) {
    if (this != &other) mpz_set(v_, other.v_);
    return *this;
  }
  TBigInt& operator=(TBigInt&& other) noexcept {
    mpz_swap(v_, other.v_);
    return *this;
  }
  // Values may be private keys: the limbs are wiped before they are released.
  ~TBigInt();

  mpz_ptr raw() noexcept { return v_; }
  mpz_srcptr raw() const noexcept { return v_; }
  // Sets to zero and wipes the storage that held the old value.
  void wipe() noexcept;

 private:
  mpz_t v_;
};

using PBigInt = TBigInt*;
using BigIntOwner = std::unique_ptr<TBigInt>;

// Allocation: a freshly allocated integer is zero.
BigIntOwner IAlloc();
void IFree(BigIntOwner& a) noexcept;
std::vector<TBigInt> IAllocArray(std::size_t count);
void IFreeArray(std::vector<TBigInt>& a) noexcept;

// Assignment.
void IAssign(TBigInt& a, const TBigInt& b);
void ISetUI32(TBigInt& a, uint32_t v);
void ISetSI32(TBigInt& a, int32_t v);
void ISetZero(TBigInt& a);
void ISetOne(TBigInt& a);
void INeg(TBigInt& a);
void IAbs(TBigInt& a);

// Comparison: -1, 0 or 1.
int ICompare(const TBigInt& a, const TBigInt& b);
int ICompareUI32(const TBigInt& a, uint32_t v);
int ICompareSI32(const TBigInt& a, int32_t v);
int ISign(const TBigInt& a);
bool IIsZero(const TBigInt& a);
bool IIsOne(const TBigInt& a);
bool IIsOdd(const TBigInt& a);
bool IIsEven(const TBigInt& a);

// Arithmetic.
void IAdd(TBigInt& a, const TBigInt& b);                     // a := a + b
void IAdd3(TBigInt& a, const TBigInt& b, const TBigInt& c);  // a := b + c
void IAddUI32(TBigInt& a, uint32_t v);
void IAddSI32(TBigInt& a, int32_t v);
void ISub(TBigInt& a, const TBigInt& b);                     // a := a - b
void ISub3(TBigInt& a, const TBigInt& b, const TBigInt& c);  // a := b - c
void ISubUI32(TBigInt& a, uint32_t v);
void ISubSI32(TBigInt& a, int32_t v);
void IMul(TBigInt& a, const TBigInt& b);                     // a := a * b
void IMul3(TBigInt& a, const TBigInt& b, const TBigInt& c);  // a := b * c
void IMulUI32(TBigInt& a, uint32_t v);
void IAddMul(TBigInt& a, const TBigInt& b, const TBigInt& c);  // a := a + b * c
void ISqr(TBigInt& a);                                         // a := a^2
void ISqr2(TBigInt& a, const TBigInt& b);                      // a := b^2
void IDiv2(TBigInt& a);                                        // a := floor(a / 2)
// a := a div b, rest := a mod b (truncating, rest with a's sign); b must not be zero.
void IDivMod(TBigInt& a, const TBigInt& b, TBigInt& rest);
void IShl(TBigInt& a, std::size_t bits);
void IShr(TBigInt& a, std::size_t bits);  // magnitude shift, sign kept
void IAnd(TBigInt& a, const TBigInt& b);  // a := a & b (two's complement)
int32_t IAsSI32(const TBigInt& a);        // low 32 bits of the two's complement
uint32_t IAsUI32(const TBigInt& a);       // low 32 bits of the magnitude

// Modular arithmetic. The modulus must be non-zero; the result carries the modulus's sign
// (so it lies in [0, n) for positive n).
void IMod(TBigInt& a, const TBigInt& n);
uint32_t IModUI32(const TBigInt& a, uint32_t n);
// a := a^-1 mod n; false (a unchanged) when no inverse exists.
[[nodiscard]] bool IInvMod(TBigInt& a, const TBigInt& n);
// a := b1^e1 * b2^e2 mod m for e1, e2 >= 0 and m >= 1, result in [0, m): one chain of squarings
// for both powers (interleaved sliding windows). Variable time: for public exponents only
// (signature verification).
void IPowMod2(TBigInt& a, const TBigInt& b1, const TBigInt& e1, const TBigInt& b2,
              const TBigInt& e2, const TBigInt& m);
// a := a^e mod m for e >= 0 and m >= 1, result in [0, m).
void IPowMod(TBigInt& a, const TBigInt& e, const TBigInt& m);
// The same on secrets (private keys, nonces, private exponents), through GMP's side-channel
// silent functions: the time and memory accesses depend on the size of the modulus alone, for
// operands no longer than it (negative or longer ones are first reduced in variable time).
void IMulModSec(TBigInt& a, const TBigInt& b, const TBigInt& n);  // a := a * b mod n
void IAddModSec(TBigInt& a, const TBigInt& b, const TBigInt& n);  // a := a + b mod n
// a := a * b + c mod n, with one reduction (signatures' s = d r + e).
void IMulAddModSec(TBigInt& a, const TBigInt& b, const TBigInt& c, const TBigInt& n);
// a := a^e mod m for odd m >= 1 and e >= 0; an even modulus raises nxexception. The time also
// depends on the number of limbs of e, as in GMP's form. Moduli of 1281 to 4158 bits take the
// 52-bit multiply-add form (bigint_ifma.h) where the CPU has it, with the same guarantees.
void IPowModSec(TBigInt& a, const TBigInt& e, const TBigInt& m);
// a := a^-1 mod n for odd n > 1; false (a unchanged) when no inverse exists; an even modulus
// raises nxexception.
bool IInvModSec(TBigInt& a, const TBigInt& n);
// Jacobi symbol (a / p) for odd positive p: -1, 0 or 1.
int IJacobi(const TBigInt& a, const TBigInt& p);
// Replaces a by a square root of it modulo the odd prime p (result in [0, p)); false, and a
// unchanged, when a is not a quadratic residue.
[[nodiscard]] bool ISqrtMod(TBigInt& a, const TBigInt& p);
void IGcd(TBigInt& a, const TBigInt& b);

// Bits and digits (of the magnitude).
std::size_t IBitSize(const TBigInt& a);  // 0 for zero
bool IBitTest(const TBigInt& a, std::size_t bit);
void IBitSet(TBigInt& a, std::size_t bit);
void ICut(TBigInt& a, std::size_t bits);                  // keep the low bits
std::size_t IDigitCount(const TBigInt& a);                // 32-bit digits, 0 for zero
uint32_t IDigitGet(const TBigInt& a, std::size_t index);  // 0 above the top digit
void IDigitSet(TBigInt& a, std::size_t index, uint32_t digit);
void ISetSize(TBigInt& a, std::size_t digits);  // drop digits at index >= digits
void INormalize(TBigInt& a);

// Unsigned little-endian and big-endian byte forms of the magnitude.
void ILoadFromBuf(TBigInt& a, std::span<const uint8_t> littleEndian);
void ILoadFromBufBE(TBigInt& a, std::span<const uint8_t> bigEndian);
std::vector<uint8_t> IStoreToBuf(const TBigInt& a);  // little-endian, minimal, {} for 0
// The low out.size() little-endian bytes of |a|, zeros above its length.
void IStoreLowBytes(const TBigInt& a, std::span<uint8_t> out);
// Big-endian magnitude padded with zeros to size bytes; false when it does not fit.
[[nodiscard]] bool IStoreToBufBE(const TBigInt& a, std::span<uint8_t> out);

// Text: sign, "16#", upper-case hexadecimal digits, "#" ("+16#FF#", "-16#FF#", "+16#0#").
std::string IStr(const TBigInt& a);
// Accepts an optional sign, "16#", at least one hexadecimal digit and "#"; anything else
// raises nxexception and leaves a unchanged.
void ISetStr(TBigInt& a, const std::string& text);

// Per-thread pool of temporaries handed out against a mark. A mark is the pool depth when it
// was taken; restoring to it zeroes and gives back every temporary taken since.
using TStackMark = std::size_t;
TStackMark IStackMark();
TStackMark IStackPush1(PBigInt& a);
TStackMark IStackPush2(PBigInt& a, PBigInt& b);
TStackMark IStackPush3(PBigInt& a, PBigInt& b, PBigInt& c);
void IStackRestore(TStackMark mark) noexcept;

// Thread registration: every exported function registers its thread on entry and unregisters
// it on return. Registrations nest; the last NXStackFree releases the thread's pool.
void NXStackInit();
void NXStackFree() noexcept;
bool NXThreadRegistered();

// RAII forms of the two pairs above.
class NXThreadGuard {
 public:
  NXThreadGuard() { NXStackInit(); }
  ~NXThreadGuard() { NXStackFree(); }
  NXThreadGuard(const NXThreadGuard&) = delete;
  NXThreadGuard& operator=(const NXThreadGuard&) = delete;
};

class NXStackScope {
 public:
  NXStackScope() : mark_(IStackMark()) {}
  ~NXStackScope() { IStackRestore(mark_); }
  NXStackScope(const NXStackScope&) = delete;
  NXStackScope& operator=(const NXStackScope&) = delete;
  TBigInt& push();

 private:
  TStackMark mark_;
};

}  // namespace pkit
