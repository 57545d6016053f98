// SPDX-License-Identifier: MIT
// The page switch on a real display surface: after a round of the other
// pages the main page shows exactly what it would show had it never been
// hidden, the fixes that came meanwhile and the lamp as it is now included.
#include "entorno.h"
#include "estado/cielo.h"
#include "estado/sentencias.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "nmea/escaner.h"
#include "paginas/compo.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "salidas/registro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const char *const FIJO = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69";
const char *const OTRO_FIJO = "$GPGGA,123520.00,3351.1234,S,07012.5678,W,2,11,1.1,12.0,M,,,,*0F";
const char *const SIN_FIJO = "$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60";
// A satellites field far wider than its box: its digits run onto the
// background right of it, where a later, shorter field does not reach.
const char *const LARGO = "$GPGGA,123522.00,4807.0380,N,01131.0000,E,1,888888888888888,0.9,545.4,M,,,,*00";

class PageSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
        static char ruta[] = "/dev/ttyUSB0";
        MODEMDEVICE = ruta;   // another test may have left it pointing at its own array
        almacen = 0;
        Empieza();
    }
    void TearDown() override
    {
        if (!principalVisible)
            MuestraPagina(PAGINA_PRINCIPAL);
        SDL_FreeSurface(foto);
    }
    // The main page as at the start: no field, no fix.
    static void Empieza()
    {
        std::memset(VARI, 0, sizeof VARI);
        std::memset(datosgps, 0, sizeof datosgps);
        RepintarPantalla();
    }
    static void Lineas(const std::vector<const char *> &lineas)
    {
        for (const char *linea : lineas) {
            CopiaTexto(VARI, linea, VARI_SIZE);
            Salida(ProcesoEntradas);
        }
    }
    // Keeps what the screen shows now.
    void Foto()
    {
        SDL_FreeSurface(foto);
        foto = Lienzo(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0});
        SDL_BlitSurface(screen, nullptr, foto, nullptr);
    }
    int DistintosDeFoto() const
    {
        return PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, foto, 0, 0);
    }
    SDL_Surface *foto = nullptr;
};

// Tab through every page back to the main page, running `mientras` on the first other page.
template <class F>
void Vuelta(F mientras)
{
    int pagina = SiguientePagina(PAGINA_PRINCIPAL);
    MuestraPagina(pagina);
    EXPECT_FALSE(principalVisible);
    mientras();
    while (pagina != PAGINA_PRINCIPAL) {
        pagina = SiguientePagina(pagina);
        MuestraPagina(pagina);
    }
    EXPECT_TRUE(principalVisible);
}

TEST_F(PageSwitch, TheMainPageComesBackAsItWouldShowHadItStayed)
{
    struct {
        const char *nombre;
        std::vector<const char *> antes;      // on the main page, before the round
        std::vector<const char *> mientras;   // while another page shows
        bool apaga;                           // the silence puts the lamp out meanwhile
    } casos[] = {
        {"a fix, nothing meanwhile", {FIJO}, {}, false},
        {"a fix, another meanwhile", {FIJO}, {OTRO_FIJO}, false},
        {"a fix, then the fix lost meanwhile", {FIJO}, {SIN_FIJO}, false},
        {"a fix, the lamp put out meanwhile", {FIJO}, {}, true},
        {"nothing, then a fix meanwhile", {}, {FIJO}, false},
        {"a field past its box, then a fix meanwhile", {LARGO}, {FIJO}, false},
        {"a fix, then a field past its box and a fix meanwhile", {FIJO}, {LARGO, FIJO}, false},
        {"a fix, then a field past its box meanwhile", {FIJO}, {LARGO}, false},
        {"a field past its box, the lamp put out meanwhile", {LARGO}, {}, true},
    };
    for (auto &c : casos) {
        // the main page that never left
        Empieza();
        Lineas(c.antes);
        Lineas(c.mientras);
        if (c.apaga) {
            nluz[LUZ_GPS].estado = 0;
            PaintLuces();
        }
        Foto();
        // the same, with a round of the other pages in the middle
        Empieza();
        Lineas(c.antes);
        Vuelta([&] {
            Lineas(c.mientras);
            if (c.apaga)
                nluz[LUZ_GPS].estado = 0;
        });
        EXPECT_EQ(DistintosDeFoto(), 0) << c.nombre;
        // and again, with nothing meanwhile
        Vuelta([] {});
        EXPECT_EQ(DistintosDeFoto(), 0) << c.nombre << ", a second round";
    }
}

// The ink a field leaves past its box is part of what comes back.
TEST_F(PageSwitch, WhatAFieldPastItsBoxLeftComesBackWithTheMainPage)
{
    const BUTTON &sat = nentrada[CAJA_SAT];
    auto tintaFuera = [&] {
        int tinta = 0;
        for (int x = sat.x + sat.w; x < sat.x + 150; x++)
            for (int y = sat.y; y < sat.y + sat.h; y++)
                tinta += Pixel(screen, x, y) == Rgb{25, 25, 25};
        return tinta;
    };
    Lineas({LARGO, FIJO});
    ASSERT_GT(tintaFuera(), 0);
    Foto();
    Vuelta([] {});
    EXPECT_EQ(DistintosDeFoto(), 0);
    Vuelta([] { Lineas({FIJO}); });
    EXPECT_EQ(DistintosDeFoto(), 0);
    // a full repaint, as "f" and "m" make, clears it and shows the captions,
    // and so does the main page after a round
    RepintarPantalla();
    EXPECT_EQ(tintaFuera(), 0);
    Foto();
    Vuelta([] {});
    EXPECT_EQ(DistintosDeFoto(), 0);
}

TEST_F(PageSwitch, TheFixIsWhatComesBackNotTheCaptions)
{
    Lineas({FIJO});
    Foto();
    RepintarPantalla();
    int captions = DistintosDeFoto();
    EXPECT_GT(captions, 0);
    Lineas({FIJO});
    Vuelta([] {});
    EXPECT_EQ(DistintosDeFoto(), 0);
    // a full repaint on the main page, as "f" and "m" make, still shows the captions
    RepintaPagina(PAGINA_PRINCIPAL);
    EXPECT_EQ(DistintosDeFoto(), captions);
    // and so does the main page after a round that follows it
    Vuelta([] {});
    EXPECT_EQ(DistintosDeFoto(), captions);
}

// Every page's state hears the receiver through its row, whatever page shows.
TEST_F(PageSwitch, EveryPagesStateHearsTheReceiverWhateverPageShows)
{
    ReiniciaCielo();
    EmpiezaSentencias();
    ReiniciaEscaner();
    MuestraPagina(PAGINA_SENTENCIAS);
    OYENTES_PAGINAS.apertura(1000);
    for (char c : std::string(FIJO) + "\r\n")
        OYENTES_PAGINAS.byte(c, Escanea(c), 38900);
    CopiaTexto(VARI, FIJO, VARI_SIZE);
    Salida([] { OYENTES_PAGINAS.linea(VARI, 38900); });
    // the main page's handler took the fix, and left in VARI what it does
    EXPECT_EQ(nluz[LUZ_GPS].estado, 1);
    EXPECT_STREQ(datosgps[9].cadena, "545.4");
    EXPECT_STREQ(VARI, "48 07.0380'N 011 31.0000'E");
    // the satellites' state heard the sentence as it came, from the opening on
    Lecturas cielo;
    LeeCielo(60000, &cielo);
    EXPECT_STREQ(cielo.primerFijo, "37 s");
    // the sentences' state heard every byte
    ASSERT_EQ(NumLineasVistas(), 1);
    EXPECT_EQ(LineaVistaN(0).marca, LINEA_BUENA);
    EXPECT_STREQ(LineaVistaN(0).texto, FIJO);
    // the device gone puts the lamp out, painted when the main page shows again
    OYENTES_PAGINAS.perdida();
    EXPECT_EQ(nluz[LUZ_GPS].estado, 0);
    EXPECT_FALSE(principalVisible);
    ReiniciaCielo();
    EmpiezaSentencias();
}

}  // namespace
