#!/usr/bin/env bash
# Writes the SignedData bundles whose signer is named by its subject key identifier, as
# `openssl cms -sign -keyid` writes it (IMPLICIT [0], 80 len keyid), into tests/data/pkcs12:
# bundle_keyid_signed.der carries the signer's certificate (it has a subject key identifier),
# bundle_keyid_nocerts.der carries none. The signer is the RSA one of tests/data/cms.
# Run from the repository root: scripts/gen_keyid_signer_bundles.sh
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
