#pragma once

#include <QString>

// The status lights' rules: five colours from the five status label texts, the recovery check
// box and the apply light's colour before this run.
namespace StatusLights {

inline constexpr unsigned kGreen = 0x00C000;
inline constexpr unsigned kYellow = 0x00C0C0;
inline constexpr unsigned kRed = 0x0000C0;

struct Texts {
    QString mla, pla, lca, mom, pom;
};

struct Colours {
    unsigned mla, pla, lca, mom, pom;
};

// Texts are compared exactly; later rules overwrite earlier ones.
Colours compute(const Texts& texts, bool recoverTicked, unsigned previousMla);

}  // namespace StatusLights
