#pragma once

// The names the pointer service and its callers share. The service makes
// our pointer devices for a user who may not write /dev/uinput, once polkit
// allows the caller, and hands back one end of a socket per device.
namespace tavrin::pointerservice {

inline constexpr const char* busName = "dev.local.ostrel.TavrinReceiver.Pointer1";
inline constexpr const char* objectPath = "/dev/local/ostrel/TavrinReceiver/Pointer1";
inline constexpr const char* interfaceName = "dev.local.ostrel.TavrinReceiver.Pointer1";
// The polkit action each call is checked against.
inline constexpr const char* actionId = "dev.local.ostrel.TavrinReceiver.pointer";

// Open(u kind, i x, i y, i width, i height) -> h: a device of `kind` (0
// relative, 1 absolute) whose absolute range spans the rectangle, in
// global pixels. Frames written to the returned socket, one message each,
// go to the device with everything a pointer does not emit dropped;
// closing it removes the device. Asking again for a kind replaces the
// caller's device of that kind.
inline constexpr const char* openMethod = "Open";
// Check() -> (): succeeds when Open would be allowed.
inline constexpr const char* checkMethod = "Check";
// WatchEscape() -> h: a socket on which the service writes one
// `escapeNotice` each time Escape goes down on a keyboard of the seat while
// the caller's session is active, and nothing else: no other key, no
// release, no repeat. It closes when that session stops being active.
// Checked as Open is, and needs no device: a receiver on the portal has
// none. Asking again replaces the caller's watch.
inline constexpr const char* watchEscapeMethod = "WatchEscape";
inline constexpr char escapeNotice = 0x1b;

inline constexpr const char* notAuthorizedError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.NotAuthorized";
inline constexpr const char* noUinputError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.NoUinput";
// The service can read no keyboard at all.
inline constexpr const char* noKeyboardError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.NoKeyboard";
inline constexpr const char* failedError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.Failed";

}  // namespace tavrin::pointerservice
