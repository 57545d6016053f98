// SPDX-License-Identifier: MIT
// GGA sentence handler, called by the line assembly once for every line.
// Example of what it is given (the CR LF already dropped):
//   $GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69
// gives the time text "12:35:19" and the coordinates text
// "48 07.0380'N 011 31.0000'E". Fields are shown as received: no checksum,
// field count, form or range is checked.
#include "paginas/gga.h"

#include "estado/ajustes.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "salidas/registro.h"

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

// Draws value box `caja` with `texto` on the main page, shown or hidden.
static void Muestra(int caja, const char *texto)
{
    TextEntradaPrincipal(caja, texto);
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

constexpr int ESPACIO_LATITUD = 2;    // the latitude's space when it has no minutes to find
constexpr int ESPACIO_LONGITUD = 16;  // the longitude's, counted in the whole text
constexpr int CIFRAS_MINUTOS = 2;     // whole minutes before the point: "mm.m..."

// The longest coordinates text: four fields, two apostrophes, three spaces.
static_assert(4 * (CAMPO_SIZE - 1) + 2 + 3 < VARI_SIZE, "the coordinates text fits VARI");

// Where the space between degrees and minutes goes in a field "dddmm.m...":
// before the two digits in front of its point. Returns -1 when the field has
// no point with at least one degree digit before those two.
static int InicioMinutos(const char *campo)
{
    const char *punto = std::strchr(campo, '.');
    if (punto == nullptr || punto - campo <= CIFRAS_MINUTOS)
        return -1;
    return static_cast<int>(punto - campo) - CIFRAS_MINUTOS;
}

// Builds the coordinates text in VARI, such as "48 07.0380'N 011 31.0000'E":
// each coordinate gets a space between its degrees and its minutes, whatever
// the number of decimals. A field without that form gets its space where it
// always did, at position 2 or 16 of the whole text.
static void ConstruyeCoordenadas()
{
    int longitud = std::snprintf(VARI, VARI_SIZE, "%s'%s ", Campo(GGA_LATITUD), Campo(GGA_NS));
    std::snprintf(VARI + longitud, VARI_SIZE - longitud, "%s'%s", Campo(GGA_LONGITUD),
                  Campo(GGA_EW));
    int minutos = InicioMinutos(Campo(GGA_LATITUD));
    insert(minutos < 0 ? ESPACIO_LATITUD : minutos, ' ');
    minutos = InicioMinutos(Campo(GGA_LONGITUD));
    insert(minutos < 0 ? ESPACIO_LONGITUD : longitud + 1 + minutos, ' ');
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
    PresentaPantalla();
}
