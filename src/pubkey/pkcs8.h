#pragma once
// The two password-protected forms of a private key and the procedure that opens either:
// - the key container, a PKCS#8 EncryptedPrivateKeyInfo under PBES2 (PBKDF2 with HMAC GOST
//   34.311, GOST 28147 CFB with its IV and S-box in the parameters);
// - the internal key blob, a PrivateKeyInfo under GOST 28147 CFB with a key and IV derived
//   from the password alone, no header.
// A DSTU 4145 key travels big-endian in the blob (key OID kDstuKeyOidBE, INTEGER d) and
// little-endian in the container (kDstuKeyOidLE, the bytes of d reversed); the container code
// re-encodes between the two.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/wipe.h"
#include "pubkey/pbkdf.h"

namespace pkit {

// Raised by openPrivateKey, whatever went wrong: a wrong password, a damaged container or
// blob, bytes of another structure. The message never says which.
inline constexpr const char* kCannotOpenKeyMessage = "Cannot open the private key";

// Raised by the container code: a container that cannot be read (message
// "malformed key container"), a key it cannot re-encode, an object without key-derivation
// parameters asked to encrypt.
class Pkcs8exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- opening a key: what every signing constructor does first ----

// Opens key bytes that are either a key container or an internal key blob with the password
// and returns the PrivateKeyInfo (DSTU 4145 keys in the internal form). The result is checked
// to read as a PrivateKeyInfo (parsePrivateKeyInfo), which is what catches a wrong password.
// Throws Pkcs8exception with kCannotOpenKeyMessage on any failure.
SecureBytes openPrivateKey(const SecureText& password, std::span<const uint8_t> key);
// The same without the exception: false (out emptied) on any failure.
[[nodiscard]] bool tryOpenPrivateKey(const SecureText& password, std::span<const uint8_t> key,
                                     SecureBytes& out) noexcept;
// True when the password decrypts the key container to a PrivateKeyInfo, whatever key it holds
// (a DSTU 4145 key is not re-encoded, so a curve this system does not sign on still opens).
// False for a wrong password, a container that cannot be read, or any other failure.
[[nodiscard]] bool containerOpensWith(const SecureText& password,
                                      std::span<const uint8_t> container) noexcept;

// ---- the container ----

class Tpkcs8encryption {
 public:
  static constexpr std::size_t kSboxSize = 64;
  static constexpr std::size_t kIvSize = 8;

  // No key-derivation parameters (decrypt sets them), the default S-box.
  Tpkcs8encryption();
  // A copy of kdf; the default S-box written into the container.
  explicit Tpkcs8encryption(const Pbkdfua& kdf);
  // A copy of kdf and of the 64-byte S-box (another size throws Pkcs8exception).
  Tpkcs8encryption(const Pbkdfua& kdf, std::span<const uint8_t> dke);
  // Copies the parameters and the S-box; the mode restarts at 0.
  Tpkcs8encryption(const Tpkcs8encryption& enc);
  Tpkcs8encryption& operator=(const Tpkcs8encryption&) = delete;
  ~Tpkcs8encryption();

  // 0 (the default) re-encodes DSTU 4145 keys between the two forms; any other value leaves
  // every PrivateKeyInfo as it is.
  void setCZOmode(int32_t mode) noexcept { _emode = mode; }

  // Writes the container of the PrivateKeyInfo pki into out (replacing its contents) and sets
  // outLen, with 8 fresh random IV bytes.
  void encrypt(const SecureText& password, std::span<const uint8_t> pki, std::vector<uint8_t>& out,
               int32_t& outLen);
  // The same with the IV given (8 bytes), for callers that draw it themselves.
  void encrypt(const SecureText& password, std::span<const uint8_t> pki,
               std::span<const uint8_t> iv, std::vector<uint8_t>& out, int32_t& outLen);

  // Reads the container (its lengths come from the DER; bytes after it are ignored) and
  // writes the decrypted PrivateKeyInfo into out. Takes over the container's key-derivation
  // parameters and S-box. A container that cannot be read throws Pkcs8exception; a wrong
  // password is not detected here (the plaintext is garbage).
  void decrypt(const SecureText& password, std::span<const uint8_t> container, SecureBytes& out);

  // direction 0: key blob -> container; any other: container -> key blob. The first form uses
  // one password throughout, the second inPassword to open and outPassword to protect.
  void translatekey(const SecureText& password, std::span<const uint8_t> in,
                    std::vector<uint8_t>& out, int32_t& outLen, int32_t direction);
  void translatekey(const SecureText& inPassword, const SecureText& outPassword,
                    std::span<const uint8_t> in, std::vector<uint8_t>& out, int32_t& outLen,
                    int32_t direction);

  // Null until decrypt has run on an object made without parameters.
  const Pbkdfua* kdf() const noexcept { return pbkdf.get(); }
  int32_t sboxLength() const noexcept { return dkelen; }
  std::span<const uint8_t> sbox() const noexcept { return _dke; }
  int32_t mode() const noexcept { return _emode; }

 private:
  std::unique_ptr<Pbkdfua> pbkdf;
  std::array<uint8_t, kSboxSize> _dke{};
  int32_t dkelen = 0;
  int32_t _emode = 0;
};

// ---- routines of the module ----

// 1 when key begins SEQUENCE { SEQUENCE { PBES2 OID: the start of a container; 0 otherwise
// (a PrivateKeyInfo, or a blob, even one whose first bytes read as two SEQUENCE headers).
[[nodiscard]] int32_t isEncryptedPrivateKeyInfo(std::span<const uint8_t> key) noexcept;
// True when key begins as a container of the form this system writes and opens: an
// EncryptedPrivateKeyInfo whose algorithm is PBES2 with PBKDF2 and GOST 28147 CFB. Only the
// algorithm identifier is looked at, so a container cut short or damaged behind it still counts
// (and then fails to open); a PrivateKeyInfo, a blob or a container under another scheme does not.
[[nodiscard]] bool isOwnKeyContainer(std::span<const uint8_t> key) noexcept;
// 0 when the key OID of the PrivateKeyInfo is one of the two DSTU 4145 identifiers, 1 for any
// other (or none readable), -1 when the first byte is not 30.
[[nodiscard]] int32_t privateKeyInfoKind(std::span<const uint8_t> pki) noexcept;

// Internal form (kDstuKeyOidBE) to container form, and back (kDstuKeyOidLE). A PrivateKeyInfo
// with any other key identifier is copied unchanged. False (out emptied) when the key cannot
// be re-encoded: not a PrivateKeyInfo, a curve other than the default polynomial-basis ones or
// an explicit ECBinary, a malformed S-box or key.
[[nodiscard]] bool dstuKeyToContainerForm(std::span<const uint8_t> pki, SecureBytes& out);
[[nodiscard]] bool dstuKeyToInternalForm(std::span<const uint8_t> pki, SecureBytes& out);

}  // namespace pkit
