/*
 * Exercises tplaindata, which wraps plain bytes in a CMS ContentInfo and unwraps them again, in
 * memory and between files. A writer first emits the header with encode; definite content then
 * follows through setdata, while streamed content goes through filternext and a closing filterdone
 * that cuts it into 1024-byte OCTET STRING chunks. A reader parses the header in its constructor
 * and hands out definite content through getdata. The file methods do the whole job in one call,
 * and their output is compared with the in-memory writer's.
 */
#include "pki/content_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// The complete element with tag and length, 11 bytes, which is why a ContentInfo without content
// starts with 30 0B.
const Bytes kDataOid = fromHex("06 09 2A 86 48 86 F7 0D 01 07 01");

// The standard fixes mt19937's sequence for a given seed, so the bytes are the same in every run
// and on every platform.
Bytes pattern(std::size_t n, uint32_t seed = 7) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Writes the header alone and leaves p ready for content. At this point encodinglen covers the
// header bytes only.
Bytes header(tplaindata& p) {
  Bytes out;
  p.encode(out, 0);
  EXPECT_EQ(static_cast<std::size_t>(p.encodinglen()), out.size());
  return out;
}

TEST(PlainData, HeaderForms) {
  tplaindata five(5);
  EXPECT_EQ(header(five), fromHex("30 14 06 09 2A 86 48 86 F7 0D 01 07 01 A0 07 04 05"));
  tplaindata three00(300);
  // Lengths build from the inside out: 300 is 0x12C, 4 more bytes of header make 304 or 0x130, and
  // another 4 plus the 11-byte OID make 319 or 0x13F.
  EXPECT_EQ(header(three00),
            fromHex("30 82 01 3F 06 09 2A 86 48 86 F7 0D 01 07 01 A0 82 01 30 04 82 01 2C"));
  tplaindata none(tplaindata::kNoContent);
  EXPECT_EQ(header(none), test::cat({fromHex("30 0B"), kDataOid}));
  tplaindata streamed;
  EXPECT_EQ(header(streamed), test::cat({fromHex("30 80"), kDataOid, fromHex("A0 80")}));
  // Content of 0x84 size: the lengths take their long forms all the way up.
  tplaindata big(0x1000000);
  // 0x1000000 is the first size that no longer fits three length bytes. Only the header is
  // produced, so no 16 MiB of content is needed.
  EXPECT_EQ(header(big), test::cat({fromHex("30 84 01 00 00 17"), kDataOid,
                                    fromHex("A0 84 01 00 00 06 04 84 01 00 00 00")}));
  // The constructor takes the text as it is; the OID is rejected when the header is encoded.
  tplaindata badOid("1.2", 5);
  test::expectMessage<cmsexception>([&] { header(badOid); }, "Invalid OID");
}

TEST(PlainData, DefiniteContentRoundTrip) {
  // 127 is the last short-form length and 128 the first long one; 70000 exceeds 65535 and needs
  // three length bytes.
  for (std::size_t n : {1u, 127u, 128u, 300u, 70000u}) {
    const Bytes content = pattern(n);
    tplaindata w(static_cast<int32_t>(n));
    Bytes out;
    w.encode(out, 0);
    // The two leading 9s are skipped by offset 2; they would show up in the output if the offset
    // were ignored. Afterwards encodinglen counts header and content together.
    w.setdata(test::cat({Bytes{9, 9}, content}), 2, out);
    EXPECT_EQ(static_cast<std::size_t>(w.encodinglen()), out.size());
    tplaindata r(out, 0);
    EXPECT_EQ(r.contenttype(), kDataContentOid);
    EXPECT_EQ(r.contentlen(), static_cast<int32_t>(n));
    Bytes got;
    r.getdata(out, got, 0);
    EXPECT_EQ(got, content) << n;
  }
}

TEST(PlainData, StreamingChunks) {
  // 1000 bytes wait; 1000 more make one chunk and leave 976 waiting.
  tplaindata s;
  Bytes out = header(s);
  const Bytes data = pattern(3000);
  // Starts at -1 so that the 0 expected below must have been written by filternext.
  int32_t count = -1;
  s.filternext(data, 1000, 0, out, count);
  EXPECT_EQ(count, 0);
  s.filternext(data, 1000, 1000, out, count);
  // 4 header bytes and 1024 of content. The count belongs to this call and is not a running total.
  EXPECT_EQ(count, 1028);
  // Length 0 adds no input, so this call just flushes the waiting bytes and closes the stream.
  s.filterdone(data, 0, 2000, out, count);
  EXPECT_EQ(count, 4 + 976 + 4);  // 04 82 03 D0, the bytes, end-of-contents

  // 2053 bytes in one go: header, two full chunks, 04 05 + 5 bytes, 00 00 00 00.
  tplaindata t;
  Bytes two = header(t);
  const Bytes d2 = pattern(2053);
  t.filterdone(d2, d2.size(), 0, two, count);
  // 15 of header, 2 × 1028 for the full chunks, 2 + 5 for the last one and 4 to end: 2082. The
  // final four bytes close the A0 80 and the 30 80.
  EXPECT_EQ(two.size(), 2082u);
  EXPECT_EQ(Bytes(two.begin() + 15, two.begin() + 19), fromHex("04 82 04 00"));
  EXPECT_EQ(Bytes(two.end() - 11, two.end() - 9), fromHex("04 05"));
  EXPECT_EQ(Bytes(two.end() - 4, two.end()), fromHex("00 00 00 00"));

  // Exactly 1024 bytes: one full chunk, then the empty last chunk.
  tplaindata u;
  Bytes one = header(u);
  const Bytes d3 = pattern(1024);
  u.filterdone(d3, d3.size(), 0, one, count);
  EXPECT_EQ(one.size(), 15u + 1028u + 2u + 4u);
  EXPECT_EQ(Bytes(one.end() - 6, one.end()), fromHex("04 00 00 00 00 00"));

  tplaindata r(two, 0);
  // An indefinite header carries no total, so contentlen is a marker, encodinglen covers the 15
  // header bytes, and getdata refuses.
  EXPECT_EQ(r.contentlen(), tplaindata::kStreamed);
  EXPECT_EQ(r.encodinglen(), 15);
  Bytes unused;
  test::expectMessage<cmsexception>([&] { r.getdata(two, unused, 0); },
                                    "Inadmissible data encoding");
  r.extractdatanext();
}

TEST(PlainData, ReaderRefusals) {
  struct Case {
    Bytes der;
    const char* message;
  };
  // The messages tell a damaged OID from damage elsewhere. In the third row the OID announces 9
  // bytes but 3 follow; in the row with 04 85, the length itself claims five bytes.
  const Case cases[] = {
      {fromHex("31 03 06 01 00"), "Invalid coding"},
      {fromHex("30 03 04 01 00"), "Invalid OID coding"},
      {fromHex("30 0B 06 09 2A 86 48"), "Invalid OID"},
      {test::cat({fromHex("30 0F"), kDataOid, fromHex("A1 02 04 00")}), "Invalid coding"},
      {test::cat({fromHex("30 0F"), kDataOid, fromHex("A0 02 04")}), "Invalid coding"},
      {test::cat({fromHex("30 0F"), kDataOid, fromHex("A0 02 04 85 00 00 00 00 01")}),
       "Invalid coding"},
      {{}, "Invalid coding"},
  };
  for (const Case& c : cases) {
    test::expectMessage<cmsexception>([&] { tplaindata p(c.der, 0); }, c.message);
  }
  tplaindata none(test::cat({fromHex("30 0B"), kDataOid}), 0);
  EXPECT_EQ(none.contentlen(), tplaindata::kNoContent);
  Bytes unused;
  test::expectMessage<cmsexception>([&] { none.getdata({}, unused, 0); },
                                    "Inadmissible data encoding");
  // A definite content longer than the input is refused when it is taken, never read past.
  tplaindata claims(test::cat({fromHex("30 13"), kDataOid, fromHex("A0 06 04 04 01 02")}), 0);
  EXPECT_EQ(claims.contentlen(), 4);
  test::expectMessage<cmsexception>(
      [&] {
        claims.getdata(test::cat({fromHex("30 13"), kDataOid, fromHex("A0 06 04 04 01 02")}),
                       unused, 0);
      },
      "Invalid coding");
  // Every prefix of a valid ContentInfo ends in a cmsexception or a header, never a crash.
  tplaindata w(20);
  Bytes full;
  w.encode(full, 0);
  w.setdata(pattern(20), 0, full);
  // The header takes 17 of the 37 bytes. Cuts beyond it parse like the claims case above, and the
  // shortage shows up in getdata.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    try {
      tplaindata p(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), 0);
      Bytes out;
      p.getdata(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), out, 0);
      ADD_FAILURE() << "prefix " << cut << " read as whole";
    } catch (const cmsexception&) {
    }
  }
}

// Gives each test a scratch directory of its own. The process id and test name in its path keep
// parallel runs from overwriting each other's files, and TearDown removes it even after a failed
// assertion.
class PlainDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("pkit_cms_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::u16string file(const char* name) const { return (dir / name).u16string(); }
  // Replaces earlier content, so loops can reuse a name. The stream closes on return, which puts
  // the bytes in the file before the code under test opens it.
  static void write(const std::u16string& name, const Bytes& bytes) {
    std::ofstream out{std::filesystem::path(name), std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Stream buffer iterators deliver raw bytes without skipping whitespace. A file that cannot be
  // opened reads as empty.
  static Bytes read(const std::u16string& name) {
    std::ifstream in{std::filesystem::path(name), std::ios::binary};
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir;
};

TEST_F(PlainDataFiles, FileToFileRoundTrips) {
  // The sizes sit on and around the 1024-byte chunk limit. 3 MiB is exactly 3072 chunks, so it too
  // ends with the empty one.
  for (std::size_t n : {0u, 1u, 1021u, 1024u, 1025u, 2048u, 3u * 1024u * 1024u}) {
    const Bytes content = pattern(n, static_cast<uint32_t>(n));
    write(file("in"), content);
    tplaindata s;
    // No encode call comes first, because filterfile writes the header itself; the in-memory
    // writer below needs header() before filterdone.
    s.filterfile(file("in"), file("streamed"));
    const Bytes streamed = read(file("streamed"));
    // The same bytes as the in-memory streaming writer.
    tplaindata m;
    Bytes memory = header(m);
    int32_t count = 0;
    m.filterdone(content, content.size(), 0, memory, count);
    ASSERT_EQ(streamed, memory) << n;
    tplaindata r;
    r.extracttofile(file("streamed"), file("out"));
    EXPECT_EQ(read(file("out")), content) << n;
  }
  // Empty and 2048-byte files close with the empty chunk.
  write(file("in"), {});
  tplaindata e;
  e.filterfile(file("in"), file("streamed"));
  EXPECT_EQ(read(file("streamed")),
            test::cat({fromHex("30 80"), kDataOid, fromHex("A0 80 04 00 00 00 00 00")}));
}

TEST_F(PlainDataFiles, ExtractsDefiniteAndOddChunks) {
  // Definite content: exactly contentlength bytes, whatever follows in the file.
  const Bytes content = pattern(5000);
  tplaindata w(5000);
  Bytes der;
  w.encode(der, 0);
  w.setdata(content, 0, der);
  write(file("definite"), test::cat({der, fromHex("DE AD")}));
  // Default-constructed, which for a writer means streamed; extracttofile takes the definite form
  // from the file's own header.
  tplaindata r;
  r.extracttofile(file("definite"), file("out"));
  EXPECT_EQ(read(file("out")), content);

  // Streamed content written by another writer, chunks of 1021 and 2045 bytes (1021 mod 1024):
  // each chunk is taken by its own header.
  const Bytes a = pattern(1021, 1), b = pattern(2045, 2), c = pattern(130, 3);
  Bytes other = test::cat({fromHex("30 80"), kDataOid, fromHex("A0 80")});
  for (const Bytes* part : {&a, &b, &c}) {
    Bytes chunk = {0x04};
    const std::size_t n = part->size();
    // Picks the shortest length form, as 130 gives 04 81 82 and 1021, or 0x3FD, gives 04 82 03 FD.
    if (n < 128)
      chunk.push_back(static_cast<uint8_t>(n));
    else if (n < 256)
      chunk = test::cat({chunk, Bytes{0x81, static_cast<uint8_t>(n)}});
    else
      chunk =
          test::cat({chunk, Bytes{0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}});
    other = test::cat({other, chunk, *part});
  }
  other = test::cat({other, fromHex("00 00 00 00")});
  write(file("odd"), other);
  tplaindata s;
  s.extracttofile(file("odd"), file("out"));
  EXPECT_EQ(read(file("out")), test::cat({a, b, c}));

  // A stream cut short, or a chunk that is no OCTET STRING, is an error, never success.
  write(file("cut"), Bytes(other.begin(), other.end() - 200));
  test::expectMessage<cmsexception>(
      [&] {
        tplaindata t;
        t.extracttofile(file("cut"), file("out"));
      },
      "Invalid coding");
  Bytes wrongChunk = other;
  // Index 15 is the first byte after the streamed header, the tag of the first chunk.
  wrongChunk[15] = 0x05;
  write(file("wrong"), wrongChunk);
  test::expectMessage<cmsexception>(
      [&] {
        tplaindata t;
        t.extracttofile(file("wrong"), file("out"));
      },
      "Invalid coding");
  // Missing input file: "File error " and the error code.
  try {
    tplaindata t;
    t.extracttofile(file("missing"), file("out"));
    ADD_FAILURE() << "no exception";
  } catch (const cmsexception& e) {
    EXPECT_EQ(std::string(e.what()), "File error " + std::to_string(ENOENT));
  }
}

}  // namespace
}  // namespace pkit
