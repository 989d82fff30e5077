#include "pki/pfx_export.h"

#include <algorithm>
#include <memory>

#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "pki/certificate.h"
#include "pki/pkcs12_envelope.h"
#include "pki/signed_data.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"

namespace pkit {

namespace {

// The localKeyId of the bundle's first certificate; false when it has none.
bool localKeyIdOf(const TsignedData& bundle, uint8_t (&id)[kPfxLocalKeyIdSize]) {
  const std::unique_ptr<TX509Certificate> first = bundle.getCertificateAt(0);
  if (!first || first->extensions() == nullptr) return false;
  const std::unique_ptr<der::TX509subjectKeyIdentifier> ski =
      first->extensions()->SubjectKeyIdentifier();
  if (!ski) return false;
  // A longer identifier gives its first bytes; a shorter one is followed by zeros.
  const std::size_t n = std::min(ski->keyID().size(), kPfxLocalKeyIdSize);
  // Zeros go in first so that a short identifier leaves no uninitialised bytes: 20 bytes are
  // followed by 12 zeros, while 40 bytes are cut to 32.
  std::fill(std::begin(id), std::end(id), uint8_t{0});
  std::copy_n(ski->keyID().begin(), n, id);
  return true;
}

}  // namespace

int32_t makePfx(const SecureText& password, std::span<const uint8_t> key,
                std::span<const uint8_t> bundleBytes, std::vector<uint8_t>& pfx) {
  pfx.clear();
  if (key.empty()) return kPfxNoKey;
  // A container of the system's own form must open with the password: its key would otherwise
  // stay under another password than the PFX around it, and the file could not be used. Bytes
  // of any other form cannot be opened here and go into the key bag as they are.
  if (isOwnKeyContainer(key) && !containerOpensWith(password, key)) return kPfxNoKey;
  std::unique_ptr<TsignedData> bundle;
  try {
    bundle = std::make_unique<TsignedData>(bundleBytes, 0);
  } catch (const cmsexception&) {
    return kPfxBadBundle;
  }
  uint8_t id[kPfxLocalKeyIdSize];
  if (!localKeyIdOf(*bundle, id)) return kPfxNoKeyId;

  // One derivation object: the encryption and the MAC carry the same salt and count.
  const Pbkdfua kdf;

  tlocalkeyidattr localKeyId;
  localKeyId.setlocalkeyid(id, static_cast<int32_t>(kPfxLocalKeyIdSize));
  tpkcs12safebag keyBag(kShroudedKeyBagOid, key, static_cast<int32_t>(key.size()), 0);
  keyBag.setlocalkeyidattr(localKeyId);
  tpkcs12safecontents keyContents;
  keyContents.addsafebag(keyBag);
  std::vector<uint8_t> encodedKeys;
  int32_t count = 0;
  if (!keyContents.encode(encodedKeys, 0, count)) return kPfxFailure;
  tpkcs12contentinfodata keyInfo;
  keyInfo.setdata(encodedKeys, count);

  tpkcs12safecontents certContents;
  const int32_t certs = std::min(bundle->getCertificateSize(), kPfxMaxCertificates);
  for (int32_t i = 0; i < certs; ++i) {
    const std::span<const uint8_t> cert = bundle->getbinarycert(i);
    certContents.addsafebag(
        tpkcs12safebag(kCertBagOid, cert, static_cast<int32_t>(cert.size()), 0));
  }
  std::vector<uint8_t> encodedCerts;
  if (!certContents.encode(encodedCerts, 0, count)) return kPfxFailure;
  tpkcs7encrypteddata encrypted(kdf);
  encrypted.encryptdata(password, encodedCerts);

  tpkcs12authenticatedsafe authSafe;
  authSafe.addContentinfodata(keyInfo);
  authSafe.addContentinfoencrypteddata(tpkcs12contentinfoencrypteddata(encrypted));
  tpkcs12envelope envelope(authSafe);
  tmacdata mac(kdf);
  mac.generatemac(password, envelope.authenticatedarea());
  envelope.setmac(mac);

  std::vector<uint8_t> out;
  if (!envelope.encode(out, 0, count)) return kPfxFailure;
  if (out.size() > kPfxCapacity) return kPfxTooLarge;
  pfx = std::move(out);
  return kPfxDone;
}

}  // namespace pkit
