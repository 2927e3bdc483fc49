#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak run: a host and many headless players on loopback, faults injected
all along, and the checks that nothing was lost. Started by bench/soak.sh."""
import argparse
import bisect
import ctypes
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEEPALIVE = 5.0          # the session's keep-alive time, in seconds
MIGRATION = 13.0         # keep-alive plus the grace a host change may take
RSS_LIMIT_KB = 10 * 1024
HOST_WARMUP = 15.0       # after becoming host: its step up was over within one five-second sample
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: UndefinedBehaviorSanitizer")


def now():
    return time.monotonic()


def memory_growth(samples, ready, host_since, warmup, host_warmup):
    """How much a player's resident memory grew, in kB, while it kept one
    role: over each stretch from a warm-up after it came in (`warmup`) or
    became host (`host_warmup`) to its next role change, the highest sample
    minus the first, added up. Becoming host is a step (it takes on every
    member's link) that its warm-up leaves out; a leak grows on through
    every stretch. None when no stretch has two samples past its warm-up."""
    changes = sorted(t for t in set(host_since) if t > ready)
    growth = None
    for start, end in zip([ready + warmup] + [t + host_warmup for t in changes], changes + [float("inf")]):
        kb = [k for t, k in samples if start <= t < end]
        if len(kb) >= 2:
            growth = (growth or 0) + max(kb) - kb[0]
    return growth


class Player:
    def __init__(self, name, seed, chatter):
        self.name = name
        self.seed = seed
        self.chatter = chatter
        self.proc = None
        self.log_path = self.err_path = None
        self.log = None
        self.partial = ""
        self.started = 0.0
        self.ready = None        # time it reached the lobby
        self.id = None
        self.was_host_at_start = False
        self.host_since = []     # times it became host
        self.screens = []        # (time, screen)
        self.sent = []           # (time, seq)
        self.got = {}            # sender name -> [(time, seq)]
        self.known = {}          # player id -> when this player first knew it
        self.snaps = {}          # epoch -> state fields
        self.rss = []            # (time, kB, cpu ms)
        self.stops = []          # (start, end)
        self.stopped_until = None
        self.long_stopped = False
        self.long_resumed = None
        self.lost = None
        self.ended = None        # asked to End
        self.killed = None
        self.exit_code = None
        self.gone = None         # when it stopped running
        self.nojoin = False
        self.enterfail = None

    def alive(self):
        return self.proc is not None and self.exit_code is None

    def life_end(self):
        marks = [t for t in (self.killed, self.ended, self.lost, self.gone) if t is not None]
        return min(marks) if marks else float("inf")


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.bot = args.bot
        self.dir = tempfile.mkdtemp(prefix="tarvik-soak-")
        self.control = os.path.join(self.dir, "control")
        os.mkdir(self.control)
        self.players = []
        self.faults = 0
        self.violations = []
        self.epoch = 0
        self.t0 = now()
        self.host_kills = []     # times the session host was killed or stopped past the keep-alive
        self.checked_chat = 0
        self.first_kinds = ["kill", "stop", "long", "join", "end"]
        self.rng.shuffle(self.first_kinds)
        self.killed_host = False
        self.warmup = min(60.0, args.seconds / 3.0)
        self.env = dict(os.environ)
        self.env.setdefault("TARVIK_BROADCAST", "127.255.255.255")
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        self.env.setdefault("TARVIK_BINGO_TICK_MS", "50")
        self.env["ASAN_OPTIONS"] = "quarantine_size_mb=1:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=500:detect_leaks=1"
        self.env["UBSAN_OPTIONS"] = "print_stacktrace=1"
        self.env["QT_QPA_PLATFORM"] = "offscreen"

    # --- reporting ---

    def violation(self, text, at=None):
        at = now() if at is None else at
        line = f"violation: seed {self.args.seed} t={at - self.t0:.1f}s {text}"
        self.violations.append(line)
        print(line, flush=True)

    def note(self, text):
        print(f"soak: t={now() - self.t0:.1f}s {text}", flush=True)

    # --- players ---

    def start(self, host=False):
        k = len(self.players)
        # Some players mostly talk in the waiting room, the others mostly play.
        p = Player(f"b{k:03d}", self.args.seed * 1000 + k, chatter=(k % 5 < 2))
        p.log_path = os.path.join(self.dir, p.name + ".log")
        p.err_path = os.path.join(self.dir, p.name + ".err")
        cmd = [self.bot, "--name", p.name, "--seed", str(p.seed), "--control", self.control,
               "--host" if host else "--join"]
        if p.chatter:
            cmd.append("--chatter")
        libc = ctypes.CDLL(None, use_errno=True)

        def die_with_us():
            libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

        with open(p.log_path, "w") as out, open(p.err_path, "w") as err:
            # A session of its own: when a process of a shared group dies
            # while another is stopped, and the group has no parent outside
            # it (the soak started without job control), the kernel sends the
            # whole group SIGCONT, which would end a stop early.
            p.proc = subprocess.Popen(cmd, stdout=out, stderr=err, env=self.env, preexec_fn=die_with_us,
                                      start_new_session=True)
        p.started = now()
        p.log = open(p.log_path)
        self.players.append(p)
        return p

    def read(self, p):
        data = p.log.read()
        if not data:
            return
        data = p.partial + data
        lines = data.split("\n")
        p.partial = lines.pop()
        for line in lines:
            parts = line.split()
            if len(parts) < 2:
                continue
            t = int(parts[0]) / 1000.0
            kind = parts[1]
            rest = parts[2:]
            if kind == "ready":
                p.ready = t
                p.id = int(rest[0])
                p.was_host_at_start = rest[1] == "1"
                if p.was_host_at_start:
                    p.host_since.append(t)
                p.screens.append((t, 0))
            elif kind == "screen":
                p.screens.append((t, int(rest[0])))
            elif kind == "sent":
                p.sent.append((t, int(rest[0])))
            elif kind == "chat":
                p.got.setdefault(rest[0], []).append((t, int(rest[1])))
            elif kind == "know":
                p.known.setdefault(int(rest[0]), t)
            elif kind == "host":
                p.host_since.append(t)
            elif kind == "snap":
                fields = dict(f.split("=", 1) for f in rest[1:])
                p.snaps[int(rest[0])] = fields
            elif kind == "rss":
                p.rss.append((t, int(rest[0]), int(rest[1])))
            elif kind == "lost":
                p.lost = t
            elif kind == "nojoin":
                p.nojoin = True
            elif kind == "enterfail":
                p.enterfail = " ".join(rest)

    def poll(self):
        t = now()
        for p in self.players:
            if p.log:
                self.read(p)
            if p.stopped_until is not None and t >= p.stopped_until:
                os.kill(p.proc.pid, signal.SIGCONT)
                p.stops[-1] = (p.stops[-1][0], t)
                p.stopped_until = None
                if p.long_stopped:
                    p.long_resumed = t
            if p.alive():
                code = p.proc.poll()
                if code is not None:
                    p.exit_code = code
                    p.gone = t
                    self.read(p)
                    if code != 0 and p.killed is None:
                        why = f" ({p.enterfail})" if p.enterfail else ""
                        self.violation(f"{p.name} ended with status {code}{why}")

    def wait(self, seconds):
        end = now() + seconds
        while now() < end:
            self.poll()
            time.sleep(0.05)

    def current_host(self):
        best, since = None, -1.0
        for p in self.players:
            if p.alive() and p.host_since and p.host_since[-1] > since and not p.long_stopped:
                best, since = p, p.host_since[-1]
        return best

    def healthy(self):
        """Players in the lounge that the checks hold to: running, in the
        lobby once, never stopped past the keep-alive, not leaving."""
        return [p for p in self.players
                if p.alive() and p.ready is not None and not p.long_stopped and p.ended is None]

    # --- faults ---

    def fault(self):
        live = self.healthy()
        idle = [p for p in live if p.stopped_until is None]
        n = self.args.players
        kinds = []
        # A session takes 50 players: the soak never asks for more.
        running = sum(1 for p in self.players if p.alive())
        if len(live) < n + 2 and running < 50:
            kinds += ["join"] * (4 if len(live) < n else 1)
        if len(idle) > 2:
            kinds += ["stop"] * 2
            # Players go only while the lounge is still well filled.
            if len(live) > (3 * n) // 4:
                kinds += ["kill"] * 2 + ["long"] + ["end"] * 2
        if not kinds:
            return
        kind = self.rng.choice(kinds)
        # Every kind comes once early, so that a short run has them all.
        for first in self.first_kinds:
            if first in kinds:
                kind = first
                self.first_kinds.remove(first)
                break
        host = self.current_host()
        if kind == "join":
            p = self.start()
            self.note(f"join {p.name}")
        elif kind == "kill":
            # The first kill is the session host's.
            first_kill = not self.killed_host
            p = host if host in idle and (first_kill or self.rng.random() < 0.35) else self.rng.choice(idle)
            self.killed_host = self.killed_host or p is host
            p.killed = now()
            if p is host:
                self.host_kills.append(now())
            os.kill(p.proc.pid, signal.SIGKILL)
            self.note(f"kill {p.name}{' (host)' if p is host else ''}")
        elif kind in ("stop", "long"):
            p = self.rng.choice(idle)
            if kind == "stop":
                length = self.rng.uniform(0.5, KEEPALIVE - 2.5)
            else:
                length = KEEPALIVE + self.rng.uniform(2.0, 4.0)
                p.long_stopped = True
                if p is host:
                    self.host_kills.append(now())
            os.kill(p.proc.pid, signal.SIGSTOP)
            p.stops.append((now(), now() + length))
            p.stopped_until = now() + length
            self.note(f"stop {p.name} {length:.1f}s{' (host)' if p is host else ''}")
        elif kind == "end":
            p = self.rng.choice(idle)
            p.ended = now()
            os.kill(p.proc.pid, signal.SIGTERM)
            self.note(f"end {p.name}")
        self.faults += 1

    # --- agreement at quiet moments ---

    def settle_faults(self, limit=30.0):
        """Waits for every stop to end and every newcomer to be in (or gone)."""
        end = now() + limit
        while now() < end:
            self.poll()
            busy = [p for p in self.players if p.alive() and
                    (p.stopped_until is not None or (p.ready is None and not p.nojoin))]
            if not busy:
                return
            time.sleep(0.05)

    def quiet_check(self):
        self.settle_faults()
        self.note(f"quiet: {len(self.healthy())} players compared")
        open(os.path.join(self.control, "pause"), "w").close()
        try:
            self.wait(1.5)
            deadline = now() + MIGRATION + 10.0
            while True:
                problems = self.snapshot_round()
                if not problems:
                    return
                if now() > deadline:
                    for text in problems:
                        self.violation(text)
                    return
                self.wait(1.0)
        finally:
            os.unlink(os.path.join(self.control, "pause"))

    def snapshot_round(self):
        self.epoch += 1
        e = self.epoch
        path = os.path.join(self.control, "snap")
        with open(path + ".new", "w") as f:
            f.write(str(e))
        os.replace(path + ".new", path)
        group = self.healthy()
        end = now() + 10.0
        while now() < end:
            self.poll()
            group = self.healthy()
            if all(e in p.snaps for p in group):
                break
            time.sleep(0.05)
        problems = []
        missing = [p.name for p in group if e not in p.snaps]
        if missing:
            problems.append(f"no snapshot from {','.join(missing)}")
        group = [p for p in group if e in p.snaps]
        if not group:
            return problems
        hosts = [p.name for p in group if p.snaps[e]["host"] == "1"]
        if len(hosts) != 1:
            problems.append(f"{len(hosts)} session hosts among the players: {','.join(hosts) or 'none'}")
        expected = ",".join(str(i) for i in sorted(p.id for p in group))
        for p in group:
            if p.snaps[e]["players"] != expected:
                problems.append(f"{p.name} sees players {p.snaps[e]['players']}, running are {expected}")
        for field in ("reversi", "bingo", "oldmaid"):
            views = {}
            for p in group:
                views.setdefault(p.snaps[e][field], []).append(p.name)
            if len(views) > 1:
                problems.append(f"{field} differs: " +
                                "; ".join(f"{v} at {','.join(n)}" for v, n in views.items()))
        return problems

    # --- the run ---

    def run(self):
        a = self.args
        host = self.start(host=True)
        end = now() + 30
        while host.ready is None and now() < end and host.alive():
            self.wait(0.1)
        if host.ready is None:
            self.violation("the host never reached the lobby")
            return
        for _ in range(a.players - 1):
            self.start()
            self.wait(0.25)
        self.settle_faults(limit=120.0)
        self.note(f"{len(self.healthy())} players in the lounge")
        start = now()
        stop_at = start + a.seconds
        check_every = max(15.0, min(40.0, a.seconds / 3.0))
        next_check = start + check_every
        next_fault = start + self.rng.uniform(1.0, 4.0)
        while now() < stop_at:
            self.poll()
            t = now()
            if t >= next_check and stop_at - t > 5:
                self.quiet_check()
                next_check = now() + check_every
                next_fault = now() + self.rng.uniform(1.0, 3.0)
            elif t >= next_fault:
                self.fault()
                next_fault = t + self.rng.uniform(1.5, 4.5)
            time.sleep(0.05)
        self.quiet_check()
        self.duration = now() - start
        self.finish()

    def finish(self):
        for p in self.players:
            if p.alive():
                if p.stopped_until is not None:
                    os.kill(p.proc.pid, signal.SIGCONT)
                    p.stopped_until = None
                if p.ended is None:
                    p.ended = now()
                os.kill(p.proc.pid, signal.SIGTERM)
        end = now() + 60
        while now() < end and any(p.alive() for p in self.players):
            self.wait(0.2)
        for p in self.players:
            if p.alive():
                self.violation(f"{p.name} did not end after End")
                p.proc.kill()
                p.proc.wait()
                p.exit_code = p.proc.returncode
        self.poll()

    def kill_all(self):
        for p in self.players:
            if p.proc is not None and p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()

    # --- checks over the whole run ---

    def in_lobby(self, p, t1, t2):
        if p.ready is None or p.ready > t1 or p.life_end() < t2:
            return False
        screen = None
        for t, s in p.screens:
            if t <= t1:
                screen = s
            elif t <= t2:
                return False
        return screen == 0

    def stop_overlap(self, players, t1, t2):
        # A stopped host holds up every line; a player stopped past the
        # keep-alive holds up nobody but itself.
        extra = 0.0
        for p in set(players) | {p for p in self.players if not p.long_stopped}:
            for s, e in p.stops:
                if s < t2 and e > t1:
                    extra = max(extra, e - s)
        return extra

    def check_chat(self):
        checkable = [p for p in self.players if not p.long_stopped and p.ready is not None]
        for b in checkable:
            for sender, got in b.got.items():
                seqs = [s for _, s in got]
                for i in range(1, len(seqs)):
                    if seqs[i] <= seqs[i - 1]:
                        what = "twice" if seqs[i] in seqs[:i] else "out of order"
                        self.violation(f"{b.name} got line {seqs[i]} of {sender} {what}", got[i][0])
        by_name = {p.name: p for p in checkable}
        # How long the lines that did reach each player took, by when they
        # were sent: while many join, the host relays tens of thousands of
        # greetings and a line may take longer than the usual allowance; it
        # is then owed only if the receiver stayed in the lobby that long.
        sent_at = {p.name: dict((seq, t) for t, seq in p.sent) for p in self.players}
        delays = {}
        for b in checkable:
            d = []
            for sender, got in b.got.items():
                times = sent_at.get(sender, {})
                d.extend((times[seq], t - times[seq]) for t, seq in got if seq in times)
            delays[b.name] = sorted(d)

        def delay_near(b, t):
            d = delays[b.name]
            lo = bisect.bisect_left(d, (t - 2.0, float("-inf")))
            hi = bisect.bisect_right(d, (t + 2.0, float("inf")))
            return max((x for _, x in d[lo:hi]), default=0.0)

        for a in checkable:
            a_end = a.killed if a.killed is not None else float("inf")
            for t, seq in a.sent:
                if t + 1.0 > a_end:
                    continue  # killed before it could have gone out
                for b in checkable:
                    if b is a:
                        continue
                    window = max(1.5, delay_near(b, t) + 0.5) + self.stop_overlap([a, b], t - 0.5, t + 1.5)
                    if any(t - 2.0 <= h <= t + 1.5 for h in self.host_kills):
                        window += MIGRATION
                    if not self.in_lobby(b, t - 0.5, t + window):
                        continue
                    # A newcomer takes a player's lines from that player's
                    # announce on, which the player sends once it knows the
                    # newcomer: a line sent before then is not for it.
                    if b.ready > a.ready and a.known.get(b.id, float("inf")) > t:
                        continue
                    self.checked_chat += 1
                    if seq not in {s for _, s in b.got.get(a.name, [])}:
                        self.violation(f"line {seq} of {a.name} never reached {b.name}", t)
        del by_name

    def check_lives(self):
        for p in self.players:
            try:
                with open(p.err_path, errors="replace") as f:
                    err = f.read()
            except OSError:
                err = ""
            if any(m in err for m in SANITIZER_MARKS):
                first = next(line for line in err.splitlines() if any(m in line for m in SANITIZER_MARKS))
                self.violation(f"{p.name} sanitizer report: {first.strip()} (see {p.err_path})")
            if p.nojoin:
                self.violation(f"{p.name} found no session to join", p.started)
            if p.long_stopped:
                if p.lost is None or p.long_resumed is None or p.lost - p.long_resumed > KEEPALIVE + 15:
                    self.violation(f"{p.name} was stopped past the keep-alive and did not get the lost-session path",
                                   p.long_resumed)
            elif p.lost is not None and p.killed is None:
                self.violation(f"{p.name} lost its session without being stopped", p.lost)

    def check_memory(self):
        worst = (0, None)
        for p in self.players:
            if p.long_stopped or p.ready is None:
                continue
            growth = memory_growth([(t, kb) for t, kb, _ in p.rss], p.ready, p.host_since, self.warmup,
                                   HOST_WARMUP)
            if growth is None:
                continue
            if growth > worst[0]:
                worst = (growth, p.name)
            if growth >= RSS_LIMIT_KB:
                self.violation(f"{p.name} grew by {growth} kB after warm-up", p.rss[-1][0])
        self.worst_rss = worst

    def host_cpu(self):
        best = 0.0
        for p in self.players:
            for since in p.host_since:
                samples = [(t, cpu) for t, _, cpu in p.rss if t >= since]
                if len(samples) >= 2 and samples[-1][0] - samples[0][0] >= 10:
                    share = (samples[-1][1] - samples[0][1]) / 1000.0 / (samples[-1][0] - samples[0][0])
                    best = max(best, share)
        return best * 100

    def report(self):
        self.check_chat()
        self.check_lives()
        self.check_memory()
        host_changes = sum(len(p.host_since) for p in self.players) - 1
        worst_kb, worst_name = self.worst_rss
        self.note(f"worst RSS growth after warm-up {worst_kb / 1024:.1f} MB ({worst_name or '-'}), "
                  f"host CPU {self.host_cpu():.0f}% of a core, {len(self.players)} players started, logs in {self.dir}")
        print(f"soak: {self.args.players} players, {self.args.seconds} s, {self.faults} faults, "
              f"{max(0, host_changes)} host changes, {self.checked_chat} chat lines checked, "
              f"{len(self.violations)} violations", flush=True)
        return 0 if not self.violations else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--players", type=int, default=50)
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bot", required=True)
    ap.add_argument("--keep-logs", action="store_true")
    args = ap.parse_args()
    if args.players < 2:
        ap.error("--players must be at least 2")
    soak = Soak(args)
    stop = {"signal": False}

    def interrupted(signum, frame):
        soak.kill_all()
        sys.exit(130)

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    try:
        soak.run()
    finally:
        soak.kill_all()
    code = soak.report()
    if code == 0 and not args.keep_logs:
        shutil.rmtree(soak.dir, ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
