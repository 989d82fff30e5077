// Helpers of the signing tests (certificates and revocation lists made here): whole files of
// tests/data, UTC dates in local time, certificates assembled from body fields with an empty
// signature for sign() to fill, and the optional run of the installed openssl.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "der/builder.h"
#include "pki/certificate.h"
#include "platform/datetime.h"
#include "support/test_support.h"

namespace pkit::test {

inline Bytes readDataFile(const std::string& name) {
  std::ifstream in(dataPath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The local date-time of a UTC date and time.
inline TDateTime utcDate(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  TDateTime t = kZeroDateTime;
  EXPECT_TRUE(encodeDateTime(y, m, d, hh, mm, ss, 0, t));
  return utcToLocalTime(t);
}

// The DER of a certificate body.
inline Bytes encodedBody(const TX509tbsCertificate& tbs) {
  Bytes body;
  int32_t len = 0;
  tbs.getEncoded(body, 0, len);
  EXPECT_GT(len, 0);
  body.resize(static_cast<std::size_t>(len));
  return body;
}

// A certificate of the body whose signature value is still empty.
inline TX509Certificate unsignedCertificate(const TX509tbsCertificate& tbs,
                                            const std::string& signatureOid) {
  const Bytes body = encodedBody(tbs);
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(body);
    b.element(der::kTagSequence, [&] { b.addOid(signatureOid); });
    b.addBitString({}, 0);
  });
  Bytes der;
  EXPECT_TRUE(b.finish(der));
  return TX509Certificate(der, 0);
}

// A certificate of the given fields whose signature value is still empty.
inline TX509Certificate unsignedCertificate(uint32_t serial, const std::string& signatureOid,
                                            const der::TDistinguishedName& issuer,
                                            const der::TDistinguishedName& subject,
                                            std::span<const uint8_t> spki,
                                            const der::TX509Extensions* extensions) {
  const BigIntOwner n = IAlloc();
  ISetUI32(*n, serial);
  der::Tvalidity v;
  v.notBefore = utcDate(2025, 1, 1);
  v.notAfter = utcDate(2045, 1, 1);
  const TX509tbsCertificate tbs(*n, signatureOid, issuer, v, subject, spki,
                                static_cast<int32_t>(spki.size()), extensions, extensions ? 3 : 1);
  return unsignedCertificate(tbs, signatureOid);
}

// True when an openssl command line tool answers.
inline bool haveOpenssl() {
  static const bool have = std::system("openssl version >/dev/null 2>&1") == 0;
  return have;
}

// Runs a shell command; true on exit status 0.
inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A scratch file name under the build's temporary directory.
inline std::string scratchPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/pkit_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace pkit::test
