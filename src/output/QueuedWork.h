#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin {

// A call with no arguments, stored inside the object: queueing and running
// it never touches the heap, so the poster's thread frees nothing the main
// thread allocated. Captures must fit in `capacity` bytes.
class QueuedWork {
 public:
  static constexpr std::size_t capacity = 48;

  QueuedWork() = default;

  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, QueuedWork> && std::is_invocable_v<std::decay_t<F>&>)
  QueuedWork(F&& f) {  // NOLINT(google-explicit-constructor): lambdas convert as they would to std::function
    using Stored = std::decay_t<F>;
    static_assert(sizeof(Stored) <= capacity, "captures too large for queued work");
    static_assert(alignof(Stored) <= alignof(std::max_align_t));
    static_assert(std::is_nothrow_move_constructible_v<Stored>);
    ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
    ops_ = &opsFor<Stored>;
  }

  QueuedWork(QueuedWork&& other) noexcept { take(other); }
  QueuedWork& operator=(QueuedWork&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  QueuedWork(const QueuedWork&) = delete;
  QueuedWork& operator=(const QueuedWork&) = delete;
  ~QueuedWork() { reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  void operator()() { ops_->invoke(storage_); }

  void reset() {
    if (ops_ != nullptr) {
      ops_->destroy(storage_);
      ops_ = nullptr;
    }
  }

 private:
  struct Ops {
    void (*invoke)(void*);
    void (*relocate)(void* from, void* to);
    void (*destroy)(void*);
  };

  template <class Stored>
  static constexpr Ops opsFor{
      [](void* self) { (*static_cast<Stored*>(self))(); },
      [](void* from, void* to) {
        ::new (to) Stored(std::move(*static_cast<Stored*>(from)));
        static_cast<Stored*>(from)->~Stored();
      },
      [](void* self) { static_cast<Stored*>(self)->~Stored(); },
  };

  void take(QueuedWork& other) {
    if (other.ops_ != nullptr) {
      other.ops_->relocate(other.storage_, storage_);
      ops_ = std::exchange(other.ops_, nullptr);
    }
  }

  alignas(std::max_align_t) std::byte storage_[capacity];
  const Ops* ops_ = nullptr;
};

}  // namespace tavrin
