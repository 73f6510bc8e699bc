/*
 * Checks the chain that turns a recording into placed text: speech regions are found by level,
 * squeezed into a shorter track with pauses between them, and text timed on that short track is
 * mapped back to the original. Spans are the link, since squeeze produces them and span() and
 * turns() read them. The first steps are also run piece by piece, where the results must equal
 * those for the whole track. Tracks are synthetic at 16000 samples per second, so the expected
 * values can be worked out by hand.
 */
#include "meetings/MeetingTurns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoren {
namespace {

using MeetingTurns::Region;
using MeetingTurns::Span;
using Segment = Transcriber::TimedSegment;
using Word = Transcriber::Word;

// A track built frame by frame (480 samples each): tone frames with exact silences between.
std::vector<float> frames(std::initializer_list<std::pair<int, bool>> runs) {
    std::vector<float> out;
    // One frame is 30 ms. The phase of the tone comes from the position in the whole track,
    // silences included, so a sample depends on where it lies and not on its run.
    for (const auto& [count, voiced] : runs)
        for (int i = 0; i < count * 480; ++i)
            out.push_back(voiced ? 0.3f * float(std::sin(2 * M_PI * 440 * double(out.size()) / 16000))
                                 : 0.0f);
    return out;
}

// The values are seconds: the silence that may be bridged, the padding on each side, and the
// shortest speech that is kept.
QList<Region> regions(const std::vector<float>& samples) {
    return MeetingTurns::speechRegions(samples, 0.4, 0.15, 0.35);
}

TEST(SpeechRegions, NothingInShortOrFlatTracks) {
    // One sample short of a frame, so there is no complete frame to measure, however loud the
    // samples are.
    EXPECT_TRUE(regions(std::vector<float>(479, 0.5f)).isEmpty());
    EXPECT_TRUE(regions(std::vector<float>(16000, 0.0f)).isEmpty());
    EXPECT_TRUE(regions(std::vector<float>(16000, 0.2f)).isEmpty()); // every frame at the floor
}

TEST(SpeechRegions, BridgeMinimumAndPadding) {
    struct Case {
        std::vector<float> track;
        QList<Region> expected;
    };
    // 0.15 s is 2400 samples, or five frames.
    const qsizetype pad = 2400;
    // Region bounds are running frame counts: in the first case speech covers frames 30 to 50 and
    // 63 to 83. The gap of 13 frames is 390 ms, under the 400 ms limit, while 14 are 420 ms. The
    // minimum length is judged before padding, since 330 ms plus 300 ms of padding would otherwise
    // pass. In the last case five frames of padding do not fit into the two before and four after,
    // so the region is the whole track of 26 frames.
    const Case cases[] = {
        // 13 silent frames are bridged, 14 split.
        {frames({{30, false}, {20, true}, {13, false}, {20, true}, {30, false}}),
         {Region{30 * 480 - pad, 83 * 480 + pad}}},
        {frames({{30, false}, {20, true}, {14, false}, {20, true}, {30, false}}),
         {Region{30 * 480 - pad, 50 * 480 + pad}, Region{64 * 480 - pad, 84 * 480 + pad}}},
        // 11 voiced frames (330 ms) are too short, 12 (360 ms) stay.
        {frames({{30, false}, {11, true}, {30, false}}), {}},
        {frames({{30, false}, {12, true}, {30, false}}), {Region{30 * 480 - pad, 42 * 480 + pad}}},
        // Padding stops at both ends of the track.
        {frames({{2, false}, {20, true}, {4, false}}), {Region{0, 26 * 480}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regions(c.track), c.expected);
}

TEST(Squeeze, JoinsRegionsWithOnePauseBetween) {
    std::vector<float> track(64000);
    for (size_t i = 0; i < track.size(); ++i)
        track[i] = float(i % 100) / 100.0f;
    // Two regions of 16000 samples and a pause of 0.8 * 16000 = 12800 make 44800, so the second
    // region starts at sample 28800.
    const auto squeezed = MeetingTurns::squeeze(track, {Region{0, 16000}, Region{48000, 64000}}, 0.8);
    ASSERT_EQ(squeezed.audio.size(), 44800u);
    // A span holds its start in the squeezed audio, its start in the track and its length, in
    // seconds. The second one starts at 1.0 + 0.8 = 1.8 and came from 48000 / 16000 = 3.0.
    EXPECT_EQ(squeezed.spans, (QList<Span>{Span{0, 0, 1.0}, Span{1.8, 3.0, 1.0}}));
    EXPECT_EQ(squeezed.audio[16000], 0.0f);
    EXPECT_EQ(squeezed.audio[28800], track[48000]);
    EXPECT_TRUE(MeetingTurns::squeeze(track, {}, 0.8).audio.empty());
}

// A track read in pieces gives what the whole track gives, wherever the pieces happen to end:
// mid-frame, mid-region, exactly on a region's first sample, or one sample at a time.
TEST(ReadInPieces, RegionsSqueezeAndSlicesMatchTheWholeTrack) {
    // 153 frames, or 73440 samples. The gap of 14 frames splits and the one of 13 is bridged,
    // which gives the regions 12000 to 26400 and 28320 to 60960.
    std::vector<float> track =
        frames({{30, false}, {20, true}, {14, false}, {20, true}, {13, false}, {25, true}, {31, false}});
    const QList<Region> whole = regions(track);
    ASSERT_EQ(whole.size(), 2);
    const auto squeezed = MeetingTurns::squeeze(track, whole, 0.8);
    // The ranges overlap, two share a start, one is empty and the last runs past the end of the
    // track.
    const std::vector<std::pair<qsizetype, qsizetype>> ranges{
        {0, 100}, {20000, 40000}, {20000, 20100}, {35000, 35000}, {60000, 200000}};
    const size_t pieces[] = {1, 7, 479, 480, 481, size_t(whole[1].start), 16000, track.size()};
    for (const size_t piece : pieces) {
        SCOPED_TRACE(piece);
        MeetingTurns::Levels levels;
        std::vector<float> joined;
        // The squeezer needs the finished regions before its first sample, so they come from the
        // whole track here and not from levels, which is still being fed.
        MeetingTurns::Squeezer squeezer(whole, 0.8, [&](std::span<const float> out) {
            joined.insert(joined.end(), out.begin(), out.end());
        });
        std::vector<std::vector<float>> sliced(ranges.size());
        std::vector<size_t> order;
        MeetingTurns::Slices slices(ranges, [&](size_t i, std::span<const float> slice) {
            // A span only views its samples, so they are copied into storage the test owns.
            order.push_back(i);
            sliced[i].assign(slice.begin(), slice.end());
        });
        for (size_t at = 0; at < track.size(); at += piece) {
            const auto part = std::span<const float>(track).subspan(at, std::min(piece, track.size() - at));
            levels.feed(part);
            squeezer.feed(part);
            slices.feed(part);
        }
        // The last range ends at 200000, which the track never reaches, so finish() has to tell
        // the slicer that no more samples will come.
        slices.finish();
        EXPECT_EQ(levels.speechRegions(0.4, 0.15, 0.35), whole);
        EXPECT_EQ(squeezer.spans(), squeezed.spans);
        EXPECT_EQ(joined, squeezed.audio);
        // Slices arrive in the order of their ranges: range 2 is complete at 20100, before range 1
        // at 40000, and still comes after it.
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
        for (size_t i = 0; i < ranges.size(); ++i) {
            const auto [from, to] = ranges[i];
            const qsizetype end = std::min(to, qsizetype(track.size()));
            EXPECT_EQ(sliced[i],
                      std::vector<float>(track.begin() + from, track.begin() + std::max(from, end)))
                << "stretch " << i;
        }
    }
}

TEST(SpanLookup, ToleranceAndNearestStart) {
    const QList<Span> spans{Span{0, 0, 1.0}, Span{1.8, 3.0, 1.0}, Span{4.0, 9.0, 1.0}};
    // A time slightly outside a span still belongs to it: 1.04 gives span 0, although the start at
    // 1.8 is nearer than the one at 0. Further out the nearest start wins: 1.3 is 0.5 from 1.8 and
    // 1.3 from 0, so it gives span 1.
    const std::pair<double, qsizetype> cases[] = {{-0.04, 0}, {1.04, 0}, {1.3, 1}, {1.76, 1},
                                                  {2.84, 1},  {3.2, 2},  {99, 2}};
    for (const auto& [time, index] : cases)
        EXPECT_EQ(MeetingTurns::span(time, spans), index) << time;
    EXPECT_FALSE(MeetingTurns::span(1.0, {}));
}

TEST(Turns, WordsPlaceTokensOtherwiseTheSegmentGoesWhole) {
    const QList<Span> spans{Span{0, 10, 2.0}, Span{2.8, 40, 2.0}};
    // Three tokens, three words: each token goes to its word's span; casing and punctuation stay.
    const QList<Segment> segments{Segment{0.5, 3.5, "Hello big World."}};
    const QList<Word> words{Word{0.6, "hello"}, Word{1.2, "big"}, Word{3.0, "world"}};
    // The words at 0.6 and 1.2 fall in the first span and the one at 3.0 in the second. Each turn
    // gets the bounds of its span in the track, such as 10 to 10 + 2, not the times of its words.
    const auto placed = MeetingTurns::turns(segments, words, spans);
    EXPECT_EQ(placed, (QList<MeetingTurns::Turn>{{10, 12, "Hello big"}, {40, 42, "World."}}));

    // Two words for three tokens: the whole text goes to the span of the segment's start.
    const auto whole = MeetingTurns::turns(segments, {Word{0.6, "hello"}, Word{3.0, "world"}}, spans);
    EXPECT_EQ(whole, (QList<MeetingTurns::Turn>{{10, 12, "Hello big World."}}));

    // Segments in the same span continue one turn.
    const auto joined = MeetingTurns::turns({Segment{0.1, 0.5, "One"}, Segment{0.7, 1.5, "two."}}, {}, spans);
    EXPECT_EQ(joined, (QList<MeetingTurns::Turn>{{10, 12, "One two."}}));

    // Without spans there is nowhere to place text, and a segment of blanks makes no turn.
    EXPECT_TRUE(MeetingTurns::turns(segments, words, {}).isEmpty());
    EXPECT_TRUE(MeetingTurns::turns({Segment{0.1, 0.5, "  "}}, {}, spans).isEmpty());
}

} // namespace
} // namespace talvoren
