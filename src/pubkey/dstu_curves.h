#pragma once
// The built-in DSTU 4145 parameters: one reduction polynomial per field degree and the eleven
// default polynomial-basis curves. Filled once at library start-up, read-only afterwards.
#include <cstdint>
#include <span>
#include <string_view>

#include "pubkey/ec_binary.h"

namespace pkit {

// Texts are views of constants: the records stay valid, and trivially destructible, for the
// life of the library whatever the order in which its parts are torn down.
struct Tdefaultcurves {
  int32_t fdegree = 0;
  int32_t a = 0;
  std::string_view b;    // hexadecimal digits, most significant first
  std::string_view n;    // order of the base point
  std::string_view bpx;  // base point
  std::string_view bpy;
  int32_t h = 0;  // cofactor: the group has h n points
};

// Start-up and stop steps of the tables.
[[nodiscard]] bool dstuTablesStart();
void dstuTablesStop() noexcept;

// Empty before start-up. Only Fdegree, Fk, Fj and Fl of the field rows are set.
std::span<const Tfield> dstuFieldTable();
std::span<const Tdefaultcurves> dstuDefaultCurves();

// The field of degree m from the table; false when the table has no such degree.
[[nodiscard]] bool dstuFieldOfDegree(int32_t m, Tfield& field);
// The default curve of index 0..10; false for another index or before start-up.
[[nodiscard]] bool dstuCurveFromIndex(int32_t index, TECurvebin& curve);

}  // namespace pkit
