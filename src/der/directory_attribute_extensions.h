#pragma once
// A subscriber's personal data and the codes of the state registers: the subject directory
// attributes (date and place of birth, gender, citizenship, residence, DRFO, EDRPOU and EDDR
// codes), and the single-code EDRPOU and DRFO extensions. None is ever critical.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "der/extension.h"
#include "der/personal_data.h"

namespace pkit::der {

// The codes and the other PrintableString fields must be texts that type holds (A-Z a-z 0-9,
// the blank and ' ( ) + , - . / : = ?): a constructor given another raises extensionexception
// rather than write it.
class TX509SubjectDirectoryAttributes : public TX509basicExtension {
 public:
  // The three codes are written; afterwards the record keeps only the DRFO code, while edrpou()
  // and eddr() keep theirs.
  TX509SubjectDirectoryAttributes(const std::u16string& drfo, const std::u16string& edrpou,
                                  const std::u16string& eddr);
  // The record with its EDRPOU code replaced by edrpou.
  TX509SubjectDirectoryAttributes(const TpersonalData& apd, const std::u16string& edrpou);
  // The EDRPOU code as the only attribute.
  explicit TX509SubjectDirectoryAttributes(const std::u16string& edrpou);
  // Reads the extnValue at position. A malformed attribute list is not refused: the record keeps
  // what could be read before the fault.
  TX509SubjectDirectoryAttributes(std::span<const uint8_t> value, std::size_t position);
  TX509SubjectDirectoryAttributes(const TX509SubjectDirectoryAttributes&) = default;

  const TpersonalData& PersonalData() const noexcept { return fPersonalData; }
  const std::u16string& edrpou() const noexcept { return fedrpou; }
  const std::u16string& eddr() const noexcept { return feddr; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  TpersonalData fPersonalData;
  std::u16string fedrpou;
  std::u16string feddr;
};

class TX509Edrpu : public TX509basicExtension {
 public:
  explicit TX509Edrpu(const std::u16string& edrpu);
  // Reads the extnValue at position; the code is every byte behind the inner header.
  TX509Edrpu(std::span<const uint8_t> value, std::size_t position);
  TX509Edrpu(const TX509Edrpu&) = default;

  const std::u16string& edrpu() const noexcept { return fedrpu; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::u16string fedrpu;
};

class TX509drfo : public TX509basicExtension {
 public:
  explicit TX509drfo(const std::u16string& drfo);
  // Reads the extnValue at position; the code is every byte behind the inner header.
  TX509drfo(std::span<const uint8_t> value, std::size_t position);
  TX509drfo(const TX509drfo&) = default;

  const std::u16string& drfo() const noexcept { return fdrfo; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::u16string fdrfo;
};

}  // namespace pkit::der
