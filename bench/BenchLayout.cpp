/*
 * Expands a layout's codes into tracks: each code gives the widths of the tracks that lie side by
 * side in its group of eight channels.
 */
#include "bench/BenchLayout.h"

#include <stdexcept>

namespace
{

const std::vector<int>& TrackWidths(int32_t code)
{
    static const std::vector<std::vector<int>> widths = {{1},          {2}, {2, 2}, {2, 2, 2},
                                                         {2, 2, 2, 2}, {6}, {6, 2}, {2, 6}};
    if (code < 1 || code > static_cast<int32_t>(widths.size()))
        throw std::invalid_argument("layout code " + std::to_string(code));
    return widths[static_cast<size_t>(code - 1)];
}

} // namespace

BenchLayout BenchLayout::Of(std::string name, int channels, std::vector<int32_t> codes)
{
    BenchLayout layout{std::move(name), channels, std::move(codes), {}};
    for (size_t g = 0; g < layout.codes.size(); ++g)
    {
        // Each group starts at channel 8g, whatever earlier groups use. So the four code-5 groups
        // of 16x-stereo give stereo tracks at 0, 2, 4 and 6, then at 8 to 14, and so on.
        int first = static_cast<int>(g) * 8;
        for (const int width : TrackWidths(layout.codes[g]))
        {
            if (first + width > channels)
                throw std::invalid_argument("layout " + layout.name + " needs more channels");
            layout.tracks.push_back({first, width});
            first += width;
        }
    }
    return layout;
}
