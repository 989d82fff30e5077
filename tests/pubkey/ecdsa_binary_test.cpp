/*
 * Checks ECDSA signing and verifying over binary-field curves against values stored in an OpenSSL
 * vector file. An object is built from a public key for verifying, or from a password with a
 * container or a plain private key for signing; data then goes in through update, or as a file
 * path, and verify or sign ends the run. Small helpers choose the class for a digest, wrap keys
 * and build DER by hand, so that the tests can also feed in damaged or out-of-range input. Where
 * the openssl tool is present, some signatures made here are also checked by it. The parsed
 * vectors and the probe for that tool are kept in function statics and shared by the tests.
 */
#include "pubkey/ecdsa_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "der/builder.h"
#include "platform/text.h"
#include "pubkey/dstu4145.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// Each name is also a section name in the vector file, so a new entry here needs a section of the
// same name there, or fixture throws.
const char* const kCurves[] = {"B-163", "B-233", "B-283", "B-409", "B-571",
                               "K-163", "K-233", "K-283", "K-409", "K-571"};
// These spellings serve three uses: they choose the class in the helpers below, complete the field
// name "Sig_" + digest, and become the option of the openssl dgst command.
const char* const kDigests[] = {"sha1", "sha256", "sha384", "sha512"};

// The file is parsed on the first call and kept in a static, so the returned reference stays valid
// after the call. An unknown name throws, which fails the calling test rather than letting it run
// on empty data.
const test::Vector& fixture(const std::string& name) {
  static const auto all = test::VectorFile::blocks("ecdsa_binary_openssl.txt").all();
  for (const auto& v : all)
    if (v.section == name) return v;
  throw std::runtime_error("missing fixture " + name);
}

// One verifying or signing object of the class that goes with a digest name.
std::unique_ptr<TECDSAsignature> verifierFor(const std::string& digest, const Bytes& spki) {
  // The plain base class is the SHA-1 one. A name that matches none of the three comparisons falls
  // through to SHA-512, so a misspelt digest shows up as a failed verification and not as an error
  // here.
  if (digest == "sha1") return std::make_unique<TECDSAsignature>(spki);
  if (digest == "sha256") return std::make_unique<TECDSAsignatureSha256>(spki);
  if (digest == "sha384") return std::make_unique<TECDSAsignatureSha384>(spki);
  return std::make_unique<TECDSAsignatureSha512>(spki);
}

std::unique_ptr<TECDSAsignature> signerFor(const std::string& digest, const SecureText& password,
                                           const Bytes& container) {
  if (digest == "sha1") return std::make_unique<TECDSAsignature>(password, container);
  if (digest == "sha256") return std::make_unique<TECDSAsignatureSha256>(password, container);
  if (digest == "sha384") return std::make_unique<TECDSAsignatureSha384>(password, container);
  return std::make_unique<TECDSAsignatureSha512>(password, container);
}

// The SHA-1 identifier sits directly under the ECDSA signature arc, while the SHA-2 ones share a
// further arc, 4.3, and differ in the last number.
const char* oidFor(const std::string& digest) {
  if (digest == "sha1") return "1.2.840.10045.4.1";
  if (digest == "sha256") return "1.2.840.10045.4.3.2";
  if (digest == "sha384") return "1.2.840.10045.4.3.3";
  return "1.2.840.10045.4.3.4";
}

// Passes verify's code through. The tests below pin 0 for a match, 1 for a well-formed value that
// does not match, -1 for a malformed or out-of-range one, and -2 for an object that holds a
// signing key.
int32_t verifyWith(TECDSAsignature& verifier, const Bytes& msg, const Bytes& sig) {
  verifier.update(msg);
  return verifier.verify(sig);
}

Bytes signWith(TECDSAsignature& signer, const Bytes& msg) {
  // outputDataLen is an upper bound that sign insists on, not the final size; the DER value is
  // usually shorter, so the buffer is cut afterwards.
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(msg);
  const int32_t bits = signer.sign(sig);
  EXPECT_GT(bits, 0);
  EXPECT_EQ(bits % 8, 0);
  // sign reports its length in bits, so 384 bits would mean 48 bytes. The EXPECT checks above do
  // not stop the function, and without the max a negative result would turn into a huge size.
  sig.resize(static_cast<std::size_t>(std::max(bits, 0) / 8));
  return sig;
}

// The key in this system's container, under a cheap key derivation (the tests open many).
Bytes containerOf(const SecureText& password, const Bytes& pki) {
  const Bytes salt(32, 0x5A);
  Tpkcs8encryption enc{Pbkdfua(2, 32, salt, 32)};
  std::vector<uint8_t> container;
  int32_t len = 0;
  enc.encrypt(password, pki, container, len);
  EXPECT_GT(len, 0);
  // encrypt reports the container's length through len, and the vector is cut to exactly that, so
  // that no trailing bytes reach the key parser.
  container.resize(static_cast<std::size_t>(len));
  return container;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Binary mode keeps the DER bytes unchanged on platforms that translate line ends. The stream
  // closes when the function returns, so the file is complete before another process opens it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path scratchDir() {
  // The process id keeps test programs running in parallel apart; rand alone would not, since
  // unseeded it gives the same sequence in each process. It separates the calls within one
  // process. The caller removes the directory.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("pkit_ecdsa_bin_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  return dir;
}

// OpenSSL's verdict on a signature, when OpenSSL is installed; the committed OpenSSL
// signatures pin the other direction without it.
std::optional<bool> opensslVerifies(const std::string& digest, const Bytes& spki, const Bytes& msg,
                                    const Bytes& sig) {
  // The shell lookup runs once per process. An empty optional means "not checked", which callers
  // must keep apart from false, a refusal.
  static const bool present = std::system("command -v openssl >/dev/null 2>&1") == 0;
  if (!present) return std::nullopt;
  const auto dir = scratchDir();
  writeFile(dir / "pub.der", spki);
  writeFile(dir / "msg", msg);
  writeFile(dir / "sig", sig);
  const std::string cmd = "openssl dgst -" + digest + " -verify " + (dir / "pub.der").string() +
                          " -keyform DER -signature " + (dir / "sig").string() + " " +
                          (dir / "msg").string() + " >/dev/null 2>&1";
  // The tool exits with 0 only when the signature verifies, so a key it cannot read also counts as
  // false here.
  const bool ok = std::system(cmd.c_str()) == 0;
  std::filesystem::remove_all(dir);
  return ok;
}

// Encodes r and s as they are given, with no range check, which lets the tests build values such
// as r = 0 that a signer would not produce.
Bytes sigOf(const Bytes& r, const Bytes& s) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(r);
    b.addUnsignedInteger(s);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST(EcdsaBinary, OpenSslSignaturesVerifyOnEveryCurveAndDigest) {
  for (const char* curve : kCurves) {
    const auto& v = fixture(curve);
    for (const char* digest : kDigests) {
      SCOPED_TRACE(std::string(curve) + " " + digest);
      const Bytes sig = v.hex(std::string("Sig_") + digest);
      // The compressed form carries x and one bit for y, so this pass also covers recovering y
      // from the curve equation. Each check gets a new object, so no hash state is carried over.
      for (const char* spki : {"Spki", "SpkiCompressed"}) {
        auto verifier = verifierFor(digest, v.hex(spki));
        EXPECT_EQ(verifier->algorithmOID(), oidFor(digest));
        EXPECT_EQ(verifier->outputDataLen(), 0);
        EXPECT_EQ(verifyWith(*verifier, v.hex("Msg"), sig), 0) << spki;
      }
      Bytes other = v.hex("Msg");
      // One flipped message bit leaves the signature well formed, so the expected answer is 1 for
      // a mismatch and not -1 for bad encoding.
      other[3] ^= 0x01;
      auto verifier = verifierFor(digest, v.hex("Spki"));
      EXPECT_EQ(verifyWith(*verifier, other, sig), 1);
    }
  }
}

TEST(EcdsaBinary, SignaturesFromContainersVerifyHereAndWithOpenSsl) {
  // The non-ASCII password makes the text conversion part of the round trip from encrypting the
  // container to opening it.
  const SecureText password(u"пароль ECDSA");
  for (const char* curve : kCurves) {
    const auto& v = fixture(curve);
    const Bytes container = containerOf(password, v.hex("Key"));
    for (const char* digest : kDigests) {
      SCOPED_TRACE(std::string(curve) + " " + digest);
      auto signer = signerFor(digest, password, container);
      EXPECT_EQ(signer->algorithmOID(), oidFor(digest));
      const Bytes sig = signWith(*signer, v.hex("Msg"));
      auto verifier = verifierFor(digest, v.hex("SpkiCompressed"));
      EXPECT_EQ(verifyWith(*verifier, v.hex("Msg"), sig), 0);
      if (const auto peer = opensslVerifies(digest, v.hex("Spki"), v.hex("Msg"), sig)) {
        EXPECT_TRUE(*peer);
        // The check is live: the peer refuses the value over other data.
        if (std::string(digest) == "sha1") {
          // Run for one digest per curve, which is enough to show that the command can fail and
          // keeps down the number of processes started.
          EXPECT_FALSE(*opensslVerifies(digest, v.hex("Spki"), fromHex("00"), sig));
        }
      }
    }
  }
}

TEST(EcdsaBinary, InternalKeyBlobsOpenToo) {
  const SecureText password(u"blob");
  const auto& v = fixture("K-409");
  Bytes blob;
  int32_t len = 0;
  // Re-wraps the container's key under the same password in the blob form that the signer is then
  // given in place of the container.
  Tpkcs8encryption().translatekey(password, containerOf(password, v.hex("Key")), blob, len, 1);
  ASSERT_GT(len, 0);
  ASSERT_EQ(isEncryptedPrivateKeyInfo(blob), 0);
  TECDSAsignatureSha512 signer(password, blob);
  const Bytes sig = signWith(signer, v.hex("Msg"));
  TECDSAsignatureSha512 verifier(v.hex("Spki"));
  EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), sig), 0);
  // A wrong password gives the same message as an unreadable key, so callers cannot tell the two
  // apart from the text.
  test::expectMessage<ecdsabinexception>([&] { TECDSAsignature s(SecureText(u"other"), blob); },
                                         "Cannot init signature");
}

TEST(EcdsaBinary, LongHeaderPrivateKeysOf409And571Sign) {
  // OpenSSL's ECPrivateKey for these curves carries the public key and needs the 30 81 header.
  for (const char* curve : {"B-409", "K-409", "B-571", "K-571"}) {
    SCOPED_TRACE(curve);
    const auto& v = fixture(curve);
    std::vector<uint8_t> alg, key;
    ASSERT_EQ(parsePrivateKeyInfo(v.hex("Key"), alg, key), 0);
    // An ASSERT, because the next lines index the first two bytes. The long header is needed since
    // an uncompressed 571-bit point alone takes 1 + 2 * 72 = 145 bytes, above the 127 that a
    // one-byte length can state.
    ASSERT_GE(key.size(), 2u);
    EXPECT_EQ(key[0], 0x30);
    EXPECT_EQ(key[1], 0x81);
    TECDSAsignatureSha384 signer(FromPrivateKeyInfo{}, v.hex("Key"));
    const Bytes sig = signWith(signer, v.hex("Msg"));
    TECDSAsignatureSha384 verifier(v.hex("Spki"));
    EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), sig), 0);
    if (const auto peer = opensslVerifies("sha384", v.hex("Spki"), v.hex("Msg"), sig)) {
      EXPECT_TRUE(*peer);
    }
  }
}

TEST(EcdsaBinary, ExplicitParameterKeys) {
  for (const char* curve : {"K-163", "B-571"}) {
    SCOPED_TRACE(curve);
    const auto& v = fixture(curve);
    TECDSAsignatureSha256 explicitVerifier(v.hex("SpkiExplicit"));
    TECDSAsignatureSha256 namedVerifier(v.hex("Spki"));
    // Equal order and equal x show that the spelled-out parameters led to the same curve and point
    // as the named form. The signatures then cross over: one from the explicit key must verify
    // under the named one.
    EXPECT_EQ(ICompare(*explicitVerifier.getCurve().EcOrder, *namedVerifier.getCurve().EcOrder), 0);
    EXPECT_EQ(explicitVerifier.getPublickey().x, namedVerifier.getPublickey().x);
    EXPECT_EQ(verifyWith(explicitVerifier, v.hex("Msg"), v.hex("Sig_sha256")), 0);
    TECDSAsignatureSha256 signer(FromPrivateKeyInfo{}, v.hex("KeyExplicit"));
    const Bytes sig = signWith(signer, v.hex("Msg"));
    EXPECT_EQ(verifyWith(namedVerifier, v.hex("Msg"), sig), 0);
    if (const auto peer = opensslVerifies("sha256", v.hex("SpkiExplicit"), v.hex("Msg"), sig)) {
      EXPECT_TRUE(*peer);
    }
  }
}

// The bytes with one run replaced by another of the same length (it must occur).
Bytes replaced(Bytes bytes, const Bytes& from, const Bytes& to) {
  // The lengths must match because the enclosing DER lengths are not recomputed. Only the first
  // occurrence is replaced, and if none is found the input comes back unchanged with the test
  // marked as failed.
  EXPECT_EQ(from.size(), to.size());
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end());
  if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
  return bytes;
}

Bytes uncompressed(const TECurvebin& c, const TECpointbin& p) {
  Bytes x, y;
  gf2ToOctetString(c.ecgf, p.x, x, 0);
  gf2ToOctetString(c.ecgf, p.y, y, 0);
  // gf2ToOctetString puts a two-byte header before each coordinate. It is skipped here, which
  // leaves 04, x and y as they stand inside the explicit parameters. Even the 72-byte coordinates
  // of a 571-bit field keep the header at two bytes.
  return test::cat({{0x04}, Bytes(x.begin() + 2, x.end()), Bytes(y.begin() + 2, y.end())});
}

// Explicit parameters that are a table curve verify (above); the same parameters with the
// generator G' = d'^-1 Q, which makes the key Q that of d', are refused like an unreadable key.
TEST(EcdsaBinary, ExplicitParametersOnlyAsATableCurve) {
  for (const char* curve : {"K-163", "B-571"}) {
    SCOPED_TRACE(curve);
    const auto& v = fixture(curve);
    const TECDSAsignatureSha256 genuine(v.hex("SpkiExplicit"));
    const TECurvebin c = genuine.getCurve();
    TBigInt inverse;
    // This is d', chosen freely; IInvMod then replaces it in place with its inverse modulo the
    // order. Since d' * G' = d' * d'^-1 * Q = Q, whoever picks G' knows a private key for Q.
    ISetUI32(inverse, 0x5EED);
    ASSERT_TRUE(IInvMod(inverse, *c.EcOrder));
    TECpointbin g = ecMul(c, genuine.getPublickey(), inverse);
    ecToAffine(c, g);
    // The field, the coefficients, the order and Q stay genuine, and G' lies on the curve. The
    // refusal therefore has to come from comparing the generator as well, not from a curve
    // equation check.
    const Bytes substituted =
        replaced(v.hex("SpkiExplicit"), uncompressed(c, c.BasePoint), uncompressed(c, g));
    test::expectMessage<ecdsabinexception>([&] { TECDSAsignatureSha256 s(substituted); },
                                           kEcdsaBinVerifyingError);
    test::expectMessage<ecdsabinexception>([&] { TECDSAsignature s(substituted); },
                                           kEcdsaBinVerifyingError);
  }
}

// The identifier used here does not name a digest, so both sides must derive it from the curve.
// The table pins SHA-1 for degrees 163 and 233, SHA-256 for 283 and 409, and SHA-512 for 571.
TEST(EcdsaBinary, RecommendedDigestFollowsTheFieldDegree) {
  struct Case {
    const char* curve;
    const char* digest;
  };
  const Case cases[] = {{"B-163", "sha1"},   {"K-233", "sha1"},   {"B-283", "sha256"},
                        {"K-409", "sha256"}, {"B-571", "sha512"}, {"K-571", "sha512"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    const auto& v = fixture(c.curve);
    for (const char* digest : kDigests) {
      TECDSAsignatureRecommended verifier(v.hex("Spki"));
      EXPECT_EQ(verifier.algorithmOID(), "1.2.840.10045.4.2");
      // Exactly one of the four stored signatures may match per curve; the other three are well
      // formed and must give 1, which shows that the digest is really chosen and not tried in
      // turn.
      EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), v.hex(std::string("Sig_") + digest)),
                std::string(digest) == c.digest ? 0 : 1)
          << digest;
    }
    TECDSAsignatureRecommended signer(FromPrivateKeyInfo{}, v.hex("Key"));
    EXPECT_EQ(signer.algorithmOID(), "1.2.840.10045.4.2");
    const Bytes sig = signWith(signer, v.hex("Msg"));
    auto verifier = verifierFor(c.digest, v.hex("Spki"));
    EXPECT_EQ(verifyWith(*verifier, v.hex("Msg"), sig), 0);
  }
}

TEST(EcdsaBinary, SizesAndSignatureHeaders) {
  struct Case {
    const char* curve;
    int32_t bits;
    int32_t outputLen;
  };
  // The bit count is that of the group order, not of the field, hence 282 for B-283 and 570 for
  // B-571. The buffer lengths fit two order-sized integers plus 16 bytes: 163 bits need 21 bytes,
  // and 2 * 21 + 16 = 58; 570 bits need 72, and 2 * 72 + 16 = 160.
  const Case cases[] = {{"B-163", 163, 58},
                        {"K-163", 163, 58},
                        {"B-283", 282, 88},
                        {"B-571", 570, 160},
                        {"K-571", 570, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    const auto& v = fixture(c.curve);
    TECDSAsignature signer(FromPrivateKeyInfo{}, v.hex("Key"));
    EXPECT_EQ(signer.btlen(), c.bits);
    EXPECT_EQ(signer.outputDataLen(), c.outputLen);
    TECDSAsignature verifier(v.hex("Spki"));
    EXPECT_EQ(verifier.outputDataLen(), 0);
    EXPECT_EQ(verifier.btlen(), c.bits);
    EXPECT_EQ(verifier.getBaseField().Fdegree, verifier.getCurve().ecgf.Fdegree);
  }
  // Two signatures of the same data differ (fresh k); both verify. A K-571 value needs the
  // 30 81 header, a B-163 value the short one.
  for (const char* curve : {"B-163", "K-571"}) {
    const auto& v = fixture(curve);
    Bytes sigs[2];
    for (Bytes& sig : sigs) {
      TECDSAsignature signer(FromPrivateKeyInfo{}, v.hex("Key"));
      sig = signWith(signer, v.hex("Msg"));
      TECDSAsignature verifier(v.hex("Spki"));
      EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), sig), 0);
      if (std::string(curve) == "K-571") {
        EXPECT_EQ(sig[1], 0x81);
        // With the long form the header is three bytes, 30 81 and the length, so the length covers
        // all but three bytes; the short form below leaves out only two.
        EXPECT_EQ(sig[2], sig.size() - 3);
      } else {
        EXPECT_EQ(sig[1], sig.size() - 2);
      }
    }
    // Would fail for a signer that derives k from the key and message alone, since both runs use
    // the same key and data.
    EXPECT_NE(sigs[0], sigs[1]);
  }
}

TEST(EcdsaBinary, OutOfRangeAndMalformedValues) {
  const auto& v = fixture("B-163");
  TECDSAsignature probe(v.hex("Spki"));
  const TBigInt& n = *probe.getCurve().EcOrder;
  // Rounds the order's bit length up to whole bytes: (163 + 7) / 8 = 21. The order itself is the
  // smallest value above the allowed range 1 to n - 1.
  Bytes nb((IBitSize(n) + 7) / 8);
  ASSERT_TRUE(IStoreToBufBE(n, nb));
  const Bytes good = v.hex("Sig_sha1");
  struct Case {
    const char* what;
    Bytes sig;
    int32_t expected;
  };
  // Range errors and broken encoding share the code -1. The pair r = 1, s = 1 is in range and well
  // formed, so it must get as far as the curve arithmetic and come back as 1.
  const Case cases[] = {
      {"r = 0", sigOf({0}, {1}), -1},
      {"r = n", sigOf(nb, {1}), -1},
      {"s = 0", sigOf({1}, {0}), -1},
      {"s = n", sigOf({1}, nb), -1},
      {"not 30", test::cat({{0x31}, Bytes(good.begin() + 1, good.end())}), -1},
      {"empty", {}, -1},
      {"one INTEGER", fromHex("30 03 02 01 01"), -1},
      {"length past the end",
       test::cat({{0x30, static_cast<uint8_t>(good[1] + 1)}, Bytes(good.begin() + 2, good.end())}),
       -1},
      {"valid r, s, wrong value", sigOf({1}, {1}), 1},
      {"OpenSSL's value", good, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TECDSAsignature verifier(v.hex("Spki"));
    EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), c.sig), c.expected);
  }
  // Every prefix of a value and every length byte raised by one: malformed, never read.
  for (std::size_t len = 0; len < good.size(); ++len) {
    TECDSAsignature verifier(v.hex("Spki"));
    EXPECT_NE(verifyWith(verifier, v.hex("Msg"), Bytes(good.begin(), good.begin() + len)), 0);
  }
  // These are the positions of the three length bytes: the SEQUENCE's at 1, r's at 3, and s's
  // after r's content and s's tag. With a 21-byte r the last is 5 + 21 = 26.
  for (std::size_t at : {std::size_t{1}, std::size_t{3}, 5 + std::size_t{good[3]}}) {
    Bytes bumped = good;
    ++bumped[at];
    TECDSAsignature verifier(v.hex("Spki"));
    EXPECT_NE(verifyWith(verifier, v.hex("Msg"), bumped), 0) << at;
  }
}

TEST(EcdsaBinary, SignersDoNotVerifyAndVerifiersDoNotSign) {
  const auto& v = fixture("K-283");
  TECDSAsignature signer(FromPrivateKeyInfo{}, v.hex("Key"));
  signer.update(v.hex("Msg"));
  EXPECT_EQ(signer.verify(v.hex("Sig_sha1")), -2);
  TECDSAsignature verifier(v.hex("Spki"));
  // The 0xEE fill makes a stray write visible: a verifying object must return 0 bits and leave all
  // 200 bytes as they were.
  Bytes out(200, 0xEE);
  verifier.update(v.hex("Msg"));
  EXPECT_EQ(verifier.sign(out), 0);
  EXPECT_EQ(out, Bytes(200, 0xEE));
  // A buffer below outputDataLen is refused, not overrun.
  TECDSAsignature again(FromPrivateKeyInfo{}, v.hex("Key"));
  // One byte under the stated bound must throw, even if the signature of this run would have
  // fitted.
  Bytes small(static_cast<std::size_t>(again.outputDataLen() - 1));
  again.update(v.hex("Msg"));
  EXPECT_THROW((void)again.sign(small), EPKargument);
}

TEST(EcdsaBinary, FileFormsSignAndVerifyTheFileContents) {
  const auto& v = fixture("B-233");
  const auto dir = scratchDir();
  writeFile(dir / "msg", v.hex("Msg"));
  const std::u16string path = utf8ToText((dir / "msg").string());
  TECDSAsignatureSha256 verifier(v.hex("Spki"));
  // This overload hashes the file itself, so no update call comes first. The stored signature was
  // made over the same bytes as Msg, which ties the file path to the in-memory one.
  EXPECT_EQ(verifier.verify(v.hex("Sig_sha256"), path), 0);
  TECDSAsignatureSha256 signer(FromPrivateKeyInfo{}, v.hex("Key"));
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  const int32_t bits = signer.sign(sig, path);
  ASSERT_GT(bits, 0);
  sig.resize(static_cast<std::size_t>(bits / 8));
  TECDSAsignatureSha256 check(v.hex("Spki"));
  EXPECT_EQ(verifyWith(check, v.hex("Msg"), sig), 0);
  TECDSAsignatureSha256 missing(v.hex("Spki"));
  // An unreadable file has its own code, -3, and does not throw.
  EXPECT_EQ(missing.verify(sig, utf8ToText((dir / "absent").string())), -3);
  // The object's kind answers before the file is looked at.
  EXPECT_EQ(missing.sign(sig, utf8ToText((dir / "absent").string())), 0);
  TECDSAsignatureSha256 signer2(FromPrivateKeyInfo{}, v.hex("Key"));
  EXPECT_EQ(signer2.verify(sig, utf8ToText((dir / "absent").string())), -2);
  std::filesystem::remove_all(dir);
}

TEST(EcdsaBinary, PrimeCurveAndUnreadableKeysRaiseTheClassMessages) {
  // A readable EC key over a prime field, which these classes do not handle. It must end in the
  // class's own exception both for plain keys and from a container that opens correctly.
  const auto& p256 = fixture("P-256");
  test::expectMessage<ecdsabinexception>(
      [&] { TECDSAsignature s(FromPrivateKeyInfo{}, p256.hex("Key")); }, "Cannot init signature");
  test::expectMessage<ecdsabinexception>([&] { TECDSAsignatureSha256 s(p256.hex("Spki")); },
                                         "Cannot init signature verification");
  const SecureText password(u"p");
  const Bytes container = containerOf(password, p256.hex("Key"));
  test::expectMessage<ecdsabinexception>([&] { TECDSAsignatureSha512 s(password, container); },
                                         "Cannot init signature");
  const auto& v = fixture("B-163");
  const Bytes good = containerOf(password, v.hex("Key"));
  test::expectMessage<ecdsabinexception>(
      [&] { TECDSAsignatureRecommended s(SecureText(u"q"), good); }, "Cannot init signature");
  // The same container opens with the right password, so the failure just above came from the
  // password and not from the container.
  TECDSAsignatureRecommended opened(password, good);
  EXPECT_EQ(opened.outputDataLen(), 58);
}

// Key octets of a PrivateKeyInfo on B-163 with the private key d given.
Bytes b163Key(const std::function<void(der::DerBuilder&)>& keyOctets) {
  // The key octets are finished in a builder of their own, because PrivateKeyInfo carries them as
  // an opaque OCTET STRING. The callback can thus write valid or broken content without touching
  // the outer structure.
  der::DerBuilder inner;
  keyOctets(inner);
  Bytes key;
  EXPECT_TRUE(inner.finish(key));
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(0);
    b.element(der::kTagSequence, [&] {
      // The first identifier marks an elliptic curve key and the second names the curve B-163, so
      // the curve comes from the algorithm field and need not be repeated in the key octets.
      b.addOid("1.2.840.10045.2.1");
      b.addOid("1.3.132.0.15");
    });
    b.addOctetString(key);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST(EcdsaBinary, PrivateKeyFormsAndRanges) {
  TECurvebin c;
  curveFromRecord(nistBCurves[0], c);
  Bytes nb((IBitSize(*c.EcOrder) + 7) / 8);
  ASSERT_TRUE(IStoreToBufBE(*c.EcOrder, nb));
  // d = 7 as a bare INTEGER and as an ECPrivateKey sign for the public key 7 G.
  TBigInt seven;
  ISetUI32(seven, 7);
  const TECpointbin q = ecMul(c, c.BasePoint, seven);
  for (const Bytes& pki : {b163Key([](der::DerBuilder& b) { b.addUnsignedInteger(7); }),
                           b163Key([](der::DerBuilder& b) {
                             b.element(der::kTagSequence, [&] {
                               b.addUnsignedInteger(1);
                               // The leading zero byte shows that the private key is read as a
                               // number: 00 07 must give d = 7, just like the bare INTEGER.
                               b.addOctetString(fromHex("00 07"));
                             });
                           })}) {
    TECDSAsignature signer(FromPrivateKeyInfo{}, pki);
    const Bytes sig = signWith(signer, fromHex("01 02 03"));
    der::DerBuilder spki;
    Bytes point = {0x04};
    // Coordinates are held as words with the lowest first, while the encoding wants the highest
    // byte first. For 21 bytes, i = 20 takes the low byte of word 5, then i = 19 the top byte of
    // word 4, down to word 0.
    for (const TGF2element* coord : {&q.x, &q.y})
      for (int i = 20; i >= 0; --i)
        point.push_back(static_cast<uint8_t>((*coord)[i / 4] >> (8 * (i % 4))));
    spki.element(der::kTagSequence, [&] {
      spki.element(der::kTagSequence, [&] {
        spki.addOid("1.2.840.10045.2.1");
        spki.addOid("1.3.132.0.15");
      });
      spki.addBitString(point);
    });
    Bytes spkiBytes;
    ASSERT_TRUE(spki.finish(spkiBytes));
    // The verifier's key was computed as 7 G independently of the signer, so a match proves that
    // the signer read d as 7.
    TECDSAsignature verifier(spkiBytes);
    EXPECT_EQ(verifyWith(verifier, fromHex("01 02 03"), sig), 0);
  }
  // In order: d = 0 and d = n, both outside 1 to n - 1; an OCTET STRING with no SEQUENCE around
  // it; version 2 instead of 1; an empty private key; and a private key left out.
  const std::function<void(der::DerBuilder&)> refused[] = {
      [](der::DerBuilder& b) { b.addUnsignedInteger(0); },
      [&](der::DerBuilder& b) { b.addUnsignedInteger(nb); },
      [](der::DerBuilder& b) { b.addOctetString(fromHex("07")); },
      [](der::DerBuilder& b) {
        b.element(der::kTagSequence, [&] {
          b.addUnsignedInteger(2);
          b.addOctetString(fromHex("07"));
        });
      },
      [](der::DerBuilder& b) {
        b.element(der::kTagSequence, [&] {
          b.addUnsignedInteger(1);
          b.addOctetString({});
        });
      },
      [](der::DerBuilder& b) { b.element(der::kTagSequence, [&] { b.addUnsignedInteger(1); }); },
  };
  for (const auto& keyOctets : refused) {
    test::expectMessage<ecdsabinexception>(
        [&] { TECDSAsignature s(FromPrivateKeyInfo{}, b163Key(keyOctets)); },
        "Cannot init signature");
  }
}

TEST(EcdsaBinary, PublicKeysOffTheCurveOrOutsideTheGroupAreRefused) {
  const auto& v = fixture("K-233");
  const Bytes spki = v.hex("Spki");
  // The uncompressed point ends the structure: a 233-bit coordinate takes 30 bytes, so the 04 byte
  // stands 61 bytes from the end. The next line checks this before bytes are patched by offset.
  const std::size_t pointAt = spki.size() - 2 * 30 - 1;
  ASSERT_EQ(spki[pointAt], 0x04);
  TECurvebin c;
  curveFromRecord(nistKCurves[1], c);
  // (0, sqrt b) has order 2; the point at infinity; y changed; a wrong length.
  TECpointbin t;
  // With x = 0 the negative of a point, (x, x + y), is the point itself, so its order is 2. It
  // satisfies the curve equation, so only a check of the group can refuse it.
  ASSERT_EQ(decompressBinaryPoint(c, TGF2element{}, 0, t), 0);
  Bytes order2 = spki;
  for (int i = 0; i < 30; ++i) {
    order2[pointAt + 1 + static_cast<std::size_t>(i)] = 0;
    // Writes y highest byte first behind the zeroed x. For i = 0 that is byte 29 of the value,
    // found in word 7 at a shift of 8.
    order2[pointAt + 31 + static_cast<std::size_t>(i)] =
        static_cast<uint8_t>(t.y[static_cast<std::size_t>(29 - i) / 4] >> (8 * ((29 - i) % 4)));
  }
  Bytes offCurve = spki;
  // For a given x the only other valid y is x + y, so flipping the lowest bit of y leaves the
  // curve unless x is 1.
  offCurve.back() ^= 0x01;
  const Bytes prefix(spki.begin(), spki.begin() + static_cast<std::ptrdiff_t>(pointAt));
  std::vector<Bytes> cases = {order2, offCurve};
  {
    // The point at infinity, with the BIT STRING and outer lengths cut to fit.
    Bytes inf = spki;
    inf.resize(pointAt + 1);
    inf[pointAt] = 0x00;
    inf[1] = static_cast<uint8_t>(inf.size() - 2);
    // The BIT STRING now holds two bytes, the count of unused bits and the single 00 of the point.
    // Its length byte stands just before that count, hence pointAt - 2.
    inf[pointAt - 2] = 2;
    cases.push_back(inf);
  }
  for (const Bytes& bad : cases) {
    SCOPED_TRACE(test::toHex(bad));
    test::expectMessage<ecdsabinexception>([&] { TECDSAsignature s(bad); },
                                           "Cannot init signature verification");
  }
  // The unchanged key must still open, which shows that the refusals above come from the edits.
  TECDSAsignature ok(spki);
}

TEST(EcdsaBinary, TruncatedAndInflatedKeysRaiseTheClassMessages) {
  for (const char* curve : {"B-163", "K-571"}) {
    SCOPED_TRACE(curve);
    const auto& v = fixture(curve);
    for (const char* field : {"Spki", "SpkiCompressed", "Key"}) {
      const Bytes der = v.hex(field);
      const bool isKey = std::string(field) == "Key";
      auto attempt = [&](const Bytes& bytes) {
        if (isKey) {
          test::expectMessage<ecdsabinexception>(
              [&] { TECDSAsignature s(FromPrivateKeyInfo{}, bytes); }, "Cannot init signature");
        } else {
          test::expectMessage<ecdsabinexception>([&] { TECDSAsignature s(bytes); },
                                                 "Cannot init signature verification");
        }
      };
      // Runs from the empty input up to one byte short of the full key; each prefix must raise the
      // class's exception and no other kind.
      for (std::size_t len = 0; len < der.size(); ++len)
        attempt(Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(len)));
      // The length bytes of every header (the ECPrivateKey's inside the key's OCTET STRING
      // too): raised by one, the element runs past its container.
      std::vector<std::size_t> offsets;
      // Walks the DER elements between pos and end and notes where their length bytes are. It runs
      // on the intact key, so its reads can rely on the lengths being right.
      std::function<void(std::size_t, std::size_t)> walk = [&](std::size_t pos, std::size_t end) {
        while (pos + 2 <= end) {
          const uint8_t tag = der[pos];
          std::size_t len = der[pos + 1], hdr = 2;
          offsets.push_back(pos + 1);
          // In the long form the low seven bits count the length bytes that follow: 81 E5 means
          // one more byte and a length of 229. The 81 and the E5 are both noted, so each gets
          // raised in turn.
          if (len & 0x80) {
            const std::size_t n = len & 0x7F;
            len = 0;
            for (std::size_t i = 0; i < n; ++i) {
              offsets.push_back(pos + 2 + i);
              len = (len << 8) | der[pos + 2 + i];
            }
            hdr += n;
          }
          // Bit 0x20 marks an element that contains others. An OCTET STRING is primitive, so the
          // one wrapping the ECPrivateKey is recognised by its content starting with 30.
          if ((tag & 0x20) || (tag == 0x04 && der[pos + hdr] == 0x30))
            walk(pos + hdr, pos + hdr + len);
          pos += hdr + len;
        }
      };
      walk(0, der.size());
      for (std::size_t at : offsets) {
        Bytes bumped = der;
        // Raising 0xFF would wrap to 0 and shorten the element instead of lengthening it.
        if (bumped[at] == 0xFF) continue;
        ++bumped[at];
        // Inside the ECPrivateKey the fields after the private key are not read.
        if (isKey) {
          // A raised length in an unread field may leave the key usable, so success is accepted
          // here. If it does throw, the type and message must be the class's own; any other
          // exception leaves the block and fails the test.
          try {
            TECDSAsignature s(FromPrivateKeyInfo{}, bumped);
          } catch (const ecdsabinexception& e) {
            EXPECT_STREQ(e.what(), "Cannot init signature");
          }
        } else {
          attempt(bumped);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pkit
