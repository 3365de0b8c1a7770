// Times the start-up cost of the damage resources: building the three damage banks from the
// assembled data on first use, then filling the patch repository (median of 5 fills).
#include "film/resources/damage_image_banks.h"
#include "film/resources/patch_repo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto start = clock::now();
    const std::size_t files = morvanta::dust_image_bank().size() +
                              morvanta::hairs_image_bank().size() +
                              morvanta::scratches_image_bank().size();
    const double banks_ms = ms(clock::now() - start);

    std::vector<double> fills;
    for (int i = 0; i < 5; ++i) {
        const auto begin = clock::now();
        const auto repo = morvanta::make_patch_repo();
        fills.push_back(ms(clock::now() - begin));
    }
    std::sort(fills.begin(), fills.end());
    std::printf("damage banks: %zu files, built in %.2f ms\n", files, banks_ms);
    std::printf("patch repository fill: %.2f ms median of 5\n", fills[2]);
    return 0;
}
