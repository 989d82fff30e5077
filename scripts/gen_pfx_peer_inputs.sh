#!/usr/bin/env bash
# Writes makepfx inputs made by OpenSSL into tests/data/pkcs12:
# - bundle_keyid_signed.der, bundle_keyid_nocerts.der: SignedData whose signer is named by its
#   subject key identifier, as `openssl cms -sign -keyid` writes it (IMPLICIT [0], 80 len keyid);
#   the first carries the signer's certificate (it has a subject key identifier), the second
#   none. The signer is the RSA one of tests/data/cms.
# - key_aes.p8: that signer's key in an EncryptedPrivateKeyInfo of another form than the
#   system's own (PBES2 with HMAC-SHA256 and AES-256-CBC, password "other"), which makepfx
#   cannot open and packs as it is.
# Run from the repository root: scripts/gen_pfx_peer_inputs.sh
set -euo pipefail
out=tests/data/pkcs12
cms=tests/data/cms
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl x509 -inform DER -in "$cms/rsa_signer.der" -out "$work/signer.pem"
openssl pkcs8 -inform DER -nocrypt -in "$cms/rsa_signer_key.der" -out "$work/signer.key"
sign() {  # sign OUTPUT EXTRA...
  local name=$1
  shift
  openssl cms -sign -binary -nodetach -keyid -md sha256 -in "$cms/content.txt" \
    -signer "$work/signer.pem" -inkey "$work/signer.key" "$@" -outform DER -out "$out/$name"
}
sign bundle_keyid_signed.der
sign bundle_keyid_nocerts.der -nocerts
openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA256 -in "$work/signer.key" \
  -passout pass:other -outform DER -out "$out/key_aes.p8"
