// Re-encodings of a signed object (certificate, revocation list or request) around its signed
// body, which stays byte for byte as it was: another outer AlgorithmIdentifier, another
// unused-bits byte, an edited or wrapped signature content. Each is a second byte string for
// one signature, which a verifier must refuse. The edits come from the records of
// tests/data/signature_malleations.txt. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::test {

struct SignedObjectEdit {
  std::optional<Bytes> algorithm;  // replaces the outer signatureAlgorithm element
  uint8_t unusedBits = 0;
  bool wrap = false;  // the BIT STRING content goes into one more OCTET STRING
  // A splice of the BIT STRING content (after the unused-bits byte): erase bytes from at on,
  // then insert; at beyond the content means its end.
  std::size_t at = 0;
  std::size_t erase = 0;
  Bytes insert;
};

// The edit of a record: "algorithm" ("-" keeps the outer one), "unused" and "edit" ("-" none,
// "wrap", or "at,erase,insert" with at "end" and insert "-" for none).
inline SignedObjectEdit signedObjectEdit(const Vector& v) {
  SignedObjectEdit e;
  if (v.at("algorithm") != "-") e.algorithm = v.hex("algorithm");
  e.unusedBits = static_cast<uint8_t>(v.number("unused"));
  const std::string edit = v.at("edit");
  if (edit == "wrap") {
    e.wrap = true;
  } else if (edit != "-") {
    const std::size_t c1 = edit.find(','), c2 = edit.find(',', c1 + 1);
    EXPECT_NE(c2, std::string::npos) << v.where << ": edit " << edit;
    const std::string at = edit.substr(0, c1);
    e.at = at == "end" ? std::string::npos : std::stoul(at);
    e.erase = std::stoul(edit.substr(c1 + 1, c2 - c1 - 1));
    const std::string insert = edit.substr(c2 + 1);
    if (insert != "-") e.insert = fromHex(insert);
  }
  return e;
}

// The object rebuilt as SEQUENCE { body, algorithm, BIT STRING { unused bits, content } } with
// the edit applied; every length in its shortest form, so no edit gives back the sample itself.
inline Bytes reencodeSigned(const Bytes& der, const SignedObjectEdit& e) {
  der::DerReader outer(der);
  der::DerReader parts({});
  der::DerElement body, algorithm, bits;
  const bool split = der::takeHeader(outer, der::kTagSequence, parts, 4) &&
                     der::takeElement(parts, der::kTagSequence, body, 4) &&
                     der::takeElement(parts, der::kTagSequence, algorithm, 4) &&
                     der::takeElement(parts, der::kTagBitString, bits, 4) &&
                     !bits.content.empty() && parts.atEnd();
  EXPECT_TRUE(split) << "not a signed object";
  if (!split) return {};

  Bytes content(bits.content.begin() + 1, bits.content.end());
  const std::size_t at = std::min(e.at, content.size());
  const std::size_t erase = std::min(e.erase, content.size() - at);
  content.erase(content.begin() + static_cast<std::ptrdiff_t>(at),
                content.begin() + static_cast<std::ptrdiff_t>(at + erase));
  content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), e.insert.begin(),
                 e.insert.end());

  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(body.whole);
    b.addRaw(e.algorithm ? std::span<const uint8_t>(*e.algorithm) : algorithm.whole);
    b.element(der::kTagBitString, [&] {
      b.addByte(e.unusedBits);
      if (e.wrap)
        b.addOctetString(content);
      else
        b.addRaw(content);
    });
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

}  // namespace pkit::test
