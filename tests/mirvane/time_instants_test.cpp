// Dates compared as instants in the hour a zone repeats when daylight time ends: the checks of
// both validation exports on certificates and lists made here from the DSTU 4145, RSA and P-256
// samples of tests/data/exports (re-signed with keys of this test), and certificates and lists
// read and re-signed keeping their time bytes. Each answer is the same in every zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "der/builder.h"
#include "mirvane/crl/crl.h"
#include "mirvane/crl/validation.h"
#include "pki/certificate.h"
#include "platform/datetime.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::ScopedTimeZone;

const SecureText kPassword(u"пароль часу");

// The zones whose clocks go back in the fixtures' autumn (Kyiv: 04:00 EEST becomes 03:00 EET at
// 01:00 UTC; New York: 02:00 EDT becomes 01:00 EST at 06:00 UTC), and UTC, which has no change.
const char* const kZones[] = {"Europe/Kyiv", "America/New_York", "UTC"};

TDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
  TDateTime t = kZeroDateTime;
  EXPECT_TRUE(encodeDateTime(y, mo, d, h, mi, s, 0, t));
  return t;
}

std::string isoUtc(TDateTime t) {
  return formatDateTime("yyyy-mm-dd hh:nn:ss", t) + "Z";
}

// The first UTC hour whose local readings occur again in the next hour: 00:00-01:00 UTC on
// 25 October 2026 in Kyiv, 05:00-06:00 UTC on 1 November 2026 in New York.
struct RepeatedHour {
  const char* zone;
  int year, month, day, hour;
  // The instant h hours, m minutes and s seconds after the hour's start.
  TDateTime at(int h, int m, int s = 0) const { return utc(year, month, day, hour + h, m, s); }
};
const RepeatedHour kRepeatedHours[] = {
    {"Europe/Kyiv", 2026, 10, 25, 0},
    {"America/New_York", 2026, 11, 1, 5},
};

struct Family {
  const char* name;
  const char* ca;  // samples of tests/data/exports
  const char* ee;
};

void PrintTo(const Family& f, std::ostream* os) {
  *os << f.name;
}

// The signing key of a family and its self-signed CA: the sample CA's fields with this key.
struct Chain {
  Bytes container;
  std::unique_ptr<TX509Certificate> issuer;
  Bytes issuerBytes;
  std::unique_ptr<TX509Certificate> sampleEe;
};

Bytes encoded(const TX509Certificate& c) {
  Bytes out;
  int32_t len = 0;
  c.getEncoded(out, 0, len);
  EXPECT_GT(len, 0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

Bytes encoded(const TX509CRL& crl) {
  Bytes out;
  int32_t len = 0;
  crl.encode(out, 0, len);
  EXPECT_GT(len, 0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// The fields of sample with another validity and key, signed with the container.
TX509Certificate reissued(const TX509Certificate& sample, const der::UtcValidity& validity,
                          std::span<const uint8_t> spki, std::span<const uint8_t> container) {
  const TX509tbsCertificate tbs(sample.serialNumber(), sample.signatureoid(), sample.issuer(),
                                validity, sample.subject(), spki, static_cast<int32_t>(spki.size()),
                                sample.extensions(), sample.version());
  TX509Certificate c = test::unsignedCertificate(tbs, sample.signatureoid());
  EXPECT_EQ(c.sign(kPassword, container), 0);
  return c;
}

// A key container of a committed PrivateKeyInfo, under a one-iteration derivation.
Bytes containerOf(const std::string& keyFile) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Tpkcs8encryption enc{Pbkdfua(1, 32, salt, 8)};
  Bytes container;
  int32_t len = 0;
  enc.encrypt(kPassword, test::readDataFile(keyFile), container, len);
  EXPECT_GT(len, 0);
  container.resize(static_cast<std::size_t>(len));
  return container;
}

Chain makeChain(const Family& f) {
  Chain chain;
  Bytes spki;
  if (std::string(f.name) == "DSTU") {
    if (dstuDefaultCurves().empty()) {
      EXPECT_TRUE(dstuTablesStart());
    }
    Bytes keyId;
    int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
    EXPECT_TRUE(generateDstuKeys(kPassword, 6, spki, spkiLen, keyId, keyIdLen, chain.container,
                                 blobLen, true));
    spki.resize(static_cast<std::size_t>(spkiLen));
    chain.container.resize(static_cast<std::size_t>(blobLen));
  } else {
    // The committed keys of tests/data/crl: RSA and P-256.
    const std::string key = std::string(f.name) == "RSA" ? "rsa_ca" : "ec_ca";
    const TX509Certificate keyHolder(test::readDataFile("crl/" + key + ".der"), 0);
    spki.assign(keyHolder.publicKeyInfo().begin(), keyHolder.publicKeyInfo().end());
    chain.container = containerOf("crl/" + key + "_key.der");
  }
  const TX509Certificate sampleCa(test::readDataFile(std::string("exports/") + f.ca), 0);
  chain.issuer = std::make_unique<TX509Certificate>(
      reissued(sampleCa, {sampleCa.notBeforeUTC(), sampleCa.notAfterUTC()}, spki, chain.container));
  chain.issuerBytes = encoded(*chain.issuer);
  chain.sampleEe =
      std::make_unique<TX509Certificate>(test::readDataFile(std::string("exports/") + f.ee), 0);
  return chain;
}

class TimeInstants : public ::testing::TestWithParam<Family> {
 protected:
  static const Chain& chain() {
    static const Chain dstu = makeChain({"DSTU", "dstu_ca.der", "dstu_ee_good.der"});
    static const Chain rsa = makeChain({"RSA", "rsa_ca.der", "rsa_ee.der"});
    static const Chain p256 = makeChain({"P256", "p256_ca.der", "p256_ee.der"});
    const std::string name = GetParam().name;
    return name == "DSTU" ? dstu : name == "RSA" ? rsa : p256;
  }

  // The family's end-entity certificate with the given validity, signed by its CA.
  static Bytes endEntity(const der::UtcValidity& v) {
    const Chain& c = chain();
    return encoded(reissued(*c.sampleEe, v, c.sampleEe->publicKeyInfo(), c.container));
  }
};

// basiccrtverify's checks near the end of daylight time: 0 valid, -4 not valid at that instant.
TEST_P(TimeInstants, CertificateValidityComparedAsInstants) {
  for (const RepeatedHour& h : kRepeatedHours) {
    SCOPED_TRACE(h.zone);
    const TDateTime longBefore = h.at(0, 0) - 10, longAfter = h.at(0, 0) + 10;
    struct Case {
      der::UtcValidity validity;
      TDateTime now;
      int32_t expected;
    } cases[] = {
        {{longBefore, h.at(1, 20)}, h.at(0, 50), mirvane::kVerifyOk},
        {{h.at(0, 40), longAfter}, h.at(1, 10), mirvane::kVerifyOk},
        {{h.at(1, 30), longAfter}, h.at(0, 59, 59), mirvane::kVerifyNotValidNow},
        {{longBefore, h.at(0, 40)}, h.at(1, 10), mirvane::kVerifyNotValidNow},
    };
    for (const Case& c : cases) {
      const mirvane::Input cert = endEntity(c.validity);
      const mirvane::Input issuer = chain().issuerBytes;
      for (const char* zone : kZones) {
        const ScopedTimeZone tz(zone);
        EXPECT_EQ(mirvane::checkCertificate(cert, issuer, c.now), c.expected)
            << zone << ": " << isoUtc(c.validity.notBefore) << " .. " << isoUtc(c.validity.notAfter)
            << " at " << isoUtc(c.now);
      }
    }
  }
}

// verifystatuscrl's answer near the end of daylight time, the list's signature checked: its
// nextUpdate and an entry's revocation date against the instant.
TEST_P(TimeInstants, ListDatesComparedAsInstants) {
  for (const RepeatedHour& h : kRepeatedHours) {
    SCOPED_TRACE(h.zone);
    const mirvane::Input cert = endEntity({h.at(0, 0) - 100, h.at(0, 0) + 100});
    const TX509Certificate ee(*cert, 0);
    struct Case {
      TDateTime nextUpdate;
      std::optional<TDateTime> revoked;  // an entry of reason 1 for the certificate
      TDateTime now;
      int32_t status, reason;
    } cases[] = {
        {h.at(1, 20), std::nullopt, h.at(0, 50), mirvane::kCrlGood, mirvane::kReasonNone},
        {h.at(0, 40), std::nullopt, h.at(1, 10), mirvane::kCrlNotCurrent, mirvane::kReasonNone},
        {h.at(0, 0) + 1, h.at(1, 20), h.at(0, 50), mirvane::kCrlGood, mirvane::kReasonNone},
        {h.at(0, 0) + 1, h.at(0, 40), h.at(1, 10), mirvane::kCrlRevoked, 1},
    };
    for (const Case& c : cases) {
      TX509CRL list(*chain().issuer, chain().issuer->signatureoid());
      list.setThisupdateUTC(h.at(0, 0) - 1);
      list.setNextupdateUTC(c.nextUpdate);
      if (c.revoked) {
        ASSERT_EQ(list.revokeCertificateUTC(ee, *c.revoked, 1, nullptr, nullptr), 0);
      }
      ASSERT_EQ(list.sign(kPassword, chain().container), 0);
      const mirvane::Input crl = encoded(list);
      const std::string what = "nextUpdate " + isoUtc(c.nextUpdate) +
                               (c.revoked ? ", revoked " + isoUtc(*c.revoked) : "") + " at " +
                               isoUtc(c.now);
      for (const char* zone : kZones) {
        const ScopedTimeZone tz(zone);
        int32_t reason = 99;
        EXPECT_EQ(mirvane::crlStatus(cert, crl, true, chain().issuerBytes, c.now, &reason),
                  c.status)
            << zone << ": " << what;
        EXPECT_EQ(reason, c.reason) << zone << ": " << what;
      }
    }
  }
}

// A certificate and a list whose dates fall in Kyiv's repeated hour of 27 October 2024, read
// and signed again in any zone, keep their instants and so every byte of their bodies.
TEST_P(TimeInstants, ReSigningKeepsTheTimeBytes) {
  const TDateTime notBefore = utc(2024, 10, 27, 1, 30);  // 03:30 EET, after 03:30 EEST
  const Bytes original = endEntity({notBefore, utc(2044, 10, 27, 0, 30)});
  const TX509Certificate ee(original, 0);

  TX509CRL list(*chain().issuer, chain().issuer->signatureoid());
  list.setThisupdateUTC(utc(2024, 10, 27, 0, 30));
  list.setNextupdateUTC(utc(2024, 10, 27, 1, 30));
  ASSERT_EQ(list.revokeCertificateUTC(ee, utc(2024, 10, 27, 1, 10), 1, nullptr, nullptr), 0);
  ASSERT_EQ(list.sign(kPassword, chain().container), 0);
  const Bytes originalList = encoded(list);
  const TX509CRL listRead(originalList, 0);
  const Bytes originalListBody(listRead.tbscrl().begin(), listRead.tbscrl().end());

  const auto contains = [](std::span<const uint8_t> bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    const ScopedTimeZone tz(zone);
    TX509Certificate c(original, 0);
    ASSERT_EQ(c.sign(kPassword, chain().container), 0);
    EXPECT_EQ(isoUtc(c.notBeforeUTC()), "2024-10-27 01:30:00Z");
    EXPECT_EQ(test::toHex(c.tbs()), test::toHex(ee.tbs()));
    EXPECT_TRUE(contains(encoded(c), "241027013000Z"));
    EXPECT_EQ(TX509Certificate(encoded(c), 0).verify(*chain().issuer), 0);

    TX509CRL l(originalList, 0);
    ASSERT_EQ(l.sign(kPassword, chain().container), 0);
    EXPECT_EQ(test::toHex(l.tbscrl()), test::toHex(originalListBody));
    EXPECT_TRUE(contains(l.tbscrl(), "241027003000Z"));
    EXPECT_TRUE(contains(l.tbscrl(), "241027013000Z"));
    EXPECT_TRUE(contains(l.tbscrl(), "241027011000Z"));
    EXPECT_EQ(TX509CRL(encoded(l), 0).verify(*chain().issuer), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, TimeInstants,
                         ::testing::Values(Family{"DSTU", "dstu_ca.der", "dstu_ee_good.der"},
                                           Family{"RSA", "rsa_ca.der", "rsa_ee.der"},
                                           Family{"P256", "p256_ca.der", "p256_ee.der"}),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(info.param.name);
                         });

// The local getters work the local reading out of the instant: both 00:30 and 01:30 UTC on
// 27 October 2024 read 03:30 in Kyiv, and the UTC getters tell them apart.
TEST(TimeInstantsLocal, GettersGiveLocalTimeOfTheInstant) {
  const ScopedTimeZone tz("Europe/Kyiv");
  const TX509Certificate sample(test::readDataFile("exports/rsa_ee.der"), 0);
  const TX509tbsCertificate body(
      sample.serialNumber(), sample.signatureoid(), sample.issuer(),
      der::UtcValidity{utc(2024, 10, 27, 0, 30), utc(2024, 10, 27, 1, 30)}, sample.subject(),
      sample.publicKeyInfo(), sample.SubjectPublickeyInfolength(), sample.extensions(), 3);
  EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", body.notBefore()), "2024-10-27 03:30");
  EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", body.notAfter()), "2024-10-27 03:30");
  EXPECT_LT(body.notBeforeUTC(), body.notAfterUTC());
  EXPECT_TRUE(body.checkValidityUTC(utc(2024, 10, 27, 1, 0)));
}

}  // namespace
}  // namespace pkit
