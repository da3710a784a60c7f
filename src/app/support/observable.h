#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

// A published value: every `set` notifies, even with an equal value (the app relies on it for
// the settings warnings and the engine state). Subscribers are called synchronously on the
// thread that sets, in subscription order, and are not called with the value they subscribe to.
// GUI thread only.
template <typename T>
class Observable {
 public:
  using Handler = std::function<void(const T&)>;

  // Keeps its handler subscribed while it lives. Move-only.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      reset();
      entry_ = std::move(other.entry_);
      return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
      if (auto entry = entry_.lock()) entry->handler = nullptr;
      entry_.reset();
    }

   private:
    friend class Observable;
    struct Entry {
      Handler handler;
    };
    explicit Subscription(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::weak_ptr<Entry> entry_;
  };

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }

  void set(T value) {
    value_ = std::move(value);
    // A handler may subscribe or unsubscribe: notify a snapshot, skipping dropped entries.
    auto entries = entries_;
    for (const auto& entry : entries) {
      // A copy: the handler may drop its own subscription while it runs.
      if (auto handler = entry->handler) handler(value_);
    }
    std::erase_if(entries_, [](const auto& entry) { return !entry->handler; });
  }

  // Const so that an owner can publish the value read-only: subscribing changes no value.
  [[nodiscard]] Subscription subscribe(Handler handler) const {
    auto entry = std::make_shared<typename Subscription::Entry>();
    entry->handler = std::move(handler);
    entries_.push_back(entry);
    return Subscription(entry);
  }

 private:
  T value_{};
  mutable std::vector<std::shared_ptr<typename Subscription::Entry>> entries_;
};

}  // namespace quorvel
