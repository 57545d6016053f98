// Start-up lines and the serial port set-up, on a real pseudo-terminal.
#include "entorno.h"
#include "puerto.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct CasoArgumentos {
    std::vector<const char *> argv;
    std::string salida;
    std::string dispositivo;
};

TEST(StartupLines, DeviceFromTheOneArgumentOrTheDefault)
{
    const CasoArgumentos casos[] = {
        {{"./orvela"}, "./orvela\nMonitorizar GPS /dev/ttyUSB0\n", "/dev/ttyUSB0"},
        {{"./orvela", "/dev/pts/9"}, "./orvela\n/dev/pts/9\nMonitorizar GPS /dev/pts/9\n", "/dev/pts/9"},
        {{"/usr/bin/orvela", "/dev/a", "/dev/b"}, "/usr/bin/orvela\nMonitorizar GPS /dev/ttyUSB0\n",
         "/dev/ttyUSB0"},
    };
    for (const CasoArgumentos &c : casos) {
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        std::string salida = Salida([&] { EligePuerto(int(argv.size()), argv.data()); });
        EXPECT_EQ(salida, c.salida);
        EXPECT_EQ(std::string(MODEMDEVICE), c.dispositivo);
    }
}

TEST(SerialPort, RawNonBlocking38400OnAPty)
{
    int amo = -1, esclavo = -1;
    char ruta[64];
    ASSERT_EQ(openpty(&amo, &esclavo, ruta, nullptr, nullptr), 0);
    MODEMDEVICE = ruta;
    int resultado = -2;
    EXPECT_EQ(Salida([&] { resultado = Inirs232(); }), "");
    EXPECT_EQ(resultado, 0);

    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    // nothing waiting: the read returns at once
    char c;
    errno = 0;
    EXPECT_EQ(read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    // CR and LF arrive untranslated
    ASSERT_EQ(write(amo, "\r\n", 2), 2);
    usleep(50 * 1000);
    char dos[2] = {};
    EXPECT_EQ(read(fd, dos, 2), 2);
    EXPECT_EQ(dos[0], '\r');
    EXPECT_EQ(dos[1], '\n');
    close(fd);
    close(esclavo);
    close(amo);
}

TEST(SerialPort, APathThatIsNoTerminalStaysOpenUnconfigured)
{
    std::string ruta = DirectorioTemporal() + "/no-terminal";
    close(open(ruta.c_str(), O_CREAT | O_WRONLY, 0644));
    MODEMDEVICE = ruta.data();
    int resultado = 0;
    EXPECT_EQ(Salida([&] { resultado = Inirs232(); }), "");
    EXPECT_EQ(resultado, -1);
    EXPECT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
}

TEST(SerialPortDeathTest, AMissingDeviceEndsWithStatus255)
{
    std::string ruta = DirectorioTemporal() + "/no-existe";
    MODEMDEVICE = ruta.data();
    // standard output goes to the error stream, which the death test reads
    EXPECT_EXIT({ dup2(2, 1); Inirs232(); }, ::testing::ExitedWithCode(255),
                "^Error puerto de comunicaciones\n$");
}

}  // namespace
