#pragma once
// Storage for a module's state (tables, the random generator) that is never destroyed by the
// C++ runtime at exit. A library's stop steps run after the runtime has already destroyed
// ordinary static objects (at exit, or when the library cannot really be unloaded), so state
// the stop steps wipe or release must outlive those destructors; its stop step releases it.
// Declare such state `constinit`: the library's start-up may run before the dynamic
// initialisation of other files, so the state must need none.
#include <memory>
#include <utility>

namespace pkit {

template <typename T>
class Persistent {
public:
  template <typename... Args>
  constexpr explicit Persistent(Args&&... args) {
    std::construct_at(&value_, std::forward<Args>(args)...);
  }
  // Deliberately leaves the value alive; see above.
  constexpr ~Persistent() {}
  Persistent(const Persistent&) = delete;
  Persistent& operator=(const Persistent&) = delete;

  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }

private:
  union {
    T value_;
  };
};

}  // namespace pkit
