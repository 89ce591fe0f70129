#pragma once

#include <cstdint>

#include "model/model.h"
#include "platform/platform.h"
#include "world/scene.h"
#include "world/world.h"

// Height (y) at which F5 places the current model; F1-F3 set it per model.
extern float placementHeight;
inline constexpr float kStartPlacementHeight = 100.0f;  // until F1-F3 set it
// Render-flag preset (0-4) applied last by F9.
extern int renderMode;

// Where P saves the running world and R reads it back.
inline constexpr const char* kSnapshotPath = "data/saved.phy";

// Runs the command of a key-down message's code on the world, scene and model
// it is given, before that key's byte in KeyState is set; any other code does
// nothing. Models are read with their textures going through `textures`.
void runKeyCommand(World& world, Scene& scene, Model& model, TextureUploads& textures,
                   int virtualKey);

// Sets the scene's seven render flags from preset mode (0-4).
void applyRenderPreset(Scene& scene, int mode);

// Writes the particle and spring counts, each particle's springsAsFirst
// count and "clear" to debugFile; nothing when it is not open.
void dumpParticles(const World& world);

// Applies the camera of entry 0 of the world's registry to the current view
// and writes its yaw and pitch to debugFile.
void dumpCamera(World& world);

// Reads "data/saved.phy" over the world and scene when it can be opened.
// False when it is missing or refused.
bool reloadSnapshot(World& world, Scene& scene);
