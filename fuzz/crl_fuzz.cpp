// Revocation lists: the list reader, then what the validation export asks of a list (the
// lookups for a certificate's serial, the reasons of the entries, nextUpdate) and the writer;
// then the one pass the export reads a list with, which must answer as the object model does
// wherever both read the list (decodable or not, the entry found for a serial, hold, reason,
// nextUpdate), and the pass's inline element and time checks, which must take what
// takeElement and readTime take.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "fuzz_support.h"
#include "mirvane/crl/crl.h"
#include "mirvane/crl/crl_internal.h"
#include "mirvane/crl/status_pass.h"
#include "pki/certificate.h"
#include "platform/text.h"

namespace {

using namespace pkit;

// The pass on the list at 0 for the serial (a magnitude, big-endian) at now, against the
// object model.
void expectAgreement(std::span<const uint8_t> list, const std::optional<TX509CRL>& crl,
                     std::span<const uint8_t> serial, TDateTime now) {
  ListAnswer pass;
  const bool decodes = readListOnce(list, serial, now, nullptr, pass);
  if (decodes != crl.has_value()) __builtin_trap();
  if (!decodes) return;
  const BigIntOwner n = IAlloc();
  ILoadFromBufBE(*n, serial);
  const std::u16string hex = bytesToText(der::bigIntToHex(*n));
  const int32_t revoked = crl->isRevokedUTC(hex, now);
  if (pass.revoked != revoked || pass.onHold != crl->isOnHoldUTC(hex, now) ||
      pass.nextUpdateUTC != crl->nextupdateUTC())
    __builtin_trap();
  if (revoked < 0) return;
  bool readable = true;
  int32_t reason = 0;
  try {
    if (const auto code = crl->getRevokedAt(revoked)->reasonCode()) reason = code->reasonCode();
  } catch (const std::exception&) {
    readable = false;
  }
  if (pass.revokedReasonReadable != readable || (readable && pass.revokedReason != reason))
    __builtin_trap();
}

std::vector<uint8_t> magnitudeOf(const TBigInt& serial) {
  std::vector<uint8_t> bytes = IStoreToBuf(serial);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  // The control byte: the reader's start position, and (above it) an instant for the pass.
  const uint8_t control = input.byte();
  const std::size_t start = control % 4;
  const int when = control >> 2;
  const std::span<const uint8_t> in = input.rest();
  pkit::fuzz::swallow([&] {
    const TX509CRL crl(in, start);
    (void)crl.nextupdate();
    (void)crl.signatureValue();
    for (const char16_t* serial : {u"01", u"0202", u"1000"}) {
      (void)crl.isRevoked(serial);
      (void)crl.isRevoked(serial, 50000.0);
    }
    for (int32_t i = 0; i < 16; ++i) {
      const auto entry = crl.getRevokedAt(i);
      if (!entry) break;
      pkit::fuzz::swallow([&] { (void)entry->reasonCode(); });
    }
    std::vector<uint8_t> out;
    int32_t length = 0;
    crl.encode(out, 0, length);
  });

  // The pass reads from the start, as the export does.
  std::optional<TX509CRL> crl;
  try {
    crl.emplace(in, 0);
  } catch (const x509exception&) {
  }
  std::vector<std::vector<uint8_t>> serials = {{}, {0x01}, {0x02, 0x02}, {0x10, 0x00}};
  for (int32_t i = 0; crl && i < 8; ++i)
    if (const TX509revokedCertificate* e = crl->revokedAt(i))
      serials.push_back(magnitudeOf(e->serialNumber()));
  // An instant of 2000-2070 (steps of 400 days) and two far ones.
  const TDateTime times[] = {36526.0 + 400.0 * when, 0.0, 2958465.0};
  for (const auto& serial : serials)
    for (const TDateTime now : times) expectAgreement(in, crl, serial, now);

  // The inline checks at every offset of the first bytes (the last valid date carried on, as
  // in the walk).
  crl_internal::LastValidDay last;
  for (std::size_t at = 0; at < in.size() && at < 64; ++at) {
    const std::span<const uint8_t> rest = in.subspan(at);
    for (const unsigned longBytes : {2u, 4u}) {
      der::DerReader a(rest), b(rest);
      der::DerElement e1, e2;
      const uint8_t tag = rest[0];
      const bool taken = der::takeElement(a, tag, e1, longBytes);
      if (crl_internal::take(b, tag, e2, longBytes) != taken || a.position() != b.position())
        __builtin_trap();
    }
    der::DerReader a(rest), b(rest);
    TDateTime value = kZeroDateTime;
    const bool reads = crl_internal::readTime(a, value);
    if (crl_internal::timeReads(b, last) != reads || a.position() != b.position()) __builtin_trap();
  }
  return 0;
}
