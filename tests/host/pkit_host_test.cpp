// The pkit host as a user runs it: a table of command lines with the exit status, the output
// and the messages each must give (help, unknown subcommands and malformed arguments named,
// files that cannot be opened, read or written with the system's reason, the status printed
// only once the outputs are written, the country field, a file too large for the exports).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the data folder and the scratch folder in place of @data and @tmp.
std::string expand(std::string s, const fs::path& tmp) {
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"@data", PKIT_TEST_DATA}, {"@tmp", tmp.string()}}) {
    for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at))
      s.replace(at, mark.size(), value);
  }
  return s;
}

// Runs `pkit ARGS` in the shell; stdoutTo replaces the captured standard output, input (a
// file) is piped into the program's standard input.
Outcome runHost(const std::vector<std::string>& args, const fs::path& tmp,
                const std::string& stdoutTo = "", const std::string& input = "") {
  std::string command = std::string("'") + PKIT_HOST_PATH + "'";
  for (const std::string& a : args) command += " '" + expand(a, tmp) + "'";
  if (!input.empty()) command = "cat '" + expand(input, tmp) + "' | " + command;
  const fs::path out = tmp / "stdout.txt", err = tmp / "stderr.txt";
  command += " >" + (stdoutTo.empty() ? out.string() : stdoutTo) + " 2>" + err.string();
  fs::remove(out);
  const int status = std::system(command.c_str());
  Outcome o;
  o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = readText(out);
  o.err = readText(err);
  return o;
}

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("pkit_host_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  // A key container under the password of the pfx rows, made on first use; a failure to make
  // it fails the test that needs it.
  static void makeKey() {
    if (fs::exists(dir / "key.der")) return;
    const Outcome o =
        runHost({"keygen", "пароль", "@tmp/key.der", "@tmp/request.der", "CN=Тест"}, dir);
    ASSERT_EQ(o.exit, 0) << o.err;
  }
  static fs::path dir;
};
fs::path HostTest::dir;

// One command line. An argument "<FILE" pipes FILE into the program, ">FILE" sends its output
// there instead of capturing it; files: "+F" the run must have made F, "-F" it must not have.
struct HostCase {
  const char* name;
  std::vector<std::string> args;
  int exit;
  std::string out;  // the whole standard output; "*" at the end: a prefix of it
  std::string err;  // a text the error output must hold; empty: nothing on it
  std::vector<std::string> files;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.name;
}

class HostCases : public HostTest, public ::testing::WithParamInterface<HostCase> {};

const std::string kGood = "@data/exports/dstu_ee_good.der";
const std::string kCa = "@data/exports/dstu_ca.der";
const std::string kRevoked = "@data/exports/dstu_ee_revoked.der";
const std::string kList = "@data/exports/dstu_crl_current.der";
const std::string kBundle = "@data/pkcs12/bundle1.der";
const std::string kKey = "@tmp/key.der";
const std::string kUsage = "usage: pkit verify CERT ISSUER\n";
const std::string kValid =
    "basiccrtverify: 0 (the certificate passed every check against its issuer)\n";
const std::string kFull = "No space left on device\n";

// clang-format off
const HostCase kCases[] = {
    {"Help", {"help"}, 0, kUsage + "*", "", {}},
    {"DashDashHelp", {"--help"}, 0, kUsage + "*", "", {}},
    {"DashH", {"-h"}, 0, kUsage + "*", "", {}},
    {"NoSubcommand", {}, 2, "", kUsage, {}},
    {"UnknownSubcommand", {"check", kGood, kCa}, 2, "",
     "pkit: unknown subcommand 'check' (see pkit help)\n", {}},
    {"VerifyWithoutIssuer", {"verify", kGood}, 2, "", "pkit: verify takes CERT ISSUER", {}},
    {"CrlstatusWithTooMany", {"crlstatus", kGood, kList, kCa, kCa}, 2, "",
     "pkit: crlstatus takes CERT CRL [ISSUER]", {}},
    {"PfxWithoutOutput", {"pfx", "пароль", kKey, kBundle}, 2, "",
     "pkit: pfx takes PASSWORD KEY BUNDLE PFX_OUT", {}},
    {"Verify", {"verify", kGood, kCa}, 0, kValid, "", {}},
    {"VerifyFails", {"verify", "@data/exports/dstu_ee_expired.der", kCa}, 1,
     "basiccrtverify: -4 (the certificate is not valid now)\n", "", {}},
    {"VerifyFromAPipe", {"verify", "/dev/stdin", kCa, "<" + kGood}, 0, kValid, "", {}},
    {"Crlstatus", {"crlstatus", kRevoked, kList, kCa}, 1,
     "verifystatuscrl: 1 (revoked), reason 1\n", "", {}},
    {"MissingFile", {"verify", "@tmp/none.der", kCa}, 2, "",
     "pkit: cannot open @tmp/none.der: No such file or directory\n", {}},
    {"Directory", {"verify", kGood, "@tmp"}, 2, "", "pkit: cannot read @tmp: Is a directory\n", {}},
    {"TooLarge", {"verify", "@tmp/large.der", kCa}, 2, "",
     "pkit: @tmp/large.der is too large (2147483648 bytes; at most 2147483647)\n", {}},
    {"StandardOutputFull", {"verify", kGood, kCa, ">/dev/full"}, 2, "",
     "pkit: cannot write the standard output: " + kFull, {}},
    {"KeygenArgumentWithoutValue", {"keygen", "пароль", "@tmp/k1.der", "@tmp/r1.der", "CN"}, 2,
     "", "pkit: keygen: 'CN' is not FIELD=VALUE\n", {"-@tmp/k1.der", "-@tmp/r1.der"}},
    {"KeygenUnknownField",
     {"keygen", "пароль", "@tmp/k2.der", "@tmp/r2.der", "CN=Тест", "XX=1"}, 2, "",
     "pkit: keygen: unknown field 'XX' in 'XX=1'\n", {"-@tmp/k2.der"}},
    {"KeygenFieldTwice",
     {"keygen", "пароль", "@tmp/k3.der", "@tmp/r3.der", "CN=Один", "CN=Два"}, 2, "",
     "pkit: keygen: 'CN' given twice\n", {"-@tmp/k3.der"}},
    {"KeygenOtherCountry",
     {"keygen", "пароль", "@tmp/k4.der", "@tmp/r4.der", "CN=Тест", "C=PL"}, 2, "",
     "pkit: keygen: 'C=PL' refused: the request's country is always UA\n",
     {"-@tmp/k4.der", "-@tmp/r4.der"}},
    {"KeygenCountryUa",
     {"keygen", "пароль", "@tmp/k5.der", "@tmp/r5.der", "CN=Тест", "C=UA", "email=a@b.ua"}, 0,
     "generatekeypairwithrequest: 0 (key container and request written)\n", "",
     {"+@tmp/k5.der", "+@tmp/r5.der"}},
    // The status comes after the outputs: a write that fails is reported, and no status.
    {"KeygenKeyNotWritable",
     {"keygen", "пароль", "@tmp/no-such-folder/k.der", "@tmp/r6.der", "CN=Тест"}, 2, "",
     "pkit: cannot write @tmp/no-such-folder/k.der: No such file or directory\n",
     {"-@tmp/r6.der"}},
    {"KeygenRequestNotWritable", {"keygen", "пароль", "@tmp/k7.der", "/dev/full", "CN=Тест"}, 2,
     "", "pkit: cannot write /dev/full: " + kFull, {}},
    {"Pfx", {"pfx", "пароль", kKey, kBundle, "@tmp/p1.p12"}, 0, "makepfx: 0 (PFX written)\n", "",
     {"+@tmp/p1.p12"}},
    {"PfxNotWritable", {"pfx", "пароль", kKey, kBundle, "/dev/full"}, 2, "",
     "pkit: cannot write /dev/full: " + kFull, {}},
    {"PfxFails", {"pfx", "пароль", kKey, kGood, "@tmp/p2.p12"}, 1,
     "makepfx: -1 (the bundle is not CMS signed data)\n", "", {"-@tmp/p2.p12"}},
};
// clang-format on

TEST_P(HostCases, ExitOutputAndFiles) {
  const HostCase& c = GetParam();
  {
    // Sparse: the host must refuse it by its size, before reading anything.
    std::ofstream(dir / "large.der").close();
    fs::resize_file(dir / "large.der", std::uintmax_t{1} << 31);
  }
  std::vector<std::string> args;
  std::string input, stdoutTo;
  for (const std::string& a : c.args) {
    if (a == kKey) {
      ASSERT_NO_FATAL_FAILURE(makeKey());
    }
    if (a[0] == '<') {
      input = a.substr(1);
    } else if (a[0] == '>') {
      stdoutTo = a.substr(1);
    } else {
      args.push_back(a);
    }
  }
  const Outcome o = runHost(args, dir, stdoutTo, input);
  EXPECT_EQ(o.exit, c.exit) << o.err;
  const std::string out = expand(c.out, dir);
  if (!out.empty() && out.back() == '*') {
    EXPECT_EQ(o.out.substr(0, out.size() - 1), out.substr(0, out.size() - 1));
  } else if (stdoutTo.empty()) {
    EXPECT_EQ(o.out, out);
  }
  if (c.err.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_NE(o.err.find(expand(c.err, dir)), std::string::npos) << o.err;
  }
  for (const std::string& f : c.files) {
    const fs::path p = expand(f.substr(1), dir);
    if (f[0] == '+') {
      EXPECT_TRUE(fs::exists(p) && fs::file_size(p) > 0) << p;
    } else {
      EXPECT_FALSE(fs::exists(p)) << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HostCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
