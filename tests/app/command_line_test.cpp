// The program's arguments: what opens the window, what runs the command,
// and what is refused with a hint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace vt {
namespace {

// The result of one parse, together with what it printed to each stream.
struct Parsed {
    CommandLine line;
    std::string out, err;
};

// args is taken by value so that the argv pointers into its strings stay valid for the whole call.
Parsed parse(std::vector<std::string> args) {
    // The program name is prepended as argv[0], the way the system passes it.
    args.insert(args.begin(), "vellumtrek");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // argc counts the arguments without argv's closing null pointer.
    Parsed p{parse_command_line(static_cast<int>(args.size()), argv.data()), "", ""};
    p.out = ::testing::internal::GetCapturedStdout();
    p.err = ::testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLine, NothingOrOneUrlOpensTheWindow) {
    const Parsed none = parse({});
    EXPECT_EQ(none.line.action, CommandLine::window);
    // With no arguments the window opens with no URL.
    EXPECT_EQ(none.line.window_url, "");
    // As the desktop entry's %u passes it.
    const Parsed url = parse({"https://s.test/a b?x=1"});
    EXPECT_EQ(url.line.action, CommandLine::window);
    EXPECT_EQ(url.line.window_url, "https://s.test/a b?x=1");
    // A URL alone prints nothing on either stream.
    EXPECT_EQ(url.out + url.err, "");
}

TEST(CommandLine, OptionsTakeTheirValueEitherWay) {
    using M = HeadlessOptions;
    // Scope -1 means no --scope was given; the cases show a scope may be a name ("site" gives 3)
    // or a number ("1").
    struct Case {
        std::vector<std::string> args;
        M::Mode mode;
        std::string url;
        int scope;
        std::vector<std::string> exports;
        bool verbose;
    } cases[] = {
        {{"--map", "http://s.test/"}, M::map, "http://s.test/", -1, {}, false},
        {{"--map=http://s.test/?a=b"}, M::map, "http://s.test/?a=b", -1, {}, false},
        {{"--scope=site", "--map", "s.test", "--verbose"}, M::map, "s.test", 3, {}, true},
        {{"--map", "s.test", "--scope", "1", "--export", "a.csv", "--export=b.JSON"},
         M::map,
         "s.test",
         1,
         {"a.csv", "b.JSON"},
         false},
        {{"--continue", "--export=site.xml"}, M::resume, "", -1, {"site.xml"}, false},
        {{"--verify", "--verify"}, M::verify, "", -1, {}, false},
        {{"--export", "links.csv"}, M::export_only, "", -1, {"links.csv"}, false},
    };
    // The cases also show that an export's format is read case-insensitively from its extension,
    // that a repeated --verify is accepted, and that --export alone selects export_only.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        // ASSERT stops a case whose action is wrong and prints its standard error, before the
        // option checks read fields that do not apply.
        ASSERT_EQ(p.line.action, CommandLine::headless) << p.err;
        EXPECT_EQ(p.line.options.mode, c.mode);
        EXPECT_EQ(p.line.options.url, c.url);
        EXPECT_EQ(p.line.options.scope, c.scope);
        EXPECT_EQ(p.line.options.exports, c.exports);
        EXPECT_EQ(p.line.options.verbose, c.verbose);
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const Parsed help = parse({"--verbose", "--help"});
    EXPECT_EQ(help.line.action, CommandLine::done);
    EXPECT_EQ(help.line.exit_status, 0);
    // rfind from position 0 tests that the text starts with the usage line; --help still wins over
    // the --verbose given before it.
    EXPECT_EQ(help.out.rfind("Usage: vellumtrek [--folder DIR] [URL]\n", 0), 0u);
    EXPECT_NE(help.out.find("--export FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // -h prints the same help text as --help.
    EXPECT_EQ(parse({"-h"}).out, help.out);
    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.line.exit_status, 0);
    EXPECT_EQ(version.out.rfind("Vellumtrek 1.04 (build ", 0), 0u);
    EXPECT_EQ(version.err, "");
}

TEST(CommandLine, MistakesExitWithTwoAndAHint) {
    // Mistyped long options get the nearest option as a suggestion; "-x" gets none, since its
    // expected text ends with the newline right after the quote.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--mpa", "http://s.test/"}, "unknown option '--mpa' (did you mean '--map'?)"},
        {{"--verb"}, "unknown option '--verb' (did you mean '--verbose'?)"},
        {{"--expot=a.csv"}, "unknown option '--expot' (did you mean '--export'?)"},
        {{"-x"}, "unknown option '-x'\n"},
        {{"--map"}, "option '--map' needs a value"},
        {{"--continue=yes"}, "option '--continue' takes no value"},
        {{"--map", "s.test", "--verify"}, "use one of --map, --continue and --verify"},
        {{"--scope", "world", "--map", "s.test"}, "unknown scope 'world'"},
        {{"--scope", "site", "--continue"}, "--scope goes with --map"},
        {{"--export", "links.txt"}, "cannot tell the format of 'links.txt'"},
        {{"--export="}, "option '--export' needs a file name"},
        {{"http://s.test/", "--verbose"}, "unexpected argument 'http://s.test/' (to map a URL, use --map URL)"},
        {{"http://a.test/", "http://b.test/"}, "give at most one URL"},
        {{"--verbose"}, "say what to do"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Parsed p = parse(args);
        // Every mistake ends the parse with status 2, prints nothing on standard output, and
        // follows its message with the help hint.
        EXPECT_EQ(p.line.action, CommandLine::done);
        EXPECT_EQ(p.line.exit_status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_NE(p.err.find(text), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("Try 'vellumtrek --help' for more information.\n"), std::string::npos) << p.err;
    }
    // A blank start URL gets the window's own message.
    const Parsed blank = parse({"--map=  "});
    EXPECT_EQ(blank.line.exit_status, 2);
    // The expected message is the same text the window shows for a missing start URL.
    EXPECT_NE(blank.err.find("開始するURLを指定してください。"), std::string::npos) << blank.err;
}

}  // namespace
}  // namespace vt
