#pragma once
// The engine's process-wide state, owned by one Session that every engine
// function receives by reference, and the two seams through which the engine
// reaches the outside: the user-interface services and the socket layer.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/anchor_index.h"
#include "core/link_table.h"
#include "core/settings.h"
#include "text/text.h"

namespace vt {

enum SlotPhase : int {
    SLOT_IDLE = 0,
    SLOT_RESOLVED = 1,
    SLOT_CONNECTED = 2,
    SLOT_RECEIVING = 4,
    SLOT_HANDSHAKE = 5,  // an https link: proxy tunnel and TLS handshake before the request
    SLOT_WAITING = 10,
};

struct ConnectionSlot {
    int phase = SLOT_IDLE;
    int socket = 0;  // 0 when the slot has none
    LinkRecord* link = nullptr;
    int ticks = 0;
    long received = 0;
    long capacity = 0;
    std::vector<char> receive_buffer;
    std::uint16_t peer_port = 0;
    std::string peer_text;  // the numeric address connected to: IPv4 or IPv6
    int lookup_message = 0;
    // Which lookup the slot waits for: a reply to an earlier one is stale.
    std::uint64_t lookup_id = 0;
    long last_read = 0;  // bytes of the last read; -1 when it would have blocked
    // The TLS connection of an https link (owned; freed with the socket) and
    // the state of a proxy tunnel: 0 none, 1 CONNECT sent, 2 established.
    std::shared_ptr<void> tls;
    int tunnel = 0;
    // The redirect chain of the current link: the url now requested when a
    // redirect led away from the link's own (empty: the link's url), the
    // hops followed, the urls met (a second visit is a loop), and whether a
    // hop other than the slash redirect was taken.
    std::string target;
    int hops = 0;
    std::vector<std::string> visited;
    bool moved = false;
    // A HEAD refused with 405 or 501 is asked once more with GET; sent_get
    // says which method the last request used.
    bool force_get = false;
    bool sent_get = false;
    // The persistent connection the socket carries: the origin it was made
    // to ("" until it connects), whether it may take the next request of
    // that origin (set only when an answer ended where its framing said),
    // the requests it has carried, and whether the current link was sent
    // again on a fresh connection after a reused one failed.
    std::string conn_origin;
    std::string conn_site;  // scheme and authority of the url it was made for
    bool conn_reusable = false;
    int conn_requests = 0;
    int request_sends = 0;  // times the current request went out on it
    bool resent = false;
    // The framing of the answer being read: where its body starts in the
    // buffer (0 until the header is whole), how its end is known, what is
    // left of the body or of the chunk, and the chunk decoder's place.
    long body_start = 0;
    int body_mode = 0;  // a BodyMode of net/framing.h
    long body_left = 0;
    int chunk_state = 0;
    std::string chunk_line;
    bool answer_complete = false;
    bool answer_keeps = false;  // the server lets the connection stay open
};

// The url a slot requests now: its redirect target, else its link's url.
inline std::string_view fetch_url(const ConnectionSlot& slot) {
    if (!slot.target.empty()) return slot.target;
    return slot.link ? slot.link->url.view() : std::string_view();
}

// Which socket events each phase waits for: the connect event (the
// socket can be written), the data event, or none (a look-up reply, or
// nothing at all). The TLS handshake waits for whichever it asks.
enum SlotEvents : int { EVENTS_NONE = 0, EVENTS_CONNECT = 1, EVENTS_DATA = 2, EVENTS_HANDSHAKE = 3 };
inline constexpr int slot_events(int phase) {
    switch (phase) {
    case SLOT_RESOLVED: return EVENTS_CONNECT;
    case SLOT_HANDSHAKE: return EVENTS_HANDSHAKE;
    case SLOT_CONNECTED:
    case SLOT_RECEIVING: return EVENTS_DATA;
    default: return EVENTS_NONE;  // IDLE, WAITING
    }
}

struct RunState {
    int run_active = 0;
    int stop_requested = 0;
    int verify_mode = 0;  // 0 mapping, 1 listed links, 5 marked links
    int can_continue = 0;
    std::optional<std::string> start_url;
    std::optional<std::string> start_path;
    std::optional<std::string> scope_base;
    long total_bytes = 0;
    int tick_timer = 0;  // handles; 0 while the timer does not exist
    int poll_timer = 0;
    int activation_depth = 0;  // nested slot activations
    int socket_layer_started = 0;
};

// The display filter boxes, by their condition.
enum FilterBox : std::uint32_t {
    FILTER_PAGE = 1u << 0,
    FILTER_IMAGE = 1u << 1,
    FILTER_MAIL = 1u << 2,
    FILTER_EXTERNAL = 1u << 3,
    FILTER_CGI = 1u << 4,
    FILTER_FILE = 1u << 5,
    FILTER_FTP = 1u << 6,
    FILTER_BAD = 1u << 7,
    FILTER_MOVED = 1u << 8,
    FILTER_CONFIRMED = 1u << 9,
    FILTER_UNCONFIRMED = 1u << 10,
    FILTER_TIMEOUT = 1u << 11,
    FILTER_FORM = 1u << 12,
    FILTER_SECURE = 1u << 13,
    FILTER_ANCHOR = 1u << 14,  // links whose fragment names no place in their page
};

// Running totals of a project being loaded, as the loading dialog shows them.
struct LoadTotals {
    std::int32_t links = 0, bad = 0, images = 0, ftp = 0, cgi = 0, forms = 0, mail = 0;
    std::int32_t external = 0, taken = 0, records = 0;
};

struct ProjectState {
    std::string working_folder;  // relative file names resolve here; "" is the current folder
    // A project file that exists but could not be read: it is never written
    // over or deleted, so what it holds is not replaced by an empty project.
    std::string unreadable_project;
    int show_file_names = 0;
    int show_duplicates = 0;
    int show_status_icons = 0;
    std::uint32_t display_filter = 0;  // FilterBox bits of the checked boxes
};

enum class BoxKind { error, warning, question };

// What the engine asks of the program around it. The desktop window fills
// these with its widgets, the headless command with its own; an unset
// service does nothing (a question then answers no).
struct Services {
    // slot -1: every slot line.
    std::function<void(int slot, std::string_view text)> status_line;
    std::function<void()> update_counters;
    std::function<void(bool running)> update_run_controls;
    std::function<void()> begin_wait_cursor;
    std::function<void()> end_wait_cursor;
    // Returns 1 for Yes / OK.
    std::function<int(std::string_view text, std::string_view caption, BoxKind kind)> message_box;
    // The start options dialog: 1 on OK, after it applied the choice with
    // apply_start_options; 0 on Cancel.
    std::function<int()> start_options;
    std::function<void(std::string_view text)> set_start_text;
    // Link list rows: the engine keeps `listed` and the row numbers, and says
    // so before and after each change, as a list view's model must.
    std::function<void(std::uint32_t row)> row_inserting;
    std::function<void(std::uint32_t row)> row_removing;
    std::function<void()> list_resetting;  // before a rebuild or a clear
    std::function<void(LinkRecord& record, std::uint32_t row)> row_inserted;
    std::function<void(LinkRecord& record, std::uint32_t row)> row_refreshed;
    std::function<void(LinkRecord& record, std::uint32_t row)> row_redrawn;
    std::function<void(std::uint32_t row)> row_removed;
    std::function<void(std::uint32_t rows)> list_rebuilt;
    std::function<void()> list_cleared;
    // The URL box's text (the project file re-reads the start URL from it).
    std::function<std::string()> url_field;
    // A file dialog: the chosen path, or nothing when cancelled. title names
    // its text; save asks before overwriting.
    std::function<std::optional<std::string>(TextId title, bool save, bool must_exist)> choose_file;
    std::function<void(std::string_view title)> set_window_title;
    // The loading dialog's counters, and the main window's update after a
    // project was loaded.
    std::function<void(const LoadTotals& totals)> load_progress;
    // Runs the loading of a project inside the loading dialog.
    std::function<void(const std::function<void()>& load)> run_loading;
    std::function<void()> project_loaded;
    // Files and the report, wired to their libraries by the program.
    std::function<int()> write_project;
    std::function<void()> delete_project_file;
    std::function<void()> delete_page_files;
    std::function<int()> generate_report;
    std::function<int(std::string_view target)> open_in_browser;
    // The status window's total-bytes field.
    std::function<void(long total_bytes)> show_total_bytes;
    // The report's progress: records passed so far.
    std::function<void(long records)> report_progress;
    // A new map ended with its start link failed: why, for the user. Unset,
    // the engine shows it in an error message box.
    std::function<void(std::string_view text)> start_link_failed;
    // Every change of a connection slot's phase, for a trace.
    std::function<void(int slot, int from, int to)> phase_changed;
};

// Messages of the main window that drive a run.
inline constexpr int MSG_SLOT_READ = 1100;
inline constexpr int MSG_LOOKUP_BASE = 1332;  // + slot index
inline constexpr int MSG_SLOT_FREED = 1497;
inline constexpr int MSG_SLOT_CONNECT = 1499;

struct Message {
    int number = 0;  // a message above, or a timer id
    int socket = 0;
    int error = 0;                // the platform's error code, 0 for none
    std::uint32_t address = 0;    // a lookup's first IPv4 address, host order
    std::uint64_t lookup_id = 0;  // which lookup this replies to
};

// The socket layer and the timers, as the engine sees them. Error codes are
// the platform's (errno values): would-block, refused and timed out are
// EWOULDBLOCK, ECONNREFUSED and ETIMEDOUT.
struct SocketSeam {
    std::function<int()> start_socket_layer;  // 1 when ready
    std::function<void(int socket)> close_socket;
    // A new non-blocking TCP socket; 0 when none can be had.
    std::function<int()> open_socket;
    // Registers for the connect event (connect true) or the data event;
    // 0, or an error code.
    std::function<int(int socket, bool connect)> select_events;
    std::function<void(int socket)> cancel_events;
    // 0 when connected or under way (a would-block error is reported as 0
    // and completes with MSG_SLOT_CONNECT), else an error code.
    // The address is numeric text, IPv4 ("127.0.0.1") or IPv6 ("::1"); the
    // socket is made of the address's family as needed.
    std::function<int(int socket, const std::string& address, std::uint16_t port)> connect;
    // Bytes handed over, or -1 (error in last_error).
    std::function<long(int socket, std::string_view data)> send;
    // Bytes read, 0 at the peer's orderly close, -1 on error (last_error).
    std::function<long(int socket, char* buffer, std::size_t size, bool peek)> receive;
    std::function<int()> last_error;
    // Starts resolving a host name; the reply comes as message
    // MSG_LOOKUP_BASE + slot with the given id. 1 when requested. A reply
    // whose error is ETIMEDOUT means the resolver did not answer in time
    // (not that the name is unknown).
    std::function<int(int slot, const std::string& host, std::uint64_t id)> lookup;
    // Drops the slot's look-up if it has not started yet.
    std::function<void(int slot)> cancel_lookup;
    // Posts a numbered message to the main handler.
    std::function<void(int number)> post;
    // Creates a main-window timer; returns its handle (non-zero) or 0.
    std::function<int(int id, long period_ms)> create_timer;
    std::function<void(int id)> kill_timer;
    // Posts one timer message now.
    std::function<void(int id)> post_timer;
};

inline constexpr int TIMER_TICK = 1000;
inline constexpr int TIMER_POLL = 1330;
inline constexpr long POLL_PERIOD_MS = 50;

// What the page being scanned contributed, counted by admission.
struct PageCounters {
    long image = 0, mail = 0, ftp = 0, cgi = 0, other = 0;
};

struct Session;
// Every phase change of a slot goes through here: the one place to trace
// it, and where a slot entering a phase that waits for no socket event
// stops its notifications (Qt's notifiers are level-triggered).
void set_slot_phase(Session& s, int slot, int phase);

struct Session {
    LinkTable table;
    PageCounters page_counts;
    // The report's optional banner blocks 0 to 3; absent unless loaded.
    std::array<std::optional<std::string>, 4> banner_blocks;
    RunState run;
    Settings settings;
    ProjectState project;
    std::array<ConnectionSlot, kSlotCount> slots{};
    std::shared_ptr<void> tls_context;  // made at the first https link
    // Unused TLS session tickets of each origin ("host:port"): each is
    // offered to one later connection, whose handshake is then resumed.
    std::unordered_map<std::string, std::vector<std::shared_ptr<void>>> tls_sessions;
    // Links a busy server asked to come back for later (429 or 503 with
    // Retry-After): when each is due, in milliseconds of the steady clock,
    // and the tries each link has had.
    struct DeferredLink {
        LinkRecord* link = nullptr;
        long long due_ms = 0;
    };
    std::vector<DeferredLink> deferred;
    struct BusyTries {
        int tries = 0;            // answers "busy, come back" so far
        long long waited_ms = 0;  // the waits they asked for, together
    };
    std::unordered_map<const LinkRecord*, BusyTries> busy_tries;
    // Places of the scanned pages and fragment links waiting for theirs.
    AnchorIndex anchors;
    Services ui;
    SocketSeam sockets;
};

}  // namespace vt
