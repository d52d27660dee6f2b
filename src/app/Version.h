/*
 * Defines the program's version text as a single compile-time constant.
 */
#pragma once

inline constexpr const char* kTavrinVersion = "0.1.0";
