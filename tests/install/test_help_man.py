# SPDX-License-Identifier: MIT
"""The names in the --help texts against the names in the manual pages.
One table per program says every option, environment variable, exit status,
key and file the pages name, and whether the help names it too. From each
page's reference sections and from the help (the launcher's and
orvela-gpx's, run as a user runs them) the names are picked out by kind;
each page must name exactly the table's names, and the help exactly those
the table marks as in the help."""

import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAUNCHER = os.environ.get("ORVELA_LAUNCHER", "")   # the configured dist/orvela.in
GPX = os.environ.get("ORVELA_GPX", "")

# kind, name, named in the help too
ORVELA = [
    ("option", "--velocidad", True),
    ("option", "--emisor", True),
    ("option", "--graba", True),
    ("option", "--dispositivos", True),
    ("option", "-h", True),
    ("option", "--help", True),
    ("option", "--version", True),
    ("env", "ORVELA_VELOCIDAD", False),
    ("env", "ORVELA_EMISOR", False),
    ("env", "ORVELA_GRABA", False),
    ("env", "ORVELA_ESPERA", False),
    ("env", "ORVELA_PRESENTA", False),
    ("env", "ORVELA_DEV", False),
    ("env", "ORVELA_DISPOSITIVO_DE", False),
    ("env", "XDG_DATA_HOME", False),
    ("env", "XDG_CONFIG_HOME", False),
    ("env", "HOME", True),
    ("env", "DISPLAY", True),
    ("env", "SDL_VIDEODRIVER", False),
    ("env", "SDL_AUDIODRIVER", False),
    ("status", "0", False),
    ("status", "1", True),
    ("status", "2", False),
    ("status", "3", False),
    ("status", "64", True),
    ("status", "73", True),
    ("status", "255", False),
    ("key", "Escape", True),
    ("key", "f", True),
    ("key", "m", True),
    ("key", "Tab", True),
    ("key", "r", False),
    ("file", "PREFIX/lib/orvela/", False),
    ("file", "~/.local/share/orvela/", True),
    ("file", "~/.local/share/orvela/gpsreg.txt", True),
    ("file", "~/.config/orvela/orvela.conf", True),
    ("file", "~/.config/orvela/dispositivo", True),
]

ORVELA_GPX = [
    ("option", "-o", True),
    ("option", "-h", True),
    ("option", "--help", True),
    ("option", "--version", True),
    ("env", "XDG_DATA_HOME", True),
    ("env", "HOME", False),
    ("status", "0", True),
    ("status", "1", True),
    ("status", "2", True),
    ("file", "gpsreg.txt", True),
    ("file", "$XDG_DATA_HOME/orvela/gpsreg.txt", True),
    ("file", "~/.local/share/orvela/gpsreg.txt", True),
]

# The reference sections of a page, by their English and Spanish titles.
SECTIONS = {
    "synopsis": ("SYNOPSIS", "SINOPSIS"),
    "options": ("OPTIONS", "OPCIONES"),
    "settings": ("SETTINGS", "AJUSTES"),
    "keys": ("KEYS", "TECLAS"),
    "environment": ("ENVIRONMENT", "ENTORNO"),
    "status": ("EXIT STATUS", "ESTADO DE SALIDA"),
    "files": ("FILES", "FICHEROS"),
}
REFERENCE = ("options", "settings", "keys", "environment", "status", "files")

OPTION = re.compile(r"(?<![\w/.-])(--?[a-z][a-z-]*)")
ENV = re.compile(r"\b([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+|HOME|DISPLAY)\b")
HELP_KEY = re.compile(r"\b(Escape|Tab)\b|\"([a-z])\"")
LOG_PATH = re.compile(r"[~$\w/.-]*gpsreg\.txt")


def plain(roff):
    """A manual page's source as the words it shows: requests without their
    names and quotes, font and character escapes undone."""
    lines = []
    for line in roff.splitlines():
        if line.startswith('.\\"'):
            continue
        if line.startswith("."):
            request, _, rest = line.partition(" ")
            line = request + ("\n" + rest.replace('"', "") if rest else "")
        lines.append(line)
    text = "\n".join(lines)
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, shown in (("\\-", "-"), ("\\&", ""), ("\\%", ""), ("\\e", "\\"), ("\\(mu", "x"),
                          ("\\(bu", "*")):
        text = text.replace(escape, shown)
    return text


def sections(path):
    """A page's sections by their title, as plain text."""
    with open(path, encoding="utf-8") as f:
        parts = re.split(r"^\.SH (.*)$", f.read(), flags=re.M)
    return {title.strip('"'): plain(body) for title, body in zip(parts[1::2], parts[2::2])}


def section(page, name):
    for title in SECTIONS[name]:
        if title in page:
            return page[title]
    return ""


def tags(text):
    """The first lines of a section's .TP items: the names they describe."""
    return re.findall(r"^\.TP\n(?:\.\w+\n)?(.+)$", text, re.M)


def page_names(path, files_by_path):
    page = sections(path)
    reference = "\n".join(section(page, s) for s in REFERENCE)
    names = {
        "option": set(OPTION.findall("\n".join(section(page, s)
                                               for s in ("synopsis", "options", "settings")))),
        "env": set(ENV.findall(reference)),
        "status": {t for t in tags(section(page, "status")) if t.isdigit()},
        "key": set(tags(section(page, "keys"))),
    }
    if files_by_path:
        names["file"] = set(LOG_PATH.findall(reference))
    else:
        names["file"] = {t.split()[0].replace("PREFIJO", "PREFIX") for t in tags(section(page, "files"))}
    return names


def help_names(text, statuses, files):
    return {
        "option": set(OPTION.findall(text)),
        "env": set(ENV.findall(text)),
        "status": set(statuses),
        "key": {a or b for a, b in HELP_KEY.findall(text)},
        "file": set(files),
    }


def block(text, title):
    """The lines after the line that begins with `title`, up to an empty line."""
    after = text.split("\n" + title, 1)[1]
    return after.split("\n\n", 1)[0].split("\n", 1)[1]


class Names(unittest.TestCase):
    def check(self, table, pages, got_help):
        kinds = {kind for kind, _, _ in table} | set(got_help)
        for kind in sorted(kinds):
            every = {name for k, name, _ in table if k == kind}
            in_help = {name for k, name, yes in table if k == kind and yes}
            with self.subTest(kind=kind, source="--help"):
                self.assertEqual(sorted(got_help.get(kind, set())), sorted(in_help))
            for path, got in pages.items():
                with self.subTest(kind=kind, source=os.path.relpath(path, ROOT)):
                    self.assertEqual(sorted(got.get(kind, set())), sorted(every))

    def test_the_launcher_help_and_the_orvela_pages(self):
        scratch = tempfile.TemporaryDirectory(prefix="orvela-help-")
        self.addCleanup(scratch.cleanup)
        home = scratch.name
        env = {"PATH": os.environ["PATH"], "HOME": home, "LANG": "C.UTF-8"}
        text = subprocess.run(["sh", LAUNCHER, "--help"], capture_output=True, text=True,
                              env=env, check=True).stdout
        prefix = os.path.dirname(os.path.dirname(os.path.realpath(LAUNCHER)))
        text = text.replace(prefix, "PREFIX").replace(home, "~")
        statuses = re.findall(r"^  (\d+) ", block(text, "Estado de salida"), re.M)
        files = re.findall(r"^  (\S+)$", block(text, "Ficheros"), re.M)
        pages = [os.path.join(ROOT, "dist", p) for p in ("orvela.1", "orvela.es.1")]
        self.check(ORVELA, {p: page_names(p, False) for p in pages},
                   help_names(text, statuses, files))

    def test_the_orvela_gpx_help_and_its_pages(self):
        env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}   # no HOME: no "Aquí" line
        text = subprocess.run([GPX, "--help"], capture_output=True, text=True, env=env,
                              check=True).stdout
        statuses = re.findall(r"(?:^|, )(\d+) [a-z]", text.split("Estado:", 1)[1], re.M)
        pages = [os.path.join(ROOT, "gpx", p) for p in ("orvela-gpx.1", "orvela-gpx.es.1")]
        self.check(ORVELA_GPX, {p: page_names(p, True) for p in pages},
                   help_names(text, statuses, LOG_PATH.findall(text)))


if __name__ == "__main__":
    unittest.main()
