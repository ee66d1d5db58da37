#pragma once
// Crawl runs: starting, the scheduler, completion and stopping, the
// table-wide commands, and placement of admitted links.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "core/url.h"

namespace vt {

// The start URL from its "//" up to, not including, its last "/".
std::string derive_start_path(std::string_view start_url);

// Places an admitted record: ordered insertion, duplicate registration, its
// list row, total_links, and the scheduler's cursor back to the head.
LinkRecord* place_record(Session& s, std::unique_ptr<LinkRecord> record);
// Deletes one record from the table (and its row); the tree keeps its url.
void delete_record(Session& s, LinkRecord* record);
// The slash redirect: the record takes the new url (its slot fetches it).
void redirect_with_slash(Session& s, LinkRecord* record, std::string_view location);
// Where a link's redirects ended, for a moved link that ended well.
std::optional<std::string> redirect_end(const LinkRecord& record);
// The URL tree as admission and the scheduler left it, rebuilt from the
// records of a table read from a project file: every url (marked handed
// out once fetched or given up on) and every page-link pair.
void rebuild_url_tree(Session& s);

// The Start command while no run is active. Returns 1 when a run started.
int begin_run(Session& s, std::string_view url_field);
// What OK in the start options dialog does: run_mode 0 new, 1 continue,
// 2 verify; scope is taken for a new map only.
void apply_start_options(Session& s, int run_mode, int scope);
// Marks the selected records for verification and arms VerifyMode::marked; the
// caller then issues the Start command.
void mark_for_verification(Session& s, const std::vector<LinkRecord*>& selected);

void prepare_run(Session& s);
// Hands the slot its next link: 1 with the slot's link set and taken, or 0.
int next_pending_link(Session& s, int slot);
void check_run_complete(Session& s);
void stop_run(Session& s);
void cancel_run(Session& s);
void clear_project(Session& s);
void reset_listed_states(Session& s);
void delete_listed_links(Session& s);

// The scheme and authority of a url ("http://h.example:8080"): links of one
// site can share a connection.
std::string_view url_site(std::string_view url);
// Idle, no ticks, socket closed.
void close_slot(Session& s, int slot);
// Starts the socket layer once; on failure shows TXT_SOCKETS_UNAVAILABLE and
// returns 0.
int start_socket_layer(Session& s);

}  // namespace vt
