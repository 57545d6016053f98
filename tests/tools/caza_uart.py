#!/usr/bin/env python3
"""The speed hunt's rule measured on the simulated receiver's UART model.

A receiver at each speed, replaying a capture of tests/data at one epoch a
second, is read by a monitor that hunts from 38400 baud: the monitor reads
every 100 ms what waits, as its main loop does; the receiver writes each line
as a UART at the speed the monitor set at that moment receives it (gpsim's
model, tools/gpsim); the rule itself is the program's, run by orvela_caza.
A change of speed throws away what waited. The time to the first fix is from
the moment the monitor starts reading to the turn that hands it the first
GGA line whole, read at the right speed.

Run alone it prints the time to first fix for every capture and speed:
  caza_uart.py ORVELA_CAZA [--salida FICHEROS]
(--salida also writes the byte strings the model produced, for the unit
tests' fixtures.)
"""
import subprocess
import sys

from test_gpsim import DATA, load_gpsim

RONDA = [38400, 9600, 4800, 115200, 19200, 57600, 230400]   # the hunt's order
TURNO_S = 0.1           # the monitor reads the port once a turn
INICIOS_S = (1.0, 1.35, 1.7, 2.05)   # when the monitor starts reading, in capture time
PLAZO_S = 20.0          # a hunt not done by then has failed


gpsim = load_gpsim()


def captures():
    return sorted(p for p in DATA.iterdir() if p.suffix == ".nmea")


class Regla:
    """orvela_caza, the program's hunt, answering byte string by byte string."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def empieza(self):
        self.proc.stdin.write("R\n")

    def lee(self, data):
        """'SIGUE', 'HALLADA' or the next speed after a 'CAMBIA'."""
        if not data:
            return "SIGUE"
        self.proc.stdin.write(data.hex() + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        return int(answer[1]) if answer[0] == "CAMBIA" else answer[0]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def es_gga(line):
    return line[:1] == b"$" and line[1:3].isupper() and line[3:5] == b"GG"


def horario(lines, baud):
    """(line, start, end) of every line the receiver at baud sends, in seconds,
    played over and over as gpsim --loop does."""
    pacer = gpsim.Pacer(None, False, baud)
    while True:
        for line in lines:
            begin, end = pacer.span(line)
            yield line, begin, end
        pacer.new_pass()


def caza(regla, lines, baud, inicio, turno_fase=0.0, recoge=None):
    """Hunts for a receiver at baud that the monitor starts reading at
    `inicio`. Returns (seconds to the first fix, speeds tried before the
    right one, speeds in the order tried), or (None, ...) when it failed."""
    regla.empieza()
    lector = RONDA[0]
    probadas = [lector]
    uart, wire_end = None, 0.0
    hallada = False
    poll = inicio + turno_fase
    esperando = []      # (line, bytes) written since the last turn
    for line, begin, end in horario(lines, baud):
        while end > poll:
            # the monitor's turn: reads what waits, in order
            for original, data in esperando:
                answer = "HALLADA" if hallada else regla.lee(data)
                if recoge is not None and not hallada:
                    recoge(lector, data, answer)
                if answer == "HALLADA" and lector != baud:
                    # a wrong speed that checks is a failure
                    return None, RONDA.index(baud), probadas + ["HALLADA"]
                hallada = answer == "HALLADA"
                if answer in ("SIGUE", "HALLADA"):
                    # a line read whole at the right speed goes on to the
                    # GGA handler, found or not yet
                    if lector == baud and es_gga(original):
                        return poll - inicio, RONDA.index(baud), probadas
                    continue
                lector = answer
                probadas.append(lector)
                uart = None
                break       # the rest that waited is thrown away
            esperando = []
            poll += TURNO_S
            if poll - inicio > PLAZO_S:
                return None, RONDA.index(baud), probadas
        if end <= inicio:
            wire_end = end
            continue
        if lector == baud:
            data, uart = line, None
        else:
            idle = min(round((begin - wire_end) * baud), gpsim.settle_bits(baud, lector))
            # while it hunts the monitor takes framing errors as NUL bytes
            data, uart = gpsim.uart_receive([1] * idle + gpsim.frame_bits(line), baud, lector, uart,
                                            errors=True)
        wire_end = end
        esperando.append((line, data))


def cota(lines, baud, inicio, fase):
    """The goal: the first fix no later than 1 s, plus 1 s per speed tried
    before the right one. For a receiver whose every epoch holds a GGA that
    is what a monitor set to its speed shows once it starts reading that many
    seconds later; for one that sends GGA more seldom, that monitor's first
    fix is the bound."""
    antes = RONDA.index(baud)
    return max(sin_caza(lines, baud, inicio + antes, fase), 1.0) + antes


def sin_caza(lines, baud, inicio, turno_fase=0.0):
    """Seconds to the first fix of a monitor set to the receiver's speed."""
    poll = inicio + turno_fase
    for line, begin, end in horario(lines, baud):
        if begin >= inicio and es_gga(line):
            while poll < end:
                poll += TURNO_S
            return poll - inicio
        if end - inicio > PLAZO_S:
            return None


def casos(regla, recoge=None):
    """Every (capture, speed, start) case: yields (capture, baud, inicio, result)."""
    for capture in captures():
        lines = gpsim.split_lines(capture.read_bytes())
        for baud in sorted(RONDA):
            for k, inicio in enumerate(INICIOS_S):
                fase = (k * 0.037) % TURNO_S
                fijo = cota(lines, baud, inicio, fase)
                yield capture.name, baud, inicio, fijo, caza(regla, lines, baud, inicio, fase, recoge)


# The unit tests' fixtures: (capture, receiver's speed, UART's speed), the
# first MUESTRA_BYTES bytes the UART takes of the capture's start.
# The start is the byte of the capture the receiver is at when the UART
# begins to read.
MUESTRAS = [
    ("gpsd-mtk-mt3339.nmea", 0, 9600, 38400),
    ("gpsd-mtk-mt3339.nmea", 0, 115200, 38400),
    ("gpsd-mtk-mt3339.nmea", 0, 38400, 9600),
    ("gpsd-telit-he910.nmea", 0, 230400, 4800),
    ("gpsd-garmin48.nmea", 0, 4800, 9600),
    ("gpsd-garmin48.nmea", 30, 4800, 4800),             # inside a sentence
    ("gpsd-gps320fw-coldboot.nmea", 928, 38400, 38400), # a sentence cut by NUL bytes
    ("gpsd-ublox8-ubx-mixed.nmea", 0, 9600, 9600),
    ("gpsd-ashtech-ac12-binary.nmea", 0, 57600, 115200),
]
MUESTRA_BYTES = 400


def muestra(capture, start, sent, uart):
    """What a UART at `uart` that marks framing errors takes of the capture
    from byte `start` sent at `sent`, back to back as in one epoch."""
    data = (DATA / capture).read_bytes()[start:start + 4 * MUESTRA_BYTES]
    bits = gpsim.frame_bits(data) + [1] * gpsim.settle_bits(sent, uart)
    return gpsim.uart_receive(bits, sent, uart, errors=True)[0][:MUESTRA_BYTES]


def escribe_muestras(folder):
    for capture, start, sent, uart in MUESTRAS:
        name = "%s-%d-%d-a-%d.bin" % (capture.split(".")[0], start, sent, uart)
        (Path(folder) / name).write_bytes(muestra(capture, start, sent, uart))


def main():
    binary = sys.argv[1]
    if "--salida" in sys.argv:
        escribe_muestras(sys.argv[sys.argv.index("--salida") + 1])
    regla = Regla(binary)
    peores = {}
    print("%-34s %7s  %s" % ("capture", "baud", "s to first fix (bound) for each start"))
    fila = {}
    for name, baud, inicio, fijo, (t, antes, probadas) in casos(regla):
        fila.setdefault((name, baud), []).append((t, fijo))
        peores[baud] = max(peores.get(baud, 0), t if t is not None else 99)
    for (name, baud), ts in fila.items():
        print("%-34s %7d  %s" % (name, baud, " ".join(
            ("%5.2f" % t if t is not None else " FAIL") + " (%5.2f)" % f for t, f in ts)))
    print("worst per speed:", {b: round(t, 2) for b, t in sorted(peores.items())})
    fuera = [(n, b, i, f, t) for n, b, i, f, (t, _, _) in casos(regla) if t is None or t > f + TURNO_S / 2]
    print("over the bound:", len(fuera))
    for caso in fuera:
        print("  ", caso)
    regla.close()


if __name__ == "__main__":
    main()
