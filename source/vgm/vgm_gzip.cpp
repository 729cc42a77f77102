#include "vgm_internal.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace vgm::detail
{
std::string inflateGzip(const uint8_t* data, size_t size, uint64_t maxBytes, std::vector<uint8_t>& out)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) // 16: gzip wrapper only
        return "VGM: could not start inflating the gzip data";
    struct End
    {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};

    // gzip ends with the inflated size (modulo 2^32): room for it at once, so the buffer does not end
    // up twice the size it needs. A false size costs at most the limit.
    if (size >= 18)
    {
        const uint64_t stated = get32(data + size - 4);
        if (stated <= maxBytes)
            out.reserve(size_t(stated));
    }
    std::array<uint8_t, 1 << 16> chunk{};
    size_t fed = 0;
    for (;;)
    {
        if (stream.avail_in == 0 && fed < size)
        {
            const size_t piece = std::min<size_t>(size - fed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(data + fed);
            stream.avail_in = uInt(piece);
            fed += piece;
        }
        stream.next_out = chunk.data();
        stream.avail_out = uInt(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = chunk.size() - stream.avail_out;
        if (out.size() + produced > maxBytes)
            return "VGM: the gzip data inflates to more than the limit of " + std::to_string(maxBytes) + " bytes";
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
        if (status == Z_STREAM_END)
            return {};
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == size)
            return "VGM: the gzip data is cut short";
        if (status != Z_OK && status != Z_BUF_ERROR)
            return std::string("VGM: the gzip data is damaged (") +
                   (stream.msg != nullptr ? stream.msg : "zlib error") + ")";
    }
}
} // namespace vgm::detail
