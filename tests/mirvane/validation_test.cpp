// The checks behind basiccrtverify and verifystatuscrl, at a time given to them, as two tables
// over small certificates and lists made here: an RSA CA on the committed key of tests/data/crl
// in forms that differ in one extension, an ECDSA P-256 CA (the committed key beside it) that
// issues the foreign list, end entities and lists signed by them. Every date of the fixtures
// lies at least two days from every time asked about, so a row holds whether a time is read as
// a UTC instant or as the local wall-clock time of it.
#include "mirvane/crl/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/builder.h"
#include "der/constraint_extensions.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "der/revocation_extensions.h"
#include "mirvane/crl/crl.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit::mirvane {
namespace {

using test::Bytes;
using test::fromHex;
using test::utcDate;

constexpr const char* kRsaSha256 = "1.2.840.113549.1.1.11";
constexpr const char* kEcdsaSha256 = "1.2.840.10045.4.3.2";
// An identifier no signature class verifies under.
constexpr const char* kNoVerifier = "1.2.3.4";

const SecureText kPassword(u"пароль перевірки");

struct Key {
  Bytes spki;
  Bytes container;
  std::string oid;  // what it signs under
};

// The key of tests/data/crl/<name>_key.der in a container, with the public key of <name>.der.
Key committedKey(const std::string& name, const char* oid) {
  Key k;
  const TX509Certificate c(test::readDataFile("crl/" + name + ".der"), 0);
  k.spki.assign(c.publicKeyInfo().begin(), c.publicKeyInfo().end());
  Tpkcs8encryption enc{Pbkdfua()};
  int32_t len = 0;
  enc.encrypt(kPassword, test::readDataFile("crl/" + name + "_key.der"), k.container, len);
  k.container.resize(static_cast<std::size_t>(len));
  k.oid = oid;
  return k;
}

der::TDistinguishedName nameOf(const char16_t* commonName) {
  der::TDistinguishedName n;
  n.country = u"UA";
  n.organization = u"Перевірка";
  n.commonname = commonName;
  return n;
}

// An extension of the given extnValue content, for the forms the typed classes do not write.
der::TX509basicExtension rawExtension(const char* oid, const char* content) {
  der::DerBuilder b;
  b.addOctetString(fromHex(content));
  return der::TX509basicExtension(oid, false, b.bytes());
}

// The outer SEQUENCE of body, the AlgorithmIdentifier of oid (as this system writes it, the
// identifier alone, in the body too) and the signature signer makes over body under its own
// identifier: with kNoVerifier a true signature stands under an identifier nobody verifies.
Bytes signedWhole(const Bytes& body, const std::string& oid, const Key& signer) {
  Bytes bits;
  EXPECT_EQ(signBody(signer.oid, kPassword, signer.container, body, bits), 0);
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(body);
    b.element(der::kTagSequence, [&] { b.addOid(oid); });
    b.addRaw(bits);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

const Bytes kCaKeyId = fromHex("c0ffee0102030405060708090a0b0c0d0e0f1011");
const Bytes kForeignKeyId = fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f00112233");

// A version-3 certificate valid from 2025-01-01 to 2045-01-01, its body and outer signature
// algorithm oid, signed by signer.
Bytes certificate(uint32_t serial, const der::TDistinguishedName& issuer,
                  const der::TDistinguishedName& subject, const Bytes& spki,
                  const der::TX509Extensions& extensions, const Key& signer,
                  const std::string& oid) {
  const BigIntOwner n = IAlloc();
  ISetUI32(*n, serial);
  der::Tvalidity v;
  v.notBefore = utcDate(2025, 1, 1);
  v.notAfter = utcDate(2045, 1, 1);
  const TX509tbsCertificate tbs(*n, oid, issuer, v, subject, spki,
                                static_cast<int32_t>(spki.size()), &extensions, 3);
  return signedWhole(test::encodedBody(tbs), oid, signer);
}

// A CA's extensions: the subject key identifier (empty: an empty OCTET STRING), basicConstraints
// and, when asked, a keyUsage with cRLSign and either keyCertSign or digitalSignature.
der::TX509Extensions caExtensions(const Bytes& keyId, bool withKeyUsage, bool certSign) {
  der::TX509Extensions e;
  if (keyId.empty())
    e.setExtension(rawExtension(der::kOidSubjectKeyIdentifier, "0400"));
  else
    e.setExtension(der::TX509subjectKeyIdentifier(static_cast<int32_t>(keyId.size()), keyId));
  e.setExtension(der::TX509basicConstraints(true, 255));
  if (withKeyUsage) {
    e.setExtension(
        der::TX509keyusage(!certSign, false, false, false, false, certSign, true, false, false));
  }
  return e;
}

// An end entity's extensions: the authority key identifier given (none when null) and a
// keyUsage for signatures.
der::TX509Extensions eeExtensions(const der::TX509basicExtension* authority) {
  der::TX509Extensions e;
  if (authority != nullptr) e.setExtension(*authority);
  e.setExtension(der::TX509keyusage(true, true, false, false, false, false, false, false, false));
  return e;
}

// One entry: serial, date, and the reason code unless reason is below 0.
TX509revokedCertificate entry(uint32_t serial, TDateTime date, int32_t reason) {
  const BigIntOwner n = IAlloc();
  ISetUI32(*n, serial);
  der::TX509Extensions e;
  if (reason >= 0) e.setExtension(der::TX509reasoncode(reason));
  return TX509revokedCertificate(*n, date, reason >= 0 ? &e : nullptr);
}

// Serials of the end entities, and how the list of the CA holds them.
constexpr uint32_t kRevoked = 0x1001;     // keyCompromise (1), 2025-12-20
constexpr uint32_t kNoReason = 0x1002;    // no reasonCode, 2025-12-20
constexpr uint32_t kOnHold = 0x1003;      // certificateHold (6), 2025-12-20
constexpr uint32_t kLater = 0x1004;       // superseded (4), 2026-01-20
constexpr uint32_t kUnlisted = 0x1005;    // not in the list
constexpr uint32_t kOtherShape = 0x1006;  // the certificates of the key identifier rows

// A list of issuer for the entries, this update 2026-01-01, next update 2026-02-01 (none when
// withNext is false), with oid in its body and outside, signed by signer.
Bytes list(const Bytes& issuer, const std::vector<TX509revokedCertificate>& entries,
           const Key& signer, const std::string& oid, bool withNext = true) {
  TX509tbsCRL tbs(TX509Certificate(issuer, 0), oid);
  tbs.setThisupdate(utcDate(2026, 1, 1));
  if (withNext) tbs.setNextupdate(utcDate(2026, 2, 1));
  for (const TX509revokedCertificate& e : entries) tbs.setRevoked(&e);
  Bytes body;
  int32_t len = 0;
  tbs.encode(body, 0, len);
  EXPECT_GT(len, 0);
  body.resize(static_cast<std::size_t>(len));
  return signedWhole(body, oid, signer);
}

Bytes withLastByteFlipped(Bytes b) {
  b.back() ^= 0x01;
  return b;
}

struct Fixtures {
  Key rsa = committedKey("rsa_ca", kRsaSha256);
  Key ec = committedKey("ec_ca", kEcdsaSha256);
  der::TDistinguishedName caName = nameOf(u"Тестовий ЦСК");
  der::TDistinguishedName foreignName = nameOf(u"Інший ЦСК");

  Bytes ca =
      certificate(1, caName, caName, rsa.spki, caExtensions(kCaKeyId, true, true), rsa, kRsaSha256);
  Bytes caNoKeyUsage = certificate(2, caName, caName, rsa.spki,
                                   caExtensions(kCaKeyId, false, false), rsa, kRsaSha256);
  Bytes caNoCertSign = certificate(3, caName, caName, rsa.spki, caExtensions(kCaKeyId, true, false),
                                   rsa, kRsaSha256);
  Bytes caEmptyKeyId =
      certificate(4, caName, caName, rsa.spki, caExtensions({}, true, true), rsa, kRsaSha256);
  // The foreign CA, and one with the CA's key identifier but the foreign CA's key.
  Bytes foreign = certificate(5, foreignName, foreignName, ec.spki,
                              caExtensions(kForeignKeyId, true, true), ec, kEcdsaSha256);
  Bytes foreignWithCaKeyId =
      certificate(6, caName, caName, ec.spki, caExtensions(kCaKeyId, true, true), ec, kEcdsaSha256);

  Bytes eeOf(uint32_t serial, const der::TX509basicExtension* authority, const Key& signer,
             const std::string& oid) const {
    return certificate(serial, caName, nameOf(u"Абонент"), ec.spki, eeExtensions(authority), signer,
                       oid);
  }
  der::TX509authorityKeyIdentifier caAuthority{kCaKeyId, static_cast<int32_t>(kCaKeyId.size())};
  der::TX509basicExtension emptyAuthority =
      rawExtension(der::kOidAuthorityKeyIdentifier, "3002 8000");

  Bytes ee = eeOf(kRevoked, &caAuthority, rsa, kRsaSha256);
  Bytes eeNoReason = eeOf(kNoReason, &caAuthority, rsa, kRsaSha256);
  Bytes eeOnHold = eeOf(kOnHold, &caAuthority, rsa, kRsaSha256);
  Bytes eeLater = eeOf(kLater, &caAuthority, rsa, kRsaSha256);
  Bytes eeUnlisted = eeOf(kUnlisted, &caAuthority, rsa, kRsaSha256);
  Bytes eeEmptyAuthority = eeOf(kOtherShape, &emptyAuthority, rsa, kRsaSha256);
  Bytes eeNoAuthority = eeOf(kOtherShape, nullptr, rsa, kRsaSha256);
  Bytes eeNoVerifier = eeOf(kOtherShape, &caAuthority, rsa, kNoVerifier);
  Bytes eeTampered = withLastByteFlipped(ee);
  Bytes eeByForeignKey = eeOf(kOtherShape, &caAuthority, ec, kEcdsaSha256);

  std::vector<TX509revokedCertificate> entries = [] {
    std::vector<TX509revokedCertificate> v;
    v.push_back(entry(kRevoked, utcDate(2025, 12, 20), 1));
    v.push_back(entry(kNoReason, utcDate(2025, 12, 20), -1));
    v.push_back(entry(kOnHold, utcDate(2025, 12, 20), 6));
    v.push_back(entry(kLater, utcDate(2026, 1, 20), 4));
    return v;
  }();
  Bytes crl = list(ca, entries, rsa, kRsaSha256);
  Bytes crlNoNextUpdate = list(ca, entries, rsa, kRsaSha256, false);
  Bytes crlNoVerifier = list(ca, entries, rsa, kNoVerifier);
  Bytes crlTampered = withLastByteFlipped(crl);
  // The foreign CA's list: the CA's first end entity as affiliationChanged (3).
  Bytes crlForeign = list(foreign, {entry(kRevoked, utcDate(2025, 12, 20), 3)}, ec, kEcdsaSha256);
};

const Fixtures& fixtures() {
  static const Fixtures f;
  return f;
}

// Times asked about: each at least two days from every date above.
struct Times {
  TDateTime now = utcDate(2026, 1, 10);         // the list current, the later entry ahead
  TDateTime afterLater = utcDate(2026, 1, 25);  // past the later entry, the list current
  TDateTime beforeRevocation = utcDate(2025, 12, 10);
  TDateTime stale = utcDate(2026, 3, 1);  // past the list's nextUpdate
  TDateTime beforeValidity = utcDate(2024, 6, 1);
  TDateTime afterValidity = utcDate(2046, 1, 1);
};

const Input kAbsent = std::nullopt;
const Input kGarbage = Bytes{0x30, 0x03, 0x02, 0x01, 0x01};

struct CertificateRow {
  const char* name;
  Input cert;
  Input issuer;
  TDateTime now;
  int32_t expected;
};

TEST(CertificateCheck, TableOfCases) {
  const Fixtures& f = fixtures();
  const Times t;
  const TDateTime now = t.now;
  const CertificateRow rows[] = {
      {"valid", f.ee, f.ca, now, kVerifyOk},
      {"the foreign key's own issuer form", f.eeByForeignKey, f.foreignWithCaKeyId, now, kVerifyOk},
      {"undecodable certificate", kGarbage, f.ca, now, kVerifyBadCertificate},
      {"absent certificate", kAbsent, f.ca, now, kVerifyBadCertificate},
      {"undecodable issuer", f.ee, kGarbage, now, kVerifyBadIssuer},
      {"absent issuer", f.ee, kAbsent, now, kVerifyBadIssuer},
      {"another issuer's key identifier", f.ee, f.foreign, now, kVerifyKeyIdMismatch},
      {"no authority key identifier", f.eeNoAuthority, f.ca, now, kVerifyKeyIdMismatch},
      {"both key identifiers empty", f.eeEmptyAuthority, f.caEmptyKeyId, now, kVerifyKeyIdMismatch},
      {"empty authority key identifier", f.eeEmptyAuthority, f.ca, now, kVerifyKeyIdMismatch},
      {"empty subject key identifier", f.ee, f.caEmptyKeyId, now, kVerifyKeyIdMismatch},
      {"not yet valid", f.ee, f.ca, t.beforeValidity, kVerifyNotValidNow},
      {"expired", f.ee, f.ca, t.afterValidity, kVerifyNotValidNow},
      {"issuer without keyUsage", f.ee, f.caNoKeyUsage, now, kVerifyNoCertSignRight},
      {"issuer without keyCertSign", f.ee, f.caNoCertSign, now, kVerifyNoCertSignRight},
      {"signature changed", f.eeTampered, f.ca, now, kVerifyBadSignature},
      {"signature algorithm without a verifier", f.eeNoVerifier, f.ca, now, kVerifyBadSignature},
      {"issuer with the key identifier and another key", f.ee, f.foreignWithCaKeyId, now,
       kVerifyBadSignature},
      {"another key's signature", f.eeByForeignKey, f.ca, now, kVerifyBadSignature},
      // The checks run in the order of the codes: the first failing one answers.
      {"key identifiers before validity", f.eeNoAuthority, f.ca, t.afterValidity,
       kVerifyKeyIdMismatch},
      {"validity before keyUsage", f.ee, f.caNoKeyUsage, t.afterValidity, kVerifyNotValidNow},
      {"keyUsage before the signature", f.eeTampered, f.caNoKeyUsage, now, kVerifyNoCertSignRight},
  };
  for (const CertificateRow& row : rows)
    EXPECT_EQ(checkCertificate(row.cert, row.issuer, row.now), row.expected) << row.name;
}

struct ListRow {
  const char* name;
  Input cert;
  Input crl;
  bool issuerGiven;
  Input issuer;
  TDateTime now;
  int32_t status;
  int32_t reason;  // kUntouched for -2 and -3
};

constexpr int32_t kUntouched = 12345;

TEST(ListStatus, TableOfCases) {
  const Fixtures& f = fixtures();
  const Times t;
  const TDateTime now = t.now;
  const ListRow rows[] = {
      {"revoked", f.ee, f.crl, true, f.ca, now, kCrlRevoked, 1},
      {"revoked without a reason code", f.eeNoReason, f.crl, true, f.ca, now, kCrlRevoked, 0},
      {"on hold", f.eeOnHold, f.crl, true, f.ca, now, kCrlOnHold, kReasonHold},
      {"not listed", f.eeUnlisted, f.crl, true, f.ca, now, kCrlGood, kReasonNone},
      {"revoked after now", f.eeLater, f.crl, true, f.ca, now, kCrlGood, kReasonNone},
      {"revoked before now", f.eeLater, f.crl, true, f.ca, t.afterLater, kCrlRevoked, 4},
      {"now before the revocation", f.ee, f.crl, true, f.ca, t.beforeRevocation, kCrlGood,
       kReasonNone},
      {"no issuer given", f.ee, f.crl, false, kAbsent, now, kCrlRevoked, 1},
      // Not current: the status replaced, the reason of the status it replaces.
      {"stale, revoked", f.ee, f.crl, true, f.ca, t.stale, kCrlNotCurrent, 1},
      {"stale, on hold", f.eeOnHold, f.crl, true, f.ca, t.stale, kCrlNotCurrent, kReasonHold},
      {"stale, not listed", f.eeUnlisted, f.crl, true, f.ca, t.stale, kCrlNotCurrent, kReasonNone},
      {"no nextUpdate", f.ee, f.crlNoNextUpdate, true, f.ca, now, kCrlNotCurrent, 1},
      // Signatures: only checked with an issuer, and then one that cannot be checked fails.
      {"signature changed", f.ee, f.crlTampered, true, f.ca, now, kCrlBadSignature, kUntouched},
      {"signature changed, no issuer", f.ee, f.crlTampered, false, kAbsent, now, kCrlRevoked, 1},
      {"signature algorithm without a verifier", f.ee, f.crlNoVerifier, true, f.ca, now,
       kCrlBadSignature, kUntouched},
      {"signature algorithm without a verifier, no issuer", f.ee, f.crlNoVerifier, false, kAbsent,
       now, kCrlRevoked, 1},
      {"issuer with another kind of key", f.ee, f.crl, true, f.foreign, now, kCrlBadSignature,
       kUntouched},
      // Another CA's list: refused under the certificate's issuer; read as it stands with no
      // issuer, or under its own issuer (nothing ties a list to the certificate's issuer).
      {"foreign list under the issuer", f.ee, f.crlForeign, true, f.ca, now, kCrlBadSignature,
       kUntouched},
      {"foreign list, no issuer", f.ee, f.crlForeign, false, kAbsent, now, kCrlRevoked, 3},
      {"foreign list under its own issuer", f.ee, f.crlForeign, true, f.foreign, now, kCrlRevoked,
       3},
      {"undecodable certificate", kGarbage, f.crl, true, f.ca, now, kCrlUndecodable, kUntouched},
      {"absent certificate", kAbsent, f.crl, false, kAbsent, now, kCrlUndecodable, kUntouched},
      {"undecodable list", f.ee, kGarbage, false, kAbsent, now, kCrlUndecodable, kUntouched},
      {"a certificate for the list", f.ee, f.ca, false, kAbsent, now, kCrlUndecodable, kUntouched},
      {"undecodable issuer", f.ee, f.crl, true, kGarbage, now, kCrlUndecodable, kUntouched},
      {"issuer given but absent", f.ee, f.crl, true, kAbsent, now, kCrlUndecodable, kUntouched},
  };
  for (const ListRow& row : rows) {
    int32_t reason = kUntouched;
    EXPECT_EQ(crlStatus(row.cert, row.crl, row.issuerGiven, row.issuer, row.now, &reason),
              row.status)
        << row.name;
    EXPECT_EQ(reason, row.reason) << row.name;
  }
  // No place for the reason: the status alone.
  EXPECT_EQ(crlStatus(f.ee, f.crl, true, f.ca, now, nullptr), kCrlRevoked);
}

}  // namespace
}  // namespace pkit::mirvane
