#pragma once

#include <cstdio>

#include "model/model.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/world.h"

// The program's single instances, constructed before main in this order and
// never destroyed before exit. Only the shell names them; everything below it
// is handed the instance it works on.
extern World world;
extern Scene scene;
extern Model currentModel;  // the model the key commands and the start-up scene load into
extern LogStream logStream;

// "data/debug.txt", unbuffered; none until the program opens it. Writers skip
// their output while it is none.
extern std::FILE* debugFile;
