#include "world/scene.h"
#include "world/world.h"

// Defined together so their construction order is fixed: the world first,
// then the scene. Each constructor runs its init.
World world;
Scene scene;
