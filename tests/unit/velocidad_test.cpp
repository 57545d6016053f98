// SPDX-License-Identifier: MIT
// The speed hunt's rule on byte strings that the simulated receiver's UART
// model produced (tests/unit/uart/, made by tests/tools/caza_uart.py), the
// round of speeds, and the two settings read from the environment.
#include "entorno.h"
#include "estado/ajustes.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "nmea/escaner.h"
#include "paginas/compo.h"
#include "paginas/paginas.h"
#include "receptor/avisos.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"
#include "receptor/velocidad.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <termios.h>

namespace {

std::string Muestra(const std::string &nombre)
{
    std::ifstream f(std::string(ORVELA_UART_DIR) + "/" + nombre, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Decision {
    Caza caza;
    size_t byte;   // the byte that made it, counted from 1; 0 when none did
};

// Feeds `bytes` to the hunt under way, all at tick `ahora`; stops at the first decision.
Decision Alimenta(const std::string &bytes, uint32_t ahora)
{
    for (size_t i = 0; i < bytes.size(); i++) {
        ::Caza c = CazaByte(bytes[i], Escanea(bytes[i]), ahora);
        if (c != CAZA_SIGUE)
            return {c, i + 1};
    }
    return {CAZA_SIGUE, 0};
}

// Hunts afresh on `bytes`, read at the first speed of the round; stops at the first decision.
Decision Caza(const std::string &bytes)
{
    ReiniciaEscaner();
    EmpiezaCaza(0);
    return Alimenta(bytes, 0);
}

// Starts a hunt at tick 0 and has it leave the first speed at tick 1000:
// the hunt is then at 9600 baud, right after a change.
void CambiaUnaVez()
{
    ReiniciaEscaner();
    EmpiezaCaza(0);
    ASSERT_EQ(Alimenta(std::string(CAZA_MALAS, '\x80'), 1000).caza, CAZA_CAMBIA);
    ReiniciaEscaner();
    ASSERT_EQ(VelocidadCaza(), 9600);
}

// The hunt's and the settings' tests leave no hunt under way, no setting given.
using SpeedHunt = DesdeElArranque;
using Settings = DesdeElArranque;

struct CasoMuestra {
    const char *fichero;   // receiver's capture, its first byte, its speed, the UART's speed
    ::Caza esperada;
    size_t antesDe;        // the decision comes at or before this byte
};

TEST_F(SpeedHunt, JudgesWhatTheUartModelReadsOfEachReceiver)
{
    const CasoMuestra casos[] = {
        // a slow receiver read fast, a fast one read slow: a few bytes condemn the speed
        {"gpsd-mtk-mt3339-0-9600-a-38400.bin", CAZA_CAMBIA, 8},
        {"gpsd-garmin48-0-4800-a-9600.bin", CAZA_CAMBIA, 8},
        {"gpsd-mtk-mt3339-0-115200-a-38400.bin", CAZA_CAMBIA, 8},
        {"gpsd-mtk-mt3339-0-38400-a-9600.bin", CAZA_CAMBIA, 8},
        {"gpsd-ashtech-ac12-binary-0-57600-a-115200.bin", CAZA_CAMBIA, 8},
        // 230400 read at 4800: framing errors, seen as NUL bytes, do it
        {"gpsd-telit-he910-0-230400-a-4800.bin", CAZA_CAMBIA, 8},
        // the right speed, read from inside a sentence: the next one checks
        {"gpsd-garmin48-30-4800-a-4800.bin", CAZA_HALLADA, 200},
        // a receiver starting up: a sentence cut by NUL bytes is no sign of a wrong speed
        {"gpsd-gps320fw-coldboot-928-38400-a-38400.bin", CAZA_HALLADA, 200},
        {"gpsd-ublox8-ubx-mixed-0-9600-a-9600.bin", CAZA_HALLADA, 100},
    };
    for (const CasoMuestra &c : casos) {
        std::string bytes = Muestra(c.fichero);
        ASSERT_FALSE(bytes.empty()) << c.fichero;
        Decision d = Caza(bytes);
        EXPECT_EQ(d.caza, c.esperada) << c.fichero << " at byte " << d.byte;
        EXPECT_GE(d.byte, 1u) << c.fichero;
        EXPECT_LE(d.byte, c.antesDe) << c.fichero;
    }
}

TEST_F(SpeedHunt, FewBrokenBytesAreForgivenButNotThree)
{
    const std::string gga = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
    struct {
        std::string bytes;
        ::Caza esperada;
    } casos[] = {
        {gga, CAZA_HALLADA},
        {"\x80\xf8" + gga, CAZA_HALLADA},                       // two garbled bytes, then a sentence
        {std::string("\x80\xf8\x1e", 3) + gga, CAZA_CAMBIA},    // three
        {std::string("\0\0\0", 3) + gga, CAZA_CAMBIA},          // three framing errors
        {"$GPGGA,12\x80\x80\x80\x80\r\n" + gga, CAZA_HALLADA},   // broken after a beginning
        {"$G\x80\x80\x80" + gga, CAZA_CAMBIA},                  // no beginning: "$G" is none
        {"$GPGGA,1*00\r\n$GPGGA,2*00\r\n$GPGGA,3*00\r\n" + gga, CAZA_HALLADA},  // bad checksums
        {"$X*00\r\n$X*00\r\n$X*00\r\n" + gga, CAZA_CAMBIA},
        // once a sentence has begun, binary packets are forgiven up to the budget
        {"$GPGSV,1\r\n" + std::string(CAZA_LINEA_MAS_LARGA, '\x80') + gga, CAZA_HALLADA},
        {"$GPGSV,1\r\n" + std::string(CAZA_PRESUPUESTO + 1, '\x80') + gga, CAZA_CAMBIA},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Caza(c.bytes).caza, c.esperada) << testing::PrintToString(c.bytes);
}

TEST_F(SpeedHunt, GoesRoundTheSpeedsInOrderAndStaysOnceFound)
{
    const std::string basura(CAZA_MALAS, '\x80');
    ReiniciaEscaner();
    EmpiezaCaza(0);
    EXPECT_TRUE(Cazando());
    std::vector<int> vistas{VelocidadCaza()};
    uint32_t t = 0;
    for (int i = 0; i < 7; i++) {
        t += 1000;   // one burst a second: what a change left behind is over
        ::Caza c = CAZA_SIGUE;
        for (char b : basura)
            c = CazaByte(b, Escanea(b), t);
        EXPECT_EQ(c, CAZA_CAMBIA);
        vistas.push_back(VelocidadCaza());
    }
    EXPECT_EQ(vistas, (std::vector<int>{38400, 9600, 4800, 115200, 19200, 57600, 230400, 38400}));
    // found at 9600: no byte moves it then, and a new connection starts there
    t += 1000;
    for (char b : basura)
        CazaByte(b, Escanea(b), t);
    EXPECT_EQ(VelocidadCaza(), 9600);
    ::Caza hallada = CAZA_SIGUE;
    t += 1000;
    for (char b : std::string("$GPTXT,1*52\r\n"))
        if (CazaByte(b, Escanea(b), t) == CAZA_HALLADA)
            hallada = CAZA_HALLADA;
    EXPECT_EQ(hallada, CAZA_HALLADA);
    EXPECT_FALSE(Cazando());
    for (char b : basura)
        EXPECT_EQ(CazaByte(b, Escanea(b), t), CAZA_SIGUE);
    EXPECT_EQ(CazaTurno(t + 60000), CAZA_SIGUE);
    ReanudaCaza(t);
    EXPECT_TRUE(Cazando());
    EXPECT_EQ(VelocidadCaza(), 9600);
    ParaCaza();
    EXPECT_FALSE(Cazando());
}

// What a change of speed leaves behind: the adapter's buffer of bytes
// received at the old speed, and the tail of the sentence it cut.
TEST_F(SpeedHunt, WhatAChangeLeavesBehindIsNoEvidence)
{
    const std::string gga = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
    std::string sobras;   // a USB adapter's buffer of bytes read at the wrong speed
    for (int i = 0; i < CAZA_BUFER_ADAPTADOR; i++)
        sobras += "\x80\xf8\x00\xe0"[i % 4];
    const std::string cola = "0000,0000*68\r\n";   // the tail of the sentence the change cut
    struct {
        const char *nombre;
        std::string primero;      // read in the first turn after the change, 100 ms after it
        uint32_t despues;         // ms after the change of the second turn, or 0 for none
        std::string segundo;
        ::Caza esperada;
    } casos[] = {
        {"buffer and tail, then a sentence", sobras + cola + gga, 0, "", CAZA_HALLADA},
        {"128 NUL bytes, then a sentence", std::string(128, '\0') + gga, 0, "", CAZA_HALLADA},
        {"garbage up to the first '$'", sobras + "$GPGGA,1\x80\x80\x80\r\n" + gga, 0, "",
         CAZA_HALLADA},
        {"the rest of the burst, then the next epoch", sobras + cola, 1000, gga, CAZA_HALLADA},
        // a wrong speed: the next burst, after a pause, is judged at once
        {"garbage after a pause", sobras, 1000, std::string(CAZA_MALAS, '\x80'), CAZA_CAMBIA},
        {"the first turn after a quiet change", "", 1000, std::string(CAZA_MALAS, '\0'),
         CAZA_CAMBIA},
        // and garbage with no pause is forgiven only up to CAZA_GRACIA bytes
        {"garbage with no end", std::string(CAZA_GRACIA + CAZA_MALAS + 1, '\x80'), 0, "",
         CAZA_CAMBIA},
        {"garbage for longer than a burst", std::string(100, '\x80'), CAZA_GRACIA_MS - 100,
         std::string(100, '\x80'), CAZA_CAMBIA},
        {"garbage within a burst", std::string(100, '\x80'), CAZA_PAUSA_MS - 10,
         std::string(100, '\x80') + gga, CAZA_HALLADA},
        // text without a sentence's beginning: no more than the grace and the budget
        {"text with no sentence", std::string(CAZA_GRACIA + CAZA_PRESUPUESTO + 1, 'x'), 0, "",
         CAZA_CAMBIA},
        {"text within the budget", std::string(CAZA_GRACIA + CAZA_PRESUPUESTO, 'x'), 0, "",
         CAZA_SIGUE},
    };
    for (const auto &c : casos) {
        CambiaUnaVez();
        Decision d = Alimenta(c.primero, 1100);
        if (d.caza == CAZA_SIGUE && c.despues)
            d = Alimenta(c.segundo, 1000 + c.despues);
        EXPECT_EQ(d.caza, c.esperada) << c.nombre << ", at byte " << d.byte;
    }
    // right after the first change the same bytes are judged as at the start
    ReiniciaEscaner();
    EmpiezaCaza(0);
    EXPECT_EQ(Alimenta(sobras + gga, 100).caza, CAZA_CAMBIA);
}

TEST_F(SpeedHunt, WhatAChangeLeavesBeforeTheFirstDollarIsNoPartOfAnyLine)
{
    CambiaUnaVez();
    std::string dejados;
    const char llegan[] = "\x80\xf8\x00tail*68\r\n$GP\x80\r\n";
    for (char b : std::string(llegan, sizeof llegan - 1))
        if (CazaByte(b, Escanea(b), 1100) == CAZA_SIGUE && SobraDeCambio())
            dejados += b;
    EXPECT_EQ(dejados, std::string("\x80\xf8\x00tail*68\r\n", 12));
    // at the start there was no change: nothing is left out
    ReiniciaEscaner();
    EmpiezaCaza(0);
    CazaByte('\x80', Escanea('\x80'), 0);
    EXPECT_FALSE(SobraDeCambio());
}

// Turns of the main loop, every 100 ms from tick `desde` to tick `hasta`, with
// nothing read: the speeds the hunt changed to, in order.
std::vector<int> Callado(uint32_t desde, uint32_t hasta)
{
    std::vector<int> cambios;
    for (uint32_t t = desde; t <= hasta; t += 100)
        if (CazaTurno(t) != CAZA_SIGUE)
            cambios.push_back(VelocidadCaza());
    return cambios;
}

TEST_F(SpeedHunt, ASilentReceiversFirstBytesAreJudgedFromTheRoundsStart)
{
    // a receiver just plugged in, or starting cold, says nothing for a while
    // after the port opens: the hunt waits at the round's first speed, or at the
    // speed last found, and judges the first bytes there, then in order
    const std::string basura(CAZA_MALAS, '\x80');
    struct {
        int hallada;          // the speed found before (a new connection), or 0: a fresh hunt
        uint32_t silencio;    // ms of silence after the port opened
        std::vector<int> orden;   // the speeds the first bytes are judged at, in order
    } casos[] = {
        {0, 0, {38400, 9600, 4800}},
        {0, 2400, {38400, 9600, 4800}},
        {0, 3000, {38400, 9600, 4800}},
        {0, 5000, {38400, 9600, 4800}},
        {0, 60000, {38400, 9600, 4800}},
        {4800, 3000, {4800, 115200, 19200}},
        {230400, 5000, {230400, 38400, 9600}},
    };
    for (const auto &c : casos) {
        ReiniciaEscaner();
        EmpiezaCaza(0);
        uint32_t t = 0;
        while (c.hallada && VelocidadCaza() != c.hallada) {   // found at that speed, then replugged
            t += 1000;
            ASSERT_EQ(Alimenta(basura, t).caza, CAZA_CAMBIA);
        }
        ReanudaCaza(t);
        EXPECT_EQ(Callado(t + 100, t + c.silencio), std::vector<int>{}) << c.silencio;
        std::vector<int> juzgadas{VelocidadCaza()};
        for (size_t i = 1; i < c.orden.size(); i++) {
            t += c.silencio + 100 + 1000 * i;
            EXPECT_EQ(Alimenta(basura, t).caza, CAZA_CAMBIA);
            juzgadas.push_back(VelocidadCaza());
        }
        EXPECT_EQ(juzgadas, c.orden) << c.hallada << " Bd, silent " << c.silencio << " ms";
    }
}

TEST_F(SpeedHunt, ASilenceNeverSendsTheHuntRound)
{
    const std::string basura(CAZA_MALAS, '\x80');
    struct {
        const char *nombre;
        std::vector<std::string> antes;   // a burst a second before the silence
        std::vector<int> cambios;         // the speeds a minute of silence changes to
        std::vector<int> siguientes;      // then the speeds the next bursts of garbage set
    } casos[] = {
        // nothing came at 38400 yet: the receiver is silent, not the speed wrong
        {"silent from the start", {}, {}, {9600, 4800}},
        // bytes came and stopped: the receiver went quiet at the speed it was read at
        {"quiet after a line's end", {"4807.0380,N*6A\r\n"}, {}, {9600, 4800}},
        {"quiet after a bad byte", {"\x80,N*6A\r\n"}, {}, {9600, 4800}},
        // nothing at all right after a change made on bytes: that speed may read
        // nothing of a receiver sending, and the next is tried; silent there too,
        // the hunt waits at the first speed not condemned, and judges from there
        {"nothing after a change", {basura}, {4800, 9600}, {4800, 115200}},
        {"nothing after two changes", {basura, basura}, {115200, 4800}, {115200, 19200}},
    };
    for (const auto &c : casos) {
        ReiniciaEscaner();
        EmpiezaCaza(0);
        uint32_t t = 0;
        for (const std::string &rafaga : c.antes) {
            t += 1000;
            Alimenta(rafaga, t);
        }
        EXPECT_EQ(Callado(t + 100, t + 60000), c.cambios) << c.nombre;
        t += 60000;
        std::vector<int> siguientes;
        for (size_t i = 0; i < c.siguientes.size(); i++) {
            t += 1000;
            EXPECT_EQ(Alimenta(basura, t).caza, CAZA_CAMBIA) << c.nombre;
            siguientes.push_back(VelocidadCaza());
        }
        EXPECT_EQ(siguientes, c.siguientes) << c.nombre;
    }
    // bytes keep the silence away; the time at a speed is set by them, not by turns
    ReiniciaEscaner();
    EmpiezaCaza(0);
    ASSERT_EQ(Alimenta(basura, 1000).caza, CAZA_CAMBIA);
    EXPECT_EQ(Alimenta("abc\r\n", 3000).caza, CAZA_SIGUE);
    EXPECT_EQ(Callado(3100, 3000 + CAZA_SILENCIO_MS), std::vector<int>{});
    EXPECT_EQ(Callado(3000 + CAZA_SILENCIO_MS + 100, 60000), std::vector<int>{});
    EXPECT_EQ(VelocidadCaza(), 9600);
}

TEST_F(SpeedHunt, AShortBurstThatEndsWithoutALineEndCondemnsTheSpeed)
{
    // one epoch of a 230400-baud receiver read at 4800: four bytes, two of them no text
    const std::string rapido = Muestra("gpsd-trimble-rtk-6135-230400-a-4800.bin");
    ASSERT_EQ(rapido.size(), 4u);
    struct {
        const char *nombre;
        std::string rafaga;   // read in one turn, then a pause
        uint32_t cuando;      // ms after the hunt began, or after a change at 1000 ms
        bool trasCambio;
        ::Caza esperada;      // what the turn after the pause says
    } casos[] = {
        {"a fast receiver's epoch read slowly", rapido, 100, false, CAZA_CAMBIA},
        {"the same, the next epoch after a change", rapido, 1000, true, CAZA_CAMBIA},
        {"a few text bytes", "ab", 100, false, CAZA_CAMBIA},
        {"as long as an epoch can be",
         std::string(CAZA_RAFAGA_CORTA - 1, 'x') + "\x80", 100, false, CAZA_SIGUE},
        // a receiver's burst ends with its last line's end
        {"the tail of a sentence", "\x80\x80,N*6A\r\n", 100, false, CAZA_SIGUE},
        // once a sentence began at a speed its binary packets are forgiven
        {"a binary packet after a sentence", "$GPGSV,3,1,12*00\r\n\xb5\x62\x01\x07\x80", 100,
         false, CAZA_SIGUE},
        // what a change left behind is no evidence
        {"what a change left", "\x80\x80", 100, true, CAZA_SIGUE},
    };
    for (const auto &c : casos) {
        if (c.trasCambio) {
            CambiaUnaVez();
        } else {
            ReiniciaEscaner();
            EmpiezaCaza(1000);
        }
        const uint32_t t = 1000 + c.cuando;
        int antes = VelocidadCaza();
        ASSERT_EQ(Alimenta(c.rafaga, t).caza, CAZA_SIGUE) << c.nombre;
        EXPECT_EQ(CazaTurno(t + 100), CAZA_SIGUE) << c.nombre;
        EXPECT_EQ(CazaTurno(t + CAZA_PAUSA_MS), c.esperada) << c.nombre;
        EXPECT_EQ(VelocidadCaza() != antes, c.esperada == CAZA_CAMBIA) << c.nombre;
    }
}

TEST_F(SpeedHunt, TwoRoundsInVainAreSaidOnceAndTheHuntGoesOn)
{
    ReiniciaEscaner();
    EmpiezaCaza(0);
    std::vector<int> agotadas;   // the changes, counted from 1, that said so
    uint32_t t = 0;
    for (int cambio = 1; cambio <= 4 * 7; cambio++) {
        t += 1000;
        ::Caza c = Alimenta(std::string(CAZA_MALAS, '\x80'), t).caza;
        ASSERT_TRUE(c == CAZA_CAMBIA || c == CAZA_AGOTADA) << cambio;
        if (c == CAZA_AGOTADA)
            agotadas.push_back(cambio);
        // silences do not count: a receiver that sends nothing is no receiver at another speed
        for (uint32_t s = 100; s <= 2 * CAZA_SILENCIO_MS; s += 100)
            ASSERT_NE(CazaTurno(t + s), CAZA_AGOTADA) << cambio;
        t += 2 * CAZA_SILENCIO_MS;
    }
    EXPECT_EQ(agotadas, (std::vector<int>{CAZA_RONDAS_AVISO * 7}));
    EXPECT_TRUE(Cazando());
    // a new connection starts the count again
    ReanudaCaza(t);
    for (int cambio = 1; cambio <= CAZA_RONDAS_AVISO * 7; cambio++) {
        t += 1000;
        ::Caza c = Alimenta(std::string(CAZA_MALAS, '\x80'), t).caza;
        EXPECT_EQ(c, cambio == CAZA_RONDAS_AVISO * 7 ? CAZA_AGOTADA : CAZA_CAMBIA) << cambio;
    }
    char ronda[200];
    NombraRonda(ronda, sizeof ronda);
    EXPECT_STREQ(ronda, "38400, 9600, 4800, 115200, 19200, 57600 y 230400");
    NombraRonda(ronda, 12);
    EXPECT_STREQ(ronda, "38400, 9600");
}

TEST_F(SpeedHunt, AFoundSpeedThatGivesBytesButNoSentenceForARoundsTimeIsHuntedAgain)
{
    const std::string gga = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
    const std::string basura = "\x80\x1e\xf8\x00tx\r\n";   // a burst read at the wrong speed
    struct {
        const char *nombre;
        uint32_t cada;        // a burst every this many ms
        std::string entre;    // what every tenth burst is instead of garbage
        uint32_t calla;       // ms from which the receiver is quiet for 3 s, or 0
        bool fijada;          // the speed is fixed, not hunted for
        uint32_t perdida;     // ms after the speed was found when the hunt starts again, or 0
    } casos[] = {
        {"garbage every 100 ms", 100, basura, 0, false, CAZA_PLAZO_MS + 100},
        {"garbage every second", 1000, basura, 0, false, CAZA_PLAZO_MS + 1000},
        // a sentence that checks, or only one that begins, now and then: the speed is right
        {"a sentence now and then", 100, gga, 0, false, 0},
        {"a sentence begun now and then", 100, "$GPGSV,3,1,\x80\x80", 0, false, 0},
        // bytes after a silence are counted from their first
        {"a silence halfway", 100, basura, 4000, false, 7000 + CAZA_PLAZO_MS + 100},
        {"a fixed speed", 100, basura, 0, true, 0},
    };
    for (const auto &c : casos) {
        ReiniciaEscaner();
        EmpiezaCaza(0);
        ASSERT_EQ(Alimenta(std::string(CAZA_MALAS, '\x80'), 1000).caza, CAZA_CAMBIA);
        ASSERT_EQ(Alimenta(gga, 2000).caza, CAZA_HALLADA);
        if (c.fijada)
            ParaCaza();
        uint32_t perdida = 0;
        int rafaga = 0;
        for (uint32_t t = c.cada; t <= 30000 && !perdida; t += c.cada) {
            if (c.calla && t >= c.calla && t < c.calla + 3000)
                continue;
            ::Caza caza = Alimenta(++rafaga % 10 ? basura : c.entre, 2000 + t).caza;
            ASSERT_TRUE(caza == CAZA_SIGUE || caza == CAZA_PERDIDA) << c.nombre;
            if (caza == CAZA_PERDIDA)
                perdida = t;
        }
        EXPECT_EQ(perdida, c.perdida) << c.nombre;
        // hunted again from the next speed, as a new hunt: framing errors are judged
        EXPECT_EQ(Cazando(), perdida != 0) << c.nombre;
        if (perdida) {
            EXPECT_EQ(VelocidadCaza(), 4800) << c.nombre;
            ReiniciaEscaner();
            EXPECT_EQ(Alimenta(std::string(CAZA_MALAS, '\0'), 4000 + perdida).caza, CAZA_CAMBIA);
            EXPECT_EQ(VelocidadCaza(), 115200) << c.nombre;
        }
    }
    ParaCaza();
}

TEST_F(Settings, ValidValuesAndOneLineNamingTheValidOnes)
{
    struct {
        const char *velocidad, *emisor;
        bool valido;
        int baudios;
        bool todos;
        const char *mensaje;
    } casos[] = {
        {nullptr, nullptr, true, 38400, false, ""},
        {"4800", "GP", true, 4800, false, ""},
        {"230400", "todos", true, 230400, true, ""},
        {"auto", nullptr, true, VELOCIDAD_AUTO, false, ""},
        {"9600", "todos", true, 9600, true, ""},
        {"1200", nullptr, false, 0, false,
         "ORVELA_VELOCIDAD no válida: «1200»; valores válidos: 4800 9600 19200 38400 57600 "
         "115200 230400 auto"},
        {"", nullptr, false, 0, false,
         "ORVELA_VELOCIDAD no válida: «»; valores válidos: 4800 9600 19200 38400 57600 "
         "115200 230400 auto"},
        {"AUTO", nullptr, false, 0, false,
         "ORVELA_VELOCIDAD no válida: «AUTO»; valores válidos: 4800 9600 19200 38400 57600 "
         "115200 230400 auto"},
        {nullptr, "GN", false, 0, false, "ORVELA_EMISOR no válido: «GN»; valores válidos: GP todos"},
    };
    for (const auto &c : casos) {
        char mensaje[200] = "";
        ASSERT_TRUE(FijaAjustes(nullptr, nullptr, mensaje, sizeof mensaje));
        EXPECT_EQ(FijaAjustes(c.velocidad, c.emisor, mensaje, sizeof mensaje), c.valido)
            << (c.velocidad ? c.velocidad : "-") << " " << (c.emisor ? c.emisor : "-");
        EXPECT_STREQ(mensaje, c.mensaje);
        if (c.valido) {
            EXPECT_EQ(ajustes.velocidad, c.baudios);
            EXPECT_EQ(ajustes.todosEmisores, c.todos);
        }
    }
    char mensaje[200];
    FijaAjustes(nullptr, nullptr, mensaje, sizeof mensaje);
}

TEST_F(Settings, TheWindowsSettingsTakeTheirTwoValuesOnly)
{
    const struct {
        const char *espera, *presenta;
        bool valido, eventos, cambios;
        const char *mensaje;
    } casos[] = {
        {nullptr, nullptr, true, false, false, ""},
        {"pausa", "todo", true, false, false, ""},
        {"eventos", nullptr, true, true, false, ""},
        {nullptr, "cambios", true, false, true, ""},
        {"eventos", "cambios", true, true, true, ""},
        {"", nullptr, false, false, false,
         "ORVELA_ESPERA no válido: «»; valores válidos: pausa eventos"},
        {"EVENTOS", nullptr, false, false, false,
         "ORVELA_ESPERA no válido: «EVENTOS»; valores válidos: pausa eventos"},
        {"eventos", "rapido", false, false, false,
         "ORVELA_PRESENTA no válido: «rapido»; valores válidos: todo cambios"},
    };
    for (const auto &c : casos) {
        char mensaje[200] = "";
        ASSERT_TRUE(FijaAjustesVentana(nullptr, nullptr, mensaje, sizeof mensaje));
        EXPECT_EQ(FijaAjustesVentana(c.espera, c.presenta, mensaje, sizeof mensaje), c.valido)
            << (c.espera ? c.espera : "-") << " " << (c.presenta ? c.presenta : "-");
        EXPECT_STREQ(mensaje, c.mensaje);
        EXPECT_EQ(ajustes.esperaEventos, c.eventos);
        EXPECT_EQ(ajustes.presentaCambios, c.cambios);
    }
    char mensaje[200];
    FijaAjustesVentana(nullptr, nullptr, mensaje, sizeof mensaje);
}

TEST_F(Settings, WhichLinesAreGGA)
{
    struct {
        const char *linea;
        bool gp, todos;
    } casos[] = {
        {"$GPGGA,123519.00,4807.0380,N", true, true},
        {"$GPGGX", true, true},            // only five characters are compared
        {"$GNGGA,123519.00", false, true},
        {"$GLGGA", false, true},
        {"$BDGGA", false, true},
        {"$GPRMC,123519.00", false, false},
        {"$gnGGA", false, false},          // the talker is two capitals
        {"$G1GGA", false, false},
        {"$GNGG", false, true},
        {"$GNG", false, false},
        {"", false, false},
        {"GNGGA", false, false},
    };
    char mensaje[200];
    for (const auto &c : casos) {
        ASSERT_TRUE(FijaAjustes(nullptr, "GP", mensaje, sizeof mensaje));
        EXPECT_EQ(EsLineaGGA(c.linea), c.gp) << c.linea;
        ASSERT_TRUE(FijaAjustes(nullptr, "todos", mensaje, sizeof mensaje));
        EXPECT_EQ(EsLineaGGA(c.linea), c.todos) << c.linea;
    }
    FijaAjustes(nullptr, nullptr, mensaje, sizeof mensaje);
}

TEST(SettingsDeathTest, ABadValueEndsTheProgramWithStatus255)
{
    setenv("ORVELA_VELOCIDAD", "1234", 1);
    EXPECT_EXIT(LeeAjustes(), testing::ExitedWithCode(255),
                "^ORVELA_VELOCIDAD no válida: «1234»; valores válidos: 4800 9600 19200 38400 57600 "
                "115200 230400 auto\n$");
    unsetenv("ORVELA_VELOCIDAD");
    setenv("ORVELA_EMISOR", "gp", 1);
    EXPECT_EXIT(LeeAjustes(), testing::ExitedWithCode(255), "ORVELA_EMISOR no válido: «gp»");
    unsetenv("ORVELA_EMISOR");
}

// The receiver's connection with a speed setting, on a pty made by the test.
class SpeedSetting : public DesdeElArranque {
protected:
    void SetUp() override
    {
        DesdeElArranque::SetUp();
        ArrancaPantalla();
    }
    // Opens the pty as the program does at start-up, with the settings given.
    void Abre(const char *velocidad, const char *emisor = nullptr)
    {
        char mensaje[200];
        ASSERT_TRUE(FijaAjustes(velocidad, emisor, mensaje, sizeof mensaje));
        MODEMDEVICE = pty.ruta;
        ASSERT_EQ(Salida([] { AbreReceptor(); }), "");
        DescartaPendientes();
        EmpiezaLinea();
        EmpiezaConexion(SDL_GetTicks());
    }
    // The port's settings as the device has them.
    struct termios Ajustes()
    {
        struct termios t {};
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        return t;
    }
    // Sends bytes and has the line assembly read them; returns what it said on standard error.
    std::string Llega(const std::string &bytes)
    {
        pty.Escribe(bytes);
        Espera();
        return Errores([] { LeePuerto(); });
    }
    Pty pty;
};

TEST_F(SpeedSetting, AFixedSpeedSetsThePort)
{
    Abre("4800");
    struct termios t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    EXPECT_EQ(t.c_cflag, tcflag_t(B4800 | CS8 | CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    // no hunt: garbage changes nothing
    EXPECT_EQ(Llega(std::string(20, '\x80')), "");
    t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));
}

TEST_F(SpeedSetting, AutoMovesOnGarbageAndStaysOnAGoodSentence)
{
    const std::string gga = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
    Abre("auto");
    struct termios t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_iflag, tcflag_t(0));   // framing errors seen, as NUL bytes

    // half a line, then garbage: 9600, the half line dropped, what waited
    // thrown away ("$GPGGA" at the start of a line would forgive the garbage)
    EXPECT_EQ(Llega("4807.0380,N,"), "");
    EXPECT_GT(ContadorI, 0);
    unsigned antes = NumeroConexion();
    EXPECT_EQ(Llega(std::string(CAZA_MALAS, '\0') + "$GPTXT,esperaba"), "");
    EXPECT_NE(NumeroConexion(), antes);
    EXPECT_EQ(ContadorI, 0);
    t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_iflag, tcflag_t(0));
    CopiaTexto(VARI, "antes", VARI_SIZE);
    EXPECT_EQ(Errores([] { LeePuerto(); }), "");
    EXPECT_STREQ(VARI, "antes");

    // a good sentence: found, said once, framing errors dropped again
    EXPECT_EQ(Llega(gga), std::string("Receptor a 9600 baudios: ") + pty.ruta + "\n");
    EXPECT_EQ(std::string(VARI), "48 07.0380'N 011 31.0000'E");
    t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_EQ(Llega(std::string(10, '\x80') + "\r\n" + gga), "");
    t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));

    // a new connection (the receiver plugged back in) starts at the speed
    // found, and finds it again without saying it again
    EmpiezaConexion(SDL_GetTicks());
    t = Ajustes();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_iflag, tcflag_t(0));
    EXPECT_EQ(Llega(gga), "");
    EXPECT_FALSE(Cazando());
    t = Ajustes();
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    // a receiver plugged back in at another speed: that one is said
    EmpiezaConexion(SDL_GetTicks());
    EXPECT_EQ(Llega(std::string(CAZA_MALAS, '\0')), "");
    EXPECT_EQ(Llega(gga), std::string("Receptor a 4800 baudios: ") + pty.ruta + "\n");
}

TEST_F(SpeedSetting, AFoundSpeedWithoutSentencesIsHuntedAgainAndThatIsSaidOnce)
{
    // a receiver plugged back in at another speed, where one sentence checked
    // at the old one by chance: garbage ever after
    const std::string gga = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
    const std::string basura = "\x80\x1e\xf8\x00tx\r\n";
    const std::string dicho = std::string("Sin sentencias válidas a 38400 baudios en 7 s; se busca de "
                                          "nuevo la velocidad: ") + pty.ruta + "\n";
    Abre("auto");
    const Uint32 t0 = 100000;
    EmpiezaConexion(t0);
    EmpiezaLinea();
    std::string hallada = Errores([&] {
        for (char b : gga)
            NotaByte(b, t0);
    });
    EXPECT_EQ(hallada, std::string("Receptor a 38400 baudios: ") + pty.ruta + "\n");
    // Feeds garbage every 100 ms for `ms` from tick `desde`, the main loop's turns between.
    auto Basura = [&](Uint32 desde, Uint32 ms) {
        return Errores([&] {
            for (Uint32 t = desde; t < desde + ms; t += 100) {
                for (char b : basura)
                    NotaByte(b, t);
                AtiendeReceptor(t);
            }
        });
    };
    EXPECT_EQ(Basura(t0 + 100, CAZA_PLAZO_MS - 100), "");
    EXPECT_FALSE(Cazando());
    EXPECT_EQ(Basura(t0 + CAZA_PLAZO_MS, 1000), dicho);
    EXPECT_TRUE(Cazando());
    struct termios t = Ajustes();
    EXPECT_NE(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_iflag, tcflag_t(0));   // framing errors seen again, as NUL bytes
    // the speed found then is said, even the same one; the hunt starting again
    // once more on this connection is not said again
    const int velocidad = VelocidadReceptor();
    std::string otra = Errores([&] {
        for (char b : gga)
            NotaByte(b, t0 + 30000);
    });
    EXPECT_EQ(otra, "Receptor a " + std::to_string(velocidad) + " baudios: " + pty.ruta + "\n");
    EXPECT_EQ(Basura(t0 + 30100, CAZA_PLAZO_MS + 1000), "");
    EXPECT_TRUE(Cazando());
    // a new connection says it again
    EmpiezaConexion(t0 + 60000);
    for (char b : gga)
        NotaByte(b, t0 + 60000);
    std::string nueva = Basura(t0 + 60100, CAZA_PLAZO_MS + 1000);
    EXPECT_NE(nueva.find("Sin sentencias válidas a "), std::string::npos) << nueva;
    EXPECT_EQ(PartirLineas(nueva).size(), 1u) << nueva;
}

struct CasoAviso {
    const char *velocidad, *emisor;   // the settings (nullptr: unset)
    std::string cadaSegundo;          // what the receiver sends every second
    std::string aviso;                // a part of the one hint expected, or "" for none
};

TEST_F(SpeedSetting, TheHintsNameTheSettingThatWouldHelp)
{
    const std::string gnGga = "$GNGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*77\r\n";
    std::string basura;
    for (int i = 0; i < 300; i++)
        basura += "\x80\xf8\x1e\x66\xe0\x06\x9e\xfe\x0c\x78\r\n"[i % 12];
    const CasoAviso casos[] = {
        {nullptr, nullptr, basura,
         "(el monitor lee a 38400 baudios; pruebe --velocidad auto, o la línea «velocidad = "
         "auto» en "},
        {"9600", nullptr, basura,
         "(el monitor lee a 9600 baudios; pruebe --velocidad auto, o la línea «velocidad = "
         "auto» en "},
        // the hunt answers for the speed, and says when two rounds found none
        {"auto", nullptr, basura,
         "ninguna de las velocidades probadas (38400, 9600, 4800, 115200, 19200, 57600 y 230400 "
         "baudios) da sentencias NMEA válidas"},
        {nullptr, nullptr, gnGga,
         "el monitor solo lee $GPGGA; pruebe --emisor todos, o la línea «emisor = todos» en "},
        {nullptr, "todos", gnGga, ""},
    };
    for (const CasoAviso &c : casos) {
        Abre(c.velocidad, c.emisor);
        const Uint32 t0 = 100000;
        EmpiezaConexion(t0);
        EmpiezaLinea();
        nluz[LUZ_GPS].estado = 1;
        std::string dicho = Errores([&] {
            for (Uint32 t = 0; t <= 30000; t += 100) {
                if (t % 1000 == 0)
                    for (char b : c.cadaSegundo)
                        if (NotaByte(b, t0 + t) && RecibeByte(b))
                            NotaLinea(VARI, t0 + t);
                AtiendeReceptor(t0 + t);
            }
        });
        std::vector<std::string> avisos;
        for (const std::string &l : PartirLineas(dicho))
            if (l.rfind("Aviso:", 0) == 0)
                avisos.push_back(l);
        const char *nombre = c.velocidad ? c.velocidad : (c.emisor ? c.emisor : "default");
        if (c.aviso.empty()) {
            EXPECT_EQ(avisos.size(), 0u) << nombre << ": " << dicho;
        } else {
            ASSERT_EQ(avisos.size(), 1u) << nombre << ": " << dicho;
            EXPECT_NE(avisos[0].find(c.aviso), std::string::npos) << nombre << ": " << avisos[0];
        }
        // after that hint the hunt goes on
        if (c.velocidad) {
            EXPECT_EQ(Cazando(), std::string(c.velocidad) == "auto");
        }
        // with every talker the GN fixes keep the lamp lit, as GP ones do
        if (c.emisor) {
            EXPECT_NE(nluz[LUZ_GPS].estado, 0);
        }
        CierraReceptor();
    }
}

}  // namespace
