// Every extension value fixture, cut short and with each length its reader walks inflated to
// run one byte past its parent, ends in the reader's documented failure and never reads outside
// its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "der/access_description.h"
#include "der/distribution_point_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "der/revocation_extensions.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// Position of an element: its depth below the value and its index among its siblings at each
// level on the way down.
using Path = std::vector<std::size_t>;

struct LengthField {
  std::size_t at;     // first byte of the length value
  std::size_t bytes;  // 1, or 1-2 after a 0x81/0x82 byte
  std::size_t end;    // where the content starts
  std::size_t parentEnd;
  Path path;
};

// Every length field, descending into constructed elements and into the OCTET STRING that
// wraps a whole extension value.
std::vector<LengthField> lengthFields(const Bytes& der) {
  std::vector<LengthField> out;
  std::function<void(std::size_t, std::size_t, Path)> visit = [&](std::size_t pos, std::size_t end,
                                                                  Path path) {
    for (std::size_t index = 0; pos + 2 <= end; ++index) {
      const uint8_t tag = der[pos];
      const uint8_t first = der[pos + 1];
      std::size_t header = 2, len = first, lenAt = pos + 1, lenBytes = 1;
      if (first == 0x81 || first == 0x82) {
        lenBytes = first & 0x7F;
        lenAt = pos + 2;
        header = 2 + lenBytes;
        len = 0;
        for (std::size_t i = 0; i < lenBytes; ++i) len = (len << 8) | der[lenAt + i];
      }
      Path here = path;
      here.push_back(index);
      out.push_back({lenAt, lenBytes, pos + header, end, here});
      const bool wrapper = path.empty() && tag == kTagOctetString;
      if ((tag & kConstructed) != 0 || wrapper) visit(pos + header, pos + header + len, here);
      pos += header + len;
    }
  };
  visit(0, der.size(), {});
  return out;
}

template <typename T>
bool raises(std::span<const uint8_t> b) {
  try {
    T(b, 0);
  } catch (const extensionexception&) {
    return false;
  }
  return true;
}

struct Reader {
  std::function<bool(std::span<const uint8_t>)> decode;
  // Whether the reader checks the length at this path (others need only stay in bounds).
  std::function<bool(const Path&)> checks;
};

bool upTo(const Path& p, std::size_t depth) {
  return p.size() <= depth + 1;
}

// The distribution point walk: value, list, first point, its name, the full name, each
// general name; a directory name's inner Name is read without a check.
bool distributionPointChecks(const Path& p) {
  return upTo(p, 5) && (p.size() < 3 || p[2] == 0);
}

// Qualified statements: each statement and its identifier; what follows an identifier
// depends on the statement, and unknown ones are not read.
bool statementChecks(const Path& p) {
  return upTo(p, 2) || (p.size() == 4 && p[3] == 0);
}

Reader readerFor(const std::string& key) {
  const auto shallow = [](const Path& p) { return upTo(p, 1); };
  const auto entries = [](const Path& p) { return upTo(p, 2); };
  if (key.starts_with("crldp"))
    return {raises<TX509crlDistributionPoints>, distributionPointChecks};
  if (key.starts_with("freshest")) return {raises<TX509FreshestCRL>, distributionPointChecks};
  if (key == "aia") return {raises<TX509AuthorityInfoAccess>, entries};
  if (key == "sia") return {raises<TX509SubjectInfoAccess>, entries};
  if (key.starts_with("qcs")) return {raises<TX509qsStatements>, statementChecks};
  if (key == "biometric_info") return {raises<TX509BiometricInfo>, entries};
  if (key.starts_with("reason")) return {raises<TX509reasoncode>, shallow};
  if (key == "invalidity_date") return {raises<TX509invaliditydate>, shallow};
  if (key.starts_with("hold")) return {raises<TX509HoldInstruction>, shallow};
  if (key == "crl_number") return {raises<TX509CRLnumber>, shallow};
  if (key == "delta_indicator") return {raises<TX509deltaCRLIndicator>, shallow};
  if (key == "ocsp_nonce") return {raises<TX509OCSPNonce>, shallow};
  const auto all = [](const Path&) { return true; };
  if (key == "access_description")
    return {[](std::span<const uint8_t> b) {
              TaccessDescription ad;
              return decodeAccessDescription(b, ad, 0) == 0;
            },
            all};
  if (key == "biometric_data")
    return {[](std::span<const uint8_t> b) {
              TBiometricData d;
              return decodeBiometricData(b, d, 0) == 0;
            },
            all};
  ADD_FAILURE() << "no reader for " << key;
  return {};
}

// The OpenSSL-made values, and values of this system's own writers that no peer makes.
std::map<std::string, Bytes> samples() {
  std::map<std::string, Bytes> all;
  for (const auto& [key, hex] : test::VectorFile::keyValues("access_revocation_fixtures.txt"))
    if (!key.starts_with("expect.")) all[key] = fromHex(hex);

  TBiometricData photo;
  photo.predifinedBiometricType = 0;
  photo.hashAlgorithmOID = "1.2.804.2.1.1.1.1.2.1";
  photo.sbox.assign(kBiometricSboxSize, 0x42);
  photo.biometricdataHash.assign(32, 0x17);
  photo.sourceDataUri = u"http://bio.example.ua/photo";
  TBiometricData signature = photo;
  signature.biometricDataID = "1.2.804.2.1.1.1.11.9";
  signature.sbox.clear();
  TX509BiometricInfo info;
  info.setData(photo);
  info.setData(signature);
  all["biometric_info"] = Bytes(info.value().begin(), info.value().end());
  int32_t count = 0;
  encodeBiometricData(photo, all["biometric_data"], count, 0);

  const TX509qsStatements qcs(kOidQcsUaCompliance, kOidQcsUaSecureDevice, u"UAH", 25000, 10);
  all["qcs_own"] = Bytes(qcs.value().begin(), qcs.value().end());
  encodeAccessDescription({kOidAccessOcsp, u"http://ocsp.example.ua/"}, all["access_description"],
                          count, 0);
  return all;
}

TEST(ExtensionValues, EverySampleFailsCleanlyWhenCutOrInflated) {
  const auto all = samples();
  EXPECT_GE(all.size(), 20u);
  for (const auto& [key, der] : all) {
    SCOPED_TRACE(key);
    const Reader reader = readerFor(key);
    ASSERT_TRUE(reader.decode(der));
    for (std::size_t n = 0; n < der.size(); ++n) {
      // A copy of exactly n bytes, so ASan sees any read past it.
      const std::vector<uint8_t> cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(reader.decode(cut)) << "prefix of " << n << " bytes";
    }
    std::size_t checked = 0;
    for (const LengthField& f : lengthFields(der)) {
      Bytes inflated = der;
      const std::size_t past = f.parentEnd - f.end + 1;  // runs one byte past its parent
      const std::size_t max = f.bytes == 1 && der[f.at] < 0x80 ? 0x7F
                              : f.bytes == 1                   ? 0xFF
                                                               : 0xFFFF;
      const std::size_t value = std::min(past, max);
      for (std::size_t i = 0; i < f.bytes; ++i)
        inflated[f.at + i] = static_cast<uint8_t>(value >> (8 * (f.bytes - 1 - i)));
      const bool ok = reader.decode(inflated);  // must stay inside the input either way
      if (value == past && reader.checks(f.path)) {
        EXPECT_FALSE(ok) << "length at " << f.at;
        ++checked;
      }
    }
    EXPECT_GE(checked, 2u);
  }
}

}  // namespace
}  // namespace pkit::der
