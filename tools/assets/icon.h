#pragma once

#include <string>

// Writes the program's icon as an SVG file: a soft body of particles and
// springs, one spring torn, squashed on a brick floor, with the beam's glowing
// green particle. False when the file cannot be written.
bool writeIcon(const std::string& path);
