// SPDX-License-Identifier: MIT
// Pictures, colour key and the data files, on the dummy video driver.
#include "entorno.h"
#include "paginas/pantalla.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each test runs inside its own temporary directory, so a data file exists for the loaders only if
// the test links or writes it there by its bare name. The display is started before the directory
// changes, and TearDown goes back so that later tests in the process start from the original one.
class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        ASSERT_EQ(getcwd(antes, sizeof antes), antes);
        dir = DirectorioTemporal();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(antes), 0); }
    // The link's target is resolved from the temporary directory, so ORVELA_ASSETS_DIR has to be
    // an absolute path.
    void Enlaza(const char *f)
    {
        std::string origen = std::string(ORVELA_ASSETS_DIR) + "/" + f;
        ASSERT_EQ(symlink(origen.c_str(), f), 0);
    }
    char antes[4096];
    std::string dir;
};

TEST_F(Display, ExactCyanIsTransparentAndNothingElse)
{
    // a 4x1 picture: cyan, cyan off by one in each component
    SDL_Surface *s = Lienzo(4, 1, {0, 0, 0});
    // Only the first colour is the key itself; each of the others misses it by one in a single
    // component, so a tolerant match would show up.
    const Rgb colores[] = {{0, 255, 255}, {1, 255, 255}, {0, 254, 255}, {0, 255, 254}};
    for (int i = 0; i < 4; i++) {
        SDL_Rect r = {Sint16(i), 0, 1, 1};
        SDL_FillRect(s, &r, SDL_MapRGB(s->format, colores[i].r, colores[i].g, colores[i].b));
    }
    ASSERT_EQ(SDL_SaveBMP(s, "prueba.bmp"), 0);
    SDL_FreeSurface(s);

    SDL_Surface *ima = load_image("prueba.bmp");
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->format->BitsPerPixel, screen->format->BitsPerPixel);
    // The mask demands two things at once: the colour key is set and RLE acceleration is not.
    EXPECT_EQ(ima->flags & (SDL_SRCCOLORKEY | SDL_RLEACCEL), Uint32(SDL_SRCCOLORKEY));

    SDL_Surface *debajo = Lienzo(4, 1, {200, 10, 10});
    apply_surface(0, 0, ima, debajo);
    EXPECT_EQ(Pixel(debajo, 0, 0), (Rgb{200, 10, 10}));
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(Pixel(debajo, i, 0), colores[i]) << "pixel " << i;
    SDL_FreeSurface(debajo);
    SDL_FreeSurface(ima);
}

TEST_F(Display, ProgramPicturesAreTheSizesTheScreenNeeds)
{
    EXPECT_EQ(background->w, SCREEN_WIDTH);
    EXPECT_EQ(background->h, SCREEN_HEIGHT);
    EXPECT_GE(dots->w, 178);
    EXPECT_GE(dots->h, 100);
    EXPECT_EQ(TTF_FontHeight(font) > 0, true);
}

TEST_F(Display, ANullPictureDrawsNothing)
{
    SDL_Surface *lienzo = Lienzo(2, 2, {1, 2, 3});
    apply_surface(0, 0, nullptr, lienzo);
    SDL_Rect clip = {0, 0, 1, 1};
    apply_surfaceB(0, 0, nullptr, lienzo, &clip);
    EXPECT_EQ(Pixel(lienzo, 0, 0), (Rgb{1, 2, 3}));
    SDL_FreeSurface(lienzo);
}

TEST_F(Display, MissingFontIsReportedAfterBothPictures)
{
    Enlaza(FICHERO_FONDO);
    Enlaza(FICHERO_SPRITES);
    // load_files overwrites these globals, so the shared pictures and font are kept here and put
    // back once the newly loaded pictures are freed.
    SDL_Surface *fondo = background, *sprites = dots;
    TTF_Font *fuente = font;
    // Starts at 1 so that the 0 expected below can only come from the call.
    int resultado = 1;
    EXPECT_EQ(Salida([&] { resultado = load_files(); }), "Error cargando Font\n");
    EXPECT_EQ(resultado, 0);
    EXPECT_NE(background, nullptr);
    EXPECT_NE(dots, nullptr);
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    background = fondo;
    dots = sprites;
    font = fuente;
}

using DisplayDeathTest = Display;

// EXPECT_EXIT matches standard error only, so dup2 sends the child's standard output there; the
// parent's streams stay as they were.
TEST_F(DisplayDeathTest, AMissingPictureEndsWithStatus1)
{
    // with both missing only the background is reported: it is loaded first
    EXPECT_EXIT({ dup2(2, 1); load_files(); }, ::testing::ExitedWithCode(1),
                "^Error al cargar orvela2.jpg\n$");
    // With the background linked, loading gets past it and the sprites become the first failure.
    Enlaza(FICHERO_FONDO);
    EXPECT_EXIT({ dup2(2, 1); load_files(); }, ::testing::ExitedWithCode(1),
                "^Error al cargar orvela1.png\n$");
}

TEST_F(DisplayDeathTest, APictureThatCannotBeDecodedEndsWithStatus1)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(FICHERO_FONDO) << "no es un JPEG";
    EXPECT_EXIT({ dup2(2, 1); load_files(); }, ::testing::ExitedWithCode(1),
                "^Error al cargar orvela2.jpg\n$");
}

}  // namespace
