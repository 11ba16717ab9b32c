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

inline constexpr const char* notAuthorizedError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.NotAuthorized";
inline constexpr const char* noUinputError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.NoUinput";
inline constexpr const char* failedError = "dev.local.ostrel.TavrinReceiver.Pointer1.Error.Failed";

}  // namespace tavrin::pointerservice
