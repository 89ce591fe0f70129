#pragma once

#include "app/driver.h"
#include "platform/platform.h"

// The sandbox as the driver runs it: the start-up scene, the key commands,
// the step of the program's world and the draw of its scene, on the platform
// it is given, which must outlive it and every body it makes.
class Sandbox final : public Program {
 public:
  // readSavedWorld false (--fresh): the start-up scene is not overwritten by
  // data/saved.phy.
  explicit Sandbox(Platform& platform, bool readSavedWorld = true)
      : platform_(platform), readSavedWorld_(readSavedWorld) {}

  void buildStartupScene() override;
  void runKeyCommand(int virtualKey) override;
  void step() override;
  void draw() override;

 private:
  Platform& platform_;
  bool readSavedWorld_;
};
