#!/usr/bin/env python3
"""orulisp at a terminal: a session in a pseudo-terminal, typed key by key.

Usage: terminal_test.py ORULISP [--no-editing]

With line editing: a definition over two lines, a line recalled with the up
arrow and edited, an endless loop interrupted, the definition still there,
a typed line discarded by the interrupt key, the key pressed again and again
as soon as the prompt shows, Ctrl-D, and the history found
again by a second session. Without line editing, the same minus the history.
Then a loop that copies a long list, interrupted again and again: whenever
the key lands, every cell comes back. Loops that call and allocate nothing
are stopped by the key too; the key abandons a form left unfinished over
several lines, and breaks off a read that waits as an interrupt, never as
end of file. A Tab is never lost; with the editor it completes names. A
blank line, a later line of a form and a line the program reads each get
their own prompt (none for the last), and a form typed over several lines
is one entry of the history.
Errors report the calls they happened in and the file being loaded.
A last check: with standard input not a terminal, the interrupt key ends the
program as it ends any other.
"""
import os
import pty
import re
import select
import signal
import sys
import tempfile
import termios
import time

UP = b"\x1b[A"
BACKSPACE = b"\x7f"
INTERRUPT = b"\x03"
END = b"\x04"
TIMEOUT = 60  # generous: the machine may be busy
PRESSES = 50  # interrupts that race the read after the prompt
COPIES = 6  # interrupts of a loop that copies a long list


class Session:
    def __init__(self, program, home, editing):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(HOME=home, LISPINIT="/dev/null", TERM="xterm")
            os.execv(program, [program])
        self.editing = editing
        self.seen = b""

    def prompt(self):
        """Waits for the prompt and, with the editor, for the terminal to be
        in its hands: keys typed before that meet the terminal's own line
        discipline, as typeahead does."""
        self.wait_for("> ")
        deadline = time.time() + TIMEOUT
        while self.editing and termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > deadline:
                fail("the editor never took the terminal")
            time.sleep(0.01)

    def read_until(self, pattern, what):
        """Reads until pattern matches what has come since the last wait and
        returns the match; fails on timeout."""
        deadline = time.time() + TIMEOUT
        while (match := re.search(pattern, self.seen)) is None:
            left = deadline - time.time()
            ready, _, _ = select.select([self.fd], [], [], max(left, 0))
            chunk = os.read(self.fd, 4096) if ready else b""
            if not chunk:
                fail(f"no {what} in {self.seen!r}")
            self.seen += chunk
        return match

    def wait_for(self, text):
        """Reads until text has come since the last wait."""
        text = text.encode()
        match = self.read_until(re.escape(text), repr(text))
        self.seen = self.seen[match.end():]

    def cells(self):
        """prompt, returning the prompt's cell count."""
        match = self.read_until(rb"(\d+)> ", "prompt")
        self.seen = self.seen[match.start():]
        self.prompt()
        return int(match.group(1))

    def type(self, keys):
        os.write(self.fd, keys)

    def enter(self, line):
        """Types a line and Enter, and waits until its end has been echoed."""
        self.type(line + b"\r")
        self.wait_for(line[-4:].decode())
        self.wait_for("\n")

    def interrupt(self):
        """Presses the interrupt key once what runs has started, and waits
        for the report and the prompt."""
        time.sleep(0.2)
        self.type(INTERRUPT)
        self.wait_for("OruLisp: ***** interrupted")
        self.prompt()

    def value(self):
        """The line printed last before the next prompt, which is left to
        wait for; what came before it is kept in seen_before_value."""
        match = self.read_until(rb"\n([^\r\n]*)\r?\n\d+> ", "value and prompt")
        self.seen_before_value = self.seen[:match.start()]
        self.seen = self.seen[match.end(1):]
        return match.group(1)

    def finish(self):
        """Ctrl-D at an empty prompt ends the session with status 0."""
        self.type(END)
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return status
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    self.seen += os.read(self.fd, 4096)
                except OSError:
                    pass
        fail(f"Ctrl-D did not end the session: {self.seen!r}")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def first_session(program, home, editing):
    s = Session(program, home, editing)
    s.prompt()
    s.type(b"(defun sq (x)\r")
    s.type(b"(* x x))\r")
    s.wait_for("sq")
    s.prompt()
    s.type(b"(sq 12)\r")
    s.wait_for("144")
    s.prompt()
    if editing:
        s.type(UP + BACKSPACE * 2 + b"3)\r")  # (sq 12) becomes (sq 13)
        s.wait_for("169")
        s.prompt()
    s.type(b"(do-while t (sq 3))\r")
    s.wait_for("(sq 3))")
    s.wait_for("\n")  # the line is entered: the loop runs
    time.sleep(0.5)
    s.type(INTERRUPT)
    s.wait_for("OruLisp: ***** interrupted")
    s.wait_for("back to top level...")
    s.prompt()
    s.type(b"(sq 5)\r")
    s.wait_for("25")
    s.prompt()
    s.type(b"(car 'discarded")
    s.wait_for("discarded")
    s.type(INTERRUPT)
    s.prompt()
    s.type(b"(sq 4)\r")  # read after the discarded line, not as part of it
    s.wait_for("16")
    for _ in range(PRESSES):  # the key pressed as soon as the prompt shows
        s.wait_for("> ")
        s.type(INTERRUPT)
    s.prompt()
    s.type(b"(+ 40 2)\r")
    s.wait_for("42")
    s.prompt()
    status = s.finish()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail(f"first session ended with status {status}")


def second_session(program, home):
    history = open(os.path.join(home, ".orulisp_history"), "rb").read()
    if b"(defun" not in history or b"discarded" in history:
        fail(f"history file holds {history!r}")
    s = Session(program, home, True)
    s.prompt()
    s.type(UP + b"\r")  # the last line of the first session
    s.wait_for("(+ 40 2)")
    s.wait_for("42")
    s.prompt()
    s.finish()


def interrupt_keeps_cells(program, home, editing):
    """The key lands in the copying, in adopting the copy or between the
    two; each time the abandoned copy is given back."""
    s = Session(program, home, editing)
    s.prompt()
    s.type(b"(setq x nil)\r")
    s.prompt()
    s.type(b"(setq i 0)\r")
    s.prompt()
    s.type(b"(do-while (< i 20000) (setq x (cons i x)) (setq i (+ i 1)))\r")
    s.prompt()
    s.type(b"(setq y nil)\r")
    baseline = s.cells()
    for press in range(COPIES):
        s.type(b"(do-while t (setq y (append x nil)))\r")
        s.wait_for("nil)))")
        s.wait_for("\n")
        time.sleep(0.2 + 0.05 * press)
        s.type(INTERRUPT)
        s.wait_for("OruLisp: ***** interrupted")
        s.prompt()
        s.type(b"(setq y nil)\r")
        cells = s.cells()
        if cells != baseline:
            fail(f"interrupt {press + 1} lost {cells - baseline} cells")
    s.finish()


def errors_say_where(program, home, editing):
    """At a terminal an error is followed by the calls it happened in,
    innermost first, and an error in a loaded file names the file."""
    with open(os.path.join(home, "bad.lsp"), "w") as f:
        f.write("(setq before 1)\n(car 'in-file)\n")
    s = Session(program, home, editing)
    s.prompt()
    s.type(b"(defun g (y) (car y))\r")
    s.prompt()
    s.type(b"(defun f (x) (g x))\r")
    s.prompt()
    s.type(b"(f 7)\r")
    s.read_until(rb"not PAIR for CAR at line \d+: 7\r\n; in g\r\n; in f\r\nback to top level", "call chain")
    s.prompt()
    path = os.path.join(home, "bad.lsp").encode()
    s.type(b'(load "' + path + b'" :verbose nil)\r')
    s.read_until(rb"not PAIR for CAR at line 2 of " + re.escape(path) + rb": in-file\r\n", "file name")
    s.prompt()
    s.finish()


# Loops that call no Lisp code and allocate nothing: the key must still stop
# each of them.
QUIET_LOOPS = [
    b"(do-while t t)",
    b"(do-while t (car '(1)))",
    b"(do-until (nil) (eq 1 1))",
]


def interrupt_stops_quiet_loops(program, home, editing):
    s = Session(program, home, editing)
    s.prompt()
    for loop in QUIET_LOOPS:
        s.enter(loop)
        s.interrupt()
    s.finish()


# Forms left unfinished when the key is pressed: each line typed, the last
# one still waiting for more. The key abandons the form at once, and the
# next line is a form of its own.
UNFINISHED_FORMS = [
    [b"(foo"],
    [b"(a . b c", b"(+ 1 2)"],  # a broken datum whose rest is being skipped
]

# Reads that wait for input when the key is pressed; r keeps its value.
# The pipe and the named pipe hold nothing, and a writer keeps them open.
WAITING_READS = [
    b"(setq r (read (car p)))",
    b"(setq r (read-char (car p)))",
    b"(setq r (read fifo))",
    b"(setq r (load (car p)))",
    b"(setq r (read))",
]


def interrupt_abandons_reading(program, home, editing):
    s = Session(program, home, editing)
    s.prompt()
    for lines in UNFINISHED_FORMS:
        for line in lines:
            s.enter(line)
        s.interrupt()
        s.type(b"(+ 3 3)\r")
        if (value := s.value()) != b"6":
            fail(f"after {lines!r} abandoned, (+ 3 3) gives {value!r}")
        s.prompt()
    fifo = os.path.join(home, "fifo")
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR)  # a writer, so that opening and reading wait
    for form in [b"(setq p (pipe))", b"(setq fifo (open \"%s\"))" % fifo.encode(), b"(setq r 5)"]:
        s.type(form + b"\r")
        s.value()  # the line may be long enough for the editor to draw the prompt again
        s.prompt()
    s.type(b"(eq (read (cdr p)) *eof*)\r")  # a write end: no wait, end of file at once
    if (value := s.value()) != b"t":
        fail(f"a read of a pipe's write end gives {value!r}")
    for read in WAITING_READS:
        s.enter(read)
        s.interrupt()
        s.type(b"(+ r 100)\r")
        if (value := s.value()) != b"105":
            fail(f"after {read!r} interrupted, r + 100 is {value!r}")
        s.prompt()
    os.close(held)
    s.finish()


# Lines with a Tab, typed as the pieces show (a pause after each): a Tab
# pasted, typed where no name is to be completed, or after a separator is
# part of the text.
TABS = [
    ([b"(+ 1\t2)"], b"3"),
    ([b"(+ 1", b"\t", b"2)"], b"3"),
    ([b"(+ ", b"\t", b"4 5)"], b"9"),
    ([b'(length "a\tb")'], b"3"),
    ([b'(length "symbol-na\tx")'], b"11"),  # pasted: not completed
]


# With the editor, Tab completes a name from the symbol table as far as the
# names agree, and lists them when they agree no further; after a whole name
# it is inserted.
COMPLETIONS = [
    ([b"(symbol-na", b"\t", b" 'car)"], b'"car"', None),
    ([b"(defun my-long-name () 42)"], b"my-long-name", None),
    ([b"(my-lo", b"\t", b")"], b"42", None),
    ([b"(cad", b"\t", b"r '(1 2))"], b"2", b"caddr  cadr"),
    ([b"(CAD", b"\t", b"R '(1 2))"], b"2", b"caddr  cadr"),
    ([b"(null", b"\t", b"nil)"], b"t", None),
]


def tab_keeps_input(program, home, editing):
    s = Session(program, home, editing)
    s.prompt()
    cases = [(pieces, expected, None) for pieces, expected in TABS]
    for pieces, expected, listed in cases + (COMPLETIONS if editing else []):
        for piece in pieces:
            s.type(piece)
            time.sleep(0.1)
        s.type(b"\r")
        if (value := s.value()) != expected:
            fail(f"typed as {pieces!r}, the line gives {value!r}, not {expected!r}")
        if listed and listed not in s.seen_before_value:
            fail(f"typed as {pieces!r}, {listed!r} was not listed: {s.seen_before_value!r}")
        s.prompt()
    s.finish()


def prompts_and_history(program, home, editing):
    """A blank line at the prompt is followed by the prompt; a later line of
    a form by the continuation prompt; a line the program reads by none. With
    the editor, a form typed over two lines comes back whole from the
    history."""
    s = Session(program, home, editing)
    s.prompt()
    s.type(b"\r")
    s.wait_for("\n")
    s.prompt()
    s.type(b"(+ 1\r")
    s.wait_for("\n")
    s.wait_for("... ")
    s.type(b"2)\r")
    if (value := s.value()) != b"3":
        fail(f"(+ 1 2) over two lines gives {value!r}")
    s.prompt()
    if editing:
        s.type(UP + b"\r")
        if (value := s.value()) != b"3":
            fail(f"the form recalled gives {value!r}")
        s.prompt()
    s.type(b"(read)\r")
    s.wait_for("\n")
    s.type(b"(a b\r")
    s.wait_for("\n")
    s.type(b"c)\r")
    if (value := s.value()) != b"(a b c)":
        fail(f"the program read {value!r}")
    if b"..." in s.seen_before_value:
        fail(f"a line the program reads has a prompt: {s.seen_before_value!r}")
    s.prompt()
    s.finish()


def interrupt_when_piped(program):
    """Standard input a pipe: the interrupt key keeps its usual effect."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(LISPINIT="/dev/null")
        reader, writer = os.pipe()
        os.write(writer, b"(do-while t 1)\n")
        os.close(writer)
        os.dup2(reader, 0)
        os.execv(program, [program])
    seen = b""
    while b"> " not in seen and select.select([fd], [], [], TIMEOUT)[0]:
        seen += os.read(fd, 4096)  # the prompt: the loop is about to run
    time.sleep(0.5)
    os.kill(pid, signal.SIGINT)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
        fail(f"a piped orulisp survived the interrupt: status {status}")


def main():
    program = os.path.abspath(sys.argv[1])
    editing = "--no-editing" not in sys.argv[2:]
    with tempfile.TemporaryDirectory() as home:
        first_session(program, home, editing)
        if editing:
            second_session(program, home)
        interrupt_keeps_cells(program, home, editing)
        errors_say_where(program, home, editing)
        interrupt_stops_quiet_loops(program, home, editing)
        interrupt_abandons_reading(program, home, editing)
        tab_keeps_input(program, home, editing)
        prompts_and_history(program, home, editing)
    interrupt_when_piped(program)
    print("ok")


if __name__ == "__main__":
    main()
