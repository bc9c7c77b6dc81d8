"""The processes a test's program left running, seen in /proc: its descendants, and every
process carrying the test display's sandbox mark (with-display.sh puts it into the
environment of everything the test starts, so a helper that left its parent still has it).

Without a desktop session bus, GTK autolaunches one for the display (dbus-launch) and the
accessibility services (at-spi) start; they belong to the display, as a desktop's session
services do, and outlive every program by design, so they never count as left over.
wait_or_kill ends a program the test started and asked to quit."""
import os
import subprocess
import time

MARK = os.environ.get("QUORVEL_TEST_SANDBOX", "")


def alive(pid):
    """Running or sleeping; not a zombie, nor past releasing its memory."""
    try:
        state = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X") and bool(open(f"/proc/{pid}/cmdline", "rb").read())
    except (OSError, IndexError):
        return False


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            found += [int(c) for c in open(f"/proc/{pid}/task/{task}/children").read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def command_line(pid):
    try:
        return open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def parent(pid):
    try:
        return int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


SESSION_SERVICES = {"dbus-daemon", "dbus-launch", "at-spi-bus-launcher", "at-spi2-registryd"}


def _of_session(pid):
    while pid > 1:
        if os.path.basename(command_line(pid).split(" ")[0]) in SESSION_SERVICES:
            return True
        pid = parent(pid)
    return False


def marked(exclude=()):
    """Live processes carrying this test's sandbox mark, but for this one, its ancestors and exclude."""
    if not MARK:
        return []
    mine = {os.getpid()}
    pid = os.getppid()
    while pid > 1:
        mine.add(pid)
        pid = parent(pid)
    wanted = ("QUORVEL_TEST_SANDBOX=" + MARK).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in mine or int(entry) in exclude:
            continue
        try:
            if wanted in open(f"/proc/{entry}/environ", "rb").read().split(b"\0") and alive(int(entry)):
                found.append(int(entry))
        except OSError:
            pass
    return found


def left_over(pids, timeout=2.0, exclude=()):
    """What of pids, and of the marked processes, is still alive after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        left = sorted(p for p in {p for p in pids if alive(p)} | set(marked(exclude)) if not _of_session(p))
        if not left or time.monotonic() > end:
            return [(p, command_line(p)) for p in left]
        time.sleep(0.1)


def check_none_left(pids, checks, who, exclude=()):
    """Checks that none of pids (nor a marked process) is still running 2 s after who quit."""
    left = left_over(pids, timeout=2.0, exclude=exclude)
    return checks(not left, f"no helper process is left after {who} quit",
                  f"after {who} quit these processes are still running: " + "; ".join(f"{p} {c}" for p, c in left))


def wait_or_kill(process, timeout):
    """The exit status of a process (a subprocess.Popen) once it has ended within timeout
    seconds; None when it had not, and was killed."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
