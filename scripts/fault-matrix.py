#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The fault matrix: every hartsim fault kind, once and lasting, at several points of the
exchange, against every writing orvex-cli verb; after each run the device is read back on
a clean line. Each run is judged:

  hang      the verb did not end within the limit
  crash     the verb ended by a signal
  disagree  the verb said it succeeded and the device does not hold the value, or it
            said it failed, the device changed, and the message does not say what was written
  unread    the device could not be read back (the line hung up): nothing to judge by
  ok        otherwise

Run on demand (it takes minutes, not seconds):

  scripts/fault-matrix.py [--build DIR] [--quick] [--verbs V,V] [--csv FILE]

Prints one line per run (verb, fault, exit code, seconds, verdict) and a summary; exits
non-zero when any run hung, crashed or disagreed.
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import time

FAULTS = ["silent", "late:1500", "pieces:3:40", "badcrc", "length", "address", "command", "busy", "rc:7",
          "rc:16", "garbage:6", "hangup"]
LIMIT_S = 180


class Sim:
    serial = 0

    def __init__(self, hartsim, args):
        # Reached through a link of its own: once the simulator hangs up, the link goes, and
        # a read-back cannot end up on another program's pseudo-terminal of the same number.
        Sim.serial += 1
        self.port = f"/tmp/fault-matrix-{os.getpid()}-{Sim.serial}"
        self.p = subprocess.Popen([hartsim, "--fast", "--link", self.port] + args, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.p.stdout.readline()

    def close(self):
        self.p.terminate()
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()


def run(cli, args, stdin=None, limit=LIMIT_S):
    start = time.monotonic()
    try:
        r = subprocess.run([cli] + args, input=stdin, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return None, time.monotonic() - start, "", ""
    return r.returncode, time.monotonic() - start, r.stdout, r.stderr


# Each verb: how to run it, how to read the state back, what the state is before and what
# the verb asks for.
def verbs():
    return {
        "settings-write": dict(device="zr560@0", run=["settings", "write", "P18=7"], stdin=None,
                               read=["settings", "read", "--json"],
                               state=lambda j: next((p["value"] for p in j["parameters"] if p["number"] == 18), None),
                               wanted=7.0),
        "vmt-write": dict(device="zr560@0", run=["vmt", "write", "1:10", "2:20"], stdin=None,
                          read=["vmt", "read", "--json"],
                          state=lambda j: [(p["level"], p["volume"]) for p in j["points"]],
                          wanted=[(1.0, 10.0), (2.0, 20.0)]),
        "write-tag": dict(device="zr560@0", run=["write", "tag", "NEWTAG"], stdin=None,
                          read=["read", "tag", "--json"], state=lambda j: j.get("tag"), wanted="NEWTAG"),
        "unlock": dict(device="zr560@0:password=tank1", run=["unlock"], stdin="tank1\n",
                       read=["read", "output", "--json"], state=lambda j: j.get("write_protect"), wanted=0),
        "lock": dict(device="zr560@0", run=["lock"], stdin="tank1\n",
                     read=["read", "output", "--json"], state=lambda j: j.get("write_protect"), wanted=1),
    }


def read_back(cli, port, v):
    # The fault may last beyond the verb: the read is asked until the line is clean again.
    for _ in range(30):
        code, _, out, _ = run(cli, v["read"] + ["--port", port, "--timeout", "300"], limit=60)
        if code == 0:
            try:
                return v["state"](json.loads(out))
            except (ValueError, KeyError, TypeError):
                return None
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/dbg")
    ap.add_argument("--quick", action="store_true", help="one point in the exchange instead of three")
    ap.add_argument("--verbs", default="")
    ap.add_argument("--csv", default="")
    a = ap.parse_args()
    cli = os.path.join(a.build, "tools/orvex-cli/orvex-cli")
    hartsim = os.path.join(a.build, "tools/hartsim/hartsim")
    all_verbs = verbs()
    chosen = [v for v in a.verbs.split(",") if v] or list(all_verbs)
    afters = [2] if a.quick else [1, 2, 4]
    rows = []
    counts = {"ok": 0, "hang": 0, "crash": 0, "disagree": 0, "unread": 0}
    for name in chosen:
        v = all_verbs[name]
        for fault in FAULTS:
            for mode, count in (("once", 1), ("lasting", 12)):
                for after in afters:
                    spec = f"{fault},{count}+{after}"
                    sim = Sim(hartsim, ["--device", v["device"], "--fault", spec])
                    before_sim = Sim(hartsim, ["--device", v["device"]])
                    before = read_back(cli, before_sim.port, v)
                    before_sim.close()
                    code, secs, out, err = run(cli, v["run"] + ["--port", sim.port, "--timeout", "300"], v["stdin"])
                    after_state = read_back(cli, sim.port, v)
                    sim.close()
                    if code is None:
                        verdict = "hang"
                    elif code < 0:
                        verdict = "crash"
                    elif after_state is None:
                        verdict = "unread"
                    elif code == 0:
                        verdict = "ok" if after_state == v["wanted"] else "disagree"
                    else:
                        changed = after_state != before
                        told = any(w in err for w in ("written", "reached", "took", "taken", "now holds"))
                        verdict = "disagree" if changed and not told else "ok"
                    counts[verdict] += 1
                    line = dict(verb=name, fault=spec, mode=mode, exit=code, seconds=round(secs, 2), verdict=verdict,
                                before=str(before), after=str(after_state), message=err.strip().splitlines()[-1:]
                                and err.strip().splitlines()[-1] or "")
                    rows.append(line)
                    print(f"{name:15} {spec:22} exit {str(code):>4} {secs:6.1f} s  {verdict}"
                          + ("" if verdict == "ok" else f"  [{line['message']}] before={before} after={after_state}"),
                          flush=True)
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0]))
            w.writeheader()
            w.writerows(rows)
    total = sum(counts.values())
    print(f"\n{total} runs: {counts['ok']} ok, {counts['hang']} hangs, {counts['crash']} crashes, "
          f"{counts['disagree']} whose outcome disagrees with the device's state, "
          f"{counts['unread']} whose device could not be read back")
    return 0 if counts["hang"] + counts["crash"] + counts["disagree"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
