// SPDX-License-Identifier: MIT
// Line assembly for the main loop. A partial line survives from one turn
// to the next in Binput; nothing is ever written outside it, whatever the
// receiver sends. The bytes come through the receiver's connection
// (receptor), which also hears of every completed line; the satellites'
// state (cielo) hears of every line and of every opening of the source; the
// sentences page's state (sentencias) hears of every byte and the scanner's
// verdict on it.
#include "receptor/lineas.h"

#include "estado/ajustes.h"
#include "estado/cielo.h"
#include "estado/sentencias.h"
#include "nmea/campos.h"
#include "paginas/gga.h"
#include "receptor/receptor.h"

#include <SDL.h>

char Binput[BINPUT_SIZE];
int ContadorI = 0;
char Binput2[10];

static bool descartando = false;   // inside an overlong line, waiting for its LF
static unsigned conexionVista;     // the connection the line in Binput came from
static unsigned aperturaVista;     // the opening of the source the satellites' state counts from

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
    if (descartando) {
        descartando = c != LF;
        return false;
    }
    if (c != LF && ContadorI >= BINPUT_SIZE - 1) {
        descartando = true;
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
// speed; the time to the first fix counts from each opening of the source.
static void SigueConexion()
{
    if (aperturaVista != NumeroApertura()) {
        aperturaVista = NumeroApertura();
        EmpiezaCieloConexion(TickApertura());
    }
    if (conexionVista == NumeroConexion())
        return;
    conexionVista = NumeroConexion();
    EmpiezaLinea();
}

void EntregaLinea(Uint32 ahora)
{
    if (EsEmisorLeido(VARI))
        NotaCielo(VARI, ahora);
    ProcesoEntradas();
}

void LeePuerto()
{
    Uint32 ahora = SDL_GetTicks();
    Lectura lectura;
    SigueConexion();
    while ((lectura = LeeByte(ahora, Binput2)) == LECTURA_BYTE) {
        SigueConexion();
        SentenciasByte(Binput2[0], VeredictoByte(), ahora);
        if (RecibeByte(Binput2[0]) && LineaAdmitida()) {
            NotaLinea(VARI, ahora);
            EntregaLinea(ahora);
        }
    }
    if (lectura == LECTURA_PERDIDO)
        EmpiezaLinea();
    SigueConexion();
}

void EmpiezaLinea()
{
    ContadorI = 0;
    descartando = false;
    CortaSentencia();
}
