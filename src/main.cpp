// SPDX-License-Identifier: MIT
// orvela: a desktop monitor for a GPS receiver, on a serial port, a network
// source or a recording. To understand it, start reading main() at the end
// of this file. It starts everything up in order: the DEVICE and the
// settings, the source, the widget tables, the display and the position log,
// the first paint of the main page. Then one loop, a turn every 100 ms (with
// ORVELA_ESPERA=eventos, as soon as bytes or window events arrive, or while
// another page than the main one shows, as soon as a window event arrives
// or the page is due its refresh): it sleeps (or waits); reads what the
// source has waiting and hands it on (receptor/lineas:
// every byte to the sentences page's state, each whole line to the
// satellites' state and to the main page's GGA handler, which paints and
// logs); watches the receiver's connection (the lamp, the hints, a gone
// source opened again); lets the page showing repaint what changed; raises
// the log's store flag at each 5-second mark; and handles the window events
// (Escape, close, "f", "m", Tab, the EXIT button). SIGHUP and SIGQUIT end it
// as SIGTERM and SIGINT do. The folders of src/ are layers, each calling only
// those below it, and each says in its README what it owns: paginas (what
// draws), receptor (the connection), fuentes (the sources), estado (the
// pages' state), salidas (what leaves the program), nmea (the words of NMEA).
#include "estado/ajustes.h"
#include "estado/precision.h"
#include "fuentes/fuente.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/dibujos.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"
#include "salidas/notifica.h"
#include "salidas/registro.h"

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

constexpr Uint32 PAUSA_MS = 100;     // one turn of the main loop
constexpr int ESPERA_SIN_VENTANA_MS = 5;   // the longest wait for what arrives with no window descriptor
constexpr int SIGUE = -1;            // an event left the program running
constexpr int ESTADO_FLIP = 3;       // exit status when a frame cannot be presented
constexpr const char *NO_VENTANA = "Error al crear de nuevo la ventana";   // "m" got no window

static SDL_Event event;
static volatile sig_atomic_t finPedido = 0;   // SIGHUP or SIGQUIT has arrived

// Notes that a signal asks the monitor to end.
static void PideFin(int) { finPedido = 1; }

// SIGHUP (the terminal it was started from closed) and SIGQUIT end the
// monitor through the normal end, as SIGTERM and SIGINT do, so that the port
// gets its settings back; one that was ignored when the monitor started
// (nohup) stays ignored.
static void AtiendeSenalesDeFin()
{
    constexpr int SENALES_FIN[] = {SIGHUP, SIGQUIT};
    for (int senal : SENALES_FIN) {
        struct sigaction accion = {};
        if (sigaction(senal, nullptr, &accion) == 0 && accion.sa_handler == SIG_IGN)
            continue;
        accion.sa_handler = PideFin;
        accion.sa_flags = SA_RESTART;
        sigemptyset(&accion.sa_mask);
        sigaction(senal, &accion, nullptr);
    }
}

// Opens onto /dev/null each of standard input, output and error that was
// closed at the start, so that no port or socket opened later takes its
// number and receives the monitor's messages.
static void AbreDescriptoresEstandar()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) == -1)
            return;
}
static int pagina = PAGINA_PRINCIPAL;   // the page showing

static int descriptorVentana = -1;   // the X connection's, or -1
static Uint32 refrescada = 0;        // when the page showing last had its turn to repaint

// Milliseconds until the page showing is due its refresh (RefrescaATiempo).
static int HastaRefresco(Uint32 ahora)
{
    Uint32 pasado = ahora - refrescada;
    return pasado >= PAUSA_MS ? 0 : int(PAUSA_MS - pasado);
}

// Waits for the next turn: 100 ms, or with esperaEventos until bytes of
// the source or a window event arrive, a recording's next line is due, or
// at most 100 ms have passed, so that the timers keep their pace. A page
// that shows what arrives only at its refresh is woken by a window event
// or by that refresh, not by every line.
static void EsperaTurno()
{
    if (!ajustes.esperaEventos) {
        SDL_Delay(PAUSA_MS);
        return;
    }
    pollfd vigilados[2] = {{-1, POLLIN, 0}, {descriptorVentana, POLLIN, 0}};
    int espera = PintaAlRefrescar(pagina) ? HastaRefresco(SDL_GetTicks())
                                          : EsperaFuente(PAUSA_MS, &vigilados[0].fd);
    if (descriptorVentana < 0 && espera > ESPERA_SIN_VENTANA_MS)
        espera = ESPERA_SIN_VENTANA_MS;
    // No event waits unseen: the turn before ended with a poll of the events
    // that found none, after anything it presented.
    poll(vigilados, 2, espera);
}

// Lets the page showing repaint what changed: every turn, or with
// esperaEventos, whose turns come as fast as the bytes, once in 100 ms.
static void RefrescaATiempo(Uint32 ahora)
{
    if (ajustes.esperaEventos && ahora - refrescada < PAUSA_MS)
        return;
    refrescada = ahora;
    RefrescaPagina(pagina, ahora);
}

// Releases the display, closes the port and the log. Returns the normal exit status.
static int Apagado()
{
    clean_up();
    CierraReceptor();
    CierraRegistro();
    return 0;
}

// Presents the frame; returns SIGUE, or the status to end with when it fails,
// which is notified.
static int Presenta()
{
    if (PresentaPantalla() != -1)
        return SIGUE;
    NotificaFormato("%s: %s", NO_PRESENTA, SDL_GetError());
    return ESTADO_FLIP;
}

// "f" toggles full screen, "m" makes the 640x480 window anew; both repaint
// the page showing. Tab shows the next page; "r" on the precision page
// empties its samples.
static int AtiendeTecla(SDLKey tecla)
{
    if (tecla == SDLK_TAB) {
        pagina = SiguientePagina(pagina);
        MuestraPagina(pagina);
    } else if (tecla == SDLK_r && pagina == PAGINA_PRECISION) {
        VaciaPrecision();
    } else if (tecla == SDLK_f) {
        SDL_WM_ToggleFullScreen(screen);
        OlvidaDibujos();
        RepintaPagina(pagina);
    } else if (tecla == SDLK_m) {
        screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, 0);
        if (screen == nullptr) {
            std::printf("%s: %s\n", NO_VENTANA, SDL_GetError());
            NotificaFormato("%s: %s", NO_VENTANA, SDL_GetError());
            return ESTADO_FLIP;
        }
        OlvidaDibujos();
        RepintaPagina(pagina);
    }
    return SIGUE;
}

// A press on EXIT ends the program; a press on another live button shows it pressed.
static int AtiendePulsacion(int &zboton)
{
    int mouse_x = event.button.x;
    int mouse_y = event.button.y;
    zboton = DetecBotones(mouse_x, mouse_y);
    if (zboton == BOTON_EXIT)
        return Apagado();
    if (zboton != -1) {
        std::puts(VARI);
        PaintBoton(zboton, 1);
    }
    return Presenta();
}

// A release draws every button released again after a press on one, and
// the lamps on the main page.
static int AtiendeSuelta(int &zboton)
{
    if (zboton != -1) {
        PaintBotones();
        if (pagina == PAGINA_PRINCIPAL)
            PaintLuces();
        zboton = -1;
    }
    return Presenta();
}

// A press of Escape, which a tap shorter than a turn leaves behind as its
// only trace: by the time it is polled the key is up again.
static bool EsEscape(const SDL_Event &e)
{
    return e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE;
}

// Handles every pending window event. Returns SIGUE, or the status to end with at once.
static int AtiendeEventos(int &quit, int &zboton)
{
    while (SDL_PollEvent(&event)) {
        Uint8 *teclas = SDL_GetKeyState(nullptr);
        if (teclas[SDLK_ESCAPE] || EsEscape(event))
            quit = 1;
        int fin = SIGUE;
        switch (event.type) {
        case SDL_QUIT: quit = 1; break;
        case SDL_KEYDOWN: fin = AtiendeTecla(event.key.keysym.sym); break;
        case SDL_MOUSEBUTTONDOWN: fin = AtiendePulsacion(zboton); break;
        case SDL_MOUSEBUTTONUP: fin = AtiendeSuelta(zboton); break;
        case SDL_VIDEOEXPOSE: PresentaExpuesta(); break;
        default: break;
        }
        if (fin != SIGUE)
            return fin;
    }
    return SIGUE;
}

int main(int argc, char *argv[])
{
    AbreDescriptoresEstandar();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A reader of standard output that goes away (orvela | head) must not end
    // the monitor: its lines are then lost, the window and the log go on.
    std::signal(SIGPIPE, SIG_IGN);
    AtiendeSenalesDeFin();
    int zboton = 0;
    int quit = 0;
    EligePuerto(argc, argv);
    LeeAjustes();
    AbreReceptor();
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    IniCielo();
    ReiniciaPrecision();   // the ring's storage is taken now, not page by page as samples come
    if (!init())
        return 1;
    if (!load_files())
        return 2;
    RepintarPantalla();
    if (Presenta() != SIGUE)
        return ESTADO_FLIP;
    descriptorVentana = DescriptorVentana();
    std::puts("MODO LINUX");
    DescartaPendientes();
    OyeLineas(OYENTES_PAGINAS);
    EmpiezaLinea();
    EmpiezaConexion(SDL_GetTicks());
    almacen = 1;
    while (!quit && !finPedido) {
        EsperaTurno();
        LeePuerto();
        AtiendeReceptor(SDL_GetTicks());
        RefrescaATiempo(SDL_GetTicks());
        if (TimeLeft() == 0)
            almacen = 1;
        int fin = AtiendeEventos(quit, zboton);
        if (fin != SIGUE)
            return fin;
    }
    return Apagado();
}
