// GGA sentence handler, called by the line assembly once for every line.
// Example of what it is given (the CR LF already dropped):
//   $GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69
// gives the time text "12:35:19" and the coordinates text
// "48 07.0380'N 011 31.0000'E". Fields are shown as received: no checksum,
// field count, form or range is checked.
#include "gga.h"

#include "ajustes.h"
#include "campos.h"
#include "compo.h"
#include "grafi.h"
#include "pantalla.h"
#include "registro.h"

#include <cstdio>
#include <cstring>

constexpr int CORTE_CADENA = 42;        // box 0 shows characters 0..41; 42 is lost
constexpr int INICIO_CADENA2 = 43;      // box 6 shows the rest from 43
constexpr int LONGITUD_HORA = 8;        // hh:mm:ss

// GGA field numbers.
enum CampoGGA {
    GGA_HORA = 1, GGA_LATITUD, GGA_NS, GGA_LONGITUD, GGA_EW,
    GGA_CALIDAD, GGA_SATELITES, GGA_HDOP, GGA_ALTITUD
};

static const char *Campo(int n) { return datosgps[n].cadena; }

// Draws value box `caja` with `texto` while the main page shows.
static void Muestra(int caja, const char *texto)
{
    if (principalVisible)
        TextEntrada(caja, texto);
}

// Shows the raw sentence over boxes 0 and 6, cutting VARI at CORTE_CADENA.
// A sentence too short to reach box 6 leaves it blank.
static void MuestraCadena()
{
    size_t longitud = strnlen(VARI, VARI_SIZE);
    VARI[CORTE_CADENA] = '\0';
    Muestra(CAJA_CADENA, VARI);
    Muestra(CAJA_CADENA2, longitud > CORTE_CADENA ? VARI + INICIO_CADENA2 : "");
}

// Builds the time text hh:mm:ss from field 1 in VARI.
static void ConstruyeHora()
{
    CopiaTexto(VARI, Campo(GGA_HORA), VARI_SIZE);
    insert(2, ':');
    insert(5, ':');
    VARI[LONGITUD_HORA] = '\0';
}

// Builds the coordinates text in VARI, such as "48 07.0380'N 011 31.0000'E":
// the spaces go in at fixed positions 2 and 16 of the whole text.
static void ConstruyeCoordenadas()
{
    std::snprintf(VARI, VARI_SIZE, "%s'%s %s'%s", Campo(GGA_LATITUD), Campo(GGA_NS),
                  Campo(GGA_LONGITUD), Campo(GGA_EW));
    insert(2, ' ');
    insert(16, ' ');
}

static void ProcesaGGA()
{
    split(',');
    MuestraCadena();
    ConstruyeHora();
    RegistraHora();
    Muestra(CAJA_HORA, VARI);
    Muestra(CAJA_ALTITUD, Campo(GGA_ALTITUD));
    Muestra(CAJA_LATITUD, Campo(GGA_LATITUD));
    Muestra(CAJA_LONGITUD, Campo(GGA_LONGITUD));
    Muestra(CAJA_SAT, Campo(GGA_SATELITES));
    ConstruyeCoordenadas();
    Muestra(CAJA_COORDENADAS, VARI);
    RegistraCoordenadas();
    nluz[LUZ_GPS].estado = Campo(GGA_CALIDAD)[0] == '0' ? 0 : 1;
}

void ProcesoEntradas()
{
    if (EsLineaGGA(VARI))
        ProcesaGGA();
    if (!principalVisible)
        return;
    PaintLuces();
    SDL_Flip(screen);
}
