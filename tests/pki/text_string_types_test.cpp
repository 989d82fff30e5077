// The texts the request and CMS attribute writers put in fixed string types: one the type holds
// is written byte for byte as before; the challenge password, a DirectoryString, goes in a
// UTF8String when PrintableString cannot hold it; a signature-policy URI, an IA5String, that
// does not fit is refused through the writer's own report.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pki/cms_attributes.h"
#include "pki/content_info.h"
#include "pki/request.h"
#include "pki/signer_info.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::toHex;

// What a writer makes of a text: its bytes, or nothing when it refuses the text.
using Writer = std::function<std::optional<Bytes>(const std::u16string&)>;

std::optional<Bytes> cut(Bytes out, int32_t count) {
  if (count == 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(count));
  return out;
}

std::unique_ptr<TSignaturePolicyID> policyWithUri(const std::u16string& uri) {
  auto policy = std::make_unique<TSignaturePolicyID>("1.2.804.2.1.1.1.2.1", "1.2.804.2.1.1.1.1.2.1",
                                                     Bytes(4, 0x5A));
  policy->setpolicyinformation(std::make_unique<TSigPolicyQualifierInfo>(uri));
  return policy;
}

struct Written {
  std::u16string text;
  const char* hex;  // empty: refused
};

struct Case {
  const char* writer;
  Writer write;
  Written fits;  // the bytes written for it before texts were checked
  std::vector<Written> others;
};

const char* const kRefused = "";

std::vector<Case> cases() {
  return {
      {"challenge password",
       [](const std::u16string& t) {
         Bytes out;
         int32_t count = 0;
         TchallengePassword(t).encode(out, 0, count);
         return cut(out, count);
       },
       {u"Secret 1 (ok)", "301c06092a864886f70d010907310f130d536563726574203120286f6b29"},
       {{u"a@b", "301206092a864886f70d01090731050c03614062"},
        {u"\u043F\u0430\u0440\u043E\u043B\u044C",
         "301b06092a864886f70d010907310e0c0cd0bfd0b0d180d0bed0bbd18c"},
        {u"caf\u00E9", "301406092a864886f70d01090731070c05636166c3a9"}}},
      {"signature-policy URI qualifier",
       [](const std::u16string& t) {
         Bytes out;
         int32_t count = -1;
         TSigPolicyQualifierInfo(t).getEncoded(out, 0, count);
         return cut(out, count);
       },
       {u"http://x.ua/p?a&b@",
        "3021060b2a864886f70d01091005011612687474703a2f2f782e75612f703f61266240"},
       {{u"http://caf\u00E9.ua/p", kRefused},
        {u"http://\u043F\u0440\u0438\u043A\u043B\u0430\u0434.ua", kRefused}}},
      {"signature-policy attribute",
       [](const std::u16string& t) -> std::optional<Bytes> {
         TsignerInfo signer("", {}, Bytes(20, 0x11), "", Bytes(64, 0x22), kZeroDateTime, {});
         signer.setSignaturePolicy(policyWithUri(t));
         Bytes out;
         int32_t count = -1;
         try {
           signer.encodeSignaturePolicy(out, 0, count);
         } catch (const cmsexception& e) {
           EXPECT_STREQ(e.what(), "Invalid coding");
           return std::nullopt;
         }
         return cut(out, count);
       },
       {u"http://x.ua/p",
        "3052060b2a864886f70d010910020f3143304106092a86240201010102013014300c060a2a8624020101010102"
        "0104045a5a5a5a301e301c060b2a864886f70d0109100501160d687474703a2f2f782e75612f70"},
       {{u"http://caf\u00E9.ua/p", kRefused}}},
  };
}

TEST(FixedStringTypes, RequestAndCmsTextsFitTheirTypeOrChangeItOrAreRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.writer);
    const std::optional<Bytes> fits = c.write(c.fits.text);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(toHex(*fits), c.fits.hex);
    for (const Written& other : c.others) {
      SCOPED_TRACE(textToUtf8(other.text));
      const std::optional<Bytes> got = c.write(other.text);
      if (std::string(other.hex).empty()) {
        EXPECT_FALSE(got.has_value());
      } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(toHex(*got), other.hex);
      }
    }
  }
}

// A password written as a UTF8String is read back by the attribute's own reader.
TEST(FixedStringTypes, ChallengePasswordInUtf8StringReadsBack) {
  const std::u16string password = u"\u043F\u0430\u0440\u043E\u043B\u044C@1";
  Bytes out;
  int32_t count = 0;
  TchallengePassword(password).encode(out, 0, count);
  out.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(TchallengePassword(out, 0).challenge(), password);
}

}  // namespace
}  // namespace pkit
