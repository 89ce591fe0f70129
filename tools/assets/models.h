#pragma once

#include <string>

// Writes data/model/{gman,character,Blue,Green}.ms3d and their skin images
// under root. False when a file cannot be written.
bool writeModels(const std::string& root);
