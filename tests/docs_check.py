#!/usr/bin/env python3
"""What the documents say of the code, checked against the code.

  docs_check.py SOURCE_DIR

- docs/layout.md names every file under src/, and every file name it gives
  (`name.cpp`, `name.*`, `name.h/.cpp`, `path/to/file`) is there.
- Every notice that README.md, CONTRIBUTING.md or docs/*.md quote in
  backticks is one that the command line prints: the fixed parts between
  its placeholders (N, M, PATH, REASON, NAME, "...") are in
  src/cli/messages.cpp.
Prints what it found wrong and exits 1, or a summary and exits 0.
"""
import glob
import os
import re
import sys

# Words that only the command line's notices use in backticks.
NOTICE_MARKS = ("could not", "changed under", "No journal", "Journal file", "Invalid pid",
                "Out of memory", "write error", "No entries", "Usage: ")
PLACEHOLDERS = re.compile(r"\.\.\.|\b(?:N|M|PATH|REASON|NAME)\b|\b\d+\b")


def src_files(root):
    found = []
    for path in glob.glob(os.path.join(root, "src", "**", "*"), recursive=True):
        if os.path.isfile(path):
            found.append(os.path.relpath(path, root))
    return sorted(found)


def check_layout(root, problems):
    with open(os.path.join(root, "docs", "layout.md")) as f:
        doc = f.read()
    tokens = set(re.findall(r"`([^`\s]+)`", doc))
    files = src_files(root)
    for path in files:
        base = os.path.basename(path)
        stem = base.split(".")[0]
        if not tokens & {base, path, stem + ".*", stem + ".h/.cpp"}:
            problems.append("docs/layout.md does not name %s" % path)
    names = {os.path.basename(p) for p in files}
    stems = {n.split(".")[0] for n in names}
    for token in tokens:
        if "/" in token and not token.endswith("/") and not token.endswith(".h/.cpp") and \
                not token.startswith("."):
            if re.match(r"^[\w./-]+$", token) and not os.path.exists(os.path.join(root, token)):
                problems.append("docs/layout.md names %s, which is not there" % token)
        elif re.match(r"^\w+(\.h|\.cpp|\.map|\.\*|\.h/\.cpp)$", token):
            if token.endswith((".*", ".h/.cpp")):
                if token.split(".")[0] not in stems:
                    problems.append("docs/layout.md names %s, which is not in src/" % token)
            elif token not in names and not glob.glob(os.path.join(root, "**", token),
                                                      recursive=True):
                problems.append("docs/layout.md names %s, which is not there" % token)
    return len(files)


def message_pieces(root):
    with open(os.path.join(root, "src", "cli", "messages.cpp")) as f:
        # Adjacent literals are one string.
        code = re.sub(r'"\s*\n\s*"', "", f.read())
    pieces = []
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', code):
        pieces += re.split(r"%\w+|\\n", literal)
    return pieces


def is_notice(span):
    """Whether a quoted span reads as one of the command line's notices: it
    uses their words, or it is a sentence with a colon that starts as they
    do (a capital, a count, or "..." for a part left out)."""
    if any(mark in span for mark in NOTICE_MARKS):
        return True
    starts = re.match(r"^(?:[A-Z]|N |\d|\.\.\.)", span) is not None
    return starts and ": " in span and len(span.split()) >= 4 and "$(" not in span


def covered(text, pieces):
    """Whether text is a run of pieces of the messages' literals: a notice is
    put together from a format and the texts it fills in."""
    at = 0
    while at < len(text):
        longest = 0
        for p in pieces:
            n = len(text) - at
            while n > longest and text[at:at + n] not in p:
                n -= 1
            longest = max(longest, n)
        if longest < min(3, len(text) - at):
            return False
        at += longest
    return True


def check_notices(root, problems):
    pieces = message_pieces(root)
    quoted = 0
    docs = [os.path.join(root, "README.md"), os.path.join(root, "CONTRIBUTING.md")]
    docs += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    for doc in docs:
        with open(doc) as f:
            text = f.read()
        for span in re.findall(r"`([^`\n]+)`", text):
            if not is_notice(span):
                continue
            quoted += 1
            for part in PLACEHOLDERS.split(span):
                part = part.strip(" :,.()")
                if len(part) >= 8 and not covered(part, pieces):
                    problems.append("%s quotes a notice the command line does not print: `%s`" %
                                    (os.path.relpath(doc, root), span))
                    break
    return quoted


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    problems = []
    files = check_layout(root, problems)
    quoted = check_notices(root, problems)
    for p in problems:
        print(p)
    failed = sum(1 for kind in ("docs/layout.md", "quotes") if any(kind in p for p in problems))
    print("docs: %d files of src/ in the layout, %d quoted notices; %d passed, %d failed" %
          (files, quoted, 2 - failed, failed))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
