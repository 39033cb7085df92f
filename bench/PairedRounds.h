#pragma once

// Paired rounds: the measured work and its floor run back to back in each
// round, so a slow moment of a shared machine hits both; the ratio of each
// pair is what is reported (min / median / max).

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct RoundFigures {
    double minRatio = 0, medianRatio = 0, maxRatio = 0;
    double medianMs = 0, medianFloorMs = 0;
};

inline double TimedMs(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The spread of a measurement over rounds.
struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(const std::vector<double>& v)
{
    if (v.empty())
        return {};
    return {*std::min_element(v.begin(), v.end()), Median(v), *std::max_element(v.begin(), v.end())};
}

inline void PrintSpread(const char* what, const std::vector<double>& v, const char* unit)
{
    const Spread s = SpreadOf(v);
    std::printf("%-52s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.min, s.median, s.max, unit);
}

// prepareWork and prepareFloor run untimed before each call of work and floor.
inline RoundFigures PairedRounds(int rounds, const std::function<void()>& prepareWork,
                                 const std::function<void()>& work, const std::function<void()>& prepareFloor,
                                 const std::function<void()>& floor)
{
    std::vector<double> ratios, works, floors;
    for (int i = 0; i < rounds; ++i) {
        // Alternate which of the two goes first.
        double w = 0, f = 0;
        if (i % 2 == 0) {
            prepareWork();
            w = TimedMs(work);
            prepareFloor();
            f = TimedMs(floor);
        } else {
            prepareFloor();
            f = TimedMs(floor);
            prepareWork();
            w = TimedMs(work);
        }
        works.push_back(w);
        floors.push_back(f);
        ratios.push_back(w / std::max(f, 1e-6));
    }
    RoundFigures r;
    r.minRatio = *std::min_element(ratios.begin(), ratios.end());
    r.maxRatio = *std::max_element(ratios.begin(), ratios.end());
    r.medianRatio = Median(ratios);
    r.medianMs = Median(works);
    r.medianFloorMs = Median(floors);
    return r;
}

// goal <= 0: a reference line with no goal of its own.
inline void PrintRounds(const char* what, const RoundFigures& r, double goal)
{
    std::printf("%-44s %9.2f ms %9.2f ms   ratio min %6.2f  median %6.2f  max %6.2f", what, r.medianMs, r.medianFloorMs,
                r.minRatio, r.medianRatio, r.maxRatio);
    if (goal > 0)
        std::printf("   goal <= %.1f %s\n", goal, r.medianRatio <= goal ? "met" : "NOT met");
    else
        std::printf("   (reference)\n");
    std::fflush(stdout);
}
