#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// GLib's types, declared here so that Qt's code may include this (gio's
// headers clash with Qt's keywords).
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace tavrin::test {

class BusConnection;

// Mutter's org.gnome.Mutter.DisplayConfig on a test bus, as much of it as
// tells the primary monitor: GetCurrentState, answered with a state the test
// sets (GDBus checks each answer against the method's real out arguments),
// and the MonitorsChanged signal. Runs its own GLib loop on a thread of its
// own, so the test's Qt loop never serves it.
class DisplayConfigStandIn {
 public:
  // One monitor and the logical monitor it makes alone.
  struct Monitor {
    const char* connector;
    int modeWidth;
    int modeHeight;
    int x;
    int y;
    double scale;
    unsigned transform;
    bool primary;
  };
  // GetCurrentState's layout-mode values.
  static constexpr unsigned logicalLayout = 1;
  static constexpr unsigned physicalLayout = 2;

  explicit DisplayConfigStandIn(const std::string& address);
  ~DisplayConfigStandIn();
  DisplayConfigStandIn(const DisplayConfigStandIn&) = delete;
  DisplayConfigStandIn& operator=(const DisplayConfigStandIn&) = delete;

  // What GetCurrentState answers from now on.
  void setState(const std::vector<Monitor>& monitors, unsigned layoutMode);
  // Questions from now on are kept unanswered (a shell that hangs), until
  // answering again.
  void setSilent(bool silent);
  void emitMonitorsChanged();
  int calls() const;

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                     GDBusMethodInvocation* invocation, void* self);
  void run(const std::string& address);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<BusConnection> bus_;
  mutable std::mutex mutex_;
  GVariant* state_ = nullptr;
  bool silent_ = false;
  int calls_ = 0;
  std::vector<GDBusMethodInvocation*> held_;
  std::thread thread_;
};

}  // namespace tavrin::test
