// The page's files, generated into the executable at build time.
#pragma once

#include "lib/embedded_files.h"

namespace tavrin {
extern const EmbeddedAssets kEmbeddedAssets;
}
