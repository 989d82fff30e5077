#pragma once
// DSTU 4145 AlgorithmIdentifiers (named and explicit curve, in both byte orders) and the
// generation of a key pair on a default curve: the SubjectPublicKeyInfo, the 32-byte key
// identifier and the private key as the internal key blob (a PrivateKeyInfo encrypted with
// GOST 28147 CFB under a key and IV derived from the password).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/wipe.h"

namespace pkit {

// SEQUENCE { key OID, SEQUENCE { default-curve OID of index 0..10, [OCTET STRING S-box] } },
// with kDstuKeyOidBE (BE) or kDstuKeyOidLE (LE). The S-box is empty (none) or 64 bytes; another
// index or S-box size writes nothing (count 0).
void makeDstuAlgIdNamedBE(int32_t index, std::span<const uint8_t> sbox, std::vector<uint8_t>& out,
                          int32_t& count, std::size_t start = 0);
void makeDstuAlgIdNamedLE(int32_t index, std::span<const uint8_t> sbox, std::vector<uint8_t>& out,
                          int32_t& count, std::size_t start = 0);

// The same with an encoded ECBinary (copied whole, in the byte order that goes with the key
// OID) in place of the curve OID. An empty ECBinary or a wrong S-box size writes nothing.
void makeDstuAlgIdExplicitBE(std::span<const uint8_t> ecBinary, std::span<const uint8_t> sbox,
                             std::vector<uint8_t>& out, int32_t& count, std::size_t start = 0);
void makeDstuAlgIdExplicitLE(std::span<const uint8_t> ecBinary, std::span<const uint8_t> sbox,
                             std::vector<uint8_t>& out, int32_t& count, std::size_t start = 0);

// A key pair on default curve curveIndex (0..10). The outputs are written from position 0 of
// each vector (grown as needed):
// - publicKeyInfo: SEQUENCE { AlgorithmIdentifier, BIT STRING { 00, OCTET STRING { compressed
//   public point, big-endian } } }; the AlgorithmIdentifier names the curve (named = true,
//   with the S-box when given) or is kDstuKeyOidLE with NULL parameters (named = false);
// - keyId: the GOST 34.311 digest (with the given S-box, else the default) of the OCTET STRING
//   of the compressed point, tag and length included (32 bytes);
// - blob: PrivateKeyInfo { 0, named-curve AlgorithmIdentifier with kDstuKeyOidBE, OCTET STRING
//   { INTEGER d } } encrypted under the password; as long as the PrivateKeyInfo.
// Returns false, with all three lengths 0, for another curve index or S-box size, or when the
// generated pair fails the public-key or key-pair check, or when the random generator refuses
// to serve.
[[nodiscard]] bool generateDstuKeys(const SecureText& password, int32_t curveIndex,
                                    std::vector<uint8_t>& publicKeyInfo, int32_t& publicKeyInfoLen,
                                    std::vector<uint8_t>& keyId, int32_t& keyIdLen,
                                    std::vector<uint8_t>& blob, int32_t& blobLen, bool named,
                                    std::span<const uint8_t> sbox = {});

}  // namespace pkit
