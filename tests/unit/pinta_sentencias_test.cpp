// SPDX-License-Identifier: MIT
// The sentences page's painters, read back from a real display surface on
// the dummy driver: each row compared whole with the text it should show,
// rendered here in the page's font.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/sentencias.h"
#include "fuentes/puerto.h"
#include "nmea/escaner.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_sentencias.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Compared exactly by Rojos, with no tolerance, so it has to be the very colour the page uses for
// its "MAL" mark.
const Rgb ROJO = {200, 0, 0};

// A complete sentence as a receiver sends it: ConSuma adds the "$" and "*hh", and the line end
// closes it. The sum is the exclusive or of the characters between "$" and "*", so "GPRMC,1"
// becomes "$GPRMC,1*56" plus CR LF.
std::string Nmea(const std::string &cuerpo)
{
    return ConSuma(cuerpo) + "\r\n";
}

// Each byte goes through the scanner first, since Escanea(c) is an argument, and its verdict is
// handed on with the byte. Scanner and page state both live between calls, so a sentence may be
// split over two calls; the refresh test relies on that.
void Alimenta(const std::string &bytes, uint32_t ahora = 0)
{
    for (char c : bytes)
        SentenciasByte(c, Escanea(c), ahora);
}

class SentencesPainters : public ::testing::Test {
protected:
    // The scanner and the page state are global to the test program, so both are emptied here;
    // half a sentence or a count left by another test would otherwise show up in the rows.
    void SetUp() override
    {
        ArrancaPantalla();
        // Static because MODEMDEVICE keeps the pointer, not the text: the array must still exist
        // after SetUp returns, whenever the page is painted.
        static char ruta[] = "/dev/ttyACM0";
        MODEMDEVICE = ruta;   // another test may have left it pointing at its own array
        letra = TTF_OpenFont(FICHERO_FUENTE, TAMANO_FUENTE_PAGINA);
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to
        // measure or render with a null font.
        ASSERT_NE(letra, nullptr);
        ReiniciaEscaner();
        EmpiezaSentencias();
    }
    void TearDown() override { TTF_CloseFont(letra); }

    // Width in pixels as SDL_ttf measures it in the page's font. The expected cuts are worked out
    // from this, not from fixed numbers, so they follow the font and its size.
    int Ancho(const std::string &texto)
    {
        int w = 0, h = 0;
        TTF_SizeUTF8(letra, texto.c_str(), &w, &h);
        return w;
    }

    // The longest start of `texto` that fits `ancho` pixels, found one character at a time.
    std::string Cabe(const std::string &texto, int ancho)
    {
        // Adds single bytes, so it suits ASCII text such as the long GPTXT line; a character of
        // several bytes would be measured in pieces. A text that just fills the width still fits,
        // because only a greater width stops the loop.
        std::string cabe;
        for (char c : texto) {
            if (Ancho(cabe + c) > ancho)
                break;
            cabe += c;
        }
        return cabe;
    }

    // Pixels of row `fila` of area `zona` that differ from a white row showing
    // the given cells: (left edge within the area, text, colour).
    struct Celda {
        int x;
        std::string texto;
        Rgb color;
    };
    // Builds the expected row on a white canvas, cell by cell, and counts the pixels where the
    // screen differs; 0 means an exact match. The whole width of the area is compared, so stray
    // ink between or after the cells counts as well, and an empty list of cells asks for a blank
    // row.
    int FilaDistinta(int zona, int fila, const std::vector<Celda> &celdas)
    {
        const BUTTON &z = nsentencias[zona];
        SDL_Surface *esperado = Lienzo(z.w, FILA_PAGINA_H, {255, 255, 255});
        for (const Celda &c : celdas) {
            SDL_Color color = {c.color.r, c.color.g, c.color.b, 0};
            SDL_Surface *imagen = TTF_RenderUTF8_Solid(letra, c.texto.c_str(), color);
            // Only x and y of a destination rectangle matter to SDL_BlitSurface; the size comes
            // from the source. The background of a Solid rendering is transparent, so the white
            // canvas stays visible around the letters.
            SDL_Rect en = {static_cast<Sint16>(c.x), 0, 0, 0};
            // The renderer gives null when it fails, an empty text included; the cell then stays
            // blank, and SDL_FreeSurface accepts the null below.
            if (imagen != nullptr)
                SDL_BlitSurface(imagen, nullptr, esperado, &en);
            SDL_FreeSurface(imagen);
        }
        // Row 0 begins MARGEN_TEXTO below the top of the area, and each further row lies
        // FILA_PAGINA_H lower.
        int y = z.y + MARGEN_TEXTO + fila * FILA_PAGINA_H;
        int distintos = PixelesDistintos(screen, z.x, y, z.w, FILA_PAGINA_H, esperado, 0, 0);
        SDL_FreeSurface(esperado);
        return distintos;
    }

    // Adds 1 for each pixel that equals ROJO exactly. Comparing the count of one cell with that of
    // the whole screen shows whether there is red anywhere else.
    int Rojos(int x, int y, int w, int h)
    {
        int n = 0;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                n += Pixel(screen, i, j) == ROJO;
        return n;
    }

    // Opened anew for each test in SetUp and closed in TearDown; Ancho and FilaDistinta need it
    // open.
    TTF_Font *letra = nullptr;
};

// The colour expected of every cell in these tests except the "MAL" mark, the "sin *hh" mark and
// the table headings included.
const Rgb GRIS = {25, 25, 25};

// One stream with each kind of row: a wrong sum (GPGGA,1 adds up to 4B, not 00), a right one, one
// without a sum, bytes that are no sentence, and a line too long for its row. The marks have a
// column of their own, so the text begins at the same x whether or not a row is marked.
TEST_F(SentencesPainters, LinesShowTheirMarksAndAreCutToTheirRow)
{
    // The s suffix keeps the two zero bytes: a string made from the plain literal would end at the
    // first of them, and the row would not count 8 bytes.
    const std::string ubx = "\xb5\x62\x01\x07\x00\x00\x08\x19"s;
    const std::string largo = "$GPTXT," + std::string(90, 'W');
    Alimenta("$GPGGA,1*00\r\n" + Nmea("GPRMC,1") + "$GPVTG,1\r\n" + ubx + largo + "\r\n");
    PintaSentencias(5000);
    const BUTTON &z = nsentencias[ZONA_LINEAS];
    const int texto = MARGEN_TEXTO + MARCA_W;
    // What is left for the text once both margins and the column of marks are taken from the width
    // of the area.
    const int anchoTexto = z.w - 2 * MARGEN_TEXTO - MARCA_W;
    // Guards the test itself: if a wider area or a smaller font let the long line fit, the last
    // row would no longer check any cut.
    ASSERT_GT(Ancho(largo), anchoTexto);
    const std::string cortado = Cabe(largo, anchoTexto);
    const struct {
        std::vector<Celda> celdas;
    } filas[] = {
        {{{MARGEN_TEXTO, "MAL", ROJO}, {texto, "$GPGGA,1*00", GRIS}}},
        {{{texto, "$GPRMC,1*56", GRIS}}},
        {{{MARGEN_TEXTO, "sin *hh", GRIS}, {texto, "$GPVTG,1", GRIS}}},
        {{{texto, "… 8 bytes binarios", GRIS}}},
        {{{MARGEN_TEXTO, "sin *hh", GRIS}, {texto, cortado, GRIS}}},
    };
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(FilaDistinta(ZONA_LINEAS, i, filas[i].celdas), 0) << "row " << i;
    EXPECT_EQ(FilaDistinta(ZONA_LINEAS, 5, {}), 0) << "the rows below stay white";
    // red is the mark of row 0 and nothing else on the page
    const int y0 = z.y + MARGEN_TEXTO;
    EXPECT_GT(Rojos(z.x, y0, MARCA_W, FILA_PAGINA_H), 0);
    // Equal counts for the mark's cell and for the whole screen mean that every red pixel lies
    // within that cell.
    EXPECT_EQ(Rojos(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), Rojos(z.x, y0, MARCA_W, FILA_PAGINA_H));
}

// Fifteen lines, GPTXT,0 to GPTXT,14, are more than the list holds, so the oldest must have left
// and GPTXT,14 must stand in row SENTENCIAS_LINEAS - 1.
TEST_F(SentencesPainters, TheLastTwelveFitTheirAreaNewestAtTheBottom)
{
    for (int i = 0; i < 15; i++)
        Alimenta(Nmea("GPTXT," + std::to_string(i)));
    PintaSentencias(5000);
    // The row shows the sentence without its line end, hence the two characters taken off when
    // comparing.
    std::string ultima = Nmea("GPTXT,14");
    EXPECT_EQ(FilaDistinta(ZONA_LINEAS, SENTENCIAS_LINEAS - 1,
                           {{MARGEN_TEXTO + MARCA_W, ultima.substr(0, ultima.size() - 2), GRIS}}),
              0);
    // the last row lies inside the area
    const BUTTON &z = nsentencias[ZONA_LINEAS];
    EXPECT_LE(MARGEN_TEXTO + SENTENCIAS_LINEAS * FILA_PAGINA_H, z.h);
}

// The widths are measured with the same font, so the cases sit exactly on the limit: a text as
// wide as the limit stays whole, and one pixel more does not let in another W. The ellipsis takes
// three bytes in UTF-8; one pixel short of its width it must go completely, leaving no loose
// bytes.
TEST_F(SentencesPainters, CutsAtACharactersEdge)
{
    const struct {
        std::string texto;
        int ancho;
        std::string queda;
    } casos[] = {
        {"$GPGGA", 1000, "$GPGGA"},
        {"", 0, ""},
        {"WWWW", Ancho("WW"), "WW"},
        {"WWWW", Ancho("WW") + 1, "WW"},
        {"…x", Ancho("…") - 1, ""},
        {"…x", Ancho("…"), "…"},
    };
    for (const auto &c : casos) {
        // CortaAlAncho shortens the text in place, so each case gets a writable copy in a buffer
        // of the size used for a row.
        char texto[TEXTO_FILA_SIZE];
        std::snprintf(texto, sizeof texto, "%s", c.texto.c_str());
        CortaAlAncho(texto, c.ancho);
        EXPECT_EQ(std::string(texto), c.queda) << c.texto << " in " << c.ancho;
    }
}

// Each column has a heading and up to ten types, so $GPX10 to $GPX19 fill the first, $GPX20 opens
// the second and $GPX33 is row 4 of the third. The two types that find no place, $GPX34 and
// $GPX35, and the failed $GPX99 add up in "otros": 3 sentences, 1 of them bad.
TEST_F(SentencesPainters, TypeTableFillsThreeColumnsWithOtrosLast)
{
    for (int i = 0; i < SENTENCIAS_TIPOS + 2; i++)
        Alimenta(Nmea("GPX" + std::to_string(10 + i) + ",1"), 1500);
    Alimenta("$GPX99,1*00\r\n", 2500);
    PintaSentencias(3000);
    // The left edges of the four columns within an area, shared by the heading and the rows. The
    // rates are per second over ten seconds: 1 sentence gives 0.1, and the 3 of "otros" give 0.3.
    auto fila = [](const char *tipo, const char *cuenta, const char *ritmo, const char *fallos) {
        return std::vector<Celda>{{2, tipo, GRIS}, {56, cuenta, GRIS}, {112, ritmo, GRIS}, {160, fallos, GRIS}};
    };
    for (int zona : {ZONA_TIPOS, ZONA_TIPOS2, ZONA_TIPOS3})
        EXPECT_EQ(FilaDistinta(zona, 0, fila("TIPO", "CUENTA", "POR S", "MAL")), 0) << zona;
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS, 1, fila("$GPX10", "1", "0.1", "0")), 0);
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS, 10, fila("$GPX19", "1", "0.1", "0")), 0);
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS2, 1, fila("$GPX20", "1", "0.1", "0")), 0);
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS3, 4, fila("$GPX33", "1", "0.1", "0")), 0);
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS3, 5, fila("otros", "3", "0.3", "1")), 0);
    EXPECT_EQ(FilaDistinta(ZONA_TIPOS3, 6, {}), 0);
    // the last row of a column lies inside its area, above the EXIT button
    const BUTTON &z = nsentencias[ZONA_TIPOS];
    // Eleven rows: the heading and ten types.
    EXPECT_LE(MARGEN_TEXTO + 11 * FILA_PAGINA_H, z.h);
    EXPECT_LT(z.y + z.h, nboton[BOTON_EXIT].y);
}

// CUENTA holds good and bad sentences together, MAL only the bad ones, and POR S is the count over
// ten seconds: 20000 good and 678 bad show 20678, 2067.8 and 678. The longest numbers check that
// no digit is lost.
TEST_F(SentencesPainters, NumbersOfTheTypeTableAreTheWholeTextRendered)
{
    const struct {
        int buenas, malas;
        const char *cuenta, *ritmo, *fallos;
    } casos[] = {
        // buenas  malas  cuenta   ritmo     fallos
        {  1,      0,     "1",     "0.1",    "0"   },
        {  9,      1,     "10",    "1.0",    "1"   },
        {  100,    9,     "109",   "10.9",   "9"   },
        {  1187,   47,    "1234",  "123.4",  "47"  },
        {  20000,  678,   "20678", "2067.8", "678" },
    };
    const std::string buena = Nmea("GPAAA,1"), mala = "$GPAAA,1*00\r\n";
    for (const auto &c : casos) {
        SCOPED_TRACE(c.cuenta);
        // Starts each case from nothing; otherwise the counts of the cases before would be added
        // to this one.
        ReiniciaEscaner();
        EmpiezaSentencias();
        std::string bytes;
        for (int i = 0; i < c.buenas; i++)
            bytes += buena;
        for (int i = 0; i < c.malas; i++)
            bytes += mala;
        // All the bytes arrive at one tick and the page is painted a second later, so every
        // sentence of the case is still inside the window of the rates.
        Alimenta(bytes, 500);
        PintaSentencias(1500);
        EXPECT_EQ(FilaDistinta(ZONA_TIPOS, 1, {{2, "$GPAAA", GRIS}, {56, c.cuenta, GRIS},
                                               {112, c.ritmo, GRIS}, {160, c.fallos, GRIS}}),
                  0);
    }
}

// The page is painted with a short DEVICE and then with one too long for its box, and the two
// pictures are compared. Text running past the box would show up as a difference elsewhere on the
// screen.
TEST_F(SentencesPainters, ALongDeviceIsCutAtItsBox)
{
    static char larguisimo[] = "file:///home/usuario/grabaciones/receptor-del-tejado-2026-12-24.nmea";
    const BUTTON &caja = nentrada[CAJA_PUERTO];
    PintaSentencias(0);
    SDL_Surface *corto = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
    MODEMDEVICE = larguisimo;
    PintaSentencias(0);
    // the box and the source row, which names DEVICE too, aside: everything
    // else as with a short DEVICE
    for (const BUTTON *b : {&caja, &nsentencias[ZONA_TOTALES]}) {
        // The casts are needed because the fields of SDL_Rect are narrower than int, and an
        // initialiser in braces does not allow a narrowing conversion.
        SDL_Rect r = {static_cast<Sint16>(b->x), static_cast<Sint16>(b->y),
                      static_cast<Uint16>(b->w), static_cast<Uint16>(b->h)};
        // The same colour goes over the same places in both pictures, so these two areas, where a
        // difference is expected, cannot count.
        SDL_FillRect(corto, &r, 0);
        SDL_FillRect(screen, &r, 0);
    }
    EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, corto, 0, 0), 0);
    SDL_FreeSurface(corto);
}

// Three loose bytes and two sentences of 13 bytes each, line end included, make 29 bytes, which
// over ten seconds is 2.9 a second. The failed sentence counts both as a line and as a failure;
// the loose bytes are no line.
TEST_F(SentencesPainters, TotalsRowCountsEverything)
{
    Alimenta("\xb5\x62\x01"s + "$GPGGA,1*00\r\n" + Nmea("GPRMC,1"), 0);
    PintaSentencias(1000);
    const std::string esperado = "Bytes/s: 2.9    Líneas: 2    Fallos de suma: 1    Bytes fuera de sentencias: 3";
    EXPECT_EQ(FilaDistinta(ZONA_TOTALES, 0, {{MARGEN_TEXTO, esperado, GRIS}}), 0);
}

// A refresh after each step of a stream, from the page painted empty: it
// draws exactly what a full repaint of the same state draws, changes no pixel
// outside the rectangles it marks, marks none outside the page's white boxes,
// and draws and marks nothing when no cell changed.
class SentencesRefresh : public SentencesPainters {
protected:
    // The empty page is painted and its marks are dropped, so the first step of the test finds
    // only the marks that its own refresh makes.
    void SetUp() override
    {
        SentencesPainters::SetUp();
        PintaSentencias(0);
        OlvidaCambios();
    }
    void TearDown() override
    {
        OlvidaCambios();
        SentencesPainters::TearDown();
    }

    // The screen as a full repaint of the state at `ahora` draws it, drawn on a copy.
    static SDL_Surface *PintadaEntera(uint32_t ahora)
    {
        // The painter draws on the global screen, so that is pointed at a copy for the length of
        // the call. After the swap screen is the real surface again and the copy is returned, for
        // the caller to free. The real one keeps just what the refreshes drew, so an error in one
        // step is not painted over before the next.
        SDL_Surface *pantalla = screen;
        screen = SDL_ConvertSurface(pantalla, pantalla->format, SDL_SWSURFACE);
        PintaSentencias(ahora);
        std::swap(screen, pantalla);
        OlvidaCambios();
        return pantalla;
    }

    // The rectangle has to lie entirely within a single box, edges allowed; one that spans two
    // boxes fails. The table ends at the entry whose numero is FIN_TABLA.
    static bool DentroDeUnaCaja(const SDL_Rect &r)
    {
        for (int i = 0; nsentencias[i].numero != FIN_TABLA; i++) {
            const BUTTON &b = nsentencias[i];
            if (r.x >= b.x && r.y >= b.y && r.x + r.w <= b.x + b.w && r.y + r.h <= b.y + b.h)
                return true;
        }
        return false;
    }
};

// The steps run in order on one state and one screen, so each depends on those before it, and
// inserting or moving one can change what the next should report. Ticks never go backwards, and an
// empty text moves only the clock.
TEST_F(SentencesRefresh, DrawsWhatAFullRepaintDrawsAndOnlyWhereItMarks)
{
    std::string muchosTipos;
    for (int i = 0; i < SENTENCIAS_TIPOS + 3; i++)
        muchosTipos += Nmea("GPX" + std::to_string(10 + i) + ",1");
    std::string quince;
    for (int i = 0; i < 15; i++)
        quince += Nmea("GPTXT," + std::to_string(i));
    const std::string gga = Nmea("GPGGA,1");
    const struct {
        const char *que;
        bool olvida;          // the state forgets everything first
        std::string bytes;
        uint32_t ahora;
        bool cambia;
    } pasos[] = {
        {"a sentence begun shows nothing yet",              false, gga.substr(0, 5),      100,  false},
        {"its end: a row, a type, the totals",              false, gga.substr(5),         100,  true},
        {"a line more in the same second",                  false, Nmea("GPRMC,1"),       200,  true},
        {"a second later with no byte the rates move",      false, "",                    1100, true},
        {"and then nothing has changed",                    false, "",                    1100, false},
        {"fifteen lines scroll the list past its end",      false, quince,                1200, true},
        {"a failed checksum comes marked MAL",              false, "$GPGGA,2*00\r\n",     1300, true},
        {"binary bytes open a row",                         false, "\xb5\x62\x01"s,       1400, true},
        {"and more of them grow it in place",               false, "\x07\x00"s,           1400, true},
        {"the same line twice: rows of one text",           false, gga + gga + gga,       1500, true},
        {"more types than the table holds, then otros",     false, muchosTipos,           2100, true},
        {"the rates age out of their window",               false, "",                    30000, true},
        {"the state forgets: the rows go white",            true,  "",                    30000, true},
        {"a line on the white page",                        false, Nmea("GPVTG,1"),       30100, true},
    };
    for (const auto &p : pasos) {
        SCOPED_TRACE(p.que);
        // Only the state is emptied, not the screen: the refresh itself has to whiten the rows
        // that still show the old lines.
        if (p.olvida) {
            ReiniciaEscaner();
            EmpiezaSentencias();
        }
        Alimenta(p.bytes, p.ahora);
        // Taken after the bytes are fed and before the refresh, so it holds the screen as
        // CambiaSentencias finds it.
        SDL_Surface *antes = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
        EXPECT_EQ(CambiaSentencias(p.ahora), p.cambia);
        const SDL_Rect *zonas = nullptr;
        const int marcadas = CambiosPendientes(zonas);
        if (!p.cambia) {
            EXPECT_EQ(marcadas, 0);
        }
        for (int i = 0; i < marcadas; i++) {
            EXPECT_TRUE(DentroDeUnaCaja(zonas[i])) << zonas[i].x << "," << zonas[i].y << " "
                                                   << zonas[i].w << "x" << zonas[i].h;
            // A copy, because SDL_BlitSurface may write the clipped rectangle back into its
            // destination argument and the list of marks is const. Copying each marked rectangle
            // from the screen to the old picture makes the two equal there, so a remaining
            // difference is a pixel changed without a mark.
            SDL_Rect r = zonas[i];
            SDL_BlitSurface(screen, &r, antes, &r);
        }
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, antes, 0, 0), 0)
            << "pixels changed outside the rectangles marked";
        // Comes after the marks have been read, since PintadaEntera drops them.
        SDL_Surface *entera = PintadaEntera(p.ahora);
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, entera, 0, 0), 0)
            << "not what a full repaint draws";
        SDL_FreeSurface(entera);
        SDL_FreeSurface(antes);
        OlvidaCambios();
    }
}

// The source row with the receiver opened on a pty as the program opens it.
class SourceRow : public SentencesPainters {
protected:
    // The base SetUp runs last, so its path in MODEMDEVICE and its emptied page are what the test
    // starts with.
    void SetUp() override
    {
        ComoAlArrancar();
        SentencesPainters::SetUp();
    }
    void TearDown() override
    {
        ComoAlArrancar();
        SentencesPainters::TearDown();
    }
    // The speed is set before the port is opened, and the line and the connection are started only
    // afterwards. A failed ASSERT here leaves just this function: the test goes on, and its next
    // Muestra fails too.
    void Abre(const char *velocidad)
    {
        char mensaje[200];
        ASSERT_TRUE(FijaAjustes(velocidad, nullptr, mensaje, sizeof mensaje));
        MODEMDEVICE = pty.ruta;
        ASSERT_EQ(Salida([] { AbreReceptor(); }), "");
        EmpiezaLinea();
        EmpiezaConexion(SDL_GetTicks());
    }
    // True when the totals' second row shows exactly "Fuente: DEVICE" and `cola`.
    ::testing::AssertionResult Muestra(const std::string &cola)
    {
        PintaSentencias(0);
        std::string texto = std::string("Fuente: ") + pty.ruta + cola;
        int distintos = FilaDistinta(ZONA_TOTALES, 1, {{MARGEN_TEXTO, texto, GRIS}});
        if (distintos == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not \"" << texto << "\": " << distintos << " pixels differ";
    }
    // After Abre, MODEMDEVICE points into this object; the SetUp of the next test in these
    // fixtures points it elsewhere.
    Pty pty;
};

// Follows the row through its forms: a fixed speed, a closed port with the name alone, a hunt that
// starts by trying 38400, and the same speed once a valid sentence has been read at it.
TEST_F(SourceRow, SaysTheSpeedSetOrHuntedAndWhetherTheHuntFoundIt)
{
    Abre("4800");
    EXPECT_TRUE(Muestra(" a 4800 baudios"));
    CierraReceptor();
    EXPECT_TRUE(Muestra("")) << "a closed source has no speed";
    Abre("auto");
    EXPECT_TRUE(Muestra(", buscando la velocidad: prueba 38400 baudios"));
    pty.Escribe(Nmea("GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"));
    Espera();
    // Finding the speed must also be reported, so the text captured while reading may not be
    // empty.
    EXPECT_NE(Errores([] { LeePuerto(); }), "");
    EXPECT_TRUE(Muestra(" a 38400 baudios, hallada por la búsqueda"));
}

}  // namespace
