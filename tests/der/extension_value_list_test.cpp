// The typed extensions travel through an extension list as base-class copies: what a list
// writes and reads back builds the same typed objects again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/directory_attribute_extensions.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

TEST(TypedExtensionsInAList, RoundTrip) {
  // Holds the original typed objects in list order. They are the reference for the comparison
  // below, since the list keeps only base copies.
  std::vector<std::unique_ptr<TX509basicExtension>> typed;
  const TX509subjectKeyIdentifier ski(4, fromHex("01 02 03 04"));
  // A clone goes into the vector because ski itself is still needed to build the authority key
  // identifier.
  typed.push_back(ski.clone());
  TDistinguishedName issuer;
  issuer.commonname = u"Root";
  TBigInt serial;
  ISetUI32(serial, 77);
  typed.push_back(std::make_unique<TX509authorityKeyIdentifier>(ski, issuer, &serial));
  typed.push_back(
      std::make_unique<TX509keyusage>(true, true, false, false, true, false, false, false, false));
  auto eku = std::make_unique<TX509Extendedkeyusage>(false);
  eku->setKeyUsage("1.3.6.1.5.5.7.3.4");
  typed.push_back(std::move(eku));
  auto san = std::make_unique<TX509SubjectAltName>();
  san->setEmail(u"user@example.ua");
  // The issuer name is built from *san before the next line moves san away. In the other order
  // this would dereference a null pointer.
  typed.push_back(std::make_unique<TX509IssuerAltName>(*san));
  typed.push_back(std::move(san));
  typed.push_back(
      std::make_unique<TX509SubjectDirectoryAttributes>(u"1234567890", u"12345678", u""));
  typed.push_back(std::make_unique<TX509Edrpu>(u"12345678"));
  typed.push_back(std::make_unique<TX509drfo>(u"1234567890"));

  TX509Extensions list;
  for (const auto& ext : typed) list.setExtension(*ext);
  Bytes der;
  int32_t count = 0;
  list.getEncoded(der, count, 0);
  der.resize(static_cast<std::size_t>(count));
  const TX509Extensions read(der, 0);
  // The loop indexes typed and read together, so a size mismatch has to stop the test here.
  ASSERT_EQ(read.size(), static_cast<int32_t>(typed.size()));
  // Every OID used here is in the known table, so decoding must put none of them in the unknown
  // groups.
  EXPECT_EQ(read.unknowncriticalsize() + read.unknownnoncritical(), 0);

  for (std::size_t i = 0; i < typed.size(); ++i) {
    // The entry and the span taken from it refer to data held by read, which stays unchanged for
    // the whole loop.
    const TX509basicExtension* entry = read.extensionAt(static_cast<int32_t>(i));
    ASSERT_NE(entry, nullptr);
    SCOPED_TRACE(entry->oid());
    EXPECT_EQ(entry->oid(), typed[i]->oid());
    EXPECT_EQ(entry->criticalty(), typed[i]->criticalty());
    const auto v = entry->value();
    std::unique_ptr<TX509basicExtension> again;
    const std::string& oid = entry->oid();
    // The OID alone picks the class to rebuild. A type added to the vector above without a branch
    // here leaves again null and stops at the ASSERT below.
    if (oid == kOidSubjectKeyIdentifier) again = std::make_unique<TX509subjectKeyIdentifier>(v);
    if (oid == kOidAuthorityKeyIdentifier) again = std::make_unique<TX509authorityKeyIdentifier>(v);
    if (oid == kOidKeyUsage) again = std::make_unique<TX509keyusage>(v, 0);
    // Extended key usage can be critical or not and its value does not say which, so the flag is
    // passed in from the entry. The other classes are rebuilt without it.
    if (oid == kOidExtendedKeyUsage)
      again = std::make_unique<TX509Extendedkeyusage>(v, entry->criticalty(), 0);
    if (oid == kOidSubjectAltName) again = std::make_unique<TX509SubjectAltName>(v, 0);
    if (oid == kOidIssuerAltName) again = std::make_unique<TX509IssuerAltName>(v, 0);
    if (oid == kOidSubjectDirectoryAttributes)
      again = std::make_unique<TX509SubjectDirectoryAttributes>(v, 0);
    if (oid == kOidEdrpou) again = std::make_unique<TX509Edrpu>(v, 0);
    if (oid == kOidDrfo) again = std::make_unique<TX509drfo>(v, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->oid(), typed[i]->oid());
    EXPECT_EQ(again->criticalty(), typed[i]->criticalty());
    EXPECT_EQ(Bytes(again->value().begin(), again->value().end()),
              Bytes(typed[i]->value().begin(), typed[i]->value().end()));
    // Equal text shows that the decoded fields agree as well, not just the stored bytes, because
    // each class formats its own.
    EXPECT_EQ(again->toString(), typed[i]->toString());
  }
}

}  // namespace
}  // namespace pkit::der
