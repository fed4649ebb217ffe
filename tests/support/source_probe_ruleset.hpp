#pragma once
// A ruleset of "probe" stars for casting and edit tests: each probe reads one rule input source
// and sits on the branch equal to that source's value (mod 12), so a star's position shows the
// value a placement gave its source. One star reads three sources, to show the order in which
// missing sources are listed.

#include <cstdint>
#include <vector>

#include "ruleset_fixture.hpp"

namespace vorlix::ziwei::testing {

struct SourceProbes {
    RulesetFixture fixture;
    StarId ziwei = 0, tianfu = 0, year_stem = 0, year_branch = 0, month_stem = 0, month_branch = 0,
           hour_stem = 0, hour_branch = 0, day_stem = 0, zheng_kong = 0, life = 0, body = 0,
           bureau = 0, month_index = 0, day_index = 0, gender = 0, mixed = 0;

    // The masters follow the life palace (selector 0) unless another selector is given.
    explicit SourceProbes(std::uint8_t master_source = kMasterByLifePalace) {
        const auto probe = [&](const char* key, std::uint8_t source) {
            return fixture.natal(key, {source}, [](const auto& v) { return v[0] % 12; });
        };
        ziwei = probe("ziwei", 17);
        tianfu = probe("tianfu", 18);
        year_stem = probe("year_stem", 8);
        year_branch = probe("year_branch", 9);
        month_stem = probe("month_stem", 10);
        month_branch = probe("month_branch", 11);
        hour_stem = probe("hour_stem", 14);
        hour_branch = probe("hour_branch", 15);
        day_stem = probe("day_stem", 4);
        zheng_kong = probe("zheng_kong", 21);
        life = probe("life", 19);
        body = probe("body", 20);
        bureau = probe("bureau", 16);
        month_index = probe("month_index", 26);
        day_index = probe("day_index", 27);
        gender = probe("gender", 29);
        mixed = fixture.natal("mixed", {8, 4, 14},
                              [](const auto& v) { return (v[0] + v[1] + v[2]) % 12; });
        // Year stem s transforms: lu ziwei, quan tianfu, ke the year-stem probe, ji probe s.
        for (int stem = 0; stem < 10; ++stem) {
            fixture.ruleset.sihua[stem] = {ziwei, tianfu, year_stem, static_cast<StarId>(stem)};
        }
        fixture.ruleset.masters_present = true;
        fixture.ruleset.life_master_source = master_source;
        fixture.ruleset.body_master_source = master_source;
        for (int branch = 0; branch < 12; ++branch) {
            fixture.ruleset.life_masters[branch] = static_cast<StarId>(branch);
            fixture.ruleset.body_masters[branch] = static_cast<StarId>(11 - branch);
        }
        fixture.seal();
    }

    const CompiledRuleset& ruleset() const { return fixture.ruleset; }
};

}  // namespace vorlix::ziwei::testing
