// Painters of the satellites page. The page is drawn on the main page's
// background, with the EXIT button and the device box where the main page
// has them.
#include "pagina_cielo.h"

#include "compo.h"
#include "grafi.h"
#include "pantalla.h"
#include "puerto.h"

void RepintaCielo()
{
    PintaFondo();
    PaintBotones();
    TextEntrada(CAJA_PUERTO, MODEMDEVICE);
    SDL_Flip(screen);
}
