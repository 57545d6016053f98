// SPDX-License-Identifier: MIT
// The receiver's settings, read once at start-up from the environment
// that the launcher sets: the serial speed (ORVELA_VELOCIDAD: a number of
// baud, or "auto" to hunt for it), the talkers whose GGA is read
// (ORVELA_EMISOR: "GP", or "todos" for any) and the file the stream is
// recorded to (ORVELA_GRABA). Unset, each is its default: 38400 baud, "GP"
// only, no recording.
#pragma once

constexpr int VELOCIDAD_DEFECTO = 38400;   // baud
constexpr int VELOCIDAD_AUTO = 0;          // velocidadAjustada when it is hunted for

extern int velocidadAjustada;   // baud, or VELOCIDAD_AUTO
extern bool todosEmisores;      // GGA of any talker is read, not only of "GP"
extern const char *rutaGrabacion;   // ORVELA_GRABA: the file the stream is recorded to, or null

// Reads the settings. A value that is none of the valid ones is told in one
// line on standard error, naming the valid values, and ends the process with
// status 255.
void LeeAjustes();

// Takes the two texts of the settings (nullptr: unset). Returns false, with
// the one-line message in `mensaje` (`tamano` bytes), when one is not valid.
bool FijaAjustes(const char *velocidad, const char *emisor, char *mensaje, int tamano);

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
