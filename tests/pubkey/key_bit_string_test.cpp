// The unused-bits count of a public key's BIT STRING, read by each verifier and classifier on
// its own: a real key of every family with the count set to 8 or 0xFF is refused as that reader
// refuses a malformed key, while the key as committed (count 0) is taken and verifies its
// sample signature.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"
#include "pubkey/dl_signature.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// Vector files, a certificate and small DER builders supply a key for every family, and
// withUnusedBits changes one byte of it. Constructors that refuse by throwing are wrapped by
// opener, so a refusal becomes a null pointer; functions that answer by code are called directly
// from a table. Both tests first pass the key through the same patching with count 0, so a later
// refusal comes from the changed byte and not from the way the key was built. When no section is
// named, the first block of a vector file is used.
test::Vector block(const std::string& file, const std::string& section) {
  const auto all = test::VectorFile::blocks(file).all();
  for (const auto& v : all)
    if (section.empty() || v.section == section) return v;
  ADD_FAILURE() << "no block " << section << " in " << file;
  return {};
}

// A leading zero completes an odd number of digits: "ABC" becomes "0ABC", the bytes 0A BC.
Bytes be(const std::string& hexText) {
  return fromHex(hexText.size() % 2 ? "0" + hexText : hexText);
}

// The elements of a SEQUENCE, whole.
std::vector<der::DerElement> elementsOf(std::span<const uint8_t> sequence) {
  der::DerReader r(std::span<const uint8_t>{});
  EXPECT_TRUE(der::openSequence(sequence, 0, r));
  std::vector<der::DerElement> out;
  // The loop also stops at an element that cannot be taken, so a damaged input gives a shorter
  // list and callers must check its size. The content of an element is a view into the input,
  // which has to outlive the list.
  for (der::DerElement e; !r.atEnd() && der::takeElement(r, e, 4);) out.push_back(e);
  return out;
}

Bytes bytesOf(std::span<const uint8_t> s) {
  return Bytes(s.begin(), s.end());
}

// A certificate's key, its body and the signature value inside the OCTET STRING of its
// signature BIT STRING (the DSTU form).
struct DstuCa {
  Bytes spki, tbs, signature;
};

// On a certificate of unexpected shape the result is empty, and the test's check for an empty spki
// then stops it.
DstuCa dstuCa() {
  std::ifstream in(test::dataPath("exports/dstu_ca.der"), std::ios::binary);
  EXPECT_TRUE(in.good());
  const Bytes cert{std::istreambuf_iterator<char>(in), {}};
  const auto parts = elementsOf(cert);
  EXPECT_EQ(parts.size(), 3u);
  if (parts.size() != 3) return {};
  const auto body = elementsOf(parts[0].whole);
  // [0] version, serial, signature, issuer, validity, subject, key.
  EXPECT_GE(body.size(), 7u);
  if (body.size() < 7) return {};
  // The first content byte of a BIT STRING is its unused-bits count; the OCTET STRING starts after
  // it.
  der::DerReader octets(parts[2].content.subspan(1));
  der::DerElement value;
  EXPECT_TRUE(der::takeElement(octets, der::kTagOctetString, value));
  // The explicit version takes index 0, which puts the key at 6. The signed message is the whole
  // body, tag and length included.
  return {bytesOf(body[6].whole), bytesOf(parts[0].whole), bytesOf(value.content)};
}

// The algorithm parameters nest P, Q and A in a SEQUENCE of their own, followed by the Sbox when
// the block has one.
Bytes gost34310Spki(const test::Vector& v) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.element(der::kTagSequence, [&] {
      b.addOid("1.2.804.2.1.1.1.1.3.2");
      b.element(der::kTagSequence, [&] {
        b.element(der::kTagSequence, [&] {
          for (const char* f : {"P", "Q", "A"}) b.addUnsignedInteger(be(v.at(f)));
        });
        if (!v.at("Sbox").empty()) b.addOctetString(v.hex("Sbox"));
      });
    });
    // Y is encoded as a complete INTEGER first, because those bytes, tag and length included, are
    // what the BIT STRING carries.
    der::DerBuilder y;
    y.addUnsignedInteger(be(v.at("Y")));
    b.addBitString(y.bytes());
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// The peer block gives R and S as separate numbers, so the SEQUENCE that verify receives is put
// together here.
Bytes rsSignature(const test::Vector& v) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(be(v.at("R")));
    b.addUnsignedInteger(be(v.at("S")));
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Pairs the GOST algorithm identifier with the P-256 curve identifier. The point is uncompressed:
// 0x04, then Qx, then Qy.
Bytes gost2001Spki(const test::Vector& v) {
  der::DerBuilder alg;
  alg.element(der::kTagSequence, [&] {
    alg.addOid(kGost2001Oid);
    alg.addOid("1.2.840.10045.3.1.7");
  });
  Bytes algId, out;
  EXPECT_TRUE(alg.finish(algId));
  int32_t count = 0;
  buildPublicKeyInfo(algId, test::cat({{0x04}, v.hex("Qx"), v.hex("Qy")}), out, count);
  // Brings the buffer to the length that buildPublicKeyInfo reported.
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// The key's BIT STRING with its unused-bits byte set to count.
Bytes withUnusedBits(const Bytes& spki, uint8_t count) {
  const auto parts = elementsOf(spki);
  EXPECT_EQ(parts.size(), 2u);
  if (parts.size() != 2 || parts[1].whole[0] != der::kTagBitString) return {};
  Bytes out = spki;
  // parts[1].content points into spki, so the pointer difference is an offset that holds for the
  // copy too. In a 91-byte P-256 key, 2 outer header bytes, 21 for the algorithm and 2 for the BIT
  // STRING header give offset 25.
  out[static_cast<std::size_t>(parts[1].content.data() - spki.data())] = count;
  return out;
}

// The verifier of a key, or null when it raises the refusal its family raises.
using Opener = std::function<std::unique_ptr<TPKsignature>(std::span<const uint8_t>)>;

template <typename Verifier, typename Refusal>
Opener opener() {
  // Only the family's own exception turns into null; one of another type leaves the lambda and
  // fails the test.
  return [](std::span<const uint8_t> spki) -> std::unique_ptr<TPKsignature> {
    try {
      return std::make_unique<Verifier>(spki);
    } catch (const Refusal&) {
      return nullptr;
    }
  };
}

struct VerifierCase {
  const char* family;
  Bytes spki, msg, sig;
  Opener open;
};

// The exception type is part of what is tested. P-256 and GOST R 34.10-2001 share
// primeecdsaexception; the other families have their own.
std::vector<VerifierCase> verifierCases() {
  const DstuCa ca = dstuCa();
  const auto binary = block("ecdsa_binary_openssl.txt", "B-163");
  const auto p256 = block("ecdsa_prime_openssl.txt", "P-256");
  const auto gost2001 = block("gost2001_peer.txt", "");
  const auto gost34310 = block("gost34310_peer.txt", "");
  const auto dsa = block("dsa_openssl.txt", "dsa1024");
  return {
      {"DSTU 4145", ca.spki, ca.tbs, ca.signature, opener<Tdstu4145Signature, Dstu4145exception>()},
      {"ECDSA B-163", binary.hex("Spki"), binary.hex("Msg"), binary.hex("Sig_sha1"),
       opener<TECDSAsignature, ecdsabinexception>()},
      {"ECDSA P-256", p256.hex("Spki"), p256.hex("Msg"), p256.hex("Sig"),
       opener<TECDSAPrimesignaturesha256, primeecdsaexception>()},
      {"GOST R 34.10-2001", gost2001Spki(gost2001), gost2001.hex("Msg"), gost2001.hex("Sig"),
       opener<TGost2001Signature, primeecdsaexception>()},
      {"GOST 34.310", gost34310Spki(gost34310), gost34310.hex("Msg"), rsSignature(gost34310),
       opener<Tgost34310signature, gost34310exception>()},
      {"DSA", dsa.hex("Spki"), dsa.hex("Msg"), dsa.hex("Sig"),
       opener<Tdsasignature, dsaexception>()},
  };
}

TEST(KeyBitString, VerifiersRefuseMoreThanSevenUnusedBits) {
  for (const auto& c : verifierCases()) {
    SCOPED_TRACE(c.family);
    ASSERT_FALSE(c.spki.empty());
    const Bytes zero = withUnusedBits(c.spki, 0);
    // Writing 0 must change nothing, which shows that the key had count 0 and that the patch did
    // not land on some nonzero byte.
    EXPECT_EQ(zero, c.spki);
    const auto verifier = c.open(zero);
    ASSERT_NE(verifier, nullptr);
    verifier->update(c.msg);
    EXPECT_EQ(verifier->verify(c.sig), 0);
    // 8 is the first value above the legal range 0 to 7, and 0xFF is the largest a byte can hold.
    for (const uint8_t count : {uint8_t{8}, uint8_t{0xFF}}) {
      SCOPED_TRACE(int{count});
      EXPECT_EQ(c.open(withUnusedBits(c.spki, count)), nullptr);
    }
  }
}

// The readers that answer by a result code keep the one they give any other malformed key.
TEST(KeyBitString, ClassifiersAndDecoderRefuseMoreThanSevenUnusedBits) {
  const Bytes binary = block("ecdsa_binary_openssl.txt", "B-163").hex("Spki");
  const Bytes p256 = block("ecdsa_prime_openssl.txt", "P-256").hex("Spki");
  const Bytes gost34310 = gost34310Spki(block("gost34310_peer.txt", ""));
  // Drops the decoded key, so that the decoder fits the one-argument signature of the table.
  const auto gostDecode = [](std::span<const uint8_t> spki) {
    Tgostpublickey key;
    return decodeGostPublicKeyInfo(spki, key);
  };
  // The accepted answer differs by row: 1 for a binary curve, 0 for a prime one, and 0 as the
  // decoder's success. The P-256 rows show that a bad count gives -1 and not the "other kind of
  // curve" answer 0.
  struct Case {
    const char* reader;
    Bytes spki;
    std::function<int32_t(std::span<const uint8_t>)> read;
    int32_t taken, refused;
  } cases[] = {
      {"isBinaryCurveKeyInfo B-163", binary, isBinaryCurveKeyInfo, 1, -1},
      {"isBinaryCurveKeyInfo P-256", p256, isBinaryCurveKeyInfo, 0, -1},
      {"isBinaryCurvePublicKeyInfo B-163", binary, isBinaryCurvePublicKeyInfo, 1, -1},
      {"isBinaryCurvePublicKeyInfo P-256", p256, isBinaryCurvePublicKeyInfo, 0, -1},
      {"decodeGostPublicKeyInfo", gost34310, gostDecode, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    EXPECT_EQ(c.read(withUnusedBits(c.spki, 0)), c.taken);
    for (const uint8_t count : {uint8_t{8}, uint8_t{0xFF}}) {
      SCOPED_TRACE(int{count});
      EXPECT_EQ(c.read(withUnusedBits(c.spki, count)), c.refused);
    }
  }
}

}  // namespace
}  // namespace pkit
