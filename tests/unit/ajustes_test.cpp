// SPDX-License-Identifier: MIT
// Whether the monitor was started with settings: any variable of the
// environment named ORVELA_ and something, whatever its value, as the
// launcher always sets some.
#include "estado/ajustes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Takes every ORVELA_* variable out of the environment for the test, and
// puts them and the settings back as they were after it.
class ConAjustes : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (char **v = environ; *v != nullptr; v++)
            if (std::strncmp(*v, "ORVELA_", 7) == 0)
                guardadas.push_back(*v);
        for (const std::string &v : guardadas)
            unsetenv(v.substr(0, v.find('=')).c_str());
    }
    void TearDown() override
    {
        for (const char *nombre : {"orvela_velocidad", "ORVELA_DEV", "ORVELA_BIN", "ORVELA_OTRO", "ORVELA_VELOCIDAD",
                                    "ORVELA_EMISOR", "ORVELA_GRABA", "ORVELA_DISPOSITIVO_DE"})
            unsetenv(nombre);
        for (const std::string &v : guardadas)
            setenv(v.substr(0, v.find('=')).c_str(), v.substr(v.find('=') + 1).c_str(), 1);
        ajustes = {};
    }
    std::vector<std::string> guardadas;
};

TEST_F(ConAjustes, AnySettingOfTheProgramAndNoOtherVariable)
{
    struct {
        const char *nombre, *valor;   // set before the settings are read; null: none
        bool conAjustes;
    } casos[] = {
        {nullptr, nullptr, false},
        {"ORVELA", "1", false},
        {"orvela_velocidad", "38400", false},
        {"ORVELA_DEV", "/tmp/dev", false},     // a folder the tests put for /dev: no setting
        {"ORVELA_BIN", "/tmp/orvela", false},  // the tests' own variables neither
        {"ORVELA_OTRO", "", false},
        {"ORVELA_VELOCIDAD", "38400", true},
        {"ORVELA_EMISOR", "GP", true},
        {"ORVELA_GRABA", "", true},
        {"ORVELA_DISPOSITIVO_DE", "orvela.conf", true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre ? c.nombre : "(none)");
        if (c.nombre != nullptr)
            setenv(c.nombre, c.valor, 1);
        ajustes.conAjustes = !c.conAjustes;
        LeeAjustes();
        EXPECT_EQ(ajustes.conAjustes, c.conAjustes);
        if (c.nombre != nullptr)
            unsetenv(c.nombre);
    }
}

}  // namespace
