#pragma once
// Where an HTTP answer ends, so that its connection can carry the next
// request: the length, the chunked encoding (decoded as it comes), or the
// close; and whether the server lets the connection stay open.

#include <string>
#include <string_view>

namespace vt {

enum BodyMode : int {
    BODY_TO_CLOSE = 0,  // no known end: the body runs to the close
    BODY_LENGTH = 1,    // Content-Length bytes
    BODY_CHUNKED = 2,   // chunks up to the zero-sized one and the trailer
    BODY_NONE = 3,      // a HEAD answer, 204, 304: the header is all
};

struct Framing {
    int mode = BODY_TO_CLOSE;
    long length = 0;     // for BODY_LENGTH
    bool keeps = false;  // the connection may carry another request
};

// The framing of an answer from its header block. head: the request was
// HEAD; closing: the request asked for the connection to be closed.
Framing answer_framing(std::string_view header, bool head, bool closing);

// The chunk decoder's place between reads.
struct ChunkState {
    int step = 0;   // size line, data, the data's line end, trailer, done
    long left = 0;  // data bytes of the current chunk still to come
    std::string line;
    bool done = false;
    bool bad = false;  // not chunked as it says: the connection is not reused
};

// Decodes data[0, n) in place: the body bytes move to the front. Returns
// how many there are. Bytes after the last chunk's trailer are dropped and
// counted in *extra.
long decode_chunks(ChunkState& state, char* data, long n, long* extra);

// A Retry-After value in seconds from now: delta seconds, or an HTTP date
// (now_s: seconds since the epoch). Negative when it says neither.
long retry_after_seconds(std::string_view value, long long now_s);

}  // namespace vt
