#include "app/shell.h"

int substepsPerFrame = 0;
std::uint8_t windowActive = 1;
