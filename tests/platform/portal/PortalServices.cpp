#include "platform/portal/PortalServices.h"

#include "platform/portal/PortalStandInLayout.h"
#include "support/BusConnection.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavrin::test {

namespace {

using namespace std::chrono_literals;

constexpr auto frontEndProgram = "/usr/libexec/xdg-desktop-portal";
constexpr auto permissionStoreProgram = "/usr/libexec/xdg-permission-store";

// Polls every 5 ms for up to 10 s, but gives up at once if owner has exited, so a service that
// dies at startup fails quickly instead of using up the whole wait.
void waitForName(const std::string& address, const std::string& name, ChildProcess& owner) {
  BusConnection connection(address);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!connection.nameHasOwner(name)) {
    if (!owner.running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(name + " did not appear on the bus");
    }
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

PortalServices::PortalServices() : PortalServices(std::nullopt) {}

PortalServices::PortalServices(std::optional<uid_t> frontEndUser, PermissionStore store) {
  if (!std::filesystem::exists(frontEndProgram)) {
    throw std::runtime_error(std::string(frontEndProgram) + " is not installed (package xdg-desktop-portal)");
  }
  if (frontEndUser) {
    using std::filesystem::perms;
    // Another user must be able to enter this folder to reach what the front-end needs in it. The
    // bits are added, so the owner's own access stays.
    std::filesystem::permissions(directory_.path(), perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
  }
  bus_ = std::make_unique<PrivateSessionBus>(directory_.path() / "bus", frontEndUser.has_value());
  const auto portals = directory_.path() / "portals";
  std::filesystem::create_directories(portals);
  // UseIn matches the XDG_CURRENT_DESKTOP given to the front-end below, which is how it picks this
  // backend. The temporary stream closes at the end of the statement, so the file is complete
  // before the front-end starts.
  std::ofstream(portals / "tavrin.portal") << "[portal]\nDBusName=" << standInBusName
                                           << "\nInterfaces=org.freedesktop.impl.portal.RemoteDesktop;"
                                              "org.freedesktop.impl.portal.ScreenCast;\nUseIn=tavrin\n";

  if (store == PermissionStore::running) {
    // The front-end looks the store up once, when it starts.
    ChildProcess::Options options;
    options.arguments = {permissionStoreProgram};
    options.environment = inheritedEnvironment(
        {"PATH"}, {"DBUS_SESSION_BUS_ADDRESS=" + address(), "HOME=" + directory_.path().string(),
                   "XDG_DATA_HOME=" + (directory_.path() / "permissions").string()});
    options.standardError = directory_.path() / "xdg-permission-store.log";
    permissionStore_ = std::make_unique<ChildProcess>(options);
    waitForName(address(), "org.freedesktop.impl.portal.PermissionStore", *permissionStore_);
  }

  ChildProcess::Options standIn;
  standIn.arguments = {TAVRIN_PORTAL_STANDIN, address()};
  standIn.environment = inheritedEnvironment({"PATH"}, {"QT_QPA_PLATFORM=offscreen"});
  standIn.captureStandardOutput = true;
  standIn.standardError = directory_.path() / "standin.log";
  standIn_ = std::make_unique<ChildProcess>(standIn);
  // A timeout gives no value, which also differs from "ready". Reading the line here keeps it out
  // of calls_.
  if (standIn_->readLine(10s) != "ready") {
    throw std::runtime_error("the portal backend stand-in did not start");
  }
  waitForName(address(), standInBusName, *standIn_);

  ChildProcess::Options frontEnd;
  frontEnd.arguments = {frontEndProgram};
  frontEnd.environment = inheritedEnvironment(
      {"PATH", "HOME"}, {"DBUS_SESSION_BUS_ADDRESS=" + address(), "XDG_DESKTOP_PORTAL_DIR=" + portals.string(),
                         "XDG_CURRENT_DESKTOP=tavrin"});
  if (frontEndUser) {
    const auto home = directory_.path() / "front-end-home";
    std::filesystem::create_directories(home);
    if (::chown(home.c_str(), *frontEndUser, *frontEndUser) != 0) throw std::runtime_error("cannot hand over a home");
    const auto id = std::to_string(*frontEndUser);
    // For user 1000 the command becomes setpriv --reuid=1000 --regid=1000 --clear-groups and then
    // the front-end's path. setpriv replaces itself with that program, so the process frontEnd_
    // holds is the front-end itself and killFrontEnd() hits it.
    frontEnd.arguments.insert(frontEnd.arguments.begin(),
                              {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    std::erase_if(frontEnd.environment, [](const std::string& entry) { return entry.starts_with("HOME="); });
    frontEnd.environment.push_back("HOME=" + home.string());
  }
  frontEnd.standardError = directory_.path() / "xdg-desktop-portal.log";
  frontEnd_ = std::make_unique<ChildProcess>(frontEnd);
  waitForName(address(), "org.freedesktop.portal.Desktop", *frontEnd_);
}

// Clients stop before the bus they are connected to. directory_ is destroyed after this body, so
// the log files outlast the processes writing them.
PortalServices::~PortalServices() {
  frontEnd_.reset();
  standIn_.reset();
  permissionStore_.reset();
  bus_.reset();
}

std::string PortalServices::frontEndLog() const {
  std::ifstream in(directory_.path() / "xdg-desktop-portal.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned PortalServices::remoteDesktopVersion() {
  BusConnection connection(address());
  GVariant* reply = connection.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.freedesktop.portal.RemoteDesktop", "version"),
                                    "(v)");
  GVariant* value = nullptr;
  // The Get reply wraps the property in a variant. g_variant_get unwraps it and hands out a new
  // reference, so value and reply are each released.
  g_variant_get(reply, "(v)", &value);
  const unsigned version = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return version;
}

void PortalServices::drain() {
  // readLine polls only when at least a whole millisecond is left.
  while (auto line = standIn_->readLine(2ms)) {
    calls_.push_back(std::move(*line));
  }
}

const std::vector<std::string>& PortalServices::calls() {
  drain();
  return calls_;
}

// Gives only lines not yet collected: after calls() has taken three, this returns the fourth. The
// line is recorded as well, so calls() stays complete; a timeout returns no value and records
// nothing.
std::optional<std::string> PortalServices::nextCall(std::chrono::milliseconds timeout) {
  auto line = standIn_->readLine(timeout);
  if (line) calls_.push_back(*line);
  return line;
}

void PortalServices::controlCall(const char* method, const char* signature, unsigned value) {
  BusConnection connection(address());
  // An empty signature means no arguments, and value is then ignored; otherwise the signature must
  // take exactly one unsigned.
  GVariant* parameters = signature[0] == '\0' ? nullptr : g_variant_new(signature, value);
  GVariant* result =
      connection.call(standInBusName, standInControlPath, standInControlInterface, method, parameters, "()");
  g_variant_unref(result);
}

void PortalServices::setStartResponse(unsigned response) {
  controlCall("SetStartResponse", "(u)", response);
}

void PortalServices::setMonitorsStartResponse(unsigned response) {
  controlCall("SetMonitorsStartResponse", "(u)", response);
}

void PortalServices::closeSessions() {
  controlCall("CloseSessions", "", 0);
}

void PortalServices::killFrontEnd() {
  frontEnd_->kill(SIGKILL);
}

// The space keeps longer names from matching: for the method Start, the lines "Start x" and
// "Start" match, but "StartNow" does not.
bool isCall(const std::string& line, const std::string& method) {
  return line.starts_with(method + ' ') || line == method;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string field; in >> field;) result.push_back(field);
  return result;
}

}  // namespace tavrin::test
