#include "pointerservice/PointerService.h"

#include "output/EmergencyStopMonitor.h"
#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/ServiceKeyMonitor.h"
#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/FakeKeyMonitor.h"
#include "pointerservice/FakeLogind.h"
#include "pointerservice/FakePolkit.h"
#include "support/EventLoop.h"
#include "support/ObjectThread.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Refusal = PointerServiceClient::Refusal;
using test::FakePolkit;

// The devices the service made, each a pipe whose far end the test reads:
// what reaches it is what the kernel's device would be given.
class MadeDevices {
 public:
  // Closes the read ends only; each write end went into the UinputDevice handed out.
  ~MadeDevices() {
    for (const int fd : readers_) ::close(fd);
  }
  // The returned maker keeps a pointer to this object and runs on the service's thread, so
  // MadeDevices has to outlive the service and the list needs its lock.
  PointerService::DeviceMaker maker() {
    return [this](UinputDevice::Kind, Rect) {
      std::array<int, 2> pipe{-1, -1};
      // Without a pipe the service gets an empty device, and nothing is counted.
      if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return UinputDevice();
      const std::lock_guard lock(mutex_);
      readers_.push_back(pipe[0]);
      return UinputDevice(pipe[1]);
    };
  }
  std::size_t count() {
    const std::lock_guard lock(mutex_);
    // Counts devices ever made. One closed since still counts, so 0 proves that none was made even
    // for a moment.
    return readers_.size();
  }
  // The descriptor stays owned by this class. An index with no device throws instead of giving a
  // wrong descriptor.
  int reader(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return readers_.at(index);
  }

 private:
  std::mutex mutex_;
  std::vector<int> readers_;
};

// The service, started on its own thread: the client's calls block.
struct StartedService {
  // The service takes ownership of the key monitor; the raw pointer is kept so that a test can
  // press keys. keys has to be declared before service, because members are set up in that order
  // and service's initializer reads it.
  StartedService(const QDBusConnection& bus, const std::string& uinput, PointerService::Limits limits,
                 PointerService::DeviceMaker maker)
      : keys(new test::FakeKeyMonitor),
        service(bus, uinput, 60s, limits, std::move(maker), std::unique_ptr<GlobalKeyMonitor>(keys)) {
    started = service.start();
  }
  test::FakeKeyMonitor* keys;  // the service's own
  PointerService service;
  bool started = false;
};

// Every line the service logs, from whichever thread.
class CapturedLog {
 public:
  CapturedLog() {
    // Qt takes a plain function as handler, so the lambda can capture nothing and finds the object
    // through this static. It is set before the handler is installed, as a line may come at once.
    // Only one CapturedLog can be in use at a time.
    current = this;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      const std::lock_guard lock(current->mutex_);
      current->lines_.push_back(text);
    });
  }
  ~CapturedLog() {
    // The old handler returns first; with the steps swapped, a line logged in between would go
    // through a null pointer.
    qInstallMessageHandler(previous_);
    current = nullptr;
  }
  std::size_t containing(const QString& text) {
    const std::lock_guard lock(mutex_);
    return std::size_t(std::ranges::count_if(lines_, [&](const QString& line) { return line.contains(text); }));
  }

 private:
  static inline CapturedLog* current = nullptr;
  QtMessageHandler previous_ = nullptr;
  std::mutex mutex_;
  std::vector<QString> lines_;
};

// The real service and client on a private bus; polkit and logind are
// stand-ins, or absent. By default this process is in logind's active
// session 2. The devices are pipes (MadeDevices); the kernel's are the VM's.
class PointerServiceTests : public ::testing::Test {
 protected:
  // Each connection has a unique bus name of its own, so the service sees the caller, polkit and
  // logind as separate peers although they share a process.
  PointerServiceTests()
      : bus(directory.path() / "bus"),
        serviceBus(connect("service")),
        polkitBus(connect("polkit")),
        logindBus(connect("logind")),
        callerBus(connect("caller")),
        client(callerBus) {}
  ~PointerServiceTests() override {
    polkit.reset();
    logind.reset();
    service.reset();
    // Connection names are global to the process, and connectToBus() returns an existing
    // connection for a known name. A name left out here would give the next test a connection to
    // this test's dead bus, so a new name used in a test belongs in this list.
    for (const char* name : {"caller", "caller-1", "caller-2", "caller-3", "logind", "polkit", "service"}) {
      QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
  }

  QDBusConnection connect(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QString::fromLatin1(name));
  }
  // polkit and logind are on the bus before the service starts. A failed assertion in here ends
  // this helper but not the calling test, which goes on.
  void start(bool withPolkit, bool withLogind = true, PointerService::Limits limits = {}) {
    if (withPolkit) polkit.emplace(polkitBus);
    if (withLogind) {
      logind.emplace(logindBus);
      (*logind)->addSession("2", ::getuid(), true);
      (*logind)->addSession("3", ::getuid(), true);
      (*logind)->placeProcess(uint(::getpid()), "2");
    }
    // Nothing creates the no-uinput path, so whatever the service tries there fails. With
    // realUinput an empty maker is passed, and opening a device fails as well; that flag has to be
    // set before start().
    service.emplace(serviceBus, (directory.path() / "no-uinput").string(), limits,
                    realUinput ? PointerService::DeviceMaker() : made.maker());
    ASSERT_TRUE((*service)->started);
  }
  // Builds the call by hand, so a test can send arguments or read raw errors without the client in
  // between.
  static QDBusMessage serviceCall(const char* method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(pointerservice::busName),
                                                  QString::fromLatin1(pointerservice::objectPath),
                                                  QString::fromLatin1(pointerservice::interfaceName),
                                                  QString::fromLatin1(method));
    message.setArguments(arguments);
    return message;
  }
  QDBusMessage rawOpen(const QVariantList& arguments) {
    return callerBus.call(serviceCall(pointerservice::openMethod, arguments), QDBus::Block, 5000);
  }

  // The client's check, waited for as the receiver's event loop would.
  PointerServiceClient::Answer checked() {
    std::optional<PointerServiceClient::Answer> answer;
    client.check([&](PointerServiceClient::Answer given) { answer = std::move(given); });
    if (!test::runEventLoopUntil([&] { return answer.has_value(); }, 10s)) {
      // A timeout becomes a refusal of kind failed, so the test's check of the kind reports it
      // with this text.
      return std::unexpected(Refusal{Refusal::Kind::failed, "no answer within 10 s"});
    }
    return *answer;
  }

  // The watch's socket, or the error's name.
  std::expected<int, QString> watchEscape(const QDBusConnection& caller) {
    const QDBusMessage reply = caller.call(serviceCall(pointerservice::watchEscapeMethod), QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::unexpected(reply.errorName());
    // The descriptor in the reply is closed along with the reply, so the test takes a duplicate,
    // which it has to close itself.
    const int fd = ::fcntl(reply.arguments().value(0).value<QDBusUnixFileDescriptor>().fileDescriptor(),
                           F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
  }
  void press(GlobalKeyMonitor::Key key) { (*service)->keys->press(key); }

  // Waits until polkit has recorded that many questions. A test uses it to act at the moment a
  // request is known to have passed the session check.
  bool polkitAsked(std::size_t count) {
    return test::runEventLoopUntil([&] { return (*polkit)->questions().size() >= count; }, 5s);
  }

  // The order of the members matters, as they are destroyed from the last to the first: the bus
  // lives in the directory, the connections on the bus, and made has to be there for as long as
  // the service may call its maker.
  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection serviceBus;
  QDBusConnection polkitBus;
  QDBusConnection logindBus;
  QDBusConnection callerBus;
  std::optional<test::ObjectThread<FakePolkit>> polkit;
  std::optional<test::ObjectThread<test::FakeLogind>> logind;
  MadeDevices made;
  bool realUinput = false;  // the service's own devices, through a path with no uinput
  std::optional<test::ObjectThread<StartedService>> service;
  PointerServiceClient client;
};

// The session check would pass here, so the refusal comes from polkit's absence: no answer counts
// as a no, for Check and for opening alike.
TEST_F(PointerServiceTests, withoutPolkit_everyCallIsRefused) {
  start(false);
  const auto check = checked();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, Refusal::Kind::notAuthorized) << check.error().detail;
  const auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::notAuthorized) << device.error().detail;
}

TEST_F(PointerServiceTests, polkitSaysNo_refusedAndAskedAboutTheCallerWithoutInteraction) {
  start(true);
  const auto device = client.open(UinputDevice::Kind::absolute, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::notAuthorized) << device.error().detail;
  const auto questions = (*polkit)->questions();
  // Exactly one question: opening a device does not send a Check ahead of it.
  ASSERT_EQ(questions.size(), 1U);
  EXPECT_EQ(questions[0].subjectKind, QStringLiteral("system-bus-name"));
  // The subject is the unique name the bus gave the connection, which a caller cannot choose.
  EXPECT_EQ(questions[0].subjectName, callerBus.baseService());
  EXPECT_EQ(questions[0].action, QString::fromLatin1(pointerservice::actionId));
  EXPECT_EQ(questions[0].flags, 0U) << "never asks the user for a password";
}

TEST_F(PointerServiceTests, allowedCaller_getsAsFarAsTheDevice) {
  realUinput = true;
  start(true);
  (*polkit)->allow(callerBus.baseService());
  const auto check = checked();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, Refusal::Kind::noUinput) << check.error().detail;
  const auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::noUinput) << device.error().detail;
  // One question for Check and one for opening: an earlier yes is not reused.
  EXPECT_EQ((*polkit)->questions().size(), 2U);
}

TEST_F(PointerServiceTests, badArguments_refusedBeforePolkitIsAsked) {
  start(true);
  (*polkit)->allow(callerBus.baseService());
  // Kind, x, y, width, height. The limits are tried one step past the edge, and each row has a
  // single bad value, so that value must be the cause of the refusal.
  const std::vector<std::pair<const char*, QVariantList>> cases{
      {"unknown kind", {2U, 0, 0, 1280, 800}},
      {"empty width", {0U, 0, 0, 0, 800}},
      {"negative height", {1U, 0, 0, 1280, -1}},
      {"too wide", {1U, 0, 0, PointerService::maxSpan + 1, 800}},
      {"too far", {1U, -(PointerService::maxOrigin + 1), 0, 1280, 800}},
      {"too far right", {1U, PointerService::maxOrigin + 1, 0, 1280, 800}},
      // Its absolute value is itself: it must not pass for a small one.
      {"x INT_MIN", {0U, INT_MIN, 0, 1280, 800}},
      {"y INT_MIN", {1U, 0, INT_MIN, 1280, 800}},
  };
  for (const auto& [name, arguments] : cases) {
    SCOPED_TRACE(name);
    const QDBusMessage reply = rawOpen(arguments);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  }
  // The caller is on polkit's list, so no refusal above can have been polkit's.
  EXPECT_TRUE((*polkit)->questions().empty());
}

TEST_F(PointerServiceTests, callerInNoSession_isRefusedBeforePolkitIsAsked) {
  struct Case {
    const char* name;
    bool logindRuns;
  };
  // The service must treat a silent logind like one that does not know the caller: both give the
  // same refusal.
  for (const Case& c : {Case{"logind does not answer", false}, Case{"logind knows no session of the caller", true}}) {
    SCOPED_TRACE(c.name);
    start(true, c.logindRuns);
    (*polkit)->allow(callerBus.baseService());
    if (c.logindRuns) (*logind)->forgetProcess(uint(::getpid()));
    const auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().kind, Refusal::Kind::notAuthorized) << device.error().detail;
    EXPECT_EQ(made.count(), 0U);
    EXPECT_TRUE((*polkit)->questions().empty());
    service.reset();
    logind.reset();
    polkit.reset();
  }
}

TEST_F(PointerServiceTests, sessionSwitchedAwayWhilePolkitThinks_getsNoDevice) {
  start(true);
  (*polkit)->allow(callerBus.baseService());
  (*polkit)->hold();
  // Asynchronous, because the test has to act while the request is still under way.
  QDBusPendingCall pending = callerBus.asyncCall(serviceCall(pointerservice::openMethod, {0U, 0, 0, 1280, 800}), 5000);
  // Once polkit was asked, the first look at the session is over, and session 2 was active then.
  // The switch that follows is noticed only if the service looks again after polkit's yes.
  ASSERT_TRUE(polkitAsked(1));
  (*logind)->setActive("2", false);  // the user at the seat switches away
  EXPECT_EQ((*polkit)->release(), 1U);
  pending.waitForFinished();
  EXPECT_TRUE(pending.isError());
  EXPECT_EQ(pending.error().name(), QString::fromLatin1(pointerservice::notAuthorizedError)) << pending.error().message().toStdString();
  EXPECT_EQ(made.count(), 0U);
  // Back at the seat, the next call gets its device.
  (*logind)->setActive("2", true);
  // The refusal was for that moment and is not remembered against the caller.
  EXPECT_TRUE(client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800}));
  EXPECT_EQ(made.count(), 1U);
}

TEST_F(PointerServiceTests, callsInFlight_cappedPerUserAndOverall) {
  struct Case {
    const char* name;
    PointerService::Limits limits;
  };
  constexpr std::size_t sent = 5;
  // In each round one limit is 2 and the other 64, far above the five calls sent, so only the
  // limit under test can refuse.
  for (const Case& c : {Case{"per user", {.pendingPerUser = 2, .pending = 64}},
                        Case{"overall", {.pendingPerUser = 64, .pending = 2}}}) {
    SCOPED_TRACE(c.name);
    start(true, true, c.limits);
    (*polkit)->allow(callerBus.baseService());
    (*polkit)->hold();
    std::vector<QDBusPendingCall> calls;
    // Calls from one connection arrive in the order sent: the first two take the places and the
    // other three find them taken.
    for (std::size_t i = 0; i < sent; ++i) calls.push_back(callerBus.asyncCall(serviceCall(pointerservice::checkMethod)));
    // The ones over the limit are answered at once, polkit never asked.
    for (std::size_t i = 2; i < sent; ++i) {
      // These finish while polkit still holds the first two, so the refusal does not wait for a
      // place to come free.
      calls[i].waitForFinished();
      EXPECT_TRUE(calls[i].isError()) << i;
      EXPECT_EQ(calls[i].error().name(), QString::fromLatin1(pointerservice::failedError)) << i;
    }
    EXPECT_TRUE(polkitAsked(2));
    EXPECT_EQ((*polkit)->release(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
      calls[i].waitForFinished();
      // Past polkit, Check fails on the missing path although the maker could make pipes: Check
      // goes by the path and not by the maker.
      EXPECT_EQ(calls[i].error().name(), QString::fromLatin1(pointerservice::noUinputError)) << i;
    }
    EXPECT_EQ((*polkit)->questions().size(), 2U);
    // Answered, they no longer count.
    const QDBusMessage again = callerBus.call(serviceCall(pointerservice::checkMethod), QDBus::Block, 5000);
    // Had the two answered calls kept their places, this would be failedError again.
    EXPECT_EQ(again.errorName(), QString::fromLatin1(pointerservice::noUinputError));
    service.reset();
    logind.reset();
    polkit.reset();
  }
}

TEST_F(PointerServiceTests, refusals_areLoggedAtABoundedRate) {
  // Installed before the service starts, and as a local it is gone before the fixture stops the
  // service.
  CapturedLog log;
  start(true);
  constexpr int calls = 100;
  for (int i = 0; i < calls; ++i) {
    const QDBusMessage reply = callerBus.call(serviceCall(pointerservice::checkMethod), QDBus::Block, 5000);
    ASSERT_EQ(reply.errorName(), QString::fromLatin1(pointerservice::notAuthorizedError)) << i;
  }
  const std::size_t lines = log.containing(QStringLiteral("refused Check"));
  EXPECT_GE(lines, 1U) << "the first refusals are logged";
  // One line per refusal would give 100. The bound leaves room for a slow run, in which more lines
  // are allowed as time passes.
  EXPECT_LE(lines, 20U);
}

TEST_F(PointerServiceTests, devices_cappedPerSession) {
  start(true);
  std::vector<std::unique_ptr<PointerServiceClient>> callers;
  // Keeps the devices open, so that their places stay taken while the next caller tries.
  std::vector<UinputDevice> devices;
  // Connects a new caller, has polkit allow it, and tries one device of each kind; the result says
  // which of the two were opened.
  auto openBoth = [&](const char* name) {
    const QDBusConnection connection = connect(name);
    (*polkit)->allow(connection.baseService());
    callers.push_back(std::make_unique<PointerServiceClient>(connection));
    std::vector<bool> opened;
    for (const auto kind : {UinputDevice::Kind::relative, UinputDevice::Kind::absolute}) {
      auto device = callers.back()->open(kind, {0, 0, 1280, 800});
      opened.push_back(device.has_value());
      if (device) devices.push_back(std::move(*device));
    }
    return opened;
  };
  EXPECT_EQ(openBoth("caller-1"), (std::vector<bool>{true, true}));
  EXPECT_EQ(openBoth("caller-2"), (std::vector<bool>{true, true}));
  // Two callers with two devices each fill the session. The third has a connection of its own and
  // polkit's yes, so neither of these can be the reason for its refusal.
  EXPECT_EQ(openBoth("caller-3"), (std::vector<bool>{false, false})) << "session 2 holds four";
  EXPECT_EQ(made.count(), 4U);
  // The cap is the session's, not everyone's: another session is served.
  (*logind)->placeProcess(uint(::getpid()), "3");
  // The caller just refused now succeeds, as its session is looked up anew for each call.
  auto other = callers.back()->open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  EXPECT_TRUE(other);
  EXPECT_EQ(made.count(), 5U);
}

TEST_F(PointerServiceTests, absoluteValues_areClampedToTheDevicesRange) {
  start(true);
  (*polkit)->allow(callerBus.baseService());
  // The range is origin to origin + size - 1: x from -100 to 899 and y from 50 to 549.
  auto device = client.open(UinputDevice::Kind::absolute, {-100, 50, 1000, 500});
  ASSERT_TRUE(device) << device.error().detail;
  const std::vector<std::pair<int, int>> sentPoints{{5000000, 60}, {INT_MIN, INT_MAX}, {-100, 549}, {899, 50}};
  for (const auto& [x, y] : sentPoints) {
    const std::array events{inputEvent(EV_ABS, ABS_X, x), inputEvent(EV_ABS, ABS_Y, y)};
    ASSERT_TRUE(device->writeFrame(events));
  }
  std::vector<std::pair<int, int>> received;
  // An x waits here until its y arrives, which makes a pair of the two events of a frame.
  std::optional<int> x;
  test::runEventLoopUntil(
      [&] {
        input_event event{};
        while (::read(made.reader(0), &event, sizeof(event)) == ssize_t(sizeof(event))) {
          if (event.type == EV_ABS && event.code == ABS_X) x = event.value;
          if (event.type == EV_ABS && event.code == ABS_Y && x) received.emplace_back(*x, event.value);
        }
        return received.size() >= sentPoints.size();
      },
      5s);
  // The second and third points both end as -100, 549 and both are expected: a pipe passes on
  // repeated values.
  const std::vector<std::pair<int, int>> wanted{{899, 60}, {-100, 549}, {-100, 549}, {899, 50}};
  EXPECT_EQ(received, wanted);
}

// What a watch's socket holds now, as text; "(end)" once the service closed it.
std::string notices(int fd) {
  std::string read;
  std::array<char, 512> buffer{};
  while (true) {
    const ssize_t length = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (length == 0) return read + "(end)";
    if (length < 0) return read;
    // A byte other than the notice shows as a question mark, so a stray byte fails the comparison
    // instead of being lost.
    for (ssize_t i = 0; i < length; ++i) read += buffer[i] == pointerservice::escapeNotice ? "E" : "?";
  }
}

TEST_F(PointerServiceTests, escapeWatch_getsOneNoticePerEscapePressAndNothingForOtherKeys) {
  using Key = GlobalKeyMonitor::Key;
  struct Case {
    const char* name;
    std::vector<Key> presses;
    std::string told;
  };
  // Enough presses that even an occasional notice for another key would show.
  const std::vector<Key> burst(200, Key::other);
  std::vector<Key> burstThenEscape = burst;
  burstThenEscape.push_back(Key::escape);
  const std::vector<Case> cases{
      {"Escape", {Key::escape}, "E"},
      {"a burst of other keys", burst, ""},
      {"a burst, then Escape", burstThenEscape, "E"},
      {"Escape twice, keys between", {Key::escape, Key::other, Key::other, Key::escape}, "EE"},
  };
  start(true);
  (*polkit)->allow(callerBus.baseService());
  const auto watch = watchEscape(callerBus);
  ASSERT_TRUE(watch) << watch.error().toStdString();
  EXPECT_EQ((*service)->keys->monitors, 1) << "the keyboards are read while someone watches";
  // All rows share one watch. notices() empties the socket, so each row starts with nothing left
  // from the last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Key key : c.presses) press(key);
    // Each press was handled before press() returned: all that was sent is there.
    EXPECT_EQ(notices(*watch), c.told);
  }
  ::close(*watch);
  // Closing the socket is all a watcher does to leave; the service has to notice it by itself,
  // hence the wait.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return (*service)->keys->monitors == 0; }, 5s))
      << "the last watch gone, the keyboards are let go";
}

TEST_F(PointerServiceTests, escapeWatch_refusedAsAnOpenIs_andWithoutAKeyboard) {
  struct Case {
    const char* name;
    bool allowed;
    bool inSession;
    bool keyboard;
    const char* error;
  };
  // Each row breaks one condition and keeps the others, so the error can be put down to it. A
  // missing keyboard has an error of its own, apart from a missing permission.
  for (const Case& c : {Case{"polkit says no", false, true, true, pointerservice::notAuthorizedError},
                        Case{"in no session", true, false, true, pointerservice::notAuthorizedError},
                        Case{"no keyboard to read", true, true, false, pointerservice::noKeyboardError}}) {
    SCOPED_TRACE(c.name);
    start(true);
    (*service)->keys->readable = c.keyboard;
    if (c.allowed) (*polkit)->allow(callerBus.baseService());
    if (!c.inSession) (*logind)->forgetProcess(uint(::getpid()));
    const auto watch = watchEscape(callerBus);
    EXPECT_FALSE(watch);
    // Reading error() when a watch was in fact given is undefined, and EXPECT_FALSE does not stop
    // the test.
    if (!watch) {
      EXPECT_EQ(watch.error(), QString::fromLatin1(c.error));
    }
    // A refused watch must not leave the keyboards being read.
    EXPECT_EQ((*service)->keys->monitors, 0);
    service.reset();
    logind.reset();
    polkit.reset();
  }
}

// Two receivers of one user, in sessions 2 and 3: the one whose session is
// not active at the press is told nothing, even before logind's signal of
// the switch has come; the signal ends its watch.
TEST_F(PointerServiceTests, escapeWatch_tellsAnInactiveSessionNothing_andEndsWithIt) {
  start(true);
  const QDBusConnection other = connect("caller-1");
  (*polkit)->allow(callerBus.baseService());
  (*polkit)->allow(other.baseService());
  const auto active = watchEscape(callerBus);
  (*logind)->placeProcess(uint(::getpid()), "3");
  // The process counts as in session 3 by now, while the first watch was opened from session 2.
  // That one keeps its session, as the notices below show.
  const auto switched = watchEscape(other);
  ASSERT_TRUE(active && switched);
  (*logind)->setActive("3", false, false);
  press(GlobalKeyMonitor::Key::escape);
  EXPECT_EQ(notices(*active), "E");
  // The service still believes session 3 active if it goes by signals alone, so it has to ask
  // logind at the time of the press.
  EXPECT_EQ(notices(*switched), "");
  (*logind)->setActive("3", false);
  EXPECT_TRUE(test::runEventLoopUntil(
      [&] {
        pollfd state{*switched, POLLIN, 0};
        // poll() reports POLLHUP without being asked for it. Polling leaves the socket's content
        // alone, so notices() can still read what is there.
        return ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
      },
      5s));
  // Nothing stands before the end, so the earlier Escape was not delivered late either.
  EXPECT_EQ(notices(*switched), "(end)");
  press(GlobalKeyMonitor::Key::escape);
  EXPECT_EQ(notices(*active), "E") << "the other watch carries on";
  ::close(*active);
  ::close(*switched);
}

// The receiver's side: the real stop monitor on the service's notices.
TEST_F(PointerServiceTests, serviceKeyMonitor_escapeStopsOnce_andTheWatchFollowsTheSession) {
  using Key = GlobalKeyMonitor::Key;
  start(true);
  (*polkit)->allow(callerBus.baseService());
  // Asked again after a refusal only when logind says a session came back,
  // within the test's time.
  ServiceKeyMonitor keys(callerBus, 60s, 60s);
  int refused = 0;
  QObject::connect(&keys, &GlobalKeyMonitor::sourceRefused, [&] { ++refused; });
  EmergencyStopMonitor stop(keys);
  int stops = 0;
  stop.start([&] { ++stops; });
  std::vector<Key> seen;
  // A second listener on the same source. It records each key that arrives, while the stop monitor
  // reacts to the first Escape alone.
  ASSERT_TRUE(keys.addMonitor([&](Key key) { seen.push_back(key); }));
  ASSERT_TRUE(stop.isMonitoring());
  ASSERT_TRUE(test::runEventLoopUntil([&] { return keys.isListening(); }, 5s));

  for (int i = 0; i < 50; ++i) press(Key::other);
  press(Key::escape);
  press(Key::escape);
  // The two Escapes were pressed last, so any of the 50 other keys passed on would already stand
  // ahead of them in the list.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return seen.size() >= 2; }, 5s));
  EXPECT_EQ(seen, (std::vector<Key>{Key::escape, Key::escape})) << "no other key reaches the receiver";
  EXPECT_EQ(stops, 1) << "one stop, until control is armed again";

  // Switched away: the watch ends, asking again is refused; back at the
  // seat it comes back at once, and Escape stops again.
  (*logind)->setActive("2", false);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !keys.isListening() && refused >= 1; }, 5s));
  (*logind)->setActive("2", true);
  // The monitor retries after 60 s, far longer than this wait, so only logind's signal can have
  // brought the watch back.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return keys.isListening(); }, 5s));
  // Arms the stop monitor again; the second Escape above showed that it stays silent until then.
  stop.didStop = false;
  press(Key::escape);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return stops == 2; }, 5s));
}

TEST_F(PointerServiceTests, serviceKeyMonitor_withoutTheServiceOrRefused_isNoSource) {
  {
    ServiceKeyMonitor keys(callerBus);
    // With no service there is no token, so the caller learns at once that this source is of no
    // use. The inner scope ends this monitor before the service starts.
    EXPECT_FALSE(keys.addMonitor([](GlobalKeyMonitor::Key) {})) << "no service on the bus";
  }
  start(true);  // polkit says no
  ServiceKeyMonitor keys(callerBus, 10ms, 40ms);
  int refused = 0;
  QObject::connect(&keys, &GlobalKeyMonitor::sourceRefused, [&] { ++refused; });
  const auto token = keys.addMonitor([](GlobalKeyMonitor::Key) {});
  // A token is given although polkit will say no: the refusal comes later, through sourceRefused.
  ASSERT_TRUE(token);
  // Asked again later, at a growing interval, and refused each time.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return refused >= 3; }, 5s));
  EXPECT_FALSE(keys.isListening());
  keys.removeMonitor(*token);
  const int asked = int((*polkit)->questions().size());
  // At least three refusals were counted, and polkit was asked for each: the monitor really asks
  // again and does not repeat an old answer.
  EXPECT_GE(asked, 3);
}

}  // namespace
}  // namespace tavrin
