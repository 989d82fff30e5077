// libmirvane as a host sees it: loaded with dlopen, both exports called on the samples in
// tests/data/exports (DSTU 4145 made with Bouncy Castle, RSA and ECDSA P-256 made with OpenSSL).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/signed_malleation.h"
#include "support/vector_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using BasicCrtVerify = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);
using VerifyStatusCrl = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t,
                                    const uint8_t*, int32_t, int32_t*);

// A file of tests/data.
Bytes dataFile(const std::string& path) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes sample(const std::string& name) {
  return dataFile("exports/" + name);
}

class Mirvane : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests can use the pointers without
  // looking them up again.
  static void SetUpTestSuite() {
    handle = dlopen(PKIT_MIRVANE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    verify = reinterpret_cast<BasicCrtVerify>(dlsym(handle, "basiccrtverify"));
    status = reinterpret_cast<VerifyStatusCrl>(dlsym(handle, "verifystatuscrl"));
    ASSERT_NE(verify, nullptr);
    ASSERT_NE(status, nullptr);
  }
  static void TearDownTestSuite() {
    // The handle is null when loading failed. After this call the two function pointers must not
    // be used.
    if (handle != nullptr) dlclose(handle);
  }
  static int32_t check(const std::string& cert, const std::string& issuer) {
    const Bytes c = sample(cert), i = sample(issuer);
    return verify(c.data(), static_cast<int32_t>(c.size()), i.data(),
                  static_cast<int32_t>(i.size()));
  }
  // Status and reason; the issuer may be empty (no signature check).
  static std::pair<int32_t, int32_t> crl(const std::string& cert, const std::string& list,
                                         const std::string& issuer) {
    const Bytes c = sample(cert), l = sample(list);
    // An empty issuer name is passed on as a null pointer with length 0, which makes the export
    // leave out the signature check.
    const Bytes i = issuer.empty() ? Bytes{} : sample(issuer);
    // A marker, not a reason. The rows that expect 12345 show that the export leaves the reason
    // alone when the status is -2 or -3.
    int32_t reason = 12345;
    const int32_t s =
        status(c.data(), static_cast<int32_t>(c.size()), l.data(), static_cast<int32_t>(l.size()),
               i.empty() ? nullptr : i.data(), static_cast<int32_t>(i.size()), &reason);
    return {s, reason};
  }

  static void* handle;
  static BasicCrtVerify verify;
  static VerifyStatusCrl status;
};

// Static data members that are not inline need one definition outside the class.
void* Mirvane::handle = nullptr;
BasicCrtVerify Mirvane::verify = nullptr;
VerifyStatusCrl Mirvane::status = nullptr;

TEST_F(Mirvane, BasicCrtVerifyStatuses) {
  struct Case {
    const char* cert;
    const char* issuer;
    int32_t expected;
  };
  // An unreadable certificate gives -1 and an unreadable issuer -2. The rows with nearly equal
  // identifiers give -3, while the one with an equal identifier and another key gets as far as the
  // signature and gives -6. So a caller can tell a wrong issuer from a failed signature.
  const Case cases[] = {
      {"dstu_ee_good.der", "dstu_ca.der", 0},
      {"dstu_ca.der", "dstu_ca.der", 0},
      {"dstu_ca.der", "dstu_ee_good.der", -3},
      {"dstu_ee_good.der", "dstu_ca_other.der", -3},
      {"dstu_ee_expired.der", "dstu_ca.der", -4},
      {"dstu_ee_by_ds.der", "dstu_ca_ds.der", -5},
      {"rsa_ee.der", "rsa_ca.der", 0},
      {"rsa_ca.der", "rsa_ee.der", -3},
      {"rsa_expired.der", "rsa_ca.der", -4},
      {"rsa_ee_by_ds.der", "rsa_ds.der", -5},
      {"rsa_tampered.der", "rsa_ca.der", -6},
      // Issuers whose identifier differs from the end entity's only in its last byte, is one
      // byte short or one byte longer; the last has the very identifier but another key.
      {"rsa_ee.der", "rsa_ca_keyid_near.der", -3},
      {"rsa_ee.der", "rsa_ca_keyid_short.der", -3},
      {"rsa_ee.der", "rsa_ca_keyid_long.der", -3},
      {"rsa_ee.der", "rsa_ca_keyid_samekeyid.der", -6},
      {"p256_ee.der", "p256_ca.der", 0},
      {"p256_expired.der", "p256_ca.der", -4},
      {"p256_ee_by_ds.der", "p256_ds.der", -5},
      {"p256_tampered.der", "p256_ca.der", -6},
      {"dstu_crl_current.der", "dstu_ca.der", -1},
      {"dstu_ee_good.der", "dstu_crl_current.der", -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(c.cert, c.issuer), c.expected) << c.cert << " / " << c.issuer;

  // A DSTU signature with one byte changed.
  Bytes tampered = sample("dstu_ee_good.der");
  // The signature is the last field of a certificate, so the third byte from the end lies inside
  // its value. The change leaves every DER length as it was, so the certificate still decodes and
  // fails only on the signature.
  tampered[tampered.size() - 3] ^= 0x01;
  const Bytes ca = sample("dstu_ca.der");
  EXPECT_EQ(verify(tampered.data(), static_cast<int32_t>(tampered.size()), ca.data(),
                   static_cast<int32_t>(ca.size())),
            -6);
  // Null pointers and negative lengths are undecodable inputs.
  EXPECT_EQ(verify(nullptr, 10, ca.data(), static_cast<int32_t>(ca.size())), -1);
  EXPECT_EQ(verify(ca.data(), -1, ca.data(), static_cast<int32_t>(ca.size())), -1);
  // The first argument is a good certificate here, so the code for the issuer shows.
  EXPECT_EQ(verify(ca.data(), static_cast<int32_t>(ca.size()), nullptr, 0), -2);
}

TEST_F(Mirvane, VerifyStatusCrlStatuses) {
  struct Case {
    const char* cert;
    const char* list;
    const char* issuer;
    int32_t status;
    int32_t reason;
  };
  // Status and reason have to be read together. With the stale list both a revoked and a good
  // certificate give -1, and only the reason tells them apart: 1 for the listed one, -1 for the
  // one not listed. The foreign list gives -2 when an issuer is passed, but 1 without one, because
  // the signature is then not checked.
  const Case cases[] = {
      {"dstu_ee_good.der", "dstu_crl_current.der", "dstu_ca.der", 0, -1},
      {"dstu_ee_revoked.der", "dstu_crl_current.der", "dstu_ca.der", 1, 1},
      {"dstu_ee_held.der", "dstu_crl_current.der", "dstu_ca.der", 2, 6},
      {"dstu_ee_released.der", "dstu_crl_current.der", "dstu_ca.der", 0, -1},
      {"dstu_ee_revoked.der", "dstu_crl_stale.der", "dstu_ca.der", -1, 1},
      {"dstu_ee_good.der", "dstu_crl_stale.der", "dstu_ca.der", -1, -1},
      {"dstu_ee_held.der", "dstu_crl_no_next.der", "dstu_ca.der", -1, 6},
      {"dstu_ee_good.der", "dstu_crl_no_next.der", "", -1, -1},
      {"dstu_ee_revoked.der", "dstu_crl_foreign.der", "dstu_ca.der", -2, 12345},
      {"dstu_ee_revoked.der", "dstu_crl_foreign.der", "", 1, 1},
      {"dstu_ee_revoked.der", "dstu_crl_current.der", "", 1, 1},
      {"rsa_expired.der", "rsa_crl_current.der", "rsa_ca.der", 1, 1},
      {"rsa_ee.der", "rsa_crl_current.der", "rsa_ca.der", 0, -1},
      {"rsa_ee.der", "rsa_crl_current.der", "dstu_ca.der", -2, 12345},
      {"dstu_crl_current.der", "dstu_crl_current.der", "", -3, 12345},
      {"dstu_ee_good.der", "dstu_ee_good.der", "", -3, 12345},
      {"dstu_ee_good.der", "dstu_crl_current.der", "dstu_crl_current.der", -3, 12345},
  };
  for (const Case& c : cases) {
    const auto [s, reason] = crl(c.cert, c.list, c.issuer);
    EXPECT_EQ(s, c.status) << c.cert << " / " << c.list << " / " << c.issuer;
    EXPECT_EQ(reason, c.reason) << c.cert << " / " << c.list << " / " << c.issuer;
  }
  // A null reason pointer is tolerated.
  const Bytes c = sample("dstu_ee_revoked.der"), l = sample("dstu_crl_current.der");
  // Without a reason pointer the status is the same as in the table, 1 for this certificate.
  EXPECT_EQ(status(c.data(), static_cast<int32_t>(c.size()), l.data(),
                   static_cast<int32_t>(l.size()), nullptr, 0, nullptr),
            1);
  EXPECT_EQ(status(nullptr, 5, l.data(), static_cast<int32_t>(l.size()), nullptr, 0, nullptr), -3);
}

// One signed body has one accepted byte string: the samples re-encoded around their signed
// body (another unused-bits byte, inner OCTET STRING, outer algorithm) do not verify.
TEST_F(Mirvane, OneAcceptedEncodingPerSignature) {
  const auto file = pkit::test::VectorFile::lines(
      "signature_malleations.txt",
      {{"certificate", {"sample", "issuer", "expect", "unused", "algorithm", "edit", "what..."}},
       {"list", {"sample", "cert", "issuer", "expect", "unused", "algorithm", "edit", "what..."}}});
  // Without an edit the re-encoding is the sample itself, so an accepted row shows the sample
  // verifying and the refused ones differ from it only where the record says.
  const auto reencoded = [](const pkit::test::Vector& v) {
    const Bytes original = dataFile(v.at("sample"));
    const Bytes bytes = pkit::test::reencodeSigned(original, pkit::test::signedObjectEdit(v));
    if (v.at("unused") == "0" && v.at("algorithm") == "-" && v.at("edit") == "-")
      EXPECT_EQ(bytes, original) << v.at("what");
    else
      EXPECT_NE(bytes, original) << v.at("what");
    return bytes;
  };
  file.forEach("certificate", [&](const pkit::test::Vector& v) {
    const Bytes c = reencoded(v), i = dataFile(v.at("issuer"));
    EXPECT_EQ(
        verify(c.data(), static_cast<int32_t>(c.size()), i.data(), static_cast<int32_t>(i.size())),
        v.number("expect"))
        << v.at("sample") << ": " << v.at("what");
  });
  file.forEach("list", [&](const pkit::test::Vector& v) {
    const Bytes l = reencoded(v), c = dataFile(v.at("cert")), i = dataFile(v.at("issuer"));
    int32_t reason = 12345;
    EXPECT_EQ(
        status(c.data(), static_cast<int32_t>(c.size()), l.data(), static_cast<int32_t>(l.size()),
               i.data(), static_cast<int32_t>(i.size()), &reason),
        v.number("expect"))
        << v.at("sample") << ": " << v.at("what");
    // Such a list still reads: without an issuer its status is reported as for the sample.
    EXPECT_EQ(status(c.data(), static_cast<int32_t>(c.size()), l.data(),
                     static_cast<int32_t>(l.size()), nullptr, 0, &reason),
              0)
        << v.at("sample") << ": " << v.at("what");
  });
}

TEST_F(Mirvane, ManyThreadsGiveTheSameAnswers) {
  // Each thread calls both exports on a mix of samples; every answer must equal the one-thread
  // answer computed first.
  struct Call {
    const char* a;
    const char* b;
    const char* c;
  };
  // A null third name selects check(); otherwise crl() runs with all three.
  const Call calls[] = {{"dstu_ee_good.der", "dstu_ca.der", nullptr},
                        {"rsa_tampered.der", "rsa_ca.der", nullptr},
                        {"p256_ee.der", "p256_ca.der", nullptr},
                        {"dstu_ee_held.der", "dstu_crl_current.der", "dstu_ca.der"},
                        {"dstu_ee_revoked.der", "dstu_crl_current.der", "dstu_ca.der"}};
  std::vector<int64_t> expected;
  for (const Call& call : calls) {
    if (call.c == nullptr) {
      expected.push_back(check(call.a, call.b));
    } else {
      const auto [s, r] = crl(call.a, call.b, call.c);
      // Packs status and reason into one number, so that one comparison covers both: status 2 with
      // reason 6 becomes 2006. The threads must use the same formula.
      expected.push_back(s * 1000 + r);
    }
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference and lives until the threads are joined.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) {
        // Threads start at different calls, so different exports run side by side: thread 3 in
        // round 4 takes 7 % 5 = 2. Eight rounds take each thread through all five calls at least
        // once.
        const std::size_t i = static_cast<std::size_t>(t + round) % std::size(calls);
        const Call& call = calls[i];
        int64_t got = 0;
        if (call.c == nullptr) {
          got = check(call.a, call.b);
        } else {
          const auto [s, r] = crl(call.a, call.b, call.c);
          got = s * 1000 + r;
        }
        if (got != expected[i]) ++mismatches;
      }
    });
  }
  // All threads must be joined before the count is read and before the vector goes away, since
  // destroying a thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
