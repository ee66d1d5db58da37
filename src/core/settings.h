#pragma once
// The preferences of the settings file, with their defaults, in file order.

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

struct Settings {
    int packcount = 10;
    std::optional<std::string> browser;
    std::optional<std::string> directory;
    std::optional<std::string> project;
    std::optional<std::string> proxy;
    std::optional<std::string> lastfind;
    int state = 1;
    int sort = 1;
    long timeout = 4000;
    int port = 8080;
    int external = 1;
    int verify = 1;
    int verifycgi = 0;
    int version = 0;
    int upgrade = 0;
    int upgradenew = 0;
    int news = 0;
    int next = 1;
    int newwin = 2;
    int cache = 0;
    // 1 while the report does not show the map as it is (key "modrep="):
    // change it through mark_report_stale and mark_report_current.
    int modrep = 1;
    int help = 0;
    int start = 0;
    int start2 = 2;
    std::optional<std::string> delete_file;  // key "delete"
    // TLS: extra trusted certificates (a PEM file) and whether certificates
    // are verified at all.
    std::optional<std::string> cafile;
    int tlsverify = 1;
    // The largest page that is read whole and scanned, in bytes.
    long maxpage = 10L * 1024 * 1024;
    // Whether links to a place in a page (a fragment) are checked.
    int anchors = 1;
    // 1: every request is HTTP/1.0 on its own connection, for old servers
    // and proxies; 0: HTTP/1.1 with connections kept for the next link.
    int http10 = 0;
    // Connections that may be open to one host at once.
    int hostconns = 4;
};

// Every change of the map makes the written report out of date; only a
// report written whole brings it up to date.
inline void mark_report_stale(Settings& s) { s.modrep = 1; }
inline void mark_report_current(Settings& s) { s.modrep = 0; }

inline constexpr int kSlotCount = 20;

// Slots that may be driven: packcount within 1 to 20.
inline int slots_in_use(const Settings& s) {
    return s.packcount < 1 ? 1 : (s.packcount > kSlotCount ? kSlotCount : s.packcount);
}

}  // namespace vt
