// SPDX-License-Identifier: MIT
// Reader of the position log (orvela-gpx): a table of log fragments and the
// points and skipped lines they give, the ISO 8601 dates, and a large table
// of random logs made of broken records that must give only sound points.
#include "lector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What the reader makes of a whole log, one line an event:
//   "1 48.1173000 11.5166667 2012-06-05T12:35:19Z"  a point of the first run
//   "saltada 7"                                     line 7 skipped
std::string Lee(const std::string &log)
{
    // The stream reads the string's own bytes in place, so log must outlive f. Mode "r" writes
    // nothing, which is what makes the const_cast acceptable. The length is passed apart, so a
    // zero byte inside a log does not end it; one case of the table has such a byte inside a
    // latitude.
    FILE *f = fmemopen(const_cast<char *>(log.data()), log.size(), "r");
    // fmemopen may refuse a size of zero, so an empty log is read from an empty temporary file and
    // gives no lines at all.
    if (log.empty())
        f = std::tmpfile();
    // One Lector serves the whole log because a line's meaning depends on the lines before it: the
    // header gives the date, and the points already read decide which day a clock time falls on.
    // IniciaLector must come before the first LeeLinea, and a new Lector for each log keeps one
    // case from dating the records of another.
    Lector l;
    IniciaLector(l);
    LineaRegistro r;
    Punto p;
    std::string salida;
    // linea goes up for each line read, blank lines and headers included, so the number after
    // "saltada" is the line's place in the file, from 1. trazas is 0 until the first good header.
    int linea = 0, trazas = 0;
    while (SiguienteLinea(f, r)) {
        linea++;
        char iso[FECHA_ISO_SIZE];
        // p is used only in the LINEA_PUNTO branch; after any other result it may hold nothing of
        // use.
        switch (LeeLinea(l, r, p)) {
        case LINEA_CABECERA:
            // The run number goes up at the header, not at the first point, so a run without
            // points still takes a number: with two headers and one record after the second, the
            // output starts with "2". A broken header comes back as LINEA_SALTADA and takes none.
            trazas++;
            break;
        case LINEA_PUNTO:
            // A record holds a clock time but no day, so the date in p.tiempo is worked out by the
            // reader. The first record takes the day that puts it nearest to the header's clock:
            // 23:59:58 under a header of 6 June 00:00:02 is 5 June. At exactly twelve hours it
            // stays on the header's day. After that, a clock lower than the last point's moves on
            // one day, while an equal one stays, so 23:59:55, 00:00:00, 00:00:00 crosses midnight
            // once.
            TextoFechaIso(p.tiempo, iso, sizeof iso);
            // Latitude and longitude are joined as the text the reader made, without passing
            // through a double, so the table checks each digit, the number of decimals and the
            // sign of zero.
            salida += std::to_string(trazas) + " " + p.lat + " " + p.lon + " " + iso + "\n";
            break;
        case LINEA_SALTADA:
            salida += "saltada " + std::to_string(linea) + "\n";
            break;
        // A blank line adds nothing to the output, but it has already been counted in linea.
        case LINEA_VACIA:
            break;
        }
    }
    std::fclose(f);
    return salida;
}

const std::string CABECERA = "\nFECHA Tue Jun  5 12:35:10 2012\n\n";   // lines 1-3

// A record padded with spaces (which the coordinates may hold) to n bytes.
std::string Relleno(size_t n)
{
    // This record is 36 characters long and n must not be less: the subtraction below is unsigned
    // and would wrap to a huge count. The spaces go after the final E, so the record gives the
    // same point at any length the reader accepts.
    std::string r = "12:35:19  48 07.0380'N 011 31.0000'E";
    return r + std::string(n - r.size(), ' ');
}

// que names the case when it fails. puntos holds the full text expected from Lee, with the skipped
// lines as well as the points. log is a std::string because a plain C string would end at the zero
// byte of the binary case.
struct Caso {
    const char *que;
    std::string log;
    std::string puntos;
};

// Spaces inside a coordinate carry nothing: "1670 9.165'E" is read as 16709.165, three digits of
// degrees and then minutes, so 167 + 9.165/60 = 167.1527500. Latitude takes two digits of degrees:
// 48 07.0380 gives 48 + 7.038/60 = 48.1173000. Up to four decimals of minutes give seven of
// degrees, and beyond that each further one adds one: five give eight, seven give ten. South and
// west put a minus in front, except on zero. A new case needs its line numbers counted from the
// start of its own log, CABECERA included.
const Caso CASOS[] = {
    {"four decimals of minutes", CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"},
    {"three decimals: the second space inside the longitude's minutes",
     CABECERA + "12:35:19  45 27.458'S 1670 9.165'E\n", "1 -45.4576333 167.1527500 2012-06-05T12:35:19Z\n"},
    {"five decimals: every decimal kept, the second space inside the longitude's degrees",
     CABECERA + "18:35:30  20 37.76012'N 08 704.07373'W\n",
     "1 20.62933533 -87.06789550 2012-06-05T18:35:30Z\n"},
    {"three decimals, degrees and minutes apart",
     CABECERA + "12:35:19  45 27.458'S 167 09.165'E\n", "1 -45.4576333 167.1527500 2012-06-05T12:35:19Z\n"},
    {"five decimals, degrees and minutes apart",
     CABECERA + "18:35:30  20 37.76012'N 087 04.07373'W\n",
     "1 20.62933533 -87.06789550 2012-06-05T18:35:30Z\n"},
    {"minutes without decimals", CABECERA + "12:35:19  48 07'N 01131'E\n",
     "1 48.1166667 11.5166667 2012-06-05T12:35:19Z\n"},
    {"seven decimals of minutes",
     CABECERA + "12:35:19  33 54.1234567'S  15120.9876543'E\n",
     "1 -33.9020576117 151.3497942383 2012-06-05T12:35:19Z\n"},
    {"the four hemispheres",
     CABECERA + "12:35:19  40 23.4567'N 003 42.1234'E\n"
                "12:35:24  40 23.4567'N 003 42.1234'W\n"
                "12:35:29  40 23.4567'S 003 42.1234'E\n"
                "12:35:34  40 23.4567'S 003 42.1234'W\n",
     "1 40.3909450 3.7020567 2012-06-05T12:35:19Z\n"
     "1 40.3909450 -3.7020567 2012-06-05T12:35:24Z\n"
     "1 -40.3909450 3.7020567 2012-06-05T12:35:29Z\n"
     "1 -40.3909450 -3.7020567 2012-06-05T12:35:34Z\n"},
    {"zero is unsigned in any hemisphere",
     CABECERA + "12:35:19  00 00.0000'S 011 31.0000'E\n"
                "12:35:24  48 07.0380'N 000 00.0000'W\n",
     "1 0.0000000 11.5166667 2012-06-05T12:35:19Z\n1 48.1173000 0.0000000 2012-06-05T12:35:24Z\n"},
    {"a record at 0,0 is a receiver's empty fields, skipped; a step off it is a point",
     CABECERA + "12:35:19  00 00.0000'N 000 00.0000'E\n"
                "12:35:24  00 00.0000'S 000 00.0000'W\n"
                "12:35:29  00 00.000'N 0000 0.000'E\n"
                "12:35:34  00 00.00000'N 000 00.00000'E\n"
                "12:35:39  00 00'N 00000'E*68\n"
                "12:35:44  00 00.0001'S 000 00.0000'E\n"
                "12:35:49  00 00.0000'N 000 00.0001'W\n",
     "saltada 4\nsaltada 5\nsaltada 6\nsaltada 7\nsaltada 8\n"
     "1 -0.0000017 0.0000000 2012-06-05T12:35:44Z\n1 0.0000000 -0.0000017 2012-06-05T12:35:49Z\n"},
    {"the no-fix records are skipped", CABECERA + "12:35:19  '  '\n  '  '\n12:35:29  48 07.0380'N 011 31.0000'E\n",
     "saltada 4\nsaltada 5\n1 48.1173000 11.5166667 2012-06-05T12:35:29Z\n"},
    {"the checksum stuck to the hemisphere letter, whole or cut",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E*68\n"
                "12:35:24  48 07.0380'N 011 31.0000'E*6\n"
                "12:35:29  48 07.0380'N 011 31.0000'E*\n"
                "12:35:34  48 07.0380'N 011 31.0000'E*689\n"
                "12:35:39  48 07.0380'N 011 31.0000'E*6G\n"
                "12:35:44  48 07.0380'N 011 31.0000'E68\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"
     "1 48.1173000 11.5166667 2012-06-05T12:35:24Z\n"
     "1 48.1173000 11.5166667 2012-06-05T12:35:29Z\n"
     "saltada 7\nsaltada 8\nsaltada 9\n"},
    {"minutes of 60 or more",
     CABECERA + "12:35:19  48 60.0000'N 011 31.0000'E\n"
                "12:35:24  48 07.0380'N 011 60.0000'E\n"
                "12:35:29  48 99.0000'N 011 31.0000'E\n"
                "12:35:34  48 59.9999'N 011 59.9999'E\n",
     "saltada 4\nsaltada 5\nsaltada 6\n1 48.9999983 11.9999983 2012-06-05T12:35:34Z\n"},
    {"latitude past 90, longitude past 180",
     CABECERA + "12:35:19  91 00.0000'N 011 31.0000'E\n"
                "12:35:24  90 00.0001'S 011 31.0000'E\n"
                "12:35:29  90 00.0000'S 180 00.0000'W\n"
                "12:35:34  48 07.0380'N 180 00.0001'E\n"
                "12:35:39  48 07.0380'N 181 00.0000'E\n",
     "saltada 4\nsaltada 5\n1 -90.0000000 -180.0000000 2012-06-05T12:35:29Z\nsaltada 7\nsaltada 8\n"},
    {"a record out of form",
     CABECERA + "12:35:19 48 07.0380'N 011 31.0000'E\n"      // one space after the time
                "12:35:1  48 07.0380'N 011 31.0000'E\n"      // short time
                "24:00:00  48 07.0380'N 011 31.0000'E\n"     // no such time
                "12:35:19  4807.0380'N 011 31.0000'E\n"      // ok: spaces carry nothing
                "12:35:19  48 07.0380'N 11 31.0000'E\n"      // two digits of longitude degrees
                "12:35:19  480 7.0380'N 011 31.0000'E\n"     // ok too
                "12:35:19  48 07.0380N 011 31.0000'E\n"      // no quote
                "12:35:19  48 07.0380'E 011 31.0000'N\n"     // letters swapped
                "12:35:19  48 07.0380'n 011 31.0000'e\n"     // lower case
                "12:35:19  48 07.0380'N\n"                   // no longitude
                "12:35:19  48 07.0380'N 011 31.0000'E x\n"   // trailing text
                "12:35:19  -48 07.0380'N 011 31.0000'E\n"    // a sign
                "12:35:19  48 07.5555555555555'N 011 31.0000'E\n",   // 13 decimals
     "saltada 4\nsaltada 5\nsaltada 6\n1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"
     "saltada 8\n1 48.1173000 11.5166667 2012-06-05T12:35:19Z\nsaltada 10\nsaltada 11\nsaltada 12\nsaltada 13\nsaltada 14\nsaltada 15\n"
     "saltada 16\n"},
    {"garbage and binary lines",
     CABECERA + "hello\n" + std::string("\xff\xfe\x01\x80\x1b[2J", 8) + "\n" +
         std::string("12:35:19  48 07.0380\0'N 011 31.0000'E", 37) + "\n" + "\t\n" + std::string(500, 'x') +
         "\n12:35:24  48 07.0380'N 011 31.0000'E\n",
     "saltada 4\nsaltada 5\nsaltada 6\nsaltada 7\nsaltada 8\n1 48.1173000 11.5166667 2012-06-05T12:35:24Z\n"},
    {"a half last line, cut inside the coordinates",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n12:35:24  48 07.03",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\nsaltada 5\n"},
    {"a last line without its LF, though it looks whole",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n12:35:24  48 07.0380'N 011 31.0000'E",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\nsaltada 5\n"},
    {"a half line of a killed run, then the next run",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n12:35:24  48 07.03" +
         "\nFECHA Tue Jun  5 12:40:00 2012\n\n12:40:02  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\nsaltada 5\n2 48.1173000 11.5166667 2012-06-05T12:40:02Z\n"},
    {"a run across midnight, and over several days",
     "\nFECHA Tue Jun  5 23:59:50 2012\n\n"
     "23:59:55  48 07.0380'N 011 31.0000'E\n"
     "00:00:00  48 07.0380'N 011 31.0000'E\n"
     "00:00:00  48 07.0380'N 011 31.0000'E\n"
     "12:00:00  48 07.0380'N 011 31.0000'E\n"
     "11:59:59  48 07.0380'N 011 31.0000'E\n"
     "00:00:01  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T23:59:55Z\n"
     "1 48.1173000 11.5166667 2012-06-06T00:00:00Z\n"
     "1 48.1173000 11.5166667 2012-06-06T00:00:00Z\n"
     "1 48.1173000 11.5166667 2012-06-06T12:00:00Z\n"
     "1 48.1173000 11.5166667 2012-06-07T11:59:59Z\n"
     "1 48.1173000 11.5166667 2012-06-08T00:00:01Z\n"},
    {"a no-fix record does not move the day",
     "\nFECHA Tue Jun  5 23:59:50 2012\n\n"
     "23:59:55  48 07.0380'N 011 31.0000'E\n"
     "00:00:00  '  '\n"
     "23:59:59  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T23:59:55Z\nsaltada 5\n1 48.1173000 11.5166667 2012-06-05T23:59:59Z\n"},
    {"the first record, a little before the clock at midnight, is dated the day before",
     "\nFECHA Wed Jun  6 00:00:02 2012\n\n23:59:58  48 07.0380'N 011 31.0000'E\n00:00:03  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T23:59:58Z\n1 48.1173000 11.5166667 2012-06-06T00:00:03Z\n"},
    {"the first record, a little after the clock at midnight, is dated the day after",
     "\nFECHA Tue Jun  5 23:59:58 2012\n\n00:00:01  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-06T00:00:01Z\n"},
    {"twelve hours either way: the header's own day",
     "\nFECHA Tue Jun  5 12:00:00 2012\n\n00:00:00  48 07.0380'N 011 31.0000'E\n"
     "\nFECHA Tue Jun  5 00:00:00 2012\n\n12:00:00  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T00:00:00Z\n2 48.1173000 11.5166667 2012-06-05T12:00:00Z\n"},
    {"two runs in one file, each dated by its own header, each starting its own day count",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n" +
         "\nFECHA Sat Dec 31 23:00:00 2016\n\n23:00:01  48 07.0381'N 011 31.0000'E\n"
         "01:00:00  48 07.0382'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"
     "2 48.1173017 11.5166667 2016-12-31T23:00:01Z\n"
     "2 48.1173033 11.5166667 2017-01-01T01:00:00Z\n"},
    {"a run without a point, then one with points",
     CABECERA + "\nFECHA Tue Jun  5 13:00:00 2012\n\n13:00:01  48 07.0380'N 011 31.0000'E\n",
     "2 48.1173000 11.5166667 2012-06-05T13:00:01Z\n"},
    {"a header with a single-digit day and one with two digits",
     "\nFECHA Tue Jun  5 09:41:03 2012\n\n09:41:04  48 07.0380'N 011 31.0000'E\n"
     "\nFECHA Wed Feb 29 09:41:03 2012\n\n09:41:04  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T09:41:04Z\n2 48.1173000 11.5166667 2012-02-29T09:41:04Z\n"},
    {"CR LF line ends",
     "\r\nFECHA Tue Jun  5 12:35:10 2012\r\n\r\n12:35:19  48 07.0380'N 011 31.0000'E\r\n"
     "12:35:24  48 07.038'N 0113 1.000'E*68\r\n12:35:29  '  '\r\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n1 48.1173000 11.5166667 2012-06-05T12:35:24Z\nsaltada 6\n"},
    {"records before the first header have no date",
     "12:35:19  48 07.0380'N 011 31.0000'E\n" + CABECERA + "12:35:24  48 07.0380'N 011 31.0000'E\n",
     "saltada 1\n1 48.1173000 11.5166667 2012-06-05T12:35:24Z\n"},
    {"a broken header: its records have no date until the next header",
     CABECERA + "12:35:19  48 07.0380'N 011 31.0000'E\n"
                "\nFECHA Tue Jun  5 12:40\n\n12:40:02  48 07.0380'N 011 31.0000'E\n"
                "\nFECHA Mon Jun  5 12:45:00 2012\n\n12:45:02  48 07.0380'N 011 31.0000'E\n"
                "\nFECHA Tue Jun 31 12:50:00 2012\n\n12:50:02  48 07.0380'N 011 31.0000'E\n"
                "\nFECHA Tue Jux  5 12:55:00 2012\n\n12:55:02  48 07.0380'N 011 31.0000'E\n"
                "\nFECHA Tue Jun  5 12:59:00 2012\n\n12:59:02  48 07.0380'N 011 31.0000'E\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"
     "saltada 6\nsaltada 8\nsaltada 10\nsaltada 12\nsaltada 14\nsaltada 16\nsaltada 18\nsaltada 20\n"
     "2 48.1173000 11.5166667 2012-06-05T12:59:02Z\n"},
    {"the longest line that can be a record, with LF or CR LF; one byte more is none",
     CABECERA + Relleno(LINEA_MAX) + "\n" + Relleno(LINEA_MAX) + "\r\n" + Relleno(LINEA_MAX + 1) + "\n" +
         Relleno(LINEA_MAX + 1) + "\r\n",
     "1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n1 48.1173000 11.5166667 2012-06-05T12:35:19Z\n"
     "saltada 6\nsaltada 7\n"},
    {"an empty log", "", ""},
    {"only headers", CABECERA + CABECERA, ""},
};

// Each case runs through Lee with a reader of its own, so their order does not matter. EXPECT_EQ
// lets the loop go on after a failure, and the message prints the case's name and its log.
TEST(LeeLinea, TableOfLogFragments)
{
    for (const Caso &c : CASOS)
        EXPECT_EQ(Lee(c.log), c.puntos) << c.que << "\nlog:\n" << c.log;
}

TEST(TextoFechaIso, DatesAcrossTheCalendar)
{
    // The values sit where calendar arithmetic tends to slip. 2000 is a leap year and 2100 is not,
    // so 4107542399 is 28 February and one second later is already 1 March. Those two and the last
    // second of 9999 do not fit in a signed 32-bit integer, hence int64_t. For -1 the division
    // into days must round down: rounding towards zero would leave day 0 with a negative time
    // instead of 23:59:59 of the day before.
    const struct {
        int64_t t;
        const char *iso;
    } casos[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1338889263, "2012-06-05T09:41:03Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {4107542399, "2100-02-28T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto &c : casos) {
        char iso[FECHA_ISO_SIZE];
        TextoFechaIso(c.t, iso, sizeof iso);
        // EXPECT_STREQ compares the characters and not the two pointers, and it needs the text to
        // be closed by its zero byte.
        EXPECT_STREQ(iso, c.iso) << c.t;
    }
}

// A random log: a header, then headers, good records, and records broken in every way a
// byte can break them (changed, dropped, doubled, cut).
std::string LogAlAzar(std::mt19937 &azar)
{
    // The header's clock is ten seconds before midnight and the records' clocks are 12:35:19,
    // 23:59:59 and 00:00:01, so drawing them in any order often makes the clock run back and the
    // day move on. The record at 90 S 180 W sits exactly on both limits, where a small change can
    // push it out of range.
    static const char *const piezas[] = {
        "\nFECHA Tue Jun  5 23:59:50 2012\n\n",
        "12:35:19  48 07.0380'N 011 31.0000'E\n",
        "23:59:59  45 27.458'S 1670 9.165'E*68\n",
        "00:00:01  20 37.76012'N 08 704.07373'W\n",
        "12:35:19  '  '\n",
        "  '  '\n",
        "12:35:19  90 00.0000'S 180 00.0000'W\n",
    };
    // The first header goes in whole, so the records after it have a date from the start. Headers
    // drawn later may be broken like any other piece.
    std::string log = piezas[0];
    // From 0 to 11 pieces follow. This small number also keeps the run's day count far below the
    // limit the test puts on it.
    int n = azar() % 12;
    for (int i = 0; i < n; i++) {
        // The piece is copied, so the changes below leave the shared table as it was for later
        // draws.
        std::string pieza = piezas[azar() % std::size(piezas)];
        // About half the pieces stay whole and the rest take one to three changes. Without the
        // whole ones too few points would come out to test anything.
        int cambios = azar() % 2 == 0 ? 0 : 1 + azar() % 3;
        // Emptiness is checked before each change because the one before may have erased or cut
        // away all that was left, and a remainder by a size of zero is undefined.
        for (int j = 0; j < cambios && !pieza.empty(); j++) {
            size_t donde = azar() % pieza.size();
            switch (azar() % 4) {
            // Any byte value can come out, a line feed or a zero byte included, so one piece may
            // turn into two lines or carry binary data.
            case 0: pieza[donde] = static_cast<char>(azar()); break;
            case 1: pieza.erase(donde, 1); break;
            case 2: pieza.insert(donde, 1, pieza[donde]); break;
            // The cut takes the closing line feed with it, so what is left runs into the next
            // piece and the two make one line, or it ends the log as a last line without its LF.
            case 3: pieza.resize(donde); break;
            }
        }
        log += pieza;
    }
    return log;
}

// A point's degrees text: an optional minus, digits, a point and 7 to 15 decimals, within the limit.
::testing::AssertionResult GradosBien(const char *texto, double limite)
{
    // strtod leaves fin at the first character it could not use, so the check for a zero byte
    // there means the whole text is one number.
    char *fin;
    double v = std::strtod(texto, &fin);
    const char *punto = std::strchr(texto, '.');
    // Text without a point counts as zero decimals and fails. That also turns down an empty text,
    // which strtod reads as 0 with nothing left over.
    size_t decimales = punto == nullptr ? 0 : std::strlen(punto + 1);
    // The limits themselves are allowed: -90.0000000 is a sound latitude, with seven decimals. The
    // lower bound of seven is what the table shows for minutes of four decimals or fewer.
    if (*fin != '\0' || v < -limite || v > limite || decimales < 7 || decimales > 15)
        return ::testing::AssertionFailure() << "bad degrees " << texto;
    // An AssertionResult is used instead of a bool so that ASSERT_TRUE can print the bad text
    // along with the log.
    return ::testing::AssertionSuccess();
}

TEST(LeeLinea, RandomBrokenLogsGiveOnlySoundPoints)
{
    // The seed is fixed and the C++ standard defines the sequence of mt19937, so each run of the
    // test draws the same logs and a failure can be repeated.
    std::mt19937 azar(20120605);
    int puntos = 0, saltadas = 0;
    for (int i = 0; i < 20000; i++) {
        std::string log = LogAlAzar(azar);
        FILE *f = log.empty() ? std::tmpfile() : fmemopen(const_cast<char *>(log.data()), log.size(), "r");
        Lector l;
        IniciaLector(l);
        LineaRegistro r;
        Punto p;
        // anterior means something only while hay is true, that is, once the current run has given
        // a point.
        int64_t anterior = 0;
        bool hay = false;
        while (SiguienteLinea(f, r)) {
            TipoLinea tipo = LeeLinea(l, r, p);
            // A new header may carry an earlier clock than the last point, so time is compared
            // only between points of one run.
            if (tipo == LINEA_CABECERA)
                hay = false;
            saltadas += tipo == LINEA_SALTADA;
            if (tipo != LINEA_PUNTO)
                continue;
            puntos++;
            ASSERT_TRUE(GradosBien(p.lat, 90)) << log;
            ASSERT_TRUE(GradosBien(p.lon, 180)) << log;
            // within a run, time never goes back, and stays within days of its header
            ASSERT_TRUE(!hay || p.tiempo >= anterior) << log;
            // Each point moves the date on by one day at most, and a log has at most 11 pieces
            // after its first header, so 40 days is a wide margin that only a runaway day count
            // would pass.
            ASSERT_LT(p.tiempo - l.inicio, 40 * SEGUNDOS_DIA) << log;
            // A point may come before its header, since the first record is dated to the nearest
            // day: 12:35:19 under a header of 23:59:50 lies 41071 seconds back, less than the
            // 86400 of a day.
            ASSERT_GT(p.tiempo - l.inicio, -SEGUNDOS_DIA) << log;
            anterior = p.tiempo;
            hay = true;
        }
        std::fclose(f);
    }
    // the table holds plenty of both
    EXPECT_GT(puntos, 10000);
    // A reader that skipped everything would pass all the checks inside the loop, and one that
    // skipped nothing might too. The 20000 logs hold about 5.5 pieces each after the header, some
    // 110000 in all, so 10000 of each kind is a low floor.
    EXPECT_GT(saltadas, 10000);
}

}  // namespace
