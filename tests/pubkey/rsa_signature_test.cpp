#include "pubkey/rsa_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "der/builder.h"
#include "pubkey/dl_signature.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "pubkey/rsa_montgomery.h"
#include "pubkey/rsa_test_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

using SignerFactory = std::function<std::unique_ptr<TRSASignature>(const Bytes&)>;
using VerifierFactory = std::function<std::unique_ptr<TRSASignature>(const Bytes&)>;

// Holds factories rather than objects, so each check can start from a new object with no message
// bytes in it.
struct Family {
  SignerFactory signer;
  VerifierFactory verifier;
};

template <typename T>
Family family() {
  // The tag argument selects the signing constructor; without it the same type of byte vector is
  // read as a public key.
  return {[](const Bytes& pki) { return std::make_unique<T>(FromPrivateKeyInfo{}, pki); },
          [](const Bytes& spki) { return std::make_unique<T>(spki); }};
}

Family familyOf(const std::string& digest) {
  if (digest == "md5") return family<Trsasignaturemd5>();
  if (digest == "sha256") return family<Trsasignaturesha256>();
  if (digest == "sha512") return family<Trsasignaturesha512>();
  // Every other digest name lands here, on the SHA-1 class, so a new digest in the vector file
  // needs its own line above.
  return family<TRSASignature>();
}

// Both fixture files: 512 to 2048 bits, and 3072 bits, 1500 bits and e = 3.
const std::vector<test::Vector>& vectors() {
  static const auto all = [] {
    auto v = test::VectorFile::blocks("rsa_openssl.txt").all();
    const auto more = test::VectorFile::blocks("rsa_crt_openssl.txt").all();
    v.insert(v.end(), more.begin(), more.end());
    return v;
  }();
  return all;
}

const test::Vector& vector(const std::string& section, const std::string& digest) {
  for (const auto& v : vectors())
    if (v.section == section && v.fields.at("Digest") == digest) return v;
  throw std::runtime_error("missing vector " + section + " " + digest);
}

int32_t verifyWith(TRSASignature& verifier, const Bytes& msg, const Bytes& sig) {
  verifier.update(msg);
  return verifier.verify(sig);
}

TEST(RsaSignature, MatchesOpenSslBothWays) {
  ASSERT_FALSE(vectors().empty());
  for (const auto& v : vectors()) {
    SCOPED_TRACE(v.section + " " + v.fields.at("Digest"));
    const Family f = familyOf(v.fields.at("Digest"));
    const Bytes msg = v.hex("Msg"), expected = v.hex("Sig");
    auto signer = f.signer(v.hex("Key"));
    // Sized by the signer itself, so the comparison with the expected bytes also checks
    // outputDataLen().
    Bytes sig(static_cast<std::size_t>(signer->outputDataLen()));
    signer->update(msg);
    const int32_t bits = signer->sign(sig);
    if (expected.empty()) {
      EXPECT_EQ(bits, -1);  // modulus too short for this DigestInfo
      continue;
    }
    // sign() reports bits, not bytes: a 128-byte signature gives 1024.
    EXPECT_EQ(bits, 8 * static_cast<int32_t>(sig.size()));
    EXPECT_EQ(sig, expected);
    auto verifier = f.verifier(v.hex("Spki"));
    EXPECT_EQ(verifier->outputDataLen(), 0);
    EXPECT_EQ(verifyWith(*verifier, msg, expected), 0);
    Bytes tampered = expected;
    tampered[tampered.size() / 2] ^= 0x01;
    auto again = f.verifier(v.hex("Spki"));
    // Only nonzero is required, because a rejected signature may give 1 or -2.
    EXPECT_NE(verifyWith(*again, msg, tampered), 0);
  }
}

Bytes signWith(const Family& f, const Bytes& pki, const Bytes& msg, int32_t* bits = nullptr) {
  auto signer = f.signer(pki);
  Bytes sig(static_cast<std::size_t>(signer->outputDataLen()));
  signer->update(msg);
  const int32_t rc = signer->sign(sig);
  if (bits) *bits = rc;
  return sig;
}

// Every fixture key signs by CRT on every kernel this processor has, and with the CRT fields
// left out (one exponentiation with d), to the same bytes as OpenSSL.
TEST(RsaSignature, CrtAndFullExponentAgreeOnEveryKernel) {
  for (const auto& v : vectors()) {
    if (v.hex("Sig").empty()) continue;
    SCOPED_TRACE(v.section + " " + v.fields.at("Digest"));
    const Family f = familyOf(v.fields.at("Digest"));
    const test::RsaKey key = test::rsaKeyOf(v.hex("Key"));
    const Bytes stripped = test::rsaPrivateKeyInfo(key, false);
    for (test::Kernel k : test::rsaKernels()) {
      SCOPED_TRACE(test::kernelName(k));
      test::KernelScope scope(k);
      EXPECT_EQ(signWith(f, v.hex("Key"), v.hex("Msg")), v.hex("Sig"));
      EXPECT_EQ(signWith(f, stripped, v.hex("Msg")), v.hex("Sig"));
    }
  }
}

// CRT fields that do not agree with the rest of the key are ignored: the key signs with d, as
// it did before CRT signing existed, so the result is OpenSSL's signature and never a value
// made from the wrong field. A valid alternative d (d + lcm(p - 1, q - 1)) keeps CRT.
TEST(RsaSignature, InconsistentCrtFieldsSignWithD) {
  const auto& v = vector("rsa2048", "sha256");
  const Family f = familyOf("sha256");
  const test::RsaKey good = test::rsaKeyOf(v.hex("Key"));
  struct Case {
    const char* what;
    void (*spoil)(test::RsaKey&);
  };
  const Case cases[] = {
      {"dP + 2", [](test::RsaKey& k) { IAddUI32(k.dP, 2); }},
      {"dQ - 2", [](test::RsaKey& k) { ISubUI32(k.dQ, 2); }},
      {"qInv + 1", [](test::RsaKey& k) { IAddUI32(k.qInv, 1); }},
      {"qInv + p", [](test::RsaKey& k) { IAdd(k.qInv, k.p); }},
      {"dP = d", [](test::RsaKey& k) { IAssign(k.dP, k.d); }},
      {"q with a bit flipped", [](test::RsaKey& k) { mpz_combit(k.q.raw(), 100); }},
      {"p = q", [](test::RsaKey& k) { IAssign(k.p, k.q); }},
      {"e + 2", [](test::RsaKey& k) { IAddUI32(k.e, 2); }},
      {"dQ = 0", [](test::RsaKey& k) { ISetZero(k.dQ); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RsaKey bad = test::rsaKeyOf(v.hex("Key"));
    c.spoil(bad);
    EXPECT_FALSE(RsaCrtKey::make(bad.n, bad.e, bad.d, bad.p, bad.q, bad.dP, bad.dQ, bad.qInv));
    for (test::Kernel k : test::rsaKernels()) {
      test::KernelScope scope(k);
      EXPECT_EQ(signWith(f, test::rsaPrivateKeyInfo(bad), v.hex("Msg")), v.hex("Sig"));
    }
  }
  test::RsaKey other = test::rsaKeyOf(v.hex("Key"));
  TBigInt pm1(other.p), qm1(other.q), l;
  ISubUI32(pm1, 1);
  ISubUI32(qm1, 1);
  mpz_lcm(l.raw(), pm1.raw(), qm1.raw());
  IAdd(other.d, l);
  EXPECT_TRUE(
      RsaCrtKey::make(other.n, other.e, other.d, other.p, other.q, other.dP, other.dQ, other.qInv));
  EXPECT_EQ(signWith(f, test::rsaPrivateKeyInfo(other), v.hex("Msg")), v.hex("Sig"));
  EXPECT_TRUE(RsaCrtKey::make(good.n, good.e, good.d, good.p, good.q, good.dP, good.dQ, good.qInv));
}

// A half that comes out wrong (a glitch, simulated here) is caught by the check against e:
// sign reports -1 and leaves the caller's buffer as it was, so the faulty value, whose
// difference from the true one is a multiple of q, never leaves the object.
TEST(RsaSignature, FaultInOneHalfNeverLeavesTheSigner) {
  const auto& v = vector("rsa2048", "sha256");
  const Family f = familyOf("sha256");
  for (test::Kernel k : test::rsaKernels()) {
    SCOPED_TRACE(test::kernelName(k));
    test::KernelScope scope(k);
    auto signer = f.signer(v.hex("Key"));
    Bytes sig(256, 0xA5);
    signer->update(v.hex("Msg"));
    rsamont::testseam::faultNextSignature();
    EXPECT_EQ(signer->sign(sig), -1);
    EXPECT_EQ(sig, Bytes(256, 0xA5));
    EXPECT_EQ(signWith(f, v.hex("Key"), v.hex("Msg")), v.hex("Sig"));
  }
}

// RSAPrivateKeys whose CRT fields are missing, cut short or not INTEGERs still sign with d.
TEST(RsaSignature, KeysWithoutUsableCrtFieldsStillSign) {
  const auto& v = vector("rsa1024", "sha1");
  const test::RsaKey key = test::rsaKeyOf(v.hex("Key"));
  auto build = [&](auto extra) {
    der::DerBuilder b;
    b.element(der::kTagSequence, [&] {
      b.addUnsignedInteger(uint64_t{0});
      for (const TBigInt* x : {&key.n, &key.e, &key.d, &key.p, &key.q})
        b.addUnsignedInteger(test::bytesOf(*x));
      extra(b);
    });
    Bytes rsa;
    EXPECT_TRUE(b.finish(rsa));
    Bytes pki;
    int32_t count = 0;
    buildPrivateKeyInfo(test::rsaAlgorithmId(), rsa, pki, count);
    pki.resize(static_cast<std::size_t>(count));
    return pki;
  };
  const Bytes keys[] = {
      build([](der::DerBuilder&) {}),
      build([&](der::DerBuilder& b) { b.addUnsignedInteger(test::bytesOf(key.dP)); }),
      build([&](der::DerBuilder& b) {
        b.addUnsignedInteger(test::bytesOf(key.dP));
        b.addUnsignedInteger(test::bytesOf(key.dQ));
      }),
      build([&](der::DerBuilder& b) {
        b.addUnsignedInteger(test::bytesOf(key.dP));
        b.addUnsignedInteger(test::bytesOf(key.dQ));
        b.addOctetString(test::bytesOf(key.qInv));
      }),
  };
  for (const Bytes& pki : keys) {
    TRSASignature signer(FromPrivateKeyInfo{}, pki);
    Bytes sig(128);
    signer.update(v.hex("Msg"));
    EXPECT_EQ(signer.sign(sig), 1024);
    EXPECT_EQ(sig, v.hex("Sig"));
  }
}

// Primes of different lengths, and q above p (OpenSSL always writes p > q): the CRT result is
// the one exponentiation with d gives, on every kernel, and it verifies.
TEST(RsaSignature, UnbalancedAndSwappedPrimes) {
  const Family f = familyOf("sha256");
  const Bytes msg = {'p', 'k', 'i', 't'};
  struct Sizes {
    unsigned p, q;
  };
  for (const Sizes sz : {Sizes{1024, 1024}, Sizes{960, 1088}, Sizes{1088, 960}, Sizes{520, 504},
                         Sizes{1536, 1536}}) {
    SCOPED_TRACE(std::to_string(sz.p) + " " + std::to_string(sz.q));
    test::RsaKey key = test::rsaKeyFromPrimes(sz.p, sz.q, sz.p * 7 + sz.q);
    if (sz.p == sz.q && ICompare(key.p, key.q) > 0) {
      std::swap(key.p, key.q);
      test::completeCrt(key);
    }
    const Bytes expected = signWith(f, test::rsaPrivateKeyInfo(key, false), msg);
    for (test::Kernel k : test::rsaKernels()) {
      SCOPED_TRACE(test::kernelName(k));
      test::KernelScope scope(k);
      EXPECT_EQ(signWith(f, test::rsaPrivateKeyInfo(key), msg), expected);
    }
    auto verifier = f.verifier(test::rsaPublicKeyInfo(key));
    EXPECT_EQ(verifyWith(*verifier, msg, expected), 0);
  }
}

TEST(RsaSignature, IdentifiersAndSizes) {
  const auto& v = vector("rsa1024", "sha1");
  TRSASignature signer(FromPrivateKeyInfo{}, v.hex("Key"));
  EXPECT_EQ(signer.outputDataLen(), 128);
  EXPECT_EQ(signer.btlen(), 1024);
  EXPECT_EQ(signer.algorithmOID(), "1.2.840.113549.1.1.5");
  EXPECT_EQ(signer.hashOid(), "1.3.14.3.2.26");
  TRSASignature verifier(v.hex("Spki"));
  EXPECT_EQ(verifier.btlen(), 0);
  EXPECT_EQ(Trsasignaturemd5(v.hex("Spki")).algorithmOID(), "1.2.840.113549.1.1.4");
  EXPECT_EQ(Trsasignaturesha256(v.hex("Spki")).algorithmOID(), "1.2.840.113549.1.1.11");
  EXPECT_EQ(Trsasignaturesha512(v.hex("Spki")).algorithmOID(), "1.2.840.113549.1.1.13");

  // Copies, not views: changing them leaves the object intact.
  BigIntOwner n = verifier.getModule();
  BigIntOwner e = verifier.getEncryptionExp();
  EXPECT_EQ(IBitSize(*n), 1024u);
  EXPECT_EQ(ICompareUI32(*e, 65537), 0);
  ISetZero(*n);
  EXPECT_EQ(IBitSize(*verifier.getModule()), 1024u);
}

TEST(RsaSignature, OtherDigestInfoDoesNotVerify) {
  const auto& v = vector("rsa1024", "sha256");
  TRSASignature sha1Verifier(v.hex("Spki"));
  // Same key, so the padding opens correctly and only the DigestInfo differs: the result is 1, not
  // -2.
  EXPECT_EQ(verifyWith(sha1Verifier, v.hex("Msg"), v.hex("Sig")), 1);
}

TEST(RsaSignature, SignatureLengths) {
  const auto& v = vector("rsa512", "sha1");
  const Bytes key = v.hex("Key"), spki = v.hex("Spki");
  // Find a message whose signature starts with a zero byte: it is still written as k bytes,
  // and verifies without that byte; with one byte more it does not.
  for (uint32_t i = 0; i < 5000; ++i) {
    // The two counter bytes make every message distinct, as 5000 is below 65536; i = 258 gives 02
    // 01. About one signature in 256 to one in 128 starts with zero, so the loop practically
    // always finds one.
    const Bytes msg = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    TRSASignature signer(FromPrivateKeyInfo{}, key);
    Bytes sig(64);
    signer.update(msg);
    ASSERT_EQ(signer.sign(sig), 512);
    if (sig[0] != 0) continue;
    TRSASignature a(spki), b(spki), c(spki);
    EXPECT_EQ(verifyWith(a, msg, sig), 0);
    EXPECT_EQ(verifyWith(b, msg, Bytes(sig.begin() + 1, sig.end())), 0);
    // The extra zero leaves the integer unchanged, so this result comes from the length of 65
    // bytes and not from the value.
    EXPECT_EQ(verifyWith(c, msg, test::cat({Bytes{0}, sig})), 1);
    return;
  }
  FAIL() << "no signature with a leading zero byte";
}

TEST(RsaSignature, BadBlocksAndValues) {
  const auto& v = vector("rsa1024", "sha1");
  TRSASignature a(v.hex("Spki")), b(v.hex("Spki")), c(v.hex("Spki"));
  EXPECT_EQ(verifyWith(a, v.hex("Msg"), {}), 1);
  // s >= n: the modulus itself.
  const BigIntOwner n = a.getModule();
  Bytes nBytes(128);
  ASSERT_TRUE(IStoreToBufBE(*n, nBytes));
  EXPECT_EQ(verifyWith(b, v.hex("Msg"), nBytes), 1);
  // A value that opens to no PKCS#1 block: 1^e = 1.
  Bytes one(128, 0);
  one.back() = 1;
  // The opened block is 127 zero bytes and 01, which lacks the 00 01 start of a signature block.
  EXPECT_EQ(verifyWith(c, v.hex("Msg"), one), -2);
}

// A modulus of one byte opens to a one-byte block, which is no PKCS#1 block (-2); the check
// reads only the bytes the block has (found by the rsa_key fuzz target; odd and even moduli
// take different power paths).
TEST(RsaSignature, OneByteModulusGivesNoBlock) {
  for (uint32_t modulus : {3u, 4u, 255u}) {
    SCOPED_TRACE(modulus);
    test::RsaKey key;
    ISetUI32(key.n, modulus);
    ISetUI32(key.e, 65537);
    TRSASignature verifier(test::rsaPublicKeyInfo(key));
    EXPECT_EQ(verifyWith(verifier, {'m'}, {0x02}), -2);
  }
}

TEST(RsaSignature, MalformedKeysRaiseTheClassMessages) {
  const auto& v = vector("rsa1024", "sha1");
  const Bytes key = v.hex("Key"), spki = v.hex("Spki");
  // Starts at the empty key and samples every seventh length; the public key below is cut at every
  // length.
  for (std::size_t cut = 0; cut < key.size(); cut += 7) {
    test::expectMessage<Rsaexception>(
        [&] { TRSASignature s(FromPrivateKeyInfo{}, Bytes(key.begin(), key.begin() + cut)); },
        "Cannot create RSA class for signing");
  }
  for (std::size_t cut = 0; cut < spki.size(); ++cut) {
    test::expectMessage<Rsaexception>(
        [&] { TRSASignature s(Bytes(spki.begin(), spki.begin() + cut)); },
        "Cannot create rsa for verification");
  }
  // The multi-prime form (version 1) is refused. The RSAPrivateKey's version is the first
  // element inside the privateKey OCTET STRING: find 30 82 xx xx 02 01 00 after the header.
  Bytes multi = key;
  for (std::size_t i = 0; i + 6 < multi.size(); ++i) {
    // The outer PrivateKeyInfo version has the same bytes at index 4, so i > 4 both skips it and
    // keeps i - 4 in range. If nothing matched, the key would stay valid and the check below would
    // fail for want of an exception.
    if (i > 4 && multi[i] == 0x02 && multi[i + 1] == 0x01 && multi[i + 2] == 0x00 &&
        multi[i - 4] == 0x30) {
      multi[i + 2] = 0x01;
      break;
    }
  }
  test::expectMessage<Rsaexception>([&] { TRSASignature s(FromPrivateKeyInfo{}, multi); },
                                    "Cannot create RSA class for signing");
}

TEST(RsaSignature, KeysOpenFromTheContainerWithTheirPassword) {
  // OpenSSL's keys wrapped in this system's key container sign as the bare keys do.
  const SecureText password(u"пароль 1");
  const auto& rsa = vector("rsa1024", "sha256");
  Tpkcs8encryption enc{Pbkdfua()};
  std::vector<uint8_t> container;
  int32_t len = 0;
  enc.encrypt(password, rsa.hex("Key"), container, len);
  ASSERT_GT(len, 0);
  Trsasignaturesha256 signer(password, container);
  Bytes sig(128);
  signer.update(rsa.hex("Msg"));
  ASSERT_EQ(signer.sign(sig), 1024);
  EXPECT_EQ(sig, rsa.hex("Sig"));
  // A wrong password gives the same exception and text as a malformed key.
  test::expectMessage<Rsaexception>(
      [&] { Trsasignaturesha256 s(SecureText(u"пароль 2"), container); },
      "Cannot create RSA class for signing");

  const auto dsa = test::VectorFile::blocks("dsa_openssl.txt").all().front();
  // Refills the same container, so the checks from here on see the DSA key.
  enc.encrypt(password, dsa.hex("Key"), container, len);
  Tdsasignature dsaSigner(password, container);
  EXPECT_EQ(dsaSigner.outputDataLen(), 49);
  test::expectMessage<dsaexception>([&] { Tdsasignature s(SecureText(u"x"), container); },
                                    "Cannot create DSA for signing");
  // Each signature class reports a failed opening with its own exception type; expectMessage
  // catches only the named one, and another type would escape and fail the test.
  test::expectMessage<gost34310exception>(
      [&] { Tgost34310signature s(SecureText(u"x"), container); },
      "Cannot init gost 34310 for signing");
}

}  // namespace
}  // namespace pkit
