#pragma once

#include <string>

// Why `path` cannot be opened for reading, in a few words ("no such file",
// "permission denied", "a folder, not a file"); empty when it can.
std::string whyUnopenable(const char* path);

// Names a data file the program cannot open, where it looked and what to do:
// "data/texture/brick.bmp: no such file in /home/me/.local/share/vardelix;
// run vardelix-assets DIR, or start the installed vardelix, which sets up
// its data folder".
std::string unopenableDataFileText(const char* path, const std::string& reason);
