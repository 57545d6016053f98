// Position log: header, records, an unopenable file, and the interval timer.
#include "campos.h"
#include "entorno.h"
#include "registro.h"

#include <gtest/gtest.h>

#include <string>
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
