#pragma once

#include <cstdint>

// Shell globals shared by the driver, the message handler and the commands.
extern int substepsPerFrame;       // world steps per frame; 0 until the start-up scene
extern std::uint8_t windowActive;  // false while the window is minimised

// Filled in by the start-up scene and key commands.
void buildStartupScene();
void runKeyCommand(int virtualKey);
