// SPDX-License-Identifier: MIT
// Framing of serial bytes into lines, alone and on a real pseudo-terminal.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/sentencias.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Feeds the pieces byte by byte and returns every line handed on, in order.
std::vector<std::string> Lineas(const std::vector<std::string> &trozos)
{
    // A line begun by an earlier case would otherwise run into this one: "partial tail waits"
    // leaves "bc" pending, and the next case expects an empty line from a lone LF.
    EmpiezaLinea();
    // VARI is a shared buffer that the next line overwrites, so its text is copied as soon as
    // RecibeByte reports a line. The copy stops at the first zero byte, which is why "ab\0cd" is
    // expected as "ab".
    std::vector<std::string> lineas;
    for (const std::string &t : trozos)
        for (char c : t)
            if (RecibeByte(c))
                lineas.push_back(VARI);
    return lineas;
}

struct CasoLinea {
    const char *nombre;
    std::vector<std::string> trozos;
    std::vector<std::string> lineas;
};

TEST(LineAssembly, HandsOnEachLineWithoutItsLineEnd)
{
    using namespace std::string_literals;
    // With its CR this makes 99 bytes before the LF, the most that fits; the CR takes up room
    // although it is not handed on.
    const std::string x98(98, 'x');
    // One byte over the limit even without a CR. Such a line is dropped up to its LF, with no
    // piece of it handed on, and the "ok" after it must come out whole.
    const std::string y100(100, 'y');
    const CasoLinea casos[] = {
        {"CR LF", {"$GPGGA,1\r\n"}, {"$GPGGA,1"}},
        {"in pieces", {"$GPG", "GA,12", "\r", "\n"}, {"$GPGGA,12"}},
        {"several in one read", {"a\r\nb\r\nc\r\n"}, {"a", "b", "c"}},
        {"partial tail waits", {"a\r\nbc"}, {"a"}},
        {"LF alone", {"\n"}, {""}},
        {"CR LF alone", {"\r\n"}, {""}},
        {"LF without CR keeps every character", {"$GPGGA,1*79\n"}, {"$GPGGA,1*79"}},
        {"LF-only lines in pieces", {"a", "b\nc", "d\n"}, {"ab", "cd"}},
        {"one character and LF", {"a\n"}, {"a"}},
        {"a CR not before the LF stays", {"a\rb\n"}, {"a\rb"}},
        {"only the last CR goes", {"ab\r\r\n"}, {"ab\r"}},
        {"NUL cuts the text", {"ab\0cd\r\n"s}, {"ab"}},
        {"99 bytes before the LF fit", {x98 + "\r\n"}, {x98}},
        {"overlong line is dropped whole", {y100 + "\r\n", "ok\r\n"}, {"ok"}},
        {"overlong line in pieces", {y100, y100, "zz\r", "\nok\r\n"}, {"ok"}},
        {"LF right after 99 bytes", {std::string(99, 'w') + "\n", "ok\r\n"},
         {std::string(99, 'w'), "ok"}},
    };
    for (const CasoLinea &c : casos)
        EXPECT_EQ(Lineas(c.trozos), c.lineas) << c.nombre;
}

TEST(LineAssembly, CountStaysInsideTheLineBuffer)
{
    EmpiezaLinea();
    for (int i = 0; i < 5000; i++) {
        // No LF is ever sent, so no line end brings the count back down, and 5000 bytes go far
        // past the 99 that fit. The CRs mixed in check that holding one back does not push the
        // count over.
        RecibeByte(static_cast<char>(i % 7 == 0 ? '\r' : 'a' + i % 26));
        ASSERT_GE(ContadorI, 0);
        ASSERT_LT(ContadorI, BINPUT_SIZE);
    }
}

using PortLines = LineasDeUnPty;

// The port is read a byte a read, and all that waits in one read when the
// loop waits for what arrives: the lines are the same.
constexpr bool ESPERAS[] = {false, true};

TEST_F(PortLines, ALineSplitOverTwoTurnsIsHandledOnceWhole)
{
    for (bool esperaEventos : ESPERAS) {
        ajustes.esperaEventos = esperaEventos;
        // Waiting bytes and the half line are cleared separately, so the second mode starts as
        // clean as the first.
        DescartaPendientes();
        EmpiezaLinea();
        pty.Escribe("$GPRMC,1,2\r\n$GPGSV,3");
        Espera();
        LeePuerto();
        // The start of the next sentence has been read by now, yet VARI must still show the last
        // finished line.
        EXPECT_STREQ(VARI, "$GPRMC,1,2") << esperaEventos;
        pty.Escribe(",4\r\n");
        Espera();
        LeePuerto();
        EXPECT_STREQ(VARI, "$GPGSV,3,4") << esperaEventos;
        // A marker replaces the line so that a second delivery would show: with nothing new to
        // read, LeePuerto must leave it alone.
        CopiaTexto(VARI, "sin cambios", VARI_SIZE);
        LeePuerto();
        EXPECT_STREQ(VARI, "sin cambios") << esperaEventos;
    }
}

TEST_F(PortLines, BytesWaitingBeforeTheLoopAreNeverHandedOn)
{
    for (bool esperaEventos : ESPERAS) {
        ajustes.esperaEventos = esperaEventos;
        pty.Escribe("$GPRMC,viejo\r\n$GPGSV,med");
        Espera();
        CopiaTexto(VARI, "antes", VARI_SIZE);
        // Discarding comes after the write here, so both the whole old line and the half one are
        // thrown away before the first read.
        DescartaPendientes();
        EmpiezaLinea();
        LeePuerto();
        EXPECT_STREQ(VARI, "antes") << esperaEventos;
        // "io" is the tail of the discarded "med" and must not be joined to it. The check sees
        // just the last line finished.
        pty.Escribe("io\r\n$GPTXT,nuevo\r\n");
        Espera();
        LeePuerto();
        EXPECT_STREQ(VARI, "$GPTXT,nuevo") << esperaEventos;
    }
}

TEST_F(PortLines, EveryByteReadReachesTheSentencesPageWithItsVerdict)
{
    using namespace std::string_literals;
    DescartaPendientes();
    ReiniciaEscaner();
    EmpiezaSentencias();
    // The s suffix keeps the zero bytes in the binary block. In "$GPTXT,1" the characters after
    // the $ combine by XOR to hex 52, so *52 is right and *00 wrong, and the last sentence has no
    // checksum.
    pty.Escribe("\xb5\x62\x01\x07\x00\x00\x08\x19"s + "$GPTXT,1*00\r\n$GPTXT,1*52\r\n$GPRMC,1\r\n");
    Espera();
    LeePuerto();
    // ASSERT stops here if entries are missing, since the checks below index all four.
    ASSERT_EQ(NumLineasVistas(), 4);
    EXPECT_EQ(LineaVistaN(0).marca, LINEA_BINARIA);
    EXPECT_EQ(LineaVistaN(0).bytes, 8u);
    EXPECT_EQ(LineaVistaN(1).marca, LINEA_MAL);
    EXPECT_EQ(LineaVistaN(2).marca, LINEA_BUENA);
    EXPECT_STREQ(LineaVistaN(2).texto, "$GPTXT,1*52");
    EXPECT_EQ(LineaVistaN(3).marca, LINEA_SIN_SUMA);
    // The binary block has an entry of its own but does not count as a line, so four entries give
    // three lines.
    EXPECT_EQ(Totales().lineas, 3u);
}

// What the hooks heard, in order: every hook but the byte one, and the bytes apart.
struct Oido {
    std::vector<std::string> sucesos;
    std::string bytes;
    std::vector<Veredicto> veredictos;
};
// The hooks are lambdas without captures, so what they hear has to go into a global; the test
// empties it before setting them.
Oido oido;

// The hooks are matched by position: line, byte, opening, cut, device gone.
const OyentesLineas OYENTES_PRUEBA = {
    [](const char *linea, Uint32) { oido.sucesos.push_back(std::string("linea ") + linea); },
    [](char c, Veredicto v, Uint32) {
        oido.bytes += c;
        oido.veredictos.push_back(v);
    },
    [](Uint32 ahora) { oido.sucesos.push_back("apertura " + std::to_string(ahora)); },
    [] { oido.sucesos.push_back("corte"); },
    [] {
        oido.sucesos.push_back("perdida");
        std::fputs("[perdida]\n", stderr);   // the hook's place among what the user is told
    },
};

TEST_F(PortLines, TheHooksHearEachByteLineOpeningCutAndTheDeviceGoneBeforeTheUserIsTold)
{
    oido = {};
    OyeLineas(OYENTES_PRUEBA);
    DescartaPendientes();
    EmpiezaConexion(1234);
    const std::string enviado = "$GPTXT,1*52\r\nab";
    pty.Escribe(enviado);
    Espera();
    LeePuerto();
    EXPECT_EQ(oido.bytes, enviado);
    ASSERT_EQ(oido.veredictos.size(), enviado.size());
    // "$GPTXT,1*52" has 11 characters, so index 10 is the last checksum digit: the verdict comes
    // there, without waiting for CR LF.
    for (size_t i = 0; i < enviado.size(); i++)
        EXPECT_EQ(oido.veredictos[i], i == 10 ? ESCANER_VALIDA : ESCANER_SIGUE) << i;
    const std::vector<std::string> alAbrir = {"apertura 1234", "corte", "linea $GPTXT,1*52"};
    EXPECT_EQ(oido.sucesos, alAbrir);

    pty.Desenchufa();
    std::string dicho = Errores([] { LeePuerto(); });
    // rfind with position 0 asks whether the text starts this way. The hook's own mark coming
    // first proves it ran before the message.
    EXPECT_EQ(dicho.rfind(std::string("[perdida]\nReceptor desconectado: ") + pty.ruta, 0), 0u) << dicho;
    std::vector<std::string> alIrse = alAbrir;
    // The pending "ab" must not appear as a line when the device goes.
    alIrse.insert(alIrse.end(), {"perdida", "corte"});
    EXPECT_EQ(oido.sucesos, alIrse);
    // The half line is dropped with the device, so it cannot run into the first line of a later
    // connection.
    EXPECT_EQ(ContadorI, 0);
}

}  // namespace
