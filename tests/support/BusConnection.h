#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tavrin::test {

// A private GDBus connection to one bus address, for the test's own calls
// to the bus daemon and the Secret Service. Throws std::runtime_error on any
// failed call.
class BusConnection {
 public:
  explicit BusConnection(const std::string& address);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // The reply body; the caller unrefs it. `parameters` is consumed if floating.
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* replyType);

  bool nameHasOwner(const std::string& name);

  // For a service of the test's own: objects registered on it are served in
  // the main context that is the thread's default when they are registered.
  GDBusConnection* connection() const { return connection_; }

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace tavrin::test
