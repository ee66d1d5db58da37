#!/usr/bin/env python3
"""Reads the map's exports with Python's own csv, json and xml modules and
checks them against their formats' rules and against each other.

  check_exports.py map CSV JSON SITEMAP BASE [FIELD URL VALUE]...
      the three exports of one map; BASE is what every sitemap URL starts
      with; each FIELD URL VALUE triple is one expectation about the JSON
      record(s) of URL: a record field (url, source, title, kind, external,
      outcome, detail, size, date, duplicate; JSON text of the value),
      "rows" (how many records the URL has) or "lastmod" (its sitemap date,
      "" for none).
  check_exports.py sitemap INDEX_OR_SITEMAP BASE COUNT
      a sitemap, or an index with its parts beside it, holding COUNT URLs.

Exits 1 with the reasons when a check fails.
"""

import csv
import json
import os
import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET

NS = "{http://www.sitemaps.org/schemas/sitemap/0.9}"
FIELDS = ["url", "source", "title", "kind", "external", "outcome", "detail", "size", "date", "duplicate"]
KINDS = {"page", "image", "file", "cgi", "mail", "ftp", "other"}
OUTCOMES = {"retrieved", "moved", "timed_out", "host_not_found", "not_found", "bad", "not_fetched", "unchecked",
            "missing_anchor"}
W3C_DATE = re.compile(r"^\d{4}-\d\d-\d\d(T\d\d:\d\d(:\d\d(\.\d+)?)?(Z|[+-]\d\d:\d\d))?$")
# What may stand in a URL unescaped (RFC 3986 reserved and unreserved, and %).
URL_CHARS = re.compile(r"^[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+$")

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def read_csv(path):
    with open(path, "rb") as f:
        raw = f.read()
    check(raw.endswith(b"\r\n"), "CSV: the last line does not end with CRLF")
    with open(path, newline="", encoding="utf-8", errors="strict") as f:
        rows = list(csv.reader(f, strict=True))
    check(rows and rows[0] == FIELDS, f"CSV: header {rows[0] if rows else None}")
    for n, row in enumerate(rows[1:], 2):
        check(len(row) == len(FIELDS), f"CSV: row {n} has {len(row)} fields")
    return [dict(zip(FIELDS, row)) for row in rows[1:]]


def read_json(path):
    with open(path, encoding="utf-8", errors="strict") as f:
        data = json.load(f)
    check(isinstance(data.get("summary"), dict), "JSON: no summary object")
    check(isinstance(data.get("records"), list), "JSON: no records array")
    for r in data.get("records", []):
        check(list(r.keys()) == FIELDS, f"JSON: record fields {list(r.keys())}")
        check(r["kind"] in KINDS, f"JSON: kind {r['kind']!r}")
        check(r["outcome"] in OUTCOMES, f"JSON: outcome {r['outcome']!r}")
        check(isinstance(r["external"], bool) and isinstance(r["duplicate"], bool), "JSON: flags not booleans")
        check(r["size"] is None or isinstance(r["size"], (int, str)), f"JSON: size {r['size']!r}")
    return data


def as_csv(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    return str(value)


def check_summary(data):
    # A missing anchor is a finding of its own, not one of the links.
    findings = [r for r in data["records"] if r["outcome"] == "missing_anchor"]
    records = [r for r in data["records"] if r["outcome"] != "missing_anchor"]
    s = data["summary"]
    count = lambda test: sum(1 for r in records if test(r))
    expected = {
        "links": len(records),
        "pages": count(lambda r: r["kind"] == "page"),
        "images": count(lambda r: r["kind"] == "image"),
        "files": count(lambda r: r["kind"] == "file"),
        "cgi": count(lambda r: r["kind"] == "cgi"),
        "mail": count(lambda r: r["kind"] == "mail"),
        "ftp": count(lambda r: r["kind"] == "ftp"),
        "external": count(lambda r: r["external"]),
        "retrieved": count(lambda r: r["outcome"] == "retrieved"),
        "bad": count(lambda r: r["outcome"] in ("moved", "host_not_found", "not_found", "bad")),
        "not_found": count(lambda r: r["outcome"] == "not_found"),
        "moved": count(lambda r: r["outcome"] == "moved"),
        "host_not_found": count(lambda r: r["outcome"] == "host_not_found"),
        "timed_out": count(lambda r: r["outcome"] == "timed_out"),
        "unchecked": count(lambda r: r["outcome"] == "unchecked"),
        "missing_anchors": len(findings),
    }
    check(s == expected, f"JSON: summary {s} != counted {expected}")


def read_urlset(path, base):
    """The (loc, lastmod) pairs of one sitemap file."""
    check(os.path.getsize(path) <= 50 * 1024 * 1024, f"{path}: larger than 50 MB")
    root = ET.parse(path).getroot()
    check(root.tag == NS + "urlset", f"{path}: root {root.tag}")
    entries = []
    for url in root:
        check(url.tag == NS + "url", f"{path}: element {url.tag}")
        loc = url.find(NS + "loc")
        lastmod = url.find(NS + "lastmod")
        if not check(loc is not None and loc.text, f"{path}: url without loc"):
            continue
        check_loc(path, loc.text, base)
        if lastmod is not None:
            check(W3C_DATE.match(lastmod.text or "") is not None, f"{path}: lastmod {lastmod.text!r}")
        entries.append((loc.text, lastmod.text if lastmod is not None else ""))
    check(len(entries) <= 50000, f"{path}: {len(entries)} URLs")
    return entries


def check_loc(path, loc, base):
    parts = urllib.parse.urlsplit(loc)
    check(parts.scheme in ("http", "https") and parts.netloc, f"{path}: not an absolute URL: {loc!r}")
    check(loc.startswith(base), f"{path}: {loc!r} is not under {base}")
    check(URL_CHARS.match(loc) is not None, f"{path}: unescaped characters in {loc!r}")
    check(len(loc) < 2048, f"{path}: URL of {len(loc)} characters")


def read_sitemap(path, base):
    """Every URL of a sitemap or of an index's parts."""
    root = ET.parse(path).getroot()
    if root.tag != NS + "sitemapindex":
        return read_urlset(path, base)
    entries = []
    parts = root.findall(NS + "sitemap")
    check(len(parts) >= 2, f"{path}: an index of {len(parts)} parts")
    for part in parts:
        loc = part.find(NS + "loc").text
        check_loc(path, loc, base)
        local = os.path.join(os.path.dirname(path), loc.rsplit("/", 1)[1])
        if check(os.path.exists(local), f"{path}: part {local} is missing"):
            entries += read_urlset(local, base)
    return entries


def main_map(csv_path, json_path, sitemap_path, base, expectations):
    rows = read_csv(csv_path)
    data = read_json(json_path)
    records = data["records"]
    check(len(rows) == len(records), f"CSV has {len(rows)} rows, JSON {len(records)} records")
    for n, (row, record) in enumerate(zip(rows, records)):
        for field in FIELDS:
            check(row[field] == as_csv(record[field]),
                  f"record {n} {field}: CSV {row[field]!r}, JSON {record[field]!r}")
    check_summary(data)

    entries = read_sitemap(sitemap_path, base)
    locs = [loc for loc, _ in entries]
    check(len(locs) == len(set(locs)), "sitemap: a URL is listed twice")
    # As the protocol wants them: what may not stand in a URL percent-encoded.
    pages = {urllib.parse.quote(r["url"], safe="-._~:/?#[]@!$&'()*+,;=%") for r in records
             if r["kind"] == "page" and not r["external"] and r["outcome"] == "retrieved"}
    check(set(locs) == pages, f"sitemap {sorted(locs)} != retrieved pages {sorted(pages)}")

    lastmod = dict(entries)
    for field, url, value in expectations:
        matching = [r for r in records if r["url"] == url]
        if field == "rows":
            check(len(matching) == int(value), f"{url}: {len(matching)} records, expected {value}")
        elif field == "lastmod":
            url = urllib.parse.quote(url, safe="-._~:/?#[]@!$&'()*+,;=%")
            check(lastmod.get(url) == value, f"{url}: lastmod {lastmod.get(url)!r}, expected {value!r}")
        elif check(matching, f"{url}: no record"):
            wanted = json.loads(value)
            check(matching[0][field] == wanted, f"{url} {field}: {matching[0][field]!r}, expected {wanted!r}")


def main():
    args = sys.argv[1:]
    if args[:1] == ["map"] and len(args) >= 5 and (len(args) - 5) % 3 == 0:
        triples = [tuple(args[i:i + 3]) for i in range(5, len(args), 3)]
        main_map(args[1], args[2], args[3], args[4], triples)
    elif args[:1] == ["sitemap"] and len(args) == 4:
        entries = read_sitemap(args[1], args[2])
        check(len(entries) == int(args[3]), f"sitemap: {len(entries)} URLs, expected {args[3]}")
        check(len({loc for loc, _ in entries}) == len(entries), "sitemap: a URL is listed twice")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for text in failures:
        print(text, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
