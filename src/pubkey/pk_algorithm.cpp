#include "pubkey/pk_algorithm.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/text.h"
#include "platform/wipe.h"
#include "pubkey/oids.h"

namespace pkit {
namespace {

constexpr std::size_t kFileChunk = 1 << 16;

struct NameRow {
  const char* oid;
  const char16_t* name;
};

constexpr NameRow kNames[] = {
    {kOidDstu4145Gost34311, u"DSTU 4145-2002 + GOST 34.311-95"},
    {kOidDstu4145Encryption, u"DSTU 4145-2002 encryption+GOST 34.311-95"},
    {kOidDstu4145KeaGost34311, u"DSTU 4145-2002 KEA+GOST 34.311-95"},
    {kOidGost34310, u"GOST 34.310-95 +GOST 34.311-95"},
    {kOidGost2001, u"R 34.10-2001 +GOST 34.311-95"},
};

}  // namespace

std::u16string pkAlgorithmDisplayName(const std::string& oid) {
  for (const auto& row : kNames)
    if (oid == row.oid) return row.name;
  return u"UNKNOWN ALGORITHM";
}

TPKalgorithm::~TPKalgorithm() {
  secureWipe(sbox);
  secureWipe(pkid);
}

Thash& TPKalgorithm::digest() {
  if (!md) throw EPKargument("the object holds no digest");
  return *md;
}

void TPKalgorithm::update(std::span<const uint8_t> data, uint32_t len, uint32_t offset) {
  digest().update(data, len, offset);
}

void TPKalgorithm::update(std::span<const uint8_t> data, uint32_t len) {
  digest().update(data, len);
}

void TPKalgorithm::update(std::span<const uint8_t> data) {
  digest().update(data);
}

void TPKalgorithm::update(const uint8_t* px, int32_t len) {
  if (len < 0) throw EPKargument("negative update length");
  digest().update(px, static_cast<uint32_t>(len));
}

int32_t TPKalgorithm::getSbox(std::span<uint8_t> sb) const {
  if (sbox.empty()) return 0;
  if (sb.size() < sbox.size()) throw EPKargument("S-box buffer too short");
  std::copy(sbox.begin(), sbox.end(), sb.begin());
  return static_cast<int32_t>(sbox.size());
}

int32_t TPKalgorithm::getKeyID(std::span<uint8_t> pid) const {
  if (pkid.empty()) return 0;
  if (pid.size() < pkid.size()) throw EPKargument("key identifier buffer too short");
  std::copy(pkid.begin(), pkid.end(), pid.begin());
  return static_cast<int32_t>(pkid.size());
}

int32_t TPKsignature::feedFile(const std::u16string& fileName) {
  if (!md) throw EPKargument("the object holds no digest");
  if (fileName.empty() || fileName.find(u'\0') != std::u16string::npos) return -3;
  ReadOnlyFile file(textToUtf8(fileName));
  if (!file.isOpen()) return -3;

  // A failed read leaves the digest as it was before the file, as if nothing had been fed.
  std::unique_ptr<Thash> saved = md->clone();
  std::vector<uint8_t> chunk(kFileChunk);
  for (bool first = true;; first = false) {
    // Pieces are filled whole before they are fed, so a short read never makes a short first
    // update (a digest that keeps only its first update sees what one update of the file gives).
    const std::ptrdiff_t got = file.readFull(chunk);
    if (got < 0) {
      md = std::move(saved);
      secureWipe(chunk);
      return -5;
    }
    const auto filled = static_cast<std::size_t>(got);
    // An empty file is one empty update, as an empty buffer would be.
    if (filled > 0 || first) md->update(std::span<const uint8_t>(chunk.data(), filled));
    if (filled < chunk.size()) break;
  }
  secureWipe(chunk);
  return 0;
}

int32_t TPKsignature::sign(std::span<uint8_t> signature, const std::u16string& fileName) {
  if (int32_t early = 0; fileFormResult(true, early)) return early;
  const int32_t rc = feedFile(fileName);
  if (rc != 0) return rc;
  return signCore(signature);
}

int32_t TPKsignature::verify(std::span<const uint8_t> signature, const std::u16string& fileName) {
  if (int32_t early = 0; fileFormResult(false, early)) return early;
  const int32_t rc = feedFile(fileName);
  if (rc != 0) return rc;
  return fileVerifyResult(verifyCore(signature));
}

}  // namespace pkit
