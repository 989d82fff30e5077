#!/usr/bin/env bash
# Makes tests/data/prime_curves_openssl.txt with OpenSSL: the explicit X9.62 parameters
# (ECParameters, DER) of the five NIST P curves and the eleven SEC 2 prime curves, each beside
# its named-curve object identifier.
# Run: scripts/gen_prime_curve_fixtures.sh > tests/data/prime_curves_openssl.txt
set -euo pipefail
hex() { od -An -v -tx1 | tr -d ' \n'; }
echo "# Source: OpenSSL $(openssl version | cut -d' ' -f2) (ecparam -name NAME -param_enc explicit -outform DER);"
echo "# scripts/gen_prime_curve_fixtures.sh"
# label:openssl name:object identifier
for entry in \
  P-192:prime192v1:1.2.840.10045.3.1.1 P-224:secp224r1:1.3.132.0.33 \
  P-256:prime256v1:1.2.840.10045.3.1.7 P-384:secp384r1:1.3.132.0.34 \
  P-521:secp521r1:1.3.132.0.35 \
  secp160k1:secp160k1:1.3.132.0.9 secp160r1:secp160r1:1.3.132.0.8 \
  secp160r2:secp160r2:1.3.132.0.30 secp192k1:secp192k1:1.3.132.0.31 \
  secp192r1:prime192v1:1.2.840.10045.3.1.1 secp224k1:secp224k1:1.3.132.0.32 \
  secp224r1:secp224r1:1.3.132.0.33 secp256k1:secp256k1:1.3.132.0.10 \
  secp256r1:prime256v1:1.2.840.10045.3.1.7 secp384r1:secp384r1:1.3.132.0.34 \
  secp521r1:secp521r1:1.3.132.0.35; do
  IFS=: read -r label name oid <<<"$entry"
  echo
  echo "[$label]"
  echo "Oid = $oid"
  echo "Explicit = $(openssl ecparam -name "$name" -param_enc explicit -outform DER | hex)"
done
