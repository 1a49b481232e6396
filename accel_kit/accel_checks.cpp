/*
 * Keeps the tallies of a checking session: each check is counted whether it passes or not,
 * failures also go to a list that the search and the report walk in order, and unknowns are
 * counted outside the checks.
 */
#include "accel_kit/accel_checks.h"

#include <cstdio>

bool AccelChecks::Expect(bool ok, CheckKind kind, uint32_t picture, const std::string& what) {
    ++checks_;
    if (ok) return true;
    (kind == CheckKind::kProtocol ? protocol_ : content_) += 1;
    failures_.push_back({kind, picture, what});
    return false;
}

void AccelChecks::Unknown(uint32_t picture, const std::string& what) {
    ++unknown_;
    unknowns_.push_back("picture " + std::to_string(picture) + ": " + what);
}

bool AccelChecks::Failed(const std::string& fragment) const {
    for (const CheckFailure& f : failures_)
        if (f.what.find(fragment) != std::string::npos) return true;
    return false;
}

std::string AccelChecks::Summary() const {
    // Five ten-digit counters and the 49 characters of fixed text make 99, so the longest line
    // fits.
    char line[160];
    std::snprintf(line, sizeof(line), "accel_checks=%u failed=%u protocol=%u content=%u unknown=%u",
                  checks_, failed(), protocol_, content_, unknown_);
    return line;
}

std::string AccelChecks::Report() const {
    std::string out;
    for (const CheckFailure& f : failures_) {
        out += "picture " + std::to_string(f.picture) +
               (f.kind == CheckKind::kProtocol ? ": protocol: " : ": content: ") + f.what + "\n";
    }
    return out;
}
