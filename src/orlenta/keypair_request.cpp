// generatekeypairwithrequest: a fresh DSTU 4145 key pair, its PKCS#8 container and a signed,
// self-checked PKCS#10 request for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/directory_attribute_extensions.h"
#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "orlenta.h"
#include "pki/export_frame.h"
#include "pki/request.h"
#include "platform/wipe.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/oids.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"

namespace {

using namespace pkit;

// One limit for three things: the room in keyOut, the room in requestOut, and the probe that
// measures the encoded extensions.
constexpr std::size_t kCapacity = ORLENTA_KEYPAIR_OUTPUT_CAPACITY;
constexpr int32_t kCurve257 = 6;
constexpr std::size_t kNameEntries = 22;
constexpr std::size_t kCountryEntry = 6;

// Clears buffers that held key material or were derived from the password.
struct WipeOnExit {
  // Pointers to vectors owned elsewhere, so those vectors must outlive this object.
  std::vector<std::vector<uint8_t>*> buffers;
  ~WipeOnExit() {
    for (std::vector<uint8_t>* b : buffers) secureWipe(*b);
  }
};

// A non-null name must point to 22 entries, since every index but 6 is read. A null entry leaves
// its field as clearDN set it, and entry 6 is skipped because the country is fixed: a caller's
// "PL" there still gives "UA".
der::TDistinguishedName subjectName(const char* const* name) {
  der::TDistinguishedName dn;
  der::clearDN(dn);
  if (name != nullptr)
    for (std::size_t i = 0; i < kNameEntries; ++i)
      if (i != kCountryEntry && name[i] != nullptr)
        der::dnField(dn, i) = exports::textArgument(name[i]);
  dn.country = u"UA";
  return dn;
}

// Status of the step that failed; an exception in a step reports that step's code.
int32_t run(const char* passwordArg, const char* const* name, const char* emailArg,
            const char* edrpouArg, const char* drfoArg, const char* eddrArg, uint8_t* keyOut,
            int32_t* keyLen, uint8_t* requestOut, int32_t* requestLen) {
  // Checked before all other work, because the encoding step below writes through requestLen
  // without testing it again.
  if (keyLen == nullptr || requestLen == nullptr) return -1;

  // These conversions stand outside the try blocks, so an exception here leaves run and is turned
  // into -1 by the export frame.
  const SecureText password = exports::passwordArgument(passwordArg);
  const std::u16string email = exports::textArgument(emailArg);
  const std::u16string edrpou = exports::textArgument(edrpouArg);
  const std::u16string drfo = exports::textArgument(drfoArg);
  const std::u16string eddr = exports::textArgument(eddrArg);
  const der::TDistinguishedName dn = subjectName(name);

  std::vector<uint8_t> spki;
  std::vector<uint8_t> keyId;
  std::vector<uint8_t> blob;
  std::vector<uint8_t> container;
  // Declared after the four vectors, so it is destroyed before them and clears them while they
  // still exist, on every return path and on an exception.
  WipeOnExit wipe{{&spki, &keyId, &blob, &container}};

  // Key pair and container: nothing has been written if either fails.
  try {
    int32_t spkiLen = 0;
    int32_t keyIdLen = 0;
    int32_t blobLen = 0;
    if (!generateDstuKeys(password, kCurve257, spki, spkiLen, keyId, keyIdLen, blob, blobLen,
                          true) ||
        spkiLen <= 0 || keyIdLen <= 0 || blobLen <= 0)
      return -1;
    // The later steps take size() as the true length, so each buffer is cut to the length reported
    // for it.
    spki.resize(static_cast<std::size_t>(spkiLen));
    keyId.resize(static_cast<std::size_t>(keyIdLen));
    blob.resize(static_cast<std::size_t>(blobLen));

    const Pbkdfua kdf;
    Tpkcs8encryption encryptor(kdf);
    int32_t containerLen = 0;
    encryptor.translatekey(password, blob, container, containerLen, 0);
    if (containerLen <= 0) return -1;
    container.resize(static_cast<std::size_t>(containerLen));
  } catch (...) {
    return -1;
  }
  // The container goes out before the request is built. Codes -2 to -5 therefore mean that the
  // caller already holds the key container but has no request for it.
  if (exports::deliver(container, keyOut, keyLen, kCapacity) != exports::Delivery::Delivered)
    return -1;

  der::TX509Extensions extensions;
  try {
    extensions.setExtension(
        der::TX509subjectKeyIdentifier(static_cast<int32_t>(keyId.size()), keyId));
    extensions.setExtension(
        der::TX509keyusage(true, true, false, false, true, false, false, false, false));
    if (!email.empty()) {
      der::TX509SubjectAltName altName;
      altName.setEmail(email);
      extensions.setExtension(altName);
    }
    // One identifier is enough to add the extension; the others go in empty. The constructor takes
    // drfo before edrpou, the reverse of run's parameters, and all three are the same type, so a
    // swap would compile unnoticed.
    if (!edrpou.empty() || !drfo.empty() || !eddr.empty())
      extensions.setExtension(der::TX509SubjectDirectoryAttributes(drfo, edrpou, eddr));
    // The extensions must fit in the request's capacity on their own.
    der::DerBuilder probe(der::DerBuilder::Storage::Plain, kCapacity);
    // The encoded bytes are thrown away. Only ok() matters, so an oversized list is reported as -2
    // here and not as a later step's code.
    extensions.getEncoded(probe);
    if (!probe.ok()) return -2;
  } catch (...) {
    return -2;
  }

  std::unique_ptr<TX509Request> request;
  try {
    // A subject with a text its attribute's fixed string type cannot hold cannot be written,
    // so no request can carry it.
    der::DerBuilder subject;
    der::addDN(subject, dn);
    if (!subject.ok()) return -3;
    request = std::make_unique<TX509Request>(dn, spki, static_cast<int32_t>(spki.size()),
                                             &extensions, nullptr);
  } catch (...) {
    return -3;
  }

  try {
    // Signing takes blob as generateDstuKeys made it, not the PKCS#8 container delivered above.
    if (request->sign(kOidDstu4145Gost34311, password, blob) != 0) return -4;
    // The new signature is checked at once, so a request that does not verify ends with -4 and is
    // never delivered.
    if (request->verify() != 0) return -4;
  } catch (...) {
    return -4;
  }

  std::vector<uint8_t> encoded;
  try {
    int32_t length = 0;
    request->encode(encoded, 0, length);
    if (length <= 0) {
      *requestLen = 0;
      return -5;
    }
    encoded.resize(static_cast<std::size_t>(length));
  } catch (...) {
    *requestLen = 0;
    return -5;
  }
  if (exports::deliver(encoded, requestOut, requestLen, kCapacity) != exports::Delivery::Delivered)
    return -5;
  return 0;
}

}  // namespace

extern "C" PKIT_API int32_t PKIT_CALL
generatekeypairwithrequest(const char* password, const char* const* name, const char* email,
                           const char* edrpou, const char* drfo, const char* eddr, uint8_t* keyOut,
                           int32_t* keyLen, uint8_t* requestOut, int32_t* requestLen) {
  // The -1 covers what escapes run's own handlers, such as a failure while the arguments are
  // converted.
  return exports::runExport(-1, [&] {
    return run(password, name, email, edrpou, drfo, eddr, keyOut, keyLen, requestOut, requestLen);
  });
}
