/*
 * Checks the frame that C-style exports run in: it turns bad arguments and exceptions into status
 * codes, keeps a host thread registered just for the length of a call, and hands out results
 * within a promised capacity. A miniature export goes through the steps in order: runExport around
 * everything, byteArgument for the input, deliver for the output. Calls work between startModules
 * and stopModules, so a global environment holds that state for the whole run, and a test that
 * stops the modules must start them again.
 */
#include "pki/export_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "pki/lifecycle.h"

namespace pkit::exports {
namespace {

class Started : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(startModules()); }
  void TearDown() override { stopModules(); }
};
// Registered during static initialization, before the tests run. gtest owns the object and deletes
// it.
const auto* const started = ::testing::AddGlobalTestEnvironment(new Started);

// A small export written the way the real ones are: it reports its input's length doubled,
// and fails with -7 on anything it cannot take.
constexpr std::size_t kCapacity = 8;
int32_t sampleExport(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
  // -7 is what the caller gets when the body throws or the modules are not started.
  return runExport(-7, [&]() -> int32_t {
    EXPECT_TRUE(NXThreadRegistered());
    auto input = byteArgument(in, inLength);
    if (!input) return -1;
    // An input of three bytes is the trigger for the exception path.
    if (input->size() == 3) throw std::runtime_error("any failure inside");
    std::vector<uint8_t> result(*input);
    result.insert(result.end(), input->begin(), input->end());
    switch (deliver(result, out, outLength, kCapacity)) {
      case Delivery::Delivered: return 0;
      case Delivery::TooLarge: return -2;
      case Delivery::NoLengthPointer: return -3;
    }
    return -7;
  });
}

// The loading thread stays registered for the library's lifetime, so registration is checked on
// a thread of the host's own.
template <typename F>
void onHostThread(F&& f) {
  std::thread t([&] {
    f();
    EXPECT_FALSE(NXThreadRegistered());
  });
  // Joined before returning, because the thread uses f by reference.
  t.join();
}

TEST(ExportFrame, CopiesOutOnlyIntoAGivenBufferButAlwaysReportsTheLength) {
  const uint8_t in[] = {1, 2};
  int32_t length = -1;
  EXPECT_EQ(sampleExport(in, 2, nullptr, &length), 0);
  EXPECT_EQ(length, 4);
  uint8_t out[kCapacity + 2] = {};
  EXPECT_EQ(sampleExport(in, 2, out, &length), 0);
  EXPECT_EQ(length, 4);
  // The fifth byte is still 0, so nothing was written past the reported length of 4.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 1, 2, 0}));
  onHostThread([&] { EXPECT_EQ(sampleExport(in, 2, nullptr, &length), 0); });
}

TEST(ExportFrame, RefusesResultsBeyondThePromisedCapacityWritingNothing) {
  const uint8_t in[5] = {9, 9, 9, 9, 9};
  uint8_t out[16] = {};
  int32_t length = -1;
  // Five bytes double to 10, over the capacity of 8, although this buffer would have room for
  // them.
  EXPECT_EQ(sampleExport(in, 5, out, &length), -2);
  EXPECT_EQ(length, 0);
  for (uint8_t b : out) EXPECT_EQ(b, 0);
  EXPECT_EQ(sampleExport(in, 4, out, &length), 0);  // exactly the capacity fits
  EXPECT_EQ(length, 8);
}

// The boundary itself, odd sizes included, into a heap buffer of exactly the capacity: one
// byte written past it is an AddressSanitizer error, not a silent pass.
TEST(ExportFrame, DeliversExactlyTheCapacityAndRefusesOneMore) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{4096}}) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> out(capacity, 0xEE);
    std::vector<uint8_t> result(capacity, 0x5A);
    int32_t length = -1;
    EXPECT_EQ(deliver(result, out.data(), &length, capacity), Delivery::Delivered);
    EXPECT_EQ(length, static_cast<int32_t>(capacity));
    EXPECT_EQ(out, result);

    // The fill differs from the result's 5A, so even a partial copy would show.
    std::fill(out.begin(), out.end(), 0xEE);
    result.push_back(0x5B);
    length = -1;
    EXPECT_EQ(deliver(result, out.data(), &length, capacity), Delivery::TooLarge);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(capacity, 0xEE));
    length = -1;
    // A null buffer does not bypass the capacity check.
    EXPECT_EQ(deliver(result, nullptr, &length, capacity), Delivery::TooLarge);
    EXPECT_EQ(length, 0);
  }
}

TEST(ExportFrame, BadArgumentsAndExceptionsBecomeStatusCodesAndUnregister) {
  const uint8_t in[3] = {};
  int32_t length = 0;
  EXPECT_EQ(sampleExport(nullptr, 4, nullptr, &length), -1);
  EXPECT_EQ(sampleExport(in, -1, nullptr, &length), -1);
  // Null with length 0 is an empty input; null with length 4 is an error.
  EXPECT_EQ(sampleExport(nullptr, 0, nullptr, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sampleExport(in, 2, nullptr, nullptr), -3);
  onHostThread([&] { EXPECT_EQ(sampleExport(in, 3, nullptr, &length), -7); });
  onHostThread([&] { EXPECT_EQ(sampleExport(nullptr, 4, nullptr, &length), -1); });
}

TEST(ExportFrame, RefusesEveryCallWhenStartUpHasNotRun) {
  stopModules();
  int32_t length = 0;
  const uint8_t in[1] = {};
  EXPECT_EQ(sampleExport(in, 1, nullptr, &length), -7);
  // Later tests rely on the modules running, so they are started again here.
  ASSERT_TRUE(startModules());
  EXPECT_EQ(sampleExport(in, 1, nullptr, &length), 0);
}

TEST(ExportFrame, EightBitTextIsUtf8OrElseWindows1251) {
  EXPECT_EQ(textArgument(nullptr), u"");
  EXPECT_EQ(textArgument("abc"), u"abc");
  EXPECT_EQ(textArgument("\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"), u"\u041A\u0438\u0457\u0432");
  // CA opens a two-byte UTF-8 sequence, but E8 is no continuation byte, so the text falls back to
  // 1251.
  EXPECT_EQ(textArgument("\xCA\xE8\xBF\xE2"), u"\u041A\u0438\u0457\u0432");  // the same in 1251
}

TEST(ExportFrame, PasswordArgumentReadsLikeTextIntoAWipingText) {
  EXPECT_EQ(passwordArgument(nullptr).str(), u"");
  EXPECT_EQ(passwordArgument("pass").str(), u"pass");
  EXPECT_EQ(passwordArgument("\xCA\xE8\xBF\xE2").str(), u"\u041A\u0438\u0457\u0432");
}

}  // namespace
}  // namespace pkit::exports
