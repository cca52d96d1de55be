// Services the library imports from the host process: declared once, in the
// installed header a host builds against, so the two cannot drift apart.
// They are resolved by name from the process that loads the library.
#pragma once

#include "itunesdb_host.h"
