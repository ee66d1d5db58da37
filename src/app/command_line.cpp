/*
 * Turns the program's arguments into one of three outcomes: open the window (with an optional
 * start URL), run headless with the filled HeadlessOptions, or be done with an exit status after
 * printing help, the version or an error. parse_command_line walks argv once. It matches each
 * option exactly against kOptions and takes a value either after '=' or from the next argument.
 * The mode goes through set_mode, so different mode options cannot be mixed. After the loop it
 * checks combinations: a positional URL is allowed only when nothing but --folder was given, and
 * --scope only with --map. --export alone becomes an export-only run. An unknown option gets a
 * suggestion from a unique prefix or a near spelling.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "build_id.h"
#include "export/map_export.h"
#include "store/file_io.h"
#include "text/safe_text.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "version.h"

namespace vt {

namespace {

// Printed on --help; the exit statuses it lists match finish's callers here.
constexpr const char* kUsage =
    "Usage: vellumtrek [--folder DIR] [URL]\n"
    "       vellumtrek --map URL [--scope page|dir|subdirs|site] [--export FILE]... [--verbose]\n"
    "       vellumtrek --continue [--export FILE]... [--verbose]\n"
    "       vellumtrek --verify [--export FILE]... [--verbose]\n"
    "       vellumtrek --export FILE...\n"
    "       vellumtrek --help | --version\n"
    "\n"
    "Without options, opens the window; a URL goes into its URL box, ready to start.\n"
    "With options, maps a web site from the current folder as the window does: reads\n"
    "vellum.ini, loads the project it names (default.map), runs, and writes both back.\n"
    "The window works in ~/.local/share/vellumtrek unless the current folder holds a\n"
    "vellum.ini.\n"
    "  --folder DIR   work in DIR instead (either program)\n"
    "  --map URL      a new map from URL (the project is cleared first)\n"
    "  --scope S      single page, directory, directory and subdirectories, or whole\n"
    "                 site; also 0 to 3 (default: the start2 setting)\n"
    "  --continue     go on with the loaded project's interrupted map\n"
    "  --verify       check every link of the loaded project again\n"
    "  --export FILE  write the map to FILE after the run, or alone without a run:\n"
    "                 .csv and .json one row per link, .xml a sitemap; repeatable\n"
    "  --verbose      print every connection's status line as it changes\n"
    "  --help         print this help;  --version  print the version\n"
    "An option's value may also follow an equals sign: --map=URL.\n"
    "Exit status: 0 no link bad or timed out, 1 some were, 2 usage or file errors.\n";

enum class Opt { map, scope, resume, verify, verbose, export_file, help, version, folder };

struct OptionName {
    std::string_view name;
    Opt opt;
    bool takes_value;
};

// takes_value decides whether a value is required, either after '=' or from the next argument.
// "-h" is shorter than 3 characters, so it is never suggested.
constexpr OptionName kOptions[] = {
    {"--map", Opt::map, true},        {"--scope", Opt::scope, true},      {"--continue", Opt::resume, false},
    {"--verify", Opt::verify, false}, {"--verbose", Opt::verbose, false}, {"--export", Opt::export_file, true},
    {"--help", Opt::help, false},     {"-h", Opt::help, false},           {"--version", Opt::version, false},
    {"--folder", Opt::folder, true},
};

// Words and digits both map to 0 to 3; anything else gives -1, which the caller reports as an
// unknown scope.
int scope_of(const std::string& word) {
    static const std::map<std::string, int> names = {{"page", 0}, {"dir", 1}, {"subdirs", 2}, {"site", 3},
                                                     {"0", 0},    {"1", 1},   {"2", 2},       {"3", 3}};
    auto it = names.find(word);
    return it == names.end() ? -1 : it->second;
}

// Edit distance kept in a single row: before row[j] is overwritten, diagonal holds the previous
// row's j - 1 entry. For example, "--verbos" against "--verbose" gives 1. An empty a gives b's
// length.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The smallest of deletion, insertion and substitution (free when the characters
            // match).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option the user probably meant: a unique one it begins, or the
// nearest by spelling.
std::optional<std::string_view> nearest_option(std::string_view given) {
    std::optional<std::string_view> prefix_of;
    int prefixes = 0;
    std::optional<std::string_view> best;
    // Only distances 0 to 2 are accepted, and a tie keeps the earlier option.
    std::size_t best_distance = 3;  // further than two edits is no guess
    for (const OptionName& o : kOptions) {
        if (o.name.size() < 3) continue;
        // Needs more than two characters. "--ma" is a unique prefix of --map, but "--v" begins
        // three options, so it falls back to spelling and finds nothing within two edits.
        if (given.size() > 2 && o.name.substr(0, given.size()) == given) {
            prefix_of = o.name;
            ++prefixes;
        }
        const std::size_t d = edit_distance(given, o.name);
        if (d < best_distance) {
            best_distance = d;
            best = o.name;
        }
    }
    // A unique prefix wins over the nearest spelling.
    if (prefixes == 1) return prefix_of;
    return best;
}

CommandLine finish(int status) {
    CommandLine c;
    c.action = CommandLine::done;
    c.exit_status = status;
    return c;
}

// Errors go to stderr with status 2, the usage-error status.
CommandLine usage_error(const std::string& text) {
    std::fprintf(stderr, "vellumtrek: %s\nTry 'vellumtrek --help' for more information.\n", text.c_str());
    return finish(2);
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine c;
    HeadlessOptions& o = c.options;
    std::vector<std::string> positional;
    // --folder does not set options_seen, so it can go with the window's form.
    bool options_seen = false, options_ended = false;
    std::string mode_option;
    auto set_mode = [&](HeadlessOptions::Mode mode, const std::string& name) {
        // Repeating the same mode option is accepted, and a second --map's URL replaces the first.
        // A different mode option is refused.
        if (o.mode != HeadlessOptions::none && mode_option != name) return false;
        o.mode = mode;
        mode_option = name;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Empty arguments, a lone "-" and everything after "--" are positional.
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionName* known = nullptr;
        // Only exact names match, so abbreviations are rejected (with a hint).
        for (const OptionName& candidate : kOptions)
            if (candidate.name == name) known = &candidate;
        if (!known) {
            std::string text = "unknown option '" + name + "'";
            if (const auto guess = nearest_option(name)) text += " (did you mean '" + std::string(*guess) + "'?)";
            return usage_error(text);
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (!known->takes_value) return usage_error("option '" + name + "' takes no value");
            value = arg.substr(equals + 1);
        } else if (known->takes_value) {
            // The next argument is taken as the value whatever it looks like.
            if (i + 1 >= argc) return usage_error("option '" + name + "' needs a value");
            value = argv[++i];
        }
        // Handled before options_seen is set, so "--folder DIR URL" still opens the window with
        // URL.
        if (known->opt == Opt::folder) {
            // Either program's working folder: it does not choose between them.
            if (!is_folder(*value)) {
                std::fprintf(stderr, "vellumtrek: no folder '%s'\n", terminal_text(*value).c_str());
                return finish(2);
            }
            c.folder = o.folder = *value;
            continue;
        }
        options_seen = true;
        switch (known->opt) {
        // Help and version return at once, so later arguments are not checked.
        case Opt::help: std::fputs(kUsage, stdout); return finish(0);
        case Opt::version: std::printf("Vellumtrek " VT_VERSION_TEXT " (build %s)\n", VT_BUILD_ID); return finish(0);
        case Opt::map:
            if (!set_mode(HeadlessOptions::map, name)) return usage_error("use one of --map, --continue and --verify");
            o.url = *value;
            break;
        case Opt::resume:
            if (!set_mode(HeadlessOptions::resume, name))
                return usage_error("use one of --map, --continue and --verify");
            break;
        case Opt::verify:
            if (!set_mode(HeadlessOptions::verify, name))
                return usage_error("use one of --map, --continue and --verify");
            break;
        case Opt::scope:
            o.scope = scope_of(*value);
            if (o.scope < 0) return usage_error("unknown scope '" + *value + "' (use page, dir, subdirs or site)");
            break;
        case Opt::verbose: o.verbose = true; break;
        // Not reached, since --folder continues above.
        case Opt::folder: break;
        case Opt::export_file:
            // A blank name is rejected before its extension is looked at.
            if (trim_both_view(*value).empty()) return usage_error("option '--export' needs a file name");
            if (!export_format_of(*value))
                return usage_error("cannot tell the format of '" + *value +
                                   "': name the file .csv, .json or .xml (sitemap)");
            o.exports.push_back(*value);
            break;
        }
    }
    if (!options_seen) {
        // What the desktop entry passes: nothing, or one start URL.
        if (positional.size() > 1) return usage_error("give at most one URL to open in the window");
        c.action = CommandLine::window;
        if (!positional.empty()) c.window_url = positional.front();
        return c;
    }
    if (!positional.empty())
        return usage_error("unexpected argument '" + positional.front() + "' (to map a URL, use --map URL)");
    // With no mode option, at least one --export is required and the run becomes export-only.
    if (o.mode == HeadlessOptions::none) {
        if (o.exports.empty()) return usage_error("say what to do: --map URL, --continue, --verify or --export FILE");
        o.mode = HeadlessOptions::export_only;
    }
    // Checked after export-only is set, so "--scope site --export a.csv" is also refused.
    if (o.scope >= 0 && o.mode != HeadlessOptions::map) return usage_error("--scope goes with --map");
    // A blank --map URL gets the text table's message and status 2.
    if (o.mode == HeadlessOptions::map && trim_both_view(o.url).empty()) {
        std::fprintf(stderr, "vellumtrek: %s\n", std::string(load_text(TXT_START_URL_MISSING)).c_str());
        return finish(2);
    }
    c.action = CommandLine::headless;
    return c;
}

}  // namespace vt
