#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// Every message the bus routes, as a monitor (BecomeMonitor) sees it: to
// check on the wire that each call got exactly the replies it should. Its
// connection is GDBus's, on GDBus's own thread.
class BusMonitor {
 public:
  enum class Kind { call, reply, error, signal, other };
  struct Message {
    Kind type = Kind::other;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;
    bool noReplyExpected = false;
    std::string sender;
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::string errorName;
  };

  explicit BusMonitor(const std::string& address);
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  std::vector<Message> messages() const;
  // The replies (returns and errors) the bus routed for this call.
  std::vector<Message> repliesTo(const Message& call) const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tavrin::test
