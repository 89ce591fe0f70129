#pragma once

#include <cstdint>

class Model;
class World;
struct Scene;

// Shell globals shared by the driver, the message handler and the commands.
extern int substepsPerFrame;       // world steps per frame; 0 until the start-up scene
extern std::uint8_t windowActive;  // false while the window is minimised

// Filled in by the start-up scene and key commands, on the world, scene and
// model they are given.
void buildStartupScene(World& world, Scene& scene, Model& model);
void runKeyCommand(World& world, Scene& scene, Model& model, int virtualKey);
