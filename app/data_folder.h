#pragma once

#include <string>

#include "app/options.h"

// Every file the program reads or writes is a relative data/... path, so the
// folder it works in is chosen once, before anything is opened, and entered.

// The data shipped with an installed program: PREFIX/share/vardelix/data for
// PREFIX/bin/vardelix, whatever the prefix. Empty when there is none.
std::string shippedDataFolder(const std::string& executable);

// $XDG_DATA_HOME/vardelix when that is an absolute path (a relative one is
// ignored, as the XDG rules say), else HOME/.local/share/vardelix. Empty when
// neither is known.
std::string userDataFolder(const char* xdgDataHome, const char* home);

// Copies every file under `from` that has no counterpart under `to`, making
// folders as needed. Nothing already there is replaced: a user's saved world,
// models and edits survive any number of upgrades. A file appears whole or
// not at all. Each file that could not be copied adds a line to `problems`.
void copyMissingFiles(const std::string& from, const std::string& to, std::string& problems);

// The folder to work in: DIR of --data-dir; else the current folder when it
// holds data/ (an empty result: stay); else the per-user folder.
std::string chooseDataFolder(const ProgramOptions& options, bool currentHoldsData,
                             const std::string& userFolder);

// Chooses the folder, makes DIR/data there, copies the shipped data into it
// where missing and changes into it. False, with the reason in `error`, when
// that cannot be done.
bool enterDataFolder(const ProgramOptions& options, std::string& error);
