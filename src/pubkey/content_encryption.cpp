/*
 * Converts a content-encryption identifier between its fields and DER. Building from values and
 * parsing both check sizes, so fiv is empty or 8 bytes and fsbox empty or 64, and the writer
 * decides what to emit from emptiness alone. The parser accepts two layouts after the OID and
 * addTo writes the same two, so a parsed element can be written back. fencodedlength stays 0 in an
 * object built from values until encode succeeds.
 */
#include "pubkey/content_encryption.h"

#include <algorithm>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/hash.h"

namespace pkit {
namespace {

using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

[[noreturn]] void malformed() {
  throw EContentEncryptionAlgID("malformed content-encryption identifier");
}

}  // namespace

TContentEncryptionAlgID::TContentEncryptionAlgID(std::string oid, std::span<const uint8_t> iv,
                                                 std::span<const uint8_t> sbox)
    : fceaod(std::move(oid)), fiv(iv), fsbox(sbox) {
  if (!der::isValidOid(fceaod) || (!iv.empty() && iv.size() != kIvSize) ||
      (!sbox.empty() && sbox.size() != kSboxSize))
    throw EContentEncryptionAlgID("invalid content-encryption parameters");
}

TContentEncryptionAlgID::TContentEncryptionAlgID(std::string oid, std::span<const uint8_t> iv)
    : TContentEncryptionAlgID(std::move(oid), iv, kDefaultDke) {}

TContentEncryptionAlgID::TContentEncryptionAlgID(std::span<const uint8_t> der, std::size_t pos) {
  if (pos > der.size()) malformed();
  der::DerReader r(der, pos);
  der::DerElement whole;
  if (!der::takeElement(r, kTagSequence, whole)) malformed();
  der::DerReader body(whole.content);
  der::DerElement oid;
  if (!der::takeElement(body, kTagOid, oid) || der::decodeOID(oid.whole, fceaod, 0) != 0)
    malformed();

  // Either the parameters SEQUENCE holding the IV and perhaps the S-box, or (no IV) the S-box
  // right behind the OID.
  der::DerReader params(std::span<const uint8_t>{});
  uint8_t tag = 0;
  if (body.peek(tag) && tag == kTagSequence) {
    // The parameters must end the body: any element after them is malformed.
    if (!der::takeHeader(body, kTagSequence, params) || !body.atEnd()) malformed();
    der::DerElement iv;
    if (!der::takeElement(params, kTagOctetString, iv) || iv.content.size() != kIvSize) malformed();
    fiv.assign(iv.content);
  } else {
    // The code below then reads an S-box from the rest of the body; with nothing left, both fields
    // stay empty.
    params = body;
  }
  if (!params.atEnd()) {
    der::DerElement sbox;
    if (!der::takeElement(params, kTagOctetString, sbox) || sbox.content.size() != kSboxSize ||
        !params.atEnd())
      malformed();
    fsbox.assign(sbox.content);
  }
  fencodedlength = static_cast<int32_t>(whole.whole.size());
}

void TContentEncryptionAlgID::addTo(der::DerBuilder& b) const {
  // With the CFB OID, an IV and an S-box the content is 13 + 2 + 10 + 66 = 91 bytes, 93 with the
  // outer header, so each length fits one byte.
  b.element(kTagSequence, [&] {
    b.addOid(fceaod);
    if (!fiv.empty()) {
      b.element(kTagSequence, [&] {
        b.addOctetString(fiv.span());
        if (!fsbox.empty()) b.addOctetString(fsbox.span());
      });
    } else if (!fsbox.empty()) {
      b.addOctetString(fsbox.span());
    }
  });
}

bool TContentEncryptionAlgID::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) {
  der::DerBuilder b;
  addTo(b);
  // On failure the earlier fencodedlength is kept.
  if (!b.finishAt(out, pos, count)) return false;
  fencodedlength = count;
  return true;
}

void TContentEncryptionAlgID::getIV(std::span<uint8_t> out) const {
  // A longer buffer is accepted and its tail is left untouched.
  if (out.size() < fiv.size()) throw EContentEncryptionAlgID("IV buffer too short");
  std::copy(fiv.span().begin(), fiv.span().end(), out.begin());
}

void TContentEncryptionAlgID::getSbox(std::span<uint8_t> out) const {
  if (out.size() < fsbox.size()) throw EContentEncryptionAlgID("S-box buffer too short");
  std::copy(fsbox.span().begin(), fsbox.span().end(), out.begin());
}

}  // namespace pkit
