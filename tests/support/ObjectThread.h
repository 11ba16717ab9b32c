#pragma once

// An object made, run and removed on a thread of its own, for a stand-in
// service that a blocking call in the test's thread must still reach.
#include <QObject>
#include <QThread>

#include <memory>

namespace tavrin::test {

template <class T>
class ObjectThread {
 public:
  template <class... Arguments>
  explicit ObjectThread(Arguments... arguments) {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_, [&] { object_ = std::make_unique<T>(arguments...); }, Qt::BlockingQueuedConnection);
  }
  ~ObjectThread() {
    QMetaObject::invokeMethod(&context_, [this] { object_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  ObjectThread(const ObjectThread&) = delete;
  ObjectThread& operator=(const ObjectThread&) = delete;

  T* operator->() const { return object_.get(); }
  T& operator*() const { return *object_; }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<T> object_;
};

}  // namespace tavrin::test
