#!/usr/bin/env python3
"""Reads what each tool found (pages and broken links of the site), checks
them against the expected sets, and prints the timing table."""
import csv
import os
import json
import re
import sys
from urllib.parse import urlsplit


def path_of(url, base):
    return url[len(base):] if url.startswith(base) else None


def vellumtrek_found(project, base):
    pages, broken = set(), set()
    body = False
    for line in open(project, encoding="utf-8", errors="replace"):
        if not body:
            body = "BODY=" in line
            continue
        m = re.match(r"^(.*?)<1>(.*?)<2>\s*(-?\d+)<3>\s*(-?\d+)<4>", line)
        if not m:
            continue
        url, kind, state = m.group(2), int(m.group(3)), int(m.group(4))
        p = path_of(url, base)
        if p is None:
            continue
        if state & 0x0010:
            broken.add(p)
        elif kind & 0x0004 and p.endswith(".htm"):
            pages.add(p)
    return pages, broken


def wget_found(log, base):
    pages, broken = set(), set()
    text = open(log, encoding="utf-8", errors="replace").read()
    for url in re.findall(r"URL:\s*(\S+?) (?:\[|200 OK)", text):
        p = path_of(url, base)
        if p and p.endswith(".htm"):
            pages.add(p)
    # The broken links are listed after the summary line, before FINISHED.
    m = re.search(r"Found \d+ broken links?\.(.*?)FINISHED", text, re.S)
    if m:
        for url in re.findall(r"(https?://\S+)", m.group(1)):
            p = path_of(url, base)
            if p:
                broken.add(p)
    return pages, broken


def linkchecker_found(csv_path, base):
    pages, broken = set(), set()
    with open(csv_path, encoding="utf-8", errors="replace") as f:
        rows = [line for line in f if not line.startswith("#")]
    for row in csv.DictReader(rows, delimiter=";"):
        url = row.get("urlname") or ""
        full = row.get("url") or url
        p = path_of(full, base)
        if p is None:
            continue
        valid = (row.get("valid") or "").strip().lower() in ("true", "1")
        if not valid:
            broken.add(p)
        elif p.endswith(".htm"):
            pages.add(p)
    return pages, broken


def main():
    expected = json.load(open(sys.argv[1]))
    base = sys.argv[2]
    n = int(sys.argv[3])
    results = []
    for entry in sys.argv[4:]:
        tool, found_file, times = entry.split(",")
        # GNU time may put "Command exited with non-zero status" first.
        wall, user, system, rss = open(times).read().strip().splitlines()[-1].split()
        if tool == "vellumtrek":
            pages, broken = vellumtrek_found(found_file, base)
        elif tool == "wget":
            pages, broken = wget_found(found_file, base)
        else:
            pages, broken = linkchecker_found(found_file, base)
        ok = pages == set(expected["pages"]) and broken == set(expected["broken"])
        results.append((tool, float(wall), float(user) + float(system), int(rss), len(pages), len(broken), ok))
    ours = results[0]
    print(f"\nN = {n} pages ({len(expected['broken'])} broken links)")
    print(f"{'tool':<12}{'wall s':>9}{'cpu s':>9}{'peak MiB':>10}{'ms/page':>9}{'pages':>8}{'broken':>8}  same   wall/ours")
    for tool, wall, cpu, rss, pages, broken, ok in results:
        print(f"{tool:<12}{wall:>9.2f}{cpu:>9.2f}{rss / 1024:>10.1f}{1000 * wall / n:>9.3f}{pages:>8}{broken:>8}  "
              f"{'yes' if ok else 'NO ':<5}  {wall / ours[1]:>6.2f}x")


if __name__ == "__main__":
    main()
