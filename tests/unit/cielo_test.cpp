// SPDX-License-Identifier: MIT
// The satellites' state: tables of sentences and what the page then shows,
// its slots (system, number, elevation, azimuth, SNR, used) and readouts.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/cielo.h"
#include "fuentes/puerto.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"
#include "receptor/velocidad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// "$body*hh" with its checksum.
std::string S(const std::string &body)
{
    return ConSuma(body);
}

// The sentence with its checksum spoilt.
std::string Mala(std::string s)
{
    // The last hex digit becomes '0', or '1' when it was '0' already, so it differs from the right
    // one: "*4F" turns into "*40". The sentence keeps its length and its fields, and only the
    // checksum can make it be refused. The text must end in that digit, with no line end behind
    // it.
    s.back() = s.back() == '0' ? '1' : '0';
    return s;
}

// `cuando` is the tick in milliseconds at which the sentence counts as received; the ageing rows
// of the slot table depend on it.
struct Linea {
    std::string texto;
    Uint32 cuando;
};

// Hands the lines on from a fresh state, each at its tick (0 when not given).
void Alimenta(const std::vector<Linea> &lineas)
{
    // The sky's state outlives a call, so each table row has to begin by emptying it, or the
    // satellites of the row before would show in this one.
    ReiniciaCielo();
    for (const Linea &l : lineas)
        NotaCielo(l.texto.c_str(), l.cuando);
}

std::string Texto(const Satelite &s)
{
    // Indexed by the satellite's system, so the names must stand in the order of the SIS_
    // constants. A system added in between needs its name here at the same place.
    static const char *const SIS[] = {"GPS", "SBAS", "GLONASS", "Galileo", "BeiDou",
                                      "QZSS", "NavIC", "otro"};
    char t[80];
    // A value the receiver did not send prints as -1: the satellite sent as "10,,,20" reads "GPS
    // 10 e-1 a-1 snr20".
    std::snprintf(t, sizeof t, "%s %d e%d a%d snr%d%s", SIS[s.sistema], s.numero, s.elevacion,
                  s.azimut, s.snr, s.usado ? " usado" : "");
    return t;
}

// The slots at `ahora`, one text per satellite.
std::vector<std::string> Huecos(Uint32 ahora)
{
    // The texts keep the order of the slots, so comparing the vectors checks the order on the page
    // as well as the values.
    Satelite h[CIELO_HUECOS];
    int n = SatelitesCielo(ahora, h);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back(Texto(h[i]));
    return v;
}

// GSV body of talker `t`, message `cual` of `total`, with the satellites
// "n,e,a,s" given and an optional signal ID.
std::string Gsv(const std::string &t, int total, int cual, int vistos,
                const std::vector<std::string> &sats, const std::string &senal = "")
{
    // `vistos` is given apart from `sats`, as one message of a longer group announces more
    // satellites than it carries. gp3 below says 9 and lists 4.
    std::string b = t + "GSV," + std::to_string(total) + "," + std::to_string(cual) + "," +
                    std::to_string(vistos);
    for (const std::string &s : sats)
        b += "," + s;
    // An empty `senal` adds no field at all. A signal field that is sent but empty can't be made
    // with this helper, so the row that needs one writes its sentence out.
    if (!senal.empty())
        b += "," + senal;
    return S(b);
}

// A whole group in one message, the usual starting state of the rows below. Satellite 10 has an
// SNR but no elevation or azimuth, which keeps the reading of empty fields under test in every row
// that shows it.
const std::string GRUPO_A = Gsv("GP", 1, 1, 2, {"05,40,090,35", "10,,,20"});

// The GSV groups of one talker showing the satellites "n,e,a,s" given.
void Grupo(std::vector<Linea> &lineas, const std::string &t, const std::vector<std::string> &sats)
{
    // Rounds up to whole messages of four satellites: 20 give 5 messages, 10 give 3 and 6 give 2.
    // An empty list gives 0 and adds no sentence.
    int total = (int(sats.size()) + 3) / 4;
    for (int m = 0; m < total; m++) {
        auto desde = sats.begin() + 4 * m;
        // The last message takes what is left: 10 satellites go out as 4, 4 and 2. Without the
        // minimum the range would run past the end of `sats`.
        std::vector<std::string> parte(desde, desde + std::min(4, int(sats.size()) - 4 * m));
        lineas.push_back({Gsv(t, total, m + 1, int(sats.size()), parte), 0});
    }
}

// 36 satellites in view: 20 GPS, the last 6 without an SNR; 10 GLONASS
// (65..74) without; 6 BeiDou with. Bars for 32 of them keep the 20 with an
// SNR, then the first 12 without.
std::vector<Linea> TreintaYSeis()
{
    std::vector<std::string> gps, glonass, beidou;
    // The comma is written whether or not a number follows, so satellites 15 to 20 send an empty
    // SNR field rather than one field fewer.
    for (int i = 1; i <= 20; i++)
        gps.push_back(std::to_string(i) + ",10,100," + (i <= 14 ? "25" : ""));
    for (int i = 65; i <= 74; i++)
        glonass.push_back(std::to_string(i) + ",20,200,");
    for (int i = 1; i <= 6; i++)
        beidou.push_back(std::to_string(i) + ",30,300,3" + std::to_string(i));
    std::vector<Linea> lineas;
    Grupo(lineas, "GP", gps);
    Grupo(lineas, "GL", glonass);
    Grupo(lineas, "GB", beidou);
    return lineas;
}

// One row: the sentences in order of arrival, the tick at which the slots are read, and the
// satellites expected then, in the order of the slots.
struct CasoHuecos {
    const char *nombre;
    std::vector<Linea> lineas;
    Uint32 ahora;
    std::vector<std::string> huecos;
};

TEST(SkyState, GsvGroupsGsaAndAgeingMakeTheSlots)
{
    // Two groups of the same 12 satellites, one for signal 1 and one for signal 6, the signal
    // being the last field. Each satellite must show once with its stronger SNR: number 27 has 31
    // and 29 and shows 31, while 24 has none in either and shows -1.
    const std::vector<std::string> f9p = {
        S("GPGSV,3,1,12,05,06,110,19,10,24,284,34,13,37,124,29,15,63,083,11,1"),
        S("GPGSV,3,2,12,16,11,248,10,20,52,273,34,21,79,231,30,24,07,045,,1"),
        S("GPGSV,3,3,12,26,04,276,,27,15,218,31,29,24,004,13,30,00,159,,1"),
        S("GPGSV,3,1,12,05,06,110,,10,24,284,,13,37,124,,15,63,083,,6"),
        S("GPGSV,3,2,12,16,11,248,,20,52,273,,21,79,231,,24,07,045,,6"),
        S("GPGSV,3,3,12,26,04,276,,27,15,218,29,29,24,004,,30,00,159,,6"),
    };
    std::vector<Linea> f9pLineas;
    for (const std::string &l : f9p)
        f9pLineas.push_back({l, 0});
    std::vector<Linea> cinco;   // 5 messages, 18 satellites
    for (int m = 1; m <= 5; m++) {
        std::vector<std::string> sats;
        // The second condition stops at 18 satellites: the fifth message has room for 17 to 20 and
        // carries only 17 and 18.
        for (int k = 0; k < 4 && (m - 1) * 4 + k < 18; k++)
            sats.push_back(std::to_string((m - 1) * 4 + k + 1) + ",10,100,25");
        cinco.push_back({Gsv("GP", 5, m, 18, sats), 0});
    }
    // GLONASS 65 to 84 arrive before GPS 1 to 20, so the expected order can only come from sorting
    // by system, not from the order of arrival.
    std::vector<Linea> cuarenta;   // 20 GLONASS sent first, then 20 GPS
    for (std::string t : {"GL", "GP"})
        for (int m = 1; m <= 5; m++) {
            std::vector<std::string> sats;
            for (int k = 0; k < 4; k++)
                sats.push_back(std::to_string((t == "GL" ? 64 : 0) + (m - 1) * 4 + k + 1) +
                               ",10,100,25");
            cuarenta.push_back({Gsv(t, 5, m, 20, sats), 0});
        }
    std::vector<std::string> gps18, primeros32;
    for (int i = 1; i <= 18; i++)
        gps18.push_back("GPS " + std::to_string(i) + " e10 a100 snr25");
    for (int i = 1; i <= 20; i++)
        primeros32.push_back("GPS " + std::to_string(i) + " e10 a100 snr25");
    // After the 20 GPS there is room for 12 more, 65 to 76. All 40 have an SNR, so the cut falls
    // plainly at the end of the order and 77 to 84 are left out.
    for (int i = 65; i <= 76; i++)
        primeros32.push_back("GLONASS " + std::to_string(i) + " e10 a100 snr25");
    const std::vector<Linea> masDe32 = TreintaYSeis();
    std::vector<std::string> barrasMasDe32;
    for (int i = 1; i <= 20; i++)
        barrasMasDe32.push_back("GPS " + std::to_string(i) + " e10 a100 snr" + (i <= 14 ? "25" : "-1"));
    // Four of the 36 must go. Sixteen have no SNR, GPS 15 to 20 and GLONASS 65 to 74, and the last
    // four of those in order are GLONASS 71 to 74. The BeiDou ones come later in the order but
    // stay, as they have an SNR.
    for (int i = 65; i <= 70; i++)
        barrasMasDe32.push_back("GLONASS " + std::to_string(i) + " e20 a200 snr-1");
    for (int i = 1; i <= 6; i++)
        barrasMasDe32.push_back("BeiDou " + std::to_string(i) + " e30 a300 snr3" + std::to_string(i));
    // The three messages carry 4, 4 and 1 satellites, numbered 1 to 4, 6 to 9 and 11. They skip 5
    // and 10, the numbers of GRUPO_A, so a group wrongly taken in part would show as satellites
    // that are not in soloA.
    const std::string gp3 = Gsv("GP", 3, 1, 9, {"01,10,010,30", "02,20,020,31", "03,30,030,32",
                                                "04,40,040,33"});
    const std::string gp3b = Gsv("GP", 3, 2, 9, {"06,10,010,30", "07,20,020,31", "08,30,030,32",
                                                 "09,40,040,33"});
    const std::string gp3c = Gsv("GP", 3, 3, 9, {"11,10,010,30"});
    const std::vector<std::string> soloA = {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20"};

    // Most rows start from GRUPO_A and expect soloA when the later sentences must not count. In
    // the row of systems by talker, the number decides for GP and GN: 33 and 130 are SBAS, 66 and
    // 70 GLONASS, 195 QZSS and 99 "otro", while GL keeps its 1 as GLONASS. The result is sorted by
    // system and then by number, so QZSS 2, 3 and 195 stand together though three talkers sent
    // them. Values out of range, such as an elevation of 95, read as not sent.
    const CasoHuecos casos[] = {
        {"one message", {{GRUPO_A, 0}}, 0, soloA},
        {"nothing before a group ends", {{gp3, 0}, {gp3b, 0}}, 0, {}},
        {"an unfinished group changes nothing", {{GRUPO_A, 0}, {gp3, 0}, {gp3b, 0}}, 0, soloA},
        {"a group with a message missing changes nothing",
         {{GRUPO_A, 0}, {gp3, 0}, {gp3c, 0}}, 0, soloA},
        {"a message with a bad checksum breaks its group",
         {{GRUPO_A, 0}, {gp3, 0}, {Mala(gp3b), 0}, {gp3c, 0}},
         0, soloA},
        {"a spoilt last message", {{GRUPO_A, 0}, {gp3, 0}, {gp3b, 0}, {Mala(gp3c), 0}}, 0, soloA},
        {"messages out of order", {{GRUPO_A, 0}, {gp3b, 0}, {gp3, 0}, {gp3c, 0}}, 0, soloA},
        {"a whole group replaces the talker's satellites",
         {{GRUPO_A, 0}, {gp3, 0}, {gp3b, 0}, {gp3c, 0}}, 0,
         {"GPS 1 e10 a10 snr30", "GPS 2 e20 a20 snr31", "GPS 3 e30 a30 snr32",
          "GPS 4 e40 a40 snr33", "GPS 6 e10 a10 snr30", "GPS 7 e20 a20 snr31",
          "GPS 8 e30 a30 snr32", "GPS 9 e40 a40 snr33", "GPS 11 e10 a10 snr30"}},
        {"signal IDs: one satellite per number, its strongest SNR", f9pLineas, 0,
         {"GPS 5 e6 a110 snr19", "GPS 10 e24 a284 snr34", "GPS 13 e37 a124 snr29",
          "GPS 15 e63 a83 snr11", "GPS 16 e11 a248 snr10", "GPS 20 e52 a273 snr34",
          "GPS 21 e79 a231 snr30", "GPS 24 e7 a45 snr-1", "GPS 26 e4 a276 snr-1",
          "GPS 27 e15 a218 snr31", "GPS 29 e24 a4 snr13", "GPS 30 e0 a159 snr-1"}},
        {"a signal field sent empty is a signal of its own: it keeps signal 1's SNRs",
         {{S("GBGSV,1,1,01,21,41,301,35,1"), 0}, {S("GBGSV,1,1,01,21,41,301,,"), 0}}, 0,
         {"BeiDou 21 e41 a301 snr35"}},
        {"a group of one signal keeps the other signal's satellites",
         {{S("GPGSV,1,1,01,05,06,110,19,1"), 0}, {S("GPGSV,1,1,01,07,06,110,40,6"), 0},
          {S("GPGSV,1,1,01,09,50,120,22,1"), 0}},
         0, {"GPS 7 e6 a110 snr40", "GPS 9 e50 a120 snr22"}},
        {"another talker's group leaves this one's",
         {{GRUPO_A, 0}, {Gsv("GL", 1, 1, 1, {"70,10,200,30"}), 0}}, 0,
         {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20", "GLONASS 70 e10 a200 snr30"}},
        {"five messages, 18 satellites", cinco, 0, gps18},
        {"more than 32: the first 32 in order", cuarenta, 0, primeros32},
        {"more than 32: those without an SNR left out first, from the end",
         masDe32, 0, barrasMasDe32},
        {"systems by talker, and by number for GP and GN",
         {{Gsv("GP", 1, 1, 4, {"33,1,1,1", "130,1,1,1", "70,1,1,1", "195,1,1,1"}), 0},
          {Gsv("GN", 1, 1, 2, {"99,1,1,1", "66,1,1,1"}), 0},
          {Gsv("GA", 1, 1, 1, {"05,1,1,1"}), 0}, {Gsv("GB", 1, 1, 1, {"06,1,1,1"}), 0},
          {Gsv("BD", 1, 1, 1, {"07,1,1,1"}), 0}, {Gsv("GQ", 1, 1, 1, {"02,1,1,1"}), 0},
          {Gsv("QZ", 1, 1, 1, {"03,1,1,1"}), 0}, {Gsv("GI", 1, 1, 1, {"04,1,1,1"}), 0},
          {Gsv("GL", 1, 1, 1, {"01,1,1,1"}), 0}, {Gsv("PQ", 1, 1, 1, {"08,1,1,1"}), 0}},
         0,
         {"SBAS 33 e1 a1 snr1", "SBAS 130 e1 a1 snr1", "GLONASS 1 e1 a1 snr1",
          "GLONASS 66 e1 a1 snr1", "GLONASS 70 e1 a1 snr1", "Galileo 5 e1 a1 snr1",
          "BeiDou 6 e1 a1 snr1", "BeiDou 7 e1 a1 snr1", "QZSS 2 e1 a1 snr1",
          "QZSS 3 e1 a1 snr1", "QZSS 195 e1 a1 snr1", "NavIC 4 e1 a1 snr1",
          "otro 8 e1 a1 snr1", "otro 99 e1 a1 snr1"}},
        {"empty and padded fields, out-of-range values",
         {{S("GPGSV,1,1,03,07,,,,08,95,400,120,,,,,12,-5,010,31"), 0}}, 0,
         {"GPS 7 e-1 a-1 snr-1", "GPS 8 e-1 a-1 snr-1", "GPS 12 e-1 a10 snr31"}},
        {"an empty group empties the talker", {{GRUPO_A, 0}, {S("GPGSV,1,1,00,,,,,,,,,,,,,,,,"), 0}},
         0, {}},
        {"used: the numbers of a GP GSA",
         {{GRUPO_A, 0}, {S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1"), 0}}, 0,
         {"GPS 5 e40 a90 snr35 usado", "GPS 10 e-1 a-1 snr20"}},
        {"used: a system ID names Galileo, not GPS",
         {{Gsv("GA", 1, 1, 1, {"05,1,1,1"}), 0}, {GRUPO_A, 0},
          {S("GNGSA,A,3,05,,,,,,,,,,,,1.05,0.64,0.83,3"), 0}},
         0, {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20", "Galileo 5 e1 a1 snr1 usado"}},
        {"used: GN without a system ID, by number ranges",
         {{GRUPO_A, 0}, {Gsv("GL", 1, 1, 1, {"70,10,200,30"}), 0},
          {S("GNGSA,A,3,10,70,,,,,,,,,,,2.5,1.3,2.1"), 0}},
         0, {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20 usado", "GLONASS 70 e10 a200 snr30 usado"}},
        {"used: each system's latest GSA",
         {{GRUPO_A, 0}, {Gsv("GL", 1, 1, 1, {"70,10,200,30"}), 0},
          {S("GNGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1,1"), 0},
          {S("GNGSA,A,3,70,,,,,,,,,,,,2.5,1.3,2.1,2"), 0},
          {S("GNGSA,A,3,10,,,,,,,,,,,,2.5,1.3,2.1,1"), 0}},
         0, {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20 usado", "GLONASS 70 e10 a200 snr30 usado"}},
        {"a GSA of fix mode 1 uses nobody, whatever numbers it lists",
         {{GRUPO_A, 0}, {S("GPGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1"), 0},
          {S("GPGSA,A,1,05,,,,,,,,,,,,,,"), 0}},
         0, soloA},
        {"a GN GSA of fix mode 1 empties every list a GN GSA fills",
         {{GRUPO_A, 0}, {Gsv("GL", 1, 1, 1, {"70,10,200,30"}), 0},
          {S("GNGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1"), 0},
          {S("GNGSA,A,3,70,,,,,,,,,,,,2.5,1.3,2.1"), 0}, {S("GNGSA,A,1,,,,,,,,,,,,,,,"), 0}},
         0, {"GPS 5 e40 a90 snr35", "GPS 10 e-1 a-1 snr20", "GLONASS 70 e10 a200 snr30"}},
        {"a GSA of fix mode 1 with a system ID empties that system's list only",
         {{GRUPO_A, 0}, {Gsv("GL", 1, 1, 1, {"70,10,200,30"}), 0},
          {S("GNGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1,1"), 0},
          {S("GNGSA,A,3,70,,,,,,,,,,,,2.5,1.3,2.1,2"), 0}, {S("GNGSA,A,1,,,,,,,,,,,,,,,,2"), 0}},
         0, {"GPS 5 e40 a90 snr35 usado", "GPS 10 e-1 a-1 snr20", "GLONASS 70 e10 a200 snr30"}},
        {"a GSA with a bad checksum counts not",
         {{GRUPO_A, 0}, {Mala(S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1")), 0}}, 0, soloA},
        {"ageing: 9.999 s on, still there", {{GRUPO_A, 1000}, {S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1"), 1000}},
         10999, {"GPS 5 e40 a90 snr35 usado", "GPS 10 e-1 a-1 snr20"}},
        {"ageing: 10 s on, gone", {{GRUPO_A, 1000}}, 11000, {}},
        {"ageing: a GSA 10 s old counts no longer",
         {{S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1"), 1000}, {GRUPO_A, 5000}}, 11000, soloA},
        {"ageing across the tick counter's wrap", {{GRUPO_A, 0xFFFFF000u}}, 2000, soloA},
    };
    for (const CasoHuecos &c : casos) {
        Alimenta(c.lineas);
        // Satellites and used lists count for less than 10000 ms. Received at 1000, they are there
        // at 10999 and gone at 11000. In the wrap row 0xFFFFF000 lies 4096 ms before the counter
        // returns to 0, so at 2000 the age is 6096 ms and the satellites stay; a signed or widened
        // subtraction would break this.
        EXPECT_EQ(Huecos(c.ahora), c.huecos) << c.nombre;
    }
}

// These rows have no ticks: the sentences arrive at 0 and are read at 0, so nothing ages. A
// readout without a value is "-".
struct CasoLecturas {
    const char *nombre;
    std::vector<std::string> lineas;
    // fijo, calidad, satelites, hdop, pdop, vdop, fecha, velocidad, rumbo
    std::vector<std::string> lecturas;
};

TEST(SkyState, ReadoutsFromGsaGgaAndRmc)
{
    const std::string gga = S("GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
    const std::string rmc = S("GPRMC,123519.00,A,4807.0380,N,01131.0000,E,10.0,271.54,230394,,");
    // Speed comes in knots and shows in km/h: 10.0 times 1.852 is 18.52, shown as 18.5. Course is
    // rounded to one decimal, so 359.99 shows as 360.0, though 360.5 sent is refused. Satellites
    // read "used de in view": a GGA alone gives "8 de 0", since only GSV sentences say what is in
    // view, and a GSA then replaces both its count and its HDOP. Two-digit years from 80 on belong
    // to the 1900s and the others to the 2000s.
    const CasoLecturas casos[] = {
        {"nothing yet", {}, {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"GGA only: used and HDOP from it", {gga},
         {"-", "GPS", "8 de 0", "0.9", "-", "-", "-", "-", "-"}},
        {"GSA over GGA", {gga, GRUPO_A, S("GPGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1")},
         {"3D", "GPS", "2 de 2", "1.3", "2.5", "2.1", "-", "-", "-"}},
        {"2D and no fix", {S("GPGSA,A,2,05,,,,,,,,,,,,,,")},
         {"2D", "-", "1 de 0", "-", "-", "-", "-", "-", "-"}},
        {"GSA mode 1", {S("GPGSA,A,1,,,,,,,,,,,,,,,")},
         {"sin fijo", "-", "0 de 0", "-", "-", "-", "-", "-", "-"}},
        {"RMC: date of the 1990s, speed, course", {rmc},
         {"-", "-", "-", "-", "-", "-", "1994-03-23", "18.5 km/h", "271.5"}},
        {"RMC: a date of this century", {S("GPRMC,0,A,1,N,1,E,0.0,0.0,241226,,")},
         {"-", "-", "-", "-", "-", "-", "2026-12-24", "0.0 km/h", "0.0"}},
        {"RMC: 79 is 2079, 80 is 1980", {S("GPRMC,0,A,1,N,1,E,,,010179,,")},
         {"-", "-", "-", "-", "-", "-", "2079-01-01", "-", "-"}},
        {"RMC: 80 is 1980", {S("GPRMC,0,A,1,N,1,E,,,311280,,")},
         {"-", "-", "-", "-", "-", "-", "1980-12-31", "-", "-"}},
        {"RMC of no fix: empty fields", {S("GPRMC,,V,,,,,,,,,,N")},
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"RMC of no fix: its date, no speed, no course",
         {rmc, S("GPRMC,123520.00,V,,,,,0.0,8.6,240394,,,N")},
         {"-", "-", "-", "-", "-", "-", "1994-03-24", "-", "-"}},
        {"BU-353 losing its fix: a GN GSA of mode 1, none used at once",
         {GRUPO_A, Gsv("GL", 1, 1, 1, {"70,10,200,30"}), S("GNGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1"),
          S("GNGSA,A,3,70,,,,,,,,,,,,2.5,1.3,2.1"), S("GNGSA,A,1,,,,,,,,,,,,,,,")},
         {"sin fijo", "-", "0 de 3", "-", "-", "-", "-", "-", "-"}},
        {"RMC: 9999.9 knots is a speed, 10000 is none", {S("GPRMC,0,A,1,N,1,E,9999.9,359.99,,,")},
         {"-", "-", "-", "-", "-", "-", "-", "18519.8 km/h", "360.0"}},
        {"RMC: 10000 knots, a course past 360", {S("GPRMC,0,A,1,N,1,E,10000,360.5,,,")},
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"RMC: no date, no number", {S("GPRMC,0,A,1,N,1,E,x,1e999,3212ab,,")},
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"a long DOP is cut to fit", {S("GPGSA,A,3,,,,,,,,,,,,,123456789012,1.0,2.0")},
         {"3D", "-", "0 de 0", "1.0", "1234567", "2.0", "-", "-", "-"}},
    };
    for (const CasoLecturas &c : casos) {
        std::vector<Linea> l;
        for (const std::string &t : c.lineas)
            l.push_back({t, 0});
        Alimenta(l);
        Lecturas r;
        LeeCielo(0, &r);
        // The order must match the comment in CasoLecturas, since the rows name their nine texts
        // only by position.
        std::vector<std::string> v = {r.fijo, r.calidad, r.satelites, r.hdop, r.pdop,
                                      r.vdop, r.fecha, r.velocidad, r.rumbo};
        EXPECT_EQ(v, c.lecturas) << c.nombre;
    }
}

TEST(SkyState, EachQualityHasItsName)
{
    const char *const nombres[] = {"sin fijo", "GPS", "DGPS", "PPS", "RTK fijo", "RTK flotante",
                                   "estimada", "manual", "simulada", "9", "-"};
    // Quality 9 has no name and shows as its digit; an empty field shows "-". Both lists are
    // walked with one index and must keep the same length as the loop's 11.
    const char *const campos[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ""};
    for (int i = 0; i < 11; i++) {
        // The fields for satellites and HDOP are sent empty, so the HDOP must stay "-" for each
        // quality, a fix or not.
        Alimenta({{S(std::string("GNGGA,1,4807.0,N,01131.0,E,") + campos[i] + ",,,1,M,1,M,,"), 0}});
        Lecturas r;
        LeeCielo(0, &r);
        EXPECT_STREQ(r.calidad, nombres[i]) << campos[i];
        EXPECT_STREQ(r.hdop, "-") << campos[i];
    }
}

TEST(SkyState, LegendCountsPerSystem)
{
    // GLONASS 70 and 71 are in view but only 71 is in the GSA of system 2. With both GPS
    // satellites used that makes 3 of 4, and the counts per system must add up to the same totals.
    Alimenta({{GRUPO_A, 0}, {Gsv("GL", 1, 1, 2, {"70,10,200,30", "71,10,200,30"}), 0},
              {S("GNGSA,A,3,05,10,,,,,,,,,,,2.5,1.3,2.1,1"), 0},
              {S("GNGSA,A,3,71,,,,,,,,,,,,2.5,1.3,2.1,2"), 0}});
    Lecturas r;
    LeeCielo(0, &r);
    EXPECT_STREQ(r.satelites, "3 de 4");
    EXPECT_EQ(r.vistos[SIS_GPS], 2);
    EXPECT_EQ(r.usados[SIS_GPS], 2);
    EXPECT_EQ(r.vistos[SIS_GLONASS], 2);
    EXPECT_EQ(r.usados[SIS_GLONASS], 1);
    EXPECT_EQ(r.vistos[SIS_GALILEO], 0);
}

TEST(SkyState, TimeToFirstFixCountsFromTheConnection)
{
    const std::string sinFijo = S("GPGGA,1,,,,,0,00,99.99,,,,,,");
    const std::string fijo = S("GPGGA,1,4807.0,N,01131.0,E,1,05,1.2,1,M,1,M,,");
    ReiniciaCielo();
    Lecturas r;
    LeeCielo(5000, &r);
    // No connection has been noted since the reset, so there is nothing to count from and the
    // readout is "-" rather than a wait.
    EXPECT_STREQ(r.primerFijo, "-");
    EmpiezaCieloConexion(1000);
    NotaCielo(sinFijo.c_str(), 5000);
    // 25999 less the opening at 1000 is 24999 ms, and seconds are cut, not rounded: 24. The GGA
    // without a fix at 5000 neither ends the count nor restarts it.
    LeeCielo(25999, &r);
    EXPECT_STREQ(r.primerFijo, "esperando 24 s");
    EXPECT_EQ(SegundosEsperando(25999), 24);
    // The first fix freezes the time: 38900 less 1000 is 37900 ms, shown as "37 s" however late it
    // is read.
    NotaCielo(fijo.c_str(), 38900);
    NotaCielo(sinFijo.c_str(), 40000);   // a fix lost later changes nothing
    LeeCielo(60000, &r);
    EXPECT_STREQ(r.primerFijo, "37 s");
    // -1 says that nothing is being waited for, so a caller can tell it from a wait of 0 seconds.
    EXPECT_EQ(SegundosEsperando(60000), -1);
    EmpiezaCieloConexion(70000);   // the source opened again: counts anew
    LeeCielo(73500, &r);
    EXPECT_STREQ(r.primerFijo, "esperando 3 s");
}

TEST(SkyState, SaysWhenThePageChanged)
{
    ReiniciaCielo();
    EXPECT_FALSE(CieloCambiado(0));
    const std::string gp3 = Gsv("GP", 2, 1, 5, {"01,10,010,30"});
    EXPECT_EQ(NotaCielo(gp3.c_str(), 0), CAMBIO_NADA);   // an unfinished group
    EXPECT_EQ(NotaCielo("$GPZDA,1,2,3*00", 0), CAMBIO_NADA);
    EXPECT_FALSE(CieloCambiado(0));
    EXPECT_EQ(NotaCielo(GRUPO_A.c_str(), 0), CAMBIO_GSV);
    // Asking also clears the answer: the next question, at 9999, is false because nothing happened
    // in between. Whoever asks has to redraw on a true, as it is not repeated.
    EXPECT_TRUE(CieloCambiado(0));
    EXPECT_FALSE(CieloCambiado(9999));
    // Time alone can change the page. No sentence came, but the group of tick 0 is now 10000 ms
    // old.
    EXPECT_TRUE(CieloCambiado(10000));   // the satellites aged out
    EXPECT_FALSE(CieloCambiado(10000));
    const std::string rmc = S("GPRMC,,V,,,,,,,,,,N");
    // What NotaCielo returns names the kind of sentence it took, not a readout that differs: this
    // RMC leaves date, speed and course at "-".
    EXPECT_EQ(NotaCielo(rmc.c_str(), 0), CAMBIO_RMC);
    EXPECT_TRUE(CieloCambiado(0));
}

TEST(SkyState, StrongestSignalOfOneGsv)
{
    // Each sentence is judged alone, with no reset before and no group to complete. 0 means a good
    // GSV without any SNR; -1 means a bad checksum or another kind of sentence.
    EXPECT_EQ(SenalMaximaGSV(GRUPO_A.c_str()), 35);
    // The final 6 is the signal ID. Taken for an SNR, it would make the answer 6 instead of 0.
    EXPECT_EQ(SenalMaximaGSV(S("GPGSV,3,1,12,05,06,110,,10,24,284,,13,37,124,,15,63,083,,6").c_str()), 0);
    EXPECT_EQ(SenalMaximaGSV(S("GPGSV,1,1,00,,,,,,,,,,,,,,,,").c_str()), 0);
    EXPECT_EQ(SenalMaximaGSV(S("GLGSV,1,1,02,70,10,200,12,71,10,200,19,1").c_str()), 19);
    EXPECT_EQ(SenalMaximaGSV(Mala(S("GPGSV,1,1,01,05,40,090,35")).c_str()), -1);
    EXPECT_EQ(SenalMaximaGSV(S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1").c_str()), -1);
}

TEST(SkyState, ADateThatDoesNotExistIsNoDate)
{
    // The year is settled before the day is checked: 79 means 2079, which has no 29 February,
    // while 80 means 1980, which has one. 2000 is a leap year too, being divisible by 400. The
    // last rows try day 32, day 0, month 13 and month 0.
    const struct {
        const char *ddmmyy, *fecha;
    } casos[] = {
        {"310299", "-"},          {"290279", "-"},          {"290200", "2000-02-29"},
        {"290296", "1996-02-29"}, {"290280", "1980-02-29"}, {"280279", "2079-02-28"},
        {"310499", "-"},          {"300499", "1999-04-30"}, {"311299", "1999-12-31"},
        {"320199", "-"},          {"001299", "-"},          {"011399", "-"},
        {"010099", "-"},
    };
    for (const auto &c : casos) {
        Alimenta({{S(std::string("GPRMC,0,A,1,N,1,E,0.0,0.0,") + c.ddmmyy + ",,"), 0}});
        Lecturas r;
        LeeCielo(0, &r);
        EXPECT_STREQ(r.fecha, c.fecha) << c.ddmmyy;
    }
}

// Sentences cut short, their checksums right: none changes what the page
// shows, and no field they did not send is read.
TEST(SkyState, SentencesCutShortChangeNothing)
{
    const std::string gsv = "$GPGSV,1,1,01,05,40,110,35*4F";
    const std::string gsa = S("GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1");
    const std::string rmc = S("GPRMC,123519.00,A,4807.0380,N,01131.0000,E,10.0,271.54,230394,,");
    const std::string gga = S("GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
    // Some of these would do harm if taken: "GPGSA,A,1" would empty the used list and turn "3D"
    // into "sin fijo", as a complete GSA of mode 1 does. Their checksums are right, so only the
    // count of fields can stop them.
    const std::string cortas[] = {
        "$GPGSV,1*48", S("GPGSV"), S("GPGSV,"), S("GPGSV,1,1"), S("GPGSV,2,1"), S("GPGSA,A,1"),
        S("GPGSA"), S("GPRMC,1,V"), S("GPRMC"), S("GPGGA,1,2,N"), S("GPGGA"),
    };
    Alimenta({{gsv, 0}, {gsa, 0}, {rmc, 0}, {gga, 0}});
    const std::vector<std::string> huecos = Huecos(0);
    // Stops the test unless the starting state is complete. If the slots were empty here,
    // comparing them with the empty slots of each case below would pass and prove nothing.
    ASSERT_EQ(huecos, std::vector<std::string>{"GPS 5 e40 a110 snr35 usado"});
    for (const std::string &corta : cortas) {
        // the satellite's group right before, from the same call site, as a
        // receiver sends it: a field read past the short one's end would be the group's
        Alimenta({{gsv, 0}, {gsa, 0}, {rmc, 0}, {gga, 0}, {gsv, 0}, {corta, 0}});
        EXPECT_EQ(Huecos(0), huecos) << corta;
        Lecturas r;
        LeeCielo(0, &r);
        EXPECT_STREQ(r.fecha, "1994-03-23") << corta;
        EXPECT_STREQ(r.calidad, "GPS") << corta;
        EXPECT_STREQ(r.fijo, "3D") << corta;
        // The short sentence goes in a second time, now to see what is returned: CAMBIO_NADA, so
        // that the caller has no reason to redraw.
        EXPECT_EQ(NotaCielo(corta.c_str(), 0), CAMBIO_NADA) << corta;
    }
}

TEST(SkyState, TheSkyHasEverySatelliteInViewTheBarsAtMost32)
{
    Alimenta(TreintaYSeis());
    // SatelitesVistos gives all the satellites in view, not just those with a bar, so the array
    // has to be of CIELO_GUARDADOS; one of CIELO_HUECOS would be too small for these 36.
    Satelite todos[CIELO_GUARDADOS];
    int n = SatelitesVistos(0, todos);
    ASSERT_EQ(n, 36);
    std::vector<std::string> cielo, esperado;
    for (int i = 0; i < n; i++)
        cielo.push_back(Texto(todos[i]));
    for (int i = 1; i <= 20; i++)
        esperado.push_back("GPS " + std::to_string(i) + " e10 a100 snr" + (i <= 14 ? "25" : "-1"));
    for (int i = 65; i <= 74; i++)
        esperado.push_back("GLONASS " + std::to_string(i) + " e20 a200 snr-1");
    for (int i = 1; i <= 6; i++)
        esperado.push_back("BeiDou " + std::to_string(i) + " e30 a300 snr3" + std::to_string(i));
    EXPECT_EQ(cielo, esperado);
    EXPECT_EQ(Huecos(0).size(), size_t(CIELO_HUECOS));
    Lecturas r;
    LeeCielo(0, &r);
    // The totals count the satellites in view and not the bars: 36 although 32 are drawn, and 10
    // GLONASS although only 6 of them have a bar.
    EXPECT_STREQ(r.satelites, "0 de 36");
    EXPECT_EQ(r.vistos[SIS_GLONASS], 10);
}

// The time to the first fix as the program counts it: from the opening of
// a port whose speed is hunted for, on a pty made by the test.
class FirstFixOnThePort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        char mensaje[200];
        // The speed setting and the device must both be in place before AbreReceptor, which opens
        // the port with them. With a fixed speed there would be no hunt to test.
        ASSERT_TRUE(FijaAjustes("auto", nullptr, mensaje, sizeof mensaje));
        MODEMDEVICE = pty.ruta;
        ASSERT_EQ(Salida([] { AbreReceptor(); }), "");
        // From here the test begins with no bytes waiting, no line half read and an empty sky,
        // whatever the opening or an earlier test left.
        DescartaPendientes();
        EmpiezaLinea();
        ReiniciaCielo();
    }
    void TearDown() override
    {
        // The port is closed first, while its settings still hold; then the globals these tests
        // share go back to their defaults, so the next test does not inherit a hunt or its speed.
        CierraReceptor();
        char mensaje[200];
        FijaAjustes(nullptr, nullptr, mensaje, sizeof mensaje);
        ParaCaza();   // no hunt, and the port's settings as a port opened anew has them
        PonVelocidad(VELOCIDAD_DEFECTO);
        MarcaErrores(false);
    }
    void Llega(const std::string &bytes)
    {
        // One call is one turn of the reader: the bytes go in at the far end of the pty, Espera
        // gives them time to arrive, and LeePuerto runs once. What it prints is captured to keep
        // the test's output clear.
        pty.Escribe(bytes);
        Espera();
        Errores([] { Salida([] { LeePuerto(); }); });
    }
    Pty pty;
};

TEST_F(FirstFixOnThePort, CountsFromTheOpeningNotFromTheHuntsChanges)
{
    // no sentence checks: the hunt goes on, a line of its own at each '$'
    const std::string sinSuma = "$GPGGA,1,,,,,0,00,99.99,,,,,,*00\r\n";
    constexpr Uint32 ABIERTO_HACE_MS = 3000;
    // Early in the run SDL_GetTicks() can be below 3000; the subtraction then wraps to just under
    // the top of the unsigned range, and adding to `apertura` further down wraps it back.
    Uint32 apertura = SDL_GetTicks() - ABIERTO_HACE_MS;
    EmpiezaConexion(apertura);   // opened 3 s ago
    // The length is given to the constructor because the bytes are NULs, which a C string could
    // not hold. CAZA_MALAS of them are enough to make the hunt give up the current speed.
    Llega(std::string(CAZA_MALAS, '\0') + "$GP");   // the hunt tries another speed
    Llega(sinSuma + "$GPGSV,1");
    // Were the hunt over, the wait below would no longer show that a change of speed leaves the
    // count alone.
    ASSERT_TRUE(Cazando());
    Lecturas r;
    // Read 3500 ms after the opening, which gives 3 whole seconds. A count begun again at the
    // change of speed would give 0. The tick is worked out from `apertura` and not taken from the
    // clock, so a slow machine does not alter the result.
    LeeCielo(apertura + ABIERTO_HACE_MS + 500, &r);
    EXPECT_STREQ(r.primerFijo, "esperando 3 s");
    // the device gone and opened again: counts anew from there
    Uint32 reapertura = SDL_GetTicks();
    EmpiezaConexion(reapertura);
    Llega(sinSuma);
    // 1500 ms after the second opening is 1 whole second; counted from the first opening it would
    // be at least 4.
    EXPECT_EQ(SegundosEsperando(reapertura + 1500), 1);
}

}  // namespace
