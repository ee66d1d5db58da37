#include "store/settings_file.h"

#include "store/file_io.h"
#include "text/text.h"

namespace vt {

namespace {

constexpr const char* kSettingsFile = "vellum.ini";

enum class Kind { number, long_number, text, remove };

struct Key {
    const char* name;  // with its "="
    Kind kind;
    int Settings::*number;
    long Settings::*long_number;
    std::optional<std::string> Settings::*text;
};

// Recognition order: the first key text found anywhere in a line wins.
const Key kReadOrder[] = {
    // Ours, and first: "verify=" would take it otherwise. No older key
    // contains it, so every older line reads as before.
    {"tlsverify=", Kind::number, &Settings::tlsverify, nullptr, nullptr},
    {"packcount=", Kind::number, &Settings::packcount, nullptr, nullptr},
    {"browser=", Kind::text, nullptr, nullptr, &Settings::browser},
    {"directory=", Kind::text, nullptr, nullptr, &Settings::directory},
    {"project=", Kind::text, nullptr, nullptr, &Settings::project},
    {"proxy=", Kind::text, nullptr, nullptr, &Settings::proxy},
    {"lastfind=", Kind::text, nullptr, nullptr, &Settings::lastfind},
    {"port=", Kind::number, &Settings::port, nullptr, nullptr},
    {"timeout=", Kind::long_number, nullptr, &Settings::timeout, nullptr},
    {"sort=", Kind::number, &Settings::sort, nullptr, nullptr},
    {"external=", Kind::number, &Settings::external, nullptr, nullptr},
    {"verify=", Kind::number, &Settings::verify, nullptr, nullptr},
    {"verifycgi=", Kind::number, &Settings::verifycgi, nullptr, nullptr},
    {"state=", Kind::number, &Settings::state, nullptr, nullptr},
    {"version=", Kind::number, &Settings::version, nullptr, nullptr},
    {"upgrade=", Kind::number, &Settings::upgrade, nullptr, nullptr},
    {"upgradenew=", Kind::number, &Settings::upgradenew, nullptr, nullptr},
    {"news=", Kind::number, &Settings::news, nullptr, nullptr},
    {"next=", Kind::number, &Settings::next, nullptr, nullptr},
    {"newwin=", Kind::number, &Settings::newwin, nullptr, nullptr},
    {"cache=", Kind::number, &Settings::cache, nullptr, nullptr},
    {"modrep=", Kind::number, &Settings::modrep, nullptr, nullptr},
    {"help=", Kind::number, &Settings::help, nullptr, nullptr},
    {"start=", Kind::number, &Settings::start, nullptr, nullptr},
    {"start2=", Kind::number, &Settings::start2, nullptr, nullptr},
    {"delete=", Kind::remove, nullptr, nullptr, nullptr},
    {"cafile=", Kind::text, nullptr, nullptr, &Settings::cafile},
    {"http10=", Kind::number, &Settings::http10, nullptr, nullptr},
    {"hostconns=", Kind::number, &Settings::hostconns, nullptr, nullptr},
};

}  // namespace

bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name.find('/') == npos && name.find("..") == npos && name != ".";
}

int read_settings(Session& s) {
    LineReader in(in_folder(s.project.working_folder, kSettingsFile));
    if (!in.ok()) {
        s.settings.packcount = 10;
        return 1;
    }
    std::string_view raw;
    while (in.next(raw)) {
        std::string line(raw);
        trim_trailing(line);
        const Key* key = nullptr;
        for (const Key& k : kReadOrder)
            if (line.find(k.name) != npos) {
                key = &k;
                break;
            }
        if (!key) continue;
        const std::string value = line.substr(line.find('=') + 1);
        switch (key->kind) {
        case Kind::number: s.settings.*(key->number) = static_cast<int>(parse_long(value)); break;
        case Kind::long_number: s.settings.*(key->long_number) = parse_long(value); break;
        case Kind::text: s.settings.*(key->text) = value; break;
        case Kind::remove:
            // Outside text decides what is removed: only a plain file name,
            // in the working folder.
            if (is_plain_file_name(value)) remove_file(in_folder(s.project.working_folder, value));
            break;
        }
    }
    // Values that would stall a run: no slot driven, or a timer that
    // abandons every fetch at once.
    if (s.settings.packcount < 1) s.settings.packcount = 1;
    if (s.settings.packcount > kSlotCount) s.settings.packcount = kSlotCount;
    if (s.settings.timeout < 10) s.settings.timeout = 10;
    if (s.settings.hostconns < 1) s.settings.hostconns = 1;
    if (s.settings.hostconns > kSlotCount) s.settings.hostconns = kSlotCount;
    return 1;
}

int write_settings(Session& s) {
    FileWriter out(in_folder(s.project.working_folder, kSettingsFile));
    const Settings& v = s.settings;
    auto text = [&out](const char* key, const std::optional<std::string>& value) {
        if (!value) return;
        out.write(key);
        out.write(*value);
        out.write("\n");
    };
    out.write_formatted("packcount=%i\n", v.packcount);
    text("browser=", v.browser);
    text("directory=", v.directory);
    text("project=", v.project);
    text("proxy=", v.proxy);
    text("lastfind=", v.lastfind);
    out.write_formatted("state=%i\nsort=%i\ntimeout=%li\nport=%i\nexternal=%i\nverify=%i\nverifycgi=%i\n",
                        v.state, v.sort, v.timeout, v.port, v.external, v.verify, v.verifycgi);
    out.write_formatted("version=%i\nupgrade=%i\nupgradenew=%i\nnews=%i\nnext=%i\nnewwin=%i\n", v.version,
                        v.upgrade, v.upgradenew, v.news, v.next, v.newwin);
    out.write_formatted("cache=%i\nmodrep=%i\nhelp=%i\nstart=%i\nstart2=%i\n", v.cache, v.modrep, v.help,
                        v.start, v.start2);
    text("delete=", v.delete_file);
    text("cafile=", v.cafile);
    out.write_formatted("tlsverify=%i\n", v.tlsverify);
    out.write_formatted("http10=%i\nhostconns=%i\n", v.http10, v.hostconns);
    if (!out.commit()) {
        if (s.ui.message_box) s.ui.message_box(load_text(1597), load_text(1598), BoxKind::error);
        return 0;
    }
    return 1;
}

}  // namespace vt
