#pragma once
// DSA (over SHA-1) and GOST 34.310-95 (over GOST 34.311): the two discrete-logarithm signature
// schemes. They share the domain-parameter record, the (r, s) signature value and the
// arithmetic on the secret x and the nonce k, which runs in GMP's side-channel-silent forms.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/pk_algorithm.h"
#include "pubkey/rsa_signature.h"

namespace pkit {

class dsaexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class gost34310exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr uint8_t kFieldTypeNull = 0;
inline constexpr uint8_t kFieldTypeDsa = 16;
inline constexpr uint8_t kFieldTypeGost34310 = 17;

// Discrete-logarithm domain parameters. Seed and counter (DSA) or x0 and c (GOST 34.310) are
// carried along and never used.
struct TGaloisfield {
  uint8_t FieldType = kFieldTypeNull;
  TBigInt GFbase;   // p
  TBigInt Gforder;  // q
  TBigInt Alpha;    // g (DSA) or a (GOST 34.310)
  std::array<uint8_t, 20> Seed{};
  uint32_t GenX = 0;
  uint32_t GenC = 0;
  int32_t Counter = 0;
};

// ---- DSA ----

// Dss-Parms SEQUENCE { p, q, g [, OCTET STRING seed (20 bytes), INTEGER counter] }. 0 or -1.
[[nodiscard]] int32_t parseDssParms(std::span<const uint8_t> bytes, TGaloisfield& gf);
// SEQUENCE { OID, Dss-Parms or NULL }: 0, or -1 (NULL parameters give FieldType 0).
[[nodiscard]] int32_t parseDsaAlgorithmIdentifier(std::span<const uint8_t> bytes, std::string& oid,
                                                  TGaloisfield& gf);
void dsaDigestToInteger(std::span<const uint8_t> digest, TBigInt& out);

// ---- GOST 34.310 ----

// SEQUENCE { p, q, a [, x0, c] } (or the bare run of INTEGERs): 0, or 11.
[[nodiscard]] int32_t parseGost34310Params(std::span<const uint8_t> bytes, TGaloisfield& gf);
// 0; 1 not a SEQUENCE, not the GOST 34.310 identifier or unreadable parameters; -1 parameters
// neither SEQUENCE nor NULL. sbox receives the 64-byte S-box (zeros when absent).
[[nodiscard]] int32_t decodeGostAlgorithmIdentifier(std::span<const uint8_t> bytes,
                                                    std::string& oid, std::array<uint8_t, 64>& sbox,
                                                    TGaloisfield& gf);
struct Tgostpublickey {
  std::string algorithm;
  TGaloisfield gf;
  std::vector<uint8_t> sbox;  // empty when the key carries none
  TBigInt publickey;
};
// 0; 1 a missing SEQUENCE or BIT STRING; 7 an unreadable AlgorithmIdentifier or y.
[[nodiscard]] int32_t decodeGostPublicKeyInfo(std::span<const uint8_t> bytes, Tgostpublickey& key);
// The 32 digest bytes as one little-endian number.
void gostHashToInteger(std::span<const uint8_t> digest, TBigInt& out);

// What the two schemes share: parameters, keys, the (r, s) value and the checks on outside
// parameters that keep the arithmetic defined.
class TDiscreteLogSignature : public TPKsignature {
 public:
  const TGaloisfield& getGF() const noexcept { return gf; }
  // A copy of y; the caller owns it (zero in a signing object).
  BigIntOwner getPK() const;

 protected:
  TDiscreteLogSignature() = default;
  // True when p is odd and above 3, q odd and above 2, 1 < g < p: the powers and inverses are
  // then defined (and the side-channel-silent forms, which need odd moduli, apply).
  bool usableParameters() const;
  // Sets fOutputDataLen from q: at least base bytes, more where q needs them.
  void sizeOutput(std::size_t baseBytes);
  int32_t writeSignature(const TBigInt& r, const TBigInt& s, std::span<uint8_t> out) const;
  // SEQUENCE { INTEGER r, INTEGER s }; false when it cannot be read.
  static bool readSignature(std::span<const uint8_t> sig, TBigInt& r, TBigInt& s);
  // 1 <= v < q.
  bool inSubgroupRange(const TBigInt& v) const;

  TGaloisfield gf;
  BigIntOwner pk;
};

class Tdsasignature : public TDiscreteLogSignature {
 public:
  Tdsasignature(const SecureText& password, std::span<const uint8_t> key);
  Tdsasignature(FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  explicit Tdsasignature(std::span<const uint8_t> publicKeyInfo);
  explicit Tdsasignature(const TPublicKeySource& C);

 protected:
  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;
};

class Tgost34310signature : public TDiscreteLogSignature {
 public:
  Tgost34310signature(const SecureText& password, std::span<const uint8_t> key);
  Tgost34310signature(FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  explicit Tgost34310signature(std::span<const uint8_t> publicKeyInfo);
  explicit Tgost34310signature(const TPublicKeySource& C);

 protected:
  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;

 private:
  void makeDigest();
  // e = H mod q, 1 when that is 0.
  void digestInteger(TBigInt& e);
};

}  // namespace pkit
