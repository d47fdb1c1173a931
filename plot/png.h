// A picture as PNG, drawn by librsvg on a cairo surface.
#pragma once

#include <string>
#include <string_view>

#include "formats/datafiles.h"

// False, with the renderer's message, when the SVG cannot be drawn.
bool svgToPng(std::string_view svg, Bytes& png, std::string& error);
