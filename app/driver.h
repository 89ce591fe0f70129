#pragma once

// One frame: substepsPerFrame world steps, then one draw. Always true.
bool runFrame();

// The program: diagnostics, window, start-up scene, main loop. Returns the
// exit status.
int runProgram();
