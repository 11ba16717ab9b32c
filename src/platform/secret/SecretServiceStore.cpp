#include "platform/secret/SecretServiceStore.h"

#include "protocol/Crypto.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

constexpr const char* busName = "org.freedesktop.secrets";
constexpr const char* contentType = "application/octet-stream";
// The bus daemon answers these itself, at once; start-up asks them, so a
// hung bus costs at most this.
constexpr int busCallTimeoutMs = 1000;

// Searches match the two attributes only, not a schema name, so an item
// another tool made under the same service and account is the same item.
const SecretSchema credentialSchema = {
    "dev.local.ostrel.mac.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The session's own bus: its address in the environment, else the user bus
// socket in the runtime directory. Never one started for us: GLib would
// autolaunch a bus through the X server (dbus-launch) whose keyring no one
// can unlock, and every save there would fail.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    return {};
  }
  const std::string socket = std::string(runtime) + "/bus";
  struct stat status {};
  if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
    return {};
  }
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The one place that turns what the Secret Service, D-Bus or libsecret
// report into result codes (the table is in MacKeychainError.h).
MacKeychainError statusFor(GError* error) {
  std::int32_t code = MacKeychainError::internalComponent;
  if (error == nullptr) {
    code = MacKeychainError::internalComponent;
  } else if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        code = MacKeychainError::notAvailable;
        break;
      default:
        code = MacKeychainError::internalComponent;
        break;
    }
  } else if (error->domain == G_IO_ERROR) {
    // Connecting to the bus, or the connection closing under us.
    code = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? MacKeychainError::authFailed
                                                                    : MacKeychainError::notAvailable;
  } else if (error->domain == SECRET_ERROR) {
    code = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ? MacKeychainError::interactionNotAllowed
                                                                        : MacKeychainError::internalComponent;
  }
  g_clear_error(&error);
  return MacKeychainError::status(code);
}

// One private connection to the session bus and a Secret Service proxy on
// it, with a main context of our own so that no callback of ours ever runs
// from the application's event loop.
class ServiceConnection {
 public:
  ServiceConnection() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

  ~ServiceConnection() {
    service_.reset();
    if (connection_) {
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
      connection_.reset();
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // With `withService`, opens the Secret Service on the session bus with an
  // encrypted session for carrying secrets; else only connects to the bus.
  std::expected<void, MacKeychainError> open(bool withService) {
    GError* error = nullptr;
    if (withService) {
      // A proxy of our own, not libsecret's shared one, which would outlive
      // the bus it was made for.
      service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                              &error));
      if (!service_) {
        return std::unexpected(statusFor(error));
      }
      return {};
    }
    const std::string address = sessionBusAddress();
    if (address.empty()) {
      return std::unexpected(MacKeychainError::status(MacKeychainError::notAvailable));
    }
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection_) {
      g_clear_error(&error);
      return std::unexpected(MacKeychainError::status(MacKeychainError::notAvailable));
    }
    return {};
  }

  GDBusConnection* connection() const { return connection_.get(); }
  SecretService* service() const { return service_.get(); }

 private:
  GMainContext* context_;
  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<SecretService> service_;
};

std::unique_ptr<GHashTable, HashTableDeleter> attributesFor(const std::string& service, const std::string& account) {
  return std::unique_ptr<GHashTable, HashTableDeleter>(
      secret_attributes_build(&credentialSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

std::expected<void, MacKeychainError> search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags,
                                             ItemList& found) {
  GError* error = nullptr;
  found.items = secret_service_search_sync(service, &credentialSchema, attributes,
                                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr, &error);
  if (error != nullptr) {
    return std::unexpected(statusFor(error));
  }
  return {};
}

// Asks the service to unlock the objects, which may show the desktop's
// prompt. Anything short of all of them unlocked counts as refused.
std::expected<void, MacKeychainError> unlock(SecretService* service, GList* objects) {
  GError* error = nullptr;
  GList* unlocked = nullptr;
  const gint count = secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error);
  g_list_free_full(unlocked, g_object_unref);
  if (error != nullptr) {
    return std::unexpected(statusFor(error));
  }
  if (count < static_cast<gint>(g_list_length(objects))) {
    return std::unexpected(MacKeychainError::status(MacKeychainError::authFailed));
  }
  return {};
}

std::expected<void, MacKeychainError> unlockLockedItems(SecretService* service, GList* items) {
  GList* locked = nullptr;
  for (GList* l = items; l != nullptr; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) {
      locked = g_list_append(locked, l->data);
    }
  }
  auto result = locked != nullptr ? unlock(service, locked) : std::expected<void, MacKeychainError>();
  g_list_free(locked);
  return result;
}

bool isNoSuchObject(const GError* error) {
  return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

std::expected<void, MacKeychainError> deleteItem(SecretItem* item) {
  GError* error = nullptr;
  if (!secret_item_delete_sync(item, nullptr, &error)) {
    // Gone in between: that is what we wanted.
    if (isNoSuchObject(error)) {
      g_clear_error(&error);
      return {};
    }
    return std::unexpected(statusFor(error));
  }
  return {};
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

std::expected<std::optional<PairingCredential>, MacKeychainError> SecretServiceStore::load() {
  ServiceConnection connection;
  if (auto opened = connection.open(true); !opened) {
    return std::unexpected(opened.error());
  }
  const auto attributes = attributesFor(service_, account_);
  ItemList found;
  if (auto searched = search(connection.service(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, found); !searched) {
    return std::unexpected(searched.error());
  }
  if (found.items == nullptr) {
    return std::optional<PairingCredential>();
  }
  auto* item = SECRET_ITEM(found.items->data);
  if (secret_item_get_locked(item)) {
    return std::unexpected(MacKeychainError::status(MacKeychainError::interactionNotAllowed));
  }
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      return std::unexpected(statusFor(error));
    }
    value.reset(secret_item_get_secret(item));
    if (!value) {
      return std::unexpected(MacKeychainError::invalidData());
    }
  }
  gsize length = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
  auto credential = decode(ByteView(bytes, length));
  if (!credential) {
    return std::unexpected(credential.error());
  }
  return std::optional<PairingCredential>(std::move(*credential));
}

std::expected<void, MacKeychainError> SecretServiceStore::save(const PairingCredential& credential) {
  ServiceConnection connection;
  if (auto opened = connection.open(true); !opened) {
    return opened;
  }
  SecretService* service = connection.service();
  const auto attributes = attributesFor(service_, account_);
  ItemList found;
  if (auto searched = search(service, attributes.get(), SECRET_SEARCH_NONE, found); !searched) {
    return searched;
  }

  auto bytes = encode(credential);
  // libsecret copies the bytes into its own non-swappable memory.
  SecretValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), bytes.size(), contentType));
  crypto::wipe(bytes);

  GError* error = nullptr;
  if (found.items != nullptr) {
    if (auto unlocked = unlockLockedItems(service, found.items); !unlocked) {
      return unlocked;
    }
    // Update in place; a duplicate another program made goes, so exactly
    // one item is left.
    if (!secret_item_set_secret_sync(SECRET_ITEM(found.items->data), value.get(), nullptr, &error)) {
      return std::unexpected(statusFor(error));
    }
    for (GList* l = found.items->next; l != nullptr; l = l->next) {
      if (auto deleted = deleteItem(SECRET_ITEM(l->data)); !deleted) {
        return deleted;
      }
    }
    return {};
  }

  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (!collection) {
    if (error != nullptr) {
      return std::unexpected(statusFor(error));
    }
    return std::unexpected(MacKeychainError::status(MacKeychainError::noSuchKeychain));
  }
  if (secret_collection_get_locked(collection.get())) {
    GList objects{collection.get(), nullptr, nullptr};
    if (auto unlocked = unlock(service, &objects); !unlocked) {
      return unlocked;
    }
  }
  // No schema here: it would add an "xdg:schema" attribute to the two.
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, attributes.get(),
                                                      itemLabel, value.get(), SECRET_ITEM_CREATE_NONE, nullptr,
                                                      &error));
  if (!item) {
    return std::unexpected(statusFor(error));
  }
  return {};
}

std::expected<void, MacKeychainError> SecretServiceStore::remove() {
  ServiceConnection connection;
  if (auto opened = connection.open(true); !opened) {
    return opened;
  }
  const auto attributes = attributesFor(service_, account_);
  ItemList found;
  if (auto searched = search(connection.service(), attributes.get(), SECRET_SEARCH_NONE, found); !searched) {
    return searched;
  }
  // The service refuses to delete a locked item.
  if (auto unlocked = unlockLockedItems(connection.service(), found.items); !unlocked) {
    return unlocked;
  }
  for (GList* l = found.items; l != nullptr; l = l->next) {
    if (auto deleted = deleteItem(SECRET_ITEM(l->data)); !deleted) {
      return deleted;
    }
  }
  return {};
}

bool SecretServiceStore::isReachable() {
  ServiceConnection connection;
  if (!connection.open(false)) {
    return false;
  }
  const auto ask = [&](const char* method, GVariant* parameters, const char* replyType) {
    return g_dbus_connection_call_sync(connection.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs, nullptr, nullptr);
  };
  bool reachable = false;
  if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", busName), "(b)")) {
    gboolean hasOwner = FALSE;
    g_variant_get(owned, "(b)", &hasOwner);
    g_variant_unref(owned);
    reachable = hasOwner != FALSE;
  }
  if (!reachable) {
    if (GVariant* names = ask("ListActivatableNames", nullptr, "(as)")) {
      const gchar** list = nullptr;
      g_variant_get(names, "(^a&s)", &list);
      for (const gchar** name = list; list != nullptr && *name != nullptr; ++name) {
        reachable = reachable || g_strcmp0(*name, busName) == 0;
      }
      g_free(list);
      g_variant_unref(names);
    }
  }
  return reachable;
}

}  // namespace tavrin
