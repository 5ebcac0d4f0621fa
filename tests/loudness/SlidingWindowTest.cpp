#include "loudness/SlidingWindow.h"

#include "loudness/LoudnessMeter.h"
#include "loudness/SignalMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct WindowReport
{
    float meanSquare;
    int channel;
    int pos;
};

std::vector<WindowReport> reports;

void Record(float meanSquare, int channel, LoudnessMeter*, int pos)
{
    reports.push_back({meanSquare, channel, pos});
}

// Every report of windows of any length and hop, fed in pieces of any size, is the mean square
// of exactly the samples the window covers: window j covers samples j * hop to j * hop + length
// - 1 (j * length on with a hop of 0), and is reported with the position of the feed that
// brought the sample after them.
TEST(SlidingWindow, ReportsTheMeanSquareOfEveryWindowItCovers)
{
    struct Case
    {
        int length;
        float overlap;
        int hop;
    };
    const Case cases[] = {
        {16, 0.75f, 4}, // four windows under way, as the meter uses them
        {17, 0.75f, 4}, // five, the last begun a sample before the first is full
        {12, 0.8f, 2},  // six
        {10, 0.5f, 5},  // two
        {7, 0.0f, 0},   // one, the window starting empty again at each report
    };
    const int feeds[] = {3, 0, 1, 16, 5, 40, 2, 7, 9, 11, 1, 30};
    LoudnessMeter owner({}, 0, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        reports.clear();
        SlidingWindow window(c.length, 2, c.overlap, &owner, &Record);
        std::vector<float> samples;
        std::vector<int> fedUpTo; // samples fed after each feed, with its position
        int pos = 100;
        for (int n : feeds)
        {
            std::vector<float> piece;
            for (int i = 0; i < n; ++i)
                piece.push_back(static_cast<float>(
                    std::sin(0.37 * double(samples.size() + piece.size())) * 0.9 + 0.05));
            window.Feed(piece.data(), n, pos);
            samples.insert(samples.end(), piece.begin(), piece.end());
            fedUpTo.push_back(static_cast<int>(samples.size()));
            ++pos;
        }
        const int stride = c.hop == 0 ? c.length : c.hop;
        ASSERT_FALSE(reports.empty());
        for (std::size_t j = 0; j < reports.size(); ++j)
        {
            const int first = static_cast<int>(j) * stride;
            const int afterLast = first + c.length;
            ASSERT_LT(afterLast, static_cast<int>(samples.size()));
            EXPECT_EQ(reports[j].meanSquare, SignalMath::MeanSquare(&samples[first], c.length))
                << "window " << j;
            EXPECT_EQ(reports[j].channel, 2);
            int feed = 0;
            while (fedUpTo[feed] <= afterLast)
                ++feed;
            EXPECT_EQ(reports[j].pos, 100 + feed) << "window " << j;
        }
        // Every window whose following sample has been fed is reported.
        const int next = static_cast<int>(reports.size()) * stride + c.length;
        EXPECT_GE(next, static_cast<int>(samples.size()));
    }
}

TEST(SlidingWindow, StartsEmptyAfterResetAndReportsNothingAfterDetach)
{
    LoudnessMeter owner({}, 0, nullptr);
    reports.clear();
    SlidingWindow window(8, 0, 0.75f, &owner, &Record);
    const std::vector<float> ones(8, 1.0f), halves(9, 0.5f);
    window.Feed(ones.data(), 6, 1);
    window.ResetFill();
    window.Feed(halves.data(), 9, 2);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].meanSquare, 0.25f); // nothing of the ones before the reset
    window.Detach();
    window.Feed(ones.data(), 8, 3);
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
