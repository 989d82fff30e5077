#pragma once
// Start-up and stop of the core modules, run once when a library is loaded and unloaded.

namespace pkit {

// Runs the start-up steps in dependency order. On a failure the steps already done are undone
// and false is returned; the library then refuses every call (modulesReady() says so later).
bool startModules();
// Undoes the start-up steps in reverse order.
void stopModules() noexcept;
// Whether start-up completed and stop has not run yet.
bool modulesReady() noexcept;

}  // namespace pkit
