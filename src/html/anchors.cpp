/*
 * Checks links to a place in a page against the ids and names found when that page was scanned. A
 * page's places are kept as hashes in the session's anchor index. A link whose page was already
 * scanned is judged at once; otherwise it waits in the index until page_scanned hands over the
 * places and gets the waiting links back. Each failed link becomes a missing-anchor record, placed
 * once per source and url.
 */
#include "html/anchors.h"

#include "core/anchor_index.h"
#include "core/run.h"
#include "text/text.h"

namespace vt {

namespace {

bool always_matches(std::string_view decoded) { return decoded.empty() || equal_ci(decoded, "top"); }

// A finding of its own: the link's url with its fragment, listed under the
// page that holds the link, never fetched; once for each page and link.
void report_missing(Session& s, std::string_view page, std::string_view fragment, const Text& source) {
    std::string url(page);
    url += '#';
    url += fragment;
    std::string pair;
    make_pair_key(pair, source.view(), url);
    // Registering the page-link pair with -1 keeps a second report of the same source and
    // page#fragment out; a nonzero answer means the pair was already there.
    if (s.table.url_tree_add_if_absent(pair, -1) != 0) return;
    auto record = create_record();
    std::string title = "#" + decoded_fragment(fragment);
    title.resize(utf8_char_cut_length(title, 50));
    record->title = Text(title);
    record->url = Text(url);
    record->source_url = source;
    record->kind_flags = LINK_PAGE;
    record->state_flags = STATE_ANCHOR_MISSING | STATE_TAKEN;
    record->detail = Text(std::string(kMissingAnchor));
    mark_report_stale(s.settings);
    place_record(s, std::move(record));
}

bool found(const AnchorIndex& index, std::uint64_t page, std::string_view fragment) {
    // Without '%' or ':', decoding would change nothing, so the fragment is tried as written. A
    // ":~:" directive decodes to whatever precedes it, so "#:~:text=x" decodes to empty and
    // matches.
    if (fragment.find_first_of("%:") == npos) return always_matches(fragment) || index.has_place(page, fragment);
    const std::string decoded = decoded_fragment(fragment);
    if (always_matches(decoded)) return true;
    // Ids are matched as the fragment decodes, and as it is written.
    return index.has_place(page, decoded) || index.has_place(page, fragment);
}

}  // namespace

void AnchorTargets::add(std::string_view name) { places_.push_back(hash_text(name)); }

std::string decoded_fragment(std::string_view fragment) {
    if (const std::size_t directive = fragment.find(":~:"); directive != npos) fragment = fragment.substr(0, directive);
    std::string out;
    out.reserve(fragment.size());
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        // Only a '%' followed by two hex digits decodes. "a%2" and "a%zz" stay as written, while
        // "caf%C3%A9" yields the two UTF-8 bytes of é.
        if (fragment[i] == '%' && i + 2 < fragment.size() + 0 && hex_value(fragment[i + 1]) >= 0 &&
            hex_value(fragment[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(fragment[i + 1]) * 16 + hex_value(fragment[i + 2]));
            i += 2;
        } else {
            out += fragment[i];
        }
    }
    return out;
}

void expect_anchor(Session& s, std::string_view page, std::string_view fragment, const Text& source) {
    if (!s.settings.anchors || s.run.stop_requested) return;
    const std::uint64_t key = hash_text(page);
    if (s.anchors.was_scanned(key)) {
        if (!found(s.anchors, key, fragment)) report_missing(s, page, fragment, source);
        return;
    }
    // A fragment that always matches needs no waiting entry. Any other fragment waits under the
    // page's hash until that page is scanned.
    if (fragment.find_first_of("%:") == npos ? always_matches(fragment) : always_matches(decoded_fragment(fragment)))
        return;
    s.anchors.wait_for(key, WaitingAnchor{std::string(fragment), source});
}

void page_scanned(Session& s, std::string_view page, AnchorTargets targets) {
    const std::uint64_t key = hash_text(page);
    std::vector<WaitingAnchor> waiting = s.anchors.page_scanned(key, targets.take());
    for (const WaitingAnchor& w : waiting)
        if (!found(s.anchors, key, w.fragment)) report_missing(s, page, w.fragment, w.source);
}

}  // namespace vt
