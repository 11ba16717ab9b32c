/*
 * Runs a gnome-keyring-daemon as a child process and talks to it over D-Bus through the Secret
 * Service interfaces. The constructor starts the daemon and returns once its default collection
 * exists and is unlocked, so the other methods can call it straight away. They share one bus
 * connection and a session that is opened on first need. Methods that work on the collection look
 * its path up again on each call, and replies are unpacked into plain C++ values before the
 * GVariants that own the memory are released.
 */
#include "support/GnomeKeyring.h"

#include "support/BusConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavrin::test {

namespace {

// The bus name, object path and interfaces of the Secret Service API. Labels, attributes and the
// locked state are D-Bus properties, so they are read through the standard Properties interface.
constexpr const char* secrets = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
constexpr const char* properties = "org.freedesktop.DBus.Properties";

// Returns a floating reference, which the g_variant_new or builder call it is passed to takes
// over, so callers must not unref it. Naming the type up front makes an empty list a valid empty
// dictionary.
GVariant* attributeDictionary(const std::vector<std::pair<std::string, std::string>>& attributes) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) {
    g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  }
  return g_variant_builder_end(&builder);
}

// Reads an array of object paths. "&o" lends a pointer into the array's own memory, so each path
// is copied into the result and the caller may release the array afterwards.
std::vector<std::string> paths(GVariant* array) {
  std::vector<std::string> result;
  GVariantIter iter;
  const char* path = nullptr;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "&o", &path)) result.emplace_back(path);
  return result;
}

// Secrets travel unencrypted on the test's private bus; a session belongs
// to the connection that opened it.
std::string openSession(BusConnection& bus) {
  GVariant* opened = bus.call(secrets, servicePath, serviceInterface, "OpenSession",
                              g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  GVariant* output = nullptr;
  const char* session = nullptr;
  // "v" hands over a new reference that has to be released, while "&o" only borrows from the
  // reply. The path must therefore be copied before the reply is unreferenced.
  g_variant_get(opened, "(v&o)", &output, &session);
  std::string result = session;
  g_variant_unref(output);
  g_variant_unref(opened);
  return result;
}

// A file that cannot be opened gives an empty string, so an error message built from the log is
// still thrown, just without the log text.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

GnomeKeyring::GnomeKeyring(const std::string& busAddress, const std::filesystem::path& directory,
                           const std::string& password)
    : busAddress_(busAddress), password_(password) {
  // The daemon's home, data, config, cache and runtime folders all lie below the given directory,
  // which keeps its keyring files apart from those of the user running the tests. Only PATH is
  // taken over from the test's environment.
  const auto home = directory / "home";
  const auto runtime = directory / "runtime";
  for (const auto& dir : {home, home / ".local/share", home / ".config", home / ".cache", runtime}) {
    std::filesystem::create_directories(dir);
  }
  // XDG_RUNTIME_DIR has to be accessible to its owner alone, while create_directories leaves the
  // mode to the umask.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  ChildProcess::Options options;
  options.arguments = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  options.environment = inheritedEnvironment(
      {"PATH"}, {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                 "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                 "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "LANG=C.UTF-8"});
  // With --unlock the daemon reads the keyring password from its standard input.
  options.standardInput = password;
  const auto log = directory / "gnome-keyring.log";
  options.standardError = log;
  daemon_ = std::make_unique<ChildProcess>(options);

  // Ready once it owns the name and its login keyring is the default one.
  bus_ = std::make_unique<BusConnection>(busAddress_);
  BusConnection& bus = *bus_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    // Checked first on every round, so a daemon that exits at startup is reported at once with its
    // log instead of after the full 15 seconds.
    if (!daemon_->running()) {
      throw std::runtime_error("gnome-keyring-daemon ended early: " + readAll(log));
    }
    if (bus.nameHasOwner(secrets)) {
      try {
        // The alias is tested first because "/" means there is no default collection yet, and so
        // no object whose Locked property could be read.
        if (defaultAlias() != "/" && !defaultCollectionLocked()) break;
      } catch (const std::runtime_error&) {
        // Not answering yet.
      }
    }
    // Looked at only after a failed attempt. As defaultCollectionLocked() may itself wait up to
    // five seconds for the alias, the whole wait can run somewhat past 15 seconds.
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("gnome-keyring-daemon did not get ready: " + readAll(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Defined here because BusConnection is only forward declared in the header, and unique_ptr needs
// the complete type to delete it. Members go in reverse order, so the connection is released
// before the daemon is stopped.
GnomeKeyring::~GnomeKeyring() = default;

// Opens the session on the first call and returns the same path from then on. It stays usable
// because bus_ is the connection that opened it and is kept along with it.
std::string GnomeKeyring::plainSession() {
  if (session_.empty()) session_ = openSession(*bus_);
  return session_;
}

// The process has ended once daemon_->stop() returns, but the bus notices the closed connection on
// its own time. The name is therefore polled for up to five seconds; if it is still owned then,
// the method returns without an error.
void GnomeKeyring::stop() {
  daemon_->stop();
  BusConnection& bus = *bus_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (bus.nameHasOwner(secrets) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Asks once, without waiting. The service answers "/" when no collection carries the "default"
// alias.
std::string GnomeKeyring::defaultAlias() {
  GVariant* reply = bus_->call(secrets, servicePath, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string result = path;
  g_variant_unref(reply);
  return result;
}

// The daemon reloads its keyring file when it sees it written; while it
// does, the alias answers "/" for a moment.
std::string GnomeKeyring::defaultCollection() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::string path = defaultAlias();
    // After five seconds "/" is returned like any other path rather than reported as an error.
    if (path != "/" || std::chrono::steady_clock::now() > deadline) {
      return path;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool GnomeKeyring::defaultCollectionLocked() {
  BusConnection& bus = *bus_;
  const auto collection = defaultCollection();
  GVariant* reply = bus.call(secrets, collection.c_str(), properties, "Get",
                             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
  GVariant* value = nullptr;
  // The property arrives as a variant inside the reply tuple. Unpacking it yields a reference of
  // its own, so both value and reply are released.
  g_variant_get(reply, "(v)", &value);
  const bool locked = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

void GnomeKeyring::lockDefaultCollection() {
  BusConnection& bus = *bus_;
  const auto collection = defaultCollection();
  // Points into `collection`, which must stay alive until the array has been built from it.
  const char* objects[] = {collection.c_str()};
  GVariant* reply = bus.call(secrets, servicePath, serviceInterface, "Lock",
                             g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)");
  g_variant_unref(reply);
  // The Lock reply also carries a prompt path and is dropped unread, so the property is read again
  // to learn whether the collection really locked.
  if (!defaultCollectionLocked()) throw std::runtime_error("the default collection did not lock");
}

void GnomeKeyring::unlockDefaultCollection() {
  BusConnection& bus = *bus_;
  const auto collection = defaultCollection();
  const std::string session = plainSession();
  // The secret is a structure of session, parameters, value and content type. A plain session has
  // no encryption parameters, hence the empty byte array; the value is the password's bytes
  // without a terminating zero.
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password_.data(), password_.size(), 1);
  GVariant* reply = bus.call(secrets, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                             "UnlockWithMasterPassword",
                             g_variant_new("(o(o@ay@ays))", collection.c_str(), session.c_str(), parameters, value,
                                           "text/plain"),
                             nullptr);
  g_variant_unref(reply);
  // Success is judged by the collection's state, as the reply is not examined.
  if (defaultCollectionLocked()) throw std::runtime_error("the default collection did not unlock");
}

std::vector<std::string> GnomeKeyring::itemPaths(const std::vector<std::pair<std::string, std::string>>& attributes) {
  BusConnection& bus = *bus_;
  GVariant* reply = bus.call(secrets, servicePath, serviceInterface, "SearchItems",
                             g_variant_new("(@a{ss})", attributeDictionary(attributes)), "(aoao)");
  // SearchItems answers with two lists, unlocked items first and locked ones second. The result
  // keeps that order: unlocked {a, b} and locked {c} give a, b, c.
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  auto result = paths(unlocked);
  for (auto& path : paths(locked)) result.push_back(std::move(path));
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return result;
}

std::string GnomeKeyring::itemLabel(const std::string& itemPath) {
  BusConnection& bus = *bus_;
  GVariant* reply =
      bus.call(secrets, itemPath.c_str(), properties, "Get", g_variant_new("(ss)", itemInterface, "Label"), "(v)");
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string label = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return label;
}

std::vector<std::pair<std::string, std::string>> GnomeKeyring::itemAttributes(const std::string& itemPath) {
  BusConnection& bus = *bus_;
  GVariant* reply = bus.call(secrets, itemPath.c_str(), properties, "Get",
                             g_variant_new("(ss)", itemInterface, "Attributes"), "(v)");
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::vector<std::pair<std::string, std::string>> result;
  GVariantIter iter;
  const char* name = nullptr;
  const char* text = nullptr;
  g_variant_iter_init(&iter, value);
  while (g_variant_iter_next(&iter, "{&s&s}", &name, &text)) result.emplace_back(name, text);
  g_variant_unref(value);
  g_variant_unref(reply);
  // Sorted by name, so comparing the result with an expected list does not depend on the order in
  // which the daemon sent the entries.
  std::sort(result.begin(), result.end());
  return result;
}

std::pair<Bytes, std::string> GnomeKeyring::itemSecret(const std::string& itemPath) {
  BusConnection& bus = *bus_;
  const std::string session = plainSession();
  GVariant* reply = bus.call(secrets, itemPath.c_str(), itemInterface, "GetSecret", g_variant_new("(o)", session.c_str()),
                             "((oayays))");
  // The reply is a tuple holding one structure, so child 0 is the secret itself. Within it, 0 is
  // the session, 1 the parameters, 2 the value and 3 the content type.
  GVariant* secret = g_variant_get_child_value(reply, 0);
  GVariant* value = g_variant_get_child_value(secret, 2);
  GVariant* contentType = g_variant_get_child_value(secret, 3);
  gsize length = 0;
  // The pointer refers to memory owned by `value`, so the bytes are copied into the result before
  // the unrefs below.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
  std::pair<Bytes, std::string> result{Bytes(data, data + length), g_variant_get_string(contentType, nullptr)};
  g_variant_unref(contentType);
  g_variant_unref(value);
  g_variant_unref(secret);
  g_variant_unref(reply);
  return result;
}

void GnomeKeyring::plantItem(const std::vector<std::pair<std::string, std::string>>& attributes, ByteView secret,
                             const std::string& label) {
  BusConnection& bus = *bus_;
  const std::string session = plainSession();

  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // Item properties are keyed by their full name, interface included, and each value is wrapped in
  // a variant by "{sv}".
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributeDictionary(attributes));
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  GVariant* secretStruct = g_variant_new("(o@ay@ays)", session.c_str(), parameters, value, "application/octet-stream");
  const auto collection = defaultCollection();
  // "a{sv}" finishes the builder and "@" takes the structure built above as it is. TRUE asks the
  // service to replace an item with equal attributes instead of adding a second one.
  GVariant* reply = bus.call(secrets, collection.c_str(), "org.freedesktop.Secret.Collection", "CreateItem",
                             g_variant_new("(a{sv}@(oayays)b)", &props, secretStruct, TRUE), "(oo)");
  g_variant_unref(reply);
}

}  // namespace tavrin::test
