#!/usr/bin/env python3
"""scripts/run without a display, on a terminal of its own (a pty), ended in one
of four ways:

  exit       the program ends (Alt+F4 under openbox closes its main window)
  interrupt  Ctrl+C typed on the terminal, and once more while it cleans up
  hangup     the terminal closes, and the session gets SIGHUP again and again
             (from the kernel and from the shell that owned the terminal, as
             when an SSH connection drops)
  terminate  SIGTERM to the script, again and again

Afterwards no process of its session (Xvfb, x11vnc, openbox, the program) is
left, the password, the VNC password file and the X cookie are deleted, no
file left behind holds the password or the cookie, and the exit code says how
it ended.

  test_run.py REPO PROGRAM CASE
"""

import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "Varnok - Funkprotokoll 1.0"
READY = "Das Programm läuft"
EXPECTED_CODE = {"exit": 0, "interrupt": 130, "hangup": 129, "terminate": 143}
SECRETS = ("vnc-passwort.txt", "vnc-passwd", "Xauthority")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def read_proc(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return b""


def session_processes(session):
    """Every live process whose command line or environment names the session
    folder (Xvfb and x11vnc by their -auth, the program and openbox by their
    XAUTHORITY), as {pid: (name, command line)}."""
    key = session.encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        stat = read_proc(entry, "stat")
        if not stat or stat[stat.rfind(b")") + 2 :][:1] == b"Z":
            continue
        cmdline = read_proc(entry, "cmdline")
        if key in cmdline or key in read_proc(entry, "environ"):
            name = read_proc(entry, "comm").decode(errors="replace").strip()
            found[int(entry)] = (name, cmdline.replace(b"\0", b" ").decode(errors="replace"))
    return found


class Terminal:
    """scripts/run as the leader of a new session on a pty, as a login shell's
    job would have it; what it prints is collected."""

    def __init__(self, argv, env, cwd):
        self.output = b""
        self.ended = False
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                # A terminal's job starts with the default actions, whatever the
                # test was started with (nohup, a background job of a script).
                for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
                    signal.signal(sig, signal.SIG_DFL)
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)

    def text(self):
        return self.output.decode(errors="replace")

    def pump(self, seconds):
        if self.master is None:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                data = b""
            if not data:
                self.close()
            self.output += data

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while text not in self.text():
            check(self.master is not None and time.monotonic() < deadline,
                  f"no {text!r} within {seconds} s; the terminal shows:\n{self.text()}")
            self.pump(0.2)

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def wait_exit(self, seconds, poke=None):
        """The script's exit code (128 + n for a death by signal n); poke is
        called every 50 ms until then."""
        deadline = time.monotonic() + seconds
        while True:
            if poke:
                poke()
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.ended = True
                # What it printed on its way out, while the terminal is open.
                while self.master is not None:
                    self.pump(0.1)
                return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else \
                    128 + os.WTERMSIG(status)
            if time.monotonic() > deadline:
                raise Failure(f"scripts/run did not end within {seconds} s; it showed:\n{self.text()}")
            self.pump(0.05)


def logs(session):
    text = ""
    for name in sorted(os.listdir(session)):
        if name.endswith(".log"):
            with open(os.path.join(session, name), errors="replace") as f:
                text += f"--- {name}\n{f.read()[-2000:]}\n"
    return text


def session_id(pid):
    stat = read_proc(pid, "stat")
    return int(stat[stat.rfind(b")") + 2 :].split()[3])


def signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except ProcessLookupError:
        pass


def x_environment(session, processes):
    display = None
    for name, cmdline in processes.values():
        if name == "Xvfb":
            display = cmdline.split()[1]
    check(display and display.startswith(":"), f"no display in {processes}")
    env = dict(os.environ)
    env.update(DISPLAY=display, XAUTHORITY=os.path.join(session, "Xauthority"))
    return env


def main_windows(xenv):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                          env=xenv, capture_output=True, text=True).stdout.split()


def close_main_window(xenv, wid=None):
    wid = wid or main_windows(xenv)
    check(wid, "the main window is not to be found")
    subprocess.run(["xdotool", "windowactivate", "--sync", wid[0]], env=xenv, capture_output=True)
    # The program may end on the key press, and the script with it takes the display
    # away before xdotool has sent the release: xdotool then fails, having done its part.
    # Whether the window closed is what the case checks next.
    subprocess.run(["xdotool", "key", "alt+F4"], env=xenv, capture_output=True)


def run_case(repo, program, case, work):
    home = os.path.join(work, "home")
    cwd = os.path.join(work, "einsatz")
    tmp = os.path.join(work, "tmp")
    for d in (home, cwd, tmp):
        os.makedirs(d)
    with open(os.path.join(cwd, "fahrzeuge.dat"), "wb") as f:
        f.write(b"LF 16/12\r\nRTW 1\r\n")

    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                        "QT_QPA_PLATFORM", "QT_QPA_OFFSCREEN_NO_GLX", "SESSION_MANAGER")
           and not k.startswith("XDG_")}
    env.update(HOME=home, TMPDIR=tmp)

    term = Terminal([os.path.join(repo, "scripts", "run"), "--program", program], env, cwd)
    try:
        term.wait_for(READY, 40)
        sessions = [os.path.join(tmp, n) for n in os.listdir(tmp) if n.startswith("funkprotokoll-sitzung.")]
        check(len(sessions) == 1, f"one session folder expected, found {sessions}")
        session = sessions[0]

        with open(os.path.join(session, "vnc-passwort.txt"), "rb") as f:
            password = f.read().strip()
        check(len(password) == 8 and password.isalnum(), f"password {password!r}")
        with open(os.path.join(session, "Xauthority"), "rb") as f:
            cookie_file = f.read()
        # An Xauthority entry ends with the 16 bytes of its MIT-MAGIC-COOKIE-1.
        cookie = cookie_file[-16:]
        check(b"MIT-MAGIC-COOKIE-1" in cookie_file, "no cookie in Xauthority")

        running = session_processes(session)
        names = sorted(name for name, _ in running.values())
        for wanted in ("Xvfb", "x11vnc", "openbox", "funkprotokoll"):
            check(wanted in names, f"{wanted} is not running: {names}; the terminal shows:\n{term.text()}"
                  f"\n{logs(session)}")
        # The terminal's Ctrl+C and hangup go to its session's foreground
        # process group; only the script may get them, and it ends the rest.
        for pid, (name, _) in running.items():
            check(session_id(pid) != term.pid, f"{name} is in the terminal's session")

        poke = None
        if case == "exit":
            xenv = x_environment(session, running)
            close_main_window(xenv)
            pressed = [time.monotonic()]

            def press_again():
                # A key press the window manager lost on a busy machine (the window not
                # yet focused) is pressed again, as an operator would; a program that
                # hangs once its window is gone is not helped by it.
                if time.monotonic() - pressed[0] >= 5:
                    pressed[0] = time.monotonic()
                    wid = main_windows(xenv)
                    if wid:
                        close_main_window(xenv, wid)
            poke = press_again
        elif case == "interrupt":
            term.type(b"\x03")
            time.sleep(0.1)
            if term.master is not None:
                term.type(b"\x03")
        elif case == "hangup":
            term.close()
            poke = lambda: signal_group(term.pid, signal.SIGHUP)
        elif case == "terminate":
            poke = lambda: signal_group(term.pid, signal.SIGTERM)

        code = term.wait_exit(30, poke)
        left = session_processes(session)
        output = term.text()

        check(code == EXPECTED_CODE[case],
              f"exit code {code}, expected {EXPECTED_CODE[case]}; the terminal showed:\n{output}")
        check(not left, f"still running after the script ended: {left}")
        for name in SECRETS:
            check(not os.path.lexists(os.path.join(session, name)), f"{name} is still there")
        for root, _, files in os.walk(session):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    data = f.read()
                check(password not in data, f"{path} holds the VNC password")
                check(cookie not in data, f"{path} holds the X cookie")
        check("Broken pipe" not in output and "write error" not in output,
              f"an error while making the password:\n{output}")
        # The program is ended by the script, never by a display that vanished.
        check("X11 connection" not in output and "XIO" not in output,
              f"the program lost its display first:\n{output}")
        if case == "exit":
            check("Rückgabewert 0" in output, f"no report of the program's end:\n{output}")
        if case == "interrupt":
            check("Abbruch mit Strg+C" in output, f"no word of the Ctrl+C:\n{output}")
    finally:
        # Whatever a failed check left running is ended here, so that no X
        # server outlives the test.
        if not term.ended:
            os.kill(term.pid, signal.SIGTERM)
            time.sleep(0.5)
            os.kill(term.pid, signal.SIGKILL)
            os.waitpid(term.pid, 0)
        term.close()
        for pid in session_processes(work):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in EXPECTED_CODE:
        print(__doc__, file=sys.stderr)
        return 2
    repo, program, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="funk-run-test.") as work:
        # The program's journal goes to a state folder of this test's own.
        os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
        try:
            run_case(repo, program, case, work)
        except Failure as e:
            print(f"FAIL ({case}): {e}", file=sys.stderr)
            return 1
    print(f"ok ({case})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
