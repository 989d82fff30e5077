/*
 * Checks ECDSA and GOST R 34.10-2001 signatures over prime curves against stored vectors and,
 * where they are installed, against OpenSSL and Bouncy Castle. Small helpers turn big integers and
 * points into DER keys and signatures, which the tests pass to the signature classes; update()
 * takes the message before sign() or verify() finishes it. Some tests call the integer-level
 * functions directly, because there the digest value and the nonce can be fixed. The tests also
 * pin the return codes and exception texts that callers see for bad keys, bad signatures and
 * objects used in the wrong role.
 */
#include "pubkey/ecdsa_prime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "platform/text.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/ecdsa_prime_internal.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pkcs8.h"
#include "pubkey/prime_test_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using prime_test::KernelChoice;
using prime_test::lengthPositions;
using test::Bytes;
using test::fromHex;

// Doubles as the identifier that the base signature class reports for such a key; the subclasses
// tested here report signature identifiers of their own.
constexpr const char* kEcPublicKeyOid = "1.2.840.10045.2.1";
constexpr const char* kP256Oid = "1.2.840.10045.3.1.7";

// Parses a vector file on first use and then serves it from the static map. The returned reference
// stays valid while other files are loaded, since std::map does not move its nodes and a filled
// list is not changed again. An unknown section throws, which fails the running test instead of
// letting it pass on empty data.
const test::Vector& vector(const std::string& file, const std::string& section) {
  static std::map<std::string, std::vector<test::Vector>> cache;
  auto& all = cache[file];
  if (all.empty()) all = test::VectorFile::blocks(file).all();
  for (const auto& v : all)
    if (v.section == section) return v;
  throw std::runtime_error("missing vector " + section);
}

const std::vector<test::Vector>& opensslKeys() {
  static const auto all = test::VectorFile::blocks("ecdsa_prime_openssl.txt").all();
  return all;
}

// Reads the hex fields of the vectors that are needed as numbers; fields needed as octets go
// through v.hex() instead.
TBigInt hexInt(const std::string& hex) {
  TBigInt v;
  der::hexToBigInt(hex, v);
  return v;
}

// Gives a big-endian number of a chosen width, so coordinates can be compared with vector octets
// or joined into a point. Size must hold the value: P-256 coordinates use 32. A failed store is
// recorded as a test failure, but the buffer is still returned.
Bytes be(const TBigInt& v, std::size_t size) {
  Bytes out(size);
  EXPECT_TRUE(IStoreToBufBE(v, out));
  return out;
}

// Encodes SEQUENCE { r, s } with as many octets as each value needs: 256 bits give (256 + 7) / 8 =
// 32, and 257 bits give 33. No range is checked, which lets tests build signatures with r = 0 or s
// = n.
Bytes derSignature(const TBigInt& r, const TBigInt& s) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(be(r, (IBitSize(r) + 7) / 8));
    b.addUnsignedInteger(be(s, (IBitSize(s) + 7) / 8));
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Builds the AlgorithmIdentifier for a named curve: the key type first, then the curve identifier
// as its parameters. Explicit parameters need the separate builder in the test for them.
Bytes algId(const std::string& alg, const std::string& curve) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(alg);
    b.addOid(curve);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Wraps a point, exactly as given, in a public key structure. The point is not checked, so the
// refusal tests can pass malformed ones. The builder reports the used length in count, and the
// buffer is cut to it before it is returned.
Bytes spkiOf(const std::string& alg, const std::string& curve, const Bytes& point) {
  std::vector<uint8_t> out;
  int32_t count = 0;
  buildPublicKeyInfo(algId(alg, curve), point, out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// Makes a private key container whose key octets are a bare INTEGER d, not a nested structure with
// a version and a public key. Like spkiOf it checks nothing, so d = 0 and d = n can be encoded as
// well.
Bytes pkiOf(const std::string& alg, const std::string& curve, const TBigInt& d) {
  der::DerBuilder key;
  key.addUnsignedInteger(be(d, (IBitSize(d) + 7) / 8));
  Bytes keyOctets;
  EXPECT_TRUE(key.finish(keyOctets));
  std::vector<uint8_t> out;
  int32_t count = 0;
  buildPrivateKeyInfo(algId(alg, curve), keyOctets, out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// Takes r and then s out of a DER signature. The ASSERT macros return from the function they stand
// in, which is why this one returns void and hands its results back by reference; after a failure
// the caller goes on with whatever r and s held.
void splitSignature(const Bytes& sig, TBigInt& r, TBigInt& s) {
  // An empty reader to start from; openSequence points it at the contents of the signature.
  der::DerReader seq(std::span<const uint8_t>{});
  ASSERT_TRUE(der::openSequence(sig, 0, seq));
  for (TBigInt* v : {&r, &s}) {
    der::DerElement e;
    ASSERT_TRUE(der::takeElement(seq, der::kTagInteger, e));
    // The decoder gets the whole element, tag and length included, and starts at its offset 0.
    ASSERT_EQ(der::decodeBigInteger(e.whole, *v, 0), 0);
  }
}

// Feeds the message and returns the verdict unchanged. In the tests below 0 means verified, 1 a
// signature that does not match, -1 one that cannot be read and -2 an object set up for signing.
// For r or s out of range ECDSA answers -1 and GOST R 34.10-2001 answers 1.
template <typename T>
int32_t verifyWith(T& verifier, const Bytes& msg, const Bytes& sig) {
  verifier.update(msg);
  return verifier.verify(sig);
}

// Sizes the buffer by the signer's upper bound, then trims it to what was written. sign() returns
// a count of bits, not octets: a result of 568 means a signature of 71 octets. The trim matters
// because the DER length varies with the values of r and s.
template <typename T>
Bytes signWith(T& signer, const Bytes& msg) {
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(msg);
  const int32_t bits = signer.sign(sig);
  EXPECT_GT(bits, 0);
  EXPECT_EQ(bits % 8, 0);
  // Without the max, a negative result would turn into a huge size_t and resize would throw,
  // hiding the failed expectation above.
  sig.resize(static_cast<std::size_t>(std::max(bits, 0) / 8));
  return sig;
}

// The SHA digests cannot be fed again after they are finished, so each check gets its own
// object.
template <typename T>
int32_t verifyOnce(const Bytes& spki, const Bytes& msg, const Bytes& sig) {
  T verifier(spki);
  return verifyWith(verifier, msg, sig);
}

// Counterpart of verifyOnce for signing: the signer and its digest live for one message only.
template <typename T>
Bytes signOnce(const Bytes& pki, const Bytes& msg) {
  T signer(FromPrivateKeyInfo{}, pki);
  return signWith(signer, msg);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The process id keeps test processes that run at the same time apart, since an unseeded rand()
// gives the same sequence in every run. The caller removes the directory.
std::filesystem::path scratchDir(const char* what) {
  const auto dir = std::filesystem::temp_directory_path() /
                   (std::string("pkit_") + what + "_" + std::to_string(::getpid()) + "_" +
                    std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  return dir;
}

// OpenSSL's verdict on an ECDSA signature, when OpenSSL is installed (a cross-check only: the
// committed OpenSSL signatures pin the other direction without it).
std::optional<bool> opensslVerifies(const char* digest, const Bytes& spki, const Bytes& msg,
                                    const Bytes& sig) {
  // An empty optional means that there is no verdict, so callers skip the comparison instead of
  // failing on machines without the tool.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) return std::nullopt;
  const auto dir = scratchDir("ecdsa");
  writeFile(dir / "pub.der", spki);
  writeFile(dir / "msg", msg);
  writeFile(dir / "sig", sig);
  // The verdict is the exit status, which is zero only when the signature verifies. A key or file
  // that the tool cannot read therefore counts as a failed verification too.
  const std::string cmd = std::string("openssl dgst -") + digest + " -verify " +
                          (dir / "pub.der").string() + " -keyform DER -signature " +
                          (dir / "sig").string() + " " + (dir / "msg").string() +
                          " >/dev/null 2>&1";
  const bool ok = std::system(cmd.c_str()) == 0;
  std::filesystem::remove_all(dir);
  return ok;
}

// Bouncy Castle's ECGOST3410Signer verdict on (r, s) for a P-256 key, when java and the jar are
// installed.
std::optional<bool> bouncyCastleVerifies(const Tgostpoint& Q, const Bytes& digest, const TBigInt& r,
                                         const TBigInt& s) {
  const char* jar = "/usr/share/java/bcprov.jar";
  if (std::system("command -v java >/dev/null 2>&1") != 0 || !std::filesystem::exists(jar))
    return std::nullopt;
  // The Java launcher is given a source file and compiles it in memory, so there is no build step
  // for the fixture. The script takes the digest, not the message, along with the point and the
  // signature values in hex.
  const std::string script = std::string(PKIT_TEST_DATA) + "/../../scripts/Gost2001Fixture.java";
  auto hex = [](const TBigInt& v) { return der::bigIntToHex(v); };
  const std::string cmd = "java -cp " + std::string(jar) + " " + script + " verify " + hex(Q.X) +
                          " " + hex(Q.Y) + " " + test::toHex(digest) + " " + hex(r) + " " + hex(s) +
                          " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  // fgets stores at most 15 characters here and keeps the line end, which is why the verdict is
  // compared as a prefix and not as a whole string.
  char line[16] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // No output at all, for instance when the script could not be compiled, counts as no verdict and
  // not as a rejection.
  if (!got) return std::nullopt;
  return std::string(line).rfind("OK", 0) == 0;
}

// ---- ECDSA against OpenSSL ----

// Runs its scope on the portable field multiplication when asked (the MULX kernel otherwise,
// where the CPU has it).

TEST(PrimeEcdsa, BothWaysWithOpenSslOnEveryTableCurve) {
  // Pins the size of the vector file, so that a truncated file cannot quietly shrink the coverage
  // of the loop below.
  ASSERT_EQ(opensslKeys().size(), 17u);  // the sixteen curves and an explicit P-256 key
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    // Must be a named object: a temporary would end at the semicolon and the rest of the loop body
    // would run without the chosen kernel.
    const KernelChoice kernel(portable);
    for (const auto& v : opensslKeys()) {
      SCOPED_TRACE(v.section);
      const Bytes msg = v.hex("Msg");
      TECDSAPrimesignaturesha256 verifier(v.hex("Spki"));
      EXPECT_EQ(verifier.outputDataLen(), 0);
      EXPECT_EQ(verifier.algorithmOID(), "1.2.840.10045.4.3.2");
      // The direction from OpenSSL to this library: a stored signature is verified, so this part
      // runs without the tool installed.
      EXPECT_EQ(verifyWith(verifier, msg, v.hex("Sig")), 0);
      using Sha256 = TECDSAPrimesignaturesha256;

      TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{}, v.hex("Key"));
      const std::size_t order = static_cast<std::size_t>(signer.btlen());
      // Two INTEGERs of the order's octet length plus 16 octets for DER overhead. A 256-bit order
      // gives 2 * 32 + 16 = 80, and a 521-bit one gives 2 * 66 + 16 = 148.
      EXPECT_EQ(signer.outputDataLen(), static_cast<int32_t>(2 * ((order + 7) / 8) + 16));
      const Bytes sig = signWith(signer, msg);
      EXPECT_EQ(verifyOnce<Sha256>(v.hex("Spki"), msg, sig), 0);
      // One changed bit in the message has to give 1 and not -1, because the signature itself is
      // still well formed and in range.
      Bytes changed = msg;
      changed[0] ^= 1;
      EXPECT_EQ(verifyOnce<Sha256>(v.hex("Spki"), changed, sig), 1);
      if (const auto peer = opensslVerifies("sha256", v.hex("Spki"), msg, sig)) {
        EXPECT_TRUE(*peer);
      }
    }
  }
}

// Only verification is compared with the published signature. The signing class draws a fresh
// nonce for each signature, so it cannot reproduce R and S; the private key is checked by
// recomputing the public point instead.
TEST(PrimeEcdsa, Rfc6979P256Sha256SampleVerifies) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    const KernelChoice kernel(portable);
    const auto& v = vector("ecdsa_prime_known.txt", "rfc6979-p256-sha256-sample");
    // 0x04 marks an uncompressed point: the prefix, then X and Y at full width, 65 octets for
    // P-256.
    const Bytes point = test::cat({{0x04}, v.hex("Ux"), v.hex("Uy")});
    const Bytes spki = spkiOf(kEcPublicKeyOid, kP256Oid, point);
    // This vector holds its message as plain text, so the characters are copied and not decoded
    // from hex as elsewhere.
    const Bytes msg(v.fields.at("Msg").begin(), v.fields.at("Msg").end());
    const Bytes sig = derSignature(hexInt(v.fields.at("R")), hexInt(v.fields.at("S")));
    EXPECT_EQ(verifyOnce<TECDSAPrimesignaturesha256>(spki, msg, sig), 0);
    EXPECT_EQ(
        verifyOnce<TECDSAPrimesignaturesha256>(spki, Bytes{'S', 'a', 'm', 'p', 'l', 'e'}, sig), 1);
    // The key pair: x G = U.
    TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{},
                                      pkiOf(kEcPublicKeyOid, kP256Oid, hexInt(v.fields.at("X"))));
    const TGostcurve c = signer.getCurve();
    Tgostpoint U;
    primeMul(c, c.bp, hexInt(v.fields.at("X")), U);
    EXPECT_EQ(be(U.X, 32), v.hex("Ux"));
    EXPECT_EQ(be(U.Y, 32), v.hex("Uy"));
  }
}

// Covers how a digest is cut down to the size of the order, and which digest the variant without a
// fixed one selects. The second part signs with that variant and verifies with a class bound to
// the expected digest, so a wrong choice shows up as a failed verification.
TEST(PrimeEcdsa, DigestVariantsAndTheRecommendedChoice) {
  const Bytes msg = {'d', 'i', 'g', 'e', 's', 't', 's'};
  // SHA-512 on P-256: e is the leftmost 256 bits of the digest.
  {
    const auto& v = vector("ecdsa_prime_openssl.txt", "P-256");
    TECDSAPrimesignaturesha512 signer(FromPrivateKeyInfo{}, v.hex("Key"));
    EXPECT_EQ(signer.algorithmOID(), "1.2.840.10045.4.3.4");
    const Bytes sig = signWith(signer, msg);
    // Used only for its curve order; the signature is checked by the SHA-512 verifier further
    // down.
    TECDSAPrimesignature plain(v.hex("Spki"));
    Tsha512md sha;
    sha.update(msg);
    const Bytes h = sha.doFinal();
    TBigInt e, r, s;
    // SHA-512 gives 64 octets and the order has 256 bits, so the first 32 octets are kept and then
    // reduced mod n. The result must equal what ecdsaDigestToInteger derives from the full digest.
    ILoadFromBufBE(e, std::span<const uint8_t>(h).first(32));
    IMod(e, plain.getCurve().n);
    TECDSAPrimesignaturesha512 verifier(v.hex("Spki"));
    EXPECT_EQ(verifyWith(verifier, msg, sig), 0);
    if (const auto peer = opensslVerifies("sha512", v.hex("Spki"), msg, sig)) {
      EXPECT_TRUE(*peer);
    }
    TBigInt e2;
    ecdsaDigestToInteger(h, plain.getCurve().n, e2);
    EXPECT_EQ(ICompare(e, e2), 0);
  }
  // Recommended: SHA-1 up to 256 bits of n, SHA-256 to 512, SHA-512 above.
  struct Case {
    const char* curve;
    const char* digest;
  };
  // One curve for each digest choice: orders of 256, 384 and 521 bits.
  for (const Case& k : {Case{"P-256", "sha1"}, Case{"P-384", "sha256"}, Case{"P-521", "sha512"}}) {
    SCOPED_TRACE(k.curve);
    const auto& v = vector("ecdsa_prime_openssl.txt", k.curve);
    TECDSAPrimesignaturerecommended signer(FromPrivateKeyInfo{}, v.hex("Key"));
    EXPECT_EQ(signer.algorithmOID(), "1.2.840.10045.4.2");
    const Bytes sig = signWith(signer, msg);
    // Each digest name in the table needs a branch here, since a name without one would leave the
    // pointer null when it is dereferenced below. The base class stands for SHA-1, which it uses
    // for keys with the plain EC identifier.
    std::unique_ptr<TPKsignature> verifier;
    if (std::string(k.digest) == "sha1")
      verifier = std::make_unique<TECDSAPrimesignature>(v.hex("Spki"));
    if (std::string(k.digest) == "sha256")
      verifier = std::make_unique<TECDSAPrimesignaturesha256>(v.hex("Spki"));
    if (std::string(k.digest) == "sha512")
      verifier = std::make_unique<TECDSAPrimesignaturesha512>(v.hex("Spki"));
    EXPECT_EQ(verifyWith(*verifier, msg, sig), 0);
    if (const auto peer = opensslVerifies(k.digest, v.hex("Spki"), msg, sig)) {
      EXPECT_TRUE(*peer);
    }
  }
  // The base class: SHA-1 under the key's own identifier.
  const auto& v = vector("ecdsa_prime_openssl.txt", "P-521");
  TECDSAPrimesignature base(FromPrivateKeyInfo{}, v.hex("Key"));
  EXPECT_EQ(base.algorithmOID(), kEcPublicKeyOid);
  EXPECT_EQ(base.outputDataLen(), 148);
}

// Fixes what an object answers when it is used in the wrong role, and which signatures are turned
// away before any comparison with the message. Two signatures over the same message must differ
// and still both verify.
TEST(PrimeEcdsa, SignerAndVerifierStatesAndRefusedValues) {
  const auto& v = vector("ecdsa_prime_openssl.txt", "P-256");
  using Sha256 = TECDSAPrimesignaturesha256;
  TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{}, v.hex("Key"));
  TECDSAPrimesignaturesha256 verifier(v.hex("Spki"));
  EXPECT_EQ(signer.outputDataLen(), 80);
  const Bytes msg = {1, 2, 3};
  const Bytes a = signWith(signer, msg);
  const Bytes b = signOnce<Sha256>(v.hex("Key"), msg);
  EXPECT_NE(a, b);  // a fresh nonce each time
  EXPECT_EQ(verifyOnce<Sha256>(v.hex("Spki"), msg, a), 0);
  EXPECT_EQ(verifyOnce<Sha256>(v.hex("Spki"), msg, b), 0);

  // Neither wrong-role call throws: verify() on a signer returns -2, and sign() on a verifier
  // returns 0, meaning that no bits were written. Asking a signer for its public key does throw.
  EXPECT_EQ(signer.verify(a), -2);
  Bytes out(80);
  EXPECT_EQ(verifier.sign(out), 0);
  test::expectMessage<primeecdsaexception>([&] { (void)signer.getPublickey(); },
                                           "Class is not  initialized for signature verification");
  // The public point is kept in affine form, so X and Y can be used directly as coordinates.
  EXPECT_TRUE(IIsOne(verifier.getPublickey().Z));

  const TBigInt& n = verifier.getCurve().n;
  TBigInt one, zero;
  ISetOne(one);
  // In order: r = 0, r = n, s = 0, s = n, a wrong outer tag, no octets at all, and a real
  // signature without its last octet. Valid values lie in 1 to n - 1, so the first four sit just
  // outside the range, and all seven give the same answer.
  for (const Bytes& bad :
       {derSignature(zero, one), derSignature(n, one), derSignature(one, zero),
        derSignature(one, n), Bytes{0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, Bytes{},
        Bytes(a.begin(), a.end() - 1)}) {
    EXPECT_EQ(verifyOnce<Sha256>(v.hex("Spki"), msg, bad), -1) << test::toHex(bad);
  }
}

// Unusable keys must be refused in the constructor, with one message for verification keys and
// another for signing keys, whatever the cause. Callers therefore cannot tell a wrong curve from a
// bad point by the text.
TEST(PrimeEcdsa, KeysThatCannotBeUsedAreRefused) {
  const char* verifying = "Cannot initialize ecdsa verification";
  const char* signing = "Cannot initialize ecdsa signature";
  const auto& v = vector("ecdsa_prime_openssl.txt", "P-256");
  TECDSAPrimesignature p256(v.hex("Spki"));
  const Tgostpoint Q = p256.getPublickey();
  const Bytes x = be(Q.X, 32);
  const Bytes y = be(Q.Y, 32);
  // A binary curve, a point off the curve, the point at infinity, a truncated point.
  Bytes offCurve = test::cat({{0x04}, x, y});
  offCurve.back() ^= 1;
  // The first key carries a point that is good on P-256 and fails through its curve identifier
  // alone. The single octet 0x00 is the encoding of infinity, and the last key promises an
  // uncompressed point but stops after X.
  for (const Bytes& spki :
       {spkiOf(kEcPublicKeyOid, "1.3.132.0.1", test::cat({{0x04}, x, y})),
        spkiOf(kEcPublicKeyOid, kP256Oid, offCurve), spkiOf(kEcPublicKeyOid, kP256Oid, {0x00}),
        spkiOf(kEcPublicKeyOid, kP256Oid, test::cat({{0x04}, x}))}) {
    test::expectMessage<primeecdsaexception>([&] { TECDSAPrimesignature s(spki); }, verifying);
  }
  // Compressed keys are read.
  const Bytes compressed = test::cat({{uint8_t(0x02 | (IIsOdd(Q.Y) ? 1 : 0))}, x});
  TECDSAPrimesignature fromCompressed(spkiOf(kEcPublicKeyOid, kP256Oid, compressed));
  EXPECT_EQ(ICompare(fromCompressed.getPublickey().Y, Q.Y), 0);

  TBigInt d;
  // 5 is an ordinary scalar, so only the binary curve can cause the refusal.
  ISetUI32(d, 5);
  test::expectMessage<primeecdsaexception>(
      [&] {
        TECDSAPrimesignature s(FromPrivateKeyInfo{}, pkiOf(kEcPublicKeyOid, "1.3.132.0.1", d));
      },
      signing);
  // d = 0 and d = n.
  for (const TBigInt& bad : {TBigInt(), p256.getCurve().n}) {
    test::expectMessage<primeecdsaexception>(
        [&] {
          TECDSAPrimesignature s(FromPrivateKeyInfo{}, pkiOf(kEcPublicKeyOid, kP256Oid, bad));
        },
        signing);
  }
  // A password-protected container opens with its password only.
  const SecureText password(u"пароль");
  Tpkcs8encryption enc{Pbkdfua()};
  std::vector<uint8_t> container;
  int32_t len = 0;
  enc.encrypt(password, v.hex("Key"), container, len);
  // The container is cut to the reported length before it is opened, as with the other builders.
  container.resize(static_cast<std::size_t>(len));
  TECDSAPrimesignaturesha256 opened(password, container);
  TECDSAPrimesignaturesha256 verifier(v.hex("Spki"));
  EXPECT_EQ(verifyWith(verifier, {7}, signWith(opened, {7})), 0);
  // A wrong password ends in the same exception and text as an unusable key.
  test::expectMessage<primeecdsaexception>(
      [&] { TECDSAPrimesignaturesha256 s(SecureText(u"другий"), container); }, signing);
}

// Explicit parameters are trusted as a table curve only. The P-256 parameters with the
// generator G' = d'^-1 Q make the key Q that of d', and what d' signs under G' verifies in the
// arithmetic; the ECDSA and GOST R 34.10-2001 verifiers refuse such a key as an unreadable one,
// and take the genuine parameters written out.
TEST(PrimeEcdsa, ExplicitParametersOnlyAsATableCurve) {
  const char* verifying = "Cannot initialize ecdsa verification";
  const auto& v = vector("ecdsa_prime_openssl.txt", "P-256-explicit");
  const TECDSAPrimesignature genuine(v.hex("Spki"));
  const TGostcurve c = genuine.getCurve();
  const Tgostpoint Q = genuine.getPublickey();
  // The ECParameters of the key, as written.
  der::DerReader outer(std::span<const uint8_t>{}), alg(std::span<const uint8_t>{});
  der::DerElement keyOid, params;
  const Bytes spki = v.hex("Spki");
  ASSERT_TRUE(der::openSequence(spki, 0, outer, 4));
  // The readers must be advanced in this order: the outer sequence, the algorithm header, the key
  // type and then the parameters. params.whole then covers the complete encoded parameters, tag
  // and length included.
  ASSERT_TRUE(der::takeHeader(outer, der::kTagSequence, alg, 4));
  ASSERT_TRUE(der::takeElement(alg, der::kTagOid, keyOid));
  ASSERT_TRUE(der::takeElement(alg, der::kTagSequence, params, 4));

  TBigInt d, inverse;
  ISetUI32(d, 0x5EED);
  // The inversion works in place, hence the copy. It succeeds because n is prime and d lies
  // between 1 and n - 1.
  IAssign(inverse, d);
  ASSERT_TRUE(IInvMod(inverse, c.n));
  TGostcurve substituted = c;
  // Only the base point is replaced; field, coefficients and order stay those of P-256. Since the
  // new point is d^-1 Q, multiplying it by d gives Q again.
  primeMul(c, Q, inverse, substituted.bp);
  // The base point is written compressed there.
  auto compressed = [](const Tgostpoint& P) {
    return test::cat({{static_cast<uint8_t>(IIsOdd(P.Y) ? 0x03 : 0x02)}, be(P.X, 32)});
  };
  Bytes forgedParams(params.whole.begin(), params.whole.end());
  const Bytes g = compressed(c.bp);
  // Both compressed points take 33 octets, so overwriting one with the other leaves every DER
  // length correct. The assertion after the search keeps the copy from writing past the end if the
  // pattern is absent.
  const auto at = std::search(forgedParams.begin(), forgedParams.end(), g.begin(), g.end());
  ASSERT_NE(at, forgedParams.end());
  const Bytes g2 = compressed(substituted.bp);
  std::copy(g2.begin(), g2.end(), at);
  TGostcurve read;
  ASSERT_EQ(decodePrimeParams(forgedParams, 0, read), 0);  // read as ever; only not trusted
  ASSERT_EQ(ICompare(read.bp.Y, substituted.bp.Y), 0);

  // Same job as spkiOf, but the parameters go in as ready-made DER and the point is always Q, so
  // the two keys built from it differ in their parameters alone.
  auto spkiWith = [&](const std::string& keyAlg, const Bytes& curveParams) {
    der::DerBuilder b;
    b.element(der::kTagSequence, [&] {
      b.addOid(keyAlg);
      b.addRaw(curveParams);
    });
    Bytes algId, out;
    EXPECT_TRUE(b.finish(algId));
    int32_t count = 0;
    buildPublicKeyInfo(algId, test::cat({{0x04}, be(Q.X, 32), be(Q.Y, 32)}), out, count);
    out.resize(static_cast<std::size_t>(count));
    return out;
  };
  const Bytes genuineParams(params.whole.begin(), params.whole.end());
  for (const std::string keyAlg : {kEcPublicKeyOid, kGost2001Oid}) {
    SCOPED_TRACE(keyAlg);
    const Bytes good = spkiWith(keyAlg, genuineParams);
    const Bytes forged = spkiWith(keyAlg, forgedParams);
    // These two constructions must not throw: written-out parameters that match a table curve are
    // accepted by both classes under either key type.
    TECDSAPrimesignaturesha256 ecdsa(good);
    TGost2001Signature gost(good);
    test::expectMessage<primeecdsaexception>([&] { TECDSAPrimesignature s(forged); }, verifying);
    test::expectMessage<primeecdsaexception>([&] { TECDSAPrimesignaturesha256 s(forged); },
                                             verifying);
    test::expectMessage<primeecdsaexception>([&] { TGost2001Signature s(forged); }, verifying);
  }

  // Here the arithmetic is called directly with the replaced base point. Both schemes verify,
  // because the equations hold for any base point with Q = d G'. The refusal must therefore come
  // from the key constructors, as the loop above checks.
  TBigInt e, k, r, s;
  ISetUI32(e, 12345);
  ISetUI32(k, 777);
  ASSERT_EQ(ecdsaPrimeSignInteger(substituted, d, e, k, r, s), 0);
  EXPECT_EQ(ecdsaPrimeVerifyInteger(substituted, Q, e, r, s), 0);
  ASSERT_EQ(gost2001SignInteger(substituted, d, e, k, r, s), 0);
  EXPECT_EQ(gost2001VerifyInteger(substituted, Q, e, r, s), 0);
}

// Cuts and alters encoded keys at every position of interest. A key that cannot be read must
// surface as primeecdsaexception; an exception of another type would fail the test.
TEST(PrimeEcdsa, TruncatedAndInflatedKeysFailCleanly) {
  for (const char* curve : {"P-256", "P-521", "secp160r1", "P-256-explicit"}) {
    SCOPED_TRACE(curve);
    const auto& v = vector("ecdsa_prime_openssl.txt", curve);
    const Bytes spki = v.hex("Spki");
    for (std::size_t len = 0; len < spki.size(); ++len) {
      const Bytes cut(spki.begin(), spki.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_THROW(TECDSAPrimesignature s(cut), primeecdsaexception) << len;
    }
    // Every offset that lengthPositions collects is raised by one in a fresh copy, so a single
    // position is wrong at a time.
    std::vector<std::size_t> lengths;
    lengthPositions(spki, 0, spki.size(), lengths);
    for (std::size_t at : lengths) {
      Bytes bumped = spki;
      ++bumped[at];
      EXPECT_THROW(TECDSAPrimesignature s(bumped), primeecdsaexception) << at;
    }
    const Bytes pki = v.hex("Key");
    for (std::size_t len = 0; len < pki.size(); ++len) {
      const Bytes cut(pki.begin(), pki.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_THROW(TECDSAPrimesignature s(FromPrivateKeyInfo{}, cut), primeecdsaexception) << len;
    }
    // Changing an arbitrary octet may still leave a usable key, for example another valid scalar,
    // so both outcomes are accepted. Only an exception of a different type fails.
    for (std::size_t i = 0; i < pki.size(); ++i) {
      Bytes bumped = pki;
      ++bumped[i];
      try {
        TECDSAPrimesignature s(FromPrivateKeyInfo{}, bumped);
      } catch (const primeecdsaexception&) {
      }
    }
    // Signature values cut short.
    const Bytes sig = v.hex("Sig");
    // Written as len + 1 < size so that an empty signature cannot wrap the bound; the longest cut
    // is two octets short of the full signature.
    for (std::size_t len = 0; len + 1 < sig.size(); ++len) {
      const Bytes cut(sig.begin(), sig.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_EQ(verifyOnce<TECDSAPrimesignaturesha256>(spki, v.hex("Msg"), cut), -1) << len;
    }
  }
}

// ---- GOST R 34.10-2001 ----

TEST(Gost2001, Rfc5832ExampleWithItsDigestAndNonce) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    const KernelChoice kernel(portable);
    const auto& v = vector("ecdsa_prime_known.txt", "rfc5832-gost2001");
    // The example's curve is filled in by hand from the vector. The integer functions take such a
    // struct directly, without going through an encoded key.
    TGostcurve c;
    c.pfield = hexInt(v.fields.at("P"));
    c.A = hexInt(v.fields.at("A"));
    c.B = hexInt(v.fields.at("B"));
    c.n = hexInt(v.fields.at("Q"));
    c.bp.X = hexInt(v.fields.at("Gx"));
    c.bp.Y = hexInt(v.fields.at("Gy"));
    ISetOne(c.bp.Z);
    ASSERT_TRUE(primeIsOnCurve(c, c.bp));
    const TBigInt d = hexInt(v.fields.at("D"));
    Tgostpoint Q;
    primeMul(c, c.bp, d, Q);
    EXPECT_EQ(der::bigIntToHex(Q.X), v.fields.at("Qx"));
    EXPECT_EQ(der::bigIntToHex(Q.Y), v.fields.at("Qy"));
    const TBigInt e = hexInt(v.fields.at("E"));
    TBigInt r, s;
    // With the digest integer and the nonce given, r and s are fully determined and can be
    // compared with the published values.
    ASSERT_EQ(gost2001SignInteger(c, d, e, hexInt(v.fields.at("K")), r, s), 0);
    EXPECT_EQ(ICompare(r, hexInt(v.fields.at("R"))), 0);
    EXPECT_EQ(ICompare(s, hexInt(v.fields.at("S"))), 0);
    EXPECT_EQ(gost2001VerifyInteger(c, Q, e, r, s), 0);
    TBigInt e2(e);
    IAddUI32(e2, 1);
    EXPECT_EQ(gost2001VerifyInteger(c, Q, e2, r, s), 1);
    // e = 0 is taken as 1.
    TBigInt fromZeros;
    // An all-zero digest must come out as one. The check below signs with one and verifies with
    // the converted zero digest, so both routes have to agree.
    gost2001DigestToInteger(Bytes(32, 0), c.n, fromZeros);
    EXPECT_TRUE(IIsOne(fromZeros));
    TBigInt one;
    ISetOne(one);
    ASSERT_EQ(gost2001SignInteger(c, d, one, hexInt(v.fields.at("K")), r, s), 0);
    EXPECT_EQ(gost2001VerifyInteger(c, Q, fromZeros, r, s), 0);
  }
}

// Uses the GOST R 34.10-2001 key type on the P-256 curve, the combination for which the peer
// vectors were made.
Bytes gostSpki(const test::Vector& v) {
  return spkiOf(kGost2001Oid, kP256Oid, test::cat({{0x04}, v.hex("Qx"), v.hex("Qy")}));
}

TEST(Gost2001, BothWaysWithBouncyCastleOnP256) {
  const auto all = test::VectorFile::blocks("gost2001_peer.txt").all();
  ASSERT_EQ(all.size(), 2u);
  for (const auto& v : all) {
    const Bytes msg = v.hex("Msg");
    // One verifier handles several messages in turn here, so its digest has to be ready again
    // after each verify(), unlike the SHA classes that verifyOnce exists for.
    TGost2001Signature verifier(gostSpki(v));
    EXPECT_EQ(verifier.algorithmOID(), kGost2001Oid);
    EXPECT_EQ(verifyWith(verifier, msg, v.hex("Sig")), 0);
    Bytes changed = msg;
    changed.back() ^= 0x80;
    EXPECT_EQ(verifyWith(verifier, changed, v.hex("Sig")), 1);

    TGost2001Signature signer(FromPrivateKeyInfo{},
                              pkiOf(kGost2001Oid, kP256Oid, hexInt(v.fields.at("D"))));
    EXPECT_EQ(signer.outputDataLen(), 80);
    const Bytes sig = signWith(signer, msg);
    // At most 33 bytes per INTEGER, with the short header.
    EXPECT_LE(sig.size(), 2u + 2 * 35);
    EXPECT_EQ(sig[0], 0x30);
    EXPECT_EQ(sig[1], sig.size() - 2);
    EXPECT_EQ(verifyWith(verifier, msg, sig), 0);
    TBigInt r, s;
    splitSignature(sig, r, s);
    if (const auto peer = bouncyCastleVerifies(verifier.getPublickey(), v.hex("Digest"), r, s)) {
      EXPECT_TRUE(*peer);
    }
  }
}

TEST(Gost2001, StatesAndRefusedValues) {
  const auto all = test::VectorFile::blocks("gost2001_peer.txt").all();
  const auto& v = all.front();
  TGost2001Signature verifier(gostSpki(v));
  TGost2001Signature signer(FromPrivateKeyInfo{},
                            pkiOf(kGost2001Oid, kP256Oid, hexInt(v.fields.at("D"))));
  EXPECT_EQ(signer.verify(v.hex("Sig")), -2);
  Bytes out(80);
  EXPECT_EQ(verifier.sign(out), 0);
  const TBigInt& n = verifier.getCurve().n;
  TBigInt zero, one;
  ISetOne(one);
  // Values outside 1 to n - 1 count as a failed verification here and give 1. Only an encoding
  // that cannot be read gives -1: a wrong tag, or a sequence that announces three octets and holds
  // two.
  EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), derSignature(zero, one)), 1);
  EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), derSignature(one, n)), 1);
  EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), Bytes{0x04, 0x00}), -1);
  EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), Bytes{0x30, 0x03, 0x02, 0x01}), -1);

  // The base class digests GOST R 34.10-2001 keys with GOST 34.311 and others with SHA-1.
  TECDSAPrimesignature gostKeyed(FromPrivateKeyInfo{},
                                 pkiOf(kGost2001Oid, kP256Oid, hexInt(v.fields.at("D"))));
  TECDSAPrimesignature gostVerifier(gostSpki(v));
  const Bytes sig = signWith(gostKeyed, v.hex("Msg"));
  EXPECT_EQ(verifyWith(gostVerifier, v.hex("Msg"), sig), 0);
  TBigInt r, s, e;
  splitSignature(sig, r, s);
  // The signature of the base class satisfies the ECDSA equation, not the GOST one: for such a key
  // only the digest changes. Checking it with the stored digest shows which digest was used.
  ecdsaDigestToInteger(v.hex("Digest"), n, e);
  EXPECT_EQ(ecdsaPrimeVerifyInteger(verifier.getCurve(), verifier.getPublickey(), e, r, s), 0);
}

// u1 G + u2 Q at infinity is its own answer: with Q = 2 G, e = n - 2 and r = s = 1 the sum is
// n G.
TEST(PrimeEcdsa, CombinationAtInfinityIsReportedApart) {
  const auto all = test::VectorFile::blocks("gost2001_peer.txt").all();
  // The key serves only as a source of the P-256 parameters; the curve is copied, since the
  // temporary object ends with this statement.
  const TGostcurve c = TGost2001Signature(gostSpki(all.front())).getCurve();
  TBigInt two, e, one;
  ISetUI32(two, 2);
  IAssign(e, c.n);
  ISubUI32(e, 2);
  ISetOne(one);
  Tgostpoint q;
  primeMul(c, c.bp, two, q);
  // This -2 comes from the integer function and marks the point at infinity; it is unrelated to
  // the -2 that a signing object returns from verify().
  EXPECT_EQ(ecdsaPrimeVerifyInteger(c, q, e, one, one), -2);
  ISubUI32(e, 1);  // the sum is -G, a point whose x is not r
  EXPECT_EQ(ecdsaPrimeVerifyInteger(c, q, e, one, one), 1);
}

// The file overloads take a path and digest its content, so their signatures must be
// interchangeable with those made over the same octets in memory. The answers for a missing file
// are checked in both roles.
TEST(PrimeEcdsa, FileFormsOfBothSchemes) {
  const auto& v = vector("ecdsa_prime_openssl.txt", "P-256");
  const auto dir = scratchDir("ecdsa_file");
  const Bytes msg = v.hex("Msg");
  writeFile(dir / "msg", msg);
  const std::u16string file = utf8ToText((dir / "msg").string());
  const std::u16string missing = utf8ToText((dir / "none").string());
  Bytes sig(80);
  {
    TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{}, v.hex("Key"));
    const int32_t bits = signer.sign(sig, file);
    ASSERT_GT(bits, 0);
    sig.resize(static_cast<std::size_t>(bits / 8));
    EXPECT_EQ(signer.verify(sig, missing), -2);  // a signer answers before opening the file
    TECDSAPrimesignaturesha256 verifier(v.hex("Spki"));
    Bytes none(80);
    EXPECT_EQ(verifier.sign(none, missing), 0);
    // -3 stands for a file that cannot be opened. The same verifier is then used on the real file,
    // so the failed attempt must not leave anything behind in it.
    EXPECT_EQ(verifier.verify(sig, missing), -3);
    EXPECT_EQ(verifier.verify(sig, file), 0);
  }
  EXPECT_EQ(verifyOnce<TECDSAPrimesignaturesha256>(v.hex("Spki"), msg, sig), 0);
  // GOST R 34.10-2001 over the same file.
  const auto peers = test::VectorFile::blocks("gost2001_peer.txt").all();
  const auto& g = peers.front();
  TGost2001Signature gostSigner(FromPrivateKeyInfo{},
                                pkiOf(kGost2001Oid, kP256Oid, hexInt(g.fields.at("D"))));
  Bytes gostSig(80);
  const int32_t bits = gostSigner.sign(gostSig, file);
  ASSERT_GT(bits, 0);
  gostSig.resize(static_cast<std::size_t>(bits / 8));
  // The file exists this time, and the wrong role still decides the answer.
  EXPECT_EQ(gostSigner.verify(gostSig, file), -2);
  TGost2001Signature gostVerifier(gostSpki(g));
  EXPECT_EQ(gostVerifier.verify(gostSig, file), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pkit
