// The window program and the real window as processes: the program's command
// line, and the window on screens of every scale, font DPI and size. Each
// window runs on Qt's offscreen platform with a screen of its configuration
// file, Qt's scaling from the environment as a desktop sets it
// (QT_SCALE_FACTOR, QT_FONT_DPI), and is checked by quodlify_layout_check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// What quodlify_layout_check saw.
struct TShown {
    int Status = -1;
    double Scale = 0, Dpr = 0, Dpi = 0;
    int Width = 0, Height = 0;
    std::vector<std::string> Faults;
    std::string Out;
};

using TEnv = std::vector<std::pair<std::string, std::string>>;

// The environment of a child: Qt's scaling variables only as given.
std::function<void()> ChildEnv(const TEnv &Env)
{
    return [Env] {
        for (const char *V : {"QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCREEN_SCALE_FACTORS",
                              "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI", "QT_QPA_PLATFORM"})
            ::unsetenv(V);
        for (const auto &[Name, Value] : Env)
            ::setenv(Name.c_str(), Value.c_str(), 1);
    };
}

// The window with a stream loaded on a screen of Width x Height device
// pixels, with the environment Env.
TShown ShowWindow(int Width, int Height, TEnv Env)
{
    TTempDir Dir;
    const std::string Config = Dir.File("screen.json");
    const std::string Json = R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" + std::to_string(Width) +
                             R"(, "height": )" + std::to_string(Height) +
                             R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    WriteFileBytes(Config, std::vector<uint8_t>(Json.begin(), Json.end()));
    Env.emplace_back("QT_QPA_PLATFORM", "offscreen:configfile=" + Config);
    const TProcessRun R = RunProcess({QUODLIFY_LAYOUT_CHECK, DataFile("pal_timecode.m2v")}, "", ChildEnv(Env));
    TShown S;
    S.Status = R.Status;
    S.Out = R.Out + R.Err;
    std::istringstream In(R.Out);
    for (std::string L; std::getline(In, L);) {
        if (L.rfind("fault: ", 0) == 0 || L.rfind("message: ", 0) == 0)
            S.Faults.push_back(L);
        else if (L.rfind("scale ", 0) == 0)
            std::sscanf(L.c_str(), "scale %lf dpr %lf dpi %lf window %dx%d", &S.Scale, &S.Dpr, &S.Dpi, &S.Width,
                        &S.Height);
    }
    return S;
}

std::string Fixed(double V)
{
    std::ostringstream S;
    S << V;
    return S.str();
}

} // namespace

// With Qt's high-DPI scaling the layout keeps its pixels and Qt makes each
// as large as the screen's factor and font DPI ask: every caption whole,
// every control inside the window, the window on the screen.
TEST(WindowOnScreens, EveryScaleFactorAndFontDpi)
{
    for (const double Factor : {1.0, 1.25, 1.5, 2.0}) {
        for (const int Dpi : {96, 120, 144, 192}) {
            SCOPED_TRACE("QT_SCALE_FACTOR=" + Fixed(Factor) + " QT_FONT_DPI=" + std::to_string(Dpi));
            const TShown S =
                ShowWindow(3840, 2400, {{"QT_SCALE_FACTOR", Fixed(Factor)}, {"QT_FONT_DPI", std::to_string(Dpi)}});
            EXPECT_EQ(S.Status, 0) << S.Out;
            EXPECT_EQ(S.Faults, std::vector<std::string>());
            EXPECT_NEAR(S.Dpr, Factor * Dpi / 96, 0.001) << S.Out;
            EXPECT_EQ(S.Dpi, 96);
            EXPECT_EQ(S.Scale, 1);
            EXPECT_EQ(S.Width, 584);
            EXPECT_EQ(S.Height, 500);
        }
    }
}

// Where Qt's scaling is switched off, the fonts grow with the logical DPI and
// the layout grows with them.
TEST(WindowOnScreens, FontDpiWithQtsScalingOff)
{
    for (const int Dpi : {120, 144, 192}) {
        SCOPED_TRACE(Dpi);
        const TShown S =
            ShowWindow(3840, 2400, {{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_FONT_DPI", std::to_string(Dpi)}});
        EXPECT_EQ(S.Status, 0) << S.Out;
        EXPECT_EQ(S.Faults, std::vector<std::string>());
        EXPECT_EQ(S.Dpr, 1);
        EXPECT_EQ(S.Scale, Dpi / 96.0);
        EXPECT_EQ(S.Width, std::lround(584 * Dpi / 96.0));
        EXPECT_EQ(S.Height, std::lround(500 * Dpi / 96.0));
    }
}

// A small screen holds the window whole with its title bar; a screen too
// small for it (in its logical pixels) gets the window shrunk to fit, every
// caption still whole.
TEST(WindowOnScreens, SmallScreens)
{
    struct TCase {
        int Width, Height;
        double Factor;
        bool Shrunk;
    };
    const TCase Cases[] = {
        {1024, 600, 1, false}, {1280, 1024, 2, true},    {1024, 600, 1.25, true},
        {1024, 600, 2, true},  {1366, 768, 1.25, false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height) + " QT_SCALE_FACTOR=" + Fixed(C.Factor));
        const TShown S = ShowWindow(C.Width, C.Height, {{"QT_SCALE_FACTOR", Fixed(C.Factor)}});
        EXPECT_EQ(S.Status, 0) << S.Out;
        EXPECT_EQ(S.Faults, std::vector<std::string>()) << "the window fully on the screen, no caption cut";
        EXPECT_EQ(S.Scale < 1, C.Shrunk) << S.Scale;
        // With room for a title bar.
        EXPECT_LE(S.Height + 40, C.Height / C.Factor);
    }
}

TEST(WindowProgram, HelpAndVersionWithoutADisplay)
{
    const auto NoDisplay = [] {
        for (const char *V : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(V);
    };
    for (const char *Option : {"--help", "-h"}) {
        const TProcessRun R = RunProcess({QUODLIFY_WINDOW, "some.m2v", Option}, "", NoDisplay);
        EXPECT_EQ(R.Status, 0) << Option << R.Err;
        EXPECT_EQ(R.Out.rfind("Usage: quodlify [OPTION]... [FILE]...\n", 0), 0u) << R.Out;
        EXPECT_EQ(R.Err, "");
    }
    const TProcessRun R = RunProcess({QUODLIFY_WINDOW, "--version"}, "", NoDisplay);
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out.rfind("quodlify " QUODLIFY_VERSION "\nLicence: GPL-3.0-or-later", 0), 0u) << R.Out;
    EXPECT_EQ(R.Err, "");
}

TEST(WindowProgram, UnknownOptionRefused)
{
    const auto Offscreen = [] { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); };
    // Qt's own options are Qt's.
    for (const std::vector<std::string> &Args :
         {std::vector<std::string>{"--bogus", "a.m2v"},
          std::vector<std::string>{"-platform", "offscreen", "a.m2v", "--bogus"}}) {
        std::vector<std::string> Argv{QUODLIFY_WINDOW};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const TProcessRun R = RunProcess(Argv, "", Offscreen);
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_NE(R.Err.find("quodlify: unknown option --bogus (quodlify --help lists the options)\n"),
                  std::string::npos)
            << R.Err;
    }
}
