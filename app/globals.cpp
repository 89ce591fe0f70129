#include "app/globals.h"

// Defined together so their construction order is fixed: the world, the
// scene, the model, then the log stream. Each constructor initialises.
World world;
Scene scene;
Model currentModel;
LogStream logStream;

std::FILE* debugFile = nullptr;
