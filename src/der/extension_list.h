#pragma once
// The Extensions SEQUENCE of a certificate, a request, a revocation list or a revocation entry.
// Entries are kept as plain TX509basicExtension copies in the order read or added; the OIDs of
// decoded entries outside the known-extension table are listed apart by criticality, so a
// caller can refuse a certificate with an unknown critical extension. The list itself keeps
// such entries and writes them back unchanged. Lookups by OID use the first entry with that
// text; absence is -1, 0, false, empty text or none, never an exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/builder.h"
#include "der/extension.h"

namespace pkit::der {

class TX509Extensions {
 public:
  TX509Extensions() = default;
  // Decodes the Extensions SEQUENCE whose tag is at start; faults raise extensionexception.
  TX509Extensions(std::span<const uint8_t> der, std::size_t start);
  TX509Extensions(const TX509Extensions& other);
  TX509Extensions& operator=(const TX509Extensions& other);
  TX509Extensions(TX509Extensions&&) noexcept = default;
  TX509Extensions& operator=(TX509Extensions&&) noexcept = default;
  ~TX509Extensions() = default;

  int32_t size() const noexcept { return static_cast<int32_t>(fext.size()); }
  int32_t unknowncriticalsize() const noexcept {
    return static_cast<int32_t>(funknowncritical.size());
  }
  int32_t unknownnoncritical() const noexcept {
    return static_cast<int32_t>(funknownnoncritical.size());
  }

  // Appends a copy of the extension's base part (OID, criticality, value); no duplicate check.
  void setExtension(const TX509basicExtension& ext);
  // Removes the entry at index, keeping the order of the others; outside the list nothing.
  void deleteExtension(int32_t index);

  // The Extensions SEQUENCE; nothing (count 0) for an empty list, whose enclosing element the
  // caller leaves out.
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void getEncoded(DerBuilder& b) const;

  int32_t getExtPos(std::string_view oid) const noexcept;
  // A new copy of the entry; none outside the list.
  std::unique_ptr<TX509basicExtension> getExtensionAt(int32_t index) const;
  // The entry itself, still owned by the list; none outside it or for an OID not present.
  const TX509basicExtension* extensionAt(int32_t index) const noexcept;
  const TX509basicExtension* findExtension(std::string_view oid) const noexcept;
  bool getExtensionCriticaltyat(std::string_view oid) const noexcept;
  // Copy the value (the whole extnValue element) to the start of out, growing it; the count,
  // 0 when absent.
  int32_t getExtensionValue(std::string_view oid, std::vector<uint8_t>& out) const;
  int32_t getExtensionValueLen(std::string_view oid) const noexcept;
  int32_t getExtensionValueAt(int32_t index, std::vector<uint8_t>& out) const;
  int32_t getExtensionValueLenAt(int32_t index) const noexcept;
  // The OID at index of the unknown critical / non-critical list; empty beyond it.
  std::string getUnknownCriticalOID(int32_t index) const;
  std::string getUnknownNonCriticalOID(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TX509basicExtension>> fext;
  std::vector<std::string> funknowncritical;
  std::vector<std::string> funknownnoncritical;
};

}  // namespace pkit::der
