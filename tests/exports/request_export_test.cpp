// generatekeypairwithrequest as a host calls it, through dlopen: the request it returns reads and
// verifies here, with OpenSSL and with Bouncy Castle (where they are installed), its public key
// is the key in the container, and the name, e-mail and code arguments land where they belong;
// outputs never pass the promised capacity.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/codec_helpers.h"
#include "der/directory_attribute_extensions.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "digest/gost34311.h"
#include "orlenta.h"
#include "pki/request.h"
#include "platform/text.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/pkcs8.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

class ExportTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
const auto* const exportTables = ::testing::AddGlobalTestEnvironment(new ExportTables);

using ExportFn = decltype(&generatekeypairwithrequest);

ExportFn exportFn() {
  static const ExportFn fn = [] {
    void* handle = dlopen(PKIT_ORLENTA_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle ? reinterpret_cast<ExportFn>(dlsym(handle, "generatekeypairwithrequest"))
                  : nullptr;
  }();
  return fn;
}

constexpr std::size_t kCapacity = ORLENTA_KEYPAIR_OUTPUT_CAPACITY;
constexpr std::size_t kGuard = 256;
constexpr uint8_t kFill = 0xA5;

using Name = std::array<const char*, 22>;

struct Call {
  const char* password = "export password";
  const Name* name = nullptr;
  const char* email = "";
  const char* edrpou = "";
  const char* drfo = "";
  const char* eddr = "";
  bool keyBuffer = true;
  bool requestBuffer = true;
};

struct Result {
  int32_t status = 99;
  int32_t keyLen = -7;
  int32_t requestLen = -7;
  Bytes key;      // the reported bytes
  Bytes request;  // the reported bytes
};

bool untouched(const Bytes& buffer, std::size_t from) {
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                     [](uint8_t b) { return b == kFill; });
}

// Calls the export with guarded buffers and checks that nothing was written past what it
// reported (and never past the capacity).
Result run(const Call& c) {
  Result r;
  const ExportFn fn = exportFn();
  if (fn == nullptr) {
    ADD_FAILURE() << "export not found";
    return r;
  }
  Bytes key(kCapacity + kGuard, kFill);
  Bytes request(kCapacity + kGuard, kFill);
  r.status = fn(c.password, c.name ? c.name->data() : nullptr, c.email, c.edrpou, c.drfo, c.eddr,
                c.keyBuffer ? key.data() : nullptr, &r.keyLen,
                c.requestBuffer ? request.data() : nullptr, &r.requestLen);
  const auto reported = [](int32_t len) {
    return len > 0 ? static_cast<std::size_t>(len) : std::size_t{0};
  };
  EXPECT_LE(reported(r.keyLen), kCapacity);
  EXPECT_LE(reported(r.requestLen), kCapacity);
  EXPECT_TRUE(untouched(key, c.keyBuffer ? reported(r.keyLen) : 0));
  EXPECT_TRUE(untouched(request, c.requestBuffer ? reported(r.requestLen) : 0));
  if (c.keyBuffer) key.resize(reported(r.keyLen));
  if (c.requestBuffer) request.resize(reported(r.requestLen));
  r.key = c.keyBuffer ? key : Bytes{};
  r.request = c.requestBuffer ? request : Bytes{};
  return r;
}

// The subscriber of the full tests: every name entry that has a value, Cyrillic in UTF-8, and a
// foreign country that must not survive.
const Name& fullName() {
  static const Name name = {"Олена Коваленко",
                            "Коваленко",
                            "olenka",
                            "II",
                            "О.К.",
                            "Інженер",
                            "PL",
                            "Київська",
                            "Київ",
                            "01001",
                            "а/с 12",
                            "вул. Хрещатик, 1",
                            "Хрещатик 1",
                            "ТОВ «Приклад»",
                            "Відділ ключів",
                            "+380441111111",
                            "+380442222222",
                            "Олена",
                            "example",
                            "UA-12345",
                            "q1",
                            "olena@example.ua"};
  return name;
}

std::string utf8(const std::u16string& text) {
  return textToUtf8(text);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeTemp(const Bytes& bytes, const char* stem) {
  std::string path = ::testing::TempDir() + stem + std::to_string(getpid()) + ".der";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

// stdout and stderr of a shell command, and whether it exited with 0.
bool runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return false;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  return pclose(p) == 0;
}

bool have(const char* tool) {
  std::string ignored;
  return runCommand(std::string("command -v ") + tool, ignored);
}

// The key in the container signs, and the request's public key verifies what it signed.
void expectSameKey(const Bytes& container, const SecureText& password, const TX509Request& r) {
  const Bytes message = {'k', 'e', 'y', ' ', 'c', 'h', 'e', 'c', 'k'};
  Bytes signature(64);
  Tdstu4145Signature signer(password, container, 0);
  signer.update(message);
  ASSERT_EQ(signer.sign(signature), 512);
  Tdstu4145Signature verifier(r.subjectPublicKeyInfo());
  verifier.update(message);
  EXPECT_EQ(verifier.verify(signature), 0);
}

std::vector<std::string> extensionOids(const TX509Request& r) {
  std::vector<std::string> oids;
  if (r.extensions() == nullptr) return oids;
  for (int32_t i = 0; i < r.extensions()->size(); ++i)
    oids.push_back(r.extensions()->extensionAt(i)->oid());
  return oids;
}

// The OCTET STRING of the public point inside the SubjectPublicKeyInfo's BIT STRING.
Bytes pointOctetString(std::span<const uint8_t> spki) {
  der::DerReader r(spki);
  der::DerReader seq({});
  der::DerElement alg, bits;
  EXPECT_TRUE(der::takeHeader(r, der::kTagSequence, seq) &&
              der::takeElement(seq, der::kTagSequence, alg) &&
              der::takeElement(seq, der::kTagBitString, bits));
  return Bytes(bits.content.begin() + 1, bits.content.end());
}

// The container holds a 71-byte PrivateKeyInfo (one byte less for each leading zero byte of d)
// and is 255 bytes for a full 32-byte key.
void expectContainerLength(const Bytes& container, const SecureText& password) {
  SecureBytes plain;
  Tpkcs8encryption enc;
  enc.setCZOmode(1);  // the PrivateKeyInfo as the container holds it
  enc.decrypt(password, container, plain);
  ASSERT_LE(plain.size(), 71u);
  EXPECT_EQ(container.size(), 255 - (71 - plain.size()));
}

// Any key: d has a leading zero byte about once in 256 calls.
bool containerSized(int32_t length) {
  return length >= 250 && length <= 255;
}

TEST(KeyPairWithRequest, FullRequestReadsVerifiesAndCarriesItsKey) {
  Call c;
  c.name = &fullName();
  c.email = "olena@example.ua";
  c.edrpou = "12345678";
  c.drfo = "2345678901";
  c.eddr = "19900101-00012";
  const Result res = run(c);
  ASSERT_EQ(res.status, 0);
  EXPECT_EQ(res.keyLen, static_cast<int32_t>(res.key.size()));
  expectContainerLength(res.key, SecureText(u"export password"));
  ASSERT_GT(res.requestLen, 0);

  const TX509Request r(res.request, 0);
  EXPECT_EQ(r.verify(), 0);
  EXPECT_EQ(r.signaturealgorithm(), "1.2.804.2.1.1.1.1.3.1.1");
  EXPECT_EQ(r.version(), 1);
  // Every field as given, except the country.
  for (std::size_t i = 0; i < 22; ++i)
    if (i != 6) {
      EXPECT_EQ(utf8(der::dnField(r.subject(), i)), fullName()[i]) << i;
    }
  EXPECT_EQ(r.subject().country, u"UA");

  // Extensions in their order; the key identifier is the digest of the point's OCTET STRING.
  EXPECT_EQ(extensionOids(r),
            (std::vector<std::string>{"2.5.29.14", "2.5.29.15", "2.5.29.17", "2.5.29.9"}));
  const der::TX509subjectKeyIdentifier ski(r.extensions()->extensionAt(0)->value());
  Tgosthash md;
  md.update(pointOctetString(r.subjectPublicKeyInfo()));
  EXPECT_EQ(ski.keyID(), md.doFinal());
  const der::TX509keyusage ku(r.extensions()->extensionAt(1)->value(), 0);
  EXPECT_TRUE(ku.isdigitalsignature() && ku.IsnonRepudiation() && ku.IskeyAgreement());
  EXPECT_FALSE(ku.IskeyEncipherment() || ku.IsdataEncipherment() || ku.IskeyCertSign());
  const der::TX509SubjectAltName san(r.extensions()->extensionAt(2)->value(), 0);
  EXPECT_EQ(san.emailcount(), 1);
  EXPECT_EQ(san.getEmailAt(0), u"olena@example.ua");
  // The argument order is EDRPOU, DRFO, EDDR: each code in its own attribute.
  const der::TX509SubjectDirectoryAttributes sda(r.extensions()->extensionAt(3)->value(), 0);
  EXPECT_EQ(sda.PersonalData().edrpou, u"12345678");
  EXPECT_EQ(sda.PersonalData().drfo, u"2345678901");
  EXPECT_EQ(sda.PersonalData().eddr, u"19900101-00012");

  // The container opens with the same password to the key of the request.
  expectSameKey(res.key, SecureText(u"export password"), r);
  EXPECT_THROW(openPrivateKey(SecureText(u"export passworD"), res.key), Pkcs8exception);

  const std::string requestPath = writeTemp(res.request, "export_request");
  const std::string keyPath = writeTemp(res.key, "export_key");
  std::string out;
  if (have("openssl")) {
    ASSERT_TRUE(runCommand(
        "openssl req -inform DER -noout -text -nameopt oneline,-esc_msb -in " + requestPath, out))
        << out;
    EXPECT_NE(out.find("C = UA"), std::string::npos) << out;
    EXPECT_NE(out.find("CN = Олена Коваленко"), std::string::npos) << out;
    EXPECT_NE(out.find("O = ТОВ «Приклад»"), std::string::npos) << out;
    EXPECT_NE(out.find("email:olena@example.ua"), std::string::npos) << out;
    const std::size_t a = out.find("Subject Key Identifier");
    const std::size_t b = out.find("Key Usage: critical");
    const std::size_t d = out.find("Subject Alternative Name");
    const std::size_t e = out.find("Subject Directory Attributes");
    EXPECT_TRUE(a < b && b < d && d < e && e != std::string::npos) << out;
  }
  const std::string jars = "/usr/share/java/bcprov.jar";
  if (have("java") && access(jars.c_str(), R_OK) == 0) {
    const std::string checker =
        std::string(PKIT_TEST_DATA) + "/../../scripts/RequestExportCheck.java";
    ASSERT_TRUE(runCommand("java -cp " + jars + " " + checker + " " + requestPath + " " + keyPath +
                               " 'export password'",
                           out))
        << out;
    EXPECT_EQ(out, "signature OK\ncontainer OK\n");
  }
  std::remove(requestPath.c_str());
  std::remove(keyPath.c_str());
}

// The committed output of the export and Bouncy Castle's verdicts on it.
TEST(KeyPairWithRequest, CommittedFixtureAndPeerVerdicts) {
  const auto args = test::VectorFile::keyValues("request/export_arguments.txt");
  const Bytes request = readFile(test::dataPath("request/export_request.der"));
  const Bytes key = readFile(test::dataPath("request/export_key.der"));
  EXPECT_EQ(key.size(), 255u);
  expectContainerLength(key, SecureText(utf8ToText(args.at("password"))));
  const TX509Request r(request, 0);
  EXPECT_EQ(r.verify(), 0);
  EXPECT_EQ(utf8(r.subject().organization), args.at("name13"));
  EXPECT_EQ(r.subject().country, u"UA");
  expectSameKey(key, SecureText(utf8ToText(args.at("password"))), r);
  std::ifstream verdicts(test::dataPath("request/export_verdicts.txt"));
  std::string all((std::istreambuf_iterator<char>(verdicts)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("\nsignature OK\n"), std::string::npos);
  EXPECT_NE(all.find("\ncontainer OK\n"), std::string::npos);
}

TEST(KeyPairWithRequest, EmailAndCodesAloneAndTogether) {
  struct Case {
    const char* email;
    const char* edrpou;
    const char* drfo;
    const char* eddr;
    std::vector<std::string> oids;
  };
  const Case cases[] = {
      {"", "", "", "", {"2.5.29.14", "2.5.29.15"}},
      {"a@b.ua", "", "", "", {"2.5.29.14", "2.5.29.15", "2.5.29.17"}},
      {"", "12345678", "", "", {"2.5.29.14", "2.5.29.15", "2.5.29.9"}},
      {"", "", "2345678901", "", {"2.5.29.14", "2.5.29.15", "2.5.29.9"}},
      {"", "", "", "19900101-00012", {"2.5.29.14", "2.5.29.15", "2.5.29.9"}},
      {"", "12345678", "", "19900101-00012", {"2.5.29.14", "2.5.29.15", "2.5.29.9"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.email) + "|" + k.edrpou + "|" + k.drfo + "|" + k.eddr);
    Call c;
    c.email = k.email;
    c.edrpou = k.edrpou;
    c.drfo = k.drfo;
    c.eddr = k.eddr;
    const Result res = run(c);
    ASSERT_EQ(res.status, 0);
    const TX509Request r(res.request, 0);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(extensionOids(r), k.oids);
    const int32_t at = r.extensions()->getExtPos("2.5.29.9");
    if (at < 0) continue;
    const der::TX509SubjectDirectoryAttributes sda(r.extensions()->extensionAt(at)->value(), 0);
    EXPECT_EQ(utf8(sda.PersonalData().edrpou), k.edrpou);
    EXPECT_EQ(utf8(sda.PersonalData().drfo), k.drfo);
    EXPECT_EQ(utf8(sda.PersonalData().eddr), k.eddr);
  }
}

// tag, length and bytes: one element whose length fits the short form.
Bytes element(uint8_t tag, const std::string& content) {
  Bytes e(content.size() + 2);
  e[0] = tag;
  e[1] = static_cast<uint8_t>(content.size());
  std::copy(content.begin(), content.end(), e.begin() + 2);
  return e;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// A subject text is written in its attribute's string type when that holds it, as UTF8String
// where the attribute takes any directory string, and refused (-3) where the type is fixed;
// the key container is delivered either way.
TEST(KeyPairWithRequest, SubjectTextsInAStringTypeThatHoldsThem) {
  struct Case {
    std::size_t entry;
    const char* text;
    int32_t status;
    uint8_t tag;  // of the value written, for status 0
  };
  constexpr uint8_t kPrintable = 0x13, kUtf8 = 0x0C, kIa5 = 0x16;
  const Case cases[] = {
      {19, "UA-12345678", 0, kPrintable},
      {19, "AZaz09 '()+,-./:=?", 0, kPrintable},  // every mark PrintableString holds
      {19, "СН-123", -3, 0},
      {19, "UA@12345678", -3, 0},
      {19, "UA\"1\"", -3, 0},
      {16, "+380 44 123-45-67", 0, kPrintable},
      {16, "+380 44 123*45", -3, 0},
      {15, "тел. 1234567", -3, 0},
      {9, "01001", 0, kPrintable},
      {9, "01001 Київ", 0, kUtf8},
      {9, "box@01001", 0, kUtf8},
      {3, "III", 0, kPrintable},
      {3, "молодший", 0, kUtf8},
      {21, "olena@example.ua", 0, kIa5},
      {21, "ім'я@приклад.укр", -3, 0},
      {0, "Іван \"Франко\"", 0, kUtf8},
  };
  // The OID element of each entry's attribute.
  const auto oidOf = [](std::size_t entry) {
    static const uint8_t x520[] = {3,  4,  65, 44, 43, 12, 6,  8,  7,
                                   17, 18, 16, 9,  10, 11, 23, 20, 42};
    if (entry == 21) return test::fromHex("06 09 2A 86 48 86 F7 0D 01 09 01");
    if (entry == 19) return test::fromHex("06 03 55 04 05");
    return Bytes{0x06, 0x03, 0x55, 0x04, x520[entry]};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.entry) + " " + k.text);
    Name name{};
    name[k.entry] = k.text;
    Call c;
    c.name = &name;
    const Result res = run(c);
    ASSERT_EQ(res.status, k.status);
    EXPECT_TRUE(containerSized(res.keyLen));
    if (k.status != 0) continue;  // nothing of a request is written (run checks the buffer)
    const TX509Request r(res.request, 0);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(utf8(der::dnField(r.subject(), k.entry)), k.text);
    // The value's bytes are the UTF-8 of the text under the expected tag.
    EXPECT_TRUE(contains(res.request, test::cat({oidOf(k.entry), element(k.tag, k.text)})));
  }
}

// The e-mail argument and the registry codes: a text that IA5String (rfc822Name) or
// PrintableString (the codes) cannot hold is refused with -2, after the key container is
// delivered; texts that fit are written byte for byte. A comma splits the e-mail argument into
// several rfc822Names; an empty piece is refused.
TEST(KeyPairWithRequest, ExtensionTextsInAStringTypeThatHoldsThem) {
  struct Case {
    const char* email;
    const char* edrpou;
    const char* drfo;
    const char* eddr;
    int32_t status;
    std::vector<Bytes> written;  // elements the request must hold, for status 0
  };
  const Case cases[] = {
      {"olena@example.ua", "", "", "", 0, {element(0x81, "olena@example.ua")}},
      {"ім'я@приклад.укр", "", "", "", -2, {}},
      {"пошта@x.ua", "", "", "", -2, {}},
      {"a@b.ua,c@d.ua", "", "", "", 0, {element(0x81, "a@b.ua"), element(0x81, "c@d.ua")}},
      // Blanks around the whole argument go, runs of blanks become one, and a blank after a
      // comma stays with the next address.
      {"  a@b.ua,  c@d.ua ", "", "", "", 0, {element(0x81, "a@b.ua"), element(0x81, " c@d.ua")}},
      {"a@b.ua,,c@d.ua", "", "", "", -2, {}},
      {"a@b.ua,", "", "", "", -2, {}},
      {"", "", "2345678901", "", 0, {element(0x13, "2345678901")}},
      {"", "", "КВ123456", "", -2, {}},
      {"", "12345678", "", "", 0, {element(0x13, "12345678")}},
      {"", "1234567Я", "", "", -2, {}},
      {"", "", "", "19900101-00012", 0, {element(0x13, "19900101-00012")}},
      {"", "", "", "19900101_00012", -2, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.email) + "|" + k.edrpou + "|" + k.drfo + "|" + k.eddr);
    Call c;
    c.email = k.email;
    c.edrpou = k.edrpou;
    c.drfo = k.drfo;
    c.eddr = k.eddr;
    const Result res = run(c);
    ASSERT_EQ(res.status, k.status);
    EXPECT_TRUE(containerSized(res.keyLen));
    if (k.status != 0) continue;  // nothing of a request is written (run checks the buffer)
    EXPECT_EQ(TX509Request(res.request, 0).verify(), 0);
    for (const Bytes& e : k.written) EXPECT_TRUE(contains(res.request, e)) << test::toHex(e);
  }
}

TEST(KeyPairWithRequest, NullNamesGiveOnlyTheCountry) {
  const Name nulls{};
  for (const Name* name : {static_cast<const Name*>(nullptr), &nulls}) {
    Call c;
    c.name = name;
    const Result res = run(c);
    ASSERT_EQ(res.status, 0);
    const TX509Request r(res.request, 0);
    der::TDistinguishedName expected;
    der::clearDN(expected);
    expected.country = u"UA";
    EXPECT_TRUE(der::equalDN(r.subject(), expected));
    EXPECT_EQ(r.verify(), 0);
  }
}

TEST(KeyPairWithRequest, NullBuffersStillReportBothLengths) {
  Call c;
  c.keyBuffer = false;
  c.requestBuffer = false;
  c.name = &fullName();
  const Result res = run(c);
  ASSERT_EQ(res.status, 0);
  EXPECT_TRUE(containerSized(res.keyLen));
  EXPECT_GT(res.requestLen, 300);
  c.keyBuffer = true;
  const Result keyOnly = run(c);
  ASSERT_EQ(keyOnly.status, 0);
  EXPECT_EQ(keyOnly.key.size(), static_cast<std::size_t>(keyOnly.keyLen));
  EXPECT_TRUE(containerSized(keyOnly.keyLen));
}

TEST(KeyPairWithRequest, NoLengthPointerWritesNothing) {
  Bytes key(64, kFill), request(64, kFill);
  int32_t len = -7;
  EXPECT_EQ(exportFn()("p", nullptr, "", "", "", "", key.data(), nullptr, request.data(), &len),
            -1);
  EXPECT_EQ(exportFn()("p", nullptr, "", "", "", "", key.data(), &len, request.data(), nullptr),
            -1);
  EXPECT_EQ(len, -7);
  EXPECT_TRUE(untouched(key, 0) && untouched(request, 0));
}

// Long names: accommodated while the request fits the capacity, refused with the step's code
// and nothing copied beyond it; the key container is delivered either way.
TEST(KeyPairWithRequest, LongInputsAccommodatedOrRefused) {
  const std::string ascii(3000, 'a');
  std::string cyrillic;  // 6000 bytes of UTF-8
  for (int i = 0; i < 3000; ++i) cyrillic += "я";
  for (const std::string* organisation : {&ascii, static_cast<const std::string*>(&cyrillic)}) {
    Name name{};
    name[13] = organisation->c_str();
    Call c;
    c.name = &name;
    const Result res = run(c);
    EXPECT_TRUE(containerSized(res.keyLen));
    EXPECT_EQ(res.key.size(), static_cast<std::size_t>(res.keyLen));
    if (organisation == &ascii) {
      ASSERT_EQ(res.status, 0);
      const TX509Request r(res.request, 0);
      EXPECT_EQ(utf8(r.subject().organization), ascii);
      EXPECT_EQ(r.verify(), 0);
    } else {
      EXPECT_EQ(res.status, -5);  // about 6400 bytes: past the capacity
      EXPECT_EQ(res.requestLen, 0);
    }
  }
  const std::string email(5000, 'e');
  Call c;
  c.email = email.c_str();
  const Result res = run(c);
  EXPECT_EQ(res.status, -2);
  EXPECT_TRUE(containerSized(res.keyLen));
}

}  // namespace
}  // namespace pkit
