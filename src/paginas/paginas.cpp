// SPDX-License-Identifier: MIT
// The table of pages. The main page paints itself as each line arrives (the
// GGA handler) and has no step of its own per turn; the other pages paint
// from the state their rooms keep, at most once a turn.
#include "paginas/paginas.h"

#include "paginas/grafi.h"
#include "paginas/pinta_cielo.h"
#include "paginas/pinta_sentencias.h"

#include <iterator>

// A new page: its number in NumeroPagina (paginas.h, in the order Tab shows
// it) and here its row, a painter room's full repaint and once-a-turn refresh.
const Pagina PAGINAS[] = {
    // repinta            refresca
    {  RepintarPantalla,  nullptr            },   // PAGINA_PRINCIPAL
    {  RepintaCielo,      RefrescaCielo      },   // PAGINA_CIELO
    {  RepintaSentencias, RefrescaSentencias },   // PAGINA_SENTENCIAS
};

static_assert(std::size(PAGINAS) == NUM_PAGINAS, "one row per page");

int SiguientePagina(int pagina) { return (pagina + 1) % NUM_PAGINAS; }

void MuestraPagina(int pagina)
{
    bool principal = pagina == PAGINA_PRINCIPAL;
    if (principalVisible && !principal)
        GuardaPrincipal();
    bool vuelve = principal && !principalVisible;
    principalVisible = principal;
    if (vuelve && RestauraPrincipal())
        return;
    RepintaPagina(pagina);
}

void RepintaPagina(int pagina) { PAGINAS[pagina].repinta(); }

void RefrescaPagina(int pagina, Uint32 ahora)
{
    if (PAGINAS[pagina].refresca != nullptr)
        PAGINAS[pagina].refresca(ahora);
}
