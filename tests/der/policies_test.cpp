/*
 * Checks certificate policy structures from the inside out: notice references, user notices,
 * policy qualifiers and whole policies. Expected bytes are spelled out for small values, while
 * larger ones are round-tripped and compared with a peer's encoding. The types nest by copy, so a
 * reference goes into a notice, the notice into a qualifier and the qualifier into a policy, and a
 * copied policy shares none of them with its source. The readers take a buffer and a start offset
 * and raise noticerefexception for bad structure at whatever level it occurs.
 */
#include "der/policies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

template <typename T>
Bytes encoded(const T& value) {
  Bytes out;
  int32_t count = 0;
  // The notice reference spells its writer getencoded, the other types getEncoded, so the call has
  // to be chosen at compile time.
  if constexpr (std::is_same_v<T, TNoticeReference>) {
    value.getencoded(out, count, 0);
  } else {
    value.getEncoded(out, count, 0);
  }
  // Holds because writing starts at offset 0 of an empty buffer; with a later start the two
  // numbers differ.
  EXPECT_EQ(static_cast<std::size_t>(count), out.size());
  return out;
}

TEST(Policies, ByteExamples) {
  // Without qualifiers the inner SEQUENCE is omitted altogether, leaving 0b for the 11-byte OID
  // element.
  TpolicyInformation policy("1.2.804.2.1.1.1.2.2");
  EXPECT_EQ(toHex(encoded(policy)), "300b06092a8624020101010202");

  // A qualifier built from plain text is of the CPS type and holds an IA5String. Lengths from the
  // inside: OID 10 and text 12 give 16, its header makes 18 for the qualifier list, and 26 bytes
  // of list plus 11 of policy OID give 25.
  policy.setPolicyQualifier(TPolicyQualifierInfo(u"0123456789"));
  EXPECT_EQ(toHex(encoded(policy)),
            "302506092a8624020101010202"
            "3018"
            "3016"
            "06082b06010505070201"
            "160a" +
                toHex(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));

  TNoticeReference ref(u"A", 1);
  // Appends to the list rather than replacing the number given to the constructor, so 1 and 2 are
  // both written.
  ref.setNoticeNumber(2);
  EXPECT_EQ(toHex(encoded(ref)),
            "300b0c014130060201010201"
            "02");
  // A negative number writes nothing.
  ref.setNoticeNumber(-5);
  EXPECT_EQ(toHex(encoded(ref)),
            "300b0c014130060201010201"
            "02");
  EXPECT_EQ(toHex(encoded(TuserNotice(ref, u"B"))),
            "3010"
            "300b0c014130060201010201"
            "02"
            "0c0142");

  // The third argument is where writing begins. The count covers just the bytes written, 0x25 of
  // content plus a 2-byte header, not the end position, and the bytes before the start are kept.
  int32_t count = 0;
  Bytes out(2, 0xaa);
  policy.getEncoded(out, count, 2);
  EXPECT_EQ(count, 0x27);
  EXPECT_EQ(out.size(), 2u + 0x27);
  EXPECT_EQ(out[0], 0xaa);
  EXPECT_EQ(out[2], 0x30);
}

TEST(Policies, LongValuesTakeTheLongLengthForm) {
  const std::u16string uri(200, u'x');
  TPolicyQualifierInfo cps(uri);
  const Bytes der = encoded(cps);
  // The text element is 203 bytes (16 81 c8 and 200 characters) and the OID element 10, together
  // 213 or d5. The text therefore starts at 13, after a 3-byte header and the OID.
  EXPECT_EQ(toHex(Bytes(der.begin(), der.begin() + 3)), "3081d5");
  EXPECT_EQ(toHex(Bytes(der.begin() + 13, der.begin() + 16)), "1681c8");
  EXPECT_EQ(TPolicyQualifierInfo(der, 0).cpuri(), uri);

  TNoticeReference ref(std::u16string(150, u'o'), 7);
  // Sixty numbers of 4 encoded bytes and the 3-byte 7 make 243, so the number list needs the 81
  // form and the whole, 399 bytes, the 82 form. With 7 at index 0, the last number, 1059, is at
  // index 60.
  for (int32_t i = 0; i < 60; ++i) ref.setNoticeNumber(1000 + i);
  const TNoticeReference back(encoded(ref), 0);
  EXPECT_EQ(back.organization(), ref.organization());
  EXPECT_EQ(back.noticesize(), 61);
  EXPECT_EQ(back.getNoticeNumbers(60), 1059);
}

TEST(Policies, DisplayTexts) {
  TNoticeReference ref(u"Org", 1);
  ref.setNoticeNumber(22);
  EXPECT_EQ(ref.tostring(),
            u"Посилання на видавця політики безпеки:\r\nорганізація: Org\r\nкоди документів: 1, "
            u"22\r\n");
  const TuserNotice notice(ref, u"text");
  EXPECT_EQ(notice.toString(),
            u"Дані про політику безпеки:\r\n" + ref.tostring() + u"коментарі:\r\ntext");
  // With no notice reference its section is left out, heading included; the comment text ends
  // without a line break.
  EXPECT_EQ(TuserNotice(u"only").toString(), u"Дані про політику безпеки:\r\nкоментарі:\r\nonly");
  const TPolicyQualifierInfo cps(u"http://x");
  EXPECT_EQ(cps.toString(), u"Відомості про політику безпеки:\r\nадреса ресурсу: http://x\r\n");
  // A qualifier prints either its address or the whole text of its notice, depending on its type.
  const TPolicyQualifierInfo un(notice);
  EXPECT_EQ(un.toString(), u"Відомості про політику безпеки:\r\n" + notice.toString());
  TpolicyInformation policy("1.2.3.4");
  policy.setPolicyQualifier(cps);
  policy.setPolicyQualifier(un);
  EXPECT_EQ(policy.toString(), u"Політика безпеки:\r\nідентифікатор політики: 1.2.3.4\r\n" +
                                   cps.toString() + un.toString());
}

TEST(Policies, ReadsWhatItWritesAndCopiesDeeply) {
  TNoticeReference ref(u"Організація", 3);
  TpolicyInformation policy("1.2.804.2.1.1.1.2.1");
  policy.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(ref, u"Пояснення")));
  policy.setPolicyQualifier(TPolicyQualifierInfo(u"http://cps"));
  const TpolicyInformation back(encoded(policy), 0);
  EXPECT_EQ(encoded(back), encoded(policy));
  EXPECT_EQ(back.toString(), policy.toString());

  TpolicyInformation copy(back);
  // Adding to the copy must leave the source at two qualifiers, and the two notice pointers must
  // differ; shared notices would let one object's lifetime affect the other.
  copy.setPolicyQualifier(TPolicyQualifierInfo(u"other"));
  EXPECT_EQ(back.policyqualifiersize(), 2);
  EXPECT_EQ(copy.policyqualifiersize(), 3);
  ASSERT_NE(copy.getPolicyQualifierAt(0), nullptr);
  EXPECT_NE(copy.getPolicyQualifierAt(0)->usernotice(), back.getPolicyQualifierAt(0)->usernotice());
  EXPECT_EQ(copy.getPolicyQualifierAt(3), nullptr);
  EXPECT_EQ(copy.getPolicyQualifierAt(-1), nullptr);
  // An index out of range gives -1, which cannot be mistaken for a number added through
  // setNoticeNumber, since that ignores negative ones.
  EXPECT_EQ(ref.getNoticeNumbers(1), -1);
  EXPECT_EQ(ref.getNoticeNumbers(-1), -1);
  EXPECT_EQ(ref.getNoticeNumbers(0), 3);
}

TEST(Policies, UserNoticeInTheMiddleOfABuffer) {
  const Bytes der = fromHex(
      "ffffff"
      "3008"
      "0c06"
      "746578742031"
      "eeee");
  // Reading starts after three filler bytes and stops at the declared length of 8, so the trailing
  // ee bytes do no harm.
  const TuserNotice notice(der, 3);
  EXPECT_EQ(notice.explicittext(), u"text 1");
  EXPECT_EQ(notice.noticereference(), nullptr);
}

TEST(Policies, ThePeerPolicyDecodes) {
  const auto v = test::VectorFile::keyValues("policy_fixtures.txt");
  const TpolicyInformation policy(fromHex(v.at("policy_information")), 0);
  EXPECT_EQ(policy.policyidentifier(), "1.2.804.2.1.1.1.2.1");
  ASSERT_EQ(policy.policyqualifiersize(), 2);
  const TPolicyQualifierInfo* cps = policy.getPolicyQualifierAt(0);
  EXPECT_EQ(cps->policyQualifierId(), kQualifierCps);
  EXPECT_EQ(cps->cpuri(), u"http://example.org/cps");
  const TPolicyQualifierInfo* un = policy.getPolicyQualifierAt(1);
  EXPECT_EQ(un->policyQualifierId(), kQualifierUserNotice);
  ASSERT_NE(un->usernotice(), nullptr);
  EXPECT_EQ(un->usernotice()->explicittext(), u"Політика для перевірки");
  const TNoticeReference* ref = un->usernotice()->noticereference();
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->organization(), u"Example Org");
  ASSERT_EQ(ref->noticesize(), 3);
  EXPECT_EQ(ref->getNoticeNumbers(2), 300);

  // The second policy of the extension, read from the middle of its bytes.
  const Bytes all = fromHex(v.at("policies"));
  // The first policy lies behind the outer header, which is 3 bytes here (long form with one
  // length byte), so the second begins at 3 plus the size of the first.
  const std::size_t second = 3 + fromHex(v.at("policy_information")).size();
  const TpolicyInformation plain(all, second);
  EXPECT_EQ(plain.policyidentifier(), "1.2.804.2.1.1.1.2.2");
  EXPECT_EQ(plain.policyqualifiersize(), 0);
}

TEST(Policies, StructuralFaultsRaise) {
  const struct {
    const char* name;
    const char* hex;
    int kind;  // 0 notice reference, 1 user notice, 2 qualifier, 3 policy
  } rows[] = {
      {"explicit text 0C 00", "30020c00", 1},
      {"explicit text not a string", "3003020101", 1},
      {"qualifier 1.3.6.1.5.5.7.2.3", "300c06082b06010505070203160000", 2},
      {"qualifier without a value", "300a06082b06010505070201", 2},
      {"qualifier OID unreadable", "3004060100", 2},
      {"notice reference not a SEQUENCE",
       "310b0c014130060201010201"
       "02",
       0},
      {"numbers not a SEQUENCE",
       "300b0c014131060201010201"
       "02",
       0},
      {"number not an INTEGER", "30080c014130030c0101", 0},
      {"policy qualifiers not a SEQUENCE", "300d06032a0304310630040600", 3},
      {"qualifier not a SEQUENCE",
       "300b06032a03043004310206"
       "00",
       3},
      {"policy without an OID", "30020500", 3},
      {"empty", "", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes der = fromHex(row.hex);
    // Reaching ADD_FAILURE means the bytes were accepted. Just noticerefexception is caught, so an
    // exception of another type escapes and fails the test as well.
    try {
      switch (row.kind) {
        case 0:
          TNoticeReference(der, 0);
          break;
        case 1:
          TuserNotice(der, 0);
          break;
        case 2:
          TPolicyQualifierInfo(der, 0);
          break;
        default:
          TpolicyInformation(der, 0);
          break;
      }
      ADD_FAILURE() << "read";
    } catch (const noticerefexception& e) {
      EXPECT_STREQ(e.what(), "notice reference exception");
    }
  }
  // The policy is 13 bytes long, so a start of 14 lies beyond its end and has to be refused, not
  // read.
  EXPECT_THROW(TpolicyInformation(fromHex("300b06092a8624020101010202"), 14), noticerefexception);
}

TEST(Policies, TruncatedOrInflatedInputRaises) {
  const auto v = test::VectorFile::keyValues("policy_fixtures.txt");
  const Bytes der = fromHex(v.at("policy_information"));
  // Every proper prefix is tried, the empty one included; the declared lengths must be checked
  // against the bytes really present.
  for (std::size_t n = 0; n < der.size(); ++n) {
    const Bytes prefix(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(TpolicyInformation(prefix, 0), noticerefexception) << n;
  }
  // Every length byte (offsets from the peer's own asn1parse listing) but the second notice
  // number's, whose bump leaves valid DER: 02 02 02 02, 02 01 2C.
  for (std::size_t pos : {2, 4, 15, 17, 19, 29, 53, 55, 65, 67, 69, 82, 84, 90, 94}) {
    Bytes bumped = der;
    bumped[pos] = static_cast<uint8_t>(bumped[pos] + 1);
    EXPECT_THROW(TpolicyInformation(bumped, 0), noticerefexception) << pos;
  }
  Bytes bumped = der;
  // The numbers were 02 01 02, 02 02 01 2C. With the second length raised to 2, it takes in the
  // tag of its neighbour and the same seven bytes split as 02 02 02 02, 02 01 2C, so 2 and 300
  // become 0x0202 and 0x2c.
  bumped[87] = 2;
  const TpolicyInformation reread(bumped, 0);
  const TNoticeReference* ref = reread.getPolicyQualifierAt(1)->usernotice()->noticereference();
  EXPECT_EQ(ref->getNoticeNumbers(1), 0x0202);
  EXPECT_EQ(ref->getNoticeNumbers(2), 0x2c);
}

}  // namespace
}  // namespace pkit::der
