// SPDX-License-Identifier: MIT
// Position log: header, records, an unopenable file, another monitor's
// lock, a full disk, and the interval timer.
#include "entorno.h"
#include "nmea/campos.h"
#include "salidas/registro.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs each test in its own scratch directory, with the log closed.
class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(getcwd(antes, sizeof antes), antes);
        dir = DirectorioTemporal();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        CierraRegistro();
        almacen = 0;
        ASSERT_EQ(chdir(antes), 0);
    }
    std::string Log_() { return LeeFichero(dir + "/" + REGISTRO); }
    // Writes one record the way the GGA handler does.
    std::string Record(const char *hora, const char *coordenadas)
    {
        return Salida([&] {
            CopiaTexto(VARI, hora, VARI_SIZE);
            RegistraHora();
            CopiaTexto(VARI, coordenadas, VARI_SIZE);
            RegistraCoordenadas();
        });
    }
    char antes[4096];
    std::string dir;
};

TEST_F(Log, HeaderBytesForAFixedTime)
{
    FILE *f = std::tmpfile();
    EscribeCabecera(f, 1338889263);   // 2012-06-05 09:41:03 UTC
    std::rewind(f);
    char texto[64] = {};
    size_t n = std::fread(texto, 1, sizeof texto - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(texto, n), "\nFECHA Tue Jun  5 09:41:03 2012\n\n");
}

TEST_F(Log, NewFileBeginsWithAnEmptyLineAndTheHeader)
{
    EXPECT_EQ(Salida(AbreRegistro), "");
    std::string texto = Log_();
    ASSERT_EQ(texto.size(), 33u) << texto;
    EXPECT_EQ(texto.substr(0, 7), "\nFECHA ");
    EXPECT_EQ(texto.substr(31), "\n\n");
    struct stat st;
    ASSERT_EQ(stat(REGISTRO, &st), 0);
    mode_t mascara = umask(0);
    umask(mascara);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mascara);
}

TEST_F(Log, ExistingContentIsKeptAndAppendedTo)
{
    FILE *f = std::fopen(REGISTRO, "w");
    std::fputs("viejo\n", f);
    std::fclose(f);
    Salida(AbreRegistro);
    almacen = 1;
    EXPECT_EQ(Record("09:41:04", "40 23.4567'N 003 42.1234'W"), "40 23.4567'N 003 42.1234'W\n");
    std::string texto = Log_();
    EXPECT_EQ(texto.substr(0, 13), "viejo\n\nFECHA ");
    EXPECT_EQ(texto.substr(39), "09:41:04  40 23.4567'N 003 42.1234'W\n");
}

TEST_F(Log, RecordsAreWholeOrAbsentAndReachTheFileAtOnce)
{
    Salida(AbreRegistro);
    size_t cabecera = Log_().size();
    almacen = 1;
    // not captured: capturing standard output flushes every stream
    CopiaTexto(VARI, "12:35:19", VARI_SIZE);
    RegistraHora();
    CopiaTexto(VARI, "48 07.0380'N 011 31.0000'E", VARI_SIZE);
    RegistraCoordenadas();
    EXPECT_EQ(almacen, 0);
    // written out already, before any close
    EXPECT_EQ(Log_().substr(cabecera), "12:35:19  48 07.0380'N 011 31.0000'E\n");
    // with the flag down, neither half is written and nothing is printed
    EXPECT_EQ(Record("12:35:20", "48 07.0381'N 011 31.0000'E"), "");
    EXPECT_EQ(Log_().substr(cabecera), "12:35:19  48 07.0380'N 011 31.0000'E\n");
    // an empty time gives a record beginning with two spaces
    almacen = 1;
    Record("", "'  '");
    EXPECT_EQ(Log_().substr(cabecera + 37), "  '  '\n");
}

TEST_F(Log, UnopenableLogReportsOnceAndStillEchoesFixes)
{
    ASSERT_EQ(mkdir(REGISTRO, 0755), 0);
    EXPECT_EQ(Salida(AbreRegistro), "****Error registro salida****\n");
    EXPECT_EQ(ficheroGPS, nullptr);
    almacen = 1;
    EXPECT_EQ(Record("12:35:19", "48 07.0380'N 011 31.0000'E"), "48 07.0380'N 011 31.0000'E\n");
    EXPECT_EQ(almacen, 0);
    CierraRegistro();
}

TEST_F(Log, ALogLockedByAnotherMonitorIsLeftAloneAndSaidSo)
{
    int otro = open(REGISTRO, O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(otro, 0);
    ASSERT_EQ(write(otro, "ajeno\n", 6), 6);
    ASSERT_EQ(flock(otro, LOCK_EX | LOCK_NB), 0);
    std::string salida;
    std::string errores = Errores([&] { salida = Salida(AbreRegistro); });
    EXPECT_EQ(errores, "gpsreg.txt lo anota ya otro monitor; este no anota\n");
    EXPECT_EQ(salida, "");
    EXPECT_EQ(ficheroGPS, nullptr);
    almacen = 1;
    EXPECT_EQ(Record("12:35:19", "48 07.0380'N 011 31.0000'E"), "48 07.0380'N 011 31.0000'E\n");
    EXPECT_EQ(Log_(), "ajeno\n");
    // once the other has let go the log is this run's, and locked while open
    close(otro);
    EXPECT_EQ(Errores([] { Salida(AbreRegistro); }), "");
    ASSERT_NE(ficheroGPS, nullptr);
    otro = open(REGISTRO, O_WRONLY | O_APPEND);
    ASSERT_GE(otro, 0);
    EXPECT_EQ(flock(otro, LOCK_EX | LOCK_NB), -1);
    CierraRegistro();
    EXPECT_EQ(flock(otro, LOCK_EX | LOCK_NB), 0);
    close(otro);
}

// A FIFO (with a reader, so that even a blocking open would return at once),
// a link to a device: neither is a log, and nothing goes into them.
TEST_F(Log, ALogThatIsNotARegularFileIsOneThatCannotBeOpened)
{
    struct Caso {
        const char *nombre;
        int (*crea)();
    } casos[] = {
        {"fifo", [] { return mkfifo(REGISTRO, 0644); }},
        {"link to /dev/null", [] { return symlink("/dev/null", REGISTRO); }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        unlink(REGISTRO);
        ASSERT_EQ(c.crea(), 0);
        int lector = open(REGISTRO, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(lector, 0);
        EXPECT_EQ(Salida(AbreRegistro), "****Error registro salida****\n");
        EXPECT_EQ(ficheroGPS, nullptr);
        almacen = 1;
        EXPECT_EQ(Record("12:35:19", "48 07.0380'N 011 31.0000'E"), "48 07.0380'N 011 31.0000'E\n");
        char byte;
        EXPECT_LE(read(lector, &byte, 1), 0);
        close(lector);
    }
}

// The n-th record of a series: its time text, its coordinates text, and the line in the log.
std::string Hora(int n) { return "12:35:" + std::to_string(10 + n); }
std::string Coordenadas(int n) { return "48 07.00" + std::to_string(10 + n) + "'N 011 31.0000'E"; }
std::string Linea(int n) { return Hora(n) + "  " + Coordenadas(n) + "\n"; }

// The header of this run, as EscribeCabecera makes it for the time the log was opened.
std::string Cabecera()
{
    FILE *f = std::tmpfile();
    EscribeCabecera(f, fecha);
    std::rewind(f);
    char texto[64] = {};
    size_t n = std::fread(texto, 1, sizeof texto - 1, f);
    std::fclose(f);
    return std::string(texto, n);
}

// The file size limit of the process stands in for a full disk: a write past
// it writes what fits and fails (EFBIG), as on a disk that fills up in the
// middle of a record. The earlier content is long enough that the test's own
// captures of standard output and error stay below the limit.
TEST_F(Log, AFullDiskLeavesWholeLinesAndTheLogGoesOnWhenSpaceComesBack)
{
    const std::string viejo = std::string(999, 'v') + "\n";
    const size_t CABECERA = 33;
    const size_t LARGO = Linea(0).size();
    // room left after the earlier content, in bytes: none, inside the header,
    // just the header, inside the first record, at the end of one, in the
    // third one, room for all four
    const size_t huecos[] = {0, 1, 32, 33, 34, 33 + LARGO - 1, 33 + LARGO, 33 + 2 * LARGO + 20,
                             33 + 4 * LARGO};
    for (size_t hueco : huecos) {
        SCOPED_TRACE("room for " + std::to_string(hueco) + " bytes");
        FILE *f = std::fopen(REGISTRO, "w");
        std::fputs(viejo.c_str(), f);
        std::fclose(f);
        struct rlimit normal;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &normal), 0);
        struct rlimit lleno = normal;
        lleno.rlim_cur = viejo.size() + hueco;
        auto senal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lleno), 0);

        std::string salida;
        std::string errores = Errores([&] {
            Salida(AbreRegistro);
            for (int n = 0; n < 4; n++) {
                almacen = 1;
                salida += Record(Hora(n).c_str(), Coordenadas(n).c_str());
            }
        });
        ASSERT_NE(ficheroGPS, nullptr);
        // the header and the records that fit whole, nothing of the rest
        const bool conCabecera = hueco >= CABECERA;
        const int escritos = conCabecera ? std::min<int>(4, (hueco - CABECERA) / LARGO) : 0;
        std::string esperado = viejo + (conCabecera ? Cabecera() : "");
        for (int n = 0; n < escritos; n++)
            esperado += Linea(n);
        EXPECT_EQ(Log_(), esperado);
        std::string impresas;
        for (int n = 0; n < 4; n++)
            impresas += Coordenadas(n) + "\n";
        EXPECT_EQ(salida, impresas);
        EXPECT_EQ(errores, escritos < 4 ? "No se puede escribir en gpsreg.txt: File too large\n" : "");

        // space again: the header, if it is still owed, then the next records whole
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &normal), 0);
        std::signal(SIGXFSZ, senal);
        errores = Errores([&] {
            for (int n = 4; n < 6; n++) {
                almacen = 1;
                Record(Hora(n).c_str(), Coordenadas(n).c_str());
            }
        });
        esperado = viejo + Cabecera();
        for (int n = 0; n < escritos; n++)
            esperado += Linea(n);
        EXPECT_EQ(Log_(), esperado + Linea(4) + Linea(5));
        EXPECT_EQ(errores, escritos < 4 ? "Se vuelve a escribir en gpsreg.txt; registros perdidos: "
                                              + std::to_string(4 - escritos) + "\n"
                                        : "");
        CierraRegistro();
    }
}

// A log whose descriptor has become /dev/full: every write fails with "No
// space left on device" and the file cannot be cut back; both are said once,
// and the coordinates are printed all the same.
TEST_F(Log, AWriteFailureIsSaidOnceOnStandardError)
{
    Salida(AbreRegistro);
    ASSERT_NE(ficheroGPS, nullptr);
    int lleno = open("/dev/full", O_WRONLY);
    ASSERT_GE(lleno, 0);
    ASSERT_GE(dup2(lleno, fileno(ficheroGPS)), 0);
    close(lleno);
    std::string salida;
    std::string errores = Errores([&] {
        for (int n = 0; n < 3; n++) {
            almacen = 1;
            salida += Record(Hora(n).c_str(), Coordenadas(n).c_str());
        }
    });
    EXPECT_EQ(salida, Coordenadas(0) + "\n" + Coordenadas(1) + "\n" + Coordenadas(2) + "\n");
    EXPECT_EQ(errores, "No se puede escribir en gpsreg.txt: No space left on device\n"
                       "No se puede recortar gpsreg.txt: Invalid argument\n");
    EXPECT_EQ(almacen, 0);
}

TEST(TimeLeft, MarksAtLeastAnIntervalApart)
{
    Uint32 next_time = 0;
    EXPECT_EQ(TimeLeftDesde(0, next_time), 0u);           // the first call is a mark
    EXPECT_EQ(next_time, Uint32(TICK_INTERVAL));
    EXPECT_EQ(TimeLeftDesde(100, next_time), 4900u);
    EXPECT_EQ(TimeLeftDesde(4999, next_time), 1u);        // one millisecond before
    EXPECT_EQ(TimeLeftDesde(5000, next_time), 0u);        // the deadline itself
    EXPECT_EQ(TimeLeftDesde(5000, next_time), 5000u);
    EXPECT_EQ(TimeLeftDesde(10150, next_time), 0u);       // late: counted from this call
    EXPECT_EQ(next_time, 15150u);

    // a 100 ms loop: marks come 5000 to 5100 ms apart
    next_time = 0;
    Uint32 ultima = 0;
    int marcas = 0;
    for (Uint32 t = 37; t < 60000; t += 100) {
        if (TimeLeftDesde(t, next_time) == 0) {
            if (marcas > 0) {
                EXPECT_GE(t - ultima, Uint32(TICK_INTERVAL));
                EXPECT_LE(t - ultima, Uint32(TICK_INTERVAL + 100));
            }
            ultima = t;
            marcas++;
        }
    }
    EXPECT_EQ(marcas, 12);
}

TEST(TimeLeft, NearTheWrapEveryCallIsAMarkUntilTheCounterWraps)
{
    const Uint32 cerca = 0xFFFFFFFFu - 3000;
    Uint32 next_time = 0;
    EXPECT_EQ(TimeLeftDesde(cerca, next_time), 0u);
    EXPECT_EQ(next_time, cerca + TICK_INTERVAL);           // wrapped to 1999
    EXPECT_EQ(TimeLeftDesde(cerca + 100, next_time), 0u);
    EXPECT_EQ(next_time, 2099u);
    // once the counter has wrapped, the deadline lies ahead again
    EXPECT_EQ(TimeLeftDesde(10, next_time), 2089u);
    EXPECT_EQ(TimeLeftDesde(2099, next_time), 0u);
    EXPECT_EQ(next_time, 7099u);
}

TEST(TimeLeft, FirstCallOfTheRealTimerIsAMark)
{
    EXPECT_EQ(TimeLeft(), 0u);
    Uint32 resto = TimeLeft();
    EXPECT_GT(resto, 0u);
    EXPECT_LE(resto, Uint32(TICK_INTERVAL));
}

}  // namespace
