// The real step against the frozen reference on the start-up scene, its model
// released to fall, with the launcher's and the model body's hooks running.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup_scene.h"
#include "model/builders.h"
#include "model/model.h"
#include "tests/commands/command_fixture.h"
#include "tests/world/reference/step_reference.h"
#include "tests/world/reference/world_compare.h"
#include "world/scene.h"
#include "world/world.h"

#ifndef VARDELIX_COMPARISON_STEPS
// Can be set from the build to run a longer or shorter comparison.
#define VARDELIX_COMPARISON_STEPS 1000
#endif

namespace {

// Each side owns its world, scene and model, so stepping one does not go through the other's
// pools.
struct StartupWorld {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  Model model;
};

class StartupComparison : public CommandTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartupComparison, ModelFallingWithHooks) {
  StartupWorld real, ref;
  buildStartupScene(*real.world, *real.scene, real.model, cursor, textures);
  buildStartupScene(*ref.world, *ref.scene, ref.model, cursor, textures);
  // Guards against comparing two nearly empty worlds, which could agree without showing much.
  ASSERT_GT(real.world->particleCount, 100);
  ASSERT_GT(real.world->bodyCount, 2);
  releaseFixed(*real.world);
  releaseFixed(*ref.world);
  // Only the real world gets the thread count, so 1, 2, 3 and 8 threads are each held to the same
  // reference.
  real.world->setStepThreads(GetParam());
  reference::Stepper stepper(*ref.world);
  // The last particle in the pool stands for the model, so its height is kept before the first
  // step.
  const float startY = real.world->particles[real.world->particleCount - 1].position.y;
  for (int n = 1; n <= VARDELIX_COMPARISON_STEPS; ++n) {
    real.world->step();
    stepper.step();
    // Compares at 25, 50 and so on and after the final step, so the step reported can be up to 24
    // later than the first difference.
    if (n % 25 == 0 || n == VARDELIX_COMPARISON_STEPS) {
      const std::string d =
          firstDifference(*real.world, *real.scene, *ref.world, *ref.scene, stepper);
      ASSERT_EQ(d, "") << "after step " << n << " with " << GetParam() << " threads";
    }
  }
  // The model fell.
  EXPECT_LT(real.world->particles[real.world->particleCount - 1].position.y, startY);
}

INSTANTIATE_TEST_SUITE_P(Threads, StartupComparison, ::testing::Values(1, 2, 3, 8));

}  // namespace
