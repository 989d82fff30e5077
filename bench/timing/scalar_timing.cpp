// A dudect-style timing probe (not a test: its verdict depends on the machine and its load).
// Two classes of secret scalars, a fixed one of low weight and fresh random ones, are fed in
// random order to the same operation; Welch's t over the two sets of timings says whether the
// operation's time tells them apart. |t| above about 5 is a leak; below it, none was seen.
//
//   scalar_timing [--runs N] [--curves 0,6,9] [--ops mul,ladder,sign,keygen]
//
// mul:    k P for the base point (the nonce of a signature)
// ladder: k Q for another point
// sign:   one signature draw, r from the nonce's point and s = e + d r mod n, with the nonce and
//         the private key both from the class
// keygen: the key pair's point and the key-pair check on it (d from the class)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"

namespace {

using namespace pkit;

struct Welch {
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  void add(int cls, double x) {
    n[cls] += 1;
    const double d = x - mean[cls];
    mean[cls] += d / n[cls];
    m2[cls] += d * (x - mean[cls]);
  }
  double t() const {
    if (n[0] < 2 || n[1] < 2) return 0;
    const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
    return se == 0 ? 0 : (mean[0] - mean[1]) / se;
  }
};

std::vector<int> parseList(const std::string& s) {
  std::vector<int> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

std::vector<std::string> parseWords(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

TBigInt randomScalar(std::size_t bits, std::mt19937_64& rng) {
  std::vector<uint8_t> b((bits + 7) / 8);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  TBigInt k;
  ILoadFromBuf(k, b);
  ICut(k, bits);
  if (IIsZero(k)) ISetUI32(k, 1);
  return k;
}

double measure(const TECurvebin& c, const std::string& op, const TECpointbin& q, const TBigInt& k,
               const std::vector<uint8_t>& digest, std::vector<uint8_t>& sig) {
  const auto start = std::chrono::steady_clock::now();
  if (op == "mul") {
    volatile uint32_t sink = ecMulSecret(c, c.BasePoint, k).x[0];
    (void)sink;
  } else if (op == "ladder") {
    volatile uint32_t sink = ecMulSecret(c, q, k).x[0];
    (void)sink;
  } else if (op == "sign") {
    const TECpointbin rp = ecMulSecret(c, c.BasePoint, k);
    volatile int32_t sink = dstuSignPresigned(c, digest, k, sig, k, rp.x, 0);
    (void)sink;
  } else {
    TECpointbin r = ecMulSecret(c, c.BasePoint, k);
    r.y = gf2Add(c.ecgf, r.x, r.y);
    volatile bool sink = checkKeyPair(c, k, r);
    (void)sink;
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 100000;
  std::vector<int> curves = {0, 6, 9};
  std::vector<std::string> ops = {"mul", "ladder", "sign", "keygen"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--curves") == 0) curves = parseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--ops") == 0) ops = parseWords(argv[i + 1]);
  }
  if (!dstuTablesStart()) {
    std::fprintf(stderr, "DSTU tables did not start\n");
    return 1;
  }
  std::printf("%-6s %-7s %8s %10s %10s %9s %9s\n", "curve", "op", "runs", "mean0 ns", "mean1 ns",
              "t", "t(crop)");
  for (int index : curves) {
    TECurvebin c;
    if (!dstuCurveFromIndex(index, c)) continue;
    const std::size_t bits = IBitSize(*c.EcOrder) - 1;
    std::mt19937_64 rng(static_cast<uint64_t>(index) * 7919 + 1);
    TBigInt fixed;  // low weight: 2^(bits - 1) + 1
    IBitSet(fixed, bits - 1);
    IBitSet(fixed, 0);
    const TECpointbin q = ecMul(c, c.BasePoint, randomScalar(bits, rng));
    const std::vector<uint8_t> digest(32, 0x5a);
    std::vector<uint8_t> sig;
    for (const std::string& op : ops) {
      // Inputs first, so the timed region does the same work for both classes.
      std::vector<int> cls(static_cast<std::size_t>(runs));
      std::vector<TBigInt> ks(static_cast<std::size_t>(runs));
      for (long i = 0; i < runs; ++i) {
        cls[i] = static_cast<int>(rng() & 1);
        // Both classes are drawn the same way, so their storage is laid out alike.
        ks[i] = randomScalar(bits, rng);
        if (cls[i] == 0) IAssign(ks[i], fixed);
      }
      for (int w = 0; w < 200; ++w) measure(c, op, q, ks[w % runs], digest, sig);  // warm-up
      std::vector<double> times(static_cast<std::size_t>(runs));
      for (long i = 0; i < runs; ++i) times[i] = measure(c, op, q, ks[i], digest, sig);
      // Cropped: only the timings below the 90th percentile, which drops interrupts and
      // migrations that have nothing to do with the scalar.
      std::vector<double> sorted = times;
      std::nth_element(sorted.begin(), sorted.begin() + runs * 9 / 10, sorted.end());
      const double limit = sorted[static_cast<std::size_t>(runs * 9 / 10)];
      Welch all, crop;
      for (long i = 0; i < runs; ++i) {
        all.add(cls[i], times[i]);
        if (times[i] < limit) crop.add(cls[i], times[i]);
      }
      std::printf("%-6d %-7s %8ld %10.0f %10.0f %9.2f %9.2f\n", index, op.c_str(), runs,
                  all.mean[0], all.mean[1], all.t(), crop.t());
      std::fflush(stdout);
    }
  }
  return 0;
}
