#include "pairing/CredentialWorker.h"

#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tavrin {

// What the store thread and the owner share. The owner clears `context`
// before it goes, so a late answer finds no one to deliver to.
struct CredentialWorker::Shared {
  std::unique_ptr<MacCredentialStore> store;
  std::mutex mutex;
  QObject* context = nullptr;
};

CredentialWorker::CredentialWorker(std::unique_ptr<MacCredentialStore> store, QObject& context)
    : shared_(std::make_shared<Shared>()), thread_(new QThread), runner_(new QObject) {
  shared_->store = std::move(store);
  shared_->context = &context;
  thread_->setObjectName(QStringLiteral("credential store"));
  runner_->moveToThread(thread_);
  QObject::connect(thread_, &QThread::finished, runner_, &QObject::deleteLater);
  thread_->start();
}

CredentialWorker::~CredentialWorker() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->context = nullptr;
  }
  // Operations not started yet are dropped; the one running may finish.
  thread_->quit();
  if (thread_->wait(QDeadlineTimer(stopBound))) {
    delete thread_;
    return;
  }
  // A store stuck in a D-Bus call must not hold up quitting. The thread and
  // the store stay allocated, and listed, until the process ends.
  std::fputs("tavrin: the credential store did not answer in time; leaving it\n", stderr);
  static auto* const abandoned = new std::vector<QThread*>;
  static std::mutex abandonedMutex;
  const std::lock_guard lock(abandonedMutex);
  abandoned->push_back(thread_);
}

template <class Result>
void CredentialWorker::run(std::function<Result(MacCredentialStore&)> work, std::function<void(Result)> then) {
  ++pending_;
  auto deliver = [this, then = std::move(then)](Result result) {
    --pending_;
    then(std::move(result));
  };
  QMetaObject::invokeMethod(
      runner_,
      [shared = shared_, work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = work(*shared->store);
        const std::lock_guard lock(shared->mutex);
        if (shared->context) {
          QMetaObject::invokeMethod(
              shared->context,
              [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); },
              Qt::QueuedConnection);
        }
      },
      Qt::QueuedConnection);
}

void CredentialWorker::load(std::function<void(Loaded)> then) {
  run<Loaded>([](MacCredentialStore& store) { return store.load(); }, std::move(then));
}

void CredentialWorker::save(const PairingCredential& credential, std::function<void(Written)> then) {
  run<Written>([credential](MacCredentialStore& store) { return store.save(credential); }, std::move(then));
}

void CredentialWorker::remove(std::function<void(Written)> then) {
  run<Written>([](MacCredentialStore& store) { return store.remove(); }, std::move(then));
}

}  // namespace tavrin
