// SPDX-License-Identifier: MIT
// The receiver's settings, read once at start-up from the environment
// that the launcher sets: the serial speed (ORVELA_VELOCIDAD: a number of
// baud, or "auto" to hunt for it), the talkers whose GGA is read
// (ORVELA_EMISOR: "GP", or "todos" for any) and the file the stream is
// recorded to (ORVELA_GRABA), and whether any ORVELA_* variable is set at
// all, and how the window is kept: ORVELA_ESPERA "eventos" wakes the loop when
// bytes or window events arrive instead of a fixed 100 ms sleep, ORVELA_PRESENTA
// "cambios" sends the X server only the rectangles drawn since the last
// present instead of the whole frame. Unset, each is its default: 38400
// baud, "GP" only, no recording, the 100 ms sleep ("pausa") and the whole
// frame ("todo").
#pragma once

constexpr int VELOCIDAD_DEFECTO = 38400;   // baud
constexpr int VELOCIDAD_AUTO = 0;          // ajustes.velocidad when it is hunted for

// The settings as read; Ajustes{} is each one unset.
struct Ajustes {
    int velocidad = VELOCIDAD_DEFECTO;     // ORVELA_VELOCIDAD: baud, or VELOCIDAD_AUTO
    bool todosEmisores = false;            // ORVELA_EMISOR=todos: GGA of any talker is read, not
                                           // only of "GP"
    const char *rutaGrabacion = nullptr;   // ORVELA_GRABA: the file the stream is recorded to, or null
    bool esperaEventos = false;            // ORVELA_ESPERA=eventos: the loop waits for what arrives
    bool presentaCambios = false;          // ORVELA_PRESENTA=cambios: only what was drawn is presented
    bool conAjustes = false;               // some setting of the program is set, as the launcher always
                                           // sets some: the main page's device text is cut at its box
};

extern Ajustes ajustes;

// Reads the settings into `ajustes`. A value that is none of the valid ones
// is told in one line on standard error, naming the valid values, and ends
// the process with status 255.
void LeeAjustes();

// Takes the two texts of the settings (nullptr: unset) into ajustes.velocidad
// and ajustes.todosEmisores. Returns false, with the one-line message in
// `mensaje` (`tamano` bytes), changing nothing, when one is not valid.
bool FijaAjustes(const char *velocidad, const char *emisor, char *mensaje, int tamano);

// Takes the texts of ORVELA_ESPERA and ORVELA_PRESENTA (nullptr: unset).
// Returns false, with the one-line message in `mensaje` (`tamano` bytes),
// when one is not valid.
bool FijaAjustesVentana(const char *espera, const char *presenta, char *mensaje, int tamano);

// True when `linea` is a sentence of a talker read: "$GP", or, with every
// talker, "$" and two capital letters.
bool EsEmisorLeido(const char *linea);

// True when `linea` is a GGA line the handler reads: it begins with "$GPGG",
// or, with every talker, with "$", two capital letters and "GG".
bool EsLineaGGA(const char *linea);

// True when the two characters at `emisor` are capital letters: a talker
// whose GGA is read with every talker.
bool EsEmisor(const char *emisor);

constexpr char FICHERO_AJUSTES[] = "orvela.conf";      // the launcher's settings file
constexpr char FICHERO_DISPOSITIVO[] = "dispositivo";  // its old one-line device file

// Writes into `ruta` (`tamano` bytes) where the launcher's file `fichero`
// is, as the user names it: $XDG_CONFIG_HOME/orvela/FICHERO when that is an
// absolute path, else ~/.config/orvela/FICHERO.
void RutaConfiguracion(char *ruta, int tamano, const char *fichero);
