#pragma once
// An option selection: which option of each rule component a context uses.

#include <string>
#include <unordered_map>

namespace vorlix::ziwei {

/* OptionSelection: the choices of a context, or a profile's defaults. An empty string means
 * no choice. Options are looked up per key first (placement, brightness, sihua), then the
 * component-wide string, then the profile's default for the key, then "option1". */
struct OptionSelection {
    std::string placement_default;   // every star not named in placement
    std::string brightness_default;  // every star not named in brightness
    std::string sihua_default;       // every stem not named in sihua
    std::string masters;             // the master table option
    std::string longevity;           // the option of the natal life-stage stars
    std::string patterns_default;    // every pattern not named in patterns
    std::unordered_map<std::string, std::string> placement;   // star key -> option
    std::unordered_map<std::string, std::string> brightness;  // star key -> option
    std::unordered_map<std::string, std::string> sihua;       // stem key -> option
    std::unordered_map<std::string, std::string> patterns;    // pattern key -> option

    friend bool operator==(const OptionSelection& a, const OptionSelection& b) {
        return a.placement_default == b.placement_default &&
               a.brightness_default == b.brightness_default && a.sihua_default == b.sihua_default &&
               a.masters == b.masters && a.longevity == b.longevity && a.placement == b.placement &&
               a.brightness == b.brightness && a.sihua == b.sihua &&
               a.patterns_default == b.patterns_default && a.patterns == b.patterns;
    }
    friend bool operator!=(const OptionSelection& a, const OptionSelection& b) { return !(a == b); }
};

}  // namespace vorlix::ziwei
