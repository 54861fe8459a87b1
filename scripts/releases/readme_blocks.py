#!/usr/bin/env python3
"""The fenced blocks of README.md, as the tests run them.

Every block is output (```text) or carries, on the line before it, a
comment that says how it runs:

  <!-- recipe: quick start -->   commands, in a fresh root, after "by hand"
  <!-- recipe: by hand -->       commands, in a fresh root of their own
  <!-- recipe: packages -->      commands, in another fresh root
  <!-- recipe: example -->       commands, after "packages", with PID set
  <!-- recipe: host -->          commands, after the examples, with PID set
  <!-- recipe: file PATH -->     a file that the host commands use
  <!-- recipe: ci -->            commands that CI runs itself (.ci/run)

Usage:
  readme_blocks.py --check README [MESSAGES_SOURCE MANUAL]
      fails on a block that says nothing of how it runs, on a "ci" block
      whose commands CI does not run, and (given the command line's messages
      source and its manual page) on a message that README or the manual
      page does not show as printed
  readme_blocks.py --write README DIR
      writes DIR/KIND/NN.sh for each kind of commands, DIR/files/PATH, and
      DIR/fixture.export: a journal in which pid FIXTURE_PID has a text past
      the 2,000,000-byte budget, so that a host gets a block the allocator
      places above 4 GiB
"""
import os
import re
import sys

KINDS = ("quick start", "by hand", "packages", "example", "host", "ci")
BLOCK = re.compile(r"(?:<!-- recipe: ([^>]*?) -->\n)?```(\w*)\n(.*?)^```$", re.M | re.S)


def blocks(readme):
    """(kind, path, language, body) of each block; kind is None for output."""
    with open(readme) as f:
        text = f.read()
    found = []
    for m in BLOCK.finditer(text):
        recipe, language, body = m.group(1), m.group(2), m.group(3)
        line = text.count("\n", 0, m.start()) + 1
        if language == "text" and recipe is None:
            found.append((None, None, language, body, line))
        elif recipe is None:
            raise SystemExit("%s:%d: a ```%s block without a recipe comment" % (readme, line, language))
        elif recipe.startswith("file "):
            found.append(("file", recipe[5:].strip(), language, body, line))
        elif recipe in KINDS:
            if language != "sh":
                raise SystemExit("%s:%d: recipe '%s' on a ```%s block" % (readme, line, recipe, language))
            found.append((recipe, None, language, body, line))
        else:
            raise SystemExit("%s:%d: unknown recipe '%s'" % (readme, line, recipe))
    return found


def commands(body):
    """The commands of a block, comments and blank lines left out."""
    return [re.sub(r"\s+#.*$", "", l).strip() for l in body.splitlines() if l.strip() and not l.startswith("#")]


def check_ci(readme, found):
    """A "ci" block holds only scripts/test runs, which .ci/run and the
    release matrix's roots run."""
    root = os.path.dirname(os.path.abspath(readme))
    with open(os.path.join(root, ".ci", "run")) as f:
        ci = f.read()
    with open(os.path.join(root, "scripts", "releases", "in-root", "suite.sh")) as f:
        suite = f.read()
    for kind, _, _, body, line in found:
        if kind != "ci":
            continue
        for command in commands(body):
            if command == "scripts/test":
                ok = "exec scripts/test\n" in ci
            elif command.startswith("scripts/test --"):
                # The roots run scripts/test --plain or --quick.
                ok = 'scripts/test "--$suite"' in suite and command.split()[1] in ("--quick", "--plain")
            else:
                ok = False
            if not ok:
                raise SystemExit("%s:%d: CI does not run '%s'" % (readme, line, command))


def check_messages(readme, source, manual):
    """Every fixed text of the command line's messages is in README and in
    the manual page, as printed (the parts between printf conversions)."""
    with open(source) as f:
        code = f.read()
    # --help is not a message; pidjournal(1) is where its content is.
    code = re.sub(r"void print_help\(.*?\n}\n", "", code, flags=re.S)
    with open(readme) as f:
        doc = f.read()
    with open(manual) as f:
        man = re.sub(r"\\f[BIRP]|\\-|\\&", lambda m: "-" if m.group(0) == "\\-" else "", f.read())
        man = re.sub(r'^\.B[IR]* ?', "", man, flags=re.M).replace('"', "")
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', code)
    for literal in literals:
        for piece in re.split(r"%\w+|\\n", literal):
            piece = piece.strip(" :,")
            if len(piece) < 12:
                continue
            if piece not in doc:
                raise SystemExit("README.md does not show the message text '%s'" % piece)
            if piece not in man:
                raise SystemExit("%s does not show the message text '%s'" % (manual, piece))


FIXTURE_PID = 4242


def write_fixture(path):
    with open(path, "w") as f:
        for i in range(2100):
            f.write("__CURSOR=s=0;i=%x\n__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n"
                    "_BOOT_ID=1b0070d6e0f44bd1a2b0a1c1d8e0c002\n_PID=%d\nSYSLOG_IDENTIFIER=readme\n"
                    "MESSAGE=%s\n\n" % (i + 1, 1700000000000000 + i, i + 1, FIXTURE_PID,
                                        chr(97 + i % 26) * 1000))


def write(found, out):
    os.makedirs(out, exist_ok=True)
    write_fixture(os.path.join(out, "fixture.export"))
    counters = {}
    for kind, path, _, body, line in found:
        if kind is None or kind == "ci":
            continue
        if kind == "file":
            target = os.path.join(out, "files", path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w") as f:
                f.write(body)
            continue
        folder = os.path.join(out, kind.replace(" ", "-"))
        os.makedirs(folder, exist_ok=True)
        counters[kind] = counters.get(kind, 0) + 1
        with open(os.path.join(folder, "%02d.sh" % counters[kind]), "w") as f:
            f.write("# README.md line %d\n%s" % (line, body))


def main():
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--check":
        found = blocks(args[1])
        check_ci(args[1], found)
        if len(args) == 4:
            check_messages(args[1], args[2], args[3])
        runnable = sum(1 for b in found if b[0] not in (None, "ci"))
        print("README.md: %d blocks, %d run in fresh roots, %d output" % (
            len(found), runnable, sum(1 for b in found if b[0] is None)))
    elif len(args) == 3 and args[0] == "--write":
        write(blocks(args[1]), args[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
