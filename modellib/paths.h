// Where the readers look for a file that a model names, a material library or a texture map:
// where the name as written leads, then the places that models made on other systems need.
#ifndef VAK_PATHS_H
#define VAK_PATHS_H

#include "vak.h"

#include <string>
#include <vector>

// Sets *paths to the paths at which the file that name gives is looked for, in order, dir being
// the model's directory (vakPathDir of its path). The first is where the name as written leads:
// dir and name joined, or name itself when it is absolute and absoluteAsWritten says such a name
// stands as it is. Then, for a name made on another system: the name with each '\' read as '/',
// led the same way; its last component (after the last '/' or '\') in dir; and the one entry of
// dir whose name matches that component ignoring case, when exactly one does. That last one needs
// a listing of dir, so it is looked for on the disk only, never with a file opener installed. No
// path comes twice. Callers open them in order until one opens, and name the first in messages.
void vakNamedFilePaths(const char* dir, const char* name, bool absoluteAsWritten,
                       std::vector<std::string>* paths);

#endif
