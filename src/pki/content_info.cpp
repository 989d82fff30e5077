#include "pki/content_info.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>

#include "der/builder.h"
#include "der/primitives.h"
#include "der/reader.h"

namespace pkit {
namespace {

constexpr const char* kInvalidCoding = "Invalid coding";
constexpr const char* kInvalidOidCoding = "Invalid OID coding";
constexpr const char* kInvalidOid = "Invalid OID";
constexpr const char* kInadmissible = "Inadmissible data encoding";
constexpr uint8_t kContext0 = 0xA0;
// Longest length form read: 0x84 and four bytes, as the writers use for large content.
constexpr unsigned kMaxLengthBytes = 4;

// Stream operations need not set errno, so EIO stands in when it is 0. The file methods clear
// errno first, so that an older error is not reported.
[[noreturn]] void fileError() {
  const int code = errno != 0 ? errno : EIO;
  throw cmsexception("File error " + std::to_string(code));
}

std::filesystem::path pathOf(const std::u16string& name) {
  return std::filesystem::path(name);
}

// A definite length (short form or 0x81..0x84) whose value need not lie in the input: only the
// header is read from memory when the content follows in a file.
constexpr der::LengthLimits kDefiniteLength{.maxLongBytes = kMaxLengthBytes, .withinInput = false};
// The same, or the indefinite form.
constexpr der::LengthLimits kAnyLength{
    .maxLongBytes = kMaxLengthBytes, .indefinite = true, .withinInput = false};

bool readDefiniteLength(der::DerReader& r, uint64_t& len) {
  return r.readLength(kDefiniteLength, len) == der::LengthRead::kOk;
}

// A definite length, or the indefinite form (indefinite set, len 0).
bool readAnyLength(der::DerReader& r, uint64_t& len, bool& indefinite) {
  const der::LengthRead rc = r.readLength(kAnyLength, len);
  indefinite = rc == der::LengthRead::kIndefinite;
  return rc == der::LengthRead::kOk || indefinite;
}

// Positions and counts are kept as int32_t; a value above 2147483647 raises an exception and does
// not wrap to a negative index.
int32_t toIndex(std::size_t v) {
  if (v > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw cmsexception(kInvalidCoding);
  return static_cast<int32_t>(v);
}

// Grows out when needed but does not shrink it. A longer vector keeps its old tail, so the end of
// the encoding is told by encodinglen(), not by out.size().
void place(std::vector<uint8_t>& out, std::size_t at, std::span<const uint8_t> bytes) {
  if (out.size() < at + bytes.size()) out.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A full chunk of 1024 bytes gets 04 82 04 00, an empty one 04 00.
std::vector<uint8_t> chunkHeader(std::size_t length) {
  der::DerBuilder b;
  b.addHeader(der::kTagOctetString, length);
  std::vector<uint8_t> out;
  if (!b.finish(out)) throw cmsexception(kInvalidCoding);
  return out;
}

std::vector<uint8_t> streamEnd() {
  der::DerBuilder b;
  b.addEndOfContents();  // closes [0]
  b.addEndOfContents();  // closes the ContentInfo
  std::vector<uint8_t> out;
  if (!b.finish(out)) throw cmsexception(kInvalidCoding);
  return out;
}

void writeAll(std::ofstream& out, std::span<const uint8_t> bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) fileError();
}

// Reads up to n bytes; fewer only at the end of the file.
std::size_t readUpTo(std::ifstream& in, std::span<uint8_t> into) {
  in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
  // A short read at the end of the file also sets failbit, so only bad() counts as an error and
  // gcount tells how much arrived.
  if (in.bad()) fileError();
  return static_cast<std::size_t>(in.gcount());
}

// Copies exactly n bytes from in to out, in pieces.
void copyBytes(std::ifstream& in, std::ofstream& out, uint64_t n) {
  std::vector<uint8_t> piece(tplaindata::kChunkSize * 16);
  while (n > 0) {
    // The minimum is taken in 64 bits before narrowing. With pieces of 16384 bytes, n = 40000 is
    // copied as 16384, 16384 and 7232.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(n, piece.size()));
    const std::size_t got = readUpTo(in, std::span<uint8_t>(piece.data(), want));
    if (got != want) throw cmsexception(kInvalidCoding);  // content ends early
    writeAll(out, std::span<const uint8_t>(piece.data(), got));
    n -= got;
  }
}

// False means the end of the file; the callers treat that as broken coding, since they ask only
// where a byte must follow.
bool readByteFrom(std::ifstream& in, uint8_t& b) {
  char c = 0;
  if (!in.get(c)) {
    if (in.bad()) fileError();
    return false;
  }
  b = static_cast<uint8_t>(c);
  return true;
}

}  // namespace

tplaindata::tplaindata(int32_t cntlen) : tplaindata(kDataContentOid, cntlen) {}

// The buffer has its full size from the start, because filternext copies into it by index and does
// not append.
tplaindata::tplaindata(std::string cntoid, int32_t cntlen)
    : contentoid(std::move(cntoid)), contentlength(cntlen), buffer(kChunkSize) {}

tplaindata::tplaindata() : tplaindata(kStreamed) {}

// Delegating first gives every member a value and the buffer its size before init fills in what
// the header says.
tplaindata::tplaindata(std::span<const uint8_t> der, std::size_t pos) : tplaindata(kStreamed) {
  init(der, pos);
}

tplaindata::~tplaindata() = default;

void tplaindata::init(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r(der);
  if (!r.seek(pos) || !r.expectByte(der::kTagSequence)) throw cmsexception(kInvalidCoding);
  uint64_t outerLen = 0;
  bool outerIndefinite = false;
  if (!readAnyLength(r, outerLen, outerIndefinite)) throw cmsexception(kInvalidCoding);
  // Index right behind the ContentInfo. It has a meaning only for a definite length, so its use
  // below is guarded by outerIndefinite.
  const uint64_t outerEnd = r.position() + outerLen;

  uint8_t tag = 0;
  if (!r.peek(tag) || tag != der::kTagOid) throw cmsexception(kInvalidOidCoding);
  std::string oid;
  // decodeOID needs the index of the tag, so it is noted before the reader steps over the element.
  const std::size_t oidAt = r.position();
  std::size_t oidLen = 0;
  if (!r.skip(1) || !r.readLength(oidLen) || !r.skip(oidLen) ||
      der::decodeOID(der, oid, oidAt) != 0)
    throw cmsexception(kInvalidOid);
  contentoid = oid;

  // Nothing behind the OID means no content. For 30 0B 06 09 and nine OID bytes at position 0,
  // outerEnd is 2 + 11 = 13, and the reader also stands at 13.
  if (!outerIndefinite && r.position() >= outerEnd) {
    contentlength = kNoContent;
    encodinglength = currentpos = toIndex(r.position());
    return;
  }
  uint64_t explicitLen = 0;
  bool explicitIndefinite = false;
  if (!r.expectByte(kContext0) || !readAnyLength(r, explicitLen, explicitIndefinite))
    throw cmsexception(kInvalidCoding);
  // The outer length form alone selects streaming. The position kept is that of the first chunk's
  // header, which extracttofile reads itself.
  if (outerIndefinite) {
    contentlength = kStreamed;
    encodinglength = currentpos = toIndex(r.position());
    return;
  }
  // The content element's tag is not checked; its length must be definite.
  uint64_t len = 0;
  // Zero is refused because contentlength 0 already means streamed, and the upper limit keeps the
  // cast below from overflowing. The length is not compared with the input, which may hold just
  // the header.
  if (!r.skip(1) || !readDefiniteLength(r, len) ||
      len > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) || len == 0)
    throw cmsexception(kInvalidCoding);
  contentlength = static_cast<int32_t>(len);
  // Index of the first content byte, from which getdata and extracttofile take the content.
  encodinglength = currentpos = toIndex(r.position());
}

std::vector<uint8_t> tplaindata::headerBytes() const {
  der::DerBuilder b;
  // Checked before building, so a bad identifier is reported as such for all three content forms.
  if (!der::isValidOid(contentoid)) throw cmsexception(kInvalidOid);
  if (contentlength < 0) {
    b.element(der::kTagSequence, [&] { b.addOid(contentoid); });
  } else if (contentlength == kStreamed) {
    // Both lengths stay open, as the total is unknown here; filterdone or filterfile writes the
    // pairs that close them.
    b.addIndefiniteHeader(der::kTagSequence);
    b.addOid(contentoid);
    b.addIndefiniteHeader(kContext0);
  } else {
    der::DerBuilder oid;
    oid.addOid(contentoid);
    // Only the length is known, so the enclosing lengths are worked out from the inside. For 200
    // bytes, octets = 1 + 2 + 200 = 203 and explicitTag = 1 + 2 + 203 = 206; with the 11-byte data
    // OID the outer length is 217.
    const std::size_t len = static_cast<std::size_t>(contentlength);
    const std::size_t octets = 1 + der::lengthSize(len) + len;
    const std::size_t explicitTag = 1 + der::lengthSize(octets) + octets;
    b.addHeader(der::kTagSequence, oid.size() + explicitTag);
    b.addRaw(oid.bytes());
    b.addHeader(kContext0, octets);
    b.addHeader(der::kTagOctetString, len);
  }
  std::vector<uint8_t> out;
  if (!b.finish(out)) throw cmsexception(kInvalidOid);
  return out;
}

// Has to run before setdata or filternext: it sets the write position, and it clears currentpos,
// which init leaves holding a header position and not a count of waiting bytes.
void tplaindata::encode(std::vector<uint8_t>& out, std::size_t start) {
  const std::vector<uint8_t> header = headerBytes();
  place(out, start, header);
  encodinglength = toIndex(start + header.size());
  currentpos = 0;
}

void tplaindata::setdata(std::span<const uint8_t> data, std::size_t offset,
                         std::vector<uint8_t>& out) {
  if (contentlength <= 0) throw cmsexception(kInadmissible);
  const std::size_t n = static_cast<std::size_t>(contentlength);
  // The offset is tested first, so the unsigned subtraction cannot wrap.
  if (offset > data.size() || data.size() - offset < n) throw cmsexception(kInadmissible);
  place(out, static_cast<std::size_t>(encodinglength), data.subspan(offset, n));
  encodinglength = toIndex(static_cast<std::size_t>(encodinglength) + n);
}

// Adds to count and does not reset it, so one call of filternext or filterdone can sum several
// chunks.
void tplaindata::putChunk(std::span<const uint8_t> bytes, std::vector<uint8_t>& out,
                          int32_t& count) {
  const std::vector<uint8_t> header = chunkHeader(bytes.size());
  std::size_t at = static_cast<std::size_t>(encodinglength);
  place(out, at, header);
  place(out, at + header.size(), bytes);
  const std::size_t n = header.size() + bytes.size();
  encodinglength = toIndex(at + n);
  count = toIndex(static_cast<std::size_t>(count) + n);
}

void tplaindata::filternext(std::span<const uint8_t> data, std::size_t length, std::size_t offset,
                            std::vector<uint8_t>& out, int32_t& count) {
  count = 0;
  if (offset > data.size() || data.size() - offset < length) throw cmsexception(kInadmissible);
  std::span<const uint8_t> rest = data.subspan(offset, length);
  const std::size_t waiting = static_cast<std::size_t>(currentpos);
  // Fewer than 1024 bytes wait between calls. Input that exactly fills the chunk therefore fails
  // this test and is written at once, leaving nothing waiting.
  if (rest.size() < kChunkSize - waiting) {
    std::copy(rest.begin(), rest.end(), buffer.begin() + static_cast<std::ptrdiff_t>(waiting));
    currentpos = toIndex(waiting + rest.size());
    return;
  }
  // With 1000 bytes waiting and 2100 new ones, 24 complete the first chunk, two more go out
  // straight from data and 28 wait. The count is then 3 * (4 + 1024) = 3084.
  const std::size_t fill = kChunkSize - waiting;
  std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(fill),
            buffer.begin() + static_cast<std::ptrdiff_t>(waiting));
  putChunk(buffer, out, count);
  rest = rest.subspan(fill);
  while (rest.size() >= kChunkSize) {
    putChunk(rest.first(kChunkSize), out, count);
    rest = rest.subspan(kChunkSize);
  }
  std::copy(rest.begin(), rest.end(), buffer.begin());
  currentpos = toIndex(rest.size());
}

void tplaindata::filterdone(std::span<const uint8_t> data, std::size_t length, std::size_t offset,
                            std::vector<uint8_t>& out, int32_t& count) {
  // Resets count and writes whole chunks, so what is left fits in one last chunk. The call is
  // virtual: an override in a derived class also receives the final bytes.
  filternext(data, length, offset, out, count);
  putChunk(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(currentpos)), out,
           count);
  // Nothing waits any more. With 28 bytes left, the last chunk takes 2 + 28 bytes and the closing
  // pairs 4 more.
  currentpos = 0;
  const std::vector<uint8_t> end = streamEnd();
  place(out, static_cast<std::size_t>(encodinglength), end);
  encodinglength = toIndex(static_cast<std::size_t>(encodinglength) + end.size());
  count = toIndex(static_cast<std::size_t>(count) + end.size());
}

void tplaindata::filterfile(const std::u16string& infile, const std::u16string& outfile) {
  if (contentlength != kStreamed) throw cmsexception(kInadmissible);
  errno = 0;
  std::ifstream in(pathOf(infile), std::ios::binary);
  if (!in) fileError();
  // Opening with trunc empties the file, so outfile must not be the same file as infile.
  std::ofstream out(pathOf(outfile), std::ios::binary | std::ios::trunc);
  if (!out) fileError();
  const std::vector<uint8_t> header = headerBytes();
  writeAll(out, header);
  // Covers the header only and is not advanced by the chunks below; buffer and currentpos are not
  // used here either.
  encodinglength = toIndex(header.size());
  std::vector<uint8_t> block(kChunkSize);
  while (true) {
    // A file of 2500 bytes gives chunks of 1024, 1024 and 452; one of 2048 gives 1024, 1024 and 0.
    const std::size_t got = readUpTo(in, block);
    writeAll(out, chunkHeader(got));
    writeAll(out, std::span<const uint8_t>(block.data(), got));
    // A short block is the last chunk; after a full one the file may go on, or end on the
    // boundary and be closed by an empty last chunk.
    if (got < kChunkSize) break;
  }
  writeAll(out, streamEnd());
  // Buffered bytes may reach the file only on closing, so the stream is checked once more
  // afterwards.
  out.close();
  if (!out) fileError();
}

void tplaindata::getdata(std::span<const uint8_t> in, std::vector<uint8_t>& out,
                         std::size_t pos) const {
  if (contentlength <= 0) throw cmsexception(kInadmissible);
  // The position comes from init, so in has to be the same bytes, counted from the same start,
  // that init was given.
  const std::size_t at = static_cast<std::size_t>(encodinglength);
  const std::size_t n = static_cast<std::size_t>(contentlength);
  if (at > in.size() || in.size() - at < n) throw cmsexception(kInvalidCoding);
  place(out, pos, in.subspan(at, n));
}

void tplaindata::extractdatanext() const {
  if (contentlength != kStreamed) throw cmsexception(kInadmissible);
}

void tplaindata::extracttofile(const std::u16string& infile, const std::u16string& outfile) {
  errno = 0;
  std::ifstream in(pathOf(infile), std::ios::binary);
  if (!in) fileError();
  std::vector<uint8_t> head(128);
  head.resize(readUpTo(in, head));
  init(head, 0);
  if (contentlength == kNoContent) return;
  in.clear();
  in.seekg(encodinglength);
  if (!in) fileError();
  std::ofstream out(pathOf(outfile), std::ios::binary | std::ios::trunc);
  if (!out) fileError();
  if (contentlength > 0) {
    copyBytes(in, out, static_cast<uint64_t>(contentlength));
  } else {
    // Chunk by chunk, each by its own header, up to the end-of-contents of [0].
    while (true) {
      uint8_t tag = 0;
      if (!readByteFrom(in, tag)) throw cmsexception(kInvalidCoding);
      if (tag == 0x00) {
        uint8_t second = 0;
        if (!readByteFrom(in, second) || second != 0x00) throw cmsexception(kInvalidCoding);
        break;
      }
      if (tag != der::kTagOctetString) throw cmsexception(kInvalidCoding);
      // The length field is taken from the file as far as its first byte says, then read.
      std::array<uint8_t, 1 + kMaxLengthBytes> field{};
      if (!readByteFrom(in, field[0])) throw cmsexception(kInvalidCoding);
      const std::size_t size = der::DerReader::lengthFieldSize(field[0], kDefiniteLength);
      if (size == 0) throw cmsexception(kInvalidCoding);
      for (std::size_t i = 1; i < size; ++i)
        if (!readByteFrom(in, field[i])) throw cmsexception(kInvalidCoding);
      der::DerReader r(std::span<const uint8_t>(field.data(), size));
      uint64_t len = 0;
      if (!readDefiniteLength(r, len)) throw cmsexception(kInvalidCoding);
      copyBytes(in, out, len);
    }
  }
  out.close();
  if (!out) fileError();
}

}  // namespace pkit
