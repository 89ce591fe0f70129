#pragma once

#include <numbers>

// The walking and pushing directions are angles taken in single precision.
inline constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2.0);
inline constexpr float kPi = static_cast<float>(std::numbers::pi);
inline constexpr float kThreeHalfPi = static_cast<float>(1.5 * std::numbers::pi);
