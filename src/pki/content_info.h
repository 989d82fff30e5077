#pragma once
// The CMS ContentInfo whose content is one OCTET STRING: written for content of known length,
// streamed in 1024-byte chunks of indefinite total length (also from a file into a file), or
// with no content; and read back, the content handed out whole or extracted into a file.
// Signed data derives from it and writes its encapsulated content through it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pkit {

class cmsexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDataContentOid = "1.2.840.113549.1.7.1";

class tplaindata {
 public:
  static constexpr std::size_t kChunkSize = 1024;
  // Content lengths: -1 no content, 0 streamed (indefinite), above 0 that many bytes.
  static constexpr int32_t kNoContent = -1;
  static constexpr int32_t kStreamed = 0;

  explicit tplaindata(int32_t cntlen);
  tplaindata(std::string cntoid, int32_t cntlen);
  // Streamed data content.
  tplaindata();
  // Reads a ContentInfo header at pos, as init does.
  tplaindata(std::span<const uint8_t> der, std::size_t pos);
  tplaindata(const tplaindata&) = default;
  tplaindata& operator=(const tplaindata&) = default;
  virtual ~tplaindata();

  // Reads the header of the ContentInfo at pos: its type, content form and where the content
  // (or the first chunk) starts. Only the header must lie in der: the content may follow in a
  // file. cmsexception "Invalid coding", "Invalid OID coding" or "Invalid OID".
  void init(std::span<const uint8_t> der, std::size_t pos);

  // Writes the header at start of out; encodinglen() is then the index right behind it.
  virtual void encode(std::vector<uint8_t>& out, std::size_t start);
  // Appends contentlen() bytes of data from offset behind what was written.
  virtual void setdata(std::span<const uint8_t> data, std::size_t offset,
                       std::vector<uint8_t>& out);
  // Streams length bytes of data from offset: whole chunks go to out behind what was written
  // (count: bytes written by this call), the rest waits for the next call.
  virtual void filternext(std::span<const uint8_t> data, std::size_t length, std::size_t offset,
                          std::vector<uint8_t>& out, int32_t& count);
  // The same, then the last chunk (04 00 when nothing waits) and the two end-of-contents pairs.
  virtual void filterdone(std::span<const uint8_t> data, std::size_t length, std::size_t offset,
                          std::vector<uint8_t>& out, int32_t& count);
  // Writes the streamed ContentInfo of the whole of infile into outfile (created or replaced).
  // File errors raise cmsexception "File error N".
  virtual void filterfile(const std::u16string& infile, const std::u16string& outfile);

  // Copies the definite content read by init from in into out at pos.
  void getdata(std::span<const uint8_t> in, std::vector<uint8_t>& out, std::size_t pos) const;
  // Streamed content is not extracted in memory: this only checks that it is streamed.
  void extractdatanext() const;
  // Extracts the content of the ContentInfo in infile into outfile, chunk by chunk for streamed
  // content. File errors raise cmsexception "File error N"; content that ends early or a chunk
  // that is not an OCTET STRING raises "Invalid coding".
  void extracttofile(const std::u16string& infile, const std::u16string& outfile);

  const std::string& contenttype() const noexcept { return contentoid; }
  int32_t contentlen() const noexcept { return contentlength; }
  int32_t encodinglen() const noexcept { return encodinglength; }

 protected:
  // The header bytes encode writes.
  std::vector<uint8_t> headerBytes() const;

  std::string contentoid;
  int32_t contentlength;
  int32_t encodinglength = 0;
  int32_t currentpos = 0;
  std::vector<uint8_t> buffer;

 private:
  // Writes chunk (header and bytes) at encodinglength of out and moves past it.
  void putChunk(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, int32_t& count);
};

}  // namespace pkit
