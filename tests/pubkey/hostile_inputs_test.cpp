// The hostile inputs of tests/data/hostile_inputs.txt (scripts/gen_hostile_fixtures.py), each
// with the refusal it must meet: the integer rule, BinaryField, ECBinary, parameters without a
// base point, the checks of explicit parameters, the unused-bits count of a public key's BIT
// STRING, and the PBKDF2 iteration ceiling.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "der/integer_reader.h"
#include "der/primitives.h"
#include "pubkey/curve_check.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/gf2m.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pbkdf.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// Fixture lines are parsed into rows, each row's bytes go to the reader it names, and the answer
// is turned into text that can be compared with the fixture's own word. Both tests share that path
// through readRows and outcome. The first wants the exact word; the second changes the bytes and
// wants no success from a shortened input. Both start the DSTU tables beforehand when no default
// curves are loaded, because the "basepoint" rows take a curve from them.
struct Row {
  std::string reader, expected, why;
  Bytes der;
};

// Strips spaces only; tabs and carriage returns stay. For "  u32 ", b is 2 and e is 4, so
// substr(2, 3) gives "u32". Text with nothing but spaces gives an empty string.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A '#' line sets the reason for the rows after it until the next '#' line; an empty line does not
// reset it. A malformed line is reported as a failure and skipped, so the remaining rows still
// run.
std::vector<Row> readRows() {
  std::ifstream in(test::dataPath("hostile_inputs.txt"));
  EXPECT_TRUE(in.good());
  std::vector<Row> rows;
  std::string why;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      why = line.substr(1);
      continue;
    }
    // With no bar at all, p1 is npos and p1 + 1 wraps to 0, so the second search also ends at
    // npos. One test of p2 therefore catches lines with no bar and lines with one.
    const auto p1 = line.find('|'), p2 = line.find('|', p1 + 1);
    if (p2 == std::string::npos) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    rows.push_back({trim(line.substr(0, p1)), trim(line.substr(p1 + 1, p2 - p1 - 1)), why,
                    fromHex(line.substr(p2 + 1))});
  }
  return rows;
}

std::string integerReadName(der::IntegerRead r) {
  switch (r) {
    case der::IntegerRead::kOk:
      return "ok";
    case der::IntegerRead::kNotInteger:
      return "not-integer";
    case der::IntegerRead::kLengthForm:
      return "length-form";
    case der::IntegerRead::kPastInput:
      return "past-input";
    case der::IntegerRead::kEmpty:
      return "empty";
    case der::IntegerRead::kNegative:
      return "negative";
    case der::IntegerRead::kTooLong:
      return "too-long";
  }
  return "?";
}

std::string curveCheckName(CurveCheck c) {
  switch (c) {
    case CurveCheck::kOk:
      return "ok";
    case CurveCheck::kNoBasePoint:
      return "no-base-point";
    case CurveCheck::kNoOrder:
      return "no-order";
    case CurveCheck::kFieldUnusable:
      return "field-unusable";
    case CurveCheck::kReducible:
      return "reducible";
    case CurveCheck::kSingular:
      return "singular";
    case CurveCheck::kBasePointOffCurve:
      return "base-point-off-curve";
    case CurveCheck::kOrderOutOfRange:
      return "order-out-of-range";
    case CurveCheck::kOrderNotPrime:
      return "order-not-prime";
    case CurveCheck::kBasePointOrder:
      return "base-point-order";
    case CurveCheck::kCofactor:
      return "cofactor";
    case CurveCheck::kNotTableCurve:
      return "not-table-curve";
  }
  return "?";
}

// What the reader of a row reports, in the words of the fixture file.
std::string outcome(const Row& row) {
  const Bytes& in = row.der;  // an exact-size copy: any read past it shows under ASan
  if (row.reader == "big") {
    TBigInt v;
    return std::to_string(der::decodeBigInteger(in, v, 0));
  }
  if (row.reader == "ubig") {
    der::DerReader r(in);
    TBigInt v;
    return integerReadName(der::readUnsignedBigInteger(r, v));
  }
  if (row.reader == "u32") {
    uint32_t v = 0;
    return std::to_string(der::decodeUnsignedInteger(in, v, 0));
  }
  if (row.reader == "field") {
    Tfield f;
    return std::to_string(derToBinaryField(in, f));
  }
  if (row.reader == "ecbinary" || row.reader == "ecbinary-le") {
    TECurvebin c;
    Tfield f;
    return std::to_string(row.reader == "ecbinary" ? ecBinaryToCurve(in, c)
                                                   : decodeCurveParams(in, f, c));
  }
  if (row.reader == "basepoint") {
    TECurvebin c;
    // c already holds a table curve when ecBinaryToCurve writes into it, so values left from
    // before would show. "zeroed" needs both curveHasBasePoint to be false and x to equal a
    // default element.
    if (!dstuCurveFromIndex(6, c)) return "no tables";
    const int32_t rc = ecBinaryToCurve(in, c);
    if (rc != 0) return std::to_string(rc);
    return curveHasBasePoint(c) || c.BasePoint.x != TGF2element{} ? "kept" : "zeroed";
  }
  if (row.reader == "curve") {
    TECurvebin c;
    const int32_t rc = ecBinaryToCurve(in, c);
    // The prefix keeps a failed read apart from a failed check, whose answer is a name.
    if (rc != 0) return "read " + std::to_string(rc);
    return curveCheckName(checkCurveParams(c));
  }
  if (row.reader == "spki") {
    std::vector<uint8_t> algId, key;
    return std::to_string(splitPublicKeyInfo(in, algId, key));
  }
  if (row.reader == "pbkdf2") {
    // A refusal is compared by its exception text, an accepted count as for example "ok 1000".
    try {
      const Pbkdfua p(in, 0);
      return "ok " + std::to_string(p.count());
    } catch (const Pbkdfexception& e) {
      return e.what();
    }
  }
  return "unknown reader " + row.reader;
}

TEST(HostileInputs, EachMeetsItsRefusal) {
  if (dstuDefaultCurves().empty()) {
    ASSERT_TRUE(dstuTablesStart());
  }
  const std::vector<Row> rows = readRows();
  // Without this floor an unreadable or shortened fixture would leave the loop with little or
  // nothing to check.
  ASSERT_GT(rows.size(), 30u);
  std::map<std::string, int> perReader;
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(row), row.expected) << row.reader << ":" << row.why;
    ++perReader[row.reader];
  }
  // operator[] inserts 0 for a reader that had no rows, so a missing group fails here.
  for (const char* reader :
       {"big", "ubig", "u32", "field", "ecbinary", "basepoint", "curve", "spki", "pbkdf2"})
    EXPECT_GT(perReader[reader], 0) << reader;
}

// Covers the differing success words of the readers: a zero code, a name, and "ok " followed by a
// count.
bool isSuccess(const std::string& outcome) {
  return outcome == "0" || outcome == "ok" || outcome == "zeroed" || outcome.starts_with("ok ");
}

// No strict prefix of a fixture reads as a success, and none of them, nor a fixture with one
// of its first length bytes bumped, reads outside its bytes (the sanitizer build checks that).
TEST(HostileInputs, TruncationsAndBumpedLengthsStayInBounds) {
  if (dstuDefaultCurves().empty()) {
    ASSERT_TRUE(dstuTablesStart());
  }
  for (const Row& row : readRows()) {
    Row r = row;
    if (r.reader == "curve") r.reader = "ecbinary";  // the reading; the checks are above
    // Starts at the empty input and stops one byte short of the whole, since a complete fixture
    // may well be one that is accepted.
    for (std::size_t n = 0; n < row.der.size(); ++n) {
      r.der.assign(row.der.begin(), row.der.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(isSuccess(outcome(r))) << row.why << ", cut at " << n;
    }
    // Index 0, the outer tag, is left alone. A byte of 0xFF wraps to 0. The outcome is dropped
    // because a bumped byte may still give a readable input.
    for (std::size_t i = 1; i < row.der.size() && i < 8; ++i) {
      r.der = row.der;
      ++r.der[i];
      (void)outcome(r);
    }
  }
}

}  // namespace
}  // namespace pkit
