// Load and unload of libmirvane.so: the core modules start when the library is loaded and stop
// when it is unloaded.
#include "mirvane.h"
#include "pki/lifecycle.h"

namespace {

__attribute__((constructor)) void mirvaneLoad() { pkit::startModules(); }
__attribute__((destructor)) void mirvaneUnload() { pkit::stopModules(); }

}  // namespace
