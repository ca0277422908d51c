"""A session bus of the test's own, with or without a Secret Service on it:
a real gnome-keyring-daemon whose keyring lives in a scratch home and is
unlocked with a password given on its standard input. Nothing on the bus
is started on demand, so a bus without the keyring has no Secret Service.

    with PrivateSession(keyring=True) as session:
        env["DBUS_SESSION_BUS_ADDRESS"] = session.address
        session.lookup(), session.store(value)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# The attributes the programs give their login's item.
ATTRIBUTES = ["application", "lunvexa", "kind", "login cookie"]


def missing_tools():
    return [tool for tool in ("dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool")
            if not shutil.which(tool)]


def dbus_python():
    """A Python that has the dbus module: this one, or the system's, where
    the python3-dbus package puts it."""
    for python in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([python, "-c", "import dbus"], capture_output=True).returncode == 0:
            return python
    raise RuntimeError("no Python with the dbus module (tools/setup.sh installs python3-dbus)")


# Takes the Secret Service's name on the bus and never answers a call.
SILENT_SERVICE = """
import sys, time, dbus.bus
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name("org.freedesktop.secrets")
print("owned", flush=True)
time.sleep(3600)
"""


class PrivateSession:
    """keyring: True for gnome-keyring-daemon, False for none, "silent" for
    a service that holds the name and answers nothing."""

    def __init__(self, keyring=True):
        self.keyring = keyring
        self.processes = []

    def __enter__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="lunvexa-bus-")
        config = os.path.join(self.folder.name, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % self.folder.name)
        bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                                "--config-file=" + config],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        self.address = bus.stdout.readline().decode().strip()
        if not self.address:
            self.__exit__(None, None, None)
            raise RuntimeError("the private session bus did not start")
        home = os.path.join(self.folder.name, "home")
        os.mkdir(home, 0o700)
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, HOME=home,
                        XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_RUNTIME_DIR=self.folder.name)
        if self.keyring == "silent":
            silent = subprocess.Popen([dbus_python(), "-c", SILENT_SERVICE, self.address],
                                      stdout=subprocess.PIPE, env=self.env)
            self.processes.append(silent)
            if silent.stdout.readline().strip() != b"owned":
                self.__exit__(None, None, None)
                raise RuntimeError("the silent service did not take its name")
        elif self.keyring:
            keyring = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=self.env)
            self.processes.append(keyring)
            keyring.stdin.write(b"lunvexa-test-keyring")
            keyring.stdin.close()
            for _ in range(200):
                if self.owned():
                    break
                time.sleep(0.05)
            else:
                self.__exit__(None, None, None)
                raise RuntimeError("the keyring did not come onto the private bus")
        return self

    def owned(self):
        """Whether a Secret Service is on the bus now."""
        r = subprocess.run(["dbus-send", "--session", "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                           capture_output=True, env=self.env, timeout=10)
        return b"boolean true" in r.stdout

    def lookup(self):
        """The login's secret as the keyring holds it, or None."""
        r = subprocess.run(["secret-tool", "lookup"] + ATTRIBUTES, capture_output=True,
                           env=self.env, timeout=30)
        return r.stdout.decode() if r.returncode == 0 else None

    def store(self, value):
        """An item as the programs keep their login, written by another client."""
        subprocess.run(["secret-tool", "store", "--label=Lunvexa login"] + ATTRIBUTES,
                       input=value.encode(), env=self.env, timeout=30, check=True)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        self.folder.cleanup()
