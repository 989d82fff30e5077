#include "mirvane/crl/status_pass.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/distinguished_name.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "mirvane/crl/crl_entry.h"
#include "mirvane/crl/crl_internal.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "pubkey/pk_algorithm.h"

namespace pkit {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Many entries per copy, and small enough that the digest and the walk find the bytes in the
// cache.
constexpr std::size_t kWindowBytes = std::size_t{64} << 10;
constexpr uint8_t kTagCrlExtensions = der::contextConstructed(0);
constexpr int32_t kReasonCertificateHold = 6;
constexpr int32_t kReasonRemoveFromCrl = 8;

// The caller's list, copied forward a window at a time. Every byte is copied once, in order,
// and the signed body's bytes go to the digest as they are copied, so the walk and the
// signature see the same bytes whatever the caller's memory does meanwhile.
class ListWindow {
 public:
  explicit ListWindow(std::span<const uint8_t> source) noexcept : source_(source) {}

  std::size_t size() const noexcept { return source_.size(); }

  // The list's bytes [pos, pos + n), contiguous, valid until the next call. The walk only
  // moves forward: bytes before the last position asked for may be gone.
  [[nodiscard]] bool view(std::size_t pos, std::size_t n, std::span<const uint8_t>& out) {
    if (pos >= base_ && pos - base_ <= filled_ && n <= filled_ - (pos - base_)) {
      out = std::span<const uint8_t>(window_).subspan(pos - base_, n);
      return true;
    }
    return refill(pos, n, out);
  }

  // What the window holds from pos on, up to limit (at least one byte when pos < limit):
  // the walk takes the entries that lie wholly in it without asking for each.
  [[nodiscard]] bool ahead(std::size_t pos, std::size_t limit, std::span<const uint8_t>& out) {
    std::span<const uint8_t> first;
    if (pos >= limit || !view(pos, 1, first)) return false;
    const std::size_t held = std::min(limit, base_ + filled_) - pos;
    out = std::span<const uint8_t>(window_).subspan(pos - base_, held);
    return true;
  }

  // [from, to) is the signed body: its bytes stay in the window until attach says where the
  // digest goes.
  void holdForDigest(std::size_t from, std::size_t to) noexcept {
    digestFrom_ = from;
    digestTo_ = to;
    keepFrom_ = from;
  }
  // The body's bytes go to verifier (null: nowhere): those copied already at once, the others
  // as they are copied.
  void attach(TPKsignature* verifier) {
    verifier_ = verifier;
    keepFrom_ = kNone;
    feed(base_, base_ + filled_);
  }
  // Copies the list up to position to, so that the body's bytes before it have all been fed.
  [[nodiscard]] bool copyThrough(std::size_t to) {
    if (to > source_.size()) return false;
    while (base_ + filled_ < to) {
      base_ += filled_;
      filled_ = 0;
      reserve(1);
      copyIn(std::min(window_.size(), to - base_));
    }
    return true;
  }
  // The digest refused its input (the verifier is then dropped).
  bool digestFailed() const noexcept { return digestFailed_; }

 private:
  bool refill(std::size_t pos, std::size_t n, std::span<const uint8_t>& out) {
    if (pos < base_ || pos > source_.size() || n > source_.size() - pos) return false;
    const std::size_t keep = std::min(pos, keepFrom_);
    const std::size_t copied = base_ + filled_;
    if (keep >= copied) {
      // Bytes passed over are still copied, in order, for the digest.
      if (!copyThrough(keep)) return false;
      base_ = keep;
      filled_ = 0;
    } else {
      const auto from = window_.begin() + static_cast<std::ptrdiff_t>(keep - base_);
      std::copy(from, window_.begin() + static_cast<std::ptrdiff_t>(filled_), window_.begin());
      filled_ = copied - keep;
      base_ = keep;
    }
    reserve(pos + n - base_);
    copyIn(std::min(window_.size(), source_.size() - base_) - filled_);
    out = std::span<const uint8_t>(window_).subspan(pos - base_, n);
    return true;
  }

  void reserve(std::size_t need) {
    if (window_.size() >= need) return;
    window_.resize(std::max(need, std::min(kWindowBytes, source_.size())));
  }

  void copyIn(std::size_t n) {
    const std::size_t at = base_ + filled_;
    std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(at), n,
                window_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += n;
    feed(at, at + n);
  }

  void feed(std::size_t from, std::size_t to) {
    if (verifier_ == nullptr) return;
    const std::size_t lo = std::max(from, digestFrom_);
    const std::size_t hi = std::min(to, digestTo_);
    if (lo >= hi) return;
    try {
      verifier_->update(std::span<const uint8_t>(window_).subspan(lo - base_, hi - lo));
    } catch (const std::exception&) {
      digestFailed_ = true;
      verifier_ = nullptr;
    }
  }

  std::span<const uint8_t> source_;
  std::vector<uint8_t> window_;
  std::size_t base_ = 0;    // the list position of window_[0]
  std::size_t filled_ = 0;  // the bytes of window_ that hold the list's
  std::size_t keepFrom_ = kNone;
  std::size_t digestFrom_ = 0;
  std::size_t digestTo_ = 0;
  TPKsignature* verifier_ = nullptr;
  bool digestFailed_ = false;
};

// Equal runs of bytes, compared a word at a time: the walk compares short runs millions of
// times.
bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) noexcept {
  using crl_internal::word;
  const std::size_t n = a.size();
  if (b.size() != n) return false;
  if (n < 8) {
    unsigned diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
  }
  uint64_t diff = word(a.last<8>()) ^ word(b.last<8>());  // overlapping the others
  for (std::size_t i = 0; i + 8 <= n; i += 8)
    diff |= word(a.subspan(i).first<8>()) ^ word(b.subspan(i).first<8>());
  return diff == 0;
}

// Byte strings already found valid in this pass, at most kMaxBytes long, in kSlots places
// picked by the length and the last byte (one comparison to look one up; a newcomer replaces
// what stood in its place). Whether an element reads is a matter of its bytes alone, so a
// string seen again is known.
template <std::size_t kSlots, std::size_t kMaxBytes>
class KnownBytes {
  static_assert((kSlots & (kSlots - 1)) == 0);

 public:
  bool contains(std::span<const uint8_t> bytes) const noexcept {
    if (bytes.empty() || bytes.size() > kMaxBytes) return false;
    const std::size_t slot = slotOf(bytes);
    return sameBytes(std::span<const uint8_t>(bytes_[slot]).first(sizes_[slot]), bytes);
  }
  void add(std::span<const uint8_t> bytes) noexcept {
    if (bytes.empty() || bytes.size() > kMaxBytes) return;
    const std::size_t slot = slotOf(bytes);
    std::copy(bytes.begin(), bytes.end(), bytes_[slot].begin());
    sizes_[slot] = bytes.size();
  }

 private:
  static std::size_t slotOf(std::span<const uint8_t> bytes) noexcept {
    return (bytes.size() * 7 + bytes.back()) & (kSlots - 1);
  }

  std::array<std::array<uint8_t, kMaxBytes>, kSlots> bytes_{};
  std::array<std::size_t, kSlots> sizes_{};
};

// The identifiers an entry's extensions carry are few and repeat in every entry: each is
// decoded once per pass, then known by its bytes.
class KnownOids {
 public:
  // The OBJECT IDENTIFIER element reads as TX509basicExtension reads its extnID.
  bool valid(const der::DerElement& oid) {
    if (known_.contains(oid.content)) return true;
    std::string text;
    if (der::decodeOID(oid.whole, text, 0) != 0 || !der::isValidOid(text)) return false;
    known_.add(oid.content);
    return true;
  }

 private:
  KnownBytes<8, 16> known_;
};

using crl_internal::take;

// An element's header: its tag and where its content starts and ends in the list.
struct Header {
  uint8_t tag = 0;
  std::size_t content = 0;
  std::size_t end = 0;
};

class ListPass {
 public:
  ListPass(std::span<const uint8_t> list, std::span<const uint8_t> serial, TDateTime now,
           const TX509Certificate* issuer, ListAnswer& answer)
      : window_(list), serial_(serial), now_(now), issuer_(issuer), answer_(answer) {}

  // The order and the rules of TX509CRL's decoding (crl.cpp, crl_body.cpp, crl_entry.cpp).
  bool run() {
    Header outer, body;
    if (!header(0, window_.size(), 4, outer) || outer.tag != der::kTagSequence ||
        !header(outer.content, outer.end, 4, body) || body.tag != der::kTagSequence)
      return false;
    window_.holdForDigest(outer.content, body.end);
    if (!readBody(body) || !window_.copyThrough(body.end)) return false;

    std::size_t pos = body.end;
    Header alg, value;
    std::span<const uint8_t> bytes;
    std::string oid;
    if (!header(pos, outer.end, 2, alg) || alg.tag != der::kTagSequence ||
        !window_.view(pos, alg.end - pos, bytes) || !algorithmOid(bytes, alg.content - pos, oid))
      return false;
    outerAlgorithm_.assign(bytes.begin(), bytes.end());
    pos = alg.end;
    if (!header(pos, outer.end, 2, value) || value.tag != der::kTagBitString ||
        !window_.view(pos, value.end - pos, bytes))
      return false;
    signatureValue_.assign(bytes.begin(), bytes.end());
    if (issuer_ != nullptr) answer_.signatureValid = signatureValid();
    return true;
  }

 private:
  // The header at pos, its content ending by limit: a length in the short form or a long
  // form of up to maxLongBytes bytes, as takeElement reads it.
  bool header(std::size_t pos, std::size_t limit, unsigned maxLongBytes, Header& h) {
    if (pos >= limit) return false;
    std::span<const uint8_t> bytes;
    if (!window_.view(pos, std::min<std::size_t>(limit - pos, 2 + maxLongBytes), bytes))
      return false;
    der::DerReader r(bytes);
    uint64_t length = 0;
    const der::LengthLimits limits{.maxLongBytes = maxLongBytes, .withinInput = false};
    if (!r.readByte(h.tag) || r.readLength(limits, length) != der::LengthRead::kOk) return false;
    h.content = pos + r.position();
    if (length > limit - h.content) return false;
    h.end = h.content + static_cast<std::size_t>(length);
    return true;
  }

  bool tagAt(std::size_t pos, std::size_t limit, uint8_t& tag) {
    std::span<const uint8_t> bytes;
    if (pos >= limit || !window_.view(pos, 1, bytes)) return false;
    tag = bytes[0];
    return true;
  }

  // A UTCTime or GeneralizedTime at pos; pos moves past it.
  bool time(std::size_t& pos, std::size_t limit, TDateTime& utc) {
    Header h;
    std::span<const uint8_t> whole;
    if (!header(pos, limit, 2, h) || !window_.view(pos, h.end - pos, whole)) return false;
    der::DerReader r(whole);
    if (!crl_internal::readTime(r, utc)) return false;
    pos = h.end;
    return true;
  }

  // The identifier of an AlgorithmIdentifier element whose content starts at headerSize.
  static bool algorithmOid(std::span<const uint8_t> whole, std::size_t headerSize,
                           std::string& oid) {
    der::DerReader content(whole.subspan(headerSize));
    der::DerElement e;
    return der::takeElement(content, der::kTagOid, e, 2) && der::decodeOID(e.whole, oid, 0) == 0;
  }

  bool readBody(const Header& body) {
    std::size_t pos = body.content;
    const std::size_t end = body.end;
    uint8_t tag = 0;
    Header h;
    std::span<const uint8_t> whole;
    if (tagAt(pos, end, tag) && tag == der::kTagInteger) {
      if (!header(pos, end, 2, h) || h.end - h.content != 1) return false;
      pos = h.end;
    }

    std::string oid;
    if (!header(pos, end, 4, h) || h.tag != der::kTagSequence ||
        !window_.view(pos, h.end - pos, whole) || !algorithmOid(whole, h.content - pos, oid))
      return false;
    signedAlgorithm_.assign(whole.begin(), whole.end());
    signedOid_ = oid;
    pos = h.end;
    startDigest();

    der::TDistinguishedName issuerName;
    if (!header(pos, end, 4, h) || h.tag != der::kTagSequence ||
        !window_.view(pos, h.end - pos, whole) || der::decodeDN(whole, issuerName, 0) != 0)
      return false;
    pos = h.end;

    TDateTime thisUpdate = kZeroDateTime;
    if (!time(pos, end, thisUpdate)) return false;
    if (pos == end) return true;
    if (tagAt(pos, end, tag) && (tag == der::kTagUtcTime || tag == der::kTagGeneralizedTime) &&
        !time(pos, end, answer_.nextUpdateUTC))
      return false;

    if (tagAt(pos, end, tag) && tag != kTagCrlExtensions) {
      if (!header(pos, end, 4, h) || h.tag != der::kTagSequence || !entries(h.content, h.end))
        return false;
      pos = h.end;
    }

    if (pos == end) return true;
    Header list;
    if (!header(pos, end, 4, h) || h.tag != kTagCrlExtensions ||
        !header(h.content, h.end, 4, list) || list.tag != der::kTagSequence ||
        !window_.view(h.content, list.end - h.content, whole))
      return false;
    return extensionsDecode(whole);
  }

  // The digest of the signed body starts once its identifier is known, so that the bytes go to
  // it as they are copied.
  void startDigest() {
    if (issuer_ != nullptr) {
      try {
        verifier_ = makeVerifyingObject(signedOid_, *issuer_);
      } catch (const std::exception&) {
        verifier_.reset();  // an issuer key of another kind: the signature does not verify
      }
    }
    window_.attach(verifier_.get());
  }

  // What TX509CRL::verify decides (verifySignedBody, certificate_signing.h): the outer
  // identifier equal to the signed one byte for byte, the signature in the one encoding
  // signing writes, and the signature over the body as it stands.
  bool signatureValid() {
    if (!verifier_ || window_.digestFailed() ||
        !std::ranges::equal(outerAlgorithm_, signedAlgorithm_))
      return false;
    std::vector<uint8_t> signature;
    if (!signatureToVerify(signedOid_, signatureValue_, signature)) return false;
    try {
      return verifier_->verify(signature) == 0;
    } catch (const std::exception&) {
      return false;
    }
  }

  bool entries(std::size_t pos, std::size_t end) {
    int32_t index = 0;
    while (pos < end) {
      // The entries wholly in the window, read where they lie.
      std::span<const uint8_t> held;
      if (!window_.ahead(pos, end, held)) return false;
      der::DerReader r(held);
      der::DerElement e;
      while (take(r, der::kTagSequence, e, 2)) {
        if (!entry(e, index)) return false;
        ++index;
      }
      pos += r.position();
      if (pos == end) break;
      // The next entry runs past the window (or does not decode): asked for whole.
      Header h;
      std::span<const uint8_t> whole;
      if (!header(pos, end, 2, h) || h.tag != der::kTagSequence ||
          !window_.view(pos, h.end - pos, whole))
        return false;
      der::DerReader one(whole);
      if (!take(one, der::kTagSequence, e, 2) || !entry(e, index)) return false;
      pos = h.end;
      ++index;
    }
    return true;
  }

  // One entry, checked as TX509revokedCertificate decodes it; decoded only for the serial.
  bool entry(const der::DerElement& e, int32_t index) {
    der::DerReader r(e.content);
    der::DerElement serial;
    if (!take(r, der::kTagInteger, serial, 2) || serial.content.empty()) return false;
    if (sameSerial(serial.content)) return matchingEntry(e.whole, index);
    if (!crl_internal::timeReads(r, lastDay_)) return false;
    if (r.atEnd()) return true;
    der::DerElement extensions;
    return take(r, der::kTagSequence, extensions, 4) && extensionsDecode(extensions.whole);
  }

  // The serial's value (the content read as a magnitude) equals the certificate's.
  bool sameSerial(std::span<const uint8_t> content) const noexcept {
    std::size_t zeros = 0;
    while (zeros < content.size() && content[zeros] == 0) ++zeros;
    return sameBytes(serial_, content.subspan(zeros));
  }

  // The lookups of TX509tbsCRL (isRevokedUTC, isOnHoldUTC) on the entries of the serial.
  bool matchingEntry(std::span<const uint8_t> whole, int32_t index) {
    try {
      const TX509revokedCertificate e(whole, 0);
      const TDateTime date = e.revocationDateUTC();
      if (date > now_) return true;
      const int32_t reason = e.reasonForLookup();
      if (reason != kReasonCertificateHold && reason != kReasonRemoveFromCrl) {
        if (answer_.revoked < 0) {
          answer_.revoked = index;
          try {
            const auto code = e.reasonCode();
            answer_.revokedReason = code ? code->reasonCode() : 0;
          } catch (const std::exception&) {
            answer_.revokedReasonReadable = false;
          }
        }
        return true;
      }
      // The latest hold or removeFromCRL decides (the later in the list on the same date).
      if (holdSeen_ && date < holdLatest_) return true;
      holdSeen_ = true;
      holdLatest_ = date;
      answer_.onHold = reason == kReasonCertificateHold ? index : -1;
      return true;
    } catch (const x509exception&) {
      return false;
    }
  }

  // An Extensions SEQUENCE as TX509Extensions reads it, without building it. Entries of one
  // reason often carry the very same bytes.
  bool extensionsDecode(std::span<const uint8_t> whole) {
    if (knownExtensions_.contains(whole)) return true;
    if (!extensionsRead(whole)) return false;
    knownExtensions_.add(whole);
    return true;
  }

  bool extensionsRead(std::span<const uint8_t> whole) {
    der::DerReader outer(whole);
    der::DerElement sequence;
    if (!take(outer, der::kTagSequence, sequence, 4)) return false;
    der::DerReader list(sequence.content);
    while (!list.atEnd()) {
      der::DerElement ext, oid, value;
      if (!take(list, der::kTagSequence, ext, 4)) return false;
      der::DerReader content(ext.content);
      if (!take(content, der::kTagOid, oid, 2) || !oids_.valid(oid)) return false;
      // Only an explicit TRUE is taken as the flag (an explicit FALSE then fails below).
      der::DerReader probe = content;
      std::span<const uint8_t> flag;
      if (probe.readBytes(3, flag) && flag[0] == der::kTagBoolean && flag[1] == 0x01 &&
          flag[2] == 0xFF)
        content = probe;
      if (!take(content, der::kTagOctetString, value, 4)) return false;
    }
    return true;
  }

  ListWindow window_;
  std::span<const uint8_t> serial_;
  TDateTime now_;
  const TX509Certificate* issuer_;
  ListAnswer& answer_;
  KnownOids oids_;
  KnownBytes<16, 48> knownExtensions_;
  crl_internal::LastValidDay lastDay_;
  std::vector<uint8_t> signedAlgorithm_;
  std::vector<uint8_t> outerAlgorithm_;
  std::vector<uint8_t> signatureValue_;
  std::string signedOid_;
  std::unique_ptr<TPKsignature> verifier_;
  bool holdSeen_ = false;
  TDateTime holdLatest_ = kZeroDateTime;
};

}  // namespace

std::vector<uint8_t> serialMagnitude(const TX509Certificate& c) {
  std::vector<uint8_t> bytes = IStoreToBuf(c.serialNumber());  // little-endian, minimal
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

bool readListOnce(std::span<const uint8_t> list, std::span<const uint8_t> serial, TDateTime now,
                  const TX509Certificate* issuer, ListAnswer& answer) {
  answer = ListAnswer{};
  return ListPass(list, serial, now, issuer, answer).run();
}

}  // namespace pkit
