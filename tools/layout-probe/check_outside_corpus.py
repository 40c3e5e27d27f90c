#!/usr/bin/env python3
"""Runs an outside corpus's own checker and takes the trees in outside_known_differences.txt off its
list of differing trees, so what is left is what the engine still has to mend.

  check_outside_corpus.py CHECKER PROBE [FOLDER]

CHECKER is the corpus's check.py, PROBE the layout-probe. Prints the trees that differ and are not
known, the known ones that now agree (take them off the list), and per group how many agree and how
many are known to differ. Exit status 0 when every group, its known trees counted as accounted for,
agrees on 98% or more (a group under 20 trees may miss one) and no known tree agrees.
"""
import os, re, subprocess, sys

def known_trees():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "outside_known_differences.txt")
    with open(path) as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}

def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    run = subprocess.run([sys.executable, sys.argv[1], *sys.argv[2:], "--show", "100000"],
                         capture_output=True, text=True)
    lines = run.stdout.strip().splitlines()
    if not lines or "agree" not in lines[-1]:
        sys.exit(f"check_outside_corpus: the checker gave no summary: {run.stderr[:300]}")
    totals = {g: (int(a), int(n)) for g, a, n in re.findall(r"(\w+) (\d+)/(\d+)", lines[-1]) if g != "total"}
    known = known_trees()
    differing = {l.split(":")[0][:-len(".json")]: l for l in lines[:-1]}
    for name, line in sorted(differing.items()):
        if name not in known: print(line)
    stale = sorted(known - differing.keys())
    for name in stale: print(f"{name}: agrees now; take it off outside_known_differences.txt")
    passed = not stale
    summary = []
    for g, (agree, count) in sorted(totals.items()):
        k = sum(1 for n in known & differing.keys() if n.split("__")[0] == g)
        ok = agree + k
        passed &= ok >= 0.98 * count if count >= 20 else count - ok <= 1
        summary.append(f"{g} {agree}/{count}" + (f" (+{k} known)" if k else ""))
    print(", ".join(summary))
    return passed

if __name__ == "__main__":
    sys.exit(0 if main() else 1)
