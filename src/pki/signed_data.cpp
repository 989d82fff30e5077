/*
 * Reads and writes a CMS SignedData wrapped in a ContentInfo. The reading constructor walks the
 * input once, front to back, filling the digest identifiers, the content, the certificates and the
 * signers; the other constructors start from a content length and type, and the add methods supply
 * the rest. One state value, fdatatype, decides the layout on both paths: 1 is content of known
 * length, 0 is streamed content in indefinite form, -1 is no content. Certificates are held twice,
 * decoded and as bytes, at the same index in both lists, and encode writes the bytes.
 */
#include "pki/signed_data.h"

#include <algorithm>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"

namespace pkit {
namespace {

using der::DerBuilder;
using der::DerElement;
using der::DerReader;

constexpr unsigned kLen = 4;
// Context tag, constructed bit set. It marks both the wrapper around SignedData and the
// certificate list inside it; read tells them apart by where they stand.
constexpr uint8_t kContext0 = 0xA0;
constexpr uint8_t kContext1 = 0xA1;
// The OCTET STRING tag 0x04 with the constructed bit 0x20.
constexpr uint8_t kConstructedOctetString = 0x24;

[[noreturn]] void fail(const char* message) {
  throw cmsexception(message);
}

// A header at r: the tag must be tag; the length is definite (any form up to four bytes,
// content inside the input) or indefinite. end is the index behind the content (definite).
bool readHeader(DerReader& r, uint8_t tag, bool& indefinite, std::size_t& end) {
  constexpr der::LengthLimits kHeaderLength{.maxLongBytes = kLen, .indefinite = true};
  // Kept so that a bad length puts the reader back in front of the tag.
  const std::size_t start = r.position();
  if (!r.expectByte(tag)) return false;
  uint64_t len = 0;
  const der::LengthRead rc = r.readLength(kHeaderLength, len);
  if (rc != der::LengthRead::kOk && rc != der::LengthRead::kIndefinite) {
    (void)r.seek(start);  // back to a position already read: cannot fail
    return false;
  }
  indefinite = rc == der::LengthRead::kIndefinite;
  // For the bytes 30 82 01 00 at index 0 the reader stands at 4 after the header and the length is
  // 256, so end is 260. In the indefinite case end is only an upper bound, and the real end is
  // known once the end-of-contents octets are found.
  end = indefinite ? r.size() : r.position() + static_cast<std::size_t>(len);
  return true;
}

// Looks ahead without consuming; false when fewer than n bytes are left, so truncated input never
// passes for an end marker.
bool nextIsZeros(const DerReader& r, std::size_t n) {
  if (r.remaining() < n) return false;
  const std::span<const uint8_t> d = r.data().subspan(r.position(), n);
  return std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0; });
}

// End-of-contents octets closing an indefinite element.
void closeIndefinite(DerReader& r, bool indefinite) {
  if (!indefinite) return;
  if (!nextIsZeros(r, 2)) fail("Invalid encoding");
  (void)r.skip(2);  // the two zero bytes just checked
}

void addDigestAlgorithm(DerBuilder& b, const std::string& oid) {
  b.element(der::kTagSequence, [&] {
    b.addOid(oid);
    // The parameters are an explicit NULL, except for GOST 34.311, where the field is left out.
    if (oid != kOidGost34311) b.addNull();
  });
}

}  // namespace

TsignedData::TsignedData() : TsignedData(kStreamed) {}

TsignedData::TsignedData(int32_t datalen) : TsignedData(datalen, kDataContentOid) {}

// A length of 20 gives type 1, 0 gives 0 (streamed) and a negative length gives -1 (no content).
TsignedData::TsignedData(int32_t datalen, std::string contenttype)
    : tplaindata(std::move(contenttype), datalen),
      fdatatype(datalen > 0 ? 1 : (datalen == 0 ? 0 : -1)) {}

// If read throws, construction fails and the partly filled lists are destroyed with the members.
TsignedData::TsignedData(std::span<const uint8_t> der, std::size_t pos) : tplaindata(kNoContent) {
  read(der, pos);
}

TsignedData::~TsignedData() = default;

// Elements are taken strictly in order, since each step starts where the previous one left the
// reader. The lists are appended to, not cleared, so this expects a fresh object.
void TsignedData::read(std::span<const uint8_t> der, std::size_t pos) {
  DerReader r(der);
  if (!r.seek(pos)) fail("Invalid initial tag");
  bool outerIndef = false, explicitIndef = false, sdIndef = false;
  std::size_t outerEnd = 0, explicitEnd = 0, sdEnd = 0;
  if (!readHeader(r, der::kTagSequence, outerIndef, outerEnd)) fail("Invalid initial tag");

  uint8_t tag = 0;
  if (!r.peek(tag) || tag != der::kTagOid) fail("Invalid OID tag");
  DerElement oidElem;
  std::string oid;
  if (!der::takeElement(r, der::kTagOid, oidElem) || der::decodeOID(oidElem.whole, oid, 0) != 0)
    fail("Invalid OID");
  if (oid != kSignedDataOid) fail("Invalid data type");

  if (!readHeader(r, kContext0, explicitIndef, explicitEnd)) fail("Invalid data tag");
  if (!readHeader(r, der::kTagSequence, sdIndef, sdEnd)) fail("Invalid data tag");

  DerElement version;
  if (!r.peek(tag) || tag != der::kTagInteger) fail("Invalid version tag");
  if (!der::takeElement(r, der::kTagInteger, version, 0) || version.content.size() != 1)
    fail("Invalid version length");
  // The content is a single byte, as in 02 01 01 or 02 01 03; other values are refused.
  if (version.content[0] != 1 && version.content[0] != 3) fail("Invalid version");

  DerReader digests(std::span<const uint8_t>{});
  if (!r.peek(tag) || tag != der::kTagSet || !der::takeHeader(r, der::kTagSet, digests, kLen))
    fail("Invalid message digest tag");
  while (!digests.atEnd()) {
    DerReader alg(std::span<const uint8_t>{});
    DerElement id;
    std::string mdoid;
    if (!der::takeHeader(digests, der::kTagSequence, alg, kLen) ||
        !der::takeElement(alg, der::kTagOid, id, kLen) || der::decodeOID(id.whole, mdoid, 0) != 0)
      fail("Invalid message digest OID");
    fmdoids.push_back(mdoid);
  }

  // The encapsulated content, read by the ContentInfo codec from here.
  tplaindata inner(r.data(), r.position());
  contentoid = inner.contenttype();
  contentlength = inner.contentlen();
  fdatatype = contentlength > 0 ? 1 : (contentlength == 0 ? 0 : -1);
  if (!r.seek(static_cast<std::size_t>(inner.encodinglen()))) fail("Invalid encoding");
  if (fdatatype == 1) {
    std::span<const uint8_t> content;
    if (!r.readBytes(static_cast<std::size_t>(contentlength), content)) fail("Invalid encoding");
    fdata.assign(content.begin(), content.end());
  } else if (fdatatype == 0) {
    // Chunks directly inside [0], or inside a constructed OCTET STRING of indefinite length as
    // other writers lay them out; the stream ends with the end-of-contents of [0] and of the
    // ContentInfo.
    int nested = 0;
    // Capped at INT32_MAX inside the loop, so the narrowing to contentlength afterwards loses
    // nothing.
    std::size_t total = 0;
    while (true) {
      if (nested == 0 && nextIsZeros(r, 4)) {
        (void)r.skip(4);  // the four zero bytes just checked
        break;
      }
      // Tested before the tag is looked at, because a zero byte would otherwise be refused as an
      // unknown tag. For 24 80 04 02 61 62 00 00 00 00 00 00 nested goes to 1, two bytes are
      // collected, the first two zeros bring nested back to 0 and the last four end the loop with
      // total 2.
      if (nested > 0 && nextIsZeros(r, 2)) {
        (void)r.skip(2);  // the two zero bytes just checked
        --nested;
        continue;
      }
      uint8_t t = 0;
      if (!r.peek(t)) fail("Invalid encoding");
      if (t == kConstructedOctetString) {
        // Only the indefinite form nests here.
        constexpr der::LengthLimits kNestedLength{.maxLongBytes = 0, .indefinite = true};
        uint64_t len = 0;
        // One level of nesting is the limit: a second constructed string inside an open one is
        // refused.
        if (!r.skip(1) || r.readLength(kNestedLength, len) != der::LengthRead::kIndefinite ||
            nested > 0)
          fail("Invalid encoding");
        ++nested;
        continue;
      }
      DerElement chunk;
      if (t != der::kTagOctetString || !der::takeElement(r, der::kTagOctetString, chunk, kLen))
        fail("Invalid encoding");
      fdata.insert(fdata.end(), chunk.content.begin(), chunk.content.end());
      total += chunk.content.size();
      if (total > static_cast<std::size_t>(INT32_MAX)) fail("Invalid encoding");
    }
    // fdatatype stays 0, so encode writes the content as streamed again, while contentlength now
    // holds the real size that getdata relies on.
    contentlength = static_cast<int32_t>(total);
  }
  // A definite encapsulated ContentInfo may carry nothing else; the reader is already behind it.

  if (r.peek(tag) && tag == kContext0) {
    bool certsIndef = false;
    std::size_t certsEnd = 0;
    if (!readHeader(r, kContext0, certsIndef, certsEnd)) fail("Invalid certificate tag");
    // An indefinite list ends at two zero bytes, which stay unread for closeIndefinite; a definite
    // one ends at certsEnd. That is why zero padding is skipped only in the definite form.
    while (certsIndef ? !nextIsZeros(r, 2) : r.position() < certsEnd) {
      uint8_t t = 0;
      if (!r.peek(t) || t != der::kTagSequence) fail("Invalid certificate tag");
      DerElement cert;
      if (!der::takeElement(r, der::kTagSequence, cert, kLen) ||
          (!certsIndef && r.position() > certsEnd))
        fail("Invalid certificate tag");
      // Decoding comes first and may throw; both lists then grow together, keeping their indexes
      // aligned.
      fcerts.push_back(std::make_unique<TX509Certificate>(cert.whole, 0));
      fbinarycert.emplace_back(cert.whole.begin(), cert.whole.end());
      // Zero bytes after a certificate are padding of some writers; never past the list.
      while (!certsIndef && r.position() < certsEnd && nextIsZeros(r, 1))
        (void)r.skip(1);  // the zero byte just checked
    }
    closeIndefinite(r, certsIndef);
  }

  if (r.peek(tag) && tag == kContext1) {
    DerElement crls;
    // Stepped over as a whole; nothing from it is kept.
    if (!der::takeElement(r, kContext1, crls, kLen)) fail("Invalid encoding");
  }

  DerReader signers(std::span<const uint8_t>{});
  if (!r.peek(tag) || tag != der::kTagSet || !der::takeHeader(r, der::kTagSet, signers, kLen))
    fail("Invalid signer info tag");
  while (!signers.atEnd()) {
    uint8_t t = 0;
    DerElement signer;
    if (!signers.peek(t) || t != der::kTagSequence ||
        !der::takeElement(signers, der::kTagSequence, signer, kLen))
      fail("Invalid signer info tag");
    fsigners.push_back(std::make_unique<TsignerInfo>(signer.whole, 0));
  }

  // Innermost first, mirroring the order in which the three headers were opened.
  closeIndefinite(r, sdIndef);
  closeIndefinite(r, explicitIndef);
  closeIndefinite(r, outerIndef);
  const std::size_t end = outerIndef ? r.position() : outerEnd;
  // With pos 10, a four-byte header and length 256, end is 270: encodinglength becomes 260, while
  // currentpos is the absolute index 270.
  encodinglength = static_cast<int32_t>(end - pos);
  currentpos = static_cast<int32_t>(end);
}

void TsignedData::getdata(std::vector<uint8_t>& out) const {
  // A negative contentlength is raised to 0 before the cast, which would otherwise turn it into a
  // huge size.
  const std::size_t n =
      std::min(fdata.size(), static_cast<std::size_t>(std::max(contentlength, 0)));
  out.assign(fdata.begin(), fdata.begin() + static_cast<std::ptrdiff_t>(n));
}

// Takes ownership; a null signer is ignored.
void TsignedData::addSigner(std::unique_ptr<TsignerInfo> signer) {
  if (signer) fsigners.push_back(std::move(signer));
}

// The object keeps ownership of the signer returned; null outside the list.
TsignerInfo* TsignedData::getSignerAt(int32_t ind) noexcept {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fsigners.size()) return nullptr;
  return fsigners[static_cast<std::size_t>(ind)].get();
}

void TsignedData::addCertificate(const TX509Certificate& C) {
  // A certificate that was read goes in as those bytes: a re-encoding may differ from them and
  // then no longer match its signature. Only one built or signed here is encoded.
  std::vector<uint8_t> encoded(C.encoded().begin(), C.encoded().end());
  if (encoded.empty()) {
    int32_t length = 0;
    C.getEncoded(encoded, 0, length);
    // A certificate that yields no encoding is left out without an error.
    if (length <= 0) return;
    encoded.resize(static_cast<std::size_t>(length));
  }
  // Duplicates are recognised by identical bytes, and adding one again changes nothing.
  for (const auto& held : fbinarycert)
    if (held == encoded) return;
  fcerts.push_back(std::make_unique<TX509Certificate>(C));
  fbinarycert.push_back(std::move(encoded));
}

void TsignedData::addBinaryCertificate(std::span<const uint8_t> bytes) {
  // Decoded first, so that a failure leaves both lists as they were.
  auto cert = std::make_unique<TX509Certificate>(bytes, 0);
  fcerts.push_back(std::move(cert));
  fbinarycert.emplace_back(bytes.begin(), bytes.end());
}

// Returns a copy owned by the caller, so changes to it do not reach the held certificate; null
// outside the list.
std::unique_ptr<TX509Certificate> TsignedData::getCertificateAt(int32_t ind) const {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fcerts.size()) return nullptr;
  return std::make_unique<TX509Certificate>(*fcerts[static_cast<std::size_t>(ind)]);
}

// A view into bytes held here, which must not outlive this object; empty outside the list.
std::span<const uint8_t> TsignedData::getbinarycert(int32_t ind) const noexcept {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fbinarycert.size()) return {};
  return fbinarycert[static_cast<std::size_t>(ind)];
}

// The buffer grows but never shrinks: a 600-byte certificate copied into 1000 bytes leaves the
// last 400 untouched, so out.size() is not its length. A bad index leaves out as it was.
void TsignedData::getbinarycert(std::vector<uint8_t>& out, int32_t ind) const {
  const std::span<const uint8_t> cert = getbinarycert(ind);
  if (cert.empty()) return;
  if (out.size() < cert.size()) out.resize(cert.size());
  std::copy(cert.begin(), cert.end(), out.begin());
}

std::string TsignedData::getMdOidAt(int32_t ind) const {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fmdoids.size()) return {};
  return fmdoids[static_cast<std::size_t>(ind)];
}

void TsignedData::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) {
  // The encapsulated content, as the ContentInfo codec lays it out.
  std::vector<uint8_t> content;
  // A streamed object that was read has its real size in contentlength, so the length passed on is
  // derived from fdatatype, with 0 for streaming.
  tplaindata encap(contentoid, fdatatype == 1 ? contentlength : (fdatatype == 0 ? 0 : -1));
  encap.encode(content, 0);
  if (fdatatype == 1) {
    // The announced length must be covered by the data held; surplus bytes do not raise an error.
    if (fdata.size() < static_cast<std::size_t>(contentlength)) fail("Inadmissible data encoding");
    encap.setdata(fdata, 0, content);
  } else if (fdatatype == 0) {
    int32_t written = 0;
    encap.filterdone(fdata, fdata.size(), 0, content, written);
  }

  // Streaming affects only the three outer levels; the sets and the certificate list below always
  // get definite lengths.
  const bool streamed = fdatatype == 0;
  DerBuilder b;
  auto open = [&](uint8_t tag) {
    if (streamed) {
      b.addIndefiniteHeader(tag);
    } else {
      b.open(tag);
    }
  };
  auto close = [&] {
    if (streamed) {
      b.addEndOfContents();
    } else {
      b.close();
    }
  };
  open(der::kTagSequence);
  b.addOid(kSignedDataOid);
  open(kContext0);
  open(der::kTagSequence);
  b.addUnsignedInteger(uint64_t{1});
  b.element(der::kTagSet, [&] {
    for (const std::string& oid : fmdoids) addDigestAlgorithm(b, oid);
  });
  b.addRaw(content);
  // The optional list is omitted when empty. The stored bytes go out unchanged, so the
  // certificates' signatures still match.
  if (!fbinarycert.empty()) {
    b.element(kContext0, [&] {
      for (const auto& cert : fbinarycert) b.addRaw(cert);
    });
  }
  // Written even with no signers, because read insists on this set.
  b.element(der::kTagSet, [&] {
    for (const auto& signer : fsigners) signer->addTo(b);
  });
  // One close for each open above; when streamed, each adds its own end-of-contents octets, which
  // read consumes one pair per level.
  close();
  close();
  close();
  if (!b.finishAt(out, pos, count)) fail("Invalid coding");
  // Reached only on success, so a failed encoding keeps the earlier length.
  encodinglength = count;
}

}  // namespace pkit
