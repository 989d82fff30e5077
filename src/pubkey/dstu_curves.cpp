/*
 * Keeps the binary fields and named curves of DSTU 4145 as constant rows and turns a row into a
 * ready Tfield or TECurvebin on request. dstuTablesStart copies the rows into static arrays and
 * sets their counts; until then, and after dstuTablesStop, the counts are 0, the spans are empty
 * and the lookups return false. A curve is built by index: its row names a field degree, the field
 * is looked up and initialised, and the hex strings are then converted in that field. No lock is
 * taken here, so starting and stopping must not overlap with lookups.
 */
#include "pubkey/dstu_curves.h"

#include <array>
#include <string>

namespace pkit {
namespace {

// Zero in both j and l marks a trinomial. {167, 6, 0, 0} is t^167 + t^6 + 1, and {163, 3, 6, 7} is
// t^163 + t^7 + t^6 + t^3 + 1.
struct FieldRow {
  int32_t m, k, j, l;
};

// t^m + t^k + 1, or t^m + t^l + t^j + t^k + 1 (k < j < l).
constexpr FieldRow kFieldRows[] = {
    {163, 3, 6, 7},  {167, 6, 0, 0},  {173, 1, 2, 10}, {179, 1, 2, 4},   {181, 1, 6, 7},
    {191, 9, 0, 0},  {193, 15, 0, 0}, {197, 1, 2, 21}, {199, 1, 2, 11},  {211, 1, 6, 12},
    {223, 1, 2, 12}, {227, 1, 2, 21}, {229, 1, 2, 21}, {233, 1, 4, 9},   {239, 1, 2, 15},
    {241, 1, 4, 15}, {251, 1, 4, 14}, {257, 12, 0, 0}, {263, 1, 2, 27},  {269, 1, 6, 7},
    {271, 1, 3, 16}, {277, 2, 3, 23}, {281, 1, 4, 9},  {283, 1, 9, 26},  {293, 1, 6, 11},
    {307, 2, 4, 8},  {311, 1, 4, 29}, {313, 1, 3, 7},  {317, 2, 5, 9},   {331, 2, 5, 12},
    {337, 1, 6, 10}, {347, 1, 6, 17}, {349, 2, 5, 6},  {353, 3, 7, 26},  {359, 2, 4, 18},
    {367, 21, 0, 0}, {373, 1, 6, 9},  {379, 1, 6, 17}, {383, 1, 5, 9},   {389, 1, 10, 17},
    {397, 1, 3, 22}, {401, 1, 4, 29}, {409, 1, 6, 15}, {419, 1, 14, 21}, {421, 1, 4, 7},
    {431, 1, 3, 5},  {433, 1, 5, 15}, {439, 2, 3, 8},  {443, 1, 3, 28},  {449, 3, 5, 25},
    {457, 16, 0, 0}, {461, 1, 4, 23}, {463, 1, 3, 24}, {467, 1, 3, 28},  {479, 1, 6, 25},
    {487, 1, 2, 15}, {491, 2, 6, 17}, {499, 2, 6, 29}, {503, 3, 0, 0},   {509, 2, 3, 23},
    {571, 2, 5, 10},
};

// b, n and the base point coordinates are hexadecimal, without a prefix and not padded to the
// field width. h times n is the number of points on the curve, close to 2^m: for m = 163, n is
// about 2^162 and h is 2; for m = 173, n is about 2^171 and h is 4.
struct CurveRow {
  int32_t m, a;
  const char* b;
  const char* n;
  const char* bpx;
  const char* bpy;
  int32_t h;  // cofactor: 2 on the curves with a = 1, 4 on those with a = 0
};

// Row order is part of the interface: dstuCurveFromIndex takes a row number, and the key parser
// gets that number from a position in dstuPbCurveOids, so a row added or moved here needs the same
// change there. The degree of each row must also occur in kFieldRows, or the curve cannot be
// built.
constexpr CurveRow kCurveRows[] = {
    {163, 1, "5FF6108462A2DC8210AB403925E638A19C1455D21",
     "400000000000000000002BEC12BE2262D39BCF14D", "2E2F85F5DD74CE983A5C4237229DAF8A3F35823BE",
     "3826F008A8C51D7B95284D9D03FF0E00CE2CD723A", 2},
    {167, 1, "6EE3CEEB230811759F20518A0930F1A4315A827DAC",
     "3FFFFFFFFFFFFFFFFFFFFFB12EBCC7D7F29FF7701F", "7A1F6653786A68192803910A3D30B2A2018B21CD54",
     "5F49EB26781C0EC6B8909156D98ED435E45FD59918", 2},
    {173, 0, "108576C80499DB2FC16EDDF6853BBB278F6B6FB437D9",
     "800000000000000000000189B4E67606E3825BB2831", "4D41A619BCC6EADF0448FA22FAD567A9181D37389CA",
     "10B51CC12849B234C75E6DD2028BF7FF5C1CE0D991A1", 4},
    {179, 1, "4A6E0856526436F2F88DD07A341E32D04184572BEB710",
     "3FFFFFFFFFFFFFFFFFFFFFFB981960435FE5AB64236EF",
     "6BA06FE51464B2BD26DC57F48819BA9954667022C7D03",
     "25FBC363582DCEC065080CA8287AAFF09788A66DC3A9E", 2},
    {191, 1, "7BC86E2102902EC4D5890E8B6B4981ff27E0482750FEFC03",
     "40000000000000000000000069A779CAC1DABC6788F7474F",
     "714114B762F2FF4A7912A6D2AC58B9B5C2FCFE76DAEB7129",
     "29C41E568B77C617EFE5902F11DB96FA9613CD8D03DB08DA", 2},
    {233, 1, "06973B15095675534C7CF7E64A21BD54EF5DD3B8A0326AA936ECE454D2C",
     "1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "3FCDA526B6CDF83BA1118DF35B3C31761D3545F32728D003EEB25EFE96",
     "9CA8B57A934C54DEEDA9E54A7BBAD95E3B2E91C54D32BE0B9DF96D8D35", 2},
    {257, 0, "1CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
     "800000000000000000000000000000006759213AF182E987D3E17714907D470D",
     "02A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
     "10686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF", 4},
    {307, 1, "393C7F7D53666B5054B5E6C6D3DE94F4296C0C599E2E2E241050DF18B6090BDC90186904968BB",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC079C2F3825DA70D390FBBA588D4604022B7B7",
     "216EE8B189D291A0224984C1E92F1D16BF75CCD825A087A239B276D3167743C52C02D6E7232AA",
     "5D9306BACD22B7FAEB09D2E049C6E2866C5D1677762A8F2F2DC9A11C7F7BE8340AB2237C7F2A0", 2},
    {367, 1,
     "43FC8AD242B0B7A6F3D1627AD5654447556B47BF6AA4A64B0C2AFE42CADAB8F93D92394C79A79755"
     "437B56995136",
     "40000000000000000000000000000000000000000000009C300B75A3FA824F22428FD28CE8812245"
     "EF44049B2D49",
     "324A6EDDD512F08C49A99AE0D3F961197A76413E7BE81A400CA681E09639B5FE12E59A109F78BF4A"
     "373541B3B9A1",
     "1AB597A5B4477F59E39539007C7F977D1A567B92B043A49C6B61984C3FE3481AAF454CD41BA1F051"
     "626442B3C10",
     2},
    {431, 1,
     "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE"
     "2DC312CA493117DAA469C640CAF3",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81"
     "AA8A1FCBAF80D90C7A95110504CF",
     "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A9505806"
     "8426C2171E99FD3B43C5947C857D",
     "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA1"
     "4BA53308B5E2723724E090E02DB9",
     2},
    {571, 0, "1",
     "20000000000000000000000000000000000000000000000000000000000000000000000131850E1F"
     "19A63E4B391A8DB917F4138B630D84BE5D639381E91DEB45CFE778F637C1001",
     "40CF417D1F372D988305C2C4EBC768AB8E0EB8E709EA6A259F94379C29C43E0647A1CAF132EAEFEC"
     "077EE1B5CED64A92598CE2925BC386BA753439D46E1706043914F339F8096FA",
     "573D18C1453DEC55467680A30CEEC2ECA5888445AECB50ED9603197752CF68E8436624E8EF3CE810"
     "0EEA5B0C7DD6389B817A47A215976C551E1AF7CB61E164C1198BBD8B444462C",
     4},
};

// Fixed-size, trivially destructible storage: the stop step may run after the library's static
// destructors, so nothing here may own memory.
std::array<Tfield, std::size(kFieldRows)> fieldTable;
// The counts, not the array sizes, decide what is visible: the arrays exist from program start,
// but their rows mean nothing until dstuTablesStart has filled them.
std::size_t fieldCount = 0;
std::array<Tdefaultcurves, std::size(kCurveRows)> defaultCurves;
std::size_t curveCount = 0;

}  // namespace

// Can be called again, also after a stop, as it rewrites the same rows. Each count is set only
// after its array is filled.
bool dstuTablesStart() {
  for (std::size_t i = 0; i < std::size(kFieldRows); ++i) {
    const FieldRow& r = kFieldRows[i];
    Tfield f;
    f.Fdegree = r.m;
    f.Fk = r.k;
    f.Fj = r.j;
    f.Fl = r.l;
    // Only the exponents are set at this point; the other members keep their defaults. Code that
    // needs to calculate in the field must get it from dstuFieldOfDegree, which runs initField.
    fieldTable[i] = f;
  }
  fieldCount = std::size(kFieldRows);
  for (std::size_t i = 0; i < std::size(kCurveRows); ++i) {
    const CurveRow& r = kCurveRows[i];
    // Initialised by position, so the members of Tdefaultcurves must stay in this order.
    defaultCurves[i] = Tdefaultcurves{r.m, r.a, r.b, r.n, r.bpx, r.bpy, r.h};
  }
  curveCount = std::size(kCurveRows);
  return true;
}

// Spans handed out earlier keep their length and then show blank curve rows, so they must not be
// used after this call. The field rows stay in memory but are no longer reachable through
// dstuFieldTable.
void dstuTablesStop() noexcept {
  fieldCount = 0;
  curveCount = 0;
  defaultCurves.fill(Tdefaultcurves{});
}

// A view into static storage, not a copy; empty before the start step.
std::span<const Tfield> dstuFieldTable() {
  return std::span<const Tfield>(fieldTable).first(fieldCount);
}
std::span<const Tdefaultcurves> dstuDefaultCurves() {
  return std::span<const Tdefaultcurves>(defaultCurves).first(curveCount);
}

// Leaves field untouched when no row has degree m.
bool dstuFieldOfDegree(int32_t m, Tfield& field) {
  for (const Tfield& row : dstuFieldTable()) {
    if (row.Fdegree == m) {
      // initField takes the middle exponents from l down to k, the reverse of the row order.
      // Degree 163 is passed as 163, 7, 6, 3 and degree 167 as 167, 0, 0, 6.
      initField(field, row.Fdegree, row.Fl, row.Fj, row.Fk);
      return true;
    }
  }
  return false;
}

// Returns false for a negative index, one at or past curveCount, or a degree without a field row.
// The curve is assembled in a local, so the caller's object changes only on success.
bool dstuCurveFromIndex(int32_t index, TECurvebin& curve) {
  if (index < 0 || static_cast<std::size_t>(index) >= curveCount) return false;
  const Tdefaultcurves& rec = defaultCurves[static_cast<std::size_t>(index)];
  TECurvebin c;
  // Has to come first: the hexToGF2 calls and elone below need the initialised field.
  if (!dstuFieldOfDegree(rec.fdegree, c.ecgf)) return false;
  c.a = rec.a != 0 ? 1 : 0;
  c.b = hexToGF2(c.ecgf, std::string(rec.b));
  // Each call allocates its own order, so two curves built from the same row do not share one.
  c.EcOrder = std::make_shared<TBigInt>();
  // ISetStr is given a based literal, the radix followed by the digits between # signs, so that
  // the digits are read as hexadecimal.
  ISetStr(*c.EcOrder, "16#" + std::string(rec.n) + "#");
  c.BasePoint.x = hexToGF2(c.ecgf, std::string(rec.bpx));
  c.BasePoint.y = hexToGF2(c.ecgf, std::string(rec.bpy));
  // z = 1 makes the stored x and y the affine coordinates; z = 0 would mean the point at infinity.
  c.BasePoint.z = c.ecgf.elone;
  // With a cofactor of 2 or 4 recorded, the public-key check can decide subgroup membership by
  // traces instead of multiplying by n.
  c.cofactor = rec.h;
  curve = std::move(c);
  return true;
}

}  // namespace pkit
