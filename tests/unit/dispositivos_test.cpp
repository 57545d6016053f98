// SPDX-License-Identifier: MIT
// The advice for a device the user may not open: which group to join, only
// when that group may read and write the device and is not root's; else who
// alone may open it and the udev rule that gives it to the serial ports' group.
#include "fuentes/dispositivos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>

namespace {

constexpr unsigned SIN_NOMBRE = 4242;   // a user and group number the system names not

// The advice when only `quien` ("root", or the owner) may open the device.
std::string SoloDueno(const std::string &quien)
{
    return "\n" + quien + " abrirlo: ningún grupo al que unirse puede leerlo y escribir en él. "
           "Una regla de udev puede dárselo al grupo dialout, que suele tener los puertos serie "
           "(GROUP=\"dialout\", MODE=\"0660\"); entre luego en él con «sudo adduser ana dialout» "
           "y vuelva a iniciar la sesión.";
}

std::string Unirse(const std::string &grupo)
{
    return "\nPertenece al grupo " + grupo + ": entre en él con «sudo adduser ana " + grupo +
           "» y vuelva a iniciar la sesión.";
}

unsigned Uid(const char *nombre)
{
    const passwd *p = getpwnam(nombre);
    return p ? p->pw_uid : SIN_NOMBRE;
}

unsigned Gid(const char *nombre)
{
    const group *g = getgrnam(nombre);
    return g ? g->gr_gid : SIN_NOMBRE;
}

TEST(DevicePermission, AGroupIsNamedOnlyWhenItMayReadAndWriteAndIsNotRoot)
{
    ASSERT_EQ(getpwuid(SIN_NOMBRE), nullptr);
    ASSERT_EQ(getgrgid(SIN_NOMBRE), nullptr);
    const struct {
        unsigned dueno, grupo;   // owner and group, by number
        mode_t modo;             // the permission bits
        std::string consejo;
    } casos[] = {
        // owner           group              mode   advice
        {0,                0,                 0600, SoloDueno("Solo root puede")},
        {0,                0,                 0660, SoloDueno("Solo root puede")},   // root's group
        {0,                Gid("tty"),        0620, SoloDueno("Solo root puede")},   // a pty: write only
        {0,                Gid("dialout"),    0640, SoloDueno("Solo root puede")},   // read only
        {0,                Gid("dialout"),    0660, Unirse("dialout")},
        {0,                Gid("uucp"),       0666, Unirse("uucp")},
        {0,                Gid("plugdev"),    0060, Unirse("plugdev")},
        {Uid("nobody"),    Gid("nogroup"),    0600, SoloDueno("Solo su dueño, nobody, o root pueden")},
        {SIN_NOMBRE,       SIN_NOMBRE,        0660, SoloDueno("Solo su dueño (uid 4242) o root pueden")},
    };
    for (const auto &c : casos) {
        struct stat st;
        std::memset(&st, 0, sizeof st);
        st.st_uid = c.dueno;
        st.st_gid = c.grupo;
        st.st_mode = S_IFCHR | c.modo;
        char texto[1024] = "";
        ExplicaPermiso(texto, sizeof texto, "ana", st);
        EXPECT_EQ(texto, c.consejo) << c.dueno << ":" << c.grupo << " " << std::oct << c.modo;
    }
}

}  // namespace
