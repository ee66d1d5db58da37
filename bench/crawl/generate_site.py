#!/usr/bin/env python3
"""Writes a deterministic static site: N pages in nested folders, 20
references each (pages, images, a mail link, now and then a missing page).
With "anchors" as third argument, every page has ten headings with ids and
its page links point to those headings (now and then to one that is gone).
Prints the expected pages and broken links as JSON on standard output."""
import json
import os
import random
import sys


def page_path(i):
    return "index.htm" if i == 0 else f"d{i % 10}/s{(i // 10) % 7}/page{i}.htm"


def main():
    root, n = sys.argv[1], int(sys.argv[2])
    anchors = len(sys.argv) > 3 and sys.argv[3] == "anchors"
    missing_anchors = set()
    rng = random.Random(1234)
    images = [f"img/pic{k}.gif" for k in range(50)]
    os.makedirs(os.path.join(root, "img"), exist_ok=True)
    for img in images:
        with open(os.path.join(root, img), "wb") as f:
            f.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;")
    broken = set()
    for i in range(n):
        refs = []
        # A tree keeps every page reachable; the rest are links across the site.
        for child in (2 * i + 1, 2 * i + 2):
            if child < n:
                refs.append(("/" + page_path(child), f"Page {child}"))
        while len(refs) < 14:
            j = rng.randrange(n)
            refs.append(("/" + page_path(j), f"Page {j}"))
        for _ in range(4):
            img = rng.choice(images)
            refs.append(("/" + img, "Picture"))
        refs.append((f"mailto:author{i % 13}@site.example", "Mail"))
        if i % 50 == 7:
            missing = f"/gone/missing{i}.htm"
            broken.add(missing)
            refs.append((missing, "Gone"))
        else:
            refs.append(("/" + page_path(rng.randrange(n)), "More"))
        body = [f"<html><head><title>Page {i}</title></head><body>", f"<h1>Page {i}</h1>"]
        if anchors:
            body += [f'<h2 id="s{k}">Section {k}</h2>' for k in range(10)]
            # About 20 fragment links: each page link to a heading, and six
            # more to headings of this page and of its first children.
            extra = [(f"#s{k}", "Here") for k in range(3)]
            refs = [(h + f"#s{(i + m) % 10}", t) if h.endswith(".htm") else (h, t) for m, (h, t) in enumerate(refs)]
            if i % 40 == 3:
                target = refs[0][0].split("#")[0]
                refs.append((target + "#renamed", "Old heading"))
                missing_anchors.add(target + "#renamed on /" + page_path(i))
            refs += extra + [(h.split("#")[0] + "#s9", "Ninth") for h, _ in refs[:3] if ".htm" in h]
        for href, text in refs:
            if text == "Picture":
                body.append(f'<img src="{href}" alt="{text}">')
            else:
                body.append(f'<p><a href="{href}">{text}</a> text about the link.</p>')
        body.append("</body></html>\n")
        path = os.path.join(root, page_path(i))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("\n".join(body))
    json.dump({"pages": sorted("/" + page_path(i) for i in range(n)), "broken": sorted(broken),
               "missing_anchors": sorted(missing_anchors)}, sys.stdout)


if __name__ == "__main__":
    main()
