#include "der/extension_list.h"

#include "der/codec_helpers.h"
#include "der/reader.h"

namespace pkit::der {
namespace {

// Lists and single extensions above 64 KiB carry three or four length bytes.
constexpr unsigned kMaxLengthBytes = 4;

std::string oidAt(const std::vector<std::string>& list, int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
  return list[static_cast<std::size_t>(index)];
}

}  // namespace

TX509Extensions::TX509Extensions(std::span<const uint8_t> der, std::size_t start) {
  DerReader entries(der);
  if (!openSequence(der, start, entries, kMaxLengthBytes)) raiseExtensionError();
  while (!entries.atEnd()) {
    DerElement entry;
    if (!takeElement(entries, kTagSequence, entry, kMaxLengthBytes)) raiseExtensionError();
    auto ext = std::make_unique<TX509basicExtension>(entry.whole, 0);
    if (findKnownExtension(ext->oid()) < 0)
      (ext->criticalty() ? funknowncritical : funknownnoncritical).push_back(ext->oid());
    fext.push_back(std::move(ext));
  }
}

TX509Extensions::TX509Extensions(const TX509Extensions& other)
    : funknowncritical(other.funknowncritical), funknownnoncritical(other.funknownnoncritical) {
  fext.reserve(other.fext.size());
  for (const auto& entry : other.fext)
    fext.push_back(std::make_unique<TX509basicExtension>(*entry));
}

TX509Extensions& TX509Extensions::operator=(const TX509Extensions& other) {
  if (this != &other) *this = TX509Extensions(other);
  return *this;
}

void TX509Extensions::setExtension(const TX509basicExtension& ext) {
  // The base copy constructor keeps only OID, criticality and value, also of a typed class.
  fext.push_back(std::make_unique<TX509basicExtension>(ext));
}

void TX509Extensions::deleteExtension(int32_t index) {
  if (index < 0 || index >= size()) return;
  fext.erase(fext.begin() + index);
}

void TX509Extensions::getEncoded(DerBuilder& b) const {
  if (fext.empty()) return;
  b.element(kTagSequence, [&] {
    for (const auto& entry : fext) entry->encode(b);
  });
}

void TX509Extensions::getEncoded(std::vector<uint8_t>& out, int32_t& count,
                                 std::size_t start) const {
  count = 0;
  if (fext.empty()) return;
  DerBuilder b;
  getEncoded(b);
  if (!b.finishAt(out, start, count)) count = 0;
}

int32_t TX509Extensions::getExtPos(std::string_view oid) const noexcept {
  for (std::size_t i = 0; i < fext.size(); ++i)
    if (fext[i]->oid() == oid) return static_cast<int32_t>(i);
  return -1;
}

const TX509basicExtension* TX509Extensions::extensionAt(int32_t index) const noexcept {
  if (index < 0 || index >= size()) return nullptr;
  return fext[static_cast<std::size_t>(index)].get();
}

const TX509basicExtension* TX509Extensions::findExtension(std::string_view oid) const noexcept {
  return extensionAt(getExtPos(oid));
}

std::unique_ptr<TX509basicExtension> TX509Extensions::getExtensionAt(int32_t index) const {
  const TX509basicExtension* entry = extensionAt(index);
  if (!entry) return nullptr;
  return std::make_unique<TX509basicExtension>(*entry);
}

bool TX509Extensions::getExtensionCriticaltyat(std::string_view oid) const noexcept {
  const TX509basicExtension* entry = findExtension(oid);
  return entry && entry->criticalty();
}

int32_t TX509Extensions::getExtensionValue(std::string_view oid, std::vector<uint8_t>& out) const {
  return getExtensionValueAt(getExtPos(oid), out);
}

int32_t TX509Extensions::getExtensionValueLen(std::string_view oid) const noexcept {
  return getExtensionValueLenAt(getExtPos(oid));
}

int32_t TX509Extensions::getExtensionValueAt(int32_t index, std::vector<uint8_t>& out) const {
  const TX509basicExtension* entry = extensionAt(index);
  return entry ? entry->getValue(out, 0) : 0;
}

int32_t TX509Extensions::getExtensionValueLenAt(int32_t index) const noexcept {
  const TX509basicExtension* entry = extensionAt(index);
  return entry ? entry->extsize() : 0;
}

std::string TX509Extensions::getUnknownCriticalOID(int32_t index) const {
  return oidAt(funknowncritical, index);
}

std::string TX509Extensions::getUnknownNonCriticalOID(int32_t index) const {
  return oidAt(funknownnoncritical, index);
}

}  // namespace pkit::der
