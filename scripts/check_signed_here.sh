#!/usr/bin/env bash
# Writes tests/data/signed_here: DSTU 4145 certificates (all five signature rows, and a key
# carrying the test S-box) and revocation lists signed by this project, through the test
# PeerOutputs.WrittenForTheIndependentCheckers of a built tree, then Bouncy Castle's verdicts on
# them (scripts/DstuSignatureCheck.java) into bc_verdicts.txt, which the tests hold them to.
# Run once from the repository root after a build: scripts/check_signed_here.sh build
set -euo pipefail
build=${1:?build directory}
out=tests/data/signed_here
mkdir -p "$out"
PKIT_WRITE_PEER_OUTPUTS="$PWD/$out" "$build/tests/tests_mirvane" \
  --gtest_filter=PeerOutputs.WrittenForTheIndependentCheckers >/dev/null
pairs=()
for f in gost sha1 sha256 sha384 sha512 gost_sbox; do
  pairs+=("here_dstu_$f.der" "here_dstu_$f.der")
done
pairs+=(here_dstu_issuer.der here_dstu_issuer.der here_dstu.crl here_dstu_issuer.der here_dstu_sha256.crl here_dstu_issuer.der)
{
  echo "# Bouncy Castle's verdicts (scripts/DstuSignatureCheck.java, Debian libbcprov-java) on"
  echo "# the outputs of scripts/check_signed_here.sh: signed object, issuer, verdict."
  java -cp /usr/share/java/bcprov.jar scripts/DstuSignatureCheck.java "$out" "${pairs[@]}" 2>/dev/null
} >"$out/bc_verdicts.txt"
cat "$out/bc_verdicts.txt"
