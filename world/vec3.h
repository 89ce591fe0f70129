#pragma once

// Plain single-precision value types shared by every subsystem. y is up.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Each channel 0 to 1.
struct Color3 {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};
