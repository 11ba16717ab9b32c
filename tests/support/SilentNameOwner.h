#pragma once

#include <string>

struct DBusConnection;

namespace tavrin::test {

// A client that owns a well-known name on a bus and never reads a message:
// every call to the name waits until the caller's own timeout, as with a
// service that hangs. Drops the name (and its connection) when destroyed.
class SilentNameOwner {
 public:
  // Throws std::runtime_error when the name cannot be had.
  SilentNameOwner(const std::string& busAddress, const std::string& name);
  ~SilentNameOwner();
  SilentNameOwner(const SilentNameOwner&) = delete;
  SilentNameOwner& operator=(const SilentNameOwner&) = delete;

 private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace tavrin::test
