#pragma once
// The engine's process-wide state, owned by one Session that every engine
// function receives by reference, and the two seams through which the engine
// reaches the outside: the program's services and the socket layer.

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
#include "core/connection_slot.h"
#include "core/link_table.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/verify_mode.h"
#include "text/text.h"

namespace vt {

struct RunState {
    int run_active = 0;
    int stop_requested = 0;
    VerifyMode verify_mode = VerifyMode::mapping;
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

struct ProjectState {
    std::string working_folder;  // relative file names resolve here; "" is the current folder
    // A project file that exists but could not be read: it is never written
    // over or deleted, so what it holds is not replaced by an empty project.
    std::string unreadable_project;
    // The same for the settings file: settings half read are not written
    // over the whole.
    bool unreadable_settings = false;
    int show_file_names = 0;
    int show_duplicates = 0;
    int show_status_icons = 0;
    std::uint32_t display_filter = 0;  // FilterBox bits of the checked boxes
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

struct Session {
    LinkTable table;
    PageCounters page_counts;
    // The report's optional banner blocks 0 to 3; absent unless loaded.
    std::array<std::optional<std::string>, 4> banner_blocks;
    RunState run;
    Settings settings;
    ProjectState project;
    std::array<ConnectionSlot, kSlotCount> connections{};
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
    SocketSeam sockets;

    // The program around the engine, by concern. Each is set once by the
    // program's wiring; nullptr (an owner going away) puts back the one
    // that does nothing.
    ListRows& rows() const noexcept { return *rows_; }
    RunView& view() const noexcept { return *view_; }
    Prompts& prompts() const noexcept { return *prompts_; }
    FileServices& files() const noexcept { return *files_; }
    void set_rows(ListRows* rows) noexcept { rows_ = rows ? rows : &no_rows_; }
    void set_view(RunView* view) noexcept { view_ = view ? view : &no_view_; }
    void set_prompts(Prompts* prompts) noexcept { prompts_ = prompts ? prompts : &no_prompts_; }
    void set_files(FileServices* files) noexcept { files_ = files ? files : &no_files_; }

  private:
    inline static ListRows no_rows_;
    inline static RunView no_view_;
    inline static Prompts no_prompts_;
    inline static FileServices no_files_;
    ListRows* rows_ = &no_rows_;
    RunView* view_ = &no_view_;
    Prompts* prompts_ = &no_prompts_;
    FileServices* files_ = &no_files_;
};

}  // namespace vt
