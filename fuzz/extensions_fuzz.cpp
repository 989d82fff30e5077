// The extension list and every typed extension read out of it: the list reader, then each of
// the typed getters and their texts over whatever entries were read, then the list writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/constraint_extensions.h"
#include "der/directory_attribute_extensions.h"
#include "der/distribution_point_extensions.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "der/netscape_extensions.h"
#include "der/policy_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "der/revocation_extensions.h"
#include "fuzz_support.h"

namespace {

// One list is built from the input, its entries are turned to text in order, each typed getter is
// asked for its extension, and the list is encoded again. The getters are all called on the same
// list, whatever it holds, so absent extensions are a normal case. Two levels of swallow decide
// how far a refusal reaches: the outer one ends the run, an inner one ends a single getter.
template <typename T>
void show(const T& typed) {
  // A getter's result that tests false has no object to dereference, so it is skipped.
  if (typed) (void)typed->toString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit::der;
  pkit::fuzz::Input input(data, size);
  // Keeps the start at 0 to 3; a first byte of 7 gives 3.
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  // If the list constructor throws, there is no list to ask, and everything below is skipped, the
  // encoder included.
  pkit::fuzz::swallow([&] {
    const TX509Extensions list(in, start);
    // Looks at no more than 64 entries, which bounds the time spent on a long list; a null pointer
    // marks the end of a shorter one. These toString calls have no swallow of their own, so a
    // throw here also skips the typed getters.
    for (int32_t i = 0; i < 64; ++i) {
      const TX509basicExtension* e = list.extensionAt(i);
      if (e == nullptr) break;
      (void)e->toString();
    }
    // Each getter may refuse its own entry; the others are still read.
    pkit::fuzz::swallow([&] { show(list.SubjectKeyIdentifier()); });
    // The getter runs inside the lambda, as the argument of show, so a throw from either the
    // getter or its toString is caught here and the next line still runs.
    pkit::fuzz::swallow([&] { show(list.AuthorityKeyIdentifier()); });
    pkit::fuzz::swallow([&] { show(list.KeyUsage()); });
    pkit::fuzz::swallow([&] { show(list.extendedkeyusage()); });
    pkit::fuzz::swallow([&] { show(list.subjectAltname()); });
    pkit::fuzz::swallow([&] { show(list.issuerAltname()); });
    pkit::fuzz::swallow([&] { show(list.subjectDirectoryAttributes()); });
    pkit::fuzz::swallow([&] { show(list.edrpou()); });
    pkit::fuzz::swallow([&] { show(list.drfo()); });
    pkit::fuzz::swallow([&] { show(list.basicConstraints()); });
    pkit::fuzz::swallow([&] { show(list.nameConstraints()); });
    pkit::fuzz::swallow([&] { show(list.policyconstraints()); });
    pkit::fuzz::swallow([&] { show(list.inhibitanypolicy()); });
    pkit::fuzz::swallow([&] { show(list.CRLDistributionpoints()); });
    pkit::fuzz::swallow([&] { show(list.freshestcrl()); });
    pkit::fuzz::swallow([&] { show(list.authorityinfoaccess()); });
    pkit::fuzz::swallow([&] { show(list.Subjectinfoaccess()); });
    pkit::fuzz::swallow([&] { show(list.qsStatements()); });
    pkit::fuzz::swallow([&] { show(list.biometricInfo()); });
    pkit::fuzz::swallow([&] { show(list.reasonCode()); });
    pkit::fuzz::swallow([&] { show(list.invaliditydate()); });
    pkit::fuzz::swallow([&] { show(list.holdinstruction()); });
    pkit::fuzz::swallow([&] { show(list.crlNumber()); });
    pkit::fuzz::swallow([&] { show(list.deltaCRLNumber()); });
    pkit::fuzz::swallow([&] { show(list.nonce()); });
    pkit::fuzz::swallow([&] { show(list.netscapecerttype()); });
    pkit::fuzz::swallow([&] { show(list.netscapeBaseURL()); });
    pkit::fuzz::swallow([&] { show(list.netscapeRevocationURL()); });
    pkit::fuzz::swallow([&] { show(list.netscapeCARevocationURL()); });
    pkit::fuzz::swallow([&] { show(list.netscapeCertRenewalurl()); });
    pkit::fuzz::swallow([&] { show(list.netscapecapolicyurl()); });
    pkit::fuzz::swallow([&] { show(list.netscapeSSLServerName()); });
    pkit::fuzz::swallow([&] { show(list.netscapeComment()); });
    pkit::fuzz::swallow([&] { show(list.CertificatePolicies()); });
    pkit::fuzz::swallow([&] { show(list.policymappings()); });
    // Reached even when getters refused their entries, because their exceptions stop at the inner
    // swallow.
    std::vector<uint8_t> out;
    int32_t count = 0;
    list.getEncoded(out, count, 0);
  });
  return 0;
}
