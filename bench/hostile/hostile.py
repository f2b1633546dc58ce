#!/usr/bin/env python3
"""Peak memory and time of quorvane-convert on hostile expansions.

Each case builds a small expansion in a temporary folder (sparse files where a size matters, so
nothing real is written), runs quorvane-convert on it in its own process and prints one line:
the exit status, the wall time, the peak resident memory (getrusage of the child) and the last
line of stderr. Cases that stop the run send SIGINT after a delay and show how long it took to end.
A run that outlives its limit is killed and shown as "killed".

Usage: bench/hostile/hostile.py [path/to/quorvane-convert] [case ...]
"""

import gzip
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB
LIMIT_SECONDS = 120


def wav_header_fmt(rate=44100, channels=1, bits=16):
    align = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits)


def chunk(ident, body):
    return ident + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def write_sparse(path, head, total, tail=b""):
    """`head` at the start, `tail` at the end and a hole of zeros between them, `total` bytes."""
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(total - len(tail))
        f.seek(total - len(tail))
        f.write(tail)


def small_wav(frames=441):
    data = bytes(frames * 2)
    body = b"WAVE" + wav_header_fmt() + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def xpm(samples):
    instruments = "".join(
        '<Instrument number="%d"><Layers><Layer><SampleName>%s</SampleName></Layer></Layers></Instrument>' % (i + 1, s)
        for i, s in enumerate(samples))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<MPCVObject><Program type="Drum"><Instruments>%s'
            '</Instruments></Program></MPCVObject>\n' % instruments).encode()


def kit(folder, samples=("s",), title="Kit"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Expansion.xml"), "wb") as f:
        f.write(("<expansion><title>%s</title></expansion>" % title).encode())
    with open(os.path.join(folder, "Kit.xpm"), "wb") as f:
        f.write(xpm(samples))


# --- the cases: each takes a scratch folder and returns (arguments, SIGINT delay or None) ---------

def fifo_root(d):
    root = os.path.join(d, "kit")
    os.makedirs(root)
    os.mkfifo(os.path.join(root, "Expansion.xml"))
    with open(os.path.join(root, "Kit.xpm"), "wb") as f:
        f.write(xpm(["s"]))
    return ["--plan", root], 3.0


def fifo_sub(d):
    chosen = os.path.join(d, "chosen")
    os.makedirs(os.path.join(chosen, "kit"))
    os.mkfifo(os.path.join(chosen, "kit", "Expansion.xml"))
    return ["--plan", chosen], 3.0


def empty_chunks(size, export, cancel):
    def build(d):
        root = os.path.join(d, "kit")
        kit(root)
        # Zeros read as empty chunks: an identifier of four NUL bytes and a size of 0.
        head = b"RIFF" + struct.pack("<I", size - 8) + b"WAVE" + wav_header_fmt()
        write_sparse(os.path.join(root, "s.wav"), head, size, chunk(b"data", bytes(882)))
        args = [root, os.path.join(d, "out")] if export else ["--plan", root]
        if export:
            os.makedirs(os.path.join(d, "out"))
        return args, cancel
    return build


def sparse_xml(d):
    root = os.path.join(d, "kit")
    kit(root)
    write_sparse(os.path.join(root, "Expansion.xml"), b"<a>", 4 * GIB)
    return ["--plan", root], None


def sparse_program(d):
    root = os.path.join(d, "kit")
    kit(root)
    write_sparse(os.path.join(root, "Big.xpm"), b"<a>", 4 * GIB)
    return ["--plan", root], None


def junk_sources(d):
    root = os.path.join(d, "kit")
    kit(root, samples=("a", "b"))
    for name in ("a", "b"):
        junk = b"JUNK" + struct.pack("<I", 2 * GIB)
        tail = chunk(b"data", bytes(882))
        head = b"RIFF" + struct.pack("<I", 0) + b"WAVE" + wav_header_fmt() + junk
        total = len(head) + 2 * GIB + len(tail)
        head = b"RIFF" + struct.pack("<I", total - 8) + head[8:]
        write_sparse(os.path.join(root, name + ".wav"), head, total, tail)
    os.makedirs(os.path.join(d, "out"))
    return [root, os.path.join(d, "out")], None


def junk_sources_cancel(d):
    args, _ = junk_sources(d)
    return args, 2.0


def xtd_payload(d, body):
    root = os.path.join(d, "kit")
    kit(root)
    os.remove(os.path.join(root, "Kit.xpm"))
    with gzip.open(os.path.join(root, "Kit.xtd"), "wb", compresslevel=9) as f:
        f.write(b"SerialisableTrackData")
        f.write(body)
    return ["--plan", root], None


def xtd_brackets(d):
    return xtd_payload(d, b"{\"a\":" + b"[" * (33 * 1000 * 1000))


def xtd_objects(d):
    return xtd_payload(d, b"{\"a\":[" + b"{}," * (11 * 1000 * 1000 - 1) + b"{}]}")


def xpm_wide(d):
    root = os.path.join(d, "kit")
    kit(root)
    with open(os.path.join(root, "Wide.xpm"), "wb") as f:
        f.write(b"<a>" + b"<a/>" * ((16 * MIB - 7) // 4) + b"</a>")
    return ["--plan", root], None


CASES = {
    "fifo-root": fifo_root,
    "fifo-sub": fifo_sub,
    "chunks-1g-plan": empty_chunks(1 * GIB, False, 10.0),
    "chunks-256m-export": empty_chunks(256 * MIB, True, None),
    "chunks-256m-cancel": empty_chunks(256 * MIB, True, 1.0),
    "xml-4g": sparse_xml,
    "program-4g": sparse_program,
    "junk-2g-export": junk_sources,
    "junk-2g-cancel": junk_sources_cancel,
    "xtd-brackets": xtd_brackets,
    "xtd-objects": xtd_objects,
    "xpm-wide": xpm_wide,
}


def run(binary, args, interrupt):
    start = time.monotonic()
    child = subprocess.Popen([binary, "--quiet"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    timers = []
    if interrupt is not None:
        timers.append(threading.Timer(interrupt, lambda: child.poll() is None and child.send_signal(signal.SIGINT)))
    timers.append(threading.Timer(LIMIT_SECONDS, lambda: child.poll() is None and child.kill()))
    for t in timers:
        t.start()
    out_err = [b"", b""]

    def drain(stream, at):
        out_err[at] = stream.read()
    readers = [threading.Thread(target=drain, args=(child.stdout, 0)), threading.Thread(target=drain, args=(child.stderr, 1))]
    for r in readers:
        r.start()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    for r in readers:
        r.join()
    for t in timers:
        t.cancel()
    code = child.returncode
    ended = "killed" if code == -signal.SIGKILL else "exit %d" % code
    last = out_err[1].decode(errors="replace").strip().splitlines()
    after = "" if interrupt is None else " (SIGINT at %.0f s, ended %.2f s later)" % (interrupt, max(0.0, wall - interrupt))
    return "%-8s %7.2f s %8.1f MB%s  %s" % (ended, wall, usage.ru_maxrss / 1024.0, after, last[-1] if last else "")


def main():
    argv = sys.argv[1:]
    binary = argv.pop(0) if argv and os.path.sep in argv[0] else "build/release/src/cli/quorvane-convert"
    chosen = argv or list(CASES)
    for name in chosen:
        with tempfile.TemporaryDirectory(prefix="hostile-") as d:
            args, interrupt = CASES[name](d)
            print("%-20s %s" % (name, run(binary, args, interrupt)), flush=True)


if __name__ == "__main__":
    main()
