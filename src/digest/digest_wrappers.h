#pragma once
// SHA-1, SHA-256, SHA-384, SHA-512 and MD5 behind the Thash interface, one engine each. Unlike
// the GOST digest, doFinal leaves the object burnt: it must be reset before it is fed again,
// and an update or a second doFinal before that raises EDCP_hash "Hash not initialized".
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "digest/hash.h"
#include "digest/sha.h"

namespace pkit {

template <typename Engine>
class TengineDigest : public Thash {
 public:
  // The engine's Init: drops what was fed and makes a burnt object usable again.
  void reset() override { engine.Init(); }

 protected:
  TengineDigest(int32_t hashlength, std::u16string algorithmname)
      : Thash(hashlength, std::move(algorithmname)) {
    engine.Init();
  }
  TengineDigest(const TengineDigest&) = default;

  void updateCore(std::span<const uint8_t> data) override { engine.Update(data); }
  void doFinalCore(std::span<uint8_t> digest) override { engine.Final(digest); }

  Engine engine;
};

class Tsha1md : public TengineDigest<TDCP_sha1> {
 public:
  Tsha1md() : TengineDigest(20, u"SHA1") {}
  std::unique_ptr<Thash> clone() const override { return std::make_unique<Tsha1md>(*this); }
};

class Tsha256md : public TengineDigest<TDCP_sha256> {
 public:
  Tsha256md() : TengineDigest(32, u"SHA256") {}
  std::unique_ptr<Thash> clone() const override { return std::make_unique<Tsha256md>(*this); }
};

class Tsha384md : public TengineDigest<TDCP_sha384> {
 public:
  Tsha384md() : TengineDigest(48, u"SHA384") {}
  std::unique_ptr<Thash> clone() const override { return std::make_unique<Tsha384md>(*this); }
};

class Tsha512md : public TengineDigest<TDCP_sha512> {
 public:
  Tsha512md() : TengineDigest(64, u"SHA512") {}
  std::unique_ptr<Thash> clone() const override { return std::make_unique<Tsha512md>(*this); }
};

class Tmd5md : public TengineDigest<TDCP_md5> {
 public:
  Tmd5md() : TengineDigest(16, u"MD5") {}
  std::unique_ptr<Thash> clone() const override { return std::make_unique<Tmd5md>(*this); }
};

}  // namespace pkit
