#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The house's layers: src/ is in folders by layer, and a file includes only
files of its own folder and of the folders below it, each include written
with its folder ("estado/cielo.h"). A lower room speaks to a higher one by
what it returns or through hooks handed down to it, never by including it.
The order, from top to bottom, is CAPAS; a new folder takes its place there.

Run: python3 tests/casa/test_capas.py
"""
import re
import tempfile
import unittest
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "src"

# Top to bottom; "" is src/ itself (main.cpp, start-up and the loop).
CAPAS = ["", "paginas", "receptor", "fuentes", "estado", "salidas", "nmea"]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
FUENTES = (".cpp", ".h")


def carpeta(ruta):
    """The folder of a path relative to src/: its first part, or "" at the top."""
    partes = Path(ruta).parts
    return partes[0] if len(partes) > 1 else ""


def faltas(src):
    """Every quoted include under `src` that breaks the house's rule, as
    (file, included, why), file and included relative to src/."""
    encontradas = []
    for fichero in sorted(p for p in src.rglob("*") if p.suffix in FUENTES):
        propio = fichero.relative_to(src).as_posix()
        if carpeta(propio) not in CAPAS:
            encontradas.append((propio, "", "a folder out of the order of the layers"))
            continue
        nivel = CAPAS.index(carpeta(propio))
        for incluido in INCLUDE.findall(fichero.read_text(encoding="utf-8")):
            destino = carpeta(incluido)
            if destino == "" or destino not in CAPAS:
                encontradas.append((propio, incluido, "not written with a folder of the house"))
            elif CAPAS.index(destino) < nivel:
                encontradas.append((propio, incluido, "a folder above its own"))
    return encontradas


class Layers(unittest.TestCase):
    def test_no_file_includes_a_folder_above_its_own(self):
        self.assertEqual(faltas(SRC), [])

    def test_every_folder_of_src_has_its_place_in_the_order(self):
        carpetas = sorted(p.name for p in SRC.iterdir() if p.is_dir())
        self.assertEqual(carpetas, sorted(c for c in CAPAS if c))

    def test_the_check_finds_what_breaks_the_rule_and_only_that(self):
        casos = {
            # file: (its text, the faults expected in it)
            "main.cpp": ('#include "paginas/paginas.h"\n#include "nmea/campos.h"\n', []),
            "receptor/lineas.cpp": ('#include "receptor/lineas.h"\n#include "paginas/gga.h"\n',
                                    [("paginas/gga.h", "a folder above its own")]),
            "receptor/receptor.cpp": ('  #  include "paginas/compo.h"\n#include <SDL.h>\n',
                                      [("paginas/compo.h", "a folder above its own")]),
            "nmea/campos.cpp": ('#include "estado/cielo.h"\n#include "campos.h"\n',
                                [("estado/cielo.h", "a folder above its own"),
                                 ("campos.h", "not written with a folder of the house")]),
            "estado/cielo.h": ('#include "nmea/escaner.h"\n#include "salidas/notifica.h"\n', []),
            "paginas/gga.cpp": ('#include "gpx/lector.h"\n',
                                [("gpx/lector.h", "not written with a folder of the house")]),
            "otra/x.cpp": ('#include "nmea/campos.h"\n',
                           [("", "a folder out of the order of the layers")]),
        }
        with tempfile.TemporaryDirectory() as directorio:
            src = Path(directorio)
            for ruta, (texto, _) in casos.items():
                (src / ruta).parent.mkdir(parents=True, exist_ok=True)
                (src / ruta).write_text(texto, encoding="utf-8")
            esperadas = sorted((ruta, incluido, por) for ruta, (_, f) in casos.items()
                               for incluido, por in f)
            self.assertEqual(sorted(faltas(src)), esperadas)


if __name__ == "__main__":
    unittest.main()
