// A dudect-style timing probe for RSA signing by CRT (not a test: its verdict depends on the
// machine and its load). Two classes of inputs go in random order through the same private
// operation, RsaCrtKey::sign; Welch's t over the two sets of timings says whether its time
// tells them apart. |t| above about 5 is a leak; below it, none was seen.
//
//   rsa_timing [--runs N] [--bits 2048,3072] [--classes message,key] [--kernel best|mulx|portable]
//
// message: one key; a fixed x = 2 against fresh random x below n
// key:     one PKCS#1 block; a fixed key against random keys of the same size. Each class
//          draws from its own pool of 32 key objects (32 copies of the fixed key, 32 random
//          keys), so that both find their key in the caches equally often.
// N is the number of measurements per class. Built on the test-seam libraries so that the
// kernel can be chosen (best: IFMA where present, else MULX rows, else portable rows).
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "probe_args.h"
#include "pubkey/rsa_montgomery.h"
#include "welch.h"

namespace {

using namespace pkit;

using timing::parseWords;
using timing::Welch;

// The integers of a key with e = 65537 from two random primes of bits / 2 bits each (variable
// time: the probe makes its keys before it measures anything).
struct KeyParts {
  TBigInt n, e, d, p, q, dP, dQ, qInv;
};

KeyParts makeKey(unsigned bits, gmp_randstate_t rs) {
  KeyParts k;
  TBigInt pm1, qm1, l, g;
  ISetUI32(k.e, 65537);
  auto prime = [&](TBigInt& v) {
    do {
      mpz_urandomb(v.raw(), rs, bits / 2);
      mpz_setbit(v.raw(), bits / 2 - 1);
      mpz_setbit(v.raw(), bits / 2 - 2);
      mpz_nextprime(v.raw(), v.raw());
      mpz_sub_ui(g.raw(), v.raw(), 1);
      mpz_gcd(g.raw(), g.raw(), k.e.raw());
    } while (IBitSize(v) != bits / 2 || !IIsOne(g));
  };
  do {
    prime(k.p);
    prime(k.q);
  } while (ICompare(k.p, k.q) == 0);
  if (ICompare(k.p, k.q) < 0) std::swap(k.p, k.q);
  IMul3(k.n, k.p, k.q);
  mpz_sub_ui(pm1.raw(), k.p.raw(), 1);
  mpz_sub_ui(qm1.raw(), k.q.raw(), 1);
  mpz_lcm(l.raw(), pm1.raw(), qm1.raw());
  mpz_invert(k.d.raw(), k.e.raw(), l.raw());
  mpz_mod(k.dP.raw(), k.d.raw(), pm1.raw());
  mpz_mod(k.dQ.raw(), k.d.raw(), qm1.raw());
  mpz_invert(k.qInv.raw(), k.q.raw(), k.p.raw());
  return k;
}

std::unique_ptr<RsaCrtKey> crtKey(const KeyParts& k) {
  auto key = RsaCrtKey::make(k.n, k.e, k.d, k.p, k.q, k.dP, k.dQ, k.qInv);
  if (!key) std::abort();
  return key;
}

std::vector<uint8_t> bytesOf(const TBigInt& v, std::size_t k) {
  std::vector<uint8_t> out(k);
  if (!IStoreToBufBE(v, out)) std::abort();
  return out;
}

double measure(const RsaCrtKey& key, const std::vector<uint8_t>& x, std::vector<uint8_t>& out) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = key.sign(x, out);
  const auto end = std::chrono::steady_clock::now();
  if (!ok) std::abort();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 200000;
  std::vector<std::string> sizes = {"2048"};
  std::vector<std::string> classes = {"message", "key"};
  std::string kernel = "best";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--bits") == 0) sizes = parseWords(argv[i + 1]);
    if (std::strcmp(argv[i], "--classes") == 0) classes = parseWords(argv[i + 1]);
    if (std::strcmp(argv[i], "--kernel") == 0) kernel = argv[i + 1];
  }
  using rsamont::testseam::Kernel;
  rsamont::testseam::useKernel(kernel == "portable" ? Kernel::kPortable
                               : kernel == "mulx"   ? Kernel::kMulx
                                                    : Kernel::kBest);
  std::printf("kernel %s (MULX %s, IFMA %s)\n", kernel.c_str(), rsaMulxAvailable() ? "yes" : "no",
              rsaIfmaAvailable() ? "yes" : "no");
  std::printf("%-6s %-8s %8s %11s %11s %9s %9s\n", "bits", "classes", "runs", "mean0 ns",
              "mean1 ns", "t", "t(crop)");
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, 20261229);
  std::mt19937_64 rng(4145);
  for (const std::string& size : sizes) {
    const auto bits = static_cast<unsigned>(std::atoi(size.c_str()));
    const std::size_t k = bits / 8;
    for (const std::string& what : classes) {
      const bool byKey = what == "key";
      // Keys: 32 objects of the fixed key, then (for the key classes) 32 random keys.
      constexpr std::size_t kPool = 32;
      const KeyParts fixedKey = makeKey(bits, rs);
      std::vector<std::unique_ptr<RsaCrtKey>> keys;
      for (std::size_t i = 0; i < kPool; ++i) keys.push_back(crtKey(fixedKey));
      if (byKey)
        for (std::size_t i = 0; i < kPool; ++i) keys.push_back(crtKey(makeKey(bits, rs)));
      // One PKCS#1-shaped block (00 01 FF ... 00, then 32 bytes) fits below every modulus.
      std::vector<uint8_t> block(k, 0xFF);
      block[0] = 0x00;
      block[1] = 0x01;
      block[k - 33] = 0x00;
      for (std::size_t i = k - 32; i < k; ++i) block[i] = static_cast<uint8_t>(rng());
      TBigInt two;
      ISetUI32(two, 2);
      const std::vector<uint8_t> fixedX = bytesOf(two, k);
      // Inputs first, so the timed region does the same work for both classes.
      std::vector<int> cls(static_cast<std::size_t>(2 * runs), 0);
      std::fill(cls.begin() + runs, cls.end(), 1);
      std::shuffle(cls.begin(), cls.end(), rng);
      std::vector<std::vector<uint8_t>> xs(byKey ? 1 : cls.size());
      std::vector<std::size_t> which(cls.size(), 0);
      for (std::size_t i = 0; i < cls.size(); ++i) {
        which[i] = rng() % kPool + (byKey && cls[i] == 1 ? kPool : 0);
        if (byKey) continue;
        if (cls[i] == 0) {
          xs[i] = fixedX;
        } else {
          TBigInt x;
          mpz_urandomm(x.raw(), rs, fixedKey.n.raw());
          xs[i] = bytesOf(x, k);
        }
      }
      if (byKey) xs[0] = block;
      // Each input is copied into one buffer before it is timed: read from where it was
      // stored, a class's inputs would bring their own cache misses into the timings.
      std::vector<uint8_t> x(k), out(k);
      auto timed = [&](std::size_t i) {
        const std::vector<uint8_t>& in = byKey ? xs[0] : xs[i];
        std::copy(in.begin(), in.end(), x.begin());
        return measure(*keys[which[i]], x, out);
      };
      for (std::size_t w = 0; w < 200; ++w) timed(w);  // warm-up
      std::vector<double> times(cls.size());
      for (std::size_t i = 0; i < cls.size(); ++i) times[i] = timed(i);
      // Cropped: only the timings below the 90th percentile, which drops interrupts and
      // migrations that have nothing to do with the input.
      std::vector<double> sorted = times;
      const std::size_t cut = sorted.size() * 9 / 10;
      std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(cut),
                       sorted.end());
      const double limit = sorted[cut];
      Welch all, crop;
      for (std::size_t i = 0; i < cls.size(); ++i) {
        all.add(cls[i], times[i]);
        if (times[i] < limit) crop.add(cls[i], times[i]);
      }
      std::printf("%-6u %-8s %8.0f/%-8.0f %10.0f %10.0f %9.2f %9.2f\n", bits, what.c_str(),
                  all.n[0], all.n[1], all.mean[0], all.mean[1], all.t(), crop.t());
      std::fflush(stdout);
    }
  }
  gmp_randclear(rs);
  return 0;
}
