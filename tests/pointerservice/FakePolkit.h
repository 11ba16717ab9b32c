/*
 * Stands in for polkit on a test bus, answering authorization calls from a list the test fills. A
 * call arrives in handleMessage(), is recorded as a Question, checked against the allowed names
 * and answered with a PolkitResult. The test calls allow() and questions() from its own thread
 * while calls arrive on another, so both lists sit behind one mutex. allow() has to come before
 * the call it is meant for: a name not yet listed gets a no.
 */
#pragma once

// polkit's Authority as the pointer service uses it, on a test's own bus:
// CheckAuthorization((sa{sv}) subject, s action, a{ss}, u flags, s) ->
// (bba{ss}), allowing the bus names it was told to and recording each
// question. Runs on a thread of its own (test::ObjectThread).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tavrin::test {

// (bba{ss}): authorized, a challenge, details.
struct PolkitResult {
  bool authorized = false;
  bool challenge = false;
  QMap<QString, QString> details;
};

// The field order here is the wire order, and operator>> has to read in the same one. The begin
// and end calls make one struct of the three values.
inline QDBusArgument& operator<<(QDBusArgument& argument, const PolkitResult& result) {
  argument.beginStructure();
  argument << result.authorized << result.challenge << result.details;
  argument.endStructure();
  return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitResult& result) {
  argument.beginStructure();
  argument >> result.authorized >> result.challenge >> result.details;
  argument.endStructure();
  return argument;
}

}  // namespace tavrin::test

// Specialises a Qt template, which has to happen outside the namespace; hence the namespace is
// closed and opened again.
Q_DECLARE_METATYPE(tavrin::test::PolkitResult)

namespace tavrin::test {

class FakePolkit final : public QDBusVirtualObject {
 public:
  struct Question {
    QString subjectKind;
    QString subjectName;
    QString action;
    uint flags = 0;
  };

  explicit FakePolkit(QDBusConnection bus) {
    qDBusRegisterMetaType<PolkitResult>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The object is registered before the name, so whoever sees the name appear also finds the
    // object.
    bus.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), this);
    bus.registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
  }

  void allow(const QString& busName) {
    const std::lock_guard lock(mutex_);
    allowed_.insert(busName);
  }
  std::vector<Question> questions() {
    const std::lock_guard lock(mutex_);
    return questions_;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5) {
      return false;
    }
    const auto subject = message.arguments().at(0).value<QDBusArgument>();
    Question question;
    QVariantMap details;
    subject.beginStructure();
    subject >> question.subjectKind >> details;
    subject.endStructure();
    question.subjectName = details.value(QStringLiteral("name")).toString();
    question.action = message.arguments().at(1).toString();
    question.flags = message.arguments().at(3).toUInt();
    const std::lock_guard lock(mutex_);
    questions_.push_back(question);
    // Both parts must match: an allowed name under another subject kind still gets a no. The
    // question is recorded either way.
    const bool yes = question.subjectKind == QLatin1String("system-bus-name") && allowed_.contains(question.subjectName);
    return connection.send(message.createReply(QVariant::fromValue(PolkitResult{yes, false, {}})));
  }

 private:
  std::mutex mutex_;
  std::set<QString> allowed_;
  std::vector<Question> questions_;
};

}  // namespace tavrin::test
