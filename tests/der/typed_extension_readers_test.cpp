// The typed readers of an extension list, one table over all of them: the class of each OID,
// none for an absent or empty entry, the first of two entries, the class's own criticality and
// the class's exception for a malformed value.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/constraint_extensions.h"
#include "der/directory_attribute_extensions.h"
#include "der/distribution_point_extensions.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "der/netscape_extensions.h"
#include "der/policy_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "der/revocation_extensions.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// Keeps each parsed file in a static map, so rows that draw on the same file read it once. A
// missing key throws from at() and does not produce an empty sample, which the getters would treat
// as an absent extension.
Bytes fixtureOf(const std::string& file, const std::string& key) {
  static std::map<std::string, std::map<std::string, std::string>> files;
  auto it = files.find(file);
  if (it == files.end()) it = files.emplace(file, test::VectorFile::keyValues(file)).first;
  return fromHex(it->second.at(key));
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// Adds the entries in the order given. The duplicate tests depend on that order: the entry listed
// first has to be the one a getter meets first. Elements are held as the base class, so only the
// OID, flag and value of an entry matter here.
TX509Extensions listOf(std::initializer_list<TX509basicExtension> entries) {
  TX509Extensions list;
  for (const TX509basicExtension& e : entries) list.setExtension(e);
  return list;
}

// One getter with everything a loop needs to test it. The getters return different pointer types,
// so the calls are stored behind functions that return the base class, and the concrete type is
// kept apart for comparison.
struct Row {
  // Names the row in failure traces, and is also compared by value in the criticality test to pick
  // out the extended key usage row, so changing that string changes which branch runs.
  std::string getter;
  std::string oid;
  Bytes sample;  // a value the class reads
  // The dynamic type that the returned object must have.
  std::type_index type;
  std::function<std::unique_ptr<TX509basicExtension>(const TX509Extensions&)> read;
  // The class's own decoder, for the expected fields.
  std::function<std::unique_ptr<TX509basicExtension>(const Bytes&)> decode;
};

// T is deduced from the return type of the member pointer, so a row cannot name a class different
// from the one its getter declares. The same T then gives the expected type and selects the
// decoder.
template <typename T>
Row row(const char* getter, const char* oid, Bytes sample,
        std::unique_ptr<T> (TX509Extensions::*get)() const) {
  return Row{getter,
             oid,
             std::move(sample),
             std::type_index(typeid(T)),
             [get](const TX509Extensions& l) -> std::unique_ptr<TX509basicExtension> {
               return (l.*get)();
             },
             [](const Bytes& b) -> std::unique_ptr<TX509basicExtension> {
               // The two key identifier classes are built from the value alone, the others from
               // the value and a start position. With if constexpr only the form chosen for T has
               // to compile.
               if constexpr (std::is_same_v<T, TX509subjectKeyIdentifier> ||
                             std::is_same_v<T, TX509authorityKeyIdentifier>) {
                 return std::make_unique<T>(b);
               } else {
                 return std::make_unique<T>(b, std::size_t{0});
               }
             }};
}

const std::vector<Row>& rows() {
  const std::string ev = "extension_value_fixtures.txt";
  const std::string ar = "access_revocation_fixtures.txt";
  const std::string np = "netscape_policy_fixtures.txt";
  using L = TX509Extensions;
  // Built once, on the first call. A new getter needs a row here and a higher count in
  // EveryGetterHasItsOwnOid. Samples written out in hex include the outer OCTET STRING: 04 08 30
  // 06 01 01 FF 02 01 00 wraps a SEQUENCE of BOOLEAN true and INTEGER 0.
  static const std::vector<Row> all = {
      row("SubjectKeyIdentifier", "2.5.29.14", fixtureOf(ev, "ca_ski"), &L::SubjectKeyIdentifier),
      row("AuthorityKeyIdentifier", "2.5.29.35", fixtureOf(ev, "leaf_aki"),
          &L::AuthorityKeyIdentifier),
      row("KeyUsage", "2.5.29.15", fixtureOf(ev, "leaf_ku"), &L::KeyUsage),
      row("extendedkeyusage", "2.5.29.37", fixtureOf(ev, "leaf_eku"), &L::extendedkeyusage),
      row("subjectAltname", "2.5.29.17", fixtureOf(ev, "leaf_san"), &L::subjectAltname),
      row("issuerAltname", "2.5.29.18", fixtureOf(ev, "leaf_ian"), &L::issuerAltname),
      row("subjectDirectoryAttributes", "2.5.29.9", fixtureOf(ev, "leaf_sda"),
          &L::subjectDirectoryAttributes),
      row("edrpou", "1.2.804.2.1.1.1.11.1.4.2.1", fixtureOf(ev, "leaf_edrpou"), &L::edrpou),
      row("drfo", "1.2.804.2.1.1.1.11.1.4.1.1", fixtureOf(ev, "leaf_drfo"), &L::drfo),
      row("basicConstraints", "2.5.29.19", fromHex("04 08 30 06 01 01 FF 02 01 00"),
          &L::basicConstraints),
      row("nameConstraints", "2.5.29.30",
          fromHex("041e301ca11a300782052e74657374300f860d687474703a2f2f782e74657374"),
          &L::nameConstraints),
      row("policyconstraints", "2.5.29.36", fromHex("04 05 30 03 81 01 00"), &L::policyconstraints),
      row("inhibitanypolicy", "2.5.29.54", fromHex("04 03 02 01 02"), &L::inhibitanypolicy),
      row("CRLDistributionpoints", "2.5.29.31", fixtureOf(ar, "crldp_two"),
          &L::CRLDistributionpoints),
      row("freshestcrl", "2.5.29.46", fixtureOf(ar, "freshest_one"), &L::freshestcrl),
      row("authorityinfoaccess", "1.3.6.1.5.5.7.1.1", fixtureOf(ar, "aia"),
          &L::authorityinfoaccess),
      row("Subjectinfoaccess", "1.3.6.1.5.5.7.1.11", fixtureOf(ar, "sia"), &L::Subjectinfoaccess),
      row("qsStatements", "1.3.6.1.5.5.7.1.3", fixtureOf(ar, "qcs_etsi"), &L::qsStatements),
      row("biometricInfo", "1.3.6.1.5.5.7.1.2",
          fromHex("04 10 30 0E 30 0C 02 01 00 30 05 06 03 2B 0E 03 04 00"), &L::biometricInfo),
      row("reasonCode", "2.5.29.21", fixtureOf(ar, "reason_key_compromise"), &L::reasonCode),
      row("invaliditydate", "2.5.29.24", fixtureOf(ar, "invalidity_date"), &L::invaliditydate),
      row("holdinstruction", "2.5.29.23", fixtureOf(ar, "hold_call_issuer"), &L::holdinstruction),
      row("crlNumber", "2.5.29.20", fixtureOf(ar, "crl_number"), &L::crlNumber),
      row("deltaCRLNumber", "2.5.29.27", fixtureOf(ar, "delta_indicator"), &L::deltaCRLNumber),
      row("nonce", "1.3.6.1.5.5.7.48.1.2", fixtureOf(ar, "ocsp_nonce"), &L::nonce),
      row("netscapecerttype", "2.16.840.1.113730.1.1", fixtureOf(np, "ns_cert_type_client"),
          &L::netscapecerttype),
      row("netscapeBaseURL", "2.16.840.1.113730.1.2", fixtureOf(np, "ns_base_url"),
          &L::netscapeBaseURL),
      row("netscapeRevocationURL", "2.16.840.1.113730.1.3", fixtureOf(np, "ns_revocation_url"),
          &L::netscapeRevocationURL),
      row("netscapeCARevocationURL", "2.16.840.1.113730.1.4", fixtureOf(np, "ns_ca_revocation_url"),
          &L::netscapeCARevocationURL),
      row("netscapeCertRenewalurl", "2.16.840.1.113730.1.7", fixtureOf(np, "ns_renewal_url"),
          &L::netscapeCertRenewalurl),
      row("netscapecapolicyurl", "2.16.840.1.113730.1.8", fixtureOf(np, "ns_ca_policy_url"),
          &L::netscapecapolicyurl),
      row("netscapeSSLServerName", "2.16.840.1.113730.1.12", fixtureOf(np, "ns_ssl_server_name"),
          &L::netscapeSSLServerName),
      row("netscapeComment", "2.16.840.1.113730.1.13", fixtureOf(np, "ns_comment"),
          &L::netscapeComment),
      row("CertificatePolicies", "2.5.29.32", fixtureOf(np, "cp_qualified"),
          &L::CertificatePolicies),
      row("policymappings", "2.5.29.33", fixtureOf(np, "policy_mappings"), &L::policymappings),
  };
  return all;
}

// Values no reader accepts: a wrong tag, and a length running past the value.
std::vector<Bytes> malformed(const Row& r) {
  // Dropping the last byte leaves the length headers as they were, so the outer one claims one
  // byte more than the value has.
  Bytes cut = r.sample;
  cut.pop_back();
  // 05 00 is a NULL, and 30 03 04 01 00 puts a SEQUENCE where the outer OCTET STRING belongs. Both
  // are well formed as DER, so it is the tag check that must refuse them.
  return {fromHex("05 00"), fromHex("30 03 04 01 00"), cut};
}

TEST(TypedExtensionReaders, EveryGetterHasItsOwnOid) {
  // Fixes the number of rows, since the loops over the table would pass just as well with a row
  // missing.
  ASSERT_EQ(rows().size(), 35u);
  std::map<std::string, int> oids;
  for (const Row& r : rows()) ++oids[r.oid];
  // Equal OIDs would share one map key, so two rows with the same OID would bring this count down
  // to 34.
  EXPECT_EQ(oids.size(), 35u);
  for (const Row& r : rows()) EXPECT_GE(findKnownExtension(r.oid), 0) << r.getter;
}

TEST(TypedExtensionReaders, DecodeTheEntryIntoItsClass) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    // Decoding the sample without a list gives the reference object for the comparisons below.
    const auto direct = r.decode(r.sample);
    // Every other extension in the list as well, so that each getter must pick its own OID.
    TX509Extensions list;
    // The inner loop also adds the row under test. Each entry gets the flag that the direct
    // decoder reports, because the extended key usage getter takes its flag from the entry while
    // the others use their class's own; this way one criticality check serves both kinds.
    for (const Row& other : rows())
      list.setExtension(TX509basicExtension(other.oid, direct->criticalty(), other.sample));
    const auto got = r.read(list);
    ASSERT_NE(got, nullptr);
    // Applied to the object and not to the pointer, typeid gives the class that was really built
    // behind the base pointer.
    EXPECT_EQ(std::type_index(typeid(*got)), r.type);
    EXPECT_EQ(got->oid(), r.oid);
    EXPECT_EQ(valueOf(*got), r.sample);
    EXPECT_EQ(got->criticalty(), direct->criticalty());
    EXPECT_EQ(got->toString(), direct->toString());
    // The generic text for the same OID, flag and value must differ, which shows that the class's
    // own description was used.
    EXPECT_NE(got->toString(), TX509basicExtension(r.oid, got->criticalty(), r.sample).toString());
    // Each call gives a new object with the same fields.
    const auto again = r.read(list);
    // The first object is still alive here, so a different address does prove a second object.
    EXPECT_NE(again.get(), got.get());
    EXPECT_EQ(again->toString(), got->toString());
  }
}

TEST(TypedExtensionReaders, NoneForAbsentOrEmptyEntries) {
  TX509Extensions empty;
  TX509Extensions others;
  // An OID that belongs to no row, with a value that is not empty: the getters must look for their
  // own OID and not take whatever is there.
  others.setExtension(TX509basicExtension("1.2.3.4", false, fromHex("04 00")));
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    EXPECT_EQ(r.read(empty), nullptr);
    EXPECT_EQ(r.read(others), nullptr);
    // An entry without a value gives none, even ahead of one with a value.
    const TX509Extensions list = listOf(
        {TX509basicExtension(r.oid, true, Bytes{}), TX509basicExtension(r.oid, false, r.sample)});
    // The search ends at the first entry with the OID. The empty value there decides the result,
    // and the usable entry behind it is not tried.
    EXPECT_EQ(r.read(list), nullptr);
  }
}

TEST(TypedExtensionReaders, FirstOfDuplicateEntriesWins) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    const Bytes bad = fromHex("05 00");
    // The bad second entry would raise an exception if it were decoded, so a normal result also
    // shows that it was left alone.
    const auto first = r.read(listOf(
        {TX509basicExtension(r.oid, false, r.sample), TX509basicExtension(r.oid, false, bad)}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(valueOf(*first), r.sample);
    // A later good entry does not stand in for a bad first one.
    const TX509Extensions badFirst = listOf(
        {TX509basicExtension(r.oid, false, bad), TX509basicExtension(r.oid, false, r.sample)});
    // The exception has to come out. Returning null or the second entry would hide that the list
    // contains a malformed extension.
    EXPECT_THROW(r.read(badFirst), extensionexception);
  }
  // Two key usages: the first is read.
  const Bytes ku1 = fromHex("04 04 03 02 07 80"), ku2 = fromHex("04 04 03 02 01 06");
  // The first value sets only bit 0, digital signature. The second, 06 with one unused bit, sets
  // bits 5 and 6, certificate and CRL signing. Reading the wrong entry would therefore turn both
  // expectations below around.
  const auto ku = listOf({TX509basicExtension("2.5.29.15", true, ku1),
                          TX509basicExtension("2.5.29.15", true, ku2)})
                      .KeyUsage();
  ASSERT_NE(ku, nullptr);
  EXPECT_TRUE(ku->isdigitalsignature());
  EXPECT_FALSE(ku->IskeyCertSign());
  EXPECT_EQ(valueOf(*ku), ku1);
}

TEST(TypedExtensionReaders, CriticalityIsTheClassesExceptForExtendedKeyUsage) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    // The same value is read under both flags, so a difference between the two results can come
    // only from the flag of the entry.
    const auto asCritical = r.read(listOf({TX509basicExtension(r.oid, true, r.sample)}));
    const auto asNot = r.read(listOf({TX509basicExtension(r.oid, false, r.sample)}));
    ASSERT_NE(asCritical, nullptr);
    ASSERT_NE(asNot, nullptr);
    // This getter passes on the flag of the list entry. For the other rows the entry's flag has no
    // effect, and the result equals what the class's decoder sets by itself.
    if (r.getter == "extendedkeyusage") {
      EXPECT_TRUE(asCritical->criticalty());
      EXPECT_FALSE(asNot->criticalty());
    } else {
      EXPECT_EQ(asCritical->criticalty(), asNot->criticalty());
      EXPECT_EQ(asCritical->criticalty(), r.decode(r.sample)->criticalty());
    }
  }
}

TEST(TypedExtensionReaders, MalformedValuesRaiseTheClassesException) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    for (const Bytes& bad : malformed(r)) {
      SCOPED_TRACE(test::toHex(bad));
      const TX509Extensions list = listOf({TX509basicExtension(r.oid, false, bad)});
      // A null result would not do: null is kept for an absent or empty entry, and a value that is
      // present but unreadable must raise.
      test::expectMessage<extensionexception>([&] { r.read(list); }, "Extension exception");
    }
  }
  // Inside a policy, the policy reader's own exception comes through.
  const TX509Extensions list =
      listOf({TX509basicExtension("2.5.29.32", false, fromHex("04 06 30 04 30 02 05 00"))});
  // The outer OCTET STRING and both SEQUENCE headers are correct. The fault is the NULL inside the
  // one policy, where its OID should be, so it is found only after the policy reader has taken
  // over.
  EXPECT_THROW(list.CertificatePolicies(), noticerefexception);
}

TEST(TypedExtensionReaders, ReadFromADecodedList) {
  // The Extensions SEQUENCE written by the list and read back: the same typed values.
  TX509Extensions list;
  // All flags are written as false, so the texts compared at the end, which include the
  // criticality, rest on the same input on both sides.
  for (const Row& r : rows()) list.setExtension(TX509basicExtension(r.oid, false, r.sample));
  Bytes der;
  int32_t count = 0;
  list.getEncoded(der, count, 0);
  // count is the length of the encoding; cutting the buffer to it keeps spare bytes from reaching
  // the decoder.
  der.resize(static_cast<std::size_t>(count));
  const TX509Extensions back(der, 0);
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.getter);
    const auto got = r.read(back);
    ASSERT_NE(got, nullptr);
    // Comparing with the getter's result on the original list, and not with a fixed text, covers
    // each class without an expected string per row.
    EXPECT_EQ(got->toString(), r.read(list)->toString());
  }
}

TEST(TypedExtensionReaders, OpenSslCertificateExtensions) {
  // Here the entries come from a list that OpenSSL encoded, so the getters are tested on input
  // that this library did not write.
  const TX509Extensions list(fixtureOf("netscape_policy_fixtures.txt", "ext_list_client"), 0);
  const auto type = list.netscapecerttype();
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->isSSLClient());
  EXPECT_TRUE(type->isSMIME());
  EXPECT_FALSE(type->isSSLServer());
  EXPECT_EQ(list.netscapeComment()->netscapecomment(), u"OpenSSL Generated Certificate");
  EXPECT_EQ(list.netscapeBaseURL()->baseUrl(), u"http://ns.example.ua/");
  // Relative addresses come back as stored; the getter does not join them to the base URL read
  // above.
  EXPECT_EQ(list.netscapeRevocationURL()->revocationurl(), u"revoke.cgi?");
  EXPECT_EQ(list.netscapeCARevocationURL()->CArevocationurl(), u"http://ns.example.ua/ca-crl.pem");
  EXPECT_EQ(list.netscapeCertRenewalurl()->certrenewalurl(), u"renew.cgi?");
  EXPECT_EQ(list.netscapecapolicyurl()->capolicyUrl(), u"http://ns.example.ua/policy.html");
  EXPECT_EQ(list.netscapeSSLServerName()->netscapesslservername(), u"www.example.ua");
  const auto policies = list.CertificatePolicies();
  ASSERT_NE(policies, nullptr);
  EXPECT_EQ(policies->size(), 2);
  EXPECT_EQ(policies->containsPolicy("2.5.29.32.0"), 1);
  const auto mappings = list.policymappings();
  ASSERT_NE(mappings, nullptr);
  EXPECT_EQ(mappings->getMappingAt(1), "1.2.3.4=1.2.3.5");
  // Extensions the certificate does not carry.
  EXPECT_EQ(list.nonce(), nullptr);
  // In a list full of other extensions, an absent one still gives null and not an exception.
  EXPECT_EQ(list.policyconstraints(), nullptr);
}

}  // namespace
}  // namespace pkit::der
