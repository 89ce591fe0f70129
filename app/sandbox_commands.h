#pragma once

#include <vector>

#include "render/overlay.h"

// Every key command as the panel's buttons show it, with its key, in the
// order of the help: the original commands first, then the sandbox's own.
const std::vector<OverlayCommand>& sandboxCommands();
// The controls that act while held, shown in the panel as help.
const std::vector<OverlayControl>& sandboxControls();
