#pragma once
// What a key may be used for: the key usage flags (always critical) and the extended key usage
// purposes (criticality as given).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/extension.h"

namespace pkit::der {

class TX509keyusage : public TX509basicExtension {
 public:
  TX509keyusage(bool ds, bool nonrep, bool keyEnc, bool dataenc, bool keyAgree, bool keycertsgn,
                bool crlsgn, bool encOnly, bool decOnly);
  // Reads the extnValue at position: the flags come from the BIT STRING with its unused bits
  // masked. Critical, whatever the list entry said.
  TX509keyusage(std::span<const uint8_t> value, std::size_t position);
  TX509keyusage(const TX509keyusage&) = default;

  bool isdigitalsignature() const noexcept { return fdigitalsignature; }
  bool IsnonRepudiation() const noexcept { return fnonRepudiation; }
  bool IskeyEncipherment() const noexcept { return fkeyEncipherment; }
  bool IsdataEncipherment() const noexcept { return fdataEncipherment; }
  bool IskeyAgreement() const noexcept { return fkeyAgreement; }
  bool IskeyCertSign() const noexcept { return fkeyCertSign; }
  bool IscrlSign() const noexcept { return fcrlSign; }
  bool isencipheronly() const noexcept { return fencipherOnly; }
  bool isdecipheronly() const noexcept { return fdecipherOnly; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  uint16_t flags() const noexcept;
  void setFlags(uint16_t flags) noexcept;

  bool fdigitalsignature = false;
  bool fnonRepudiation = false;
  bool fkeyEncipherment = false;
  bool fdataEncipherment = false;
  bool fkeyAgreement = false;
  bool fkeyCertSign = false;
  bool fcrlSign = false;
  bool fencipherOnly = false;
  bool fdecipherOnly = false;
};

class TX509Extendedkeyusage : public TX509basicExtension {
 public:
  // No purposes and no value yet.
  explicit TX509Extendedkeyusage(bool acriticalty);
  // Reads the extnValue at position; critical, or as given.
  TX509Extendedkeyusage(std::span<const uint8_t> value, std::size_t position);
  TX509Extendedkeyusage(std::span<const uint8_t> value, bool acriticalty, std::size_t position);
  TX509Extendedkeyusage(const TX509Extendedkeyusage&) = default;

  int32_t count() const noexcept { return static_cast<int32_t>(fkeyusageoids.size()); }
  // Appends a purpose (repeats are kept) and writes the value afresh. A text that is not an
  // object identifier raises extensionexception and is not appended.
  void setKeyUsage(const std::string& keyusageoid);
  // Empty for an index outside the list.
  std::string getkeyusageat(int32_t index) const;
  // Index of the first purpose equal to oid (exact text), -1 when absent.
  int32_t containsUsage(std::string_view oid) const noexcept;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::vector<std::string> fkeyusageoids;
};

}  // namespace pkit::der
