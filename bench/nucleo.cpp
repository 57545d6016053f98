// SPDX-License-Identifier: MIT
// Micro-benchmarks of the monitor's work per received line, on the real
// data files and a real display surface (the dummy video driver unless
// SDL_VIDEODRIVER says otherwise, e.g. x11 under Xvfb to include the present).
#include "comun.h"

#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "receptor/lineas.h"
#include "salidas/registro.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void BM_ProcesoEntradas_GGA(benchmark::State &state)
{
    for (auto _ : state)
        Maneja(FRASE_GGA);
}
BENCHMARK(BM_ProcesoEntradas_GGA);

void BM_ProcesoEntradas_otra(benchmark::State &state)
{
    for (auto _ : state)
        Maneja(FRASE_OTRA);
}
BENCHMARK(BM_ProcesoEntradas_otra);

void BM_split(benchmark::State &state)
{
    CopiaTexto(VARI, FRASE_GGA, VARI_SIZE);
    for (auto _ : state) {
        split(',');
        benchmark::DoNotOptimize(datosgps);
    }
}
BENCHMARK(BM_split);

void BM_insert(benchmark::State &state)
{
    for (auto _ : state) {
        CopiaTexto(VARI, "105255.408", VARI_SIZE);
        insert(2, ':');
        insert(5, ':');
        benchmark::DoNotOptimize(VARI);
    }
}
BENCHMARK(BM_insert);

void BM_RepintarPantalla(benchmark::State &state)
{
    for (auto _ : state)
        RepintarPantalla();
}
BENCHMARK(BM_RepintarPantalla);

// One turn of the main loop with six GGA sentences waiting on a pty.
void BM_LeePuerto_6GGA(benchmark::State &state)
{
    int maestro = -1;
    int esclavo = -1;
    if (openpty(&maestro, &esclavo, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    termios modo;
    tcgetattr(esclavo, &modo);
    cfmakeraw(&modo);
    tcsetattr(esclavo, TCSANOW, &modo);
    fcntl(esclavo, F_SETFL, O_NONBLOCK);
    int fd_antes = fd;
    fd = esclavo;
    std::string seis;
    for (int i = 0; i < 6; i++)
        seis += std::string(FRASE_GGA) + "\r\n";
    EmpiezaLinea();
    for (auto _ : state) {
        state.PauseTiming();
        if (write(maestro, seis.data(), seis.size()) != static_cast<ssize_t>(seis.size())) {
            state.SkipWithError("write to the pty failed");
            break;
        }
        // The bytes reach the slave side asynchronously: wait until all are there.
        int esperando = 0;
        while (ioctl(esclavo, FIONREAD, &esperando) == 0 && esperando < static_cast<int>(seis.size()))
            usleep(50);
        state.ResumeTiming();
        LeePuerto();
    }
    state.SetItemsProcessed(state.iterations() * 6);
    fd = fd_antes;
    close(esclavo);
    close(maestro);
}
BENCHMARK(BM_LeePuerto_6GGA);

}  // namespace

int main(int argc, char **argv)
{
    ArrancaMonitor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
