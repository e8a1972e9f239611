// The programs' help against their manual pages, so that the two cannot drift apart, and
// the window's help and version where no display exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/Version.h"
#include "tests/support/ProgramRun.h"

namespace {

using zv::test::ProgramRun;
using Lines = std::vector<std::string>;

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"zavlo384-cli", ZAVLO384_CLI},
    {"zavlo384-station", ZAVLO384_STATION},
#ifdef ZAVLO384_WINDOW
    {"zavlo384", ZAVLO384_WINDOW},
#endif
};

// The page's text without scdoc's markup characters.
std::string PageText(const std::string& name) {
    std::ifstream in(std::string(ZAVLO384_MAN_DIR) + "/" + name + ".1.scd");
    std::ostringstream text;
    text << in.rdbuf();
    std::string plain;
    for (const char c : text.str())
        if (c != '*' && c != '\\') plain += c;
    return plain;
}

// The options a help text lists: the "-" options that begin its indented lines, and the
// window's link options wherever they stand.
Lines HelpOptions(const std::string& help) {
    static const std::regex dashed(R"(^ {2,}(-{1,2}[A-Za-z][-A-Za-z]*|--)(, (-{1,2}[A-Za-z][-A-Za-z]*))?)");
    static const std::regex link(R"(^(b\d{4,6}|COM\d|m[0-2]|i[34]|p[23]f8|[DS]<text>)$)");
    Lines options;
    for (const std::string& line : ProgramRun::Lines(help)) {
        std::smatch m;
        if (std::regex_search(line, m, dashed)) {
            options.push_back(m[1]);
            if (m[3].matched) options.push_back(m[3]);
        }
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (std::regex_match(word, link)) options.push_back(word);
    }
    return options;
}

TEST(ManPage, ListsEveryOptionOfTheHelp) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const ProgramRun run = zv::test::RunProgram(program.path, {"--help"});
        ASSERT_EQ(run.status, 0) << run.problem << run.err;
        const Lines options = HelpOptions(run.out);
        EXPECT_GE(options.size(), 3u) << run.out;
        const std::string page = PageText(program.name);
        ASSERT_FALSE(page.empty());
        for (const std::string& option : options) EXPECT_NE(page.find(option), std::string::npos) << option;
    }
}

#ifdef ZAVLO384_WINDOW
// An environment variable removed until the end of the scope.
class Unset {
public:
    explicit Unset(const char* name) : FName(name) {
        if (const char* value = std::getenv(name)) FOld = value;
        ::unsetenv(name);
    }
    ~Unset() {
        if (FOld) ::setenv(FName, FOld->c_str(), 1);
    }
    Unset(const Unset&) = delete;
    Unset& operator=(const Unset&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// The window answers --help and --version before anything graphical exists, so neither
// needs a display; a usage error needs none either.
TEST(Window, HelpAndVersionWithoutADisplay) {
    const Unset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");

    const ProgramRun version = zv::test::RunProgram(ZAVLO384_WINDOW, {"I000000", "-V"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "zavlo384 " ZAVLO384_VERSION "\n");

    const ProgramRun help = zv::test::RunProgram(ZAVLO384_WINDOW, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Použití: zavlo384 ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const ProgramRun wrong = zv::test::RunProgram(ZAVLO384_WINDOW, {"--json=x"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.ErrLines().at(0), "Neznámý přepínač: --json=x.");
    EXPECT_NE(wrong.err.find("Použití: zavlo384 "), std::string::npos);
}
#endif

}  // namespace
