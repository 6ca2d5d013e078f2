// The page's files, generated into the executable at build time.
#pragma once

#include "desktop/embedded_files.h"

namespace tavrin {
extern const EmbeddedAssets kEmbeddedAssets;
}
