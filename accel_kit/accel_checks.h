// The checks a test accelerator makes on what a decoder sends it, counted in two
// kinds: protocol (call order, buffer ownership, sizes, descriptions) and content
// (what the buffers say against what the accelerator derives itself). References the
// accelerator cannot judge are counted apart as unknown. Every failure names the
// picture by its decode number (0 for the first frame begun).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CheckKind { kProtocol,
                       kContent };

struct CheckFailure {
    CheckKind kind;
    uint32_t picture;
    std::string what;
};

class AccelChecks {
public:
    // One check made: ok or a failure of its kind. Answers ok.
    bool Expect(bool ok, CheckKind kind, uint32_t picture, const std::string& what);
    void Unknown(uint32_t picture, const std::string& what);

    uint32_t checks() const { return checks_; }
    uint32_t protocol() const { return protocol_; }
    uint32_t content() const { return content_; }
    uint32_t unknown() const { return unknown_; }
    uint32_t failed() const { return protocol_ + content_; }
    const std::vector<CheckFailure>& failures() const { return failures_; }
    // True when a failure's text contains the fragment.
    bool Failed(const std::string& fragment) const;

    // "accel_checks=N failed=K protocol=P content=C unknown=U"
    std::string Summary() const;
    // One line per failure: "picture N: protocol: what".
    std::string Report() const;

private:
    uint32_t checks_ = 0;
    uint32_t protocol_ = 0;
    uint32_t content_ = 0;
    uint32_t unknown_ = 0;
    std::vector<CheckFailure> failures_;
    std::vector<std::string> unknowns_;
};
