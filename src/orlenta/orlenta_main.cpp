// Load and unload of liborlenta.so: the core modules start when the library is loaded and stop
// when it is unloaded.
#include "orlenta.h"
#include "pki/lifecycle.h"

namespace {

__attribute__((constructor)) void orlentaLoad() { pkit::startModules(); }
__attribute__((destructor)) void orlentaUnload() { pkit::stopModules(); }

}  // namespace
