#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The speed hunt's rule measured on the simulated receiver's UART model.

A receiver at each speed, replaying a capture of tests/data at one epoch a
second, is read by a monitor that hunts from 38400 baud: the monitor reads
every 100 ms what waits, as its main loop does; the receiver's bit stream
is received by a UART at the speed the monitor set at each moment (gpsim's
model, tools/gpsim), so a change of speed cuts the sentence on the wire and
the new speed reads its tail; the rule itself is the program's, run by
orvela_caza. Between the UART and the monitor sits a USB serial adapter
(gpsim's model too): it hands over what it received once it has held it
ADAPTADOR_S or the buffer is full, so at a change up to ADAPTADOR_BYTES
bytes received at the old speed come after it. A change of speed throws
away what waited in the port, not what the adapter held. The time to the
first fix is from the moment the monitor starts reading to the turn that
hands it the first GGA line whole, read at the right speed.

Run alone it prints the time to first fix for every capture and speed:
  caza_uart.py ORVELA_CAZA [--salida FICHEROS]
(--salida also writes the byte strings the model produced, for the unit
tests' fixtures.)
"""
import subprocess
import sys
from pathlib import Path

from test_gpsim import DATA, load_gpsim

RONDA = [38400, 9600, 4800, 115200, 19200, 57600, 230400]   # the hunt's order
TURNO_S = 0.1           # the monitor reads the port once a turn
INICIOS_S = (1.0, 1.35, 1.7, 2.05)   # when the monitor starts reading, in capture time
SILENCIOS_S = (0.5, 3.0, 5.0)   # a receiver silent this long after the port opens, then sending
PLAZO_S = 20.0          # a hunt not done by then has failed
CARGA_MAXIMA = 0.8      # of the line's bytes a second that a receiver's epoch may take


gpsim = load_gpsim()
ADAPTADOR_S, ADAPTADOR_BYTES = gpsim.ADAPTER_S, gpsim.ADAPTER_BYTES


def captures():
    return sorted(p for p in DATA.iterdir() if p.suffix == ".nmea")


def ms(t):
    return int(round(t * 1000))


class Regla:
    """orvela_caza, the program's hunt, answering turn by turn."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def empieza(self, t):
        self.proc.stdin.write("R %d\n" % ms(t))

    def lee(self, t, data):
        """What the turn at t made of data: ("SIGUE"|"HALLADA", the bytes
        that go to lines, False), or (the next speed, the bytes taken,
        whether the hunt said it went round in vain) after a change."""
        self.proc.stdin.write("%d %s\n" % (ms(t), data.hex()))
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        if answer[0] in ("CAMBIA", "AGOTADA"):
            return int(answer[1]), data[:int(answer[2])], answer[0] == "AGOTADA"
        return answer[0], data[int(answer[1]):], False

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def es_gga(line):
    return line[:1] == b"$" and line[1:3].isupper() and line[3:5] == b"GG"


def horario(lines, baud, arranque=0.0):
    """(line, start, end) of every line the receiver at baud sends, in seconds,
    played over and over as gpsim --loop does, the first one from `arranque`."""
    pacer = gpsim.Pacer(None, False, baud)
    while True:
        for line in lines:
            begin, end = pacer.span(line)
            yield line, arranque + begin, arranque + end
        pacer.new_pass()


class Cable:
    """The receiver's bit stream at `baud` received by a UART at the speed
    the monitor sets, into the adapter: feed() receives the wire up to a
    moment, each byte stamped with when its frame ended (spread evenly over
    the stretch it came from)."""

    def __init__(self, lines, baud, lector, arranque=0.0):
        self.baud, self.lector = baud, lector
        self.sched = horario(lines, baud, arranque)
        self.on_wire = []           # (line, begin, end, bits), lines not wholly fed yet
        self.fed_to = 0.0           # the wire is received up to here
        self.last_bit = 0.0         # when the last bit of a line left the receiver
        self.idle_fed = 0           # idle bits fed since then
        self.uart = None
        self.adapter = []           # (time received, byte), not yet handed over

    def lines_until(self, t):
        while not self.on_wire or self.on_wire[-1][1] < t:
            line, begin, end = next(self.sched)
            self.on_wire.append([line, begin, end, None])

    def receive(self, levels, t0, t1):
        """Line levels between t0 and t1, received at the reader's speed, go into the adapter."""
        out, self.uart = gpsim.uart_receive(levels, self.baud, self.lector, self.uart,
                                            errors=True)
        self.stamp(out, t0, t1)

    def stamp(self, out, t0, t1):
        n = len(out)
        self.adapter += [(t0 + (t1 - t0) * (j + 1) / n, out[j:j + 1]) for j in range(n)]

    def feed(self, t):
        """Receives the wire from where it stopped up to t."""
        self.lines_until(t)
        settle = gpsim.settle_bits(self.baud, self.lector)
        while self.on_wire and self.on_wire[0][1] < t:
            entry = self.on_wire[0]
            line, begin, end, done = entry
            nbits = len(line) * gpsim.BITS_PER_BYTE
            k0 = done or max(0, round((self.fed_to - begin) * self.baud))
            k1 = min(nbits, round((t - begin) * self.baud))
            if k0 >= nbits:         # its last bit went by as it stopped
                self.on_wire.pop(0)
                self.last_bit, self.idle_fed = end, 0
                continue
            if k1 <= k0:
                break
            levels = gpsim.frame_bits(line)[k0:k1]
            idle = 0
            if k0 == 0:
                idle = max(0, min(round((begin - self.last_bit) * self.baud), settle) -
                           self.idle_fed)
            t0 = max(begin, self.fed_to)
            if k0 == 0 and k1 == nbits and self.lector == self.baud and self.uart is None:
                self.stamp(line, t0, end)   # a whole line at the right speed, in step
            else:
                self.receive([1] * idle + levels, t0, begin + k1 / self.baud)
            if k1 == nbits:
                self.on_wire.pop(0)
                self.last_bit, self.idle_fed = end, 0
            else:
                entry[3] = k1
                break
        if (not self.on_wire or self.on_wire[0][1] >= t) and self.uart is not None:
            # the line is idle: the frame the UART is on ends
            idle = min(settle, round((t - self.last_bit) * self.baud)) - self.idle_fed
            if idle > 0:
                self.receive([1] * idle, self.fed_to, t)
                self.idle_fed += idle
        self.fed_to = t

    def hand_over(self, t):
        """The bytes the adapter hands over by t: all but the last
        ADAPTADOR_BYTES of those received in the last ADAPTADOR_S."""
        recent = [a for a, _ in self.adapter if a > t - ADAPTADOR_S][-ADAPTADOR_BYTES:]
        keep = len(recent)
        given = self.adapter[:len(self.adapter) - keep]
        self.adapter = self.adapter[len(self.adapter) - keep:]
        return b"".join(b for _, b in given)

    def set_speed(self, lector, t):
        """The monitor sets the port to lector at t: the wire up to t was
        received at the old speed; a new UART takes what follows."""
        self.feed(t)
        self.lector, self.uart, self.idle_fed = lector, None, 0


def caza(regla, lines, baud, inicio, turno_fase=0.0, silencio=None):
    """Hunts for a receiver at baud that the monitor starts reading at
    `inicio`; with `silencio`, a receiver that sends nothing for that long
    after it, then the capture from its start (just plugged in, or starting
    cold). Returns (seconds to the first fix from the monitor's start, or
    from the receiver's first byte when that is later, speeds tried before
    the right one, speeds in the order tried, turns that said the hunt went
    round in vain, when each change was made, in seconds from the same
    moment), or (None, ...) when it failed."""
    lector = RONDA[0]
    arranque = inicio + silencio if silencio is not None else 0.0
    desde = max(inicio, arranque)
    cable = Cable(lines, baud, lector, arranque)
    cable.fed_to = inicio
    # nothing was received before the monitor opened the port
    for line, begin, end in cable.sched:
        if end > inicio:
            cable.on_wire.append([line, begin, end, None])
            break
        cable.last_bit = end
    probadas, cambios = [lector], []
    enteras = {l for l in lines if es_gga(l)}
    hallada, agotadas = False, []
    linea = b""
    poll = inicio + turno_fase
    regla.empieza(poll)
    while poll - desde <= PLAZO_S:
        cable.feed(poll)
        data = cable.hand_over(poll)
        answer, taken, agotada = regla.lee(poll, data)
        if answer == "HALLADA" and lector != baud and not hallada:
            return None, RONDA.index(baud), probadas + ["HALLADA"], agotadas, cambios
        cazando = not hallada
        hallada = hallada or answer == "HALLADA"
        for b in taken:
            if b == ord("$") and cazando:
                linea = b""         # while hunting, a '$' begins a line of its own
            linea += bytes([b])
            if b == 10:
                if linea in enteras and lector == baud:
                    return poll - desde, RONDA.index(baud), probadas, agotadas, cambios
                linea = b""
        if isinstance(answer, int):
            if agotada:
                agotadas.append(poll - desde)
            lector = answer
            probadas.append(lector)
            cambios.append(poll - desde)
            cable.set_speed(lector, poll)
            linea = b""
        poll += TURNO_S
    return None, RONDA.index(baud), probadas, agotadas, cambios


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
            while poll < end + ADAPTADOR_S:
                poll += TURNO_S
            return poll - inicio
        if end - inicio > PLAZO_S:
            return None


def por_epoca(lines):
    """Bytes the receiver sends in one epoch, on average, as gpsim paces it."""
    pacer = gpsim.Pacer(None, False, None)
    for line in lines:
        pacer.span(line)
    return sum(map(len, lines)) / (pacer.epoch + 1)


def cabe(lines, baud):
    """Whether the line at baud carries the receiver's epoch within the
    epoch, with room to spare (CARGA_MAXIMA): a real receiver at that speed
    sends no more. A capture that does not fit is sent back to back for
    ever, every epoch later than the one before."""
    return por_epoca(lines) <= CARGA_MAXIMA * baud / gpsim.BITS_PER_BYTE * gpsim.EPOCH_S


def casos(regla):
    """Every (capture, speed, start) case: yields (capture, baud, inicio, bound, result)."""
    for capture in captures():
        lines = gpsim.split_lines(capture.read_bytes())
        for baud in sorted(RONDA):
            for k, inicio in enumerate(INICIOS_S):
                fase = (k * 0.037) % TURNO_S
                fijo = cota(lines, baud, inicio, fase)
                yield capture.name, baud, inicio, fijo, caza(regla, lines, baud, inicio, fase)


def casos_silenciosos(regla):
    """Every (capture, speed, silence) case of a receiver silent after the port
    opens: yields (capture, baud, silence, bound, result); the bound and the
    time to the first fix count from the receiver's first byte."""
    for capture in captures():
        lines = gpsim.split_lines(capture.read_bytes())
        for baud in sorted(RONDA):
            for k, silencio in enumerate(SILENCIOS_S):
                fase = (k * 0.037) % TURNO_S
                fijo = cota(lines, baud, 0.0, fase)
                yield capture.name, baud, silencio, fijo, caza(regla, lines, baud, INICIOS_S[0],
                                                              fase, silencio)


MUESTRA_BYTES = 400

# The unit tests' fixtures: (capture, receiver's speed, UART's speed, bytes
# sent), the first MUESTRA_BYTES bytes the UART takes of that many bytes of
# the capture. The start is the byte of the capture the receiver is at when
# the UART begins to read.
MUESTRAS = [
    ("gpsd-mtk-mt3339.nmea", 0, 9600, 38400, 4 * MUESTRA_BYTES),
    ("gpsd-mtk-mt3339.nmea", 0, 115200, 38400, 4 * MUESTRA_BYTES),
    ("gpsd-mtk-mt3339.nmea", 0, 38400, 9600, 4 * MUESTRA_BYTES),
    ("gpsd-telit-he910.nmea", 0, 230400, 4800, 4 * MUESTRA_BYTES),
    ("gpsd-garmin48.nmea", 0, 4800, 9600, 4 * MUESTRA_BYTES),
    ("gpsd-garmin48.nmea", 30, 4800, 4800, 4 * MUESTRA_BYTES),             # inside a sentence
    ("gpsd-gps320fw-coldboot.nmea", 928, 38400, 38400, 4 * MUESTRA_BYTES), # cut by NUL bytes
    ("gpsd-ublox8-ubx-mixed.nmea", 0, 9600, 9600, 4 * MUESTRA_BYTES),
    ("gpsd-ashtech-ac12-binary.nmea", 0, 57600, 115200, 4 * MUESTRA_BYTES),
    # one epoch (a GGA and an RMC) of a fast receiver read slowly: four bytes
    ("gpsd-trimble-rtk.nmea", 6135, 230400, 4800, 182),
]


def muestra(capture, start, sent, uart, count):
    """What a UART at `uart` that marks framing errors takes of `count`
    bytes of the capture from byte `start` sent at `sent`, back to back as
    in one epoch."""
    data = (DATA / capture).read_bytes()[start:start + count]
    bits = gpsim.frame_bits(data) + [1] * gpsim.settle_bits(sent, uart)
    return gpsim.uart_receive(bits, sent, uart, errors=True)[0][:MUESTRA_BYTES]


def escribe_muestras(folder):
    for capture, start, sent, uart, count in MUESTRAS:
        name = "%s-%d-%d-a-%d.bin" % (capture.split(".")[0], start, sent, uart)
        (Path(folder) / name).write_bytes(muestra(capture, start, sent, uart, count))


def informa(titulo, resultados):
    """Prints the time to first fix of every case, the worst per speed and
    the cases over the goal."""
    peores, fila, fuera, llenas = {}, {}, [], set()
    for name, baud, inicio, fijo, (t, antes, probadas, agotadas, _) in resultados:
        fila.setdefault((name, baud), []).append((t, fijo))
        if not cabe(gpsim.split_lines((DATA / name).read_bytes()), baud):
            llenas.add((name, baud))
            continue
        exceso = t - fijo if t is not None else 99.0
        if baud not in peores or exceso > peores[baud][1]:
            peores[baud] = (t, exceso, name)
        if t is None or t > fijo + TURNO_S / 2:
            fuera.append((name, baud, inicio, round(fijo, 2), t and round(t, 2), probadas))
    print("%-36s %7s  %s" % ("capture", "baud", "s to first fix (bound) for each " + titulo))
    for (name, baud), ts in fila.items():
        print("%-36s %7d  %s" % (name, baud, " ".join(
            ("%5.2f" % t if t is not None else " FAIL") + " (%5.2f)" % f for t, f in ts)))
    print("the line cannot carry one epoch a second (left out below):",
          ", ".join("%s at %d" % c for c in sorted(llenas)) or "none")
    print("worst per speed (s to first fix, over the bound, capture):")
    for baud, (t, exceso, name) in sorted(peores.items()):
        print("  %7d  %s  %+5.2f  %s" % (baud, "%5.2f" % t if t is not None else " FAIL",
                                         exceso, name))
    print("cases the line carries: %d, over the bound: %d" % (
        sum(len(ts) for k, ts in fila.items() if k not in llenas), len(fuera)))
    for caso in fuera:
        print("  ", caso)


def main():
    binary = sys.argv[1]
    if "--salida" in sys.argv:
        escribe_muestras(sys.argv[sys.argv.index("--salida") + 1])
    regla = Regla(binary)
    informa("start (the receiver already sending)", casos(regla))
    informa("silence after the port opens (counted from the first byte)",
            casos_silenciosos(regla))
    regla.close()


if __name__ == "__main__":
    main()
