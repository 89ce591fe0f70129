#pragma once

#include <ctime>
#include <string>

// Where screenshots go, under the working directory like every data file.
inline constexpr const char* kScreenshotFolder = "data/screenshots";

// "vardelix-YYYYMMDD-HHMMSS.png" for the local time `when`; attempt 2, 3, ...
// puts "-2", "-3", ... before the extension.
std::string screenshotName(const std::tm& when, int attempt);

// Writes the current frame (the current context's read buffer, the size of
// its viewport: the back buffer as drawn, before the swap) as a PNG in folder,
// which is made when missing, named for the local time now. An existing file
// is never replaced: the name takes the next free suffix. True with the path
// written, or false with the reason.
bool saveScreenshot(const std::string& folder, std::string& path, std::string& error);
