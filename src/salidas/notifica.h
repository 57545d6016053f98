// SPDX-License-Identifier: MIT
// Messages for the user: each one is printed as a line, as on a terminal, and,
// when standard error is not a terminal (a start from the desktop's menu)
// and a session bus is there, also sent as a desktop notification, so that
// someone sees it. Also what the monitor and its notifier (notificador.cpp)
// share: the notifier's name and the first byte of each datagram.
#pragma once

constexpr int AVISO_SIZE = 2048;       // longest notification body, terminator included
constexpr const char *RESUMEN_AVISO = "Monitor de GPS";   // summary of every notification
constexpr const char *ICONO_AVISO = "orvela";             // the monitor's icon, by theme name
constexpr unsigned LIMITE_AVISO_S = 2; // seconds the notification service has to answer
constexpr const char *NOTIFICADOR = "orvela-notificador";  // the notifier, beside the monitor
constexpr char CLASE_AVISO = 'a';     // first byte of a datagram: a message of its own
constexpr char CLASE_CONEXION = 'c';  // first byte: a connection message, replacing the last

// Decides, once, whether messages are notified: when standard error is not
// a terminal and a session bus is there; with no bus, sets
// DBUS_SESSION_BUS_ADDRESS to one that is not there, so that no library starts
// one. The notifier itself is started with the first message. Does nothing
// after the first call; Notifica calls it too. Called before the display starts.
void EmpiezaNotificaciones();

// Sends `texto` as a desktop notification, when the notifier runs; never waits.
void Notifica(const char *texto);

// Prints `texto` as a line on standard error and sends it as a notification.
void Comunica(const char *texto);

// Notifica with a text made by printf's rules from `formato` and what follows.
void NotificaFormato(const char *formato, ...) __attribute__((format(printf, 1, 2)));

// Comunica with a text made by printf's rules from `formato` and what follows.
void ComunicaFormato(const char *formato, ...) __attribute__((format(printf, 1, 2)));

// Like Comunica, for the receiver's connection: each such message replaces
// the previous one in the same notification, which is updated in place.
void ComunicaConexion(const char *texto);
