"""A program run under watch: its memory sampled from /proc while it runs,
stopped at once when it grows past the limit or outlives its hang guard."""

import os
import signal
import subprocess
import threading
import time

MEMORY_LIMIT = 200 * 1024 * 1024


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def descendants(root):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def runs(pid, name):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return name.encode() in f.read()
    except OSError:
        return False


class Watched:
    """A started program. Under Wine the launcher starts the program as its
    child; the memory counted is that of every process below the launcher
    that runs the program."""

    def __init__(self, process, program):
        self.name = os.path.basename(program)
        self.process = process
        self.pid = process.pid
        self.peak = 0  # bytes
        self.grew_past = False
        self.started = time.monotonic()
        self.watching = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def memory(self):
        pids = [p for p in descendants(self.pid) if runs(p, self.name)]
        # The high-water mark catches a peak between two samples.
        return sum(max(status_kib(p, "VmRSS"), status_kib(p, "VmHWM")) for p in pids) * 1024

    def sample(self):
        while self.watching and self.process.poll() is None:
            self.peak = max(self.peak, self.memory())
            if self.peak > MEMORY_LIMIT:
                self.grew_past = True
                self.kill()
                return
            time.sleep(0.05)

    def kill(self):
        for pid in reversed(descendants(self.pid)):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def wait(self, timeout):
        """The exit code, or None when the program outlived the timeout (it
        is stopped then)."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            self.process.wait()
            code = None
        self.stop_watching()
        return code

    def stop_watching(self):
        self.watching = False
        self.thread.join()

    def seconds(self):
        return time.monotonic() - self.started

    def memory_fault(self):
        if self.grew_past:
            return "grew past %d MiB and was stopped" % (MEMORY_LIMIT >> 20)
        return None
