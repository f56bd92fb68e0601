"""The private bus the pyatspi tests read the editor on.

A dbus-daemon of its own serves as session and accessibility bus, with at-spi's registry on it,
and `skarnvel_atspi_bench --serve` opens the editor there on its own Xvfb (a host whose run loop
watches the plug-in's sockets). pyatspi is imported only once that bus is the session's: the
library connects as it loads.
"""
import contextlib
import importlib.util
import os
import subprocess

SKIP = 77
REGISTRYD = "/usr/libexec/at-spi2-registryd"
DBUS_DAEMON = "/usr/bin/dbus-daemon"


def missing(tools=()):
    """Says what is not installed of pyatspi, the registry, dbus-daemon, Xvfb and `tools`."""
    if importlib.util.find_spec("pyatspi") is None:
        print("pyatspi is not installed: skipped")
        return True
    for path in (REGISTRYD, DBUS_DAEMON, *tools, "/usr/bin/Xvfb"):
        if not os.access(path, os.X_OK):
            print(f"{path} is not installed: skipped")
            return True
    return False


@contextlib.contextmanager
def served(serve_binary):
    """The editor served on the private bus: yields the host's first lines ("serving", then its
    display and the editor's window); everything started is stopped on the way out."""
    daemon = subprocess.Popen([DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    running = [daemon]
    try:
        address = daemon.stdout.readline().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        running.append(subprocess.Popen([REGISTRYD]))
        host = subprocess.Popen([serve_binary, "--serve", "60"], stdout=subprocess.PIPE, text=True)
        running.append(host)
        yield [host.stdout.readline().strip() for _ in range(3)]
    finally:
        for p in reversed(running):
            p.terminate()
            p.wait()
