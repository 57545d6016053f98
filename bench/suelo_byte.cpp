// SPDX-License-Identifier: MIT
// Line-rate floor: every 100 ms, reads a port one byte at a time until
// nothing is waiting, as the monitor does, and does nothing with the lines;
// with --copia it also copies a 640x480x4 frame once per LF. Runs until killed.
//   orvela_suelo_byte [--copia] DEVICE
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static unsigned char origen[640 * 480 * 4];
static unsigned char destino[640 * 480 * 4];

int main(int argc, char **argv)
{
    bool copia = argc == 3 && std::strcmp(argv[1], "--copia") == 0;
    if (argc != 2 && !copia) {
        std::fprintf(stderr, "usage: %s [--copia] DEVICE\n", argv[0]);
        return 2;
    }
    int fd = open(argv[argc - 1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    termios modo;
    tcgetattr(fd, &modo);
    cfmakeraw(&modo);
    cfsetispeed(&modo, B38400);
    cfsetospeed(&modo, B38400);
    tcsetattr(fd, TCSANOW, &modo);
    std::memset(origen, 0x5a, sizeof origen);
    char c;
    for (;;) {
        SDL_Delay(100);
        while (read(fd, &c, 1) > 0) {
            if (copia && c == '\n') {
                std::memcpy(destino, origen, sizeof destino);
                asm volatile("" : : "r"(destino) : "memory");   // keep the copy
            }
        }
    }
}
