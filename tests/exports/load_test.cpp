// The shared libraries as a host sees them: loaded with dlopen, started by their constructors,
// and unloaded again, more than once in one process.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(Libraries, LoadAndUnloadRepeatedly) {
  for (const char* path : {PKIT_ORLENTA_PATH, PKIT_MIRVANE_PATH}) {
    for (int round = 0; round < 2; ++round) {
      void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(handle, nullptr) << dlerror();
      EXPECT_EQ(dlsym(handle, "startModules"), nullptr);  // internals stay hidden
      EXPECT_EQ(dlclose(handle), 0);
    }
  }
}

}  // namespace
