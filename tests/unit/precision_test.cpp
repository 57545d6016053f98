// SPDX-License-Identifier: MIT
// The precision page's state: which lines are samples and what they hold,
// the ring, the mean across the antimeridian, CEP50, CEP95 and 2DRMS of
// small sets worked out by hand, the scale, the GST's ageing and the clock
// across midnight, and the readouts' texts; the lines of a real port
// reaching it with the system's clock.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/precision.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Length of one degree of arc on a sphere of radius 6371008.8 m, about 111195 m. The expected
// offsets are derived from it, so they agree with the page's only if it reckons with the same
// radius.
const double METROS_GRADO = M_PI / 180 * 6371008.8;
// A whole number of days, 20833 times 86400, so DIA plus some seconds is directly that time of day
// in UTC.
const double DIA = 1799971200;   // 2027-01-15 00:00:00 UTC, seconds since 1970

// The talker setting and the survey are global, so they are put back both before and after each
// test: nothing comes in from an earlier test and nothing is left for a later one.
class PrecisionState : public ::testing::Test {
protected:
    void SetUp() override
    {
        ajustes.todosEmisores = false;
        ReiniciaPrecision();
    }
    void TearDown() override
    {
        ajustes.todosEmisores = false;
        ReiniciaPrecision();
    }
};

// A GGA of talker GP with the given fields 1 to 9.
std::string Gga(const std::string &hora, const std::string &lat, const std::string &ns,
                const std::string &lon, const std::string &ew, const std::string &calidad,
                const std::string &alt = "545.4")
{
    // The rest of the fields are fixed, as these tests do not vary them. ConSuma works out the sum
    // after the fields are in place, so a line refused here is refused for its fields and not for
    // its checksum. There is no line end, as NotaPrecision takes the bare line.
    return ConSuma("GPGGA," + hora + "," + lat + "," + ns + "," + lon + "," + ew + "," + calidad +
                   ",08,0.9," + alt + ",M,46.9,M,,");
}

// A GGA of a sample `norte` and `este` metres from (0, 0), at quality `calidad`.
std::string GgaMetros(double norte, double este, int calidad = 1, const std::string &alt = "")
{
    // Thirteen characters with ten decimals leave two zero-padded digits before the point, the
    // minutes, after fixed zero degrees: 1 m gives about 0.00054 minutes. This works below one
    // degree, some 111 km. One unit of the last decimal is about 0.2 micrometres, far under the
    // 1e-5 m the tests allow.
    char lat[40], lon[40];
    std::snprintf(lat, sizeof lat, "00%013.10f", std::fabs(norte) / METROS_GRADO * 60);
    std::snprintf(lon, sizeof lon, "000%013.10f", std::fabs(este) / METROS_GRADO * 60);
    // The sign moves to the hemisphere letter, since the field itself may not be negative. Near
    // (0, 0) a degree of longitude is as long as one of latitude, so both use the same factor.
    // With the default altitude the field is empty and the sample has none.
    return Gga("120000.00", lat, norte < 0 ? "S" : "N", lon, este < 0 ? "W" : "E",
               std::to_string(calidad), alt);
}

// Hands the lines on at tick 0 and midday of DIA.
void Alimenta(const std::vector<std::string> &lineas)
{
    // Midday matches the 120000.00 that GgaMetros writes, so its samples have a clock offset of
    // zero.
    for (const std::string &l : lineas)
        NotaPrecision(l.c_str(), 0, DIA + 43200);
}

// The texts of the value boxes at `ahora`.
LecturasPrecision Lee(uint32_t ahora = 0)
{
    LecturasPrecision l;
    LeePrecision(ahora, &l);
    return l;
}

// Each line differs from an acceptable one in a single respect, so a wrong answer points to its
// rule. In an angle the last two digits before the point are minutes and the rest degrees:
// "4807.0380" is 48 degrees and 7.038 minutes, and "807.5" is 8 degrees and 7.5 minutes. The
// limits themselves, 90 and 180 degrees, are still accepted.
TEST_F(PrecisionState, WhichLinesAreSamplesAndWhatTheyHold)
{
    const std::string BIEN = Gga("123519.00", "4807.0380", "N", "01131.0000", "E", "1");
    // Drops the last three characters, the "*hh".
    std::string sinSuma = BIEN.substr(0, BIEN.size() - 3);
    std::string malaSuma = BIEN;
    // Puts another digit in the last place of the sum, whatever it was, so the sum is surely
    // wrong.
    malaSuma.back() = malaSuma.back() == '0' ? '1' : '0';
    // For the talkers BIEN loses its "$" and "*hh" and gets a new sum after the change of letters,
    // so only the talker or the type can be the reason for refusing it.
    const struct {
        std::string linea;
        bool todos;        // every talker read
        bool cuenta;       // a sample
        double lat, lon;   // its degrees
        bool conAltitud;
        double alt;
    } casos[] = {
        {BIEN, false, true, 48 + 7.038 / 60, 11 + 31.0 / 60, true, 545.4},
        // any number of decimals, none after the point, one or three digits of degrees
        {Gga("1", "4807.038012345", "N", "01131.000098765", "E", "2"), false, true,
         48 + 7.038012345 / 60, 11 + 31.000098765 / 60, true, 545.4},
        {Gga("1", "4807.", "S", "01131.", "W", "1"), false, true, -(48 + 7.0 / 60), -(11 + 31.0 / 60),
         true, 545.4},
        {Gga("1", "807.5", "N", "1131.5", "E", "1"), false, true, 8 + 7.5 / 60, 11 + 31.5 / 60, true, 545.4},
        {Gga("1", "9000.0000", "S", "18000.0000", "W", "1"), false, true, -90, -180, true, 545.4},
        {Gga("1", "4807", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},        // no point
        {Gga("1", "00807.0", "N", "01131.0", "E", "1"), false, true, 8 + 7.0 / 60, 11 + 31.0 / 60, true, 545.4},
        {Gga("1", "004807.0", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},   // 4 digits of degrees
        {Gga("1", "07.0", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},       // no degrees
        {Gga("1", "4860.0", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},     // 60 minutes
        {Gga("1", "9000.0001", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},  // past the pole
        {Gga("1", "4807.0", "N", "18000.0001", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "4807.0-38", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "-4807.0", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "4807.0", "n", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "4807.0", "", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "4807.0", "N", "01131.0", "N", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "4807.0", "NS", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        {Gga("1", "", "N", "01131.0", "E", "1"), false, false, 0, 0, false, 0},
        // the altitude: kept when it parses, the sample counted either way
        {Gga("1", "4807.0", "N", "01131.0", "E", "1", "-12.5"), false, true, 48 + 7.0 / 60,
         11 + 31.0 / 60, true, -12.5},
        {Gga("1", "4807.0", "N", "01131.0", "E", "1", ""), false, true, 48 + 7.0 / 60, 11 + 31.0 / 60,
         false, 0},
        {Gga("1", "4807.0", "N", "01131.0", "E", "1", "abc"), false, true, 48 + 7.0 / 60,
         11 + 31.0 / 60, false, 0},
        {Gga("1", "4807.0", "N", "01131.0", "E", "1", "1e3"), false, true, 48 + 7.0 / 60,
         11 + 31.0 / 60, false, 0},
        {ConSuma("GPGGA,1,4807.0,N,01131.0,E,1,08"), false, true, 48 + 7.0 / 60, 11 + 31.0 / 60, false, 0},
        {ConSuma("GPGGA,1,4807.0,N,01131.0,E"), false, false, 0, 0, false, 0},   // no quality
        // the checksum
        {sinSuma, false, false, 0, 0, false, 0},
        {malaSuma, false, false, 0, 0, false, 0},
        {BIEN + " ", false, false, 0, 0, false, 0},
        // the talkers: GP, or any with "todos"
        {ConSuma(BIEN.substr(1, BIEN.size() - 4).replace(0, 2, "GN")), false, false, 0, 0, false, 0},
        {ConSuma(BIEN.substr(1, BIEN.size() - 4).replace(0, 2, "GN")), true, true, 48 + 7.038 / 60,
         11 + 31.0 / 60, true, 545.4},
        {BIEN, true, true, 48 + 7.038 / 60, 11 + 31.0 / 60, true, 545.4},
        {ConSuma(BIEN.substr(1, BIEN.size() - 4).replace(0, 2, "gn")), true, false, 0, 0, false, 0},
        {ConSuma(BIEN.substr(1, BIEN.size() - 4).replace(2, 3, "RMC")), true, false, 0, 0, false, 0},
    };
    for (const auto &c : casos) {
        // Emptied for each case, so the number of samples afterwards, 0 or 1, depends on this line
        // alone.
        ReiniciaPrecision();
        ajustes.todosEmisores = c.todos;
        EXPECT_EQ(NotaPrecision(c.linea.c_str(), 0, DIA), c.cuenta) << c.linea;
        ASSERT_EQ(NumMuestras(), c.cuenta ? 1 : 0) << c.linea;
        // A refused line leaves no sample, and MuestraN(0) would have nothing to give.
        if (!c.cuenta)
            continue;
        const Muestra &m = MuestraN(0);
        EXPECT_NEAR(m.latitud, c.lat, 1e-12) << c.linea;
        EXPECT_NEAR(m.longitud, c.lon, 1e-12) << c.linea;
        EXPECT_EQ(m.conAltitud, c.conAltitud) << c.linea;
        // The altitude means something only when conAltitud is set, so it is not compared
        // otherwise.
        if (c.conAltitud) {
            EXPECT_NEAR(m.altitud, c.alt, 1e-12) << c.linea;
        }
    }
}

// Only 1 to 5 count. The field must be exactly one such digit: "12" is refused although it starts
// with a 1, and so is an empty field.
TEST_F(PrecisionState, OnlyTheQualitiesOfAMeasurementAreSamples)
{
    const struct {
        const char *calidad;
        bool cuenta;
    } casos[] = {
        {"0", false}, {"1", true}, {"2", true}, {"3", true}, {"4", true}, {"5", true},
        {"6", false}, {"7", false}, {"8", false}, {"9", false}, {"", false}, {"12", false}, {"A", false},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        std::string l = Gga("123519.00", "4807.0380", "N", "01131.0000", "E", c.calidad);
        EXPECT_EQ(NotaPrecision(l.c_str(), 0, DIA), c.cuenta) << c.calidad;
        ASSERT_EQ(NumMuestras(), c.cuenta ? 1 : 0) << c.calidad;
        if (c.cuenta) {
            // The sample keeps the quality as a number, so the digit's character is turned into
            // its value.
            EXPECT_EQ(MuestraN(0).calidad, c.calidad[0] - '0');
        }
    }
}

// The latitude of sample k of the ring test: k thousandths of a minute.
std::string LatitudN(int k)
{
    // The whole minutes come before the point and the thousandths after it, so each sample has its
    // own latitude and tells its place in the order: k = 3702 gives "0003.702". It works for k
    // below 60000.
    char t[24];
    std::snprintf(t, sizeof t, "00%02d.%03d", k / 1000, k % 1000);
    return t;
}

// The totals lie around the points where a ring goes wrong: one sample, one short of full, just
// full, one over, two full laps, and part of a third. With 7301 samples the oldest kept is 7301 -
// 3600 + 1 = 3702, so MuestraN(0) must be at 3.702 minutes and the middle one, number 1800, at
// 5.502.
TEST_F(PrecisionState, TheRingKeepsTheLast3600)
{
    for (int total : {1, 3599, 3600, 3601, 7200, 7301}) {
        ReiniciaPrecision();
        for (int k = 1; k <= total; k++)
            NotaPrecision(Gga("1", LatitudN(k), "N", "00000.0", "E", "1").c_str(), 0, DIA);
        int n = total < 3600 ? total : 3600;
        ASSERT_EQ(NumMuestras(), n) << total;
        EXPECT_STREQ(Lee().texto[PREC_MUESTRAS], std::to_string(n).c_str());
        // oldest first: samples total - n + 1 .. total
        EXPECT_NEAR(MuestraN(0).latitud, (total - n + 1) / 1000.0 / 60, 1e-12) << total;
        EXPECT_NEAR(MuestraN(n - 1).latitud, total / 1000.0 / 60, 1e-12) << total;
        EXPECT_NEAR(MuestraN(n / 2).latitud, (total - n + 1 + n / 2) / 1000.0 / 60, 1e-12) << total;
    }
}

// 3605 samples take the ring past its end before it is emptied, so the new survey also checks that
// nothing of the old starting point remains.
TEST_F(PrecisionState, EmptyingTheRingStartsANewSurvey)
{
    for (int k = 1; k <= 3605; k++)
        NotaPrecision(Gga("1", LatitudN(k), "N", "00000.0", "E", "1").c_str(), 0, DIA);
    NotaPrecision(ConSuma("GPGST,1,0.006,0.023,0.020,273.6,0.023,0.020,0.031").c_str(), 0, DIA);
    unsigned long antes = VersionMuestras();
    // Takes up the change left by the lines above; without this call the TRUE further down would
    // prove nothing about VaciaPrecision.
    PrecisionCambiada(0);
    VaciaPrecision();
    // The version must move on emptying too, so that whoever compares it with an older value sees
    // that the samples are others.
    EXPECT_NE(VersionMuestras(), antes);
    EXPECT_TRUE(PrecisionCambiada(0));
    EXPECT_EQ(NumMuestras(), 0);
    LecturasPrecision l = Lee();
    EXPECT_STREQ(l.texto[PREC_MUESTRAS], "0");
    // The statistics have to go as well: no box after the count may keep a figure of the old
    // survey.
    for (int i = PREC_MUESTRAS + 1; i < NUM_CAJAS_PRECISION; i++)
        EXPECT_STREQ(l.texto[i], "-") << i;
    EXPECT_EQ(EstadisticaPrecision().n, 0);
    NotaPrecision(Gga("1", "4807.0", "N", "01131.0", "E", "4").c_str(), 0, DIA);
    ASSERT_EQ(NumMuestras(), 1);
    // Index 0 must be the new sample, wherever the ring had got to before.
    EXPECT_NEAR(MuestraN(0).latitud, 48 + 7.0 / 60, 1e-12);
    EXPECT_STREQ(Lee().texto[PREC_MUESTRAS], "1");
    EXPECT_STREQ(Lee().texto[PREC_GST], "0.02 / 0.02 / 0.03 m");   // the GST is the receiver's, kept
}

// Neither a GST on its own nor a GGA of quality 0 makes a survey. The estimate is known here, but
// it is not shown while there are no samples.
TEST_F(PrecisionState, NoSampleShowsZeroAndDashes)
{
    NotaPrecision(ConSuma("GPGST,1,0.006,0.023,0.020,273.6,0.023,0.020,0.031").c_str(), 0, DIA);
    NotaPrecision(Gga("123519.00", "4807.0", "N", "01131.0", "E", "0").c_str(), 0, DIA);
    LecturasPrecision l = Lee();
    EXPECT_STREQ(l.texto[PREC_MUESTRAS], "0");
    for (int i = PREC_MUESTRAS + 1; i < NUM_CAJAS_PRECISION; i++)
        EXPECT_STREQ(l.texto[i], "-") << i;
}

// A plain average of 179 59.99 E and 179 59.99 W would be 0, on the other side of the world; the
// mean must lie on the antimeridian, with the first sample 0.01 minute, about 18.5 m, to its west.
// The sign of that offset is checked too, so a wrap in the wrong direction does not pass.
TEST_F(PrecisionState, TheMeanAndItsTexts)
{
    const struct {
        const char *nombre;
        std::vector<std::string> lineas;
        const char *lat, *lon;   // LAT MEDIA and LON MEDIA
        double este0;            // the first sample's east offset, metres
    } casos[] = {
        {"one sample", {Gga("1", "4807.0380", "N", "01131.0000", "E", "1")}, "48 07.03800'N",
         "011 31.00000'E", 0},
        // 0.01 minute either side of the antimeridian: the mean on it, not at 0
        {"across the antimeridian",
         {Gga("1", "0000.0", "N", "17959.99", "E", "1"), Gga("1", "0000.0", "N", "17959.99", "W", "1")},
         "00 00.00000'N", "180 00.00000'E", -0.01 / 60 * METROS_GRADO},
        // -0.01, +0.03 and +0.02 minute from it: the mean 0.013333 minute east of it
        {"across it, the mean east of it",
         {Gga("1", "0000.0", "N", "17959.99", "E", "1"), Gga("1", "0000.0", "N", "17959.97", "W", "1"),
          Gga("1", "0000.0", "N", "17959.98", "W", "1")},
         "00 00.00000'N", "179 59.98667'W", -(0.07 / 3) / 60 * METROS_GRADO},
        {"across the prime meridian and the equator",
         {Gga("1", "0000.01", "S", "00000.01", "E", "1"), Gga("1", "0000.03", "N", "00000.03", "W", "1")},
         "00 00.01000'N", "000 00.01000'W", 0.02 / 60 * METROS_GRADO},
        {"south and west", {Gga("1", "3330.0", "S", "07030.0", "W", "1")}, "33 30.00000'S",
         "070 30.00000'W", 0},
        // rounded to 0.00001 minute, half away from zero, carried into the degrees
        {"rounded down", {Gga("1", "4807.0380049", "N", "01131.0000049", "W", "1")}, "48 07.03800'N",
         "011 31.00000'W", 0},
        {"rounded up", {Gga("1", "4807.0380051", "N", "01131.0000051", "W", "1")}, "48 07.03801'N",
         "011 31.00001'W", 0},
        {"carried", {Gga("1", "4859.999996", "S", "17959.999996", "E", "1")}, "49 00.00000'S",
         "180 00.00000'E", 0},
        // what rounds to nought or to the antimeridian is north and east
        {"nought", {Gga("1", "0000.0000001", "S", "00000.0000001", "W", "1")}, "00 00.00000'N",
         "000 00.00000'E", 0},
        {"the antimeridian from the west", {Gga("1", "0000.0", "N", "17959.9999999", "W", "1")},
         "00 00.00000'N", "180 00.00000'E", 0},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        Alimenta(c.lineas);
        LecturasPrecision l = Lee();
        EXPECT_STREQ(l.texto[PREC_LATITUD], c.lat) << c.nombre;
        EXPECT_STREQ(l.texto[PREC_LONGITUD], c.lon) << c.nombre;
        // Called before DesvioN is read, for its effect; the result is not needed here.
        EstadisticaPrecision();
        EXPECT_NEAR(DesvioN(0).este, c.este0, 1e-6) << c.nombre;
    }
}

// Sorts the distances to the mean and takes for each CEP the one at index ceil(p n) - 1, so it is
// always the distance of a real sample and never interpolated. 2DRMS is twice the root of the mean
// square distance.
TEST_F(PrecisionState, CepAnd2drmsOfSetsWorkedOutByHand)
{
    // Metres north and east of (0, 0).
    struct Punto {
        double norte, este;
    };
    const struct {
        const char *nombre;
        // The points of each set add up to zero both ways, so their mean is (0, 0) and each
        // deviation is the point itself. A new set has to keep this, or the expected figures are
        // wrong. In the last one the two at east -6 balance the one at 12.
        std::vector<Punto> puntos;   // about their mean (0, 0); the last one last
        double cep50, cep95, drms2, ultimo;
    } casos[] = {
        {"one", {{0, 0}}, 0, 0, 0, 0},
        // distances 1 1 3 3: CEP50 at index ceil(2) - 1 = 1, CEP95 at ceil(3.8) - 1 = 3;
        // 2DRMS = 2 sqrt(20 / 4)
        {"four on a line", {{-3, 0}, {-1, 0}, {1, 0}, {3, 0}}, 1, 3, 2 * std::sqrt(5.0), 3},
        // distances 0 1 1 2 2 3 3: indices ceil(3.5) - 1 = 3 and ceil(6.65) - 1 = 6; 2DRMS = 2 sqrt(28 / 7)
        {"seven", {{0, 0}, {0, 1}, {0, -1}, {2, 0}, {-2, 0}, {0, -3}, {0, 3}}, 2, 3, 4, 3},
        // distances 0, 1 1 .. 8 8, 10 10 12: indices ceil(10) - 1 = 9 and ceil(19) - 1 = 18;
        // 2DRMS = 2 sqrt((2 (1 + 4 + .. + 64) + 100 + 100 + 144) / 20)
        {"twenty",
         {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {3, 0}, {-3, 0}, {4, 0}, {-4, 0}, {5, 0}, {-5, 0},
          {6, 0}, {-6, 0}, {7, 0}, {-7, 0}, {8, 0}, {-8, 0}, {8, -6}, {-8, -6}, {0, 12}},
         5, 10, 2 * std::sqrt(752.0 / 20), 12},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        for (const Punto &p : c.puntos)
            NotaPrecision(GgaMetros(p.norte, p.este).c_str(), 0, DIA);
        const Estadistica &e = EstadisticaPrecision();
        ASSERT_EQ(e.n, int(c.puntos.size())) << c.nombre;
        EXPECT_NEAR(e.cep50, c.cep50, 1e-5) << c.nombre;
        EXPECT_NEAR(e.cep95, c.cep95, 1e-5) << c.nombre;
        EXPECT_NEAR(e.drms2, c.drms2, 1e-5) << c.nombre;
        EXPECT_NEAR(e.ultimo, c.ultimo, 1e-5) << c.nombre;
        // The deviations come in the order in which the samples arrived, not sorted by distance,
        // although the CEPs need the distances in order.
        for (size_t i = 0; i < c.puntos.size(); i++) {
            EXPECT_NEAR(DesvioN(int(i)).norte, c.puntos[i].norte, 1e-5) << c.nombre << " " << i;
            EXPECT_NEAR(DesvioN(int(i)).este, c.puntos[i].este, 1e-5) << c.nombre << " " << i;
        }
        LecturasPrecision l = Lee();
        char texto[32];
        // The boxes round to hundredths: for the set of twenty, 2 sqrt(37.6) = 12.2638 is shown as
        // "12.26 m".
        std::snprintf(texto, sizeof texto, "%.2f m", c.cep95);
        EXPECT_STREQ(l.texto[PREC_CEP95], texto) << c.nombre;
        std::snprintf(texto, sizeof texto, "%.2f m", c.drms2);
        EXPECT_STREQ(l.texto[PREC_2DRMS], texto) << c.nombre;
    }
}

// The set of seven again, this time for its texts. The last sample is 3 m from the mean, and so is
// the furthest, which makes the scale 5 m, the first step that is not below 3.
TEST_F(PrecisionState, TheCepsTextsAndTheLastDistance)
{
    Alimenta({GgaMetros(0, 0), GgaMetros(0, 1), GgaMetros(0, -1), GgaMetros(2, 0), GgaMetros(-2, 0),
              GgaMetros(0, -3), GgaMetros(0, 3)});
    LecturasPrecision l = Lee();
    EXPECT_STREQ(l.texto[PREC_CEP50], "2.00 m");
    EXPECT_STREQ(l.texto[PREC_CEP95], "3.00 m");
    EXPECT_STREQ(l.texto[PREC_2DRMS], "4.00 m");
    EXPECT_STREQ(l.texto[PREC_ULTIMO], "3.00 m");
    EXPECT_STREQ(l.texto[PREC_ESCALA], "5 m");
}

// Samples without an altitude are left out, not taken as 0: 10, 12 and 14 have mean 12 and squares
// 4 + 0 + 4, divided by the 3 values present, which gives 1.63. Dividing by 2 would give 2.00. A
// single altitude has a mean but no deviation to show.
TEST_F(PrecisionState, AltitudeMeanAndPopulationDeviation)
{
    const struct {
        std::vector<std::string> altitudes;   // "" for a sample without one
        const char *media, *sigma;
    } casos[] = {
        {{""}, "-", "-"},
        {{"545.4"}, "545.4 m", "-"},
        {{"10", "", "12", "14"}, "12.0 m", "1.63 m"},   // sqrt(8 / 3)
        {{"-5", "5"}, "0.0 m", "5.00 m"},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        for (const std::string &a : c.altitudes)
            NotaPrecision(GgaMetros(0, 0, 1, a).c_str(), 0, DIA);
        LecturasPrecision l = Lee();
        EXPECT_STREQ(l.texto[PREC_ALTITUD], c.media) << c.altitudes.size();
        EXPECT_STREQ(l.texto[PREC_SIGMA_ALT], c.sigma) << c.altitudes.size();
    }
}

// The scale is the smallest step of 0.1, 0.2, 0.5, 1 and so on that is not below the distance, so
// a distance equal to a step keeps that step and one just over it takes the next. Beyond 10000
// there is no further step and it stays there. The values are compared exactly, without a
// tolerance.
TEST_F(PrecisionState, TheScaleRuleAtItsEdges)
{
    const struct {
        double distancia, escala;
    } casos[] = {
        {0, 0.1}, {0.1, 0.1}, {0.10001, 0.2}, {0.2, 0.2}, {0.21, 0.5}, {0.5, 0.5}, {0.51, 1},
        {1, 1}, {1.5, 2}, {4.99, 5}, {5.01, 10}, {999.9, 1000}, {1000, 1000}, {1000.01, 2000},
        {5000, 5000}, {9999, 10000}, {10000, 10000}, {10000.5, 10000}, {1e9, 10000},
    };
    for (const auto &c : casos)
        EXPECT_EQ(EscalaPara(c.distancia), c.escala) << c.distancia;
}

// Two samples at equal distances on either side have their mean at 0, so both lie exactly the
// given distance from it: 0.11 m needs the 0.2 m scale, and 15000 m is beyond the largest and
// stays at 10000 m.
TEST_F(PrecisionState, TheScaleOfTheSamples)
{
    const struct {
        double norte;   // two samples at +norte and -norte
        const char *escala;
    } casos[] = {
        {0, "0.1 m"}, {0.09, "0.1 m"}, {0.11, "0.2 m"}, {0.9, "1 m"}, {1.1, "2 m"},
        {4900, "5000 m"}, {9000, "10000 m"}, {15000, "10000 m"},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        Alimenta({GgaMetros(c.norte, 0), GgaMetros(-c.norte, 0)});
        EXPECT_STREQ(Lee().texto[PREC_ESCALA], c.escala) << c.norte;
    }
}

// The box shows the last three fields of the GST, rounded to hundredths. A field that is empty,
// negative, written with an exponent or too large becomes a dash on its own, without affecting the
// others; a line that lacks a field or fails its sum is ignored whole, and the estimate before it
// stays.
TEST_F(PrecisionState, TheLastGstWithinTenSeconds)
{
    const std::string GST = ConSuma("GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031");
    const struct {
        const char *nombre;
        std::vector<std::string> gst;   // at tick 1000, in order
        bool todos;
        // The GST arrives at tick 1000, so 10999 is 9999 ms later and still shows it, while at
        // 11000 it has reached ten seconds and is gone.
        uint32_t ahora;
        const char *texto;
    } casos[] = {
        {"fresh", {GST}, false, 1000, "0.02 / 0.02 / 0.03 m"},
        {"just fresh", {GST}, false, 10999, "0.02 / 0.02 / 0.03 m"},
        {"aged out", {GST}, false, 11000, "-"},
        {"none", {}, false, 1000, "-"},
        {"an empty and a negative field",
         {ConSuma("GPGST,172814.0,0.006,0.023,0.020,273.6,,-0.5,12.346")}, false, 1000, "- / - / 12.35 m"},
        {"no estimate", {ConSuma("GPGST,172814.0,0.006,0.023,0.020,273.6,1e3,1000000,999999.99")}, false,
         1000, "- / - / 999999.99 m"},
        {"the last one", {GST, ConSuma("GPGST,172815.0,0.006,0.023,0.020,273.6,1,2,3")}, false, 1000,
         "1.00 / 2.00 / 3.00 m"},
        {"a short one is none", {GST, ConSuma("GPGST,172815.0,0.006,0.023,0.020,273.6,1,2")}, false,
         1000, "0.02 / 0.02 / 0.03 m"},
        {"a bad checksum", {GST, GST.substr(0, GST.size() - 2) + "00"}, false, 1000,
         "0.02 / 0.02 / 0.03 m"},
        {"another talker", {ConSuma("GNGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031")}, false,
         1000, "-"},
        {"another talker, every talker read",
         {ConSuma("GNGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031")}, true, 1000,
         "0.02 / 0.02 / 0.03 m"},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        ajustes.todosEmisores = c.todos;
        // One sample is needed first, as the box shows a dash while there is none, whatever the
        // GST says.
        NotaPrecision(GgaMetros(0, 0).c_str(), 0, DIA);
        for (const std::string &g : c.gst)
            NotaPrecision(g.c_str(), 1000, DIA);
        EXPECT_STREQ(Lee(c.ahora).texto[PREC_GST], c.texto) << c.nombre;
    }
}

// The age has to be an unsigned difference of ticks, which stays right when the counter starts
// again from 0. From 0xFFFFF000 to 0x100 there are 0x1100 = 4352 ms, still fresh, and to 0x2000
// there are 0x3000 = 12288 ms, too old. Comparing the ticks directly would go wrong here.
TEST_F(PrecisionState, TheGstAgesAcrossTheTickCounterWrap)
{
    NotaPrecision(GgaMetros(0, 0).c_str(), 0, DIA);
    const std::string GST = ConSuma("GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031");
    NotaPrecision(GST.c_str(), 0xFFFFF000u, DIA);
    EXPECT_STREQ(Lee(0x00000100u).texto[PREC_GST], "0.02 / 0.02 / 0.03 m");
    EXPECT_STREQ(Lee(0x00002000u).texto[PREC_GST], "-");
}

// Asking also takes the change: the first call says yes and the next no, until something else
// happens. The caller therefore has to act on a yes, since it will not be repeated.
TEST_F(PrecisionState, AChangeIsToldOnceAndSoIsTheGstAgeingOut)
{
    NotaPrecision(GgaMetros(0, 0).c_str(), 0, DIA);
    EXPECT_TRUE(PrecisionCambiada(0));
    EXPECT_FALSE(PrecisionCambiada(0));
    // a line that is no sample changes nothing
    EXPECT_FALSE(NotaPrecision(Gga("1", "4807.0", "N", "01131.0", "E", "0").c_str(), 500, DIA));
    EXPECT_FALSE(PrecisionCambiada(500));
    NotaPrecision(ConSuma("GPGST,1,0.006,0.023,0.020,273.6,0.023,0.020,0.031").c_str(), 1000, DIA);
    EXPECT_TRUE(PrecisionCambiada(1000));
    // Time alone is no change while the GST is still within its ten seconds.
    EXPECT_FALSE(PrecisionCambiada(5000));
    // No line has come in since, but the text of the box is now another, so a caller that paints
    // only on a change would leave the old estimate on the page without this.
    EXPECT_TRUE(PrecisionCambiada(11000));   // the GST went
    EXPECT_FALSE(PrecisionCambiada(12000));
}

// The offset is the system's time of day less the sample's, brought into the range from -43200 up
// to but not including 43200. Just after midnight 0.30 - 86399.50 = -86399.20, and a day added
// gives +0.80. Both cases of exactly half a day therefore show -43200.00.
TEST_F(PrecisionState, TheClockOffsetWrapsIntoHalfADayEitherWay)
{
    const struct {
        const char *hora;   // the sample's time of day
        double utc;         // the system's clock at its turn
        const char *texto;
    } casos[] = {
        {"080000.00", DIA + 8 * 3600 + 0.25, "+0.25 s"},
        {"080000", DIA + 8 * 3600 - 1.5, "-1.50 s"},
        {"235959.50", DIA + 86400 + 0.30, "+0.80 s"},   // the system already past midnight
        {"000000.20", DIA + 86400 - 0.10, "-0.30 s"},   // the receiver already past it
        {"120000.00", DIA, "-43200.00 s"},              // -12 h is within
        {"000000.00", DIA + 43200, "-43200.00 s"},      // +12 h is not
        {"115959.00", DIA, "-43199.00 s"},
        {"120001.00", DIA, "+43199.00 s"},
        {"235960.00", DIA + 86400, "+0.00 s"},          // a leap second
        {"", DIA, "-"},
        {"246000.00", DIA, "-"},
        {"236000.00", DIA, "-"},
        {"12:00:00", DIA, "-"},
        {"1200", DIA, "-"},
    };
    for (const auto &c : casos) {
        ReiniciaPrecision();
        NotaPrecision(Gga(c.hora, "4807.0", "N", "01131.0", "E", "1").c_str(), 0, c.utc);
        // A time that cannot be read costs only the clock's figure; the position is still a
        // sample.
        ASSERT_EQ(NumMuestras(), 1) << c.hora;
        EXPECT_STREQ(Lee().texto[PREC_RELOJ], c.texto) << c.hora;
    }
}

// The offset goes with the last sample alone. The line of quality 0, with the clock 8 s off, must
// not touch it, while a sample without a time clears it instead of leaving the older figure as if
// it were current.
TEST_F(PrecisionState, TheClockIsTheLastSamples)
{
    NotaPrecision(Gga("080000.00", "4807.0", "N", "01131.0", "E", "1").c_str(), 0, DIA + 8 * 3600 + 1);
    // no sample: the clock stays
    NotaPrecision(Gga("080001.00", "4807.0", "N", "01131.0", "E", "0").c_str(), 0, DIA + 8 * 3600 + 9);
    EXPECT_STREQ(Lee().texto[PREC_RELOJ], "+1.00 s");
    NotaPrecision(Gga("", "4807.0", "N", "01131.0", "E", "1").c_str(), 0, DIA + 8 * 3600 + 9);
    EXPECT_STREQ(Lee().texto[PREC_RELOJ], "-");
}

// The lines read from a real port, with the system's clock of the turn.
class PrecisionFromThePort : public LineasDeUnPty {
protected:
    // The port of the base fixture is set up first and the survey emptied after it; TearDown goes
    // in the opposite order, so the survey is emptied while the base is still in place.
    void SetUp() override
    {
        LineasDeUnPty::SetUp();
        ReiniciaPrecision();
    }
    void TearDown() override
    {
        ReiniciaPrecision();
        LineasDeUnPty::TearDown();
    }
};

// The system's UTC time of day now, as a GGA's field 1.
std::string HoraAhora()
{
    timespec t = {};
    clock_gettime(CLOCK_REALTIME, &t);
    // Days since 1970 count 86400 seconds each, so the remainder is the time of day: 45296 is 12
    // hours, 34 minutes and 56 seconds, written 123456.
    long s = static_cast<long>(t.tv_sec % 86400);
    char hora[32];
    // The hundredths are cut, not rounded, so the time written is never ahead of the clock it was
    // read from; the test below counts on this when it expects an offset of at least 0.
    std::snprintf(hora, sizeof hora, "%02ld%02ld%02ld.%02ld", s / 3600, s / 60 % 60, s % 60,
                  t.tv_nsec / 10000000);
    return hora;
}

// The same state as in the tests above, now reached through LeePuerto, to check that the lines
// read are handed on with the system's own clock instead of one given by the test.
TEST_F(PrecisionFromThePort, EveryLineReadReachesItWithTheTurnsSystemClock)
{
    DescartaPendientes();
    // Read before anything is written to the port, so the clock of the turn that reads the line
    // can only be later and the offset comes out positive.
    std::string ahora = HoraAhora();
    // Only the first line has quality 4, the other two have 1, so the sample found can be told
    // apart from the ones that should be refused. The GN line has a valid sum and can be refused
    // only for its talker.
    pty.Escribe(Gga(ahora, "4807.0380", "N", "01131.0000", "E", "4") + "\r\n" +
                ConSuma("GNGGA," + ahora + ",4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n" +
                "$GPGGA," + ahora + ",4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,*00\r\n");
    Espera();
    LeePuerto();
    // a GP sample; neither the GN one (GP read alone) nor the bad checksum
    ASSERT_EQ(NumMuestras(), 1);
    EXPECT_EQ(MuestraN(0).calidad, 4);
    // the clock of the turn less the sample's time: the time it took to get here
    LecturasPrecision l = Lee();
    // strtod takes the leading sign and stops at the " s" after the number.
    double reloj = std::strtod(l.texto[PREC_RELOJ], nullptr);
    EXPECT_GE(reloj, 0.0) << l.texto[PREC_RELOJ];
    // Writing, waiting and reading should take far less than a second; a clock taken from anywhere
    // else would be well outside this range.
    EXPECT_LT(reloj, 1.0) << l.texto[PREC_RELOJ];
}

}  // namespace
