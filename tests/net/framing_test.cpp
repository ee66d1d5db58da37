/*
 * Checks the answer framing helpers with literal inputs and no sockets. answer_framing turns a
 * header block plus two request facts into a body mode, a length and a keep-alive choice.
 * decode_chunks decodes a chunked body handed over in pieces of any size and flags malformed
 * input. retry_after_seconds turns a Retry-After value into a wait in seconds measured from a
 * given now.
 */
#include <gtest/gtest.h>

#include "net/framing.h"

namespace vt {
namespace {

// Each case gives header bytes ending in the blank line and the expected framing. The rules shown:
// chunked beats Content-Length even when it comes last and in other case; other codings, a missing
// length or a repeated length all read to the close and end the connection; HEAD, 204 and 304 have
// no body whatever the length says; any close token, HTTP/1.0 without keep-alive, or a close the
// request asked for ends the connection.
TEST(Framing, TheHeaderSaysWhereTheAnswerEnds) {
    struct Case {
        const char* name;
        std::string header;
        // head is whether the request was a HEAD; closing is whether the request itself asked for
        // the close.
        bool head, closing;
        int mode;
        // Only BODY_LENGTH cases expect a nonzero length; every other mode expects 0.
        long length;
        bool keeps;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", false, false, BODY_LENGTH, 12, true},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", false, false, BODY_CHUNKED,
         0, true},
        {"other coding runs to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, false,
         BODY_TO_CLOSE, 0, false},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n", false, false, BODY_TO_CLOSE, 0, false},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12, 12\r\n\r\n", false, false, BODY_TO_CLOSE, 0, false},
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", true, false, BODY_NONE, 0, true},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", false, false, BODY_NONE, 0, true},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, false, BODY_NONE, 0, true},
        {"close asked", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive, close\r\nContent-Length: 1\r\n\r\n", false, false,
         BODY_LENGTH, 1, false},
        {"1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n", false, false, BODY_LENGTH, 1, false},
        {"1.0 kept when it says so", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\n", false,
         false, BODY_LENGTH, 1, true},
        {"we asked for the close", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", false, true, BODY_LENGTH, 1, false},
        {"no status line", "<html>\r\n\r\n", false, false, BODY_TO_CLOSE, 0, false},
    };
    // The case name is streamed into each expectation so that a failure names its case.
    for (const Case& c : cases) {
        const Framing f = answer_framing(c.header, c.head, c.closing);
        EXPECT_EQ(f.mode, c.mode) << c.name;
        EXPECT_EQ(f.length, c.length) << c.name;
        EXPECT_EQ(f.keeps, c.keeps) << c.name;
    }
}

// The decoder sees the bytes as the reads bring them: every split of the
// same encoded body gives the same body.
TEST(Framing, ChunksAreDecodedWhateverTheReadsSplit) {
    // Chunk sizes 5 and 7 are hex and add up to the 12 bytes of "hello, world". The first size
    // line carries an extension and the last chunk a trailer, and four bytes follow the final
    // blank line.
    const std::string encoded = "5;name=v\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
    // The step runs from one byte per read up to the whole body in a single read.
    for (std::size_t step = 1; step <= encoded.size(); ++step) {
        ChunkState st;
        std::string body;
        long extra = 0;
        for (std::size_t at = 0; at < encoded.size(); at += step) {
            std::string piece = encoded.substr(at, step);
            // The returned count is the number of body bytes the call left at the start of the
            // piece's buffer, so only those are appended.
            const long n = decode_chunks(st, piece.data(), static_cast<long>(piece.size()), &extra);
            body.append(piece.data(), static_cast<std::size_t>(n));
            // Once done is set, the remaining bytes belong to no answer and are not fed.
            if (st.done) break;
        }
        EXPECT_EQ(body, "hello, world") << step;
        EXPECT_TRUE(st.done) << step;
        EXPECT_FALSE(st.bad) << step;
        // Only with a single read does extra cover all four trailing bytes; with smaller steps it
        // counts just what the last piece held.
        if (step >= encoded.size()) {
            EXPECT_EQ(extra, 4);  // "NEXT" belongs to no answer
        }
    }
    // A size that is not hex, chunk data not followed by CRLF, and an empty size line.
    for (const char* bad : {"zz\r\nab\r\n", "3\r\nabcX\r\n", "\r\n"}) {
        ChunkState st;
        std::string data = bad;
        long extra = 0;
        decode_chunks(st, data.data(), static_cast<long>(data.size()), &extra);
        EXPECT_TRUE(st.bad) << bad;
    }
}

TEST(Framing, RetryAfterInSecondsOrAsADate) {
    const long long now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(retry_after_seconds("120", now), 120);
    EXPECT_EQ(retry_after_seconds(" 0 ", now), 0);
    // Each of the three date forms lies 30, 10 or 20 seconds after now.
    EXPECT_EQ(retry_after_seconds("Sun, 06 Nov 1994 08:50:07 GMT", now), 30);
    EXPECT_EQ(retry_after_seconds("Sunday, 06-Nov-94 08:49:47 GMT", now), 10);
    EXPECT_EQ(retry_after_seconds("Sun Nov  6 08:49:57 1994", now), 20);
    // A date already past gives 0, not a negative wait.
    EXPECT_EQ(retry_after_seconds("Sun, 06 Nov 1994 08:00:00 GMT", now), 0);  // already past
    // Text that is neither a count nor a date, and a negative count, give a negative result.
    EXPECT_LT(retry_after_seconds("soon", now), 0);
    EXPECT_LT(retry_after_seconds("-5", now), 0);
    EXPECT_LT(retry_after_seconds("", now), 0);
}

}  // namespace
}  // namespace vt
