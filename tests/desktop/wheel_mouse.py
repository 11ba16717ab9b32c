"""A plain USB mouse with a classic wheel (one event a click, no high
resolution), made through /dev/uinput: what one notch of a wheel scrolls on
a desktop is measured with it rather than assumed."""
import fcntl
import os
import struct

UI_SET_EVBIT = 0x40045564
UI_SET_KEYBIT = 0x40045565
UI_SET_RELBIT = 0x40045566
UI_DEV_SETUP = 0x405C5503  # _IOW('U', 3, struct uinput_setup)
UI_DEV_CREATE = 0x5501
UI_DEV_DESTROY = 0x5502
EV_SYN, EV_KEY, EV_REL = 0, 1, 2
REL_X, REL_Y, REL_WHEEL = 0, 1, 8
BTN_LEFT = 0x110
BUS_USB = 3


class WheelMouse:
    name = "Test wheel mouse"

    def __init__(self, path="/dev/uinput"):
        self.fd = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
        try:
            for kind, code in ((UI_SET_EVBIT, EV_KEY), (UI_SET_KEYBIT, BTN_LEFT), (UI_SET_EVBIT, EV_REL),
                               (UI_SET_RELBIT, REL_X), (UI_SET_RELBIT, REL_Y), (UI_SET_RELBIT, REL_WHEEL)):
                fcntl.ioctl(self.fd, kind, code)
            fcntl.ioctl(self.fd, UI_DEV_SETUP, struct.pack("HHHH80sI", BUS_USB, 0x1234, 0x5678, 1,
                                                           self.name.encode(), 0))
            fcntl.ioctl(self.fd, UI_DEV_CREATE)
        except OSError:
            os.close(self.fd)
            raise

    def click(self, clicks):
        """Turns the wheel by `clicks` (negative: towards the user, scrolling down)."""
        # The kernel stamps the events itself.
        os.write(self.fd, struct.pack("qqHHi", 0, 0, EV_REL, REL_WHEEL, clicks) + struct.pack("qqHHi", 0, 0, EV_SYN, 0, 0))

    def close(self):
        fcntl.ioctl(self.fd, UI_DEV_DESTROY)
        os.close(self.fd)
