// A text from the database copied into a playlist file with its CR and LF
// bytes turned into spaces, so that no text can add lines of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace itdb {
namespace line_breaks {

// Bytes side by side in one register: each compare and select works on
// all of them at once (SSE2 on x86-64, NEON on ARM).
template <std::size_t N>
using Bytes [[gnu::vector_size(N)]] = signed char;

// N bytes of text copied to out, line breaks turned.
template <std::size_t N>
void CopyBlock(char *out, const char *text) {
    Bytes<N> v;
    std::memcpy(&v, text, N);
    const Bytes<N> isBreak = (v == '\n') | (v == '\r');
    v = (v & ~isBreak) | (isBreak & ' ');
    std::memcpy(out, &v, N);
}

// A text of N to 2N bytes: its first N and its last N bytes. The two
// blocks overlap where the text is shorter than 2N, with the same bytes.
template <std::size_t N>
void CopyEnds(char *out, const char *text, std::size_t size) {
    CopyBlock<N>(out, text);
    CopyBlock<N>(out + size - N, text + size - N);
}

}  // namespace line_breaks

// Writes text at out with line breaks turned into spaces; returns the end.
// Reads and writes text.size() bytes and no more, in a few whole-register
// steps chosen by the size rather than a byte at a time: most texts are
// shorter than 32 bytes.
inline char *PutWithoutLineBreaks(char *out, std::string_view text) {
    using namespace line_breaks;
    const char *in = text.data();
    const std::size_t size = text.size();
    if (size >= 16) {
        std::size_t done = 0;
        for (; done + 16 <= size; done += 16) CopyBlock<16>(out + done, in + done);
        if (done < size) CopyBlock<16>(out + size - 16, in + size - 16);
    } else if (size >= 8) {
        CopyEnds<8>(out, in, size);
    } else if (size >= 4) {
        CopyEnds<4>(out, in, size);
    } else {
        for (std::size_t i = 0; i < size; ++i) out[i] = (in[i] == '\n' || in[i] == '\r') ? ' ' : in[i];
    }
    return out + size;
}

}  // namespace itdb
