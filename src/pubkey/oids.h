#pragma once
// Object identifiers of the signature algorithms, named once for every module that chooses a
// class, wraps a signature or prints a name by them.
namespace pkit {

// DSTU 4145 in polynomial basis, by digest. The GOST 34.311 identifier also names a key whose
// point is written little-endian; the one below it, a key written big-endian.
inline constexpr const char* kOidDstu4145Gost34311 = "1.2.804.2.1.1.1.1.3.1.1";
inline constexpr const char* kOidDstu4145Gost34311BE = "1.2.804.2.1.1.1.1.3.1.1.1.1";
inline constexpr const char* kOidDstu4145Rhash256 = "1.2.804.2.1.1.1.1.3.1.3";
inline constexpr const char* kOidDstu4145NullDigest = "1.2.804.2.1.1.1.1.3.1.4";
inline constexpr const char* kOidDstu4145Sha1 = "1.2.804.2.1.1.1.1.3.1.9";
inline constexpr const char* kOidDstu4145Sha256 = "1.2.804.2.1.1.1.1.3.1.10";
inline constexpr const char* kOidDstu4145Sha384 = "1.2.804.2.1.1.1.1.3.1.11";
inline constexpr const char* kOidDstu4145Sha512 = "1.2.804.2.1.1.1.1.3.1.12";

// DSTU 4145 in optimal normal basis (named, never signed or verified here).
inline constexpr const char* kOidDstu4145OnbGost34311 = "1.2.804.2.1.1.1.1.3.1.2";
inline constexpr const char* kOidDstu4145OnbRhash256 = "1.2.804.2.1.1.1.1.3.1.15";
inline constexpr const char* kOidDstu4145OnbSha1 = "1.2.804.2.1.1.1.1.3.1.16";
inline constexpr const char* kOidDstu4145OnbSha256 = "1.2.804.2.1.1.1.1.3.1.17";
inline constexpr const char* kOidDstu4145OnbSha384 = "1.2.804.2.1.1.1.1.3.1.18";
inline constexpr const char* kOidDstu4145OnbSha512 = "1.2.804.2.1.1.1.1.3.1.19";

// DSTU 4145 key agreement and encryption keys.
inline constexpr const char* kOidDstu4145Kea = "1.2.804.2.1.1.1.1.3.3.1";
inline constexpr const char* kOidDstu4145KeaExt = "1.2.804.2.1.1.1.1.3.3.1.1";
inline constexpr const char* kOidDstu4145Encryption = "1.2.804.2.1.1.1.1.3.3.11";
inline constexpr const char* kOidDstu4145KeaGost34311 = "1.2.804.2.1.1.1.1.3.4.1";

inline constexpr const char* kOidGost34310 = "1.2.804.2.1.1.1.1.3.2";
inline constexpr const char* kOidGost2001 = "1.2.804.2.1.1.1.1.3.7";

inline constexpr const char* kOidDsaSha1 = "1.2.840.10040.4.3";

inline constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";
inline constexpr const char* kOidRsaMd5 = "1.2.840.113549.1.1.4";
inline constexpr const char* kOidRsaSha1 = "1.2.840.113549.1.1.5";
inline constexpr const char* kOidRsaSha256 = "1.2.840.113549.1.1.11";
inline constexpr const char* kOidRsaSha512 = "1.2.840.113549.1.1.13";

inline constexpr const char* kOidEcdsaSha1 = "1.2.840.10045.4.1";
inline constexpr const char* kOidEcdsaRecommended = "1.2.840.10045.4.2";
inline constexpr const char* kOidEcdsaSha256 = "1.2.840.10045.4.3.2";
inline constexpr const char* kOidEcdsaSha384 = "1.2.840.10045.4.3.3";
inline constexpr const char* kOidEcdsaSha512 = "1.2.840.10045.4.3.4";

}  // namespace pkit
