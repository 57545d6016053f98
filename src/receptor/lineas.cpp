// SPDX-License-Identifier: MIT
// Line assembly for the main loop. A partial line survives from one turn
// to the next in Binput; nothing is ever written outside it, whatever the
// receiver sends. The bytes come through the receiver's connection
// (receptor), which also hears of every completed line. The hooks set at
// start-up hear of every byte and the scanner's verdict on it, of every
// line admitted, of every opening of the source, of every line dropped and
// of a device gone; nothing here knows who they are.
#include "receptor/lineas.h"

#include "nmea/campos.h"
#include "receptor/receptor.h"

#include <SDL.h>

char Binput[BINPUT_SIZE];
int ContadorI = 0;
char Binput2[10];

// What the line assembly follows besides Binput and ContadorI.
struct Ensamblado {
    bool descartando;          // inside an overlong line, waiting for its LF
    unsigned conexionVista;    // the connection the line in Binput came from
    unsigned aperturaVista;    // the opening of the source the hooks last heard of
};

static Ensamblado ensamblado;
static OyentesLineas oyentes;   // set once at start-up

void OyeLineas(const OyentesLineas &nuevos) { oyentes = nuevos; }

// Ends the line in Binput at its LF, dropping the LF and a CR right before
// it, and copies it into VARI.
static void CierraLinea()
{
    int fin = ContadorI - 1;
    if (fin > 0 && Binput[fin - 1] == CR)
        fin--;
    Binput[fin] = '\0';
    ContadorI = 0;
    CopiaTexto(VARI, Binput, VARI_SIZE);
}

bool RecibeByte(char c)
{
    if (ensamblado.descartando) {
        ensamblado.descartando = c != LF;
        return false;
    }
    if (c != LF && ContadorI >= BINPUT_SIZE - 1) {
        ensamblado.descartando = true;
        ContadorI = 0;
        return false;
    }
    Binput[ContadorI++] = c;
    if (c != LF)
        return false;
    CierraLinea();
    return true;
}

// Starts a fresh line when the bytes now come from a new connection or
// speed; the hooks hear of each opening of the source.
static void SigueConexion()
{
    if (ensamblado.aperturaVista != NumeroApertura()) {
        ensamblado.aperturaVista = NumeroApertura();
        if (oyentes.apertura != nullptr)
            oyentes.apertura(TickApertura());
    }
    if (ensamblado.conexionVista == NumeroConexion())
        return;
    ensamblado.conexionVista = NumeroConexion();
    EmpiezaLinea();
}

// Byte c came at tick `ahora`: the hooks hear it, and the line it ends.
static void Entrega(char c, Uint32 ahora)
{
    if (oyentes.byte != nullptr)
        oyentes.byte(c, VeredictoByte(), ahora);
    if (!RecibeByte(c) || !LineaAdmitida())
        return;
    NotaLinea(VARI, ahora);
    if (oyentes.linea != nullptr)
        oyentes.linea(VARI, ahora);
}

// The device has gone: the hooks hear it before the user is told, and the
// partial line is dropped.
static void Perdido()
{
    if (oyentes.perdida != nullptr)
        oyentes.perdida();
    AvisaDesconexion();
    EmpiezaLinea();
}

void LeePuerto()
{
    Uint32 ahora = SDL_GetTicks();
    Lectura lectura;
    SigueConexion();
    while ((lectura = LeeByte(ahora, Binput2)) == LECTURA_BYTE) {
        SigueConexion();
        Entrega(Binput2[0], ahora);
    }
    if (lectura == LECTURA_PERDIDO)
        Perdido();
    SigueConexion();
}

void EmpiezaLinea()
{
    ContadorI = 0;
    ensamblado.descartando = false;
    if (oyentes.corte != nullptr)
        oyentes.corte();
}

void ReiniciaLineas()
{
    ContadorI = 0;
    ensamblado = {};
}
