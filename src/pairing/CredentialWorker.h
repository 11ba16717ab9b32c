#pragma once

#include "protocol/MacCredentialStore.h"

#include <QObject>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tavrin {

// Runs the credential store on a thread of its own, one operation at a
// time in the order asked, so a Secret Service that is slow or hangs never
// stalls Bluetooth handling or quitting. Each answer comes back on the
// context's thread, through its event loop, also in the order asked.
class CredentialWorker {
 public:
  using Loaded = std::expected<std::optional<PairingCredential>, MacKeychainError>;
  using Written = std::expected<void, MacKeychainError>;
  // How long destruction waits for an operation in progress. Past it the
  // thread is left to end with the process; its answer is dropped.
  static constexpr std::chrono::milliseconds stopBound{500};

  // Answers are delivered to `context` (which must outlive the worker)
  // while the worker lives.
  CredentialWorker(std::unique_ptr<MacCredentialStore> store, QObject& context);
  ~CredentialWorker();
  CredentialWorker(const CredentialWorker&) = delete;
  CredentialWorker& operator=(const CredentialWorker&) = delete;

  void load(std::function<void(Loaded)> then);
  void save(const PairingCredential& credential, std::function<void(Written)> then);
  void remove(std::function<void(Written)> then);

  // Operations asked whose answer has not been delivered yet.
  int pending() const { return pending_; }

 private:
  struct Shared;
  template <class Result>
  void run(std::function<Result(MacCredentialStore&)> work, std::function<void(Result)> then);

  std::shared_ptr<Shared> shared_;
  QThread* thread_;
  QObject* runner_;
  int pending_ = 0;
};

}  // namespace tavrin
